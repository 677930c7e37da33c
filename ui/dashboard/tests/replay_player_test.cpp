// The replay player's columns, timeline and buttons, and the shot cards' clips.
#include <gtest/gtest.h>

#include "brivane/dashboard/replay/card.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/ui/app.hpp"
#include "harlen/jpeg.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using ui::replay::PlayerAction;
namespace action = ui::replay::action;
constexpr std::uint64_t kS = 1'000'000'000;

// Frames lie 50 ms apart and back to back, so frame i starts at byte i * len. With n = 100 the
// last one is at 4.95 s, and with len = 1000 it starts at byte 99000.
harlen::sidecar::Sidecar index_of(std::size_t n, std::uint32_t len = 1000) {
  harlen::sidecar::Sidecar s;
  s.start_ns = 10 * kS;
  s.impact_ns = 3 * kS;
  s.width = 32;
  s.height = 16;
  for (std::size_t i = 0; i < n; ++i) s.frames.push_back({i * 50'000'000, i * len, len});
  return s;
}

ui::ShotRow shot(std::vector<std::pair<std::string, config::CameraPosition>> cameras) {
  ui::ShotRow row;
  row.shot_id = "s1";
  row.shot_number = 4;
  for (auto& [c, p] : cameras) {
    records::ShotVideo v;
    v.camera = c;
    v.position = p;
    row.video.push_back(v);
  }
  return row;
}

// Replies in the tests carry the same 5 that view is made with. A draw callback captures the
// fixture, so later frames read view and tl as they are then, and acted keeps the last action
// until a test resets it.
struct ReplayPlayer : testing::DashFixture {
  ui::ReplayView view = ui::ReplayView::make(5, shot({{"camera.0", config::CameraPosition::TargetLine}}), {}, false, 2);
  ui::replay::Timeline tl;
  std::optional<PlayerAction> acted;

  ReplayPlayer() { d.set_bare(false); }

  // Must run before tl.span is read: the timeline is prepared from the view once the camera's
  // sidecar has been replied.
  void with_index() {
    view.reply(ui::net::ClipSidecar{"camera.0", 5, index_of(100)});
    ui::replay::Context ctx;
    tl = view.prepare(ctx, false, true);
  }
  void controls() {
    draw([this] {
      if (auto a = replay::controls(view, "player", tl, false)) acted = a;
    });
  }
  void body() {
    draw([this] {
      auto ctx = replay::frame_context(*app);
      if (auto a = replay::pane_body(view, ctx, 600, 280, 12, false, {}, tl)) acted = a;
    });
  }
};

TEST_F(ReplayPlayer, TheBarSeeksWhereItIsPressedAndDragged) {
  with_index();
  controls();
  const auto bar = item("timeline").rect;
  d.click_at(ImVec2(bar.Min.x + 1, bar.GetCenter().y));
  ASSERT_TRUE(acted);
  EXPECT_EQ(std::get<action::Seek>(*acted).t_ns, tl.span->first);
  // Without this the ASSERT_TRUE after the drag could pass on the action left by the click.
  acted.reset();
  d.mouse_move(ImVec2(bar.GetCenter().x, bar.GetCenter().y));
  d.mouse_down();
  d.frame();
  d.mouse_move(ImVec2(bar.Max.x + 200, bar.GetCenter().y));  // dragged past the end
  d.frame();
  ASSERT_TRUE(acted);
  EXPECT_EQ(std::get<action::Seek>(*acted).t_ns, tl.span->second);
  d.mouse_up();
  d.frame();
}

TEST_F(ReplayPlayer, CrowdedMarksShareOneLineAndSeekToTheFirst) {
  with_index();
  const std::uint64_t top = tl.span->first + 4 * kS;
  // Address is 3 s before Top, while Finish is 1 ms after it, too close for a line of its own. The
  // shared line takes the id and the time of its first mark.
  tl.markers = {{"Address", tl.span->first + kS}, {"Top", top}, {"Finish", top + 1'000'000}};
  controls();
  EXPECT_TRUE(has("eventAddress"));
  EXPECT_FALSE(has("eventFinish"));
  ASSERT_TRUE(d.hover("eventTop"));
  d.frame();
  EXPECT_TRUE(tooltip_shows("Top, Finish"));
  d.click("eventTop");
  ASSERT_TRUE(acted);
  EXPECT_EQ(std::get<action::Seek>(*acted).t_ns, top);
}

