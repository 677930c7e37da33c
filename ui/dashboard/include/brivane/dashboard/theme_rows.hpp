#pragma once
// Rows built only from theme widgets that other screens run in their own
// layout: the club grid of the club menu, the replay player's clip
// download button and the camera settings form's camera row.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <functional>

#include "brivane/gui/theme.hpp"

#include "skelder/types.hpp"

namespace brivane::ui {
struct CameraList;
}

namespace brivane::dashboard {

using skelder::types::Club;

// One pill per club, its code as text, the current one selected; a click
// writes the club to `picked` (also the current one). Pills wrap onto a new
// line where the next one would pass `wrap_width` from the row's start.
void club_grid(std::span<const Club> clubs, std::optional<Club> current, std::optional<Club>& picked, float wrap_width);

// The download icon beside a replay camera heading; a click opens the
// shot's clip of that camera (AVI) in the same tab.
void clip_download_button(std::string_view shot_id, std::string_view camera_key);

// The camera settings form's entry for one camera: the camera list's key
// (empty: none picked) and the camera's remembered name.
struct CameraRowEntry {
  std::string key;
  std::optional<std::string> name;
};

// The drop-down's closed text: the listed camera's name, else the
// remembered name or the key with " (not connected)", else "Pick a camera".
std::string camera_closed_text(const CameraRowEntry& entry, const ui::CameraList& cameras);

// The row: the form's `field_label` "Camera:" with its tooltip, the
// drop-down "camera_<section id>" `width` wide whose open list the form
// draws (`open_list`), then the refresh icon, or a spinner while the list is
// fetched. `refresh` is set to whether the icon was clicked this frame
// (left alone while the spinner shows).
void camera_row(std::string_view section_id, const CameraRowEntry& entry, const ui::CameraList& cameras, float width,
                bool& refresh, const std::function<gui::theme::Response(std::string_view)>& field_label,
                const std::function<void()>& open_list);

}  // namespace brivane::dashboard
