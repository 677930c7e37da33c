#include "skelder/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "skelder/log.hpp"
#include "skelder/utf8.hpp"

namespace skelder::thread {
namespace {

constexpr std::string_view kLogTarget = "skelder::thread";

thread_local std::optional<std::string> t_name;

// The slice the calling thread had in the normal policy before it took the
// real-time one; the threads it starts run in it again.
thread_local std::optional<std::chrono::nanoseconds> t_normal_slice;

void set_os_name(std::string_view name) {
  std::array<char, kOsNameMax + 1> buf{};
  const std::string_view cut = os_name(name);
  cut.copy(buf.data(), cut.size());
  // Only fails for a name that is too long, which the cut rules out.
  (void)pthread_setname_np(pthread_self(), buf.data());
}

// The first version of the kernel's `struct sched_attr`, which glibc 2.36
// does not declare (nor wrap sched_setattr).
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

}  // namespace

bool prefer_slice(std::chrono::microseconds slice) {
#ifdef SYS_sched_setattr
  if (slice.count() <= 0 || ::sched_getscheduler(0) != SCHED_OTHER) return false;
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return false;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  attr.nice = nice;
  // For a thread of the normal policy the kernel reads the runtime as its
  // slice.
  attr.runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(slice).count());
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
  (void)slice;
  return false;
#endif
}

bool prefer_realtime(int priority) {
  if (priority < ::sched_get_priority_min(SCHED_RR) || priority > ::sched_get_priority_max(SCHED_RR)) return false;
  const sched_param param{.sched_priority = priority};
  const std::optional<std::chrono::nanoseconds> slice =
      ::sched_getscheduler(0) == SCHED_OTHER ? thread_slice() : t_normal_slice;
  // For 0 Linux sets the calling thread alone. Reset on fork: whatever the
  // thread starts (a library's threads too) runs under the normal policy.
  if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0) return false;
  t_normal_slice = slice;
  return true;
}

std::optional<std::chrono::nanoseconds> thread_slice(int tid) {
  // The scheduler's own figures for the thread, one "name : value" a line.
  std::ifstream in(tid == 0 ? std::string("/proc/thread-self/sched") : "/proc/" + std::to_string(tid) + "/sched");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("se.slice")) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::size_t at = line.find_first_not_of(' ', colon + 1);
    if (at == std::string::npos) return std::nullopt;
    std::int64_t ns = 0;
    if (std::from_chars(line.data() + at, line.data() + line.size(), ns).ec != std::errc{}) return std::nullopt;
    return std::chrono::nanoseconds(ns);
  }
  return std::nullopt;
}

std::string_view os_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kOsNameMax) {
    return name;
  }
  // A sequence begun in the kept part is left out whole.
  return name.substr(0, utf8::boundary_at_most(name, kOsNameMax));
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
    // A thread started from a real-time one gets the normal policy from the
    // kernel, with the usual slice: it takes its starter's earlier one.
    return std::thread([name = std::move(name), body = std::move(body), slice = t_normal_slice]() mutable {
      set_current_name(std::move(name));
      if (slice) (void)prefer_slice(std::chrono::duration_cast<std::chrono::microseconds>(*slice));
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

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    status_ = std::move(other.status_);
  }
  return *this;
}

JoinHandle::~JoinHandle() {
  if (thread_.joinable()) thread_.detach();
}

bool JoinHandle::is_finished() const {
  return !status_ || status_->finished.load(std::memory_order_acquire);
}

bool JoinHandle::join() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return status_ && status_->panicked.load(std::memory_order_acquire);
}

void JoinHandle::detach() {
  if (thread_.joinable()) thread_.detach();
}

std::expected<JoinHandle, std::error_code> spawn_joinable(std::string name, std::move_only_function<void()> body) {
  auto status = std::make_shared<JoinHandle::Status>();
  auto started = spawn(std::move(name), [status, body = std::move(body)]() mutable {
    // Marks the end once the body's captures are released, whether it
    // returned or threw.
    struct Finish {
      JoinHandle::Status& status;
      std::move_only_function<void()>& body;
      ~Finish() {
        body = nullptr;
        status.finished.store(true, std::memory_order_release);
      }
    } finish{*status, body};
    try {
      body();
    } catch (...) {
      status->panicked.store(true, std::memory_order_release);
      throw;
    }
  });
  if (!started) return std::unexpected(started.error());
  JoinHandle h;
  h.thread_ = std::move(*started);
  h.status_ = std::move(status);
  return h;
}

}  // namespace skelder::thread