TEST_F(ReplayPlayer, TheButtonsGiveTheirActions) {
  with_index();
  controls();
  ASSERT_TRUE(d.hover("play"));
  d.frame();
  EXPECT_TRUE(tooltip_shows("Pause"));  // it plays
  d.click("play");
  EXPECT_TRUE(acted && std::holds_alternative<action::Toggle>(*acted));
  d.click("½");
  ASSERT_TRUE(acted);
  EXPECT_EQ(std::get<action::Speed>(*acted).index, 1u);
  d.click("Previous frame");
  // acted is not reset between clicks. A click that gave nothing would leave the Speed action
  // here, and std::get would throw.
  EXPECT_FALSE(std::get<action::Step>(*acted).forward);
  d.click("Next frame");
  EXPECT_TRUE(std::get<action::Step>(*acted).forward);
  d.click("Loop");
  EXPECT_FALSE(std::get<action::Loop>(*acted).on);
  // The button keeps the id play in both states; its tooltip is what changes.
  view.playback->playing = false;
  controls();
  ASSERT_TRUE(d.hover("play"));
  d.frame();
  EXPECT_TRUE(tooltip_shows("Play"));
}

TEST_F(ReplayPlayer, ColumnsShowLoadingErrorsAndTheDownloadLink) {
  view = ui::ReplayView::make(5,
                              shot({{"overhead", config::CameraPosition::Overhead},
                                    {"camera.1", config::CameraPosition::GolferFront}}),
                              {}, false, 2);
  body();
  EXPECT_TRUE(has("Loading…"));
  EXPECT_TRUE(has("Golfer Front"));
  EXPECT_FALSE(has("Overhead"));  // the name says it already
  d.click("Download");  // the last column's
  ASSERT_EQ(d.platform().urls.size(), 1u);
  EXPECT_NE(d.platform().urls[0].find("/api/shots/s1/video/camera.1.avi"), std::string::npos);

  // With both sidecars failed, the error replaces the loading text and a line about the clips as a
  // whole appears.
  view.reply(ui::net::ClipSidecar{"overhead", 5, std::unexpected("404 Not Found")});
  view.reply(ui::net::ClipSidecar{"camera.1", 5, std::unexpected("404 Not Found")});
  body();
  EXPECT_TRUE(has("404 Not Found"));
  EXPECT_FALSE(has("Loading…"));
  EXPECT_TRUE(has("The clips could not be loaded."));
}

TEST_F(ReplayPlayer, ADecodedFrameIsUploadedAndShown) {
  auto s = index_of(100, 4000);
  view.reply(ui::net::ClipSidecar{"camera.0", 5, s});
  std::vector<std::uint8_t> rgb(32 * 16 * 3, 120);
  auto jpeg = harlen::jpeg::encode_rgb(rgb.data(), 32, 16, 90);
  std::string bytes;
  for (std::size_t i = 18; i <= 28; ++i) {
    std::string f(jpeg->begin(), jpeg->end());
    // The sidecar puts frame i at byte i * 4000 with length 4000, so each JPEG is padded with
    // zeros to that size. An image of more than 4000 bytes would be cut short here.
    f.resize(4000, '\0');
    bytes += f;
  }
  // Both window bounds are included: 18 to 28 is 11 frames, 44000 bytes.
  view.reply(ui::net::ClipFrames{"camera.0", 5, bytes, ui::replay::Window{18, 28}});
  body();
  ASSERT_EQ(d.platform().textures.size(), 1u);
  EXPECT_EQ(d.platform().textures[0].width, 32);
  EXPECT_FALSE(has("Loading…"));
  body();
  // Drawing the same frame again must reuse the texture.
  EXPECT_EQ(d.platform().textures.size(), 1u);
}

TEST_F(ReplayPlayer, AShotCardAsksForItsClipOnlyWhileNoReplayIsOpen) {
  app->card_clips.emplace("camera.0", ui::CardClip::make(8, "s1", "camera.0", 2));
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Side");
  app->replay = view;
  draw([this] { replay::camera_card(*app, ImRect(20, 20, 220, 160), "camera.0"); });
  EXPECT_TRUE(has("SIDE"));
  // The open replay holds the request back, even though the card itself is drawn.
  EXPECT_EQ(http->count("GET", "camera.0.json"), 0u);
  app->replay.reset();
  draw([this] { replay::camera_card(*app, ImRect(20, 20, 220, 160), "camera.0"); });
  EXPECT_EQ(http->count("GET", "camera.0.json"), 1u);
  // The card is 200 by 140, and the clip is sized to what is left inside it: 2 less across and 24
  // less down.
  EXPECT_EQ(app->card_clips.at("camera.0").size, (std::pair<std::uint32_t, std::uint32_t>{198, 116}));
}

}  // namespace
}  // namespace brivane::dashboard
