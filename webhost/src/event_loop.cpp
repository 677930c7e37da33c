/*
 * Runs posted tasks one at a time on the thread that drives the loop, while other threads may post
 * or ask it to quit. A task goes to the ready queue or, when delayed, into a map sorted by
 * deadline; TakeNext moves due tasks over and hands out the front one. One mutex guards both
 * containers, the quit flag and the owner's thread id. Tasks run with it released, so they may
 * post or quit themselves.
 */
#include "quorlin/event_loop.hpp"

#include <utility>

namespace qrl {

EventLoop::EventLoop() : uiThread_(std::this_thread::get_id()) {}

// Tasks left over are destroyed here, on the thread that owns the loop,
// never on the thread that posted them.
EventLoop::~EventLoop() = default;

void EventLoop::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void EventLoop::PostDelayedTask(std::function<void()> task, std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return PostTask(std::move(task));
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(Clock::now() + delay, std::move(task));
  }
  wake_.notify_all();
}

bool EventLoop::OnUiThread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == uiThread_;
}

void EventLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool EventLoop::QuitRequested() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

void EventLoop::DropPending() {
  std::deque<std::function<void()>> ready;
  std::multimap<Clock::time_point, std::function<void()>> delayed;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    delayed.swap(delayed_);
  }
  // Destroyed here, outside the lock: a task's captures may post again.
}

// Quitting wins over queued work: once quit_ is set nothing more is handed out, even if ready_
// holds tasks. With wait false, a false result can still leave tasks whose deadline lies ahead.
bool EventLoop::TakeNext(std::function<void()>& task, bool wait) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (quit_) return false;
    auto now = Clock::now();
    // Due delayed tasks join the ready queue in deadline order.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      task = std::move(ready_.front());
      ready_.pop_front();
      return true;
    }
    if (!wait) return false;
    if (delayed_.empty())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, delayed_.begin()->first);
  }
}

void EventLoop::Run() {
  {
    std::lock_guard lock(mutex_);
    uiThread_ = std::this_thread::get_id();
  }
  std::function<void()> task;
  while (TakeNext(task, true)) {
    auto run = std::move(task);
    // A moved-from std::function has an unspecified value, hence the reset. The captures die with
    // run, before the loop can wait again.
    task = nullptr;
    run();
  }
}

int EventLoop::RunUntilIdle() {
  int count = 0;
  std::function<void()> task;
  while (TakeNext(task, false)) {
    auto run = std::move(task);
    task = nullptr;
    run();
    ++count;
  }
  return count;
}

}  // namespace qrl
