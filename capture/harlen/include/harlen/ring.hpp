/*
 * Queues frames at the back and evicts from the front until both limits hold or one frame is left.
 * `range` and `after` search by halves, so callers must push frames with rising `host_ns` and
 * `seq`; `push` does not check this. `bytes_` tracks the sum of the queued sizes and changes
 * together with the queue.
 */
#pragma once
// A queue of recent frames bounded by age and by bytes. The newest frame is
// never evicted.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "harlen/clock.hpp"
#include "harlen/frame.hpp"

namespace harlen::ring {

class Ring {
 public:
  Ring(std::chrono::nanoseconds max_age, std::uint64_t max_bytes)
      : max_age_ns_(clock::span_ns(max_age)), max_bytes_(max_bytes) {}

  void push(Frame f) {
    // Counted before the move, while `f` still has its data.
    bytes_ += f.size();
    frames_.push_back(std::move(f));
    evict();
  }
  void set_limits(std::chrono::nanoseconds max_age, std::uint64_t max_bytes) {
    max_age_ns_ = clock::span_ns(max_age);
    max_bytes_ = max_bytes;
    evict();
  }
  void evict() {
    if (frames_.size() < 2) return;
    std::uint64_t newest = frames_.back().host_ns;
    while (frames_.size() > 1) {
      // Age is measured against the newest frame, not the clock. With a 2 s limit and frames at 0,
      // 1 and 3 s, the first goes and the second, exactly 2 s old, stays.
      if (clock::sat_sub(newest, frames_.front().host_ns) <= max_age_ns_ && bytes_ <= max_bytes_) break;
      bytes_ -= std::min<std::uint64_t>(bytes_, frames_.front().size());
      frames_.pop_front();
    }
  }
  // Frames with from <= host_ns <= to, oldest first.
  std::vector<Frame> range(std::uint64_t from_ns, std::uint64_t to_ns) const {
    // Both ends are inclusive, and a `from_ns` above `to_ns` gives an empty result.
    auto it = std::lower_bound(frames_.begin(), frames_.end(), from_ns,
                               [](const Frame& f, std::uint64_t t) { return f.host_ns < t; });
    std::vector<Frame> out;
    for (; it != frames_.end() && it->host_ns <= to_ns; ++it) out.push_back(*it);
    return out;
  }
  // Frames whose seq is above the number (all without one), oldest first.
  std::vector<Frame> after(std::optional<std::uint64_t> seq) const {
    auto it = frames_.begin();
    if (seq)
      it = std::upper_bound(frames_.begin(), frames_.end(), *seq,
                            [](std::uint64_t s, const Frame& f) { return s < f.seq; });
    return std::vector<Frame>(it, frames_.end());
  }
  const std::deque<Frame>& iter() const { return frames_; }
  void clear() {
    frames_.clear();
    bytes_ = 0;
  }
  bool empty() const { return frames_.empty(); }
  std::size_t size() const { return frames_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t max_age_ns() const { return max_age_ns_; }
  std::uint64_t max_bytes() const { return max_bytes_; }
  // The pointer is good until that frame is evicted or the ring cleared.
  const Frame* newest() const { return frames_.empty() ? nullptr : &frames_.back(); }

 private:
  std::deque<Frame> frames_;
  std::uint64_t bytes_ = 0;
  std::uint64_t max_age_ns_;
  std::uint64_t max_bytes_;
};

}  // namespace harlen::ring

namespace harlen {
using ring::Ring;
}
