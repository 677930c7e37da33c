// The analysis and grade routes against the loopback server, with a clip
// written by the camera service's own writer into a temporary clip folder:
// the force query, tracking requests by body-tracking mode and clip state,
// a forced run that keeps what it cannot replace, and the grades of a stored swing report
// with the shot's club and hand and the golfer's facts as saved now.

#include <utility>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/routes/analysis.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/swing/services.hpp"
#include "brivane/cameras/camera.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/clips.hpp"
#include "brivane/testing/log_capture.hpp"
#include "harlen/golf/report.hpp"
#include "harlen/test_pattern.hpp"
#include "skelder/codec.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace analysis = brivane::actors::web::routes::analysis;
namespace camera = brivane::cameras::camera;
namespace fs = std::filesystem;
using brivane::testing::TempDir;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;
using Field = boost::beast::http::field;
using skelder::types::Club;
using skelder::types::Handedness;

// Builds the TOML the rig starts from by splicing the clip folder and the tracking mode between
// quotes. Port 0 lets the system pick a free port. The section name camera.0 is the id used in the
// request paths, and the golfer's identifier has to match the one clip_of() puts in its shot,
// since the grades test expects Ann's sex and height.
std::string settings_with(const fs::path& clip_dir, std::string_view mode) {
  return R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[camera.0]
name = "Face on"
camera = "test-pattern"

[body_tracking]
mode = ")" + std::string(mode) + R"("

[replay]
clip_dir = ")" + clip_dir.string() + R"("

[[golfers]]
identifiers = ["brivane.ann"]
name = "Ann"
sex = "female"
height = 180.0
)";
}

// Thirty test-pattern frames of one shot of Ann's, impact in the middle.
camera::Clip clip_of(std::string shot_id) {
  // The times and indexes below follow from these numbers: at 10 fps frames lie 100 ms apart, so
  // from a start of 1.0 s frame 15 falls at 1.0 + 15 * 0.1 = 2.5 s, which is impact_ns. Change the
  // rate, the start or the frame count and those must change too.
  harlen::TestPatternConfig c;
  c.width = 160;
  c.height = 120;
  c.fps = 10;
  c.realtime = false;
  c.start_ns = 1'000'000'000;
  auto pattern = harlen::TestPattern::create(c);
  camera::Clip out;
  for (int i = 0; i < 30; ++i) out.frames.push_back(**pattern->next_frame(std::chrono::nanoseconds(0)));
  // The shot number 1 matches the key that stored() gives the history entry. The hand here is
  // right, so a test that stores a left-handed turn can tell the two sources apart.
  brivane::cameras::ClipShot shot{brivane::cameras::ShotKey{std::move(shot_id), 1}, "mock", 0, Handedness::Right,
                                  skelder::types::GolferId::from_str("brivane.ann").value()};
  out.tags = {camera::Tag{shot, 0}};
  out.fps = 10;
  out.impact_ns = 2'500'000'000;
  out.trigger_ns = 2'500'000'000;
  out.trigger_index = 15;
  out.impact_index = 15;
  out.complete = true;
  return out;
}

