#pragma once
// A result that arrives later: what every slow operation of a Bluetooth LE
// central returns. The producer completes it once from any thread; the
// consumer waits with its own limits (a deadline, a stop flag polled between
// short waits) and simply drops it to abandon the operation.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace brivane::ble {

namespace detail {

template <class R>
struct PendingState {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<R> result;
  std::vector<std::function<void()>> on_ready;
};

}  // namespace detail

template <class R>
class Promise;

// The consumer's side of one operation; R is the operation's result type
// (a Result<T>). Copies share the same result.
template <class R>
class Pending {
 public:
  // An invalid pending (no operation); ready() is false and stays false.
  Pending() = default;

  // A pending that is complete already.
  static Pending ready_with(R result) {
    Pending p;
    p.state_ = std::make_shared<detail::PendingState<R>>();
    p.state_->result.emplace(std::move(result));
    return p;
  }

  bool valid() const { return state_ != nullptr; }

  bool ready() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

  // Waits until the result is there or the time point passes; true when it is there.
  template <class Clock, class Dur>
  bool wait_until(std::chrono::time_point<Clock, Dur> until) const {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_until(lock, until, [&] { return state_->result.has_value(); });
  }

  template <class Rep, class Per>
  bool wait_for(std::chrono::duration<Rep, Per> d) const {
    return wait_until(std::chrono::steady_clock::now() + d);
  }

  // Waits without a limit and takes the result out. Only on a valid pending.
  R get() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->result.has_value(); });
    return std::move(*state_->result);
  }

  // Runs `fn` once the result is there: at once on the calling thread when it
  // already is, else on the thread that completes the operation. `fn` must not
  // block.
  void on_ready(std::function<void()> fn) const {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->result) {
        state_->on_ready.push_back(std::move(fn));
        return;
      }
    }
    fn();
  }

 private:
  friend class Promise<R>;
  std::shared_ptr<detail::PendingState<R>> state_;
};

// The producer's side. Completing twice keeps the first result.
template <class R>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::PendingState<R>>()) {}

  Pending<R> pending() const {
    Pending<R> p;
    p.state_ = state_;
    return p;
  }

  // True when this call stored the result.
  bool complete(R result) const {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->result) return false;
      state_->result.emplace(std::move(result));
      callbacks.swap(state_->on_ready);
    }
    state_->cv.notify_all();
    for (auto& fn : callbacks) fn();
    return true;
  }

  bool completed() const {
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

 private:
  std::shared_ptr<detail::PendingState<R>> state_;
};

// How a bounded wait on a pending ended.
enum class WaitOutcome { Ready, TimedOut, Canceled };

// Waits for `p` until it is ready, `limit` has passed (none: no limit) or
// `stop` is seen set (looked at first and then at least every `poll`).
// A result that is ready in the same pass as the stop counts as ready.
template <class R>
WaitOutcome wait(const Pending<R>& p, std::optional<std::chrono::steady_clock::duration> limit,
                 const std::atomic<bool>* stop = nullptr,
                 std::chrono::steady_clock::duration poll = std::chrono::milliseconds(100)) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::optional<clock::time_point> deadline;
  if (limit) deadline = start + *limit;
  for (;;) {
    if (p.ready()) return WaitOutcome::Ready;
    if (stop && stop->load()) return WaitOutcome::Canceled;
    auto now = clock::now();
    if (deadline && now >= *deadline) return WaitOutcome::TimedOut;
    auto until = now + poll;
    if (deadline && *deadline < until) until = *deadline;
    if (!stop && !deadline) until = now + std::chrono::hours(24);
    if (p.wait_until(until)) return WaitOutcome::Ready;
  }
}

}  // namespace brivane::ble
