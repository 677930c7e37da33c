/*
 * Draws one camera's card from the app's saved name, rotation and clip. The clip is asked for a
 * frame at the pixel size the card needs, and the card is painted without a texture when none is
 * available.
 */
#include "brivane/dashboard/replay/card.hpp"

#include <cmath>
#include <string>

#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frames.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"

namespace brivane::dashboard::replay {

void camera_card(ui::BrivaneApp& app, const ImRect& r, std::string_view camera) {
  const std::string id(camera);
  std::string name = id;
  if (auto row = app.cards.find(id); row != app.cards.end() && !row->second.row.name.empty()) {
    name = row->second.row.name;
  }
  const std::uint16_t rotation = ui::shots::saved_rotation(app, id).value_or(0);
  std::optional<ImTextureID> texture;
  if (auto it = app.card_clips.find(id); it != app.card_clips.end()) {
    const ImRect area(r.Min + ImVec2(1, 24), r.Max - ImVec2(1, 1));
    float w = std::max(area.GetWidth(), 0.0f), h = std::max(area.GetHeight(), 0.0f);
    // The clip is sized before turning, so a quarter turn swaps the sides.
    if (rotation == 90 || rotation == 270) std::swap(w, h);
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
    auto ctx = frame_context(app);
    // New pictures are requested only while no replay is open.
    const bool fetch = !app.replay;
    if (auto t = it->second.frame(ctx, ui::frames::card_pixels(w, h, ppp), fetch)) texture = texture_id(*t);
    // Runs after the clip has used the context, so that a repaint time set there is passed on.
    finish(ctx);
  }
  paint_camera_card(r, name, texture, rotation);
}

}  // namespace brivane::dashboard::replay
