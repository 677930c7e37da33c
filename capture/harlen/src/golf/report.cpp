/*
 * Builds a swing report from a pose track and moves it to and from JSON. analyze_swing smooths the
 * track, finds the swing events, smooths again around the impact, and then derives view, scale,
 * metrics and tempo from that last pass. The RecordInfo tables name the JSON fields for both
 * reading and writing, with custom codecs where list entries may be unknown or a series may be
 * empty. Reading a file ends in from_json, which checks the version before it reads the report as
 * a whole.
 */
#include "harlen/golf/report.hpp"

#include <cmath>
#include <fstream>
#include <system_error>

#include "brivane/codec_ext.hpp"
#include "harlen/golf/posture.hpp"
#include "harlen/storage.hpp"
#include "skelder/codec.hpp"
#include "skelder/utf8.hpp"
#include "codec_names.hpp"

namespace hg = harlen::golf;

namespace skelder::json {

// One partial specialization serves both the view guess and the hand guess; how `value` is coded
// follows from T.
template <class T>
struct RecordInfo<hg::Guess<T>> {
  using R = hg::Guess<T>;
  static constexpr std::string_view name = "Guess";
  static constexpr auto fields = field_list(
      field<Req, Always>("value", &R::value),
      field<Req, Always, brivane::codecs::F32OrNan>("confidence", &R::confidence)
  );
};

template <>
struct RecordInfo<hg::Smoothing> {
  using R = hg::Smoothing;
  static constexpr std::string_view name = "Smoothing";
  static constexpr auto fields = field_list(
      field<Req, Always, brivane::codecs::F32OrNan>("min_score", &R::min_score),
      field<Req, Always>("max_gap_ns", &R::max_gap_ns),
      field<Req, Always, brivane::codecs::F64OrNan>("cutoff_hz", &R::cutoff_hz),
      field<Req, Always>("order", &R::order)
  );
};

template <>
struct RecordInfo<hg::BodyScale> {
  using R = hg::BodyScale;
  static constexpr std::string_view name = "BodyScale";
  static constexpr auto fields = field_list(
      field<Req, Always, brivane::codecs::F64OrNan>("torso_px", &R::torso_px),
      field<Opt, OmitNone>("upright_px", &R::upright_px),
      field<Opt, OmitNone>("cm_per_px", &R::cm_per_px)
  );
};

template <>
struct RecordInfo<hg::SwingEvent> {
  using R = hg::SwingEvent;
  static constexpr std::string_view name = "SwingEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ns", &R::t_ns),
      field<Req, Always>("frame", &R::frame),
      field<Req, Always, brivane::codecs::F32OrNan>("confidence", &R::confidence)
  );
};

// Events use the NullNone policy where Positions uses OmitNone, so the two treat a missing swing
// position differently in the text. Only `impact_source` is required.
template <>
struct RecordInfo<hg::SwingEvents> {
  using R = hg::SwingEvents;
  static constexpr std::string_view name = "SwingEvents";
  static constexpr auto fields = field_list(
      field<Opt, NullNone>("address", &R::address),
      field<Opt, NullNone>("takeaway", &R::takeaway),
      field<Opt, NullNone>("arm_parallel_back", &R::arm_parallel_back),
      field<Opt, NullNone>("top", &R::top),
      field<Opt, NullNone>("arm_parallel_down", &R::arm_parallel_down),
      field<Opt, NullNone>("impact", &R::impact),
      field<Req, Always>("impact_source", &R::impact_source),
      field<Opt, NullNone>("finish", &R::finish)
  );
};

template <>
struct RecordInfo<hg::Tempo> {
  using R = hg::Tempo;
  static constexpr std::string_view name = "Tempo";
  static constexpr auto fields = field_list(
      field<Req, Always>("backswing_ns", &R::backswing_ns),
      field<Req, Always>("downswing_ns", &R::downswing_ns),
      field<Req, Always, brivane::codecs::F64OrNan>("ratio", &R::ratio)
  );
};

