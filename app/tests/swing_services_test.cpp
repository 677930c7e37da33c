// The hub's swing services on synthetic swings and small hand-made reports:
// which cameras get a report, what the outcome carries, the hand warning, and
// grading with club classes, the golfer's height and the answer's form.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../capture/harlen/tests/golf_rig.hpp"
#include "brivane/app/swing/clip_report.hpp"
#include "brivane/app/swing/services.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "harlen/golf/grading.hpp"
#include "harlen/golf/report.hpp"
#include "harlen/pose/track.hpp"
#include "skelder/codec.hpp"

namespace {

namespace fs = std::filesystem;
namespace sw = brivane::swing;
using brivane::config::CameraPosition;
using brivane::records::ClubClass;
using brivane::records::ReferenceKind;
using brivane::testing::LogCapture;
using brivane::testing::TempDir;
using harlen::golf::Handed;
using harlen::golf::ImpactSource;
using harlen::golf::MetricId;
using harlen::golf::SwingReport;
using skelder::types::Club;
using skelder::types::Handedness;
using skelder::types::Sex;

// Fills in just the hand and the front camera. Tests that need an impact time, a height or another
// camera position set it on the returned copy.
sw::SwingRequest face_on(Handed hand = Handed::right) {
  sw::SwingRequest r;
  r.hand = hand;
  r.position = CameraPosition::GolferFront;
  return r;
}

// Unpacks the outcome so that a test can go on after a failure. A Failed outcome is recorded with
// its message, and the static empty Written is returned in its place; NotAnalysed gives the same
// empty object but records nothing, so the caller's own checks must notice it. The reference may
// point into the argument, which is why callers that pass a temporary copy the result in the same
// statement.
const sw::Written& written(const sw::ReportOutcome& outcome) {
  static const sw::Written none{};
  if (const auto* f = std::get_if<sw::Failed>(&outcome)) ADD_FAILURE() << "failed: " << f->message;
  const auto* w = std::get_if<sw::Written>(&outcome);
  return w ? *w : none;
}

// A report with one hip sway at impact, 0.05 torso lengths (5 cm measured),
// on a body whose torso is 200 px and whose upright length is 400 px.
SwingReport sway_report() {
  SwingReport r;
  r.events.impact_source = ImpactSource::refined;
  // The times and the second numbers of these three events agree at 20 per second: 5 at 0.25 s, 20
  // at 1.0 s and 25 at 1.25 s.
  r.events.takeaway = harlen::golf::SwingEvent{250'000'000, 5, 0.9f};
  r.events.top = harlen::golf::SwingEvent{1'000'000'000, 20, 0.9f};
  r.events.impact = harlen::golf::SwingEvent{1'250'000'000, 25, 0.9f};
  // The scale fits the metric below: 0.05 of a 200 px torso is 10 px, and 10 px at 0.5 cm per
  // pixel is the 5 cm stored in the metric. Change one of these numbers and the others must
  // follow.
  r.scale = harlen::golf::BodyScale{200.0, 400.0, 0.5};
  harlen::golf::Metric m;
  m.id = MetricId::hip_sway;
  m.unit = harlen::golf::Unit::torso;
  m.values.impact = 0.05;
  m.cm = harlen::golf::Positions<double>{};
  m.cm->impact = 5.0;
  m.confidence = 0.9f;
  r.metrics.push_back(m);
  // Derived from the events above: takeaway to top is 1.0 - 0.25 = 0.75 s, top to impact is 1.25 -
  // 1.0 = 0.25 s, and 0.75 / 0.25 gives the ratio 3.
  r.tempo = harlen::golf::Tempo{750'000'000, 250'000'000, 3.0};
  return r;
}

// The expected lengths for a golfer without a usable height rest on the sex being Male, so
// changing it here changes those numbers too.
sw::GradesRequest request_for(std::optional<Club> club, std::optional<double> height = std::nullopt) {
  sw::GradesRequest q;
  q.shot_id = "s1";
  q.camera = "camera.0";
  q.facts.sex = Sex::Male;
  q.facts.height = height;
  q.hand = Handedness::Left;
  q.club = club;
  return q;
}

// Returns null when there is no tour reference or when it holds no hip sway at impact. The pointer
// leads into the grades passed in, so it must be fetched again once they are assigned anew.
const brivane::records::MetricGrade* sway_of(const brivane::records::BodyGrades& g) {
  const auto* tour = g.reference(ReferenceKind::Tour);
  return tour ? tour->grade("hip_sway", "impact") : nullptr;
}

}  // namespace

TEST(SwingServices, WritesReportsOnlyForCamerasWithASwingView) {
  const auto track = golf_rig::swing_track();
  struct Case {
    CameraPosition position;
    std::optional<harlen::golf::View> view;  // none: nothing written
  };
  const std::vector<Case> cases{
      {CameraPosition::GolferFront, harlen::golf::View::face_on},
      {CameraPosition::TargetLine, harlen::golf::View::down_the_line},
      {CameraPosition::GolferBack, std::nullopt},
      {CameraPosition::Overhead, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because the check that nothing was written needs a folder that
    // no earlier case has put a report in.
    TempDir dir("swing-services");
    auto request = face_on();
    request.position = c.position;
    const auto outcome = sw::write_report("camera.0", track, dir / "camera.0.avi", request);
    if (!c.view) {
      // A camera without a swing view is an outcome of its own, not a failure: there is no message
      // and no file.
      EXPECT_TRUE(std::holds_alternative<sw::NotAnalysed>(outcome));
      EXPECT_TRUE(fs::is_empty(dir.path()));
      continue;
    }
    const auto& w = written(outcome);
    EXPECT_EQ(w.path, dir / "camera.0.swing.json");
    auto back = SwingReport::read(w.path);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->view, c.view);
    // These are the smoothing settings the service analyses with, read back from the saved file. A
    // change to them in the service has to be matched here, and also in the lost-wrists clip at
    // the end, whose gap is chosen against the 150 ms limit.
    EXPECT_EQ(back->smoothing.min_score, 0.3f);
    EXPECT_EQ(back->smoothing.max_gap_ns, 150'000'000u);
    EXPECT_EQ(back->smoothing.cutoff_hz, 8.0);
    EXPECT_EQ(back->smoothing.order, 2u);
    // With the source `given` the impact is merely the time the caller passed in, so it doesn't
    // count as a swing; an estimated or refined impact does.
    EXPECT_EQ(w.swing_found, back->events.impact_source != ImpactSource::given);
    EXPECT_FALSE(w.impact_shift_ns);  // no impact time given
  }
}

TEST(SwingServices, WritesTheClipQueuesReports) {
  const auto track = golf_rig::swing_track();
  // Through the pose track's own file, as the clip queue leaves it.
  TempDir dir("swing-services");
  const auto clip = dir / "camera.0.avi";
  auto pose_file = track.write_beside(clip);
  ASSERT_TRUE(pose_file) << pose_file.error().message();
  auto stored = harlen::pose::track::PoseTrack::read(*pose_file);
  ASSERT_TRUE(stored) << stored.error().message();

  brivane::cameras::pose::ReportRequest request;
  request.camera = "camera.0";
  // The request holds a plain pointer, so `stored` has to outlive every call made with it.
  request.track = &*stored;
  request.clip = clip;
  request.facts = brivane::cameras::GolferFacts{172.0, true};
  request.hand = Handedness::Left;
  request.position = CameraPosition::GolferFront;

  // No impact known: the swing's own impact; the same report as the
  // service writes for the same request.
  auto out = written(sw::clip_report(request));
  EXPECT_EQ(out.path, dir / "camera.0.swing.json");
  EXPECT_TRUE(out.swing_found);
  EXPECT_FALSE(out.impact_shift_ns);
  // Read at once, since the later requests for this clip write to the same path and replace the
  // text.
  const auto text = brivane::testing::read_text(out.path);
  auto same = face_on(Handed::left);
  same.height_cm = 172.0;
  // Another clip name keeps the two reports apart in one folder. Equal text then shows two things:
  // the clip's name leaves no trace in the report, and the trip through the pose file changes
  // nothing that the report depends on.
  const auto direct = written(sw::write_report("camera.0", track, dir / "direct.avi", same));
  EXPECT_EQ(text, brivane::testing::read_text(direct.path));
  auto report = SwingReport::read(out.path);
  ASSERT_TRUE(report && report->events.impact);
  EXPECT_EQ(report->handed, Handed::left);
  EXPECT_EQ(report->height_cm, 172.0);

  // The clip's impact 40 ms early: refined, with the shift.
  request.impact_known = true;
  request.impact_ns = std::int64_t(report->events.impact->t_ns) - 40'000'000;
  out = written(sw::clip_report(request));
  ASSERT_TRUE(out.impact_shift_ns);
  auto refined = SwingReport::read(out.path);
  ASSERT_TRUE(refined && refined->events.impact);
  // The shift is the refined time minus the given one, so it is positive when the refined impact
  // comes later. An impact given at 1.21 s and refined to 1.25 s would have a shift of 40'000'000
  // ns.
  EXPECT_EQ(*out.impact_shift_ns, std::int64_t(refined->events.impact->t_ns) - request.impact_ns);
  EXPECT_TRUE(out.swing_found);

  // Far from any swing: no swing found.
  request.impact_ns += 60'000'000'000;
  // An impact time is known here too, yet no shift comes back, because nothing was refined against
  // it.
  out = written(sw::clip_report(request));
  EXPECT_FALSE(out.swing_found);
  EXPECT_FALSE(out.impact_shift_ns);

  request.position = CameraPosition::Overhead;
  EXPECT_EQ(sw::clip_report(request), sw::ReportOutcome(sw::NotAnalysed{}));
  // Back to a position with a swing view, so that the next two answers are about the track and not
  // about the camera.
  request.position = CameraPosition::TargetLine;
  request.track = nullptr;
  EXPECT_EQ(sw::clip_report(request), sw::ReportOutcome(sw::Failed{"no pose track"}));
  harlen::pose::track::PoseTrack empty;
  // Five frames without keypoints. The message below counts frames with a person, hence 0 and not
  // 5.
  empty.frames.resize(5);
  request.track = &empty;
  EXPECT_EQ(sw::clip_report(request),
            sw::ReportOutcome(sw::Failed{
                "invalid argument: swing analysis needs at least 3 frames with a person, the track has 0"}));
}

TEST(SwingServices, AnalysisFailuresBecomeTheFailedOutcome) {
  auto track = golf_rig::swing_track();
  // Frames 0 and 1 keep their person, which is one frame short of the three the analysis needs.
  for (std::size_t i = 2; i < track.frames.size(); ++i) track.frames[i].keypoints.clear();
  TempDir dir("swing-services");
  const auto outcome = sw::write_report("camera.0", track, dir / "camera.0.avi", face_on());
  ASSERT_TRUE(std::holds_alternative<sw::Failed>(outcome));
  EXPECT_EQ(std::get<sw::Failed>(outcome).message,
            "invalid argument: swing analysis needs at least 3 frames with a person, the track has 2");
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A folder that cannot take the file.
  const auto blocked = sw::write_report("camera.0", golf_rig::swing_track(), dir / "missing" / "camera.0.avi",
                                        face_on());
  ASSERT_TRUE(std::holds_alternative<sw::Failed>(blocked));
  // Just the presence of a message is checked, as its wording may depend on the system that
  // refused the file.
  EXPECT_FALSE(std::get<sw::Failed>(blocked).message.empty());
}

TEST(SwingServices, RefinedImpactGivesTheShift) {
  const auto track = golf_rig::swing_track();
  TempDir dir("swing-services");
  const auto free = written(sw::write_report("camera.0", track, dir / "camera.0.avi", face_on()));
  auto estimated = SwingReport::read(free.path);
  ASSERT_TRUE(estimated && estimated->events.impact);
  EXPECT_EQ(estimated->events.impact_source, ImpactSource::estimated);
  EXPECT_TRUE(free.swing_found);

  // Given 40 ms before the swing's own impact, the report refines it.
  auto request = face_on();
  const auto own = estimated->events.impact->t_ns;
  // `own` is copied from the first report before this request writes to the same path, so the
  // later steps can still build on it.
  request.impact_ns = own - 40'000'000;
  const auto shifted = written(sw::write_report("camera.0", track, dir / "camera.0.avi", request));
  auto refined = SwingReport::read(shifted.path);
  ASSERT_TRUE(refined && refined->events.impact);
  ASSERT_EQ(refined->events.impact_source, ImpactSource::refined);
  ASSERT_TRUE(shifted.impact_shift_ns);
  // Both times are cast to signed before the subtraction. In unsigned arithmetic an impact refined
  // to an earlier time would wrap to a huge number and not give a negative shift.
  EXPECT_EQ(*shifted.impact_shift_ns, std::int64_t(refined->events.impact->t_ns) - std::int64_t(*request.impact_ns));
  EXPECT_NE(*shifted.impact_shift_ns, 0);
  EXPECT_TRUE(shifted.swing_found);

  // Given far away from any swing: the report holds the impact alone.
  request.impact_ns = own + 60'000'000'000ull;
  const auto lone = written(sw::write_report("camera.0", track, dir / "camera.0.avi", request));
  auto given = SwingReport::read(lone.path);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->events.impact_source, ImpactSource::given);
  EXPECT_FALSE(lone.swing_found);
  EXPECT_FALSE(lone.impact_shift_ns);
}

TEST(SwingServices, HandMismatchNeedsSixtyPercent) {
  SwingReport r;
  // Without a guess there is nothing to disagree with, so no mismatch is reported.
  EXPECT_EQ(sw::handed_mismatch(r, Handed::left), std::nullopt);
  r.handed_guess = harlen::golf::Guess<Handed>{Handed::right, 0.59f};
  EXPECT_EQ(sw::handed_mismatch(r, Handed::left), std::nullopt);
  // The limit itself counts: 0.6 reports a mismatch where 0.59 did not. The value returned is the
  // hand the swing looks like, not the one the player was said to have.
  r.handed_guess->confidence = 0.6f;
  EXPECT_EQ(sw::handed_mismatch(r, Handed::left), Handed::right);
  EXPECT_EQ(sw::handed_mismatch(r, Handed::right), std::nullopt);
}

TEST(SwingServices, WarnsWhenTheSwingLooksLikeTheOtherHand) {
  TempDir dir("swing-services");
  LogCapture log("brivane::swing");
  // A right-handed swing for a player said to be left-handed.
  const auto w = written(sw::write_report("camera.0", golf_rig::swing_track(), dir / "camera.0.avi",
                                          face_on(Handed::left)));
  auto report = SwingReport::read(w.path);
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->handed_guess);
  ASSERT_EQ(report->handed_guess->value, Handed::right);
  // The warning depends on this confidence, so the test stops here if the synthetic swing no
  // longer reaches it, before the log is looked at.
  ASSERT_GE(report->handed_guess->confidence, 0.6f);
  // The percentage is rounded to the nearest whole number, halves away from zero: a confidence of
  // 0.875 would read 88.
  const auto percent = std::lround(double(report->handed_guess->confidence) * 100.0);
  EXPECT_TRUE(log.contains("warning camera.0: the swing looks right-handed (" + std::to_string(percent) +
                           " % sure) but the player is left-handed; is the camera picture mirrored?"))
      << testing::PrintToString(log.lines());

