// Turned pictures, the skeleton over them, and the clip pictures' textures
// being freed once their clips are dropped.
#include <gtest/gtest.h>

#include "brivane/dashboard/pose/paint.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/pose/overlay.hpp"
#include "harlen/jpeg.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

// A made-up id that stands for no real texture. It is only compared with the ids in the draw
// commands, to tell the picture's triangles from everything else drawn.
const auto kPicture = reinterpret_cast<ImTextureID>(std::uintptr_t{0x77});

// The vertices drawn with the picture: (position, uv).
std::vector<std::pair<ImVec2, ImVec2>> picture_vertices(const ImDrawData* data) {
  std::vector<std::pair<ImVec2, ImVec2>> out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const auto& cmd : list->CmdBuffer) {
      if (cmd.TextureId != kPicture) continue;
      // Walks the indices and not the vertex buffer, so a corner shared by two triangles is listed
      // twice. A plain rectangle therefore gives 6 entries, the number the rounding checks count
      // on.
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const auto& v = list->VtxBuffer[list->IdxBuffer[i] + cmd.VtxOffset];
        out.emplace_back(v.pos, v.uv);
      }
    }
  }
  return out;
}

// Returns the uv of the first vertex within 0.01 of the position. A missing vertex fails the test
// without stopping it, so a call that ignores the result still checks that a vertex is there.
ImVec2 uv_at(const std::vector<std::pair<ImVec2, ImVec2>>& v, ImVec2 pos) {
  for (const auto& [p, uv] : v) {
    if (std::abs(p.x - pos.x) < 0.01f && std::abs(p.y - pos.y) < 0.01f) return uv;
  }
  ADD_FAILURE() << "no vertex at " << pos.x << "," << pos.y;
  return {-1, -1};
}

struct PosePaint : testing::DashFixture {};

TEST_F(PosePaint, QuarterTurnsFillTheRectangleAndOnlyUnturnedPicturesAreRounded) {
  const ImRect r(100, 100, 160, 200);  // 60 x 100 on screen
  struct Case {
    std::uint16_t rotation;
    ImVec2 top_left_uv;  // the picture's corner shown at the top left
  };
  // A quarter turn clockwise brings the picture's bottom left corner, uv (0, 1), to the top left.
  // 450 is a full turn and 90 more, so it has to look the same as 90.
  for (const Case& c : {Case{0, {0, 0}}, Case{90, {0, 1}}, Case{450, {0, 1}}, Case{180, {1, 1}}, Case{270, {1, 0}}}) {
    draw([&] { pose::paint_turned(ImGui::GetForegroundDrawList(), kPicture, r, c.rotation); });
    const auto v = picture_vertices(d.draw_data());
    ASSERT_FALSE(v.empty()) << c.rotation;
    const ImVec2 uv = uv_at(v, r.Min);
    EXPECT_EQ(uv.x, c.top_left_uv.x) << c.rotation;
    EXPECT_EQ(uv.y, c.top_left_uv.y) << c.rotation;
    uv_at(v, r.Max);  // the turned picture ends at the far corner
  }
  draw([&] { pose::paint_turned(ImGui::GetForegroundDrawList(), kPicture, r, 0, pose::Corners{0, 0, 9, 9}); });
  EXPECT_GT(picture_vertices(d.draw_data()).size(), 6u);  // rounded: more than one quad
  draw([&] { pose::paint_turned(ImGui::GetForegroundDrawList(), kPicture, r, 90, pose::Corners{9, 9, 9, 9}); });
  EXPECT_EQ(picture_vertices(d.draw_data()).size(), 6u);  // turned: never rounded
}

TEST_F(PosePaint, TheSkeletonIsPaintedInSideColoursOnlyForAWholeBody) {
  std::vector<std::array<float, 3>> kp;
  // The points run from (20, 20) to (270, 145) in a 640 x 480 picture. Drawn at half size they end
  // at (135, 72.5), well inside the rectangle.
  for (int k = 0; k < 26; ++k) kp.push_back({20.0f + 10 * k, 20.0f + 5 * k, 0.9f});
  const ImRect r(0, 0, 320, 240);
  draw([&] { pose::paint(ImGui::GetForegroundDrawList(), ImVec2(640, 480), r, kp, 0.3f, false); });
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour), r));
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(ui::pose::kTrailColour), r));
  EXPECT_TRUE(d.drew_colour(IM_COL32(0, 0, 0, 140), r));
  // 17 points do not make a whole body, so the side colour must be absent altogether.
  kp.resize(17);
  draw([&] { pose::paint(ImGui::GetForegroundDrawList(), ImVec2(640, 480), r, kp, 0.3f, false); });
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));
}

