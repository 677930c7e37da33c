/*
 * Runs slow work on detached threads that are started on demand and end after sitting idle.
 * try_post queues the work and wakes or starts a thread, or refuses; work_loop takes work in
 * order; stop() drops what is queued and waits for the threads to end. mutex_ guards the queue,
 * the counters and the stop flag, but is not held while work runs. The route helpers at the end
 * hand a request's work to this pool and answer "service unavailable" when it is refused.
 */
#include "brivane/app/actors/web/blocking.hpp"

#include <algorithm>
#include <exception>

#include "brivane/app/actors/web/routes/blocking.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"

#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::actors::web {

namespace {
auto log() { return skelder::log::get("brivane::actors::web"); }
}  // namespace

BlockingPool::BlockingPool(Options options) : options_(std::move(options)) {}

BlockingPool::~BlockingPool() { stop(); }

bool BlockingPool::try_post(std::move_only_function<void()> work) {
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  const std::size_t limit = std::max(1U, options_.threads);
  // Work that a free thread (waiting, or just started) takes does not count
  // as queued.
  const std::size_t free = threads_ - busy_;
  // With two threads as the limit, both busy, and options_.queue at 4, four items may wait and the
  // fifth is refused; if one thread is free, five may wait. Below the thread limit nothing is
  // refused here.
  if (threads_ >= limit && queue_.size() >= free + options_.queue) return false;
  queue_.push_back(std::move(work));
  if (queue_.size() <= free || threads_ >= limit) {
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  // Counted before the thread runs and under the lock, so that the next caller sees it as free and
  // stop() waits for it.
  ++threads_;
  try {
    std::thread([this] { work_loop(); }).detach();
  } catch (const std::exception& e) {
    --threads_;
    log()->warn("web server: no thread for blocking work: {}", e.what());
    // The work waits for a running thread, when there is one.
    if (threads_ == 0) {
      // The lock has been held since the push, so the last item is still this call's work.
      queue_.pop_back();
      return false;
    }
  }
  return true;
}

void BlockingPool::work_loop() {
  skelder::thread::set_current_name(options_.name);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopped_ &&
        !wake_.wait_for(lock, options_.idle, [&] { return stopped_ || !queue_.empty(); })) {
      break;  // idle too long
    }
    // A stop wins over queued work, and a thread that finds work queued gets here without waiting.
    if (stopped_ || queue_.empty()) break;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    // An exception leaving a detached thread would end the process, so it is logged here and the
    // thread goes on.
    try {
      work();
    } catch (const std::exception& e) {
      log()->error("web server: blocking work failed: {}", e.what());
    } catch (...) {
      log()->error("web server: blocking work failed");
    }
    // The work and what it holds go before the lock is taken again.
    if (home_) {
      // The empty handler carries the finished work to home_, so what the work captured is
      // released with that handler and not here.
      post(home_, [done = std::move(work)] {});
    }
    work = nullptr;
    lock.lock();
    --busy_;
  }
  --threads_;
  // Notified with the mutex held, so stop(), and with it the destructor, cannot return before this
  // call is done.
  if (threads_ == 0) all_gone_.notify_all();
}

// Work already running is allowed to finish. Must not be called from work on this pool, since that
// thread would wait for itself. A second call drops nothing but still waits.
void BlockingPool::stop() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::unique_lock lock(mutex_);
    if (!stopped_) {
      stopped_ = true;
      dropped.swap(queue_);
    }
  }
  wake_.notify_all();
  // Destroyed outside the lock, because destroying captured objects can run code that calls back
  // into the pool.
  dropped.clear();
  std::unique_lock lock(mutex_);
  all_gone_.wait(lock, [&] { return threads_ == 0; });
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t BlockingPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace brivane::actors::web

// --- Routes' slow work ----------------------------------------------------------

namespace brivane::actors::web::routes {

// Without a pool the work runs on the calling thread, and its exceptions reach the caller. False
// means that the work was not run and will not be.
bool run_blocking(const WebState& state, std::move_only_function<void()> work) {
  if (!state.blocking) {
    work();
    return true;
  }
  return state.blocking->try_post(std::move(work));
}

void on_blocking(const WebState& state, const http::Exchange& exchange, std::move_only_function<void()> work) {
  // This copy keeps the exchange open when the pool drops the work.
  const http::Exchange answer = exchange;
  if (!run_blocking(state, std::move(work))) {
    log()->warn("{} {}: refused, the blocking pool is full", http::to_std(exchange.request().method_string()),
                http::to_std(exchange.request().target()));
    answer.respond(text_response(http::Status::service_unavailable, kBusyText));
  }
}

}  // namespace brivane::actors::web::routes
