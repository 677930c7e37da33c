/*
 * Reads pose tracks and swing reports from text and looks up values in them by time. `from_raw`
 * brings a raw report into the current shape, and `keep_whole_series` drops a series that does not
 * have one value per time. `SwingReportFile::sample` asks `frame_at` for the nearest frame and
 * reads the chosen metric there, while `keypoints_at` accepts an exact time only. The lookups
 * halve a range, so the times must be ascending.
 */
#include "brivane/swing.hpp"

#include <algorithm>
#include <iterator>

namespace brivane::records {

namespace {

// How far apart two times are, whatever their order.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The number of leading times below `t` in a time list sorted ascending, by
// halving the search range.
std::size_t count_below(const std::vector<std::uint64_t>& times, std::uint64_t t) {
  std::size_t base = 0;
  std::size_t size = times.size();
  if (size == 0) return 0;
  while (size > 1) {
    const std::size_t half = size / 2;
    // For times 10, 20, 30 and `t` 25, `base` moves to 1 and stays there; the test after the loop
    // adds 1 and gives 2.
    if (times[base + half] < t) base += half;
    size -= half;
  }
  return base + (times[base] < t ? 1 : 0);
}

bool dropped_metric(std::string_view id) { return id == "slide" || id == "sway"; }

}  // namespace

std::optional<std::span<const Keypoint>> PoseTrackFile::keypoints_at(std::uint64_t t_ns) const {
  if (frames.empty()) return std::nullopt;
  std::size_t base = 0;
  std::size_t size = frames.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    // With `<=`, `base` ends at the last frame at or before `t_ns`, or at 0 if there is none; the
    // equality test below rejects a time that has no frame.
    if (frames[base + half].t_ns <= t_ns) base += half;
    size -= half;
  }
  const auto& frame = frames[base];
  if (frame.t_ns != t_ns || frame.keypoints.empty()) return std::nullopt;
  return std::span<const Keypoint>(frame.keypoints);
}

std::optional<std::size_t> SwingSeries::frame_at(std::uint64_t t) const {
  if (t_ns.empty() || t < t_ns.front() || t > t_ns.back()) return std::nullopt;
  const std::size_t i = count_below(t_ns, t);
  if (i == 0) return 0;
  // The last time is not below `t`, so i names a frame.
  const std::uint64_t later = distance(t_ns[i], t);
  const std::uint64_t earlier = distance(t, t_ns[i - 1]);
  // A tie goes to the earlier frame: with times 100 and 200, 150 gives index 0 and 151 gives index
  // 1.
  return later >= earlier ? i - 1 : i;
}

SwingReportFile SwingReportFile::from_raw(SwingReportRaw raw) {
  SwingReportFile out;
  out.version = raw.version;
  // The report's own view wins; the one in `setup` is used when it is absent.
  out.view = raw.view ? raw.view : (raw.setup ? std::optional<SwingView>(raw.setup->view) : std::nullopt);
  out.height_cm = raw.height_cm;
  out.events = std::move(raw.events);
  // An older report (one with `setup`) does not keep a "given" impact source.
  if (raw.setup && out.events.impact_source == SwingImpactSource::Given) out.events.impact_source.reset();
  out.tempo = raw.tempo;
  out.metrics.reserve(raw.metrics.size());
  for (auto& m : raw.metrics) {
    if (dropped_metric(m.id)) continue;
    if (m.id == "hip_width_ratio") m.id = "hip_width_proxy";
    out.metrics.push_back(std::move(m));
  }
  out.scale = raw.scale;
  out.series.t_ns = std::move(raw.series.t_ns);
  for (auto& s : raw.series.metrics) {
    if (!dropped_metric(s.id)) out.series.metrics.push_back(std::move(s));
  }
  return out;
}

std::optional<SwingSample> SwingReportFile::sample(std::string_view id, std::uint64_t t_ns) const {
  const auto index = series.frame_at(t_ns);
  if (!index) return std::nullopt;
  const auto it = std::find_if(series.metrics.begin(), series.metrics.end(),
                               [&](const SwingMetricSeries& s) { return s.id == id; });
  if (it == series.metrics.end()) return std::nullopt;
  // The index comes from the time list, so a shorter value list is caught before it is read; an
  // empty entry means no value at that frame.
  if (*index >= it->values.size() || !it->values[*index]) return std::nullopt;
  SwingSample out;
  out.value = *it->values[*index];
  out.unit = it->unit;
  // A torso value is a multiple of the torso length: 0.5 with 200 px and 0.25 cm per px gives 25
  // cm.
  if (it->unit == "torso" && scale && scale->cm_per_px) out.cm = scale->torso_px * out.value * *scale->cm_per_px;
  return out;
}

skelder::json::Result<PoseTrackFile> read_pose_track(std::string_view text) {
  return skelder::json::from_text<PoseTrackFile>(text);
}

skelder::json::Result<SwingReportFile> read_swing_report(std::string_view text) {
  return skelder::json::from_text<SwingReportFile>(text);
}

namespace detail {

SwingSeries keep_whole_series(SwingSeriesAsRead read) {
  SwingSeries out;
  out.t_ns = std::move(read.t_ns);
  out.metrics.reserve(read.metrics.size());
  for (auto& m : read.metrics) {
    // Compared with `out.t_ns`, since `read.t_ns` has already been moved from.
    if (m.values.size() == out.t_ns.size()) out.metrics.push_back(std::move(m));
  }
  return out;
}

}  // namespace detail

}  // namespace brivane::records

namespace skelder::json {

using brivane::records::SwingImpactSource;

SwingImpactSource Codec<SwingImpactSource>::from_variant(std::string_view s) {
  if (s == "given") return SwingImpactSource::Given;
  if (s == "refined") return SwingImpactSource::Refined;
  if (s == "estimated") return SwingImpactSource::Estimated;
  // An unknown text is not an error and reads as Unrecognised; a value that is not a string is an
  // error.
  return SwingImpactSource::Unrecognised;
}

Result<SwingImpactSource> Codec<SwingImpactSource>::read(const Value& v) {
  if (v.is_string()) return from_variant(v.get_ref<const std::string&>());
  return std::unexpected(invalid_type(v, "enum SwingImpactSource"));
}

Result<SwingImpactSource> Codec<SwingImpactSource>::read(TextIn& in) {
  if (in.peek() == '"') {
    auto s = in.read_string();
    if (!s) return std::unexpected(std::move(s.error()));
    return from_variant(*s);
  }
  return read_text_via_value<Codec>(in);
}

}  // namespace skelder::json