TEST_F(PosePaint, ClipPicturesAreFreedOnceTheirViewIsDropped) {
  ui::ShotRow row;
  row.shot_id = "s1";
  records::ShotVideo clip;
  clip.camera = "camera.0";
  row.video.push_back(clip);
  // The 5 given here and the camera name come back in both replies below, which is how they match
  // this view.
  app->replay = ui::ReplayView::make(5, row, {}, false, 2);
  // Refers into app->replay, so neither it nor the drawing functions that capture it may be used
  // after the reset at the end.
  auto& view = *app->replay;
  harlen::sidecar::Sidecar s;
  s.start_ns = 10'000'000'000;
  s.impact_ns = 100'000'000;
  s.width = 32;
  s.height = 16;
  // Four frames 50 ms apart, each taking 4000 bytes: frame 2 is at 100 ms, the time of impact, and
  // starts at byte 8000.
  for (std::uint64_t i = 0; i < 4; ++i) s.frames.push_back({i * 50'000'000, i * 4000, 4000});
  view.reply(ui::net::ClipSidecar{"camera.0", 5, s});
  std::vector<std::uint8_t> rgb(32 * 16 * 3, 120);
  auto jpeg = harlen::jpeg::encode_rgb(rgb.data(), 32, 16, 90);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    std::string f(jpeg->begin(), jpeg->end());
    // Filled up with zeros to the length the sidecar gives, so that each picture starts at its
    // stated offset. A JPEG decoder stops at the end marker and does not mind the rest.
    f.resize(4000, '\0');
    bytes += f;
  }
  view.reply(ui::net::ClipFrames{"camera.0", 5, bytes, ui::replay::Window{0, 3}});
  auto body = [&] {
    auto ctx = replay::frame_context(*app);
    auto tl = view.prepare(ctx, false, false);
    replay::pane_body(view, ctx, 600, 280, 12, false, {}, tl);
  };
  draw(body);
  ASSERT_EQ(d.platform().live_textures(), 1u);
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));  // no pose track yet

  // The pose track's frame at the shown frame's time is drawn over the picture.
  records::PoseTrackFile track;
  const std::size_t shown = view.cameras[0].shown->first;
  for (std::uint64_t i = 0; i < 4; ++i) {
    records::PoseTrackFrame f;
    f.t_ns = i * 50'000'000;
    // Only the shown frame gets points, so a skeleton can appear only if the track is read at that
    // frame's time. They span x 4 to 29 and y 2 to 8.25, inside the 32 x 16 picture.
    if (i == shown) {
      for (int k = 0; k < 26; ++k) f.keypoints.push_back({4.0f + k, 2.0f + k / 4.0f, 0.9f});
    }
    track.frames.push_back(f);
  }
  view.cameras[0].pose.track = track;
  auto overlaid = [&](bool skeleton) {
    // The flag is captured by value because the returned function outlives the call that made it.
    return [&, skeleton] {
      auto ctx = replay::frame_context(*app);
      auto tl = view.prepare(ctx, false, false);
      replay::pane_body(view, ctx, 600, 280, 12, false, replay::Overlay{0.3f, skeleton, false}, tl);
    };
  };
  // The track is in place by now, so a missing skeleton is down to the switch alone.
  draw(overlaid(false));
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));
  draw(overlaid(true));
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(ui::pose::kLeadColour)));
  view.playback->at_ns = view.playback->start_ns + 100'000'000;  // another frame
  draw(body);
  EXPECT_EQ(d.platform().textures.size(), 2u);
  draw([&] { ui::frame::begin(*app, {d.time(), false}); });
  EXPECT_EQ(d.platform().live_textures(), 2u);  // both still held by the view
  app->replay.reset();  // the replay window closed
  // The count is read after a new frame has begun, the same step that left both textures alive
  // while the view still held them.
  draw([&] { ui::frame::begin(*app, {d.time(), false}); });
  EXPECT_EQ(d.platform().live_textures(), 0u);
}

}  // namespace
}  // namespace brivane::dashboard
