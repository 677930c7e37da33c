#pragma once
// The replay player drawn from its view: one column per camera with the
// frame at the playback position, the timeline bar with the start point,
// impact and swing-event marks, and the player buttons. Drawing never
// changes the view; the user's choice comes back as an action for
// `ReplayView::act`.

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/ui/replay/view.hpp"

namespace brivane::dashboard::replay {

using ui::replay::PlayerAction;

// What every column is told about the skeleton over its picture.
struct Overlay {
  float min_score = 0;
  bool skeleton = false;
  bool left_handed = false;
};

// The replay window's body: title row with "Close", the columns side by
// side, the controls.
std::optional<PlayerAction> window_body(ui::ReplayView& view, ui::replay::Context& ctx, float width,
                                        float column_width, float gap, const Overlay& overlay,
                                        const ui::replay::Timeline& timeline, bool phone);
// The Shots tab pane's body: the columns (stacked in the phone layout), the
// controls; `buttons_width`, when given, gets the width of the buttons' row.
std::optional<PlayerAction> pane_body(ui::ReplayView& view, ui::replay::Context& ctx, float width,
                                      float column_width, float gap, bool phone, const Overlay& overlay,
                                      const ui::replay::Timeline& timeline, float* buttons_width = nullptr);

void columns(ui::ReplayView& view, ui::replay::Context& ctx, std::string_view id, float column_width, float gap,
             bool stacked, const Overlay& overlay);
void camera_heading(std::string_view name, config::CameraPosition position);
// The texture of `size` pixels turned by `rotation` and scaled to `width`;
// its rectangle.
ImRect picture(ImTextureID texture, ImVec2 size, float width, std::uint16_t rotation);
// The timeline, as wide as the item width, and the buttons under it;
// `buttons_width`, when given, gets the width of the buttons' row (left as
// it is while the clip has no timeline yet).
std::optional<PlayerAction> controls(const ui::ReplayView& view, std::string_view id,
                                     const ui::replay::Timeline& timeline, bool phone,
                                     float* buttons_width = nullptr);

// A replay card of the last shot: its frame, the camera's name above.
void paint_camera_card(const ImRect& r, std::string_view name, std::optional<ImTextureID> texture,
                       std::uint16_t rotation);

inline ImTextureID texture_id(ui::replay::Texture t) { return reinterpret_cast<ImTextureID>(t); }

}  // namespace brivane::dashboard::replay
