#pragma once
// The files that body tracking and the swing analysis write beside a clip,
// as the dashboard reads them: the pose track (keypoints on every frame) and
// the swing report (events, tempo, body metrics at the key positions and
// every metric at every frame), with the lookups used during replay.
//
// These records are read only. Keys they do not name are ignored; a key
// given twice, a missing required key or a value of the wrong type fails the
// whole file. A number that the writers put as null because it was not
// finite reads as NaN where the record requires it (keypoints, the tempo
// ratio, the torso length), as 0 for an event's confidence and as none
// where the value is optional.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/codec_ext.hpp"
#include "brivane/pose.hpp"
#include "skelder/codec.hpp"

namespace brivane::records {

// --- Pose track -----------------------------------------------------------------

struct PoseTrackFrame {
  std::uint64_t t_ns = 0;           // time on the clip's time base
  std::vector<Keypoint> keypoints;  // empty: nobody found on the frame

  bool operator==(const PoseTrackFrame&) const = default;
};

struct PoseTrackFile {
  std::uint32_t version = 0;
  std::string skeleton;  // keypoint layout
  std::string model;     // pose model that tracked the clip; empty in older tracks
  std::uint32_t width = 0;   // of the rotated picture, pixels
  std::uint32_t height = 0;  // pixels
  std::vector<PoseTrackFrame> frames;  // in ascending time order

  // The keypoints of the frame at exactly `t_ns` (of the last such frame),
  // or none when no frame has that time or its keypoint list is empty.
  std::optional<std::span<const Keypoint>> keypoints_at(std::uint64_t t_ns) const;

  bool operator==(const PoseTrackFile&) const = default;
};

// --- Swing report -----------------------------------------------------------------

// How the impact time was found. Any text outside the first three reads as
// Unrecognised.
enum class SwingImpactSource : std::uint8_t {
  Given,      // the estimate was kept: no swing was found near it
  Refined,    // moved to where the hands bottom out near the estimate
  Estimated,  // found from the hands alone
  Unrecognised,
};

struct SwingEvent {
  std::uint64_t t_ns = 0;  // time on the clip's time base
  float confidence = 0.0f;  // 0 to 1

  bool operator==(const SwingEvent&) const = default;
};

// Each event only when the clip shows it.
struct SwingEventsFile {
  std::optional<SwingEvent> address;
  std::optional<SwingEvent> takeaway;
  std::optional<SwingEvent> arm_parallel_back;
  std::optional<SwingEvent> top;
  std::optional<SwingEvent> arm_parallel_down;
  std::optional<SwingEvent> impact;
  std::optional<SwingEvent> finish;
  std::optional<SwingImpactSource> impact_source;

  bool operator==(const SwingEventsFile&) const = default;
};

struct SwingTempo {
  std::uint64_t backswing_ns = 0;  // takeaway to top
  std::uint64_t downswing_ns = 0;  // top to impact
  double ratio = 0.0;              // backswing over downswing

  bool operator==(const SwingTempo&) const = default;
};

struct SwingScale {
  double torso_px = 0.0;              // torso length in pixels
  std::optional<double> cm_per_px;    // none when the golfer's height is not set

  bool operator==(const SwingScale&) const = default;
};

// One value per key position; none where it was not measured.
struct SwingPositions {
  std::optional<double> address;
  std::optional<double> arm_parallel_back;
  std::optional<double> top;
  std::optional<double> arm_parallel_down;
  std::optional<double> impact;
  std::optional<double> finish;

  bool operator==(const SwingPositions&) const = default;
};

// One body metric of the view.
struct SwingMetric {
  std::string id;
  std::string unit;  // "degrees", "torso" (share of the torso length) or "ratio"
  SwingPositions values;
  std::optional<SwingPositions> cm;  // torso metrics in centimetres, when the height is known

  bool operator==(const SwingMetric&) const = default;
};

// One metric at every frame time; none where not measured.
struct SwingMetricSeries {
  std::string id;
  std::string unit;
  std::vector<std::optional<double>> values;

  bool operator==(const SwingMetricSeries&) const = default;
};

// Every metric at every frame. Reading drops each metric series whose
// number of values differs from the number of frame times.
struct SwingSeries {
  std::vector<std::uint64_t> t_ns;  // ascending
  std::vector<SwingMetricSeries> metrics;

  // The index of the frame time nearest to `t_ns`; a tie goes to the
  // earlier frame. None with no frame times or outside the first and last.
  std::optional<std::size_t> frame_at(std::uint64_t t_ns) const;

