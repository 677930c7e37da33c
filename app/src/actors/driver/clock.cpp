/*
 * Turns raw device frames into audit text, places UTC millisecond stamps on the steady clock and
 * picks the drivers' event level from the enabled log levels. `UtcClock` keeps one anchor, a
 * steady instant paired with the wall time read beside it, and converts stamps by their distance
 * from it. `instant_of` may replace the anchor and takes no lock, so calls on one clock must not
 * overlap.
 */
#include "brivane/app/actors/driver/clock.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "brivane/export.hpp"
#include "skelder/log.hpp"
#include "skelder/rand.hpp"

namespace brivane::actors::driver {

namespace {

// The number of continuation bytes the lead byte calls for, and the range
// the first of them must lie in; 0 continuation bytes for a byte that
// cannot start a sequence.
struct Lead {
  int continuations = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

// The narrowed ranges refuse overlong forms (E0, F0), surrogates (ED) and code points above
// U+10FFFF (F4). ED A0, for one, would begin U+D800, so A0 is not accepted after ED.
Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// `a` moved by the distance between two millisecond counts, forwards when
// `to` is not less than `from`; none when the instant cannot be formed.
std::optional<Instant> shifted(Instant a, std::uint64_t to, std::uint64_t from) {
  const bool forwards = to >= from;
  const std::uint64_t ms = forwards ? to - from : from - to;
  using Rep = Instant::duration::rep;
  // Keeps the conversion to nanoseconds below from overflowing `Rep`.
  constexpr std::uint64_t kMaxMs = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / 1'000'000;
  if (ms > kMaxMs) return std::nullopt;
  const Rep ns = static_cast<Rep>((ms / 1000) * 1'000'000'000 + (ms % 1000) * 1'000'000);
  Rep out = 0;
  const Rep base = a.time_since_epoch().count();
  const bool overflow = forwards ? __builtin_add_overflow(base, ns, &out) : __builtin_sub_overflow(base, ns, &out);
  if (overflow) return std::nullopt;
  return Instant(Instant::duration(out));
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    const Lead lead = lead_of(b0);
    std::size_t j = i + 1;
    int got = 0;
    while (got < lead.continuations && j < bytes.size()) {
      const std::uint8_t b = bytes[j];
      // Only the first continuation byte has a range that depends on the lead byte.
      const std::uint8_t low = got == 0 ? lead.low : 0x80;
      const std::uint8_t high = got == 0 ? lead.high : 0xBF;
      if (b < low || b > high) break;
      ++j;
      ++got;
    }
    if (lead.continuations > 0 && got == lead.continuations) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    } else {
      // The lead byte and the continuation bytes that fit it so far form
      // one maximal invalid sequence.
      out.append(kReplacement);
    }
    // `j` is at least `i + 1`, so the loop always advances, and a byte that broke a sequence is
    // read again as a lead. E2 82 41 gives one replacement character, then "A".
    i = j;
  }
  return out;
}

std::string audit_line(std::string_view name, const skelder::types::RawFrame& frame, bool as_text) {
  std::string line;
  line.reserve(name.size() + 16 + frame.data.size() * 2);
  line += name;
  line += ' ';
  line += skelder::json::to_text(frame.dir);
  line += " #";
  line += std::to_string(frame.seq);
  line += ' ';
  // A frame without a label leaves two spaces in a row here.
  if (frame.label) line += *frame.label;
  line += ' ';
  if (as_text) {
    line += utf8_lossy(frame.data);
  } else {
    line += records::hex_lower(frame.data);
  }
  return line;
}

UtcClock::UtcClock() : UtcClock(nullptr, nullptr) {}

UtcClock::UtcClock(MonoFn mono, WallFn wall) : mono_(std::move(mono)), wall_(std::move(wall)) {
  // An empty function selects the real clock, which is how the default constructor gets both.
  if (!mono_) mono_ = [] { return std::chrono::steady_clock::now(); };
  if (!wall_) wall_ = [] { return skelder::utc_ms(); };
}

Instant UtcClock::instant_of(std::uint64_t utc_ms) {
  const Instant now = mono_();
  const std::optional<std::uint64_t> wall = wall_();
  // Without a wall time there is nothing to convert against, so the stamp counts as now and the
  // anchor stays.
  if (!wall) return now;
  if (!anchor_) {
    anchor_ = Anchor{now, *wall};
  } else {
    const Instant predicted = shifted(anchor_->at, *wall, anchor_->utc_ms).value_or(anchor_->at);
    // The difference of two 64-bit counts can exceed 64 bits, hence the wider type.
    const __int128 drift = static_cast<__int128>(now.time_since_epoch().count()) -
                           static_cast<__int128>(predicted.time_since_epoch().count());
    constexpr __int128 kMaxDrift = 20'000'000;  // 20 ms
    // With an anchor at 10 s steady and UTC 1,000,000 ms, a wall time of 1,005,000 predicts 15 s;
    // a steady reading of 15.030 s is 30 ms off and sets a new anchor. Smaller drift keeps the old
    // one, so stamps keep their exact spacing.
    if (drift > kMaxDrift || drift < -kMaxDrift) anchor_ = Anchor{now, *wall};
  }
  return shifted(anchor_->at, utc_ms, anchor_->utc_ms).value_or(anchor_->at);
}

skelder::driver::events::Level min_level() {
  using skelder::driver::events::Level;
  // The finer level is tested first, so an enabled audit trace wins over debug logging.
  if (skelder::log::enabled(kAuditTarget, spdlog::level::trace)) return Level::Trace;
  if (skelder::log::enabled(kLogTarget, spdlog::level::debug)) return Level::Debug;
  return Level::Info;
}

}  // namespace brivane::actors::driver
