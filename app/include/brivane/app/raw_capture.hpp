#pragma once
// The raw device frames around each shot: a small ring of the latest frames
// while no shot is under way, and from a shot's trigger until it finishes
// one window that keeps frames up to fixed caps. The window is handed over
// as the shot's ShotRaw with every frame's time relative to the trigger.
//
// A capture belongs to one device card's thread; nothing else touches it.
// Log lines go to the target "brivane::raw_capture".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/export.hpp"
#include "skelder/driver/contract.hpp"

namespace brivane::raw {

inline constexpr std::string_view kLogTarget = "brivane::raw_capture";

using Instant = std::chrono::steady_clock::time_point;

// How one device kind's frames are kept.
struct CaptureSettings {
  std::string transport;           // becomes the ShotRaw's transport
  std::size_t ring_frames = 0;     // frames kept before a trigger; 0: none
  std::size_t window_frames = 0;   // ordinary frames kept per shot
  std::uint64_t window_bytes = 0;  // payload bytes of bulk frames kept per shot
  bool operator==(const CaptureSettings&) const = default;
};

class RawCapture {
 public:
  // An empty ring (room reserved for `ring_frames`) and no window.
  explicit RawCapture(CaptureSettings settings);

  // The capture a driver kind's description asks for; none when the driver
  // exchanges no device frames.
  static std::optional<RawCapture> for_driver(const skelder::driver::DriverInfo& info);

  // One frame the session reported: into the open window, else into the
  // ring (its oldest frame dropped when full), else dropped.
  void push(records::RawRecord record, Instant at, bool bulk);
  // Opens the window of a shot triggered at `trigger`; the ring's frames
  // enter it first. An open window is thrown away (with a debug line).
  void mark_trigger_at(Instant trigger);
  // One frame into the open window under its caps; without a window the
  // frame is dropped uncounted.
  void admit(records::RawRecord record, Instant at, bool bulk);
  // Closes the window and gives the shot's frames, sorted by time, each
  // with its milliseconds from the trigger.
  records::ShotRaw take();
  // Forgets the ring and the window.
  void discard();

  const CaptureSettings& settings() const { return settings_; }
  std::size_t ring_size() const { return ring_count_; }
  bool window_open() const { return window_.has_value(); }
  // Frames in the open window (0 without one).
  std::size_t window_size() const { return window_ ? window_->frames.size() : 0; }

 private:
  struct Entry {
    records::RawRecord frame;
    Instant at;
    bool bulk = false;
  };
  struct Window {
    std::vector<std::pair<Instant, records::RawRecord>> frames;
    Instant trigger;
    std::uint64_t frames_used = 0;
    std::uint64_t bytes_used = 0;
    std::uint32_t dropped = 0;
  };

  void clear_ring();

  CaptureSettings settings_;
  // A circular buffer of ring_frames slots: ring_count_ entries from
  // ring_head_ on, wrapping.
  std::vector<Entry> ring_;
  std::size_t ring_head_ = 0;
  std::size_t ring_count_ = 0;
  std::optional<Window> window_;
};

// Signed whole milliseconds from `a` to `b` (negative when b is earlier),
// the remainder cut off towards zero.
std::int64_t ms_between(Instant a, Instant b);

// The text with every occurrence of each secret replaced by "<redacted>",
// the longest secrets first; secrets of fewer than 4 characters are left.
std::string scrub_text(std::string_view text, std::span<const std::string> secrets);

}  // namespace brivane::raw