  // Without this the warning from the left-handed run would still be in the capture and the check
  // for silence would fail.
  log.clear();
  written(sw::write_report("camera.0", golf_rig::swing_track(), dir / "camera.0.avi", face_on(Handed::right)));
  EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
}

TEST(SwingServices, ClubClasses) {
  EXPECT_EQ(sw::club_class(Club::Driver), ClubClass::Driver);
  EXPECT_EQ(sw::club_class(Club::MiniDriver), ClubClass::Driver);
  // Woods and hybrids share the class of the irons; just the driver and the mini driver are graded
  // as drivers.
  for (Club c : {Club::Wood3, Club::Hybrid4, Club::Iron1, Club::Iron9}) EXPECT_EQ(sw::club_class(c), ClubClass::MidIron);
  for (Club c : {Club::PitchingWedge, Club::GapWedge, Club::SandWedge, Club::LobWedge})
    EXPECT_EQ(sw::club_class(c), ClubClass::Wedge);
  EXPECT_EQ(sw::club_class(Club::Putter), std::nullopt);
  EXPECT_EQ(sw::club_class(std::nullopt), std::nullopt);
}

TEST(SwingServices, GradesFollowTheClubAndTheImpactSource) {
  const auto report = sway_report();
  // Neither a putter nor a missing club has a class, so there are no bands to grade against. The
  // result still names its shot, camera and hand.
  for (auto club : {std::optional<Club>(Club::Putter), std::optional<Club>()}) {
    const auto g = sw::grade(report, request_for(club));
    EXPECT_EQ(g.club_class, std::nullopt);
    EXPECT_TRUE(g.references.empty());
    EXPECT_EQ(g.shot_id, "s1");
    EXPECT_EQ(g.camera, "camera.0");
    EXPECT_EQ(g.hand, Handedness::Left);
  }

  const auto g = sw::grade(report, request_for(Club::Driver, 180.0));
  EXPECT_EQ(g.club_class, ClubClass::Driver);
  // The order matters to the checks that follow: tour comes first and amateur second, and they are
  // picked by index.
  ASSERT_EQ(g.references.size(), 2u);
  EXPECT_EQ(g.references[0].reference, ReferenceKind::Tour);
  EXPECT_EQ(g.references[1].reference, ReferenceKind::Amateur);
  EXPECT_TRUE(sway_of(g));
  ASSERT_FALSE(g.references[0].tempo.empty());
  EXPECT_EQ(g.references[0].tempo[0].id, "tempo_ratio");
  EXPECT_EQ(g.references[0].tempo[0].position, "swing");
  // The tempo grade has full confidence, although the events it is measured between have 0.9.
  EXPECT_EQ(g.references[0].tempo[0].confidence, 1.0f);

  // No swing found near the impact: no body grades, the tempo all the same
  // (the table has tempo bands for tour only).
  auto lone = report;
  // Nothing but the source changes. The hip sway is still in the report, so the empty grades below
  // come from the source alone.
  lone.events.impact_source = ImpactSource::given;
  const auto given = sw::grade(lone, request_for(Club::Iron7));
  ASSERT_EQ(given.references.size(), 2u);
  for (const auto& ref : given.references) EXPECT_TRUE(ref.grades.empty());
  // The driver's tempo grades serve as the expected value for an iron, so these two classes must
  // share the same tour tempo bands.
  EXPECT_EQ(given.references[0].tempo, g.references[0].tempo);
  EXPECT_EQ(given.references[0].tempo.size(), 2u);
}

