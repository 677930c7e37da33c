// The camera routes against the loopback server: the camera list with the
// test pattern, stills, the long-polled live picture with its frame and pose
// headers, the waiter limit, and the pose-header cleaning.

#include <utility>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/routes/cameras.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/cameras/body.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/testing/files.hpp"
#include "harlen/test_pattern.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace http = brivane::actors::web::http;
namespace cams = brivane::actors::web::routes::cameras;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;

// Two cameras, so a test can show that a limit on one leaves the other alone. There is no body
// tracking section, which is why the pose state reads off in the tests using these settings.
constexpr const char* kSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[camera.0]
name = "Face on"
camera = "test-pattern"

[camera.1]
name = "Down the line"
camera = "test-pattern"
)";

// The live mode makes the pose state something other than off.
constexpr const char* kLiveTracking = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[camera.0]
name = "Face on"
camera = "test-pattern"

[body_tracking]
mode = "live"
)";

// JPEG pictures of the test pattern.
std::vector<harlen::Bytes> pictures(int n) {
  // Each call below passes a zero wait and dereferences the result directly, so a frame has to be
  // at hand every time; the pattern is therefore not run in real time.
  harlen::TestPatternConfig c;
  c.width = 64;
  c.height = 48;
  c.fps = 10;
  c.realtime = false;
  auto pattern = harlen::TestPattern::create(c);
  std::vector<harlen::Bytes> out;
  for (int i = 0; i < n; ++i) out.push_back((**pattern->next_frame(std::chrono::nanoseconds(0))).data);
  return out;
}

// Copies by range, so zero bytes inside a JPEG do not cut the text short and it can be compared
// with a response body.
std::string text_of(const harlen::Bytes& b) { return std::string(b->begin(), b->end()); }

// Serves the whole route table, with the live route given its own wait.
void serve(WebFixture& f, std::chrono::nanoseconds live_wait = cams::kLiveWait) {
  auto router = web::build_router(f.web);
  // A wait other than the default replaces the router with a new one that holds the live route
  // alone. A test that passes its own wait cannot reach the camera list or the stills.
  if (live_wait != cams::kLiveWait) {
    router = std::make_shared<http::Router>();
    // The handler captures this copy by value, so it does not refer back to the fixture variable.
    auto state = f.web;
    EXPECT_TRUE(router->route(Verb::get, "/api/cameras/{actor}/live", [state, live_wait](http::Exchange ex) {
      cams::get_camera_live_with(state, std::move(ex), live_wait);
    }));
  }
  f.serve(router);
}

// Names come out in the order the fields arrived, which the header order check relies on.
std::vector<std::string> header_names(const WebFixture::ClientResponse& res) {
  std::vector<std::string> out;
  for (const auto& h : res) out.emplace_back(h.name_string());
  return out;
}

// The frame store belongs to the fixture's camera service, so the reference is good only while the
// fixture lives. Tests publish frames through it in place of a running camera.
brivane::cameras::Frames& frames(WebFixture& f) { return f.system->cameras()->frames(); }

TEST(WebRoutesCameras, ListsTheCamerasWithTheTestPattern) {
  WebFixture f(kSettings);
  serve(f);
  auto res = f.call(Verb::get, "/api/cameras");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[boost::beast::http::field::content_type], "application/json");
  auto j = nlohmann::json::parse(res.body());
  EXPECT_TRUE(j.at("supported").get<bool>());
  // The machine may list other cameras too, so the pattern is looked for at any position.
  bool pattern = false;
  for (const auto& c : j.at("cameras")) pattern = pattern || c.at("id") == "test-pattern";
  EXPECT_TRUE(pattern) << res.body();
}

