// Pose tracks and swing reports as the dashboard reads them: their older
// forms, what a missing or null value reads as, and the replay lookups.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brivane/swing.hpp"

namespace {

using namespace brivane::records;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::Value;

// Folds a read into one string: `ok` on success, else the bare message without its place. A text
// that is expected to fail but reads after all shows up as `ok` against the expected message, so
// the tables need no separate check.
std::string pose_track_error(const std::string& text) {
  auto r = read_pose_track(text);
  return r ? "ok" : r.error().message;
}

std::string report_error(const std::string& text) {
  auto r = read_swing_report(text);
  return r ? "ok" : r.error().message;
}

// Reads a report that must succeed, from the text and again from a parsed value, and expects equal
// results. It uses EXPECT, since ASSERT can't stand in a function that returns a value; after a
// failed read the test goes on with an empty report.
SwingReportFile report(const std::string& text) {
  auto r = read_swing_report(text);
  EXPECT_TRUE(r) << text << ": " << r.error().to_string();
  // A parsed value reads the same.
  auto v = from_value<SwingReportFile>(Value::parse(text));
  EXPECT_TRUE(v) << text;
  // NaN is unequal to itself, so a report with a null tempo ratio or a null torso_px would fail
  // the comparison below even when both routes agree. Such reports skip it. `r &&` comes first
  // because the rest dereferences r.
  const bool has_nan = r && ((r->tempo && std::isnan(r->tempo->ratio)) || (r->scale && std::isnan(r->scale->torso_px)));
  if (r && v && !has_nan) {
    EXPECT_EQ(*r, *v) << text;
  }
  return r ? *r : SwingReportFile{};
}

// --- Pose track -------------------------------------------------------------------

TEST(SwingPoseTrack, ReadsFramesAndOlderTracks) {
  auto t = read_pose_track(
      R"({"version":2,"skeleton":"halpe26","model":"rtmpose-m","width":1080,"height":1920,"fps":60,)"
      R"("frames":[{"t_ns":0,"keypoints":[[1.5,2,0.9]],"bbox":[0,0,1,1]},{"t_ns":16666667}]})");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->version, 2u);
  EXPECT_EQ(t->skeleton, "halpe26");
  EXPECT_EQ(t->model, "rtmpose-m");
  EXPECT_EQ(t->width, 1080u);
  EXPECT_EQ(t->height, 1920u);
  ASSERT_EQ(t->frames.size(), 2u);
  EXPECT_EQ(t->frames[0].keypoints, (std::vector<Keypoint>{{{1.5f, 2.0f, 0.9f}}}));
  EXPECT_EQ(t->frames[1].t_ns, 16666667u);
  EXPECT_TRUE(t->frames[1].keypoints.empty());

  // An older track: no model, no frames.
  auto old = read_pose_track(R"({"version":1,"skeleton":"coco17","width":640,"height":480})");
  ASSERT_TRUE(old);
  // A missing model reads as empty text, but `"model":null` fails the whole track, as the failure
  // table below shows.
  EXPECT_EQ(old->model, "");
  EXPECT_TRUE(old->frames.empty());
}

TEST(SwingPoseTrack, NullNumbersReadAsNaN) {
  auto t = read_pose_track(
      R"({"version":2,"skeleton":"s","width":1,"height":1,"frames":[{"t_ns":5,"keypoints":[[null,2,null]]}]})");
  ASSERT_TRUE(t) << t.error().to_string();
  const auto& k = t->frames.at(0).keypoints.at(0);
  EXPECT_TRUE(std::isnan(k[0]));
  EXPECT_EQ(k[1], 2.0f);
  EXPECT_TRUE(std::isnan(k[2]));
}

