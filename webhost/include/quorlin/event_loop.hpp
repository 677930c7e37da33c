#pragma once

// The host's UI thread: one loop that runs posted tasks in order, and
// delayed tasks when they are due. Whoever calls Run is the UI thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "quorlin/engine.hpp"

namespace qrl {

class EventLoop final : public UiTaskRunner {
 public:
  EventLoop();
  ~EventLoop() override;

  void PostTask(std::function<void()> task) override;
  void PostDelayedTask(std::function<void()> task, std::chrono::milliseconds delay) override;
  bool OnUiThread() const override;

  // Runs tasks until Quit; the calling thread becomes the UI thread (it is
  // from construction until Run is first called).
  void Run();
  // Thread-safe; Run returns after the task now running.
  void Quit();
  bool QuitRequested() const;

  // Destroys every task not yet run, on the calling thread.
  void DropPending();

  // Runs what is due now without waiting, for tests; returns the count.
  int RunUntilIdle();

 private:
  using Clock = std::chrono::steady_clock;
  bool TakeNext(std::function<void()>& task, bool wait);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::multimap<Clock::time_point, std::function<void()>> delayed_;
  bool quit_ = false;
  std::thread::id uiThread_;
};

}  // namespace qrl