TEST(SwingServices, LengthsFollowTheGolfersHeightAsItIsNow) {
  const auto report = sway_report();
  // 180 cm over 400 px upright: 0.1296 cm per pixel, the report's own
  // centimetres and scale set aside.
  auto g = sw::grade(report, request_for(Club::Driver, 180.0));
  const auto* sway = sway_of(g);
  ASSERT_TRUE(sway);
  // 200 × 0.05 is 10 px, at 0.1296 cm per pixel 1.296 cm, or about 0.510 inches. The scale makes
  // the 400 px upright length 51.84 cm, which is 0.288 of the golfer's 180 cm, so that length
  // isn't the whole height.
  EXPECT_NEAR(sway->value, 200.0 * 0.05 * 0.1296 / 2.54, 1e-9);
  EXPECT_EQ(sway->unit, "inches");
  EXPECT_FALSE(sway->assumed_scale);

  // Without a height in effect (none, or outside 100 to 250 cm), the
  // assumed body size of the sex.
  for (auto height : {std::optional<double>(), std::optional<double>(90.0), std::optional<double>(NAN)}) {
    // NaN fails every range comparison and so ends up with the heights that are not in effect.
    // `sway` is fetched again because the old pointer led into the grades replaced here.
    g = sw::grade(report, request_for(Club::Driver, height));
    sway = sway_of(g);
    ASSERT_TRUE(sway);
    // 50.976 cm over 400 px is 0.12744 cm per pixel, so the 10 px of sway become 1.2744 cm, about
    // 0.502 inches. That is close to the result for 180 cm, but far outside the tolerance.
    EXPECT_NEAR(sway->value, 50.976 / 400.0 * (200.0 * 0.05) / 2.54, 1e-9);
    EXPECT_TRUE(sway->assumed_scale);
  }

  // A report without an upright length keeps its own centimetres.
  auto own = report;
  own.scale->upright_px.reset();
  g = sw::grade(own, request_for(Club::Driver, 180.0));
  sway = sway_of(g);
  ASSERT_TRUE(sway);
  // The height of 180 cm has no pixel length to be set against, so the stored 5 cm are converted
  // as they are, to about 1.97 inches.
  EXPECT_NEAR(sway->value, 5.0 / 2.54, 1e-9);
}

