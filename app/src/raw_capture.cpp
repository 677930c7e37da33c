/*
 * Collects the raw device records around a shot. While no window is open, push() keeps the newest
 * records in a ring; mark_trigger_at() opens a window and moves the ring's records into it, and
 * later pushes go straight there within the window's limits. take() closes the window and returns
 * its records in time order, timed from the trigger. scrub_text() stands apart from this state and
 * replaces given secrets in a text.
 */
#include "brivane/app/raw_capture.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "skelder/log.hpp"

namespace brivane::raw {

namespace {

constexpr std::uint32_t kMaxDropped = std::numeric_limits<std::uint32_t>::max();

// Unicode scalar values in UTF-8 text: every byte that does not continue a
// sequence starts one.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

RawCapture::RawCapture(CaptureSettings settings) : settings_(std::move(settings)) {
  ring_.reserve(settings_.ring_frames);
}

std::optional<RawCapture> RawCapture::for_driver(const skelder::driver::DriverInfo& info) {
  if (!info.wire) return std::nullopt;
  return RawCapture(CaptureSettings{info.transport, info.wire->idle_frames, info.wire->shot_frames,
                                    static_cast<std::uint64_t>(info.wire->shot_bulk_bytes)});
}

void RawCapture::push(records::RawRecord record, Instant at, bool bulk) {
  if (window_) {
    admit(std::move(record), at, bulk);
    return;
  }
  const std::size_t cap = settings_.ring_frames;
  // With no ring, records before a trigger are not kept; the modulo below also needs cap above
  // zero.
  if (cap == 0) return;
  Entry entry{std::move(record), at, bulk};
  if (ring_.size() < cap) {
    // Still filling the reserved room (emptying the ring always starts
    // over at slot 0).
    ring_.push_back(std::move(entry));
    ++ring_count_;
    return;
  }
  // Full: the oldest entry's slot takes the new one.
  ring_[ring_head_] = std::move(entry);
  // The head is the oldest entry again: with cap 3 and head 0, the fourth record lands in slot 0
  // and head becomes 1, so the order is now 1, 2, 0.
  ring_head_ = (ring_head_ + 1) % cap;
}

// Bulk records are charged by payload bytes and the others by count, so neither kind uses up the
// other's room. The drop count stops at its maximum instead of wrapping to 0.
void RawCapture::admit(records::RawRecord record, Instant at, bool bulk) {
  if (!window_) return;
  Window& w = *window_;
  if (bulk) {
    const std::uint64_t len = record.payload_len();
    // The first test keeps the subtraction from wrapping below zero. With a limit of 100 and 80
    // used, a record of 20 bytes fits and one of 21 is dropped.
    if (len > settings_.window_bytes || w.bytes_used > settings_.window_bytes - len) {
      if (w.dropped < kMaxDropped) ++w.dropped;
      return;
    }
    w.bytes_used += len;
  } else {
    if (w.frames_used >= settings_.window_frames) {
      if (w.dropped < kMaxDropped) ++w.dropped;
      return;
    }
    ++w.frames_used;
  }
  w.frames.emplace_back(at, std::move(record));
}

void RawCapture::mark_trigger_at(Instant trigger) {
  if (window_) {
    skelder::log::get(kLogTarget)
        ->debug("raw capture: discarding an unfinished shot window ({} frames)", window_->frames.size());
  }
  window_ = Window{};
  window_->trigger = trigger;
  const std::size_t cap = ring_.size();
  for (std::size_t k = 0; k < ring_count_; ++k) {
    // Oldest first, under the same limits as live records. An empty ring has a count of 0, so the
    // modulo is not reached with cap 0.
    Entry& e = ring_[(ring_head_ + k) % cap];
    admit(std::move(e.frame), e.at, e.bulk);
  }
  clear_ring();
}

records::ShotRaw RawCapture::take() {
  // Cleared even when no window is open, so nothing from before this call ends up in the next
  // shot.
  clear_ring();
  if (!window_) {
    return records::ShotRaw{settings_.transport, {}, 0, std::string("no shot window was open")};
  }
  Window w = std::move(*window_);
  window_.reset();
  // Stable, so records with the same instant keep the order they arrived in.
  std::stable_sort(w.frames.begin(), w.frames.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  records::ShotRaw out{settings_.transport, {}, w.dropped, std::nullopt};
  out.frames.reserve(w.frames.size());
  for (auto& [at, record] : w.frames) {
    // Negative for records from before the trigger: one taken 5 ms earlier gets -5.
    record.t_ms = ms_between(w.trigger, at);
    out.frames.push_back(std::move(record));
  }
  return out;
}

void RawCapture::discard() {
  clear_ring();
  window_.reset();
}

void RawCapture::clear_ring() {
  ring_.clear();
  ring_head_ = 0;
  ring_count_ = 0;
}

// Whole milliseconds from a to b, cut towards zero: 1.9 ms gives 1, and the same distance
// backwards gives -1.
std::int64_t ms_between(Instant a, Instant b) {
  // Unsigned arithmetic: the distance between any two instants fits.
  const auto ua = static_cast<std::uint64_t>(a.time_since_epoch().count());
  const auto ub = static_cast<std::uint64_t>(b.time_since_epoch().count());
  constexpr std::uint64_t kNsPerMs = 1'000'000;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (b >= a) return static_cast<std::int64_t>(std::min((ub - ua) / kNsPerMs, kMax));
  return -static_cast<std::int64_t>(std::min((ua - ub) / kNsPerMs, kMax));
}

std::string scrub_text(std::string_view text, std::span<const std::string> secrets) {
  std::vector<const std::string*> order;
  order.reserve(secrets.size());
  for (const auto& s : secrets) order.push_back(&s);
  // Longest first, because one secret may contain another: replacing "abcd" before "abcdef" would
  // leave "ef" in the text.
  std::stable_sort(order.begin(), order.end(), [](const std::string* a, const std::string* b) {
    return a->size() > b->size();
  });
  constexpr std::string_view kRedacted = "<redacted>";
  std::string out(text);
  for (const std::string* secret : order) {
    // Counts characters, not bytes. The limit also keeps out an empty secret, on which the loop
    // below would match in place forever.
    if (scalar_count(*secret) < 4) continue;
    if (out.find(*secret) == std::string::npos) continue;
    std::string next;
    next.reserve(out.size());
    std::size_t from = 0;
    for (std::size_t at = out.find(*secret); at != std::string::npos; at = out.find(*secret, from)) {
      next.append(out, from, at - from);
      next += kRedacted;
      from = at + secret->size();
    }
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  return out;
}

}  // namespace brivane::raw
