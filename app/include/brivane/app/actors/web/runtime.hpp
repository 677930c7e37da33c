#pragma once
// The web server's runtime: an io_context run by a number of threads, and a
// pool of threads for blocking calls.

#include <memory>
#include <string>

#include "brivane/app/actors/web/blocking.hpp"
#include "brivane/app/actors/web/executor.hpp"

namespace brivane::actors::web {

class Runtime {
 public:
  // `threads` (at least 1) run the io_context, the caller of run() among
  // them; the blocking pool starts its threads as work comes. The context
  // counts as busy until stop(), even with nothing to do.
  Runtime(unsigned threads, BlockingPool::Options blocking = {});
  // Destroys the context's pending handlers, then the pool.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() const;  // the io_context's
  const std::shared_ptr<BlockingPool>& blocking() const;

  // Runs the context on this thread and on the other threads (named
  // `thread_name`) until stop(), then stops the blocking pool: its queued
  // work is dropped, the work that runs is waited for.
  void run(const std::string& thread_name);
  // Lets the context stop: run() returns once its threads are done. Once
  // only, from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brivane::actors::web