// Covers the double form only; the frame-index form used in analyze_swing is never written. There
// is no takeaway here, although SwingEvents has one.
template <>
struct RecordInfo<hg::Positions<double>> {
  using R = hg::Positions<double>;
  static constexpr std::string_view name = "Positions";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &R::address),
      field<Opt, OmitNone>("arm_parallel_back", &R::arm_parallel_back),
      field<Opt, OmitNone>("top", &R::top),
      field<Opt, OmitNone>("arm_parallel_down", &R::arm_parallel_down),
      field<Opt, OmitNone>("impact", &R::impact),
      field<Opt, OmitNone>("finish", &R::finish)
  );
};

template <>
struct RecordInfo<hg::Metric> {
  using R = hg::Metric;
  static constexpr std::string_view name = "Metric";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &R::id),
      field<Opt, NullNone>("view", &R::view),
      field<Req, Always>("unit", &R::unit),
      field<Req, Always>("values", &R::values),
      field<Opt, OmitNone>("cm", &R::cm),
      field<Req, Always, brivane::codecs::F32OrNan>("confidence", &R::confidence)
  );
};

// The length of `values` has to match the frame times of the enclosing series. That can't be seen
// from one entry, so SeriesCodec checks it.
template <>
struct RecordInfo<hg::MetricSeries> {
  using R = hg::MetricSeries;
  static constexpr std::string_view name = "MetricSeries";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &R::id),
      field<Req, Always>("unit", &R::unit),
      field<Req, Always>("values", &R::values)
  );
};

}  // namespace skelder::json

