#pragma once
// How a full bound chooses the source that loses, written once for every
// bound that outside sources fill (queues of shots, open shots, messages a
// reader keeps), and a first-in first-out queue that asks it.
//
// A source is whatever sent an item: a bus connection, an actor, a
// device's card. Past a bound the source that holds the most loses its own
// oldest item, never another's. Sources are cheap (sockets, actors,
// addresses), so hundreds may hold one item each; at such a tie what sets
// a launch monitor apart is that its shots finish: a trigger is followed by
// its data within seconds. Each bound that sees shots keeps a `Standing`
// of its sources (the balance of their shots that finished with data
// against those that went without), and of equal holders the one whose
// shots finish least loses first. A name is cheapest of all: a source
// heard of for the first time stands as the connection it came through,
// and of equals the one whose connection holds more loses first, so that
// a flood that takes a new name for every shot loses before a new monitor
// does. Only then the one that pushes, then the one whose oldest item is
// oldest. A source whose shots never finish never keeps its room over a
// monitor's, however many such sources there are and whatever their pace.
//
// A run of losses (from the first loss until the bound has room again) is
// told in two lines whatever the number of sources: one when it begins and
// one with its count when it ends (`LossRun`).
//
// One thread's; nothing here is shared between threads.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace skelder::source_queue {

// --- Who loses ------------------------------------------------------------------------

// One source that holds part of a full bound, as the rule weighs it.
// `Order` orders its oldest item (smaller: came first).
template <class Order>
struct Holder {
  std::size_t held = 0;   // its items (counting the one it pushes, when `pushing`)
  int standing = 0;       // `Standing::of`: how its shots finish; 0 where shots are not seen
  bool pushing = false;   // it brings the item that finds the bound full
  Order oldest{};         // its oldest item
  std::size_t via_held = 0;  // what the connection it came through holds in all; 0 where none is known
};

// Whether `a` loses before `b`: the one that holds more; of equal holders
// the one whose shots finish least, then the one whose connection holds
// more, then the one that pushes, then the one whose oldest item came
// first.
template <class Order>
constexpr bool loses_before(const Holder<Order>& a, const Holder<Order>& b) {
  if (a.held != b.held) return a.held > b.held;
  if (a.standing != b.standing) return a.standing < b.standing;
  if (a.via_held != b.via_held) return a.via_held > b.via_held;
  if (a.pushing != b.pushing) return a.pushing;
  return a.oldest < b.oldest;
}

// How the shots of each source ended lately: one up for a shot that
// finished with its data, one down for a shot that went without it
// (finished empty, dropped at a bound, expired, or left for the next
// trigger), kept within plus and minus `kSpan`, so that no source banks
// credit or debt for long: a monitor that misses a shot now and then keeps
// its standing, and a source whose shots stop finishing loses it within a
// few shots. Where a bound knows the connection (`via`) a source came
// through, the connection is counted too, and a source not heard of yet
// stands as its connection: a name is free, so a flood that takes a new
// one for every shot stands where its connection's shots put it, not at 0
// as a new monitor does. At most `kSources` sources (and as many
// connections) are remembered, so that any number of them holds a bounded
// record; one not remembered stands at 0, as a new one. The one heard of
// longest ago is forgotten first, of those that stand at 0 or below before
// any whose shots finish: a flood of new names does not wipe out a
// monitor's standing.
class Standing {
 public:
  static constexpr int kSpan = 8;
  static constexpr std::size_t kSources = 4096;

  void finished(std::string_view source, std::string_view via = {}) { add(source, via, 1); }
  void unfinished(std::string_view source, std::string_view via = {}) { add(source, via, -1); }
  // The source's own standing; for one not heard of yet, that of `via`.
  int of(std::string_view source, std::string_view via = {}) const {
    if (const auto own = sources_.of(source)) return *own;
    return via.empty() ? 0 : vias_.of(via).value_or(0);
  }
  std::size_t size() const { return sources_.size(); }

