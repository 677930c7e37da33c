// The live camera columns: served frames as pictures, the card's state over
// the placeholder, the body-tracking band and skeleton, the readout line.
#include <gtest/gtest.h>

#include "brivane/dashboard/cameras/live.hpp"
#include "brivane/dashboard/shots/live_pane.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/pose/overlay.hpp"
#include "harlen/jpeg.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using records::ActorStatus;

// A plain grey picture, as all three channels of each pixel are 90. A 64 x 36 picture takes 64 *
// 36 * 3 = 6912 bytes before encoding.
std::string jpeg(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 90);
  auto bytes = harlen::jpeg::encode_rgb(rgb.data(), w, h, 80);
  return std::string(bytes->begin(), bytes->end());
}

// Sets up the app state that the live pane reads. Call cameras() first, as it loads the config and
// runs the frame step that makes the views; serve() then hands a view one frame, and pane() draws
// the result.
struct LiveColumns : testing::DashFixture {
  LiveColumns() { d.set_bare(false); }

  void cameras(std::vector<std::string> names, config::BodyTrackingMode mode = config::BodyTrackingMode::Historical) {
    config::BrivaneConfig doc;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The position in the list gives both the config key and the card id: Left and Right become
      // 0 and 1, with the cards camera.0 and camera.1.
      doc.camera[std::to_string(i)].name = names[i];
      app->cards["camera." + std::to_string(i)] = testing::card(ActorStatus::Connected, names[i]);
    }
    doc.body_tracking.mode = mode;
    load(doc);
    app->cameras_supported = true;
    app->page = ui::Page::Shots;
    app->pane = ui::Pane::Cameras;
    app->cameras_live = true;
    // Runs last, because the views depend on the page, pane and live flag set above.
    draw([this] { ui::frame::begin(*app, {0, false}); });  // the frame loop makes the views
  }
  // One frame served to the camera's view at `t` seconds.
  void serve(const std::string& camera, std::uint64_t seq, double t, std::optional<records::LivePose> pose = {},
             std::string state = "running", std::optional<std::string> error = {}) {
    ui::net::LiveFrame f;
    f.jpeg = jpeg(64, 36);
    f.seq = seq;
    f.pose = std::move(pose);
    f.pose_state = ui::net::PoseState{std::move(state), std::move(error)};
    // The frame rate in the readout follows from the gaps between the t values: frames at 0.0 and
    // 0.1 read as 10.0 fps.
    app->live_views[camera].reply(f, t);
  }
  void pane() {
    draw([this] { shots::render_live_pane(*app, 0); });
  }
};

// The 26 points run from (10, 5) to (35, 17.5), inside the 64 x 36 picture, so the skeleton's
// colour can be looked for within the picture's rectangle. The angle of 12.6 appears as 13° in the
// posture tile.
records::LivePose standing() {
  records::LivePose p;
  for (int k = 0; k < 26; ++k) p.keypoints.push_back({10.0f + k, 5.0f + k / 2.0f, 0.9f});
  p.ms = 38;
  p.posture.emplace();
  p.posture->spine_angle = 12.6f;
  return p;
}

TEST_F(LiveColumns, AServedFrameShowsItsPictureAndLaterFramesReuseItsTexture) {
  cameras({"Left"}, config::BodyTrackingMode::Live);
  pane();
  EXPECT_TRUE(has("placeholder##camera.0"));  // no frame yet
  // One request stays open until it is answered. The reply given by serve() lets the second one go
  // out, which the count of 2 below checks.
  EXPECT_EQ(http->count("GET", "/api/cameras/camera.0/live"), 1u);
  serve("camera.0", 1, 0.0);
  pane();
  ASSERT_TRUE(has("live picture##camera.0"));
  EXPECT_FALSE(has("placeholder##camera.0"));
  EXPECT_EQ(d.platform().textures.size(), 1u);
  EXPECT_EQ(http->count("GET", "/api/cameras/camera.0/live"), 2u);  // the next frame is asked for at once
  // 64 x 36 fills the column's width.
  const auto r = item("live picture##camera.0").rect;
  EXPECT_NEAR(r.GetHeight() / r.GetWidth(), 36.0 / 64.0, 1e-3);
  // The second frame must write into the existing texture: the count of textures stays 1 and one
  // update is recorded.
  serve("camera.0", 2, 0.1);
  pane();
  EXPECT_EQ(d.platform().textures.size(), 1u);
  EXPECT_EQ(d.platform().updates, 1u);
  EXPECT_TRUE(has("RTMPose-m · min score 0.30 · smoothing 1.0 · detect every 10 · 10.0 fps"));

  // Leaving the pane drops the view and frees its picture.
  app->page = ui::Page::Log;
  // The pane is not drawn again here; the frame step alone has to drop the view and release its
  // texture.
  draw([this] { ui::frame::begin(*app, {0.2, false}); });
  EXPECT_TRUE(app->live_views.empty());
  EXPECT_EQ(d.platform().live_textures(), 0u);
}