TEST(WebRoutesCameras, StillIsTheNewestPictureOfTheActor) {
  WebFixture f(kSettings);
  serve(f);
  // The camera is configured but has no picture yet, and that alone gives the 404.
  auto res = f.call(Verb::get, "/api/cameras/camera.0/still");
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(res.body(), "no frame from 'camera.0'");
  EXPECT_EQ(res[boost::beast::http::field::content_type], "text/plain; charset=utf-8");

  const auto pics = pictures(2);
  frames(f).set_still("camera.0", pics[0]);
  // Replaces the first picture; only the second may come back.
  frames(f).set_still("camera.0", pics[1]);
  res = f.call(Verb::get, "/api/cameras/camera.0/still");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[boost::beast::http::field::content_type], "image/jpeg");
  EXPECT_EQ(res[boost::beast::http::field::cache_control], "no-store");
  EXPECT_EQ(res.body(), text_of(pics[1]));
  // Any actor id may be asked; one without pictures has none.
  EXPECT_EQ(f.call(Verb::get, "/api/cameras/nobody/still").body(), "no frame from 'nobody'");
}

TEST(WebRoutesCameras, LiveRefusesActorsThatAreNoConfiguredCamera) {
  WebFixture f(kSettings);
  serve(f);
  // Only camera.0 and camera.1 exist. The first name is well formed but not configured; the others
  // lack the index, differ in prefix or case, or have an extra leading letter.
  for (const std::string actor : {"camera.7", "camera", "cam.0", "Camera.0", "xcamera.0"}) {
    auto res = f.call(Verb::get, "/api/cameras/" + actor + "/live");
    EXPECT_EQ(res.result_int(), 404) << actor;
    EXPECT_EQ(res.body(), "no camera '" + actor + "'");
    EXPECT_EQ(res.count("X-Pose-State"), 0u);
  }
  // The query is read before the actor is looked at.
  // A '+' is the number's sign, never a blank; a blank written as %20 is
  // no digit.
  for (const std::string query : {"after=abc", "after=", "after=1&after=2", "after=-1", "after=18446744073709551616",
                                  "after=+", "after=%205", "after=5+"}) {
    // camera.7 is not configured and would answer 404 if the query passed, so a 400 proves the
    // query is checked first. 18446744073709551616 is 2^64, one more than an unsigned 64-bit
    // number can hold.
    auto res = f.call(Verb::get, "/api/cameras/camera.7/live?" + query);
    EXPECT_EQ(res.result_int(), 400) << query;
    EXPECT_EQ(res.count("X-Pose-State"), 0u);
  }
}

TEST(WebRoutesCameras, LiveAnswersAFrameAtHandWithItsHeaders) {
  WebFixture f(kSettings);
  serve(f);
  const auto pics = pictures(6);
  std::uint64_t seq = 0;
  // Sequence numbers start at 1: these five calls give 1 to 5 and the next one 6.
  for (int i = 0; i < 5; ++i) seq = frames(f).set_live("camera.0", pics[i], 1000 + i, nullptr);
  const auto pose = std::make_shared<const std::string>(R"({"kp":[[1,2,0.5]]})");
  seq = frames(f).set_live("camera.0", pics[5], 123456789012345ull, pose);
  ASSERT_EQ(seq, 6u);

  // watch_live on a first request drops the stale frame, so the frame at
  // hand must be published after it.
  frames(f).watch_live("camera.0", brivane::cameras::Clock::now());
  // The number is taken again because the frame is published anew, and the headers must carry this
  // one.
  seq = frames(f).set_live("camera.0", pics[5], 123456789012345ull, pose);
  // Both %2B5 and +5 read as 5, older than the frame at hand. A number far ahead, 999999, does not
  // wait for the count to catch up but gets the current frame, and an unknown parameter is
  // ignored.
  for (const std::string query : {"", "?after=%2B5", "?after=+5", "?after=6", "?after=999999", "?other=x"}) {
    auto res = f.call(Verb::get, "/api/cameras/camera.0/live" + query);
    ASSERT_EQ(res.result_int(), 200) << query;
    EXPECT_EQ(res["X-Frame-Seq"], std::to_string(seq));
    EXPECT_EQ(res["X-Frame-Time-Ns"], "123456789012345");
    EXPECT_EQ(res["X-Pose"], *pose);
    EXPECT_EQ(res["X-Pose-State"], "off");
    EXPECT_EQ(res.count("X-Pose-Error"), 0u);
    EXPECT_EQ(res.body(), text_of(pics[5]));
    auto names = header_names(res);
    const std::vector<std::string> order{"Content-Type", "Cache-Control", "X-Frame-Seq", "X-Frame-Time-Ns", "X-Pose",
                                         "X-Pose-State"};
    std::vector<std::string> ours;
    // Keeps only the six headers of interest, in arrival order, so others added by the server do
    // not matter. The comparison then checks presence, order and absence of repeats at once.
    for (const auto& n : names)
      if (std::ranges::find(order, n) != order.end()) ours.push_back(n);
    EXPECT_EQ(ours, order) << query;
    EXPECT_EQ(res[boost::beast::http::field::cache_control], "no-store");
  }
}