  bool operator==(const SwingSeries&) const = default;
};

// The older place of the view.
struct SwingSetupRaw {
  SwingView view = SwingView::FaceOn;

  bool operator==(const SwingSetupRaw&) const = default;
};

// A swing report as read, older keys included.
struct SwingReportRaw {
  std::uint32_t version = 0;
  std::optional<SwingView> view;
  std::optional<SwingSetupRaw> setup;
  std::optional<double> height_cm;
  SwingEventsFile events;
  std::optional<SwingTempo> tempo;
  std::vector<SwingMetric> metrics;
  std::optional<SwingScale> scale;
  SwingSeries series;

  bool operator==(const SwingReportRaw&) const = default;
};

// One metric of a report at one time.
struct SwingSample {
  double value = 0.0;
  std::string unit;
  std::optional<double> cm;  // torso metrics of a report whose scale has cm_per_px

  bool operator==(const SwingSample&) const = default;
};

// A swing report in its current form.
struct SwingReportFile {
  std::uint32_t version = 0;
  std::optional<SwingView> view;
  std::optional<double> height_cm;
  SwingEventsFile events;
  std::optional<SwingTempo> tempo;
  std::vector<SwingMetric> metrics;
  std::optional<SwingScale> scale;
  SwingSeries series;

  // Turns the older forms into the current one: the view from `setup` when
  // the report has none of its own, no "given" impact source in an older
  // report, no "slide" or "sway" metrics, "hip_width_ratio" renamed to
  // "hip_width_proxy".
  static SwingReportFile from_raw(SwingReportRaw raw);

  // The value of the metric `id` at the frame nearest to `t_ns`, or none.
  std::optional<SwingSample> sample(std::string_view id, std::uint64_t t_ns) const;

  bool operator==(const SwingReportFile&) const = default;
};

// The two files from their text. A swing report is read in its raw form and
// then turned into the current one.
skelder::json::Result<PoseTrackFile> read_pose_track(std::string_view text);
skelder::json::Result<SwingReportFile> read_swing_report(std::string_view text);

namespace detail {
// The two lists of a series as they stand in the file.
struct SwingSeriesAsRead {
  std::vector<std::uint64_t> t_ns;
  std::vector<SwingMetricSeries> metrics;
};
SwingSeries keep_whole_series(SwingSeriesAsRead read);
}  // namespace detail

}  // namespace brivane::records

namespace skelder::json {

template <>
struct Codec<brivane::records::SwingImpactSource> {
  using E = brivane::records::SwingImpactSource;
  static E from_variant(std::string_view s);
  static Result<E> read(const Value& v);
  static Result<E> read(TextIn& in);
};

template <>
struct RecordInfo<brivane::records::PoseTrackFrame> {
  using T = brivane::records::PoseTrackFrame;
  static constexpr std::string_view name = "PoseTrackFrame";
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ns", &T::t_ns),
      field<Def, Always, brivane::codecs::ListOf<brivane::codecs::ArrayOf<brivane::codecs::F32OrNan, 3>>>("keypoints",
                                                                                                           &T::keypoints)
  );
};

template <>
struct RecordInfo<brivane::records::PoseTrackFile> {
  using T = brivane::records::PoseTrackFile;
  static constexpr std::string_view name = "PoseTrackFile";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &T::version),
      field<Req, Always>("skeleton", &T::skeleton),
      field<Def, Always>("model", &T::model),
      field<Req, Always>("width", &T::width),
      field<Req, Always>("height", &T::height),
      field<Def, Always>("frames", &T::frames)
  );
};

template <>
struct RecordInfo<brivane::records::SwingEvent> {
  using T = brivane::records::SwingEvent;
  static constexpr std::string_view name = "SwingEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ns", &T::t_ns),
      field<brivane::codecs::DefOrNull, Always, brivane::codecs::F32>("confidence", &T::confidence)
  );
};

template <>
struct RecordInfo<brivane::records::SwingEventsFile> {
  using T = brivane::records::SwingEventsFile;
  static constexpr std::string_view name = "SwingEventsFile";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address),
      field<Opt, OmitNone>("takeaway", &T::takeaway),
      field<Opt, OmitNone>("arm_parallel_back", &T::arm_parallel_back),
      field<Opt, OmitNone>("top", &T::top),
      field<Opt, OmitNone>("arm_parallel_down", &T::arm_parallel_down),
      field<Opt, OmitNone>("impact", &T::impact),
      field<Opt, OmitNone>("finish", &T::finish),
      field<Opt, OmitNone>("impact_source", &T::impact_source)
  );
};