TEST_F(LiveColumns, ATurnedOffCardShowsDisabledOverThePlaceholderWhileFramesArrive) {
  cameras({"Left"});
  // Replaces the connected card that cameras() stored, so it has to come after that call. The
  // served frame alone would show a picture, but the card's state wins.
  app->cards["camera.0"] = ui::CardEntry::served(records::ActorStatusResponse::disabled("Left"), 0);
  serve("camera.0", 1, 0.0);
  pane();
  EXPECT_TRUE(has("DISABLED"));
  EXPECT_TRUE(has("placeholder##camera.0"));
  EXPECT_FALSE(has("live picture##camera.0"));
}

TEST_F(LiveColumns, ThePlaceholderNamesTheCardsStateAndError) {
  cameras({"Left"});
  app->cards.erase("camera.0");  // no row: disconnected, never connected
  pane();
  EXPECT_TRUE(has("CONNECTING"));
  auto lost = testing::card(ActorStatus::Disconnected, "Left", {{"error", "camera unplugged"}});
  // This flag makes a disconnected card read RECONNECTING; the missing card above read CONNECTING.
  lost.ever_connected = true;
  lost.alert_at = 5000;
  app->cards["camera.0"] = lost;
  // 1000 is still before alert_at, 5000, so the first colour is expected. At 6000 the time has
  // passed, and the test checks that the old colour is gone as well as that the new one is there.
  app->now_ms = 1000;
  pane();
  EXPECT_TRUE(has("RECONNECTING"));
  EXPECT_TRUE(has("camera unplugged"));
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(0xF35B63), item("placeholder##camera.0").rect));
  app->now_ms = 6000;  // past the alert: amber
  pane();
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(0xF35B63), item("placeholder##camera.0").rect));
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(0xF7C948), item("placeholder##camera.0").rect));
}

TEST_F(LiveColumns, LiveTrackingShowsTheStateBandElseTheSkeletonAndPostureTiles) {
  cameras({"Left"}, config::BodyTrackingMode::Live);
  // The frame carries a full pose along with the failed state, so the missing skeleton colour
  // shows that the state decides, not the lack of points.
  serve("camera.0", 1, 0.0, standing(), "failed", "no model");
  pane();
  EXPECT_TRUE(has("Body tracking failed: no model"));
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));
  EXPECT_GT(item("Body tracking failed: no model").rect.Min.y, item("live picture##camera.0").rect.Min.y);

  serve("camera.0", 2, 0.1, standing(), "running");
  pane();
  EXPECT_FALSE(has("Body tracking failed: no model"));
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour), item("live picture##camera.0").rect));
  EXPECT_TRUE(has("Side bend: 13°"));
  // The posture tile starts below the picture's bottom edge, whereas the band above is only
  // checked to start lower than the picture's top.
  EXPECT_GT(item("Side bend: 13°").rect.Min.y, item("live picture##camera.0").rect.Max.y);

  // Starts as a copy of the saved settings, so show_skeleton is the only difference. No new frame
  // is served: the change must show on the picture already there.
  app->tuning.wanted = app->form.saved_body_tracking();
  app->tuning.wanted->show_skeleton = false;  // tuned off from the live view
  pane();
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));
}

TEST_F(LiveColumns, TheReadoutNamesEachCameraWhenThereAreSeveral) {
  cameras({"Left", "Right"}, config::BodyTrackingMode::Live);
  serve("camera.0", 1, 0.0);
  // Two frames 1/15 s apart give Left its 15.0 fps. Right has had no frame, so the line ends with
  // its bare name, and its column still shows the placeholder.
  serve("camera.0", 2, 1.0 / 15);
  app->now_ms = 100;
  pane();
  EXPECT_TRUE(has("RTMPose-m · min score 0.30 · smoothing 1.0 · detect every 10 · Left 15.0 fps · Right"));
  // Side by side, 12 apart, the same width.
  const auto a = item("live picture##camera.0").rect, b = item("placeholder##camera.1").rect;
  EXPECT_FLOAT_EQ(b.Min.x - a.Max.x, 12);
  EXPECT_FLOAT_EQ(a.GetWidth(), b.GetWidth());
}

