#pragma once
// Rows built only from theme widgets that other screens run in their own
// layout: the club grid of the club menu and the replay player's clip
// download button.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/types.hpp"

namespace brivane::dashboard {

using skelder::types::Club;

// One pill per club, its code as text, the current one selected; a click
// writes the club to `picked` (also the current one). Pills wrap onto a new
// line where the next one would pass `wrap_width` from the row's start.
void club_grid(std::span<const Club> clubs, std::optional<Club> current, std::optional<Club>& picked,
               float wrap_width);

// The download icon beside a replay camera heading; a click opens the
// shot's clip of that camera (AVI) in the same tab.
void clip_download_button(std::string_view shot_id, std::string_view camera_key);

}  // namespace brivane::dashboard