 private:
  // The balance of each name, bounded as above.
  class Record {
   public:
    std::optional<int> of(std::string_view name) const {
      const auto it = by_name_.find(name);
      if (it == by_name_.end()) return std::nullopt;
      return it->second.balance;
    }
    std::size_t size() const { return by_name_.size(); }

    void add(std::string_view name, int step) {
      auto it = by_name_.find(name);
      if (it == by_name_.end()) {
        if (by_name_.size() >= kSources) {
          Heard& from = others_.empty() ? finishing_ : others_;
          by_name_.erase(by_name_.find(*from.begin()->second));
          from.erase(from.begin());
        }
        it = by_name_.emplace(std::string(name), Entry{}).first;
      } else {
        heard_of(it->second).erase(it->second.heard);
      }
      Entry& e = it->second;
      e.balance = std::max(-kSpan, std::min(kSpan, e.balance + step));
      e.heard = clock_++;
      heard_of(e).emplace(e.heard, &it->first);
    }

   private:
    struct Entry {
      int balance = 0;
      std::uint64_t heard = 0;
    };
    struct TextHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Heard = std::map<std::uint64_t, const std::string*>;  // the keys of `by_name_`
    Heard& heard_of(const Entry& e) { return e.balance > 0 ? finishing_ : others_; }

    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> by_name_;
    Heard finishing_;  // by when heard of: those that stand above 0
    Heard others_;     // the rest
    std::uint64_t clock_ = 0;
  };

  void add(std::string_view source, std::string_view via, int step) {
    sources_.add(source, step);
    if (!via.empty()) vias_.add(via, step);
  }

  Record sources_;
  Record vias_;
};

// What one run of losses lost: in all, of how many sources, and the source
// that lost the most of it.
struct RunLoss {
  std::uint64_t count = 0;
  std::size_t sources = 0;
  std::string most;
  std::uint64_t most_count = 0;
  bool operator==(const RunLoss&) const = default;

  // "3 shot(s) of peer 7", or "5 shot(s) of 2 sources, 3 of them of peer 7"
  std::string text(std::string_view unit = "shot(s)") const {
    std::string out = std::to_string(count) + " " + std::string(unit) + " of ";
    if (sources <= 1) return out + most;
    return out + std::to_string(sources) + " sources, " + std::to_string(most_count) + " of them of " + most;
  }
};

// The losses of one bound from its first until its owner ends the run.
// Sources past `kSources` in one run are counted among the sources but
// not by name.
class LossRun {
 public:
  static constexpr std::size_t kSources = 4096;

  // Counts one loss of `source`; true when it begins a run.
  bool lose(std::string_view source) {
    const bool begins = count_ == 0;
    ++count_;
    auto it = by_source_.find(source);
    if (it == by_source_.end()) {
      ++sources_;
      if (by_source_.size() >= kSources) return begins;
      it = by_source_.emplace(std::string(source), 0).first;
    }
    ++it->second;
    return begins;
  }
  // Ends the run: what it lost; none when no run is going.
  std::optional<RunLoss> end() {
    if (count_ == 0) return std::nullopt;
    RunLoss run{count_, sources_, {}, 0};
    for (const auto& [source, n] : by_source_) {
      if (n > run.most_count) run = RunLoss{count_, sources_, source, n};
    }
    count_ = 0;
    sources_ = 0;
    by_source_.clear();
    return run;
  }
  bool going() const { return count_ > 0; }

 private:
  std::uint64_t count_ = 0;
  std::size_t sources_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> by_source_;
};

// A run of losses that ends once `quiet` has passed without one: for a
// bound whose owner cannot tell when it has room again (or a refusal that
// has none), so that a steady flood writes its first line and nothing
// more until it stops, and one that comes and goes writes two lines at
// most each `quiet`.
class QuietRun {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  explicit QuietRun(std::chrono::nanoseconds quiet) : quiet_(quiet) {}