// The readout line, and the room kept for it, belong to live tracking; it
// comes after the last-shot card.
TEST_F(LiveColumns, TheReadoutLineComesWithLiveTrackingBelowTheLastShotCard) {
  // Searches by prefix, since the rest of the line depends on settings and rates, and gives null
  // when no readout was drawn. The pointer leads into the fixture's recorded items, so look it up
  // again after each draw.
  const auto readout = [this]() -> const gui::RecordedItem* {
    for (const auto& i : d.items())
      if (i.label.starts_with("RTMPose")) return &i;
    return nullptr;
  };
  struct Case {
    config::BodyTrackingMode mode;
    bool readout;
  };
  float historical_width = 0;
  // The order matters: the historical case runs first and leaves the tile width that the live case
  // is compared with.
  for (const Case c : {Case{config::BodyTrackingMode::Historical, false}, Case{config::BodyTrackingMode::Live, true}}) {
    d.set_display_size({1280, 520});  // short: the height sets the tile width
    cameras({"Left"}, c.mode);
    ui::ShotRow row;
    row.shot_id = "s12";
    row.shot_number = 12;
    app->last_cards.shown = ui::LastShot::make(row, 3);
    pane();
    const ImRect tile = item("placeholder##camera.0").rect;
    ASSERT_TRUE(has("Last shot \u00B7 #12"));
    const ImRect card = item("Last shot \u00B7 #12").rect;
    EXPECT_GT(card.Min.y, tile.Max.y);
    ASSERT_EQ(readout() != nullptr, c.readout) << static_cast<int>(c.mode);
    // Without a readout there is nothing further to place, so this case only records its width.
    if (!c.readout) {
      historical_width = tile.GetWidth();
      continue;
    }
    EXPECT_GT(readout()->rect.Min.y, card.Max.y);
    // Live tracking keeps 26 + the item spacing more below the tiles.
    const float s = ImGui::GetStyle().ItemSpacing.y;
    // A tile's height is 0.5625 of its width, so height lost costs more in width. With an item
    // spacing of 4, 30 less height makes the tile about 53.3 narrower.
    EXPECT_NEAR(historical_width - tile.GetWidth(), (26 + s) / 0.5625f, 0.5f);
  }
}

TEST_F(LiveColumns, ADeviceCardPictureFitsTheRegionTurnedByTheRotation) {
  cameras({"Left"});
  auto& view = app->live_views["camera.0"];
  auto card = [&](std::uint16_t rotation) {
    draw([&] {
      // The child window sets the region to fit, 300 x 100. Upright, the scale is the smaller of
      // 300 / 64 and 100 / 36, so the height limits it and the picture is about 177.8 wide. Turned
      // by 90, it is 100 / 64, which gives 56.25.
      ImGui::BeginChild("card", ImVec2(300, 100));
      cameras::card_picture(*app, "camera.0", view, rotation);
      ImGui::EndChild();
    });
  };
  card(0);
  EXPECT_TRUE(d.platform().textures.empty());  // nothing before the first frame
  serve("camera.0", 1, 0.0);                      // 64 x 36
  card(0);
  ASSERT_EQ(d.platform().textures.size(), 1u);
  const auto texture = reinterpret_cast<ImTextureID>(d.platform().first_handle);
  // The drawn picture's size.
  auto drawn = [&] {
    // Starts inside out, so the first vertex added sets both corners. If no draw command uses the
    // texture, the size comes out negative and the checks fail.
    ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImDrawData* data = d.draw_data();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const auto& cmd : list->CmdBuffer) {
        if (cmd.TextureId != texture) continue;
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
          // Indices count from the command's own vertex offset, so leaving out VtxOffset could
          // pick another command's vertices.
          box.Add(list->VtxBuffer[list->IdxBuffer[i] + cmd.VtxOffset].pos);
        }
      }
    }
    return box.GetSize();
  };
  EXPECT_NEAR(drawn().x, 64 * 100 / 36.0f, 0.01);  // as high as the region allows
  EXPECT_NEAR(drawn().y, 100, 0.01);
  card(90);  // turned: 36 wide and 64 high
  EXPECT_NEAR(drawn().x, 36 * 100 / 64.0f, 0.01);
  EXPECT_NEAR(drawn().y, 100, 0.01);
  // Turning the picture changes how it is drawn and needs no second texture.
  EXPECT_EQ(d.platform().textures.size(), 1u);
}

}  // namespace
}  // namespace brivane::dashboard
