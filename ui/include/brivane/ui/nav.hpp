#pragma once
// Where the dashboard is: the page shown, the Shots page's pane and the top
// bar's open menu.

#include <cstdint>

namespace brivane::ui {

// The Cameras tab is the Shots page with the cameras pane.
enum class Page : std::uint8_t { Settings, Shots, Log };
// The Shots page's pane: the shot view or the cameras.
enum class Pane : std::uint8_t { Data, Cameras };
// Which top-bar menu is open; at most one.
enum class Menu : std::uint8_t { Batteries = 0, AutoChip = 1, ShotType = 2, Club = 3, Golfer = 4, None = 5 };

}  // namespace brivane::ui
