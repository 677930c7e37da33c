#pragma once
// The cameras' live pictures: one live column (heading, picture turned by
// the camera's rotation with the skeleton or the body-tracking state band
// over it, or a placeholder with the card's state), the live column of the
// Shots tab with its posture tiles, and the small picture of a device card.

#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/theme.hpp"

namespace brivane::config {
struct CameraSection;
}
namespace brivane::ui {
struct BrivaneApp;
struct CardEntry;
struct LiveView;
}  // namespace brivane::ui

namespace brivane::dashboard::cameras {

// One live column `width` wide for the camera (its card key) and section.
void camera_column(ui::BrivaneApp& app, std::string_view camera, const config::CameraSection& section, float width);
// The Shots tab's live column: the column and, while `live_mode`, the
// camera's posture tiles 8 points below.
void live_column(ui::BrivaneApp& app, std::string_view camera, const config::CameraSection& section, float width,
                 bool live_mode);

// A band along the bottom of `r` with the text; hovering it is sensed.
gui::theme::Response status_band(const ImRect& r, std::string_view text);
// The card's state badge (and its error) centred over a placeholder `r`.
void status_over(const ImRect& r, const ui::CardEntry& row, std::uint64_t now_ms);
// The camera's live picture in a device card, as wide as fits the available
// region, turned by `rotation`; nothing before the first frame.
void card_picture(ui::BrivaneApp& app, std::string_view camera, ui::LiveView& view, std::uint16_t rotation);

}  // namespace brivane::dashboard::cameras