  // Counts one loss of `source` at `now`; true when it begins a run.
  bool lose(std::string_view source, Instant now) {
    last_ = now;
    return run_.lose(source);
  }
  // Ends the run when `quiet` has passed since its last loss: what it
  // lost; none while it goes on, or when none is going.
  std::optional<RunLoss> end_if_quiet(Instant now) {
    if (!run_.going() || now - last_ < quiet_) return std::nullopt;
    return run_.end();
  }
  // Ends the run whatever the time (at a stop).
  std::optional<RunLoss> end() { return run_.end(); }
  bool going() const { return run_.going(); }

 private:
  std::chrono::nanoseconds quiet_;
  Instant last_{};
  LossRun run_;
};

// --- The queue ------------------------------------------------------------------------

// A first-in first-out queue of bounded length whose room its sources
// share. Past the bound the rule above chooses who loses its oldest item
// (the queue sees no shots open, so all stand equal): a source that floods
// takes the place of its own earlier items, and one that sends at a
// device's pace keeps all of its items while it holds fewer than the
// flooder. A run of losses ends when the queue has been emptied.
template <class T>
class SourceQueue {
 public:
  // A queue of at most `bound` items (at least 1).
  explicit SourceQueue(std::size_t bound) : bound_(bound == 0 ? 1 : bound) {}

  // What a push lost to make room.
  struct Loss {
    std::string source;   // the source that lost its oldest item
    std::size_t held;     // the items it held before
    bool first;           // the first loss of this run (of any source)
    T item;               // the item it lost
  };

  // Adds `item` of `source` at the back. At the bound the oldest item of
  // the source that loses by the rule goes first; that loss is given back.
  std::optional<Loss> push(std::string source, T item) {
    std::optional<Loss> loss;
    if (items_.size() >= bound_) loss = drop_from_largest(source);
    const std::uint64_t seq = next_++;
    held_[source].push_back(seq);
    items_.emplace(seq, Entry{std::move(source), std::move(item)});
    return loss;
  }

  // Takes the oldest item out, with its source; none when empty.
  std::optional<std::pair<std::string, T>> pop() {
    if (items_.empty()) return std::nullopt;
    auto node = items_.extract(items_.begin());
    forget(node.mapped().source);
    return std::pair{std::move(node.mapped().source), std::move(node.mapped().item)};
  }

  // When the queue is empty: ends the run of losses, and gives what it
  // lost (nothing when it lost none). Nothing while items wait: the run
  // goes on.
  std::optional<RunLoss> end_run() {
    if (!items_.empty()) return std::nullopt;
    return run_.end();
  }

  // Drops every item (a run of losses ends with them, unreported).
  void clear() {
    items_.clear();
    held_.clear();
    run_ = LossRun{};
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::size_t bound() const { return bound_; }
  // The items of the source waiting now.
  std::size_t held_by(std::string_view source) const {
    const auto it = held_.find(source);
    return it == held_.end() ? 0 : it->second.size();
  }
  // The items lost so far, all runs together.
  std::uint64_t lost() const { return lost_total_; }

 private:
  struct Entry {
    std::string source;
    T item;
  };

  Loss drop_from_largest(std::string_view pushing) {
    const auto holder = [&](const auto& it) {
      return Holder<std::uint64_t>{it->second.size(), 0, it->first == pushing, it->second.front()};
    };
    auto most = held_.begin();
    for (auto it = std::next(held_.begin()); it != held_.end(); ++it) {
      if (loses_before(holder(it), holder(most))) most = it;
    }
    const std::size_t held = most->second.size();
    auto node = items_.extract(most->second.front());
    forget(node.mapped().source);
    ++lost_total_;
    const bool first = run_.lose(node.mapped().source);
    return Loss{std::move(node.mapped().source), held, first, std::move(node.mapped().item)};
  }

  // The source's oldest waiting item is gone.
  void forget(const std::string& source) {
    const auto it = held_.find(source);
    it->second.pop_front();
    if (it->second.empty()) held_.erase(it);
  }

  std::size_t bound_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> items_;                              // by the order they came in
  std::map<std::string, std::deque<std::uint64_t>, std::less<>> held_;  // each source's waiting, oldest first
  LossRun run_;
  std::uint64_t lost_total_ = 0;
};

}  // namespace skelder::source_queue