namespace harlen::golf {

namespace json = skelder::json;

namespace {

// The metric an entry's `id` names, or none when it names nothing known.
std::optional<MetricId> entry_id(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("id");
  if (it == entry.end()) return std::nullopt;
  if (it->is_string()) return metric_from_text(it->get_ref<const std::string&>());
  // An id may also be an object with exactly one key. The key is then the name, and its value is
  // not looked at here.
  if (it->is_object() && it->size() == 1) return metric_from_text(it->begin().key());
  return std::nullopt;
}

// Reads a list entry by entry, dropping the entries whose id names no
// metric; an entry with a known id must read whole.
template <class T>
json::Result<std::vector<T>> known_entries(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  for (const auto& entry : v) {
    // This test runs before the codec, so an entry with an unknown id can't fail the read,
    // whatever its other fields hold. Entries that are no object or have no id are dropped the
    // same way.
    if (!entry_id(entry)) continue;
    auto r = json::Codec<T>::read(entry);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// Codec for the report's metric list: lenient about unknown ids when reading, plain when writing.
// Text input goes through a parsed value because the id must be looked up before deciding whether
// to read the entry.
struct KnownMetrics {
  static json::Result<std::vector<Metric>> read(const json::Value& v) { return known_entries<Metric>(v); }
  static json::Result<std::vector<Metric>> read(json::TextIn& in) { return json::read_text_via_value<KnownMetrics>(in); }
  static void write(json::Writer& w, const std::vector<Metric>& m) { json::Codec<std::vector<Metric>>::write(w, m); }
};

// Hand-written codec, because the series needs lenient reading of its metrics and a check across
// its two fields. Both keys are required when reading, and other keys are ignored.
struct SeriesCodec {
  static json::Result<Series> read(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct Series"));
    Series s;
    if (auto it = v.find("t_ns"); it != v.end()) {
      auto t = json::Codec<std::vector<std::uint64_t>>::read(*it);
      if (!t) return std::unexpected(std::move(t.error()));
      s.t_ns = std::move(*t);
    } else {
      return std::unexpected(json::missing_field("t_ns"));
    }
    if (auto it = v.find("metrics"); it != v.end()) {
      auto m = known_entries<MetricSeries>(*it);
      if (!m) return std::unexpected(std::move(m.error()));
      s.metrics = std::move(*m);
    } else {
      return std::unexpected(json::missing_field("metrics"));
    }
    // Every kept series must have one value for each frame time, so that an index means the same
    // frame in both: 119 values for 120 times fail the read. Series with unknown ids are already
    // gone by now and can't trigger this.
    for (const auto& m : s.metrics) {
      if (m.values.size() != s.t_ns.size()) {
        return std::unexpected(json::custom_error("series " + std::string(info(m.id).debug) + " has " +
                                                  std::to_string(m.values.size()) + " values for " +
                                                  std::to_string(s.t_ns.size()) + " frames"));
      }
    }
    return s;
  }
  static json::Result<Series> read(json::TextIn& in) { return json::read_text_via_value<SeriesCodec>(in); }
  static void write(json::Writer& w, const Series& s) {
    w.begin_object();
    w.key("t_ns");
    json::Codec<std::vector<std::uint64_t>>::write(w, s.t_ns);
    w.key("metrics");
    json::Codec<std::vector<MetricSeries>>::write(w, s.metrics);
    w.end_object();
  }
};

// The series is written only when it holds a metric.
struct OmitEmptySeries {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(json::Writer& w, std::string_view key, const M& m) {
    // Leaves before the key is written, since a key without a value would break the object. Frame
    // times without a metric are dropped with it; the field is Def, so a report without the key
    // still reads.
    if (m.metrics.empty()) return;
    w.key(key);
    C::write(w, m);
  }
};

// Target of the first reading pass in from_json, which needs nothing but the version number.
struct VersionOnly {
  std::uint32_t version = 0;
};

}  // namespace

}  // namespace harlen::golf

namespace skelder::json {

template <>
struct RecordInfo<hg::VersionOnly> {
  using R = hg::VersionOnly;
  static constexpr std::string_view name = "VersionOnly";
  static constexpr auto fields = field_list(field<Req, Always>("version", &R::version));
};

// Field table of the whole report. A field added as Req makes reports written before it unreadable
// under the same version number, while Def and Opt fields may be missing.
template <>
struct RecordInfo<hg::SwingReport> {
  using R = hg::SwingReport;
  static constexpr std::string_view name = "SwingReport";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &R::version),
      field<Opt, OmitNone>("view", &R::view),
      field<Req, Always>("handed", &R::handed),
      field<Def, OmitDefault>("mirrored", &R::mirrored),
      field<Opt, OmitNone>("view_guess", &R::view_guess),
      field<Opt, OmitNone>("handed_guess", &R::handed_guess),
      field<Opt, OmitNone>("height_cm", &R::height_cm),
      field<Def, Always>("smoothing", &R::smoothing),
      field<Opt, OmitNone>("scale", &R::scale),
      field<Req, Always>("events", &R::events),
      field<Opt, OmitNone>("tempo", &R::tempo),
      field<Req, Always, hg::KnownMetrics>("metrics", &R::metrics),
      field<Def, hg::OmitEmptySeries, hg::SeriesCodec>("series", &R::series)
  );
};

}  // namespace skelder::json

