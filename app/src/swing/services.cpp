/*
 * Turns a pose track into a swing report stored beside its clip, and turns stored reports into
 * grades against tour and amateur norms. The first path is write_report, which picks the view from
 * the camera position, runs the analysis with fixed smoothing and answers written, failed or not
 * analysed. The second is grade_file, which reads a report and passes it to grade; that rescales a
 * copy to the golfer's present height and flattens each library grade into a record. The paths
 * meet only in the report, so grading can be repeated with new golfer facts without a new
 * analysis.
 */
#include "brivane/app/swing/services.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "brivane/config/rules_golfers.hpp"
#include "harlen/golf/grading.hpp"
#include "harlen/golf/norms.hpp"
#include "harlen/golf/report.hpp"
#include "skelder/log.hpp"

namespace brivane::swing {

namespace {

using harlen::golf::Grade;
using harlen::golf::GradeContext;
using harlen::golf::ImpactSource;
using harlen::golf::Norms;
using harlen::golf::Reference;
using harlen::golf::SwingConfig;
using harlen::golf::SwingReport;
using harlen::golf::View;
using records::ClubClass;
using records::ReferenceKind;
using skelder::types::Club;

constexpr std::string_view kLogTarget = "brivane::swing";
auto log() { return skelder::log::get(kLogTarget); }

// The smoothing every hub analysis runs with.
constexpr float kMinScore = 0.3f;
// 150 ms, which is between four and five frame intervals at 30 frames a second.
constexpr std::uint64_t kMaxGapNs = 150'000'000;
constexpr double kCutoffHz = 8.0;
constexpr std::uint32_t kOrder = 2;

// A guessed hand counts from this confidence on.
constexpr float kMismatchConfidence = 0.6f;
// Grades below this keypoint confidence are left out.
constexpr float kMinGradeConfidence = 0.5f;
// Height to hip-to-shoulder-line length, as the norm bands assume it.
constexpr double kUprightPerHeight = 0.288;

// Cameras behind the golfer or overhead have no view here, and write_report then answers
// NotAnalysed before it looks at the track.
std::optional<View> view_of(config::CameraPosition position) {
  switch (position) {
    case config::CameraPosition::TargetLine: return View::down_the_line;
    case config::CameraPosition::GolferFront: return View::face_on;
    case config::CameraPosition::GolferBack:
    case config::CameraPosition::Overhead: break;
  }
  return std::nullopt;
}

std::string_view handed_words(Handed h) { return h == Handed::right ? "right-handed" : "left-handed"; }

// The refined impact's shift against the given one, when it fits.
std::optional<std::int64_t> impact_shift(const SwingReport& report, const SwingRequest& request) {
  // Only a refined impact can be compared with the one it started from; one given and kept, or
  // found without a given time, has no shift.
  if (!request.impact_ns || report.events.impact_source != ImpactSource::refined || !report.events.impact) {
    return std::nullopt;
  }
  // Widened before subtracting, so an earlier refined impact gives a negative shift instead of
  // wrapping round. Given 1,000,000,000 ns and refined 1,005,000,000 ns, the shift is 5,000,000,
  // or 5 ms later.
  const __int128 diff = static_cast<__int128>(report.events.impact->t_ns) - static_cast<__int128>(*request.impact_ns);
  if (diff > std::numeric_limits<std::int64_t>::max() || diff < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(diff);
}

// The report with its scale put to the golfer's height as it is now: a
// report that measured the golfer's upright length gets its centimetres per
// pixel from the height in effect (none without one), and its metrics' own
// centimetres are dropped so that grading goes through that scale.
SwingReport rescaled(const SwingReport& report, std::optional<double> height_cm) {
  SwingReport out = report;
  // Without a measured upright length there is nothing to rescale by, and the copy goes back as it
  // was, the metrics' centimetres included. The negated comparison turns away NaN along with zero
  // and negative lengths, so the division below has a positive divisor.
  if (!out.scale || !out.scale->upright_px || !(*out.scale->upright_px > 0.0)) return out;
  if (height_cm) {
    // For a golfer of 180 cm and an upright length of 144 px: 180 * 0.288 = 51.84 cm, and 51.84 /
    // 144 = 0.36 cm per pixel.
    out.scale->cm_per_px = *height_cm * kUprightPerHeight / *out.scale->upright_px;
  } else {
    out.scale->cm_per_px.reset();
  }
  for (auto& m : out.metrics) m.cm.reset();
  return out;
}

}  // namespace

// Failures come back as values: library errors and exceptions from the analysis or the writing
// both end as Failed with a text, so a bad track does not throw into the caller.
ReportOutcome write_report(std::string_view camera, const harlen::pose::track::PoseTrack& track,
                           const std::filesystem::path& clip, const SwingRequest& request) {
  const auto view = view_of(request.position);
  if (!view) return NotAnalysed{};
  try {
    SwingConfig config;
    config.impact_ns = request.impact_ns;
    config.height_cm = request.height_cm;
    config.handed = request.hand;
    config.mirrored = request.mirrored;
    config.view = view;
    config.smoothing.min_score = kMinScore;
    config.smoothing.max_gap_ns = kMaxGapNs;
    config.smoothing.cutoff_hz = kCutoffHz;
    config.smoothing.order = kOrder;

    auto report = harlen::golf::analyze_swing(track, config);
    if (!report) return Failed{report.error().message()};
    // Only a warning: the report is still written with the hand that was asked for. A mismatch is
    // returned only when handed_guess is set, which is why its confidence can be read without
    // another test.
    if (auto guess = handed_mismatch(*report, request.hand)) {
      log()->warn("{}: the swing looks {} ({:.0f} % sure) but the player is {}; is the camera picture mirrored?",
                  camera, handed_words(*guess), double(report->handed_guess->confidence) * 100.0,
                  handed_words(request.hand));
    }
    auto path = report->write_beside(clip);
    if (!path) return Failed{path.error().message()};
    // The last value is true when the analysis settled the impact itself, whether by refining a
    // given time or finding its own.
    return Written{std::move(*path), impact_shift(*report, request),
                   report->events.impact_source != ImpactSource::given};
  } catch (const std::exception& e) {
    return Failed{e.what()};
  } catch (...) {
    // Catches what does not derive from std::exception and so has no text to pass on.
    return Failed{"swing analysis failed"};
  }
}

std::optional<Handed> handed_mismatch(const SwingReport& report, Handed player) {
  const auto& guess = report.handed_guess;
  // A confidence of exactly 0.6f counts as a mismatch, anything below does not. Written as a
  // negated >=, the test also drops a NaN confidence.
  if (!guess || guess->value == player || !(guess->confidence >= kMismatchConfidence)) return std::nullopt;
  return guess->value;
}

// No club and the putter both give nullopt, which makes grade return a record without references.
// Clubs not named here are graded as mid irons, so a club added to the enum lands there too unless
// it gets a case.
std::optional<ClubClass> club_class(std::optional<Club> club) {
  if (!club) return std::nullopt;
  switch (*club) {
    case Club::Driver:
    case Club::MiniDriver: return ClubClass::Driver;
    case Club::PitchingWedge:
    case Club::GapWedge:
    case Club::SandWedge:
    case Club::LobWedge: return ClubClass::Wedge;
    case Club::Putter: return std::nullopt;
    default: return ClubClass::MidIron;
  }
}

// nullopt means the report could not be read, unlike a record without references, which means it
// was read but could not be graded.
std::optional<records::BodyGrades> grade_file(const GradesRequest& request) {
  auto report = SwingReport::read(request.report);
  if (!report) {
    log()->debug("grades: {}: {}", request.report.string(), report.error().message());
    return std::nullopt;
  }
  return grade(*report, request);
}

records::BodyGrades grade(const SwingReport& report, const GradesRequest& request) {
  records::BodyGrades out;
  out.shot_id = request.shot_id;
  out.camera = request.camera;
  out.club_class = club_class(request.club);
  out.sex = request.facts.sex;
  out.hand = request.hand;
  // The record still goes out with its shot, camera, sex and hand, only without grades; the same
  // holds when the norms fail to load below.
  if (!out.club_class) return out;

  const auto& norms = Norms::builtin();
  if (!norms) {
    log()->warn("grades: {}", norms.error().message());
    return out;
  }
  std::optional<double> height;
  // A height outside the valid range is treated as missing, so a report with an upright length
  // then loses its centimetre scale rather than getting a wrong one.
  if (request.facts.height && config::rules::height_valid(*request.facts.height)) height = request.facts.height;
  const SwingReport graded = rescaled(report, height);

  constexpr std::array<std::pair<Reference, ReferenceKind>, 2> kReferences{
      std::pair{Reference::tour, ReferenceKind::Tour}, std::pair{Reference::amateur, ReferenceKind::Amateur}};
  // Both references are added in this order even if their grade lists stay empty, so a record that
  // gets this far has two entries.
  for (const auto& [reference, kind] : kReferences) {
    GradeContext ctx;
    ctx.min_confidence = kMinGradeConfidence;
    ctx.sex = out.sex;
    ctx.club = out.club_class;
    ctx.reference = reference;
    records::ReferenceGrades ref;
    ref.reference = kind;
    // With a merely given impact the body metrics are left ungraded; tempo has its own condition
    // below and may still be graded.
    if (graded.events.impact_source != ImpactSource::given) {
      for (const auto& g : norms->grade_report(graded, ctx)) ref.grades.push_back(metric_grade(g));
    }
    if (graded.tempo && harlen::golf::tempo_found(graded.events, ctx.min_confidence)) {
      for (const auto& g : norms->grade_tempo(*graded.tempo, ctx)) ref.tempo.push_back(metric_grade(g));
    }
    out.references.push_back(std::move(ref));
  }
  return out;
}

records::MetricGrade metric_grade(const Grade& g) {
  records::MetricGrade m;
  m.id = std::string(harlen::golf::measure_name(g.measure));
  m.position = std::string(harlen::golf::to_text(g.position));
  m.value = g.value;
  m.unit = std::string(harlen::golf::to_text(g.unit));
  // The band is one standard deviation either side of the centre: centre 40 with sd 5 gives 35 to
  // 45. Fade and draw bands are built the same way when the norm has them.
  m.low = g.band.center - g.band.sd;
  m.high = g.band.center + g.band.sd;
  if (g.fade) m.fade = records::Band{g.fade->center - g.fade->sd, g.fade->center + g.fade->sd};
  if (g.draw) m.draw = records::Band{g.draw->center - g.draw->sd, g.draw->center + g.draw->sd};
  m.z = g.z;
  m.z_fade = g.z_fade;
  m.z_draw = g.z_draw;
  m.fit = g.fit;
  m.side = g.side;
  if (g.direction) m.direction = std::string(harlen::golf::to_text(*g.direction));
  if (auto word = g.fit_word()) {
    std::string_view w = *word;
    const auto label = harlen::golf::label(g.measure);
    // The fit word may begin with the measure's label, which is cut off with the blanks after it:
    // a label "Hip turn" and a word "Hip turn too small" leave "too small". A word without the
    // label keeps its text, apart from leading blanks.
    if (w.starts_with(label)) w.remove_prefix(label.size());
    while (!w.empty() && (w.front() == ' ' || w.front() == '\t' || w.front() == '\n' || w.front() == '\r')) {
      w.remove_prefix(1);
    }
    m.word = std::string(w);
  }
  m.proxy_sd = g.sd_source == harlen::golf::SdSource::proxy;
  m.assumed_scale = g.scale == harlen::golf::ScaleKind::assumed;
  m.club_fallback = g.club_fallback;
  m.sex_fallback = g.sex_fallback;
  m.confidence = g.confidence;
  return m;
}

}  // namespace brivane::swing
