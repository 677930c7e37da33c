#pragma once
// A handle on an executor of the web server's runtime (its io_context, a
// connection's strand, the blocking pool), for the parts of the server that
// only hand work to it: routes, the state's helpers, the socket endpoints.
// Copying a handle copies a reference to one executor. Only the few units
// that run sockets and timers themselves see the Boost.Asio executor inside
// (web/asio_executor.hpp); everything else stays free of Asio.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace brivane::actors::web {

class Executor {
 public:
  struct Impl;  // defined in web/asio_executor.hpp

  // No executor.
  Executor() noexcept = default;
  explicit Executor(std::shared_ptr<const Impl> impl) noexcept : impl_(std::move(impl)) {}

  explicit operator bool() const noexcept { return impl_ != nullptr; }
  // The executor itself; only on a handle that holds one.
  const Impl& impl() const noexcept { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// Runs `work` on the executor, later: never inside this call.
void post(const Executor& executor, std::move_only_function<void()> work);
// Runs `work` on the executor: at once when the caller already runs there
// (on that strand), otherwise as `post` does.
void dispatch(const Executor& executor, std::move_only_function<void()> work);

// A strand of the executor: what runs on it runs one at a time, in order.
Executor make_strand(const Executor& executor);

// A one-shot timer: calls `ring` once, on a strand of the executor, when the
// delay has passed, unless `cancel` came first. The alarm lives on by itself
// until it rang or was cancelled, and lets go of `ring` then.
class Alarm {
 public:
  static std::shared_ptr<Alarm> start(const Executor& executor, std::chrono::nanoseconds delay,
                                      std::function<void()> ring);
  virtual ~Alarm() = default;
  // Stops the alarm from ringing, from any thread; once it rang, does nothing.
  virtual void cancel() = 0;
};

// How a repeated task keeps time.
enum class Pace : std::uint8_t {
  AfterEach,  // each run `period` after the previous one: a late run delays those after it
  Fixed,      // runs at fixed times `period` apart: late runs are caught up
};

// Runs `task` on the executor now (posted) and then every `period`, until
// the executor's context shuts down.
void repeat(const Executor& executor, std::chrono::nanoseconds period, Pace pace, std::function<void()> task);

}  // namespace brivane::actors::web
