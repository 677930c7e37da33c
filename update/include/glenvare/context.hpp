#pragma once
// A cancellable piece of work with an optional deadline: the release check,
// a download or a preparation. Cancelling it (or passing its deadline) makes
// every wait and transfer bound to it end with its error.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace glenvare {

inline constexpr const char* kCancelled = "operation cancelled";
inline constexpr const char* kDeadlineExceeded = "operation deadline exceeded";

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;
  static Context with_deadline(Clock::time_point deadline) {
    Context c;
    c.deadline_ = deadline;
    return c;
  }

  void cancel() const { source_.request_stop(); }
  // The reason the work must end, if it must.
  std::optional<std::string> error() const {
    if (source_.stop_requested()) return std::string(kCancelled);
    if (deadline_ && Clock::now() >= *deadline_) return std::string(kDeadlineExceeded);
    return std::nullopt;
  }
  std::stop_token token() const { return source_.get_token(); }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

 private:
  std::stop_source source_;  // copies share one stop state
  std::optional<Clock::time_point> deadline_;
};

}  // namespace glenvare
