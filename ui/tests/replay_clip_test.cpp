/*
 * Checks the request bookkeeping of one camera's clip, then the trip of its fetches through HTTP.
 * due() turns wanted frames into windows to fetch, leaving out those that are cached, in flight or
 * given up, and the take_ methods record the results it consults on the next call. The last test
 * sends every kind of fetch through the application harness and follows one reply back.
 */
#include "brivane/ui/replay/clip.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "replay_support.hpp"

namespace brivane::ui::replay {
namespace {

using testing::sidecar;

// The vector parameter lets the tests pass a braced list of frame numbers.
std::vector<Fetch> due(Clip& c, std::vector<std::size_t> wanted) { return c.due(wanted); }

// A clip whose index has arrived: 40 frames 50 ms apart, 1000 bytes each.
Clip loaded(std::size_t n = 40, std::uint32_t len = 1000) {
  // The first due() spends the index request, so the calls a test makes later concern frames only.
  Clip c = Clip::make("camera.0");
  (void)c.due({});
  c.take_sidecar(sidecar(n, 1'000'000'000, 1'000'000'000, 50'000'000, len));
  return c;
}

TEST(ReplayClip, TheIndexIsAskedOnceFirstWhateverIsWanted) {
  Clip c = Clip::make("camera.0");
  EXPECT_EQ(due(c, {3, 4}), std::vector<Fetch>{fetch::Sidecar{"camera.0"}});
  EXPECT_TRUE(due(c, {3, 4}).empty());  // no track yet: no frames either
  c.take_sidecar(sidecar(40, 0, 0));
  // At 50 ms a frame, the window reaches 2 frames back and 8 ahead. The last frame is included but
  // the byte end is not: (18 + 1) * 1000 = 19000.
  auto out = due(c, {10});
  ASSERT_EQ(out.size(), 1u);
  // 100 ms before to 400 ms after frame 10: frames 8..18, bytes 8000..18999.
  EXPECT_EQ(out[0], Fetch(fetch::Frames{"camera.0", 8, 18, 8000, 19000}));
}

TEST(ReplayClip, WindowsInFlightOrCachedAreNotAskedAgainAndAtMostTwoFly) {
  Clip c = loaded();
  EXPECT_EQ(due(c, {10, 12}).size(), 1u);  // 12 lies in 10's window
  EXPECT_TRUE(due(c, {15}).empty());        // pending
  EXPECT_EQ(due(c, {30}).size(), 1u);
  // Frame 0 lies in neither window, 8 to 18 or 28 to 38, so only the limit of two holds it back.
  EXPECT_TRUE(due(c, {0}).empty());  // two in flight already
  // The body must cover the whole window: 11 frames of 1000 bytes. Taking it frees a place in
  // flight and caches those frames.
  c.take_frames({8, 18}, std::string(11000, 'x'));
  EXPECT_EQ(c.pending, (std::vector<Window>{Window{28, 38}}));
  EXPECT_TRUE(due(c, {9}).empty());  // cached
  EXPECT_EQ(due(c, {0}).size(), 1u);  // room again
  EXPECT_TRUE(due(c, {40, 400}).empty());  // beyond the clip
}

TEST(ReplayClip, AWindowIsTriedTwiceAndItsFailuresCounted) {
  Clip c = loaded();
  ASSERT_EQ(due(c, {10}).size(), 1u);
  c.take_frames({8, 18}, std::unexpected("503 Service Unavailable"));
  EXPECT_TRUE(c.pending.empty());
  ASSERT_EQ(due(c, {10}).size(), 1u);  // once more
  // One failure is not final; given_up() stays null until the second, then gives the latest error
  // text.
  EXPECT_EQ(c.given_up(10), nullptr);
  c.take_frames({8, 18}, std::unexpected("timed out"));
  EXPECT_TRUE(due(c, {10}).empty());
  ASSERT_NE(c.given_up(10), nullptr);
  EXPECT_EQ(*c.given_up(10), "timed out");
  EXPECT_EQ(c.failure({8, 18})->count, 2);
  // 2 + 300 failures would make 302, but the count stops at 255. If it wrapped round, it would
  // pass through 0 and 1, where the window would be asked for again.
  for (int i = 0; i < 300; ++i) c.take_frames({8, 18}, std::unexpected("x"));
  EXPECT_EQ(c.failure({8, 18})->count, 255);
  // A late success clears the failure and caches the bytes.
  c.take_frames({8, 18}, std::string(11000, 'x'));
  EXPECT_EQ(c.failure({8, 18}), nullptr);
  EXPECT_TRUE(c.bytes.has(10));
  EXPECT_EQ(c.given_up(10), nullptr);
}

TEST(ReplayClip, AnIndexErrorStopsFrameRequests) {
  Clip c = Clip::make("camera.0");
  (void)due(c, {});
  c.take_sidecar(std::unexpected("404 Not Found"));
  EXPECT_EQ(c.error, "404 Not Found");
  EXPECT_FALSE(c.track);
  // Without a track there are no byte offsets to ask for, and the failed index is not requested
  // again.
  EXPECT_TRUE(due(c, {0, 1}).empty());
}

// The usual window of 11 frames would take 55 MiB here, so the neighbours are dropped and frame 10
// goes alone.
TEST(ReplayClip, AWindowOverTheByteLimitShrinksToTheWantedFrame) {
  Clip c = loaded(40, 5u << 20);  // 5 MiB frames
  auto out = due(c, {10});
  ASSERT_EQ(out.size(), 1u);
  const auto& f = std::get<fetch::Frames>(out[0]);
  EXPECT_EQ(f.first, 10u);
  EXPECT_EQ(f.last, 10u);
  EXPECT_EQ(f.to - f.from, 5u << 20);
}

struct ReplaySend : ::testing::Test, testing::AppHarness {};

TEST_F(ReplaySend, RequestsGoOutInOrderAndRepliesComeBackTagged) {
  const std::vector<Fetch> fetches = {fetch::Sidecar{"camera.0"}, fetch::Frames{"camera.0", 8, 18, 8000, 19000},
                                      fetch::Pose{"camera.0"},    fetch::Swing{"camera.0"},
                                      fetch::Grades{"camera.0"},  fetch::Analyze{"camera.0"}};
  // The harness has sent requests of its own by now, so the later indexes count from here.
  const std::size_t before = http->requests.size();  // the dashboard's own
  send(*hub, 7, "s1", fetches);
  const auto all = http->sent();
  const std::vector<std::string> sent(all.begin() + before, all.end());
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], "GET /api/shots/s1/video/camera.0.json");
  EXPECT_EQ(sent[1], "GET /api/shots/s1/video/camera.0.avi");
  EXPECT_EQ(sent[2], "GET /api/shots/s1/video/camera.0.pose.json");
  EXPECT_EQ(sent[3], "GET /api/shots/s1/video/camera.0.swing.json");
  EXPECT_EQ(sent[4], "GET /api/shots/s1/grades/camera.0");
  EXPECT_EQ(sent[5], "POST /api/shots/s1/video/camera.0/analyze");
  EXPECT_EQ(http->requests[before + 1].headers.front(), (std::pair<std::string, std::string>{"Accept", "*/*"}));
  bool ranged = false;
  // The fetch's byte end is exclusive while an HTTP range includes its last byte, so 19000 is sent
  // as 18999.
  for (const auto& [name, value] : http->requests[before + 1].headers) ranged |= name == "Range" && value == "bytes=8000-18999";
  EXPECT_TRUE(ranged);

  http->answer("GET /api/shots/s1/video/camera.0.avi", 206, std::string(11000, 'x'));
  auto values = hub->pending()->try_take();
  ASSERT_TRUE(values);
  ASSERT_EQ(values->clip_replies.size(), 1u);
  const auto& frames = std::get<net::ClipFrames>(values->clip_replies[0]);
  // The body holds nothing but filler, so the tag, camera and window must come from the request.
  // The tag is the 7 given to send(), which lets a receiver tell its own replies from those of
  // another clip.
  EXPECT_EQ(frames.tag, 7u);
  EXPECT_EQ(frames.camera, "camera.0");
  EXPECT_EQ(frames.chunk, (Window{8, 18}));
}

}  // namespace
}  // namespace brivane::ui::replay
