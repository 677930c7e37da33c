#pragma once
// How an actor answers `bus.sync`: a sync asks every actor to publish its
// states again, and with a large hub (1,000 golfers are 1,000 profiles) one
// sync of a peer becomes a thousand messages to every reader. An actor
// answers at most once every `kSyncAnswerEvery`: the first sync after a
// quiet stretch at once, and every sync that comes before the stretch is
// over with one answer once it is, so that a burst of syncs costs one
// answer more and no sync goes unanswered.
//
// Each actor holds its own `SyncAnswers` and asks it on its own thread.

#include <chrono>
#include <optional>

namespace brivane::bus {

// The least time between two answers of one actor.
inline constexpr std::chrono::milliseconds kSyncAnswerEvery{500};

class SyncAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SyncAnswers(Clock::duration every = kSyncAnswerEvery) : every_(every) {}

  // A sync was read at `now`: true when it is to be answered now (it then
  // counts as answered); otherwise one answer is owed, at `due()`.
  bool ask(Clock::time_point now) {
    if (!last_ || now - *last_ >= every_) {
      last_ = now;
      owed_ = false;
      return true;
    }
    owed_ = true;
    return false;
  }

  // When the owed answer is due; none when none is owed.
  std::optional<Clock::time_point> due() const {
    if (!owed_) return std::nullopt;
    return *last_ + every_;
  }

  // True when an owed answer is due at `now`; it then counts as answered.
  bool take_due(Clock::time_point now) {
    const auto at = due();
    if (!at || now < *at) return false;
    last_ = now;
    owed_ = false;
    return true;
  }

 private:
  Clock::duration every_;
  std::optional<Clock::time_point> last_;
  bool owed_ = false;
};

}  // namespace brivane::bus
