#pragma once
// The top bar's logic, without the drawing: the tab table and what a tab
// click changes, the brand title and where it goes, the right-hand button row
// (which buttons, where, their icons and tooltips) and the texts and choices
// of its menus. The drawing layer asks these functions every frame and paints
// what they answer.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/cards.hpp"
#include "brivane/ui/nav.hpp"
#include "brivane/ui/states.hpp"
#include "skelder/types.hpp"

namespace brivane::config {
struct BrivaneConfig;
}
namespace skelder::message {
struct StateKey;
struct SkpMessage;
}  // namespace skelder::message

namespace brivane::ui {
struct BrivaneApp;
struct Battery;
using Rgb = std::uint32_t;  // 0xRRGGBB
}  // namespace brivane::ui

namespace brivane::ui::topbar {

using skelder::types::Club;

// A rectangle in points.
struct Box {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  float centre_x() const { return (min_x + max_x) / 2; }
  float centre_y() const { return (min_y + max_y) / 2; }
  bool operator==(const Box&) const = default;
};

// --- Tabs -------------------------------------------------------------------

using ui::Page;
using ui::Pane;

// The value stored under `shots_pane`: "data" or "cameras".
std::string_view pane_word(Pane pane);

struct Tab {
  std::string_view id;
  std::string_view label;  // also the tooltip
  std::string_view icon;
};
// Shots, Cameras, Settings, Log: the order on screen.
std::span<const Tab> tabs();

// What the tabs are drawn from.
struct TabInputs {
  Page page = Page::Shots;
  Pane pane = Pane::Data;
  // Camera support reported and at least one saved camera.
  bool camera_available = false;
  // The settings form holds unsaved edits or a save is in flight.
  bool form_busy = false;
  // settings_alert at this frame's time.
  bool alert = false;
};

bool camera_available(bool cameras_supported, std::size_t saved_cameras);

struct TabState {
  bool enabled = false;
  bool selected = false;
  bool alert_dot = false;
  std::string_view tooltip;
  bool operator==(const TabState&) const = default;
};
TabState tab_state(const Tab& tab, const TabInputs& in);

// What a click on an enabled tab changes.
struct TabClick {
  Page page = Page::Shots;
  std::optional<Pane> pane;             // the new pane, when it changes
  bool clear_cameras_live = false;
  std::optional<std::string_view> store_pane;  // to store under `shots_pane`
  bool operator==(const TabClick&) const = default;
};
TabClick tab_click(std::string_view id);

// A card lost its connection less than its alert time ago: the row has an
// alert deadline after `now_ms`, has settled, is not turned off and is not
// connected.
bool settings_alert(const Cards& cards, std::uint64_t now_ms);

// Where the four tabs go inside `row`: 40 x 40 tabs 6 apart starting 12 in
// (the top bar), or four quarters of the width, 44 high (the narrow row);
// square tabs or a row at least `least` high (a touch target's height).
struct TabLayout {
  std::array<Box, 4> tabs{};
  std::array<Box, 4> underlines{};  // the selection underline of each tab
  float end_x = 0;                  // the right end of the last tab
};
TabLayout tab_layout(const Box& row, bool full_width, float least = 0);

// The alert dot's centre on a tab, and its radius.
inline constexpr float kAlertDotRadius = 3.5f;
std::array<float, 2> alert_dot_centre(const Box& tab);

// Tab icon tint: disabled, selected or hovered (also the hover variant), idle.
Rgb tab_icon_colour(bool enabled, bool selected, bool hovered);
// Whether the icon is painted in its hover variant.
bool tab_icon_hover_variant(bool enabled, bool selected, bool hovered);
// A top-bar control's background (corner radius 8), none when unpainted.
std::optional<Rgb> control_background(bool selected, bool enabled, bool hovered);

// --- Brand title --------------------------------------------------------------

struct TitleSection {
  std::string text;
  float size = 0;     // points
  Rgb colour = 0;
  float spacing = 0;  // extra letter spacing
  bool operator==(const TitleSection&) const = default;
};
struct TitleText {
  std::vector<TitleSection> sections;
  Rgb accent = 0;
  bool operator==(const TitleText&) const = default;
};
TitleText brand_title();

// Where the title goes; none when it does not fit with 24 of space on both
// sides. `tabs_end` is the right end of the tab row (ignored in a narrow
// window, where the bar's left edge counts instead), `buttons_start` the
// left edge of the button row.
struct TitlePlacement {
  Box box;
  std::array<float, 2> dot{};  // the accent dot's centre, radius 4
  float text_x = 0;
  float text_y = 0;  // top of the text
  bool operator==(const TitlePlacement&) const = default;
};
inline constexpr float kTitleDotRadius = 4;
std::optional<TitlePlacement> place_title(const Box& bar, float text_width, float text_height, float tabs_end,
                                          float buttons_start, bool narrow);

// --- Button row ---------------------------------------------------------------

enum class Button : std::uint8_t { Batteries, Follow, AutoChip, ShotType, Club, Golfer };
using ui::Menu;

std::string_view button_id(Button b);  // "energy", "follow", "auto-chip", "shot-type", "club", "golfer"
// The button's menu; none for follow turns.
std::optional<Menu> button_menu(Button b);
// A click on a button: its menu when another (or none) was open, none when
// its own was.
Menu toggle_menu(Menu open, Button clicked);

struct ButtonConditions {
  bool has_batteries = false;
  std::size_t known_golfers = 0;
  bool settings_loaded = false;
  bool auto_chip_on = false;         // the saved `simulation.auto_chip`
  bool shot_type_available = false;  // of the saved settings
};
// The conditions from the saved settings (null while none are loaded).
ButtonConditions button_conditions(bool has_batteries, std::size_t known_golfers,
                                   const config::BrivaneConfig* saved);

struct ButtonRow {
  std::vector<Button> kinds;  // left to right
  // No follow-turns button: following turns is forced on.
  bool force_follow_on = false;
  bool operator==(const ButtonRow&) const = default;
};
ButtonRow button_row(const ButtonConditions& c);

// The row's buttons (40, or 44 in a narrow window, and at least `least`
// square; 6 apart, vertically centred) ending 12 left of the bar's right
// edge but never starting left of `free_start` + 6. `start_x` is the row's
// left edge.
struct RowLayout {
  std::vector<Box> buttons;
  float start_x = 0;
};
RowLayout row_layout(const Box& bar, float free_start, std::size_t count, bool narrow, float least = 0);

// Button icon tint and the label colour for text drawn on the icon.
Rgb button_icon_colour(bool enabled, bool open_or_hovered);
Rgb button_label_colour(bool enabled, bool open_or_hovered);

// " (<name>, up)" when a golfer is up with a known name and the view is not
// already on that golfer; else "".
std::string up_suffix(std::optional<std::string_view> up_name, bool viewing_up);

// The batteries button's readings: the hub's own cards in device-card order,
// then the cards of other programs on the bus. The button shows while there
// is any.
std::vector<Battery> battery_readings(const BrivaneApp& app);

// Batteries button: the icon and its tint by the lowest reading (none: the
// normal icon colours).
struct BatteryIcon {
  std::string_view icon;
  std::optional<Rgb> tint;
  bool operator==(const BatteryIcon&) const = default;
};
BatteryIcon battery_icon(const std::vector<Battery>& readings);

// Follow-turns button.
std::string_view follow_icon(bool following);
// `up_name`: the up golfer's display name, none when no golfer is up.
std::string follow_tooltip(bool following, bool viewing_up, std::optional<std::string_view> up_name,
                           std::string_view viewed_name);
std::string_view follow_toast(bool now_following);

// Auto-chip button.
std::optional<std::string> auto_chip_blocked(const Cards& cards, bool chip_in_flight);
struct AutoChipButton {
  bool enabled = false;
  std::string_view icon;
  std::string tooltip;
  bool operator==(const AutoChipButton&) const = default;
};
AutoChipButton auto_chip_button(const std::optional<std::string>& blocked, std::string_view suffix);
// A blocked button closes its open menu.
Menu auto_chip_menu_after(Menu open, bool blocked);
// The distances offered, in yards, and a row's text ("1 Yard").
std::span<const std::uint32_t> auto_chip_distances();
std::string auto_chip_label(std::uint32_t yards);

// Shot-type button: "putting" 2, "chipping" 1, anything else 0.
std::uint8_t mode_of(std::string_view mode_text);
std::string_view mode_word(std::uint8_t index);   // "full", "chipping", "putting"
std::string_view mode_label(std::uint8_t index);  // "Full", "Chip", "Putt"
std::string_view mode_icon(std::uint8_t index);   // "shot-type-full", ...
std::string shot_type_tooltip(std::uint8_t index, std::string_view suffix);
inline constexpr std::string_view kShotTypeHint =
    "Used as a hint by some launch monitors for the type of shot to expect.";
// The hint's wrap width: 0.6 of its one-line width, rounded up.
float hint_wrap_width(float one_line_width);
// The hint box's top left corner, given its width and the screen's left and
// right edges.
std::array<float, 2> hint_position(bool narrow, const Box& icon, const Box& menu, float box_width,
                                   float screen_left, float screen_right);

// Club button.
std::string_view club_icon(std::optional<Club> club);
std::string club_tooltip(std::optional<Club> club, std::string_view suffix);
// The bag of the golfer up: empty with none up; the configured golfer's for
// one of the hub's own ids; else the bag of its golfer profile on the bus,
// falling back to the configured golfer's.
std::vector<Club> up_bag(const config::BrivaneConfig* saved, const States& states,
                         std::optional<std::string_view> turn_golfer);
// The 33 clubs in bag order that the menu offers: all with an empty bag,
// else those in the bag plus the current club.
std::vector<Club> offered_clubs(std::span<const Club> bag, std::optional<Club> current);
// The offered clubs in their six rows (drivers, woods, hybrids, irons,
// wedges, putter), empty rows left out.
std::vector<std::vector<Club>> club_rows(std::span<const Club> offered);

// Golfer button: "Golfer: <name>", or "Golfer" without a golfer.
std::string golfer_tooltip(std::optional<std::string_view> name);

}  // namespace brivane::ui::topbar