TEST(WebRoutesCameras, LiveLeavesOutAPoseThatIsNoHeaderValue) {
  WebFixture f(kLiveTracking);
  serve(f);
  frames(f).watch_live("camera.0", brivane::cameras::Clock::now());
  // The line feed is legal inside JSON, but in a header value it would end the line, so the whole
  // pose is dropped and the frame still sent.
  frames(f).set_live("camera.0", pictures(1)[0], 5, std::make_shared<const std::string>("{\"a\":\n1}"));
  auto res = f.call(Verb::get, "/api/cameras/camera.0/live");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.count("X-Pose"), 0u);
  // The state is still told: the live mode's, whatever the models are doing.
  EXPECT_EQ(res.count("X-Pose-State"), 1u);
  EXPECT_NE(res["X-Pose-State"], "off");
}

TEST(WebRoutesCameras, LiveWaitsForANewerFrame) {
  WebFixture f(kSettings);
  // The long wait keeps the request from running out before the second frame is published; a wait
  // that ran out would answer 204.
  serve(f, std::chrono::seconds(60));
  const auto pics = pictures(2);
  frames(f).watch_live("camera.0", brivane::cameras::Clock::now());
  const auto held = frames(f).set_live("camera.0", pics[0], 1, nullptr);

  WebFixture::ClientResponse res;
  // The call blocks until the answer is there, so it needs its own thread. Passing the number
  // already held asks for something newer than the first frame.
  std::thread client([&] { res = f.call(Verb::get, "/api/cameras/camera.0/live?after=" + std::to_string(held)); });
  // Publishing must wait until the request is counted as waiting. Otherwise the new frame could be
  // there before the request, which would then be answered without having waited.
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames(f).waiting("camera.0") == 1; }));
  const auto fresh = frames(f).set_live("camera.0", pics[1], 2, nullptr);
  // The client thread writes the response, so it may be read only after the join.
  client.join();
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res["X-Frame-Seq"], std::to_string(fresh));
  EXPECT_EQ(res.body(), text_of(pics[1]));
  EXPECT_EQ(frames(f).waiting("camera.0"), 0u);
}

TEST(WebRoutesCameras, LiveWithoutAFrameAnswersNoContent) {
  WebFixture f(kSettings);
  // A short wait, as this test has to sit through all of it.
  serve(f, std::chrono::milliseconds(20));
  auto res = f.call(Verb::get, "/api/cameras/camera.0/live");
  EXPECT_EQ(res.result_int(), 204);
  EXPECT_EQ(res.body(), "");
  // The pose state is told even without a frame, while the headers that describe a frame are left
  // out.
  EXPECT_EQ(res["X-Pose-State"], "off");
  EXPECT_EQ(res[boost::beast::http::field::cache_control], "no-store");
  EXPECT_EQ(res.count("X-Frame-Seq"), 0u);
  EXPECT_EQ(res.count("X-Frame-Time-Ns"), 0u);
  EXPECT_EQ(res.count("X-Pose"), 0u);
  EXPECT_EQ(frames(f).waiting("camera.0"), 0u);
}

