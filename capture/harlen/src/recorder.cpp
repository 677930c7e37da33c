/*
 * Gives text forms of recorder values and measures the timing of recorded frames. frame_period_ns
 * supplies the expected spacing, and has_gap and count_dropped compare neighbouring frames with a
 * period through the same ratio helper, so for the same period they agree on which pairs have a
 * gap.
 */
#include "harlen/recorder.hpp"

#include <fmt/format.h>

namespace harlen::recorder {

std::string debug(ClipId id) { return fmt::format("ClipId({})", id.value); }

std::string_view debug(DiscardReason r) { return r == DiscardReason::NoFrames ? "NoFrames" : "NoImpactFrame"; }

std::string debug(const TriggerOutcome& o) {
  if (auto* s = std::get_if<Started>(&o)) return fmt::format("Started({})", debug(s->clip));
  if (auto* j = std::get_if<Joined>(&o)) return fmt::format("Joined({})", debug(j->clip));
  const auto& t = std::get<Truncated>(o);
  return fmt::format("Truncated {{ previous: {}, clip: {} }}", debug(t.previous), debug(t.clip));
}

// A positive fps wins; otherwise the median gap is used, so a few long gaps do not stretch the
// period. With an even count the upper middle is taken: gaps 10, 20, 30, 40 give 30.
std::optional<double> frame_period_ns(const std::vector<Frame>& frames, std::optional<double> fps) {
  if (fps && *fps > 0) return 1e9 / *fps;
  if (frames.size() < 2) return std::nullopt;
  std::vector<std::uint64_t> d;
  d.reserve(frames.size() - 1);
  for (std::size_t i = 1; i < frames.size(); ++i) d.push_back(clock::sat_sub(frames[i].host_ns, frames[i - 1].host_ns));
  std::sort(d.begin(), d.end());
  std::uint64_t m = d[d.size() / 2];
  if (m == 0) return std::nullopt;
  return double(m);
}

namespace {
// The gap of a pair over the period and the threshold that applies.
std::pair<double, double> ratio(const Frame& a, const Frame& b, double period) {
  // Device times are used only when both frames carry one, so the two clocks are never mixed
  // within a pair.
  if (a.device_ns && b.device_ns) return {double(clock::sat_sub(*b.device_ns, *a.device_ns)) / period, 1.5};
  return {double(clock::sat_sub(b.host_ns, a.host_ns)) / period, 2.5};
}
}  // namespace

bool has_gap(const Frame& a, const Frame& b, double period) {
  auto [r, threshold] = ratio(a, b, period);
  return r > threshold;
}

std::uint32_t count_dropped(const std::vector<Frame>& frames, std::optional<double> period) {
  if (!period || !(*period > 0) || frames.size() < 2) return 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    auto [r, threshold] = ratio(frames[i - 1], frames[i], *period);
    if (!(r > threshold)) continue;
    // A ratio of 3.1 rounds to 3 periods, which means 2 frames are missing between the pair.
    double rounded = std::round(r);
    std::uint64_t n = rounded >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
    std::uint64_t lost = n > 0 ? n - 1 : 0;
    sum = clock::sat_add(sum, lost);
  }
  return sum > 4294967295u ? 4294967295u : std::uint32_t(sum);
}

}  // namespace harlen::recorder