TEST(SwingServices, MetricGradeForm) {
  const auto& norms = *harlen::golf::Norms::builtin();
  harlen::golf::GradeContext ctx;
  ctx.club = ClubClass::Driver;
  auto turn = norms.grade_value(MetricId::hip_turn, harlen::golf::Position::impact, -44, harlen::golf::Unit::degrees,
                                std::nullopt, 0.9f, ctx);
  ASSERT_TRUE(turn);
  const auto m = sw::metric_grade(*turn);
  EXPECT_EQ(m.id, "hip_turn");
  EXPECT_EQ(m.position, "impact");
  // The measured value is -44 and the grade shows 44: the sign moves into `direction`, which reads
  // "open".
  EXPECT_EQ(m.value, 44);
  EXPECT_EQ(m.unit, "degrees");
  EXPECT_EQ(m.low, 33);
  EXPECT_EQ(m.high, 43);
  // The fade band is the neutral 33 to 43 moved up by 3 and the draw band the same moved down by
  // 3. 44 lies above the neutral band but inside the fade band, which gives the side High together
  // with the fit Fade.
  EXPECT_EQ(m.fade, (brivane::records::Band{36, 46}));
  EXPECT_EQ(m.draw, (brivane::records::Band{30, 40}));
  // The middle of the fade band is 41 and half its width is 5, so (44 - 41) / 5 = 0.6.
  EXPECT_NEAR(*m.z_fade, 0.6, 1e-12);
  EXPECT_EQ(m.fit, brivane::records::Fit::Fade);
  EXPECT_EQ(m.side, brivane::records::Side::High);
  EXPECT_EQ(m.direction, "open");
  EXPECT_EQ(m.word, "more open: fade side");
  EXPECT_EQ(m.confidence, 0.9f);

  // A value inside its band has no word.
  auto fits = norms.grade_value(MetricId::hip_turn, harlen::golf::Position::impact, -38, harlen::golf::Unit::degrees,
                                std::nullopt, 1.0f, ctx);
  ASSERT_TRUE(fits);
  EXPECT_EQ(sw::metric_grade(*fits).word, std::nullopt);
}

