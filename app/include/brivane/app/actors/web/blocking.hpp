#pragma once
// The web server's pool for blocking calls (file work, camera listing,
// model checks, auto-chip): threads are started as work comes, up to a
// limit, and end after a while without work, so an idle server keeps none.
// Work beyond the threads waits in a queue of bounded length; work that
// finds the queue full is refused, and the route answers 503 (`kBusyText`).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brivane/app/actors/web/executor.hpp"

namespace brivane::actors::web {

// The answer's text when the pool refuses a slow request.
inline constexpr std::string_view kBusyText = "the web server is busy with slow requests; try again shortly";

class BlockingPool {
 public:
  struct Options {
    unsigned threads = 4;                     // at most this many run work at once
    std::size_t queue = 64;                   // work waiting for a thread; more is refused
    std::chrono::milliseconds idle{10'000};   // a thread without work this long ends
    std::string name = "web-blocking";        // the threads' name
  };

  explicit BlockingPool(Options options);
  // Stops the pool (see `stop`).
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Hands the work to a thread, starting one when none is free and the limit
  // allows; false (and the work dropped) when the queue is full or the pool
  // stopped.
  [[nodiscard]] bool try_post(std::move_only_function<void()> work);

  // Lets go of each finished work, and of what it holds (an exchange and
  // its connection, a strand), on the executor rather than on the pool's
  // thread: objects of the server's runtime go on the runtime's own
  // threads. Set before any work comes; without it they go on the pool's.
  void release_on(Executor executor) { home_ = std::move(executor); }

  // Refuses new work, drops the work still queued, and waits for the work
  // that runs. Once; later calls do nothing.
  void stop();

  // Threads alive now.
  std::size_t threads() const;
  // Work waiting for a thread now.
  std::size_t queued() const;

 private:
  void work_loop();

  const Options options_;
  Executor home_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t busy_ = 0;  // threads running work
  bool stopped_ = false;
};

}  // namespace brivane::actors::web
