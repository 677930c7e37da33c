/*
 * Limits how often losses are reported: in each run the first each_ calls to count return true,
 * and the rest are summed up when the run ends, noticed by the next loss or a five-second alarm.
 */
#include "brivane/app/actors/web/told_run.hpp"

#include <utility>

namespace brivane::actors::web {

std::shared_ptr<ToldRun> ToldRun::make(std::size_t each, TellEnd tell_end) {
  return std::shared_ptr<ToldRun>(new ToldRun(each, std::move(tell_end)));
}

// Call with mutex_ held; tell_end_ runs under it too. With each_ at 3 and 10 losses, it is told 7.
void ToldRun::end_if_quiet(std::chrono::steady_clock::time_point now) {
  const auto run = run_.end_if_quiet(now);
  if (!run) return;
  if (run->count > told_) tell_end_(*run, run->count - told_);
  told_ = 0;
}

bool ToldRun::count(const Executor& executor, std::string_view source) {
  bool watch_it = false;
  bool tell = false;
  {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    end_if_quiet(now);
    run_.lose(source, now);
    if (told_ < each_) {
      ++told_;
      tell = true;
    }
    watch_it = executor && !std::exchange(watched_, true);
  }
  if (watch_it) watch(executor);
  return tell;
}

void ToldRun::watch(const Executor& executor) {
  Alarm::start(executor, std::chrono::seconds(5), [weak = weak_from_this(), executor] {
    const auto self = weak.lock();
    if (!self) return;
    {
      const std::lock_guard lock(self->mutex_);
      self->end_if_quiet(std::chrono::steady_clock::now());
      // Updated under the lock, so a later loss sees whether it must start a new watch.
      self->watched_ = self->run_.going();
      if (!self->watched_) return;
    }
    self->watch(executor);
  });
}

}  // namespace brivane::actors::web