namespace harlen::golf {

std::expected<std::string, Error> SwingReport::to_json() const { return json::to_json(*this); }

std::expected<SwingReport, Error> SwingReport::from_json(std::string_view text) {
  auto v = json::from_text<VersionOnly>(text);
  if (!v) return std::unexpected(Error::invalid_argument("swing report: " + v.error().to_string()));
  // Checked before the full read, so a report of another version is refused by its number and not
  // by whichever field happens to differ. The text is parsed twice for this.
  if (v->version != 1) {
    return std::unexpected(
        Error::invalid_argument("swing report version " + std::to_string(v->version) + ", this crate reads 1"));
  }
  auto r = json::from_text<SwingReport>(text);
  if (!r) return std::unexpected(Error::invalid_argument("swing report: " + r.error().to_string()));
  return std::move(*r);
}

std::expected<SwingReport, Error> SwingReport::read(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(Error::io("reading " + shown, std::error_code(errno, std::generic_category())));
  }
  // One byte more than the limit is requested: a file of exactly kMaxReportBytes passes, and a
  // longer one shows itself without being read whole.
  std::string text(kMaxReportBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the fail and eof bits set, which is the
  // normal case. Only the bad bit counts as an error, and gcount gives the real length.
  if (in.bad()) return std::unexpected(Error::io("reading " + shown, std::error_code(errno, std::generic_category())));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxReportBytes) {
    return std::unexpected(Error::invalid_argument(shown + " is longer than " + std::to_string(kMaxReportBytes) + " bytes"));
  }
  // Run before parsing, so the error can name the file and the index of the first bad sequence.
  if (const auto at = skelder::utf8::first_invalid(text)) {
    return std::unexpected(Error::invalid_argument("swing report " + shown + ": invalid utf-8 sequence from index " +
                                                   std::to_string(*at)));
  }
  return from_json(text);
}

// Replaces only the last extension: clips/a.b.mp4 gives clips/a.b.swing.json. A path without a
// file name, such as clips/, gives clips/clip.swing.json.
std::filesystem::path SwingReport::path_for(const std::filesystem::path& clip) {
  std::string stem = clip.stem().string();
  if (stem.empty()) stem = "clip";
  return clip.parent_path() / (stem + ".swing.json");
}

std::expected<std::filesystem::path, Error> SwingReport::write_beside(const std::filesystem::path& clip) const {
  const auto target = path_for(clip);
  auto text = to_json();
  // The report is encoded in full before the file is touched, so an encoding failure leaves a
  // report already there as it was.
  if (!text) return std::unexpected(text.error());
  if (auto w = storage::write_json_file(target, *text); !w) return std::unexpected(w.error());
  return target;
}

