#pragma once
// Lines of like events from any number of sources (sockets that connect or
// fall behind): the first few of a run are told one by one, the rest
// counted, and the run's count is told once none came for 5 s. A flood of
// sockets thus writes a few lines, not one or two a socket.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "brivane/app/actors/web/executor.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::actors::web {

class ToldRun : public std::enable_shared_from_this<ToldRun> {
 public:
  // `run` and how many of its events were not told one by one.
  using TellEnd = std::function<void(const skelder::source_queue::RunLoss& run, std::uint64_t untold)>;

  // `each`: how many events of a run are told one by one; `tell_end` tells
  // the run's count when it ends, if some were not.
  static std::shared_ptr<ToldRun> make(std::size_t each, TellEnd tell_end);

  // Counts an event of `source`: true when the caller is to tell it. An
  // alarm on `executor` ends the run once none came for 5 s (with no
  // executor, the next event ends it).
  bool count(const Executor& executor, std::string_view source);

 private:
  ToldRun(std::size_t each, TellEnd tell_end) : each_(each), tell_end_(std::move(tell_end)) {}
  void end_if_quiet(std::chrono::steady_clock::time_point now);  // under the lock
  void watch(const Executor& executor);

  const std::size_t each_;
  const TellEnd tell_end_;
  std::mutex mutex_;
  skelder::source_queue::QuietRun run_{std::chrono::seconds(5)};
  std::uint64_t told_ = 0;  // of this run's events
  bool watched_ = false;    // an alarm will end the run
};

}  // namespace brivane::actors::web