TEST(SwingServices, GradeFileReadsTheReportOrGivesNone) {
  TempDir dir("swing-services");
  const auto clip = dir / "camera.0.avi";
  auto written_path = sway_report().write_beside(clip);
  ASSERT_TRUE(written_path);
  auto request = request_for(Club::Driver, 180.0);
  request.report = *written_path;
  const auto g = sw::grade_file(request);
  ASSERT_TRUE(g);
  // Saving and reading the report must lose nothing that grading uses, so the grades from the file
  // equal those from the report in memory.
  EXPECT_EQ(*g, sw::grade(sway_report(), request));

  LogCapture log("brivane::swing");
  request.report = dir / "camera.1.swing.json";
  EXPECT_EQ(sw::grade_file(request), std::nullopt);
  // A missing report is logged at debug level with its path, and the caller just gets no grades.
  EXPECT_TRUE(log.contains("debug grades: " + request.report.string() + ": ")) << testing::PrintToString(log.lines());

  request.report = dir / "newer.swing.json";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(request.report) << R"({"version":2,"handed":"right"})";
  log.clear();
  EXPECT_EQ(sw::grade_file(request), std::nullopt);
  EXPECT_TRUE(log.contains("swing report version 2, this crate reads 1")) << testing::PrintToString(log.lines());
}