// Linear search that returns the first match, or null when the metric was not measured. The
// pointer refers into `metrics` and is valid only as long as that vector is neither changed nor
// destroyed.
const Metric* SwingReport::metric(MetricId id) const {
  for (const auto& m : metrics) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

std::expected<SwingReport, Error> analyze_swing(const PoseTrack& input, const SwingConfig& config) {
  std::size_t people = 0;
  // Counts frames that have keypoints; frames without a person stay in the track but don't count
  // towards the minimum of 3.
  for (const auto& f : input.frames) people += f.keypoints.empty() ? 0 : 1;
  if (people < 3) {
    return std::unexpected(Error::invalid_argument(
        "swing analysis needs at least 3 frames with a person, the track has " + std::to_string(people)));
  }
  // The copy is made only for mirrored input and has to live as long as `track`, which may point
  // to it. From here on the code uses `track`, so its positions are those of the unmirrored
  // picture.
  PoseTrack mirrored_copy;
  const PoseTrack* track = &input;
  if (config.mirrored) {
    mirrored_copy = input;
    const float width = static_cast<float>(input.width);
    for (auto& f : mirrored_copy.frames) {
      f.keypoints = unmirror_keypoints(f.keypoints, width);
      if (f.bbox) {
        const auto b = *f.bbox;
        f.bbox = pose::geometry::BBox{width - b.x2, b.y1, width - b.x1, b.y2};
      }
    }
    track = &mirrored_copy;
  }

  // First pass, without a split because the impact is not known yet; the time of 0 is not used
  // when `split` is false.
  auto frames = smooth(*track, config.handed, config.smoothing, false, 0);
  if (!frames) return std::unexpected(frames.error());
  ImpactHint hint;
  if (config.impact_ns) hint.hint = ImpactHint::Time{*config.impact_ns};
  SwingEvents events = detect(*frames, hint);
  // Second pass, now that there is an impact to split at: the filter no longer runs across it and
  // blurs the motion on either side. The impact from the first pass and its source are handed to
  // detect, and the other events are taken from the newly smoothed frames. Without an impact the
  // first pass stands.
  if (events.impact) {
    auto again = smooth(*track, config.handed, config.smoothing, true, events.impact->t_ns);
    if (!again) return std::unexpected(again.error());
    frames = std::move(again);
    events = detect(*frames, ImpactHint{ImpactHint::Event{events.impact, events.impact_source}});
  }

  SwingReport report;
  const auto& bodies = frames->bodies;
  std::optional<std::size_t> guess_frame;
  if (events.address && events.address->frame < bodies.size()) {
    guess_frame = events.address->frame;
    report.view_guess = guess_view_body(bodies[*guess_frame]);
  } else {
    // With no usable address, searches backwards from the top, else from the impact, else from the
    // end of the track. The anchor frame itself is not tried: an anchor of 40 starts at frame 39,
    // and an anchor of 0 tries none. The clamp keeps the index inside `bodies`.
    std::size_t anchor = bodies.size();
    if (events.top) anchor = events.top->frame;
    else if (events.impact) anchor = events.impact->frame;
    anchor = std::min(anchor, bodies.size());
    for (std::size_t i = anchor; i-- > 0;) {
      auto s = bodies[i].pair(kp::left_shoulder, kp::right_shoulder);
      auto p = bodies[i].pair(kp::left_hip, kp::right_hip);
      // Stops at the first frame with shoulders and hips a measurable distance apart, even if
      // guess_view_body finds the view too close to call there. `guess_frame` is then set while
      // `view_guess` stays empty.
      if (s && p && distance(*s, *p) > 1e-6) {
        guess_frame = i;
        report.view_guess = guess_view_body(bodies[i]);
        break;
      }
    }
  }
  // A configured view wins over the guess, but the guess is still reported beside it. With
  // neither, `view` stays empty and the hand is not guessed.
  const std::optional<View> view = config.view ? config.view
                                               : (report.view_guess ? std::optional{report.view_guess->value}
                                                                    : std::nullopt);
  if (events.impact_source != ImpactSource::given && view) {
    // These pointers refer into `frames`, which must not be replaced after this point. Either may
    // be null, which guess_handed accepts.
    const Body* setup = guess_frame ? &bodies[*guess_frame] : nullptr;
    const Body* top = events.top && events.top->frame < bodies.size() ? &bodies[events.top->frame] : nullptr;
    report.handed_guess = guess_handed(*view, setup, top, events.top ? events.top->confidence : 0.0f);
  }

  report.scale = BodyScale::measure(*frames, events.address ? std::optional{events.address->frame} : std::nullopt,
                                    config.height_cm);
  // Without a scale there is nothing to measure against: metrics and series stay empty, and the
  // report is still returned with its events.
  if (report.scale) {
    Positions<std::size_t> pos;
    auto frame_of = [](const std::optional<SwingEvent>& e) {
      return e ? std::optional<std::size_t>{e->frame} : std::nullopt;
    };
    pos.address = frame_of(events.address);
    pos.arm_parallel_back = frame_of(events.arm_parallel_back);
    pos.top = frame_of(events.top);
    pos.arm_parallel_down = frame_of(events.arm_parallel_down);
    pos.impact = frame_of(events.impact);
    pos.finish = frame_of(events.finish);
    // Uses the configured hand, never the guessed one; `handed_guess` is only recorded in the
    // report.
    Measured m = measure(*frames, pos, view, config.handed, *report.scale);
    report.metrics = std::move(m.metrics);
    report.series = std::move(m.series);
  }
  report.tempo = Tempo::from_events(events);
  report.version = 1;
  report.view = view;
  report.handed = config.handed;
  report.mirrored = config.mirrored;
  report.height_cm = config.height_cm;
  report.smoothing = config.smoothing;
  report.events = events;
  return report;
}

}  // namespace harlen::golf
