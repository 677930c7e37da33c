#pragma once
// A first-in first-out queue of bounded length whose room its sources share
// (a source: whatever sent an item, such as a bus connection or a device's
// card). Past the bound the source that holds the most items loses its own
// oldest one, never another's: a source that floods the queue takes the
// place of its own earlier items, and one that sends at a device's pace
// keeps all of its items while it holds fewer than the flooder.
//
// The queue counts what each source lost in the current run of losses (the
// losses since the queue was last empty), so that its user can log a source
// once when its run begins and once, with the count, when the run ends.
// One thread's; not shared between threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelder::source_queue {

// What one source lost in a run of losses.
struct Lost {
  std::string source;
  std::uint64_t count = 0;
  bool operator==(const Lost&) const = default;
};

template <class T>
class SourceQueue {
 public:
  // A queue of at most `bound` items (at least 1).
  explicit SourceQueue(std::size_t bound) : bound_(bound == 0 ? 1 : bound) {}

  // What a push lost to make room.
  struct Loss {
    std::string source;   // the source that lost its oldest item
    std::size_t held;     // the items it held before
    bool first;           // its first loss in this run
    T item;               // the item it lost
  };

  // Adds `item` of `source` at the back. At the bound the oldest item of
  // the source that holds the most goes first (of equals, `source` itself,
  // else the one whose oldest item is oldest); that loss is given back.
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

  // When the queue is empty: ends the run of losses, and gives what each
  // source lost in it (nothing when none lost any). Nothing while items
  // wait: the run goes on.
  std::vector<Lost> end_run() {
    if (!items_.empty() || lost_.empty()) return {};
    std::vector<Lost> lost;
    for (auto& [source, count] : lost_) lost.push_back(Lost{source, count});
    lost_.clear();
    return lost;
  }

  // Drops every item (a run of losses ends with them, unreported).
  void clear() {
    items_.clear();
    held_.clear();
    lost_.clear();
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
    auto most = held_.begin();
    for (auto it = std::next(held_.begin()); it != held_.end(); ++it) {
      if (it->second.size() != most->second.size()) {
        if (it->second.size() > most->second.size()) most = it;
      } else if ((it->first == pushing) != (most->first == pushing)) {
        if (it->first == pushing) most = it;
      } else if (it->second.front() < most->second.front()) {
        most = it;
      }
    }
    const std::size_t held = most->second.size();
    auto node = items_.extract(most->second.front());
    forget(node.mapped().source);
    ++lost_total_;
    const auto [at, first] = lost_.try_emplace(node.mapped().source, 0);
    ++at->second;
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
  std::map<std::string, std::uint64_t, std::less<>> lost_;             // this run's losses of each source
  std::uint64_t lost_total_ = 0;
};

}  // namespace skelder::source_queue
