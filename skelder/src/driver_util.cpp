#include "skelder/driver/util.hpp"

namespace skelder::driver::util {

Backoff::Duration Backoff::delay(std::optional<Duration> uptime) {
  using std::chrono::seconds;
  if (uptime && std::chrono::duration_cast<seconds>(*uptime) >= seconds(10)) {
    current_ = initial_;
  }
  const Duration result = current_;
  // current + 1 s, capped at max, written so that it cannot overflow.
  current_ = current_ > max_ - seconds(1) ? max_ : current_ + seconds(1);
  return result;
}

}  // namespace skelder::driver::util
