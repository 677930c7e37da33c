#include "skelder/thread.hpp"

#include <pthread.h>

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "skelder/log.hpp"

namespace skelder::thread {
namespace {

constexpr std::string_view kLogTarget = "skelder::thread";

thread_local std::optional<std::string> t_name;

void set_os_name(std::string_view name) {
  std::array<char, kOsNameMax + 1> buf{};
  const std::string_view cut = os_name(name);
  cut.copy(buf.data(), cut.size());
  // Only fails for a name that is too long, which the cut rules out.
  (void)pthread_setname_np(pthread_self(), buf.data());
}

}  // namespace

std::string_view os_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kOsNameMax) {
    return name;
  }
  std::size_t cut = kOsNameMax;
  // name[cut] is the first byte left out; while it continues a sequence, the
  // sequence started inside the kept part, so leave that part out too.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

const std::string& current_name() {
  if (!t_name) {
    std::array<char, 64> buf{};
    if (pthread_getname_np(pthread_self(), buf.data(), buf.size()) == 0) {
      t_name.emplace(buf.data());
    } else {
      t_name.emplace();
    }
  }
  return *t_name;
}

void set_current_name(std::string name) {
  set_os_name(name);
  t_name = std::move(name);
}

std::expected<std::thread, std::error_code> spawn(std::string name,
                                                  std::move_only_function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      set_current_name(std::move(name));
      try {
        body();
      } catch (const std::exception& e) {
        log::get(kLogTarget)->error("thread {} ended by an exception: {}", current_name(),
                                    e.what());
      } catch (...) {
        log::get(kLogTarget)->error("thread {} ended by an exception", current_name());
      }
      // Release what the body holds (channel senders above all) while the
      // thread's name is still set, and before the thread is gone.
      body = nullptr;
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
}

}  // namespace skelder::thread
