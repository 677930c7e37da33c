#pragma once
// A camera's clip card in the Shots tab's cards view.

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::replay {

// Paints the camera's looping clip of the focused shot in `r`: sizes the
// card's pictures to the rectangle, moves its clock, asks for missing clip
// data and a repaint when its next frame falls due (both only while no
// replay window is open).
void camera_card(ui::BrivaneApp& app, const ImRect& r, std::string_view camera);

}  // namespace brivane::dashboard::replay