// A golfer who never swings: a clip of him standing still at address, and
// one of a swing whose wrists are lost for 250 ms in the downswing. Their
// reports find no top or impact worth the name, so nothing is graded,
// neither a position nor the tempo; the real swing beside them is.
TEST(SwingServices, AClipWithoutASwingGetsNoGrades) {
  auto still = golf_rig::swing_track();
  // The frame times stay as they were; only the body is replaced, by the same pose in each frame.
  for (auto& frame : still.frames) frame.keypoints = golf_rig::standing(640, 480);
  auto lost = golf_rig::swing_track();
  const golf_rig::SwingShape shape;
  // 20 ms after the backswing ends, so the gap begins early in the downswing.
  const double from = shape.address_s + shape.back_s + 0.02;
  for (auto& frame : lost.frames) {
    const double t = double(frame.t_ns) / 1e9;
    if (t < from || t >= from + 0.25) continue;
    // A score of 0 is below the 0.3 that the service asks of a keypoint, and the 250 ms without
    // wrists are longer than the 150 ms gap it allows in smoothing.
    frame.keypoints[harlen::golf::kp::left_wrist].score = 0.0f;
    frame.keypoints[harlen::golf::kp::right_wrist].score = 0.0f;
  }
  struct Case {
    std::string name;
    harlen::pose::track::PoseTrack track;
    bool graded;
  };
  const std::vector<Case> cases{
      {"standing still", still, false}, {"wrists lost", lost, false}, {"a swing", golf_rig::swing_track(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("swing-services");
    const auto outcome = sw::write_report("camera.0", c.track, dir / "camera.0.avi", face_on());
    auto request = request_for(Club::Iron7, 180.0);
    request.report = written(outcome).path;
    const auto g = sw::grade_file(request);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->references.size(), 2u);
    std::size_t grades = 0;
    // The grades are counted, not the references, because both references are present even for a
    // clip with nothing to grade.
    for (const auto& ref : g->references) grades += ref.grades.size() + ref.tempo.size();
    EXPECT_EQ(grades > 0, c.graded) << skelder::json::to_json(*g);
  }
}