// A report with a hip sway at impact and a tempo.
harlen::golf::SwingReport sway_report() {
  harlen::golf::SwingReport r;
  // The events are spaced 50 ms a frame, so frame 5 is at 250 ms, frame 20 at 1000 ms and frame 25
  // at 1250 ms. That is not the clip's 10 fps; the report is made up on its own and not measured
  // from the clip.
  r.events.impact_source = harlen::golf::ImpactSource::refined;
  r.events.takeaway = harlen::golf::SwingEvent{250'000'000, 5, 0.9f};
  r.events.top = harlen::golf::SwingEvent{1'000'000'000, 20, 0.9f};
  r.events.impact = harlen::golf::SwingEvent{1'250'000'000, 25, 0.9f};
  r.scale = harlen::golf::BodyScale{200.0, 400.0, 0.5};
  harlen::golf::Metric m;
  m.id = harlen::golf::MetricId::hip_sway;
  m.unit = harlen::golf::Unit::torso;
  m.values.impact = 0.05;
  m.confidence = 0.9f;
  r.metrics.push_back(m);
  // Agrees with the events above: takeaway to top is 1000 - 250 = 750 ms, top to impact is 1250 -
  // 1000 = 250 ms, and 750 / 250 gives the ratio 3.0.
  r.tempo = harlen::golf::Tempo{750'000'000, 250'000'000, 3.0};
  return r;
}

// Starts a served system with one saved clip for shot s1. The member order matters: settings is
// built from clip_dir and f from settings, and since members are destroyed in reverse, the fixture
// is gone before the temporary folder is.
struct WebRoutesAnalysisRig {
  TempDir clip_dir{"brivane-clips"};
  std::string settings;
  WebFixture f;

  explicit WebRoutesAnalysisRig(std::string_view mode = "live")
      : settings(settings_with(clip_dir / "clips", mode)), f(settings.c_str()) {
    f.serve(web::build_router(f.web));
    auto ignore = [](brivane::cameras::Event) {};
    // The save's events are dropped, because the tests look at the store directly. The clip has to
    // be in the store when this returns, as clip() dereferences its lookup without a check.
    camera::save(f.system->cameras(), "camera.0", ignore, ignore, clip_of("s1"));
  }
  brivane::cameras::ClipStore& store() { return f.system->cameras()->clips(); }
  // Looks the clip up anew on each call, so flags set by set_pose() or set_swing() in between are
  // seen.
  brivane::cameras::CameraClip clip() { return *store().camera_clip("s1", "camera.0"); }
  fs::path dir() { return clip().slot.dir; }

  // The clip tracked and analysed, with its files on disk.
  void analysed(const harlen::golf::SwingReport& report = sway_report()) {
    // Puts results in place by hand, without running a tracker: each file is written first and
    // then its flag is set in the store. A failed ASSERT leaves this helper but not the calling
    // test.
    brivane::testing::write_text(dir() / "camera.0.pose.json", R"({"frames":[]})");
    ASSERT_TRUE(store().set_pose(clip().slot, "camera.0", 0));
    ASSERT_TRUE(report.write_beside(dir() / "camera.0.avi"));
    ASSERT_TRUE(store().set_swing(clip().slot, "camera.0"));
  }
  // The shot in the history, its clip entry marked as analysed.
  void stored(std::optional<Club> club, std::optional<Handedness> hand) {
    web::store::StoredShot shot;
    shot.key = skelder::types::ShotKey{"s1", 1};
    shot.data.shot_id = "s1";
    shot.data.club_selected = club;
    skelder::kinds::GolferTurn turn;
    turn.handedness = hand;
    shot.data.turn = turn;
    // Starts from the store's own entry and sets both flags itself, so the history reads as
    // analysed whatever the store says. The shot is appended, which makes it the one
    // history_entry() reads.
    brivane::records::ShotVideo video = clip().video;
    video.pose = true;
    video.swing = true;
    shot.data.video.push_back(video);
    f.web->shots.write([&](web::ShotHistory& h) { h.push_back(shot); });
  }
  std::optional<brivane::records::ShotVideo> history_entry() {
    // Copies the entry out inside the read callback, so the caller holds no reference into the
    // shared history. An empty history or a last shot without video gives nullopt.
    return f.web->shots.read([](const web::ShotHistory& h) -> std::optional<brivane::records::ShotVideo> {
      if (h.empty() || h.back().data.video.empty()) return std::nullopt;
      return h.back().data.video.front();
    });
  }
  // The query is appended as it stands and must bring its own question mark: analyze("camera.0",
  // "?force=1") posts to /api/shots/s1/video/camera.0/analyze?force=1.
  WebFixture::ClientResponse analyze(const std::string& camera, const std::string& query = "",
                                     const std::string& shot = "s1") {
    return f.call(Verb::post, "/api/shots/" + shot + "/video/" + camera + "/analyze" + query);
  }
  WebFixture::ClientResponse grades(const std::string& camera = "camera.0", const std::string& shot = "s1") {
    return f.call(Verb::get, "/api/shots/" + shot + "/grades/" + camera);
  }
};

nlohmann::json body_of(const WebFixture::ClientResponse& res) {
  EXPECT_EQ(res[Field::content_type], "application/json");
  // Parsing without exceptions turns a malformed body into a discarded value, which equals no
  // expected object, so a comparison fails as a normal expectation.
  return nlohmann::json::parse(res.body(), nullptr, false);
}

TEST(WebRoutesAnalysis, OnlyOneAndTrueForce) {
  EXPECT_TRUE(analysis::forced("1"));
  EXPECT_TRUE(analysis::forced("true"));
  // The match is exact: case counts and a trailing space is not trimmed.
  for (const char* word : {"yes", "TRUE", "0", "", "1 "}) EXPECT_FALSE(analysis::forced(std::string(word))) << word;
  EXPECT_FALSE(analysis::forced(std::nullopt));
}

TEST(WebRoutesAnalysis, AnalyzeAnswersByTheClipsState) {
  WebRoutesAnalysisRig rig;
  // Not tracked yet: queued.
  auto res = rig.analyze("camera.0");
  EXPECT_EQ(res.result_int(), 202);
  EXPECT_EQ(body_of(res), (nlohmann::json{{"state", "queued"}}));

  // Tracked: done, unless forced; other force words do not force.
  rig.analysed();
  // The last query has an accepted value under another name, so the parameter's name is checked as
  // well as its value.
  for (const std::string query : {"", "?force=yes", "?force=TRUE", "?force=0", "?other=1"}) {
    res = rig.analyze("camera.0", query);
    EXPECT_EQ(res.result_int(), 200) << query;
    EXPECT_EQ(body_of(res), (nlohmann::json{{"state", "done"}})) << query;
  }
  EXPECT_TRUE(fs::exists(rig.dir() / "camera.0.swing.json"));

  // No finished clip from that camera, or no such shot.
  res = rig.analyze("camera.1");
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(body_of(res), (nlohmann::json{{"error", "no clip from 'camera.1' for shot 's1'"}}));
  res = rig.analyze("camera.0", "", "s2");
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(body_of(res), (nlohmann::json{{"error", "no clip from 'camera.0' for shot 's2'"}}));
}

TEST(WebRoutesAnalysis, AForcedRunThatCannotTrackKeepsTheEarlierResults) {
  // Each spelling gets a fresh rig, so the second run cannot lean on what the first left behind.
  for (const std::string query : {"?force=1", "?force=true"}) {
    WebRoutesAnalysisRig rig;
    rig.analysed();
    rig.stored(Club::Driver, Handedness::Right);
    const auto pose = brivane::testing::read_text(rig.dir() / "camera.0.pose.json");
    const auto report = brivane::testing::read_text(rig.dir() / "camera.0.swing.json");
    // The capture has to be in place before the request, since the run may log its message before
    // the response has even been read.
    brivane::testing::LogCapture log("brivane_cameras::pose::clips");
    auto res = rig.analyze("camera.0", query);
    EXPECT_EQ(res.result_int(), 202) << query;
    EXPECT_EQ(body_of(res), (nlohmann::json{{"state", "queued"}}));
    // No models here: the run ends without a new track.
    ASSERT_TRUE(WebFixture::wait_until([&] {
      return log.contains("camera.0: no body tracking for a clip: the models are not downloaded");
    })) << query;
    // The log line comes from within the run, not from its end. Waiting for the queue to go idle
    // makes sure the files and flags below are compared after the run can no longer change them.
    ASSERT_TRUE(WebFixture::wait_until([&] {
      return !rig.f.system->cameras()->body_tracking().clip_queue().running();
    }));
    EXPECT_EQ(brivane::testing::read_text(rig.dir() / "camera.0.pose.json"), pose);
    EXPECT_EQ(brivane::testing::read_text(rig.dir() / "camera.0.swing.json"), report);
    EXPECT_TRUE(rig.clip().video.pose);
    EXPECT_TRUE(rig.clip().video.swing);
    auto entry = rig.history_entry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->pose);
    EXPECT_TRUE(entry->swing);
    // The report is still graded, and an unforced ask finds the clip done.
    EXPECT_EQ(rig.grades().result_int(), 200);
    res = rig.analyze("camera.0");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(body_of(res), (nlohmann::json{{"state", "done"}}));
  }
}

TEST(WebRoutesAnalysis, WithTrackingOffNothingIsTouched) {
  WebRoutesAnalysisRig rig("off");
  rig.analysed();
  rig.stored(Club::Driver, Handedness::Right);
  // The mode is decided ahead of the clip's state: this clip is already analysed and would answer
  // 200 and done in live mode, yet both requests get 409.
  for (const std::string query : {"", "?force=1"}) {
    auto res = rig.analyze("camera.0", query);
    EXPECT_EQ(res.result_int(), 409) << query;
    EXPECT_EQ(body_of(res), (nlohmann::json{{"error", "body tracking is off"}}));
  }
  EXPECT_TRUE(fs::exists(rig.dir() / "camera.0.pose.json"));
  EXPECT_TRUE(fs::exists(rig.dir() / "camera.0.swing.json"));
  EXPECT_TRUE(rig.clip().video.swing);
  auto entry = rig.history_entry();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->pose);
  EXPECT_TRUE(entry->swing);
}