TEST(SwingPoseTrack, WhatFailsTheWholeTrack) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The number in `invalid length` isn't necessarily the count of elements given: the two-number
  // keypoint reports 2, but the two-element array at the end reports 3.
  const Case cases[] = {
      {R"({"skeleton":"s","width":1,"height":1})", "missing field `version`"},
      {R"({"version":1,"width":1,"height":1})", "missing field `skeleton`"},
      {R"({"version":1,"skeleton":"s","height":1})", "missing field `width`"},
      {R"({"version":1,"skeleton":"s","width":1})", "missing field `height`"},
      {R"({"version":1,"skeleton":"s","width":1,"height":1,"frames":[{"keypoints":[]}]})", "missing field `t_ns`"},
      {R"({"version":1,"skeleton":"s","width":1,"height":1,"width":2})", "duplicate field `width`"},
      {R"({"version":1,"skeleton":"s","width":-1,"height":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":1,"skeleton":"s","width":1,"height":1,"frames":[{"t_ns":1.5}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":1,"skeleton":"s","width":1,"height":1,"frames":[{"t_ns":1,"keypoints":[[1,2]]}]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"version":1,"skeleton":"s","width":1,"height":1,"model":null})", "invalid type: null, expected a string"},
      {R"([1,"s"])", "invalid length 3, expected struct PoseTrackFile with 6 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(pose_track_error(c.text), c.error) << c.text;
}

TEST(SwingPoseTrack, KeypointsAtExactFrameTimesOnly) {
  PoseTrackFile t;
  const Keypoint a{{1, 1, 1}}, b{{2, 2, 2}}, c{{3, 3, 3}}, d{{4, 4, 4}};
  t.frames = {{0, {a}}, {10, {b}}, {20, {}}, {30, {c}}, {30, {d}}, {40, {a, b}}};
  struct Case {
    std::uint64_t t;
    std::vector<Keypoint> expected;  // empty: none
  };
  // Nothing is matched to the nearest time here, unlike in SwingSeries::frame_at: 15 lies between
  // the frames at 10 and 20 and gives nothing. Time 20 has a frame, but one without keypoints, and
  // must give no result instead of an empty one. ~0ull is the largest 64-bit time.
  const Case cases[] = {
      {0, {a}},  {10, {b}}, {15, {}},     {20, {}}, {30, {d}},  // the last frame of one time
      {40, {a, b}}, {5, {}}, {41, {}},    {~0ull, {}},
  };
  for (const auto& cs : cases) {
    const auto got = t.keypoints_at(cs.t);
    if (cs.expected.empty()) {
      EXPECT_FALSE(got) << cs.t;
    } else {
      ASSERT_TRUE(got) << cs.t;
      EXPECT_EQ(std::vector<Keypoint>(got->begin(), got->end()), cs.expected) << cs.t;
    }
  }
  EXPECT_FALSE(PoseTrackFile{}.keypoints_at(0));
  PoseTrackFile one;
  one.frames = {{7, {a}}};
  EXPECT_TRUE(one.keypoints_at(7));
  EXPECT_FALSE(one.keypoints_at(6));
  EXPECT_FALSE(one.keypoints_at(8));
}

// --- Swing report: older forms -------------------------------------------------------------

TEST(SwingReport, ViewComesFromTheReportOrItsOlderSetup) {
  struct Case {
    const char* keys;
    std::optional<SwingView> view;
  };
  // The report's own view wins over the one in setup whichever comes first in the text; the second
  // and third cases swap the order. The texts all say version 3, so setup counts by being present,
  // not by the version number.
  const Case cases[] = {
      {R"("setup":{"view":"down_the_line"})", SwingView::DownTheLine},
      {R"("view":"face_on","setup":{"view":"down_the_line"})", SwingView::FaceOn},
      {R"("setup":{"view":"face_on"},"view":"down_the_line")", SwingView::DownTheLine},
      {R"("view":"face_on")", SwingView::FaceOn},
      {R"("view":null)", std::nullopt},
      {R"("other":1)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = report(std::string(R"({"version":3,"events":{},)") + c.keys + "}");
    EXPECT_EQ(r.view, c.view) << c.keys;
  }
}

TEST(SwingReport, OlderReportsDropAGivenImpactSource) {
  struct Case {
    const char* text;
    std::optional<SwingImpactSource> source;
  };
  // `given` in the first text reads as no source, while the newer form in the second keeps it.
  // `refined` in the older form survives, and so does an unknown word. Unknown words, including
  // `Given` with a capital, read as Unrecognised and leave the report readable, whereas an unknown
  // view fails it.
  const Case cases[] = {
      {R"({"version":1,"setup":{"view":"face_on"},"events":{"impact_source":"given"}})", std::nullopt},
      {R"({"version":3,"view":"face_on","events":{"impact_source":"given"}})", SwingImpactSource::Given},
      {R"({"version":1,"setup":{"view":"face_on"},"events":{"impact_source":"refined"}})", SwingImpactSource::Refined},
      {R"({"version":3,"events":{"impact_source":"estimated"}})", SwingImpactSource::Estimated},
      {R"({"version":3,"events":{"impact_source":"hands_only_v2"}})", SwingImpactSource::Unrecognised},
      {R"({"version":3,"events":{"impact_source":"Given"}})", SwingImpactSource::Unrecognised},
      {R"({"version":1,"setup":{"view":"face_on"},"events":{"impact_source":"other"}})", SwingImpactSource::Unrecognised},
      {R"({"version":3,"events":{"impact_source":null}})", std::nullopt},
      {R"({"version":3,"events":{}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(report(c.text).events.impact_source, c.source) << c.text;
  EXPECT_EQ(report_error(R"({"version":3,"events":{"impact_source":1}})"),
            "invalid type: integer `1`, expected enum SwingImpactSource");
}

TEST(SwingReport, RetiredMetricsAreDroppedAndRenamed) {
  const auto r = report(R"({"version":2,"events":{},"metrics":[)"
                        R"({"id":"spine_tilt","unit":"degrees","values":{"address":30.5,"top":null}},)"
                        R"({"id":"slide","unit":"torso","values":{}},)"
                        R"({"id":"hip_width_ratio","unit":"ratio","values":{"impact":1.1}},)"
                        R"({"id":"sway","unit":"torso"},)"
                        R"({"id":"head_move","unit":"torso","values":{"finish":0.2},"cm":{"finish":9.5}}],)"
                        R"("series":{"t_ns":[0,10],"metrics":[)"
                        R"({"id":"slide","unit":"torso","values":[1,2]},)"
                        R"({"id":"hip_width_ratio","unit":"ratio","values":[1,null]},)"
                        R"({"id":"sway","unit":"torso","values":[1,2]},)"
                        R"({"id":"spine_tilt","unit":"degrees","values":[null,3]}]}})");
  // Five metrics go in. `slide` and `sway` are dropped, which leaves three, and hip_width_ratio
  // comes out as hip_width_proxy. The `sway` entry has no values, and that doesn't fail the read.
  // The size is asserted first because the lines below index the list.
  ASSERT_EQ(r.metrics.size(), 3u);
  EXPECT_EQ(r.metrics[0].id, "spine_tilt");
  EXPECT_EQ(r.metrics[0].values.address, 30.5);
  EXPECT_FALSE(r.metrics[0].values.top);
  EXPECT_FALSE(r.metrics[0].cm);
  EXPECT_EQ(r.metrics[1].id, "hip_width_proxy");
  EXPECT_EQ(r.metrics[1].unit, "ratio");
  EXPECT_EQ(r.metrics[1].values.impact, 1.1);
  EXPECT_EQ(r.metrics[2].id, "head_move");
  ASSERT_TRUE(r.metrics[2].cm);
  EXPECT_EQ(r.metrics[2].cm->finish, 9.5);
  // The series drops the two but renames nothing.
  ASSERT_EQ(r.series.metrics.size(), 2u);
  // After an older report is read, the same metric has two names: hip_width_proxy in `metrics` and
  // hip_width_ratio in `series`. An id taken from one list doesn't find its partner in the other.
  EXPECT_EQ(r.series.metrics[0].id, "hip_width_ratio");
  EXPECT_EQ(r.series.metrics[0].values, (std::vector<std::optional<double>>{1.0, std::nullopt}));
  EXPECT_EQ(r.series.metrics[1].id, "spine_tilt");
}

TEST(SwingReport, SeriesKeepsOnlyMetricsWithOneValuePerFrame) {
  const auto r = report(R"({"version":3,"events":{},"series":{"t_ns":[0,10,20],"metrics":[)"
                        R"({"id":"a","unit":"degrees","values":[1,2]},)"
                        R"({"id":"b","unit":"degrees","values":[1,2,3]},)"
                        R"({"id":"c","unit":"degrees","values":[1,2,3,4]},)"
                        R"({"id":"d","unit":"degrees","values":[null,null,null]}]}})");
  // There are three frame times, so a metric needs three values. `a` has two and `c` four, and
  // both are dropped without an error; `d` stays, since nulls count as values. Equal lengths let
  // one frame index serve t_ns and the kept metrics alike.
  ASSERT_EQ(r.series.metrics.size(), 2u);
  EXPECT_EQ(r.series.metrics[0].id, "b");
  EXPECT_EQ(r.series.metrics[1].id, "d");
  // Without frame times only empty series stay.
  const auto none = report(R"({"version":3,"events":{},"series":{"metrics":[)"
                           R"({"id":"a","unit":"u","values":[]},{"id":"b","unit":"u","values":[1]}]}})");
  // No t_ns means zero frames: the empty list of `a` matches that, the single value of `b`
  // doesn't.
  ASSERT_EQ(none.series.metrics.size(), 1u);
  EXPECT_EQ(none.series.metrics[0].id, "a");
  // Read on its own, a series applies the same rule.
  auto s = from_text<SwingSeries>(R"({"t_ns":[1],"metrics":[{"id":"a","unit":"u","values":[]}]})");
  // One time against zero values is a mismatch, so here the empty metric goes. The rule belongs to
  // reading a series, not to reading the report around it.
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->metrics.empty());
}

// --- Swing report: values ------------------------------------------------------------------

TEST(SwingReport, ReadsEventsTempoScaleAndWhatMissingKeysReadAs) {
  const auto r = report(R"({"version":3,"view":"face_on","height_cm":180.5,"events":{)"
                        R"("address":{"t_ns":100,"confidence":0.75},"top":{"t_ns":900},)"
                        R"("impact":{"t_ns":1200,"confidence":null},"finish":null,"impact_source":"refined"},)"
                        R"("tempo":{"backswing_ns":800000000,"downswing_ns":266666667,"ratio":3.0},)"
                        R"("scale":{"torso_px":210.5,"cm_per_px":0.25}})");
  EXPECT_EQ(r.version, 3u);
  EXPECT_EQ(r.height_cm, 180.5);
  EXPECT_EQ(r.events.address, (SwingEvent{100, 0.75f}));
  // Unlike the required numbers of tempo and scale, where null reads as NaN, a null confidence
  // reads as 0, so events can be compared with ==.
  EXPECT_EQ(r.events.top, (SwingEvent{900, 0.0f}));      // no confidence: 0
  EXPECT_EQ(r.events.impact, (SwingEvent{1200, 0.0f}));  // null confidence: 0
  EXPECT_FALSE(r.events.takeaway);
  EXPECT_FALSE(r.events.arm_parallel_back);
  EXPECT_FALSE(r.events.arm_parallel_down);
  EXPECT_FALSE(r.events.finish);
  // The ratio is taken from the text, not worked out from the two durations: 800000000 / 266666667
  // is about 2.99999999625, which would not equal 3.0.
  EXPECT_EQ(r.tempo, (SwingTempo{800000000, 266666667, 3.0}));
  EXPECT_EQ(r.scale, (SwingScale{210.5, 0.25}));
  EXPECT_TRUE(r.metrics.empty());
  EXPECT_TRUE(r.series.t_ns.empty());
  EXPECT_TRUE(r.series.metrics.empty());

  const auto bare = report(R"({"version":1,"events":{}})");
  EXPECT_FALSE(bare.view);
  EXPECT_FALSE(bare.height_cm);
  EXPECT_FALSE(bare.tempo);
  EXPECT_FALSE(bare.scale);
}

TEST(SwingReport, NullRequiredNumbersReadAsNaN) {
  // A required number may be null and then reads as NaN, but leaving its key out fails the report,
  // as `tempo` without `ratio` does in the next test. cm_per_px is optional, so its null reads as
  // absent. report() skips its comparison of the two routes for this text.
  const auto r = report(R"({"version":3,"events":{},"tempo":{"backswing_ns":1,"downswing_ns":0,"ratio":null},)"
                        R"("scale":{"torso_px":null,"cm_per_px":null}})");
  ASSERT_TRUE(r.tempo);
  EXPECT_TRUE(std::isnan(r.tempo->ratio));
  ASSERT_TRUE(r.scale);
  EXPECT_TRUE(std::isnan(r.scale->torso_px));
  EXPECT_FALSE(r.scale->cm_per_px);
}

TEST(SwingReport, WhatFailsTheWholeReport) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An error deep in the text fails the whole report just as one at the top does. A report may go
  // without a view, but a `setup` without one fails. Duplicate keys are caught in the report
  // itself, in `events` and in `series`.
  const Case cases[] = {
      {R"({"events":{}})", "missing field `version`"},
      {R"({"version":3})", "missing field `events`"},
      {R"({"version":3,"events":{},"setup":{}})", "missing field `view`"},
      {R"({"version":3,"events":{},"view":"front"})", "unknown variant `front`, expected `face_on` or `down_the_line`"},
      {R"({"version":3,"events":{},"setup":{"view":"top"}})", "unknown variant `top`, expected `face_on` or `down_the_line`"},
      {R"({"version":3,"events":{"top":{"confidence":1}}})", "missing field `t_ns`"},
      {R"({"version":3,"events":{"top":{"t_ns":1,"confidence":"high"}}})", R"(invalid type: string "high", expected f32)"},
      {R"({"version":3,"events":{},"tempo":{"backswing_ns":1,"downswing_ns":1}})", "missing field `ratio`"},
      {R"({"version":3,"events":{},"tempo":{"backswing_ns":-1,"downswing_ns":1,"ratio":1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":3,"events":{},"scale":{"cm_per_px":1}})", "missing field `torso_px`"},
      {R"({"version":3,"events":{},"metrics":[{"id":"a"}]})", "missing field `unit`"},
      {R"({"version":3,"events":{},"metrics":[{"unit":"torso"}]})", "missing field `id`"},
      {R"({"version":3,"events":{},"metrics":[{"id":"a","unit":"torso","values":{"top":"x"}}]})",
       R"(invalid type: string "x", expected f64)"},
      {R"({"version":3,"events":{},"series":{"t_ns":[0],"metrics":[{"id":"a","unit":"u"}]}})", "missing field `values`"},
      {R"({"version":3,"events":{},"series":{"t_ns":[0,"1"]}})", R"(invalid type: string "1", expected u64)"},
      {R"({"version":3,"events":{},"series":{"t_ns":[0],"metrics":[{"id":"a","unit":"u","values":["x"]}]}})",
       R"(invalid type: string "x", expected f64)"},
      {R"({"version":3,"events":{},"events":{}})", "duplicate field `events`"},
      {R"({"version":3,"events":{"top":{"t_ns":1},"top":{"t_ns":2}}})", "duplicate field `top`"},
      {R"({"version":3,"events":{},"series":{"t_ns":[],"t_ns":[]}})", "duplicate field `t_ns`"},
      {R"({"version":3,"events":{},"metrics":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_error(c.text), c.error) << c.text;

  auto placed = read_swing_report("{\"version\":3,\n\"events\":{},\"tempo\":{\"ratio\":1}}");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().to_string(), "missing field `backswing_ns` at line 2 column 31");
}

// --- Lookups -----------------------------------------------------------------------------------

TEST(SwingLookup, FrameAtTakesTheNearestTimeAndTheEarlierOnATie) {
  SwingSeries s;
  s.t_ns = {0, 10, 20};
  struct Case {
    std::uint64_t t;
    std::optional<std::size_t> index;
  };
  // 5 is as far from 0 as from 10 and goes to the earlier index 0; 6 is nearer to 10 and gives 1.
  // A time after the last frame gives nothing, not the last index: 20 gives 2, 21 none.
  const Case cases[] = {
      {0, 0}, {4, 0}, {5, 0}, {6, 1}, {10, 1}, {14, 1}, {15, 1}, {16, 2}, {20, 2}, {21, std::nullopt}, {~0ull, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(s.frame_at(c.t), c.index) << c.t;

  SwingSeries late;
  // The same limit holds at the start: 99 is one before the first frame and gives nothing. 150 is
  // the tie between 100 and 200, 151 the first time past it.
  late.t_ns = {100, 200};
  EXPECT_EQ(late.frame_at(99), std::nullopt);
  EXPECT_EQ(late.frame_at(100), 0u);
  EXPECT_EQ(late.frame_at(150), 0u);
  EXPECT_EQ(late.frame_at(151), 1u);
  EXPECT_EQ(SwingSeries{}.frame_at(0), std::nullopt);
  SwingSeries one;
  one.t_ns = {7};
  EXPECT_EQ(one.frame_at(7), 0u);
  EXPECT_EQ(one.frame_at(8), std::nullopt);
  // Repeated times: the first of them when asked for that time, the last of
  // them when the asked time lies after it.
  SwingSeries repeated;
  repeated.t_ns = {0, 10, 10, 10, 20};
  // 10 stands at indexes 1 to 3. For 12 the neighbours are index 3, which is 2 away, and index 4,
  // which is 8 away, so 3 is taken. For 16 they are 6 and 4 away, so 4.
  EXPECT_EQ(repeated.frame_at(10), 1u);
  EXPECT_EQ(repeated.frame_at(12), 3u);
  EXPECT_EQ(repeated.frame_at(16), 4u);
}

TEST(SwingLookup, SampleGivesTheValueUnitAndCentimetres) {
  // `head` stands twice. The first one is used even where its value is null: at time 0 the sample
  // is none, not the 9 of the second.
  const std::string series = R"("series":{"t_ns":[0,10,20],"metrics":[)"
                             R"({"id":"head","unit":"torso","values":[null,0.1,0.3]},)"
                             R"({"id":"spine","unit":"degrees","values":[30,31,32]},)"
                             R"({"id":"head","unit":"torso","values":[9,9,9]}]})";
  // The three reports differ in the scale alone: with cm_per_px, without it, and no scale at all.
  // They have to outlive the table, which holds pointers to them.
  const auto with_cm = report(R"({"version":3,"events":{},"scale":{"torso_px":200,"cm_per_px":0.25},)" + series + "}");
  const auto without_cm = report(R"({"version":3,"events":{},"scale":{"torso_px":200},)" + series + "}");
  const auto no_scale = report(R"({"version":3,"events":{},)" + series + "}");

  struct Case {
    const SwingReportFile* r;
    const char* id;
    std::uint64_t t;
    std::optional<SwingSample> sample;
  };
  // Centimetres need the unit `torso` and a scale with cm_per_px: 0.1 of a 200 pixel torso is 20
  // pixels, and at 0.25 cm each that is 5 cm. Time 13 takes the frame at 10, which is 3 away
  // against 7 for the next. Ids match by exact case.
  const Case cases[] = {
      {&with_cm, "head", 0, std::nullopt},  // null at that frame
      {&with_cm, "head", 10, SwingSample{0.1, "torso", 200 * 0.1 * 0.25}},
      {&with_cm, "head", 13, SwingSample{0.1, "torso", 200 * 0.1 * 0.25}},
      {&with_cm, "spine", 20, SwingSample{32, "degrees", std::nullopt}},  // not a torso metric
      {&with_cm, "spine", 21, std::nullopt},
      {&with_cm, "nose", 10, std::nullopt},
      {&with_cm, "Head", 10, std::nullopt},
      {&without_cm, "head", 10, SwingSample{0.1, "torso", std::nullopt}},
      {&no_scale, "head", 20, SwingSample{0.3, "torso", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r->sample(c.id, c.t), c.sample) << c.id << " " << c.t;
  EXPECT_EQ(with_cm.sample("head", 10)->cm, 5.0);
  EXPECT_FALSE(SwingReportFile{}.sample("head", 0));
}

}  // namespace