TEST(WebRoutesCameras, ANinthWaiterIsRefusedOnlyOnItsCamera) {
  WebFixture f(kSettings);
  serve(f, std::chrono::milliseconds(20));
  const auto pics = pictures(2);
  std::vector<std::thread> waiting;
  for (int i = 0; i < 8; ++i) {
    // The eight waiters enter through the frame store directly and bring their own 60 seconds; the
    // 20 milliseconds above apply only to requests over HTTP.
    waiting.emplace_back([&] { frames(f).next_live("camera.0", 0, std::chrono::seconds(60)); });
  }
  // The limit holds only once all eight are counted; an earlier request could itself take one of
  // the places.
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames(f).waiting("camera.0") == 8; }));
  auto res = f.call(Verb::get, "/api/cameras/camera.0/live");
  EXPECT_EQ(res.result_int(), 503);
  EXPECT_EQ(res.body(), "too many live requests waiting on 'camera.0'");
  EXPECT_EQ(res.count("X-Pose-State"), 0u);
  // Waiters are counted per camera, so this one is let in and simply runs out of time with 204.
  EXPECT_EQ(f.call(Verb::get, "/api/cameras/camera.1/live").result_int(), 204);

  frames(f).set_live("camera.0", pics[0], 1, nullptr);  // wakes the eight
  // The one frame published releases all eight; without it each join could last up to the 60
  // seconds.
  for (auto& t : waiting) t.join();
  EXPECT_EQ(frames(f).waiting("camera.0"), 0u);
}

TEST(WebRoutesCameras, PoseHeadersCarryACleanedErrorText) {
  struct Case {
    std::string error;
    std::string header;
  };
  // One question mark replaces a whole character, not each byte: the two bytes of \xc3\xa9 and the
  // three of \xe2\x82\xac give one each, and so does a stray \xff. The cut is at 300 characters of
  // cleaned text, so 299 letters and two accented ones end in a single question mark.
  const std::vector<Case> cases{
      {"model failed\nto load", "model failed?to load"},
      {"caf\xc3\xa9 \xe2\x82\xac!", "caf? ?!"},
      {"bad \xff byte", "bad ? byte"},
      {std::string(400, 'x'), std::string(300, 'x')},
      {std::string(299, 'x') + "\xc3\xa9\xc3\xa9", std::string(299, 'x') + "?"},
  };
  for (const auto& c : cases) {
    // The headers are set on a bare HTTP/1.1 response, so no server is needed for this part.
    http::Response res{http::Status::ok, 11};
    cams::pose_headers(res, cams::LiveState{"failed", c.error});
    EXPECT_EQ(res["X-Pose-State"], "failed");
    EXPECT_EQ(res["X-Pose-Error"], c.header) << c.error;
  }
  http::Response res{http::Status::ok, 11};
  cams::pose_headers(res, cams::LiveState{"ready", std::nullopt});
  EXPECT_EQ(res.count("X-Pose-Error"), 0u);

  // The state is body tracking's: off outside the live mode, the model's
  // state in it, and a camera's failure with its text.
  brivane::testing::TempDir models("brivane-live-state");
  // The report callback analyses nothing, since only the live state is read here.
  brivane::cameras::BodyTracking tracking(models.path(), nullptr, [](const brivane::cameras::pose::ReportRequest&) {
    return brivane::cameras::pose::ReportOutcome(brivane::cameras::pose::NotAnalysed{});
  });
  brivane::config::BodyTrackingSection section;
  // A section with its default values is not in the live mode.
  EXPECT_EQ(cams::live_state(tracking, section, "camera.0").state, "off");
  section.mode = brivane::config::BodyTrackingMode::Historical;
  EXPECT_EQ(cams::live_state(tracking, section, "camera.0").state, "off");
  section.mode = brivane::config::BodyTrackingMode::Live;
  // No model asked for yet reads as loading.
  EXPECT_EQ(cams::live_state(tracking, section, "camera.0").state, "loading");
  // A failure is kept per camera: camera.0 reads failed from here on, while camera.1 below still
  // reads loading.
  tracking.set_live_failed("camera.0", "the pose model stopped");
  const auto failed = cams::live_state(tracking, section, "camera.0");
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.error, "the pose model stopped");
  EXPECT_EQ(cams::live_state(tracking, section, "camera.1").state, "loading");
}

}  // namespace