TEST(WebRoutesAnalysis, GradesTheSwingReportWithTheShotAndTheGolfer) {
  WebRoutesAnalysisRig rig;
  const auto missing = nlohmann::json{{"error", "no swing analysis from 'camera.0' for shot 's1'"}};
  // Not analysed yet.
  auto res = rig.grades();
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(body_of(res), missing);

  rig.analysed();
  // Left-handed here against the right hand in the saved clip, so the "lh" below can come from the
  // history alone.
  rig.stored(Club::Driver, Handedness::Left);
  res = rig.grades();
  ASSERT_EQ(res.result_int(), 200) << res.body();
  // Ann's facts as saved: female, 180 cm.
  brivane::swing::GradesRequest expected;
  expected.shot_id = "s1";
  expected.camera = "camera.0";
  expected.facts.sex = skelder::types::Sex::Female;
  expected.facts.height = 180.0;
  expected.hand = Handedness::Left;
  expected.club = Club::Driver;
  const auto want = brivane::swing::grade(sway_report(), expected);
  // Compares the serialized text with a direct call to the grader, so field order and number
  // formatting must match too, not just the values.
  EXPECT_EQ(res.body(), skelder::json::to_json(want));
  const auto body = body_of(res);
  EXPECT_EQ(body.at("club_class"), "driver");
  EXPECT_EQ(body.at("sex"), "female");
  EXPECT_EQ(body.at("hand"), "lh");
  ASSERT_EQ(body.at("references").size(), 2u);
  EXPECT_FALSE(body.at("references")[0].at("grades").empty());

  // Another camera, another shot: no report.
  EXPECT_EQ(rig.grades("camera.1").result_int(), 404);
  res = rig.grades("camera.0", "s2");
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(body_of(res), (nlohmann::json{{"error", "no swing analysis from 'camera.0' for shot 's2'"}}));
}

TEST(WebRoutesAnalysis, GradesWithoutTheShotOrAReadableReport) {
  WebRoutesAnalysisRig rig;
  rig.analysed();
  // No shot in the history (as after a restart): no club, so no class and
  // no references, and the right hand.
  auto res = rig.grades();
  ASSERT_EQ(res.result_int(), 200) << res.body();
  auto body = body_of(res);
  EXPECT_FALSE(body.contains("club_class"));
  EXPECT_EQ(body.at("hand"), "rh");
  EXPECT_EQ(body.at("references"), nlohmann::json::array());

  // A putt is not graded either.
  rig.stored(Club::Putter, Handedness::Left);
  // The hand still comes from the stored turn even though the club yields no class.
  body = body_of(rig.grades());
  EXPECT_FALSE(body.contains("club_class"));
  EXPECT_EQ(body.at("hand"), "lh");

  // A report that no longer reads.
  brivane::testing::write_text(rig.dir() / "camera.0.swing.json", R"({"version":2})");
  res = rig.grades();
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(body_of(res), (nlohmann::json{{"error", "no swing analysis from 'camera.0' for shot 's1'"}}));
}

}  // namespace
