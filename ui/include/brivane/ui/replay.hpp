#pragma once
// Replay of a shot's camera clips: the frame times of each clip, the
// windows of frames that one range request brings, the bounded cache of
// downloaded chunks, small least-recently-used caches, and the playback
// clock. Times are nanoseconds on the hub's camera clock; additions
// saturate and subtractions stop at 0.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "harlen/sidecar.hpp"

namespace brivane::ui::replay {

using harlen::sidecar::SidecarFrame;

// First and last frame index (inclusive) of a range of a clip's frames.
struct Window {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool contains(std::uint64_t i) const { return first <= i && i <= last; }
  bool operator==(const Window&) const = default;
};

struct Track {
  std::optional<std::uint64_t> impact_ns;
  std::vector<SidecarFrame> frames;
  std::uint64_t start_ns = 0;
  std::uint64_t trigger_ns = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static Track from_sidecar(const harlen::sidecar::Sidecar& s);
  std::uint64_t time(std::size_t i) const;
  std::uint64_t end_ns() const;
  std::size_t frame_at(std::uint64_t t) const;
  std::optional<std::uint64_t> shown_t_ns(std::uint64_t t) const;
};

// The largest range one request asks for.
inline constexpr std::uint64_t kMaxWindowBytes = 8u << 20;
// The byte budget of one clip's chunks in the replay views.
inline constexpr std::uint64_t kClipBudget = 24u << 20;

std::optional<Window> window_for(const Track& track, std::size_t i);
std::optional<std::pair<std::uint64_t, std::uint64_t>> span(std::span<const Track> tracks);
std::uint64_t start_point(std::span<const Track> tracks, std::uint64_t lo, std::uint64_t hi, float pre_roll_s);
std::optional<std::uint64_t> impact(std::span<const Track> tracks);

class ByteCache {
 public:
  struct Chunk {
    std::vector<std::uint8_t> bytes;  // from the offset of frame `first`
    std::uint64_t first = 0, last = 0;
    std::uint64_t used = 0;
  };
  explicit ByteCache(std::uint64_t budget = kClipBudget) : budget_(budget) {}

  bool has(std::uint64_t i) const;
  // Frame i's JPEG bytes, viewing into the cache until its next insert.
  std::optional<std::span<const std::uint8_t>> frame(const Track& track, std::size_t i);
  void insert(std::uint64_t first, std::uint64_t last, std::vector<std::uint8_t> bytes);
  const std::vector<Chunk>& chunks() const { return chunks_; }

 private:
  std::vector<Chunk> chunks_;
  std::uint64_t budget_;
  std::uint64_t clock_ = 0;
};

// A map with a capacity; the entry used longest ago goes first.
template <class K, class V>
class Lru {
 public:
  explicit Lru(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The value under the key, stamped as used now.
  V* get(const K& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    it->second.second = ++clock_;
    return &it->second.first;
  }
  void insert(K key, V value) {
    ++clock_;
    if (auto it = map_.find(key); it != map_.end()) {
      it->second = {std::move(value), clock_};
      return;
    }
    while (map_.size() >= capacity_) drop_oldest();
    map_.emplace(std::move(key), std::pair{std::move(value), clock_});
  }
  // A new capacity (at least 1); entries past it go, oldest first.
  void set_capacity(std::size_t capacity) {
    capacity_ = capacity == 0 ? 1 : capacity;
    while (map_.size() > capacity_) drop_oldest();
  }
  // Looks the key up without stamping it.
  bool contains(const K& key) const { return map_.contains(key); }
  // Calls `f` with every value, stamping none.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& [key, entry] : map_) f(entry.first);
  }
  std::size_t size() const { return map_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  void drop_oldest() {
    auto oldest = map_.begin();
    for (auto it = map_.begin(); it != map_.end(); ++it) {
      if (it->second.second < oldest->second.second) oldest = it;
    }
    map_.erase(oldest);
  }

  std::map<K, std::pair<V, std::uint64_t>> map_;
  std::size_t capacity_;
  std::uint64_t clock_ = 0;
};

// Replay speeds: normal, half, quarter, eighth.
inline constexpr double kSpeeds[] = {1.0, 0.5, 0.25, 0.125};

struct Playback {
  std::uint64_t at_ns = 0;
  std::uint64_t start_ns = 0;
  std::size_t speed = 0;
  bool playing = true;
  bool looping = true;

  // Playing and looping from the start point.
  static Playback starting_at(std::uint64_t start);
  void seek(std::pair<std::uint64_t, std::uint64_t> span, std::uint64_t t);
  void step(std::span<const Track> tracks, bool forward);
  bool toggle(std::pair<std::uint64_t, std::uint64_t> span);
  void advance(double seconds, std::pair<std::uint64_t, std::uint64_t> span);
};

}  // namespace brivane::ui::replay