template <>
struct RecordInfo<brivane::records::SwingTempo> {
  using T = brivane::records::SwingTempo;
  static constexpr std::string_view name = "SwingTempo";
  static constexpr auto fields = field_list(
      field<Req, Always>("backswing_ns", &T::backswing_ns),
      field<Req, Always>("downswing_ns", &T::downswing_ns),
      field<Req, Always, brivane::codecs::F64OrNan>("ratio", &T::ratio)
  );
};

template <>
struct RecordInfo<brivane::records::SwingScale> {
  using T = brivane::records::SwingScale;
  static constexpr std::string_view name = "SwingScale";
  static constexpr auto fields = field_list(
      field<Req, Always, brivane::codecs::F64OrNan>("torso_px", &T::torso_px),
      field<Opt, OmitNone>("cm_per_px", &T::cm_per_px)
  );
};

template <>
struct RecordInfo<brivane::records::SwingPositions> {
  using T = brivane::records::SwingPositions;
  static constexpr std::string_view name = "SwingPositions";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address),
      field<Opt, OmitNone>("arm_parallel_back", &T::arm_parallel_back),
      field<Opt, OmitNone>("top", &T::top),
      field<Opt, OmitNone>("arm_parallel_down", &T::arm_parallel_down),
      field<Opt, OmitNone>("impact", &T::impact),
      field<Opt, OmitNone>("finish", &T::finish)
  );
};

template <>
struct RecordInfo<brivane::records::SwingMetric> {
  using T = brivane::records::SwingMetric;
  static constexpr std::string_view name = "SwingMetric";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("unit", &T::unit),
      field<Def, Always>("values", &T::values),
      field<Opt, OmitNone>("cm", &T::cm)
  );
};

template <>
struct RecordInfo<brivane::records::SwingMetricSeries> {
  using T = brivane::records::SwingMetricSeries;
  static constexpr std::string_view name = "SwingMetricSeries";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("unit", &T::unit),
      field<Req, Always>("values", &T::values)
  );
};

template <>
struct RecordInfo<brivane::records::detail::SwingSeriesAsRead> {
  using T = brivane::records::detail::SwingSeriesAsRead;
  static constexpr std::string_view name = "SwingSeries";
  static constexpr auto fields = field_list(
      field<Def, Always>("t_ns", &T::t_ns),
      field<Def, Always>("metrics", &T::metrics)
  );
};

// A series reads as its two lists, then keeps only the whole metric series.
template <>
struct Codec<brivane::records::SwingSeries> {
  using S = brivane::records::SwingSeries;
  using AsRead = Codec<brivane::records::detail::SwingSeriesAsRead>;
  static Result<S> read(const Value& v) {
    auto r = AsRead::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return brivane::records::detail::keep_whole_series(std::move(*r));
  }
  static Result<S> read(TextIn& in) {
    auto r = AsRead::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    return brivane::records::detail::keep_whole_series(std::move(*r));
  }
};

template <>
struct RecordInfo<brivane::records::SwingSetupRaw> {
  using T = brivane::records::SwingSetupRaw;
  static constexpr std::string_view name = "SwingSetupRaw";
  static constexpr auto fields = field_list(
      field<Req, Always>("view", &T::view)
  );
};

template <>
struct RecordInfo<brivane::records::SwingReportRaw> {
  using T = brivane::records::SwingReportRaw;
  static constexpr std::string_view name = "SwingReportRaw";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &T::version),
      field<Opt, OmitNone>("view", &T::view),
      field<Opt, OmitNone>("setup", &T::setup),
      field<Opt, OmitNone>("height_cm", &T::height_cm),
      field<Req, Always>("events", &T::events),
      field<Opt, OmitNone>("tempo", &T::tempo),
      field<Def, Always>("metrics", &T::metrics),
      field<Opt, OmitNone>("scale", &T::scale),
      field<Def, Always>("series", &T::series)
  );
};

// A swing report reads in its raw form and is then turned into the current
// one.
template <>
struct Codec<brivane::records::SwingReportFile> {
  using F = brivane::records::SwingReportFile;
  using RawCodec = Codec<brivane::records::SwingReportRaw>;
  static Result<F> read(const Value& v) {
    auto r = RawCodec::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return F::from_raw(std::move(*r));
  }
  static Result<F> read(TextIn& in) {
    auto r = RawCodec::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    return F::from_raw(std::move(*r));
  }
};

}  // namespace skelder::json
