/*
 * Runs the whole swing analysis on synthetic tracks and checks the report it yields, both in
 * memory and as JSON. Tracks from golf_rig::swing_track go through analyze_swing under different
 * configs, with keypoints blanked or mirrored to reach each rule. The resulting SwingReport is
 * then written, read back and compared, and hand-written, oversized or damaged text is fed to the
 * reader to pin down its errors.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "brivane/testing/files.hpp"
#include "golf_rig.hpp"
#include "harlen/golf/report.hpp"

using namespace harlen::golf;

namespace {

// Reads in binary so that the bytes compare exactly, with no newline translation. A file that
// can't be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the file is complete before a test
// reads it.
void spit(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

}  // namespace

TEST(GolfReport, AnalysesASwingAndWritesItBesideTheClip) {
  SwingConfig cfg;
  cfg.height_cm = 180;
  auto report = analyze_swing(golf_rig::swing_track(), cfg);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->view, View::face_on);  // guessed
  ASSERT_TRUE(report->view_guess);
  EXPECT_EQ(report->view_guess->value, View::face_on);
  ASSERT_TRUE(report->handed_guess);
  EXPECT_EQ(report->handed_guess->value, Handed::right);
  // The config names no impact time, so the analysis has to find one from the hands.
  EXPECT_EQ(report->events.impact_source, ImpactSource::estimated);
  ASSERT_TRUE(report->scale && report->scale->cm_per_px);
  EXPECT_TRUE(report->tempo);
  ASSERT_TRUE(report->metric(MetricId::hip_sway));
  EXPECT_TRUE(report->metric(MetricId::hip_sway)->cm);
  // This metric is absent because the swing was judged to be face-on.
  EXPECT_FALSE(report->metric(MetricId::spine_forward_bend));
  EXPECT_EQ(report->series.t_ns.size(), golf_rig::swing_track().frames.size());

  brivane::testing::TempDir dir("golf-report");
  auto written = report->write_beside(dir / "camera.0.avi");
  ASSERT_TRUE(written) << written.error().message();
  // Only the last extension is replaced; the ".0" belongs to the name and stays.
  EXPECT_EQ(*written, dir / "camera.0.swing.json");
  const std::string text = slurp(*written);
  // rfind with position 0 matches at the start only, so this pins the key order of the opening
  // fields.
  EXPECT_EQ(text.rfind("{\"version\":1,\"view\":\"face_on\",\"handed\":\"right\",\"view_guess\":{\"value\":", 0), 0u)
      << text.substr(0, 120);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The flag is left out of the JSON when false; PipelineRules checks that it appears when true.
  EXPECT_EQ(text.find("mirrored"), std::string::npos);
  auto back = SwingReport::read(*written);
  ASSERT_TRUE(back) << back.error().message();
  // Comparing the text also works where a confidence is NaN, which never equals itself.
  EXPECT_EQ(back->to_json(), report->to_json());
}

TEST(GolfReport, PipelineRules) {
  auto t = golf_rig::swing_track();
  // Exactly 3 frames with a person are enough to run; 2 are not.
  PoseTrack three = t;
  // Frames stay in the track with empty keypoint lists, so the count in the error below is of
  // people seen, not of frames.
  for (std::size_t i = 3; i < three.frames.size(); ++i) three.frames[i].keypoints.clear();
  EXPECT_TRUE(analyze_swing(three, {}));
  three.frames[2].keypoints.clear();
  EXPECT_EQ(analyze_swing(three, {}).error().message(),
            "invalid argument: swing analysis needs at least 3 frames with a person, the track has 2");

  // A given impact that matches no hand low point: no hand guess, whatever the view.
  SwingConfig given;
  given.view = View::face_on;
  // The hands are lowest at 0.6 + 0.8 + 0.25 = 1.65 s, and this time lies about 1.3 s later, too
  // far off to be matched to it.
  given.impact_ns = t.frames.back().t_ns + 400'000'000;
  auto g = analyze_swing(t, given);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->events.impact_source, ImpactSource::given);
  EXPECT_FALSE(g->handed_guess);

  // A trigger time near the hands' low point is refined, and the second pass
  // keeps it.
  SwingConfig near;
  // 1.75 s, a tenth of a second after the low point, is close enough to be moved onto it.
  near.impact_ns = static_cast<std::uint64_t>((golf_rig::bottom_s({}) + 0.1) * 1e9);
  auto refined = analyze_swing(t, near);
  ASSERT_TRUE(refined);
  EXPECT_EQ(refined->events.impact_source, ImpactSource::refined);
  EXPECT_TRUE(refined->handed_guess && refined->tempo && refined->events.top);

  // Hands never seen: no impact, so no other event either.
  auto handless = t;
  // Zeroing the scores makes both wrists count as unseen while the rest of the body stays usable.
  for (auto& f : handless.frames) f.keypoints[kp::left_wrist].score = f.keypoints[kp::right_wrist].score = 0;
  auto s = analyze_swing(handless, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->events, SwingEvents{});
  EXPECT_FALSE(s->tempo);
  EXPECT_TRUE(s->view_guess);  // from the latest body with a torso

  // The caller's view stands; the guess is still reported.
  SwingConfig dtl;
  dtl.view = View::down_the_line;
  auto d = analyze_swing(t, dtl);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->view, View::down_the_line);
  EXPECT_EQ(d->view_guess->value, View::face_on);
  EXPECT_NE(d->to_json()->find("\"view\":\"down_the_line\""), std::string::npos);

  // A mirrored picture of a left-handed swing reads as a right-handed one.
  SwingConfig mirror;
  mirror.mirrored = true;
  // The track is drawn left-handed and the flag flips it back, so the events must equal those of
  // the plain track.
  auto m = analyze_swing(golf_rig::swing_track(true), mirror);
  auto plain = analyze_swing(t, {});
  ASSERT_TRUE(m && plain);
  EXPECT_EQ(m->events, plain->events);
  EXPECT_NE(m->to_json()->find("\"mirrored\":true"), std::string::npos);

  // A left-handed golfer seen as such.
  SwingConfig left;
  left.handed = Handed::left;
  auto l = analyze_swing(golf_rig::swing_track(true), left);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->events.impact->frame, plain->events.impact->frame);
  // The target lies toward -x in this picture, but sway is signed by handedness, so the values
  // match the right-handed swing exactly.
  EXPECT_EQ(l->metric(MetricId::hip_sway)->values, plain->metric(MetricId::hip_sway)->values);
}

TEST(GolfReport, NoScaleNoMetricsAndNullEvents) {
  // Shoulders and hips missing on every frame: no torso, so no scale.
  auto t = golf_rig::swing_track();
  // Blanking the two hips is enough to leave every frame without a torso.
  for (auto& f : t.frames)
    for (auto i : {kp::left_hip, kp::right_hip}) f.keypoints[i].score = 0;
  auto r = analyze_swing(t, {});
  ASSERT_TRUE(r);
  const std::string text = *r->to_json();
  EXPECT_NE(text.find("\"metrics\":[]"), std::string::npos);
  EXPECT_EQ(text.find("\"series\""), std::string::npos);
  EXPECT_EQ(text.find("\"scale\""), std::string::npos);
  // Events that weren't found are written as null, whereas an absent series or scale loses its key
  // altogether.
  EXPECT_NE(text.find("\"events\":{\"address\":null,\"takeaway\":null,\"arm_parallel_back\":null,\"top\":null,"
                      "\"arm_parallel_down\":null,\"impact\":null,\"impact_source\":\"estimated\",\"finish\":null}"),
            std::string::npos)
      << text;
  // These are the default settings, written out even though the caller set none; the gap limit is
  // 150 ms.
  EXPECT_NE(text.find("\"smoothing\":{\"min_score\":0.3,\"max_gap_ns\":150000000,\"cutoff_hz\":8"),
            std::string::npos)
      << text;
}

TEST(GolfReport, ReadingRules) {
  const std::string events =
      "\"events\":{\"address\":null,\"takeaway\":null,\"arm_parallel_back\":null,\"top\":null,"
      "\"arm_parallel_down\":null,\"impact\":{\"t_ns\":5,\"frame\":1,\"confidence\":null},\"impact_source\":\"given\","
      "\"finish\":null}";
  // Of the four metrics only the last is kept: an unknown id, a numeric id and a missing id are
  // each skipped without an error. The unknown key "extra" is ignored too.
  const std::string good = "{\"version\":1,\"handed\":\"left\"," + events +
                           ",\"metrics\":[{\"id\":\"slide\"},{\"id\":7},{\"unit\":\"torso\"},"
                           "{\"id\":\"hip_sway\",\"view\":\"face_on\",\"unit\":\"torso\",\"values\":{\"top\":0.1},"
                           "\"confidence\":0.5}],\"extra\":1}";
  auto r = SwingReport::from_json(good);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->handed, Handed::left);
  // Fields left out of the text take their defaults.
  EXPECT_EQ(r->smoothing, Smoothing{});
  EXPECT_FALSE(r->mirrored);
  ASSERT_EQ(r->metrics.size(), 1u);
  EXPECT_EQ(r->metrics[0].values.top, 0.1);
  // A null confidence is read as NaN, so it needs isnan rather than an equality check.
  EXPECT_TRUE(std::isnan(r->events.impact->confidence));

  // Each message is matched as a substring. The first case shows that the version is judged before
  // the badly typed "handed", and the series case that the unknown id is skipped while one value
  // for two frames is still an error.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{\"version\":2,\"handed\":5}", "invalid argument: swing report version 2, this crate reads 1"},
      {"{\"version\":1,\"handed\":\"right\",\"metrics\":[]}", "missing field `events`"},
      {"{\"version\":1,\"version\":1}", "duplicate field `version`"},
      {"{\"version\":1,\"handed\":\"right\"," + events +
           ",\"metrics\":[{\"id\":\"hip_sway\",\"unit\":\"torso\"}]}",
       "missing field `values`"},
      {"{\"version\":1,\"handed\":\"right\"," + events +
           ",\"metrics\":[],\"series\":{\"t_ns\":[1,2],\"metrics\":[{\"id\":\"nope\"},"
           "{\"id\":\"hip_sway\",\"unit\":\"torso\",\"values\":[1]}]}}",
       "series HipSway has 1 values for 2 frames"},
      {"{\"version\":1,\"handed\":\"right\"," + events +
           ",\"metrics\":[],\"series\":{\"t_ns\":[1],\"metrics\":[{\"id\":\"hip_sway\",\"unit\":\"torso\"}]}}",
       "missing field `values`"},
  };
  for (const auto& c : cases) {
    auto e = SwingReport::from_json(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_NE(e.error().message().find(c.message), std::string::npos) << e.error().message();
    EXPECT_EQ(e.error().kind(), harlen::Error::Kind::InvalidArgument);
  }
}

TEST(GolfReport, FilesAndPaths) {
  EXPECT_EQ(SwingReport::path_for("/clips/shot/camera.0.avi"), "/clips/shot/camera.0.swing.json");
  // A path with no file name falls back to "clip".
  EXPECT_EQ(SwingReport::path_for("/clips/shot/"), "/clips/shot/clip.swing.json");

  brivane::testing::TempDir dir("golf-report-files");
  auto missing = SwingReport::read(dir / "none.swing.json");
  ASSERT_FALSE(missing);
  // A file that can't be read is an Io error, unlike bad content, which is InvalidArgument. The
  // system's own wording after the prefix is left unchecked.
  EXPECT_EQ(missing.error().kind(), harlen::Error::Kind::Io);
  EXPECT_EQ(missing.error().message().rfind("reading " + (dir / "none.swing.json").string() + ": ", 0), 0u);

  SwingReport empty;
  const std::string base = *empty.to_json();
  // Padded with blanks to exactly the limit, then one byte more.
  std::string at_limit = base;
  // The blanks go in just before the closing brace, where JSON allows them, so the text stays
  // valid and its size is the only thing tested.
  at_limit.insert(at_limit.size() - 1, std::string(kMaxReportBytes - base.size(), ' '));
  spit(dir / "a.json", at_limit);
  EXPECT_TRUE(SwingReport::read(dir / "a.json"));
  at_limit.insert(1, " ");
  spit(dir / "b.json", at_limit);
  EXPECT_EQ(SwingReport::read(dir / "b.json").error().message(),
            "invalid argument: " + (dir / "b.json").string() + " is longer than 4194304 bytes");
  // The byte 0xff can't occur in UTF-8. The check is that a parsing failure names the file.
  spit(dir / "c.json", "{\"version\":1,\"x\":\"\xff\"}");
  EXPECT_EQ(SwingReport::read(dir / "c.json").error().message().rfind("invalid argument: swing report " +
                                                                          (dir / "c.json").string() + ": ",
                                                                      0),
            0u);
}

TEST(GolfReport, AnyBytesGiveAReportOrAnError) {
  auto report = analyze_swing(golf_rig::swing_track(), {});
  ASSERT_TRUE(report);
  const std::string text = *report->to_json();
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // The length is at most size - 1, so the text is always cut short. Odd rounds also overwrite
    // up to five bytes.
    std::string t = text.substr(0, rng() % text.size());
    if (i % 2) {
      for (int k = 0; k < 5 && !t.empty(); ++k) t[rng() % t.size()] = char(rng());
    }
    auto r = SwingReport::from_json(t);
    // Damaged text may still parse, so success is accepted; a failure must be reported as
    // InvalidArgument.
    if (!r) {
      EXPECT_EQ(r.error().kind(), harlen::Error::Kind::InvalidArgument);
    }
  }
  // Deep nesting must end in an error too, as must empty input.
  EXPECT_FALSE(SwingReport::from_json(std::string(200, '[')));
  EXPECT_FALSE(SwingReport::from_json(""));
}
