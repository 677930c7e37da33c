/*
 * Works out what the top bar shows and where, while drawing and input stay with the caller. Most
 * functions are pure: inputs such as page, pane, cards and saved settings go in, and colours,
 * icons, texts, boxes or the next open menu come out. Tabs are laid out first; the end_x of
 * tab_layout and the start_x of row_layout can then bound the title in place_title. For the club
 * menu, up_bag feeds offered_clubs, whose result club_rows splits into rows. No state is kept
 * between calls.
 */
#include "brivane/ui/topbar.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/config/root.hpp"
#include "brivane/config/routes.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "skelder/message.hpp"

namespace brivane::ui::topbar {
namespace {

constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kIdle = 0x94A2B6;
constexpr Rgb kDisabled = 0x5C6A7E;
constexpr Rgb kDark = 0x0D121B;
constexpr Rgb kSelectedFill = 0x1E293A;
constexpr Rgb kHoverFill = 0x212C3E;
constexpr Rgb kGreen = 0x34D378;
constexpr Rgb kRed = 0xF35B63;
constexpr Rgb kAmber = 0xF7C948;

constexpr std::array<Tab, 4> kTabs{{
    {"shots", "Shots", "nav-shots"},
    {"cameras", "Cameras", "nav-cameras"},
    {"settings", "Settings", "nav-settings"},
    {"log", "Log", "nav-log"},
}};

constexpr std::string_view kBusyTip = "Save or discard the Settings edits first.";
constexpr std::string_view kNoCameraTip = "No cameras. Add one in Settings, Cameras";

// The last club of each of the six menu rows.
constexpr std::array<Club, 6> kRowEnds{Club::MiniDriver, Club::Wood9,    Club::Hybrid9,
                                       Club::Iron9,      Club::LobWedge, Club::Putter};

constexpr std::array<std::uint32_t, 3> kChipYards{1, 3, 5};

// Finds the first row whose last club is not before c. This relies on the order of the Club enum
// matching kRowEnds and on no club coming after Putter, or the loop would run past the array.
std::size_t row_of(Club c) {
  std::size_t i = 0;
  while (static_cast<int>(c) > static_cast<int>(kRowEnds[i])) ++i;
  return i;
}

float clamp_into_screen(float x, float width, float screen_left, float screen_right) {
  x = std::min(x, screen_right - 4 - width);
  // The left margin is applied last, so it wins when the box is wider than the screen: the box
  // then starts 4 from the left and overflows on the right.
  return std::max(x, screen_left + 4);
}

}  // namespace

// --- Tabs -------------------------------------------------------------------

std::string_view pane_word(Pane pane) { return pane == Pane::Cameras ? "cameras" : "data"; }

std::span<const Tab> tabs() { return kTabs; }

bool camera_available(bool cameras_supported, std::size_t saved_cameras) {
  return cameras_supported && saved_cameras > 0;
}

// Unsaved form edits disable every tab, whereas missing cameras disable just the Cameras tab. The
// tooltip follows the same priority: the busy reason first, then the camera reason, then the plain
// label.
TabState tab_state(const Tab& tab, const TabInputs& in) {
  TabState s;
  const bool cameras = tab.id == "cameras";
  s.enabled = !in.form_busy && (!cameras || in.camera_available);
  if (tab.id == "shots") {
    // Without a camera the pane is ignored, so Shots stays highlighted even if the remembered pane
    // is Cameras. The Cameras test below is the exact opposite, which keeps the two from being
    // selected together.
    s.selected = in.page == Page::Shots && (!in.camera_available || in.pane == Pane::Data);
  } else if (cameras) {
    s.selected = in.page == Page::Shots && in.camera_available && in.pane == Pane::Cameras;
  } else if (tab.id == "settings") {
    s.selected = in.page == Page::Settings;
  } else {
    s.selected = in.page == Page::Log;
  }
  s.alert_dot = tab.id == "settings" && in.alert;
  if (in.form_busy) {
    s.tooltip = kBusyTip;
  } else if (cameras && !in.camera_available) {
    s.tooltip = kNoCameraTip;
  } else {
    s.tooltip = tab.label;
  }
  return s;
}

// Ids other than the first three fall through to the Log page, as they do in tab_state, so a new
// tab needs a branch in both.
TabClick tab_click(std::string_view id) {
  if (id == "shots") return {Page::Shots, Pane::Data, true, pane_word(Pane::Data)};
  if (id == "cameras") return {Page::Shots, Pane::Cameras, false, pane_word(Pane::Cameras)};
  if (id == "settings") return {Page::Settings, std::nullopt, false, std::nullopt};
  return {Page::Log, std::nullopt, false, std::nullopt};
}

bool settings_alert(const Cards& cards, std::uint64_t now_ms) {
  // One card is enough. It must have an alert time still ahead of now_ms, have been connected at
  // some point, not be turned off, and not be connected now; a device that never connected raises
  // no alert.
  return std::ranges::any_of(cards, [&](const auto& kv) {
    const CardEntry& e = kv.second;
    return e.alert_at && *e.alert_at > now_ms && e.ever_connected && !e.turned_off &&
           e.last_status != ActorStatus::Connected;
  });
}

TabLayout tab_layout(const Box& row, bool full_width, float least) {
  TabLayout out;
  // In full width the four tabs share the row equally with no gaps, and the divisor 4 has to match
  // the number of tabs. Otherwise each is at least 40 wide, or wider if least asks for it.
  const float width = full_width ? row.width() / 4 : std::max(40.0f, least);
  const float height = std::max(full_width ? 44.0f : 40.0f, least);
  const float gap = full_width ? 0 : 6;
  const float top = row.centre_y() - height / 2;
  float x = full_width ? row.min_x : row.min_x + 12;
  for (std::size_t i = 0; i < out.tabs.size(); ++i) {
    out.tabs[i] = Box{x, top, x + width, top + height};
    const float c = x + width / 2;
    // The underline is 24 wide and 3 high, centred on the tab. It sits on the row's top edge in
    // full width and on the bottom edge otherwise.
    out.underlines[i] = full_width ? Box{c - 12, row.min_y, c + 12, row.min_y + 3}
                                   : Box{c - 12, row.max_y - 3, c + 12, row.max_y};
    x += width + gap;
  }
  // Takes back the gap added after the last tab. With min_x 0 and 40-wide tabs, x starts at 12 and
  // ends the loop at 196, so end_x is 190, the right edge of the fourth tab.
  out.end_x = x - gap;
  return out;
}

std::array<float, 2> alert_dot_centre(const Box& tab) { return {tab.centre_x() + 13, tab.centre_y() - 13}; }

Rgb tab_icon_colour(bool enabled, bool selected, bool hovered) {
  if (!enabled) return kDisabled;
  return selected || hovered ? kWhite : kIdle;
}

// Follows the same condition that makes tab_icon_colour return white, so the icon variant and its
// colour change together.
bool tab_icon_hover_variant(bool enabled, bool selected, bool hovered) { return enabled && (selected || hovered); }

std::optional<Rgb> control_background(bool selected, bool enabled, bool hovered) {
  // Selection is tested before enabled, so a selected control keeps its fill even while it is
  // disabled.
  if (selected) return kSelectedFill;
  if (enabled && hovered) return kHoverFill;
  return std::nullopt;
}

// --- Brand title --------------------------------------------------------------

TitleText brand_title() {
  return TitleText{{{"BRIVANE", 15, kGreen, 2.5f}, {"  v0.3.1", 11, kDisabled, 0}}, kGreen};
}

std::optional<TitlePlacement> place_title(const Box& bar, float text_width, float text_height, float tabs_end,
                                          float buttons_start, bool narrow) {
  // The extra 16 is the room left of the text for the dot, which is centred 5 from the box's left
  // edge.
  const float w = text_width + 16;
  const float h = std::max(text_height, 10.0f);
  // When narrow, the title is centred between the bar's left edge and the buttons; otherwise it is
  // centred on the whole bar, whatever the tabs and buttons take up.
  const float cx = narrow ? (bar.min_x + buttons_start) / 2 : bar.centre_x();
  const float cy = bar.centre_y();
  TitlePlacement p;
  p.box = Box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  const float left_end = narrow ? bar.min_x : tabs_end;
  // The title is left out rather than squeezed when either side has less than 24 free. For a bar
  // from 0 to 1000, text 100 wide gives a box from 442 to 558; with tabs ending at 190 and buttons
  // starting at 700, the gaps are 252 and 142, so it fits.
  if (p.box.min_x - left_end < 24 || buttons_start - p.box.max_x < 24) return std::nullopt;
  p.dot = {p.box.min_x + 5, cy};
  p.text_x = p.box.min_x + 16;
  p.text_y = cy - text_height / 2;
  return p;
}

// --- Button row ---------------------------------------------------------------

std::string_view button_id(Button b) {
  switch (b) {
    case Button::Batteries: return "energy";
    case Button::Follow: return "follow";
    case Button::AutoChip: return "auto-chip";
    case Button::ShotType: return "shot-type";
    case Button::Club: return "club";
    case Button::Golfer: return "golfer";
  }
  return "";
}

std::optional<Menu> button_menu(Button b) {
  switch (b) {
    case Button::Batteries: return Menu::Batteries;
    case Button::Follow: return std::nullopt;
    case Button::AutoChip: return Menu::AutoChip;
    case Button::ShotType: return Menu::ShotType;
    case Button::Club: return Menu::Club;
    case Button::Golfer: return Menu::Golfer;
  }
  return std::nullopt;
}

// At most one menu is open at a time: clicking a button opens its menu in place of the current
// one, or closes it if it was already open. Follow has no menu, so clicking it leaves the open
// menu alone.
Menu toggle_menu(Menu open, Button clicked) {
  auto mine = button_menu(clicked);
  if (!mine) return open;
  return open == *mine ? Menu::None : *mine;
}

ButtonConditions button_conditions(bool has_batteries, std::size_t known_golfers,
                                   const config::BrivaneConfig* saved) {
  ButtonConditions c;
  c.has_batteries = has_batteries;
  c.known_golfers = known_golfers;
  c.settings_loaded = saved != nullptr;
  // Without saved settings the two flags keep their defaults; button_row also checks
  // settings_loaded before it reads them.
  if (saved != nullptr) {
    c.auto_chip_on = saved->simulation.auto_chip;
    c.shot_type_available = config::rules::shot_type_available(*saved);
  }
  return c;
}

// The push order is the order on screen, left to right. Club and Golfer are always present, so the
// row is never empty.
ButtonRow button_row(const ButtonConditions& c) {
  ButtonRow row;
  if (c.has_batteries) row.kinds.push_back(Button::Batteries);
  if (c.known_golfers > 1) row.kinds.push_back(Button::Follow);
  if (c.settings_loaded && c.auto_chip_on) row.kinds.push_back(Button::AutoChip);
  if (c.settings_loaded && c.shot_type_available) row.kinds.push_back(Button::ShotType);
  row.kinds.push_back(Button::Club);
  row.kinds.push_back(Button::Golfer);
  // With one golfer or none there is no Follow button to turn following back on, so the caller is
  // told to force it on.
  row.force_follow_on = c.known_golfers <= 1;
  return row;
}

RowLayout row_layout(const Box& bar, float free_start, std::size_t count, bool narrow, float least) {
  const float size = std::max(narrow ? 44.0f : 40.0f, least);
  const float gap = 6;
  // Zero is handled apart because count is unsigned and count - 1 would wrap to a huge number.
  const float total = count == 0 ? 0 : static_cast<float>(count) * size + static_cast<float>(count - 1) * gap;
  RowLayout out;
  // Right-aligned with a margin of 12, but never starting closer than 6 to free_start. Two 40-wide
  // buttons total 86, so with max_x 1000 the row starts at 902 and ends at 988.
  out.start_x = std::max(bar.max_x - 12 - total, free_start + 6);
  const float top = bar.centre_y() - size / 2;
  float x = out.start_x;
  for (std::size_t i = 0; i < count; ++i) {
    out.buttons.push_back(Box{x, top, x + size, top + size});
    x += size + gap;
  }
  return out;
}

Rgb button_icon_colour(bool enabled, bool open_or_hovered) {
  if (!enabled) return kDisabled;
  return open_or_hovered ? kWhite : kIdle;
}

Rgb button_label_colour(bool enabled, bool open_or_hovered) {
  if (!enabled) return kDisabled;
  return open_or_hovered ? kDark : kIdle;
}

// Names the golfer up only when someone else is being viewed; an unknown or empty name also gives
// no suffix.
std::string up_suffix(std::optional<std::string_view> up_name, bool viewing_up) {
  if (!up_name || up_name->empty() || viewing_up) return {};
  return " (" + std::string(*up_name) + ", up)";
}

std::vector<Battery> battery_readings(const BrivaneApp& app) {
  std::vector<Battery> out = batteries(app.cards, app.device_cards());
  const auto remotes = remote_cards(app.states, app.hub_actor, app.actor_cards, conflicts(app.states));
  for (auto& b : remote_batteries(remotes)) out.push_back(std::move(b));
  return out;
}

BatteryIcon battery_icon(const std::vector<Battery>& readings) {
  // This early return is needed because the minimum of an empty list could not be dereferenced
  // below.
  if (readings.empty()) return {"energy", std::nullopt};
  // The weakest battery decides the icon: 9 percent gives red, 10 to 19 amber, and 20 or more the
  // plain icon without a colour of its own.
  auto low = std::ranges::min_element(readings, {}, &Battery::percent)->percent;
  if (low < 10) return {"energy-filled", kRed};
  if (low < 20) return {"energy-filled", kAmber};
  return {"energy", std::nullopt};
}

std::string_view follow_icon(bool following) { return following ? "follow-on" : "follow-off"; }

std::string follow_tooltip(bool following, bool viewing_up, std::optional<std::string_view> up_name,
                           std::string_view viewed_name) {
  if (following) return "Following turns: on. The view moves to the golfer up.";
  if (viewing_up) {
    return "Following turns: off. The view stays on " + std::string(up_name ? *up_name : "the golfer up") +
           " when the turn changes.";
  }
  std::string out = "Following turns: off. Viewing " + std::string(viewed_name) + "; ";
  if (!up_name) return out + "no golfer is up.";
  return out + std::string(*up_name) + " is up.";
}

std::string_view follow_toast(bool now_following) {
  return now_following ? "Following turns: on." : "Following turns: off.";
}

// Returns the reason for blocking, or nullopt when a chip may be sent. A chip in flight is tested
// first, so its message wins over the missing simulator. The result feeds auto_chip_button, which
// shows the reason as its tooltip.
std::optional<std::string> auto_chip_blocked(const Cards& cards, bool chip_in_flight) {
  if (chip_in_flight) return "Sending the chip\u2026";
  if (simulator_connected(cards)) return std::nullopt;
  return "Auto-Chip: no simulator connected. Connect an Open Connect Client first.";
}

AutoChipButton auto_chip_button(const std::optional<std::string>& blocked, std::string_view suffix) {
  AutoChipButton b;
  b.enabled = !blocked;
  b.icon = b.enabled ? "auto-chip-on" : "auto-chip-off";
  b.tooltip = blocked ? *blocked
                      : std::string("Send a short straight chip to the sim, for chips your launch monitor can't read.");
  b.tooltip += suffix;
  return b;
}

// Closes the Auto-Chip menu once sending becomes blocked, and leaves any other open menu
// untouched.
Menu auto_chip_menu_after(Menu open, bool blocked) {
  return open == Menu::AutoChip && blocked ? Menu::None : open;
}

std::span<const std::uint32_t> auto_chip_distances() { return kChipYards; }

std::string auto_chip_label(std::uint32_t yards) { return std::to_string(yards) + " Yard"; }

// Maps mode text to the index used by mode_word, mode_label and mode_icon. Unknown text becomes 0,
// and those functions in turn treat any index other than 1 or 2 as full.
std::uint8_t mode_of(std::string_view mode_text) {
  if (mode_text == "putting") return 2;
  if (mode_text == "chipping") return 1;
  return 0;
}

std::string_view mode_word(std::uint8_t index) {
  return index == 2 ? "putting" : index == 1 ? "chipping" : "full";
}

std::string_view mode_label(std::uint8_t index) { return index == 2 ? "Putt" : index == 1 ? "Chip" : "Full"; }

std::string_view mode_icon(std::uint8_t index) {
  return index == 2 ? "shot-type-putt" : index == 1 ? "shot-type-chip" : "shot-type-full";
}

std::string shot_type_tooltip(std::uint8_t index, std::string_view suffix) {
  return "Shot Type: " + std::string(mode_label(index)) + std::string(suffix);
}

// At 60 percent of the one-line width the hint has to wrap. Rounding up keeps whole units: 201
// gives 121.
float hint_wrap_width(float one_line_width) { return std::ceil(one_line_width * 0.6f); }

std::array<float, 2> hint_position(bool narrow, const Box& icon, const Box& menu, float box_width,
                                   float screen_left, float screen_right) {
  if (narrow) return {clamp_into_screen(icon.min_x, box_width, screen_left, screen_right), icon.max_y + 4};
  // Prefers the space left of the menu, 20 away from it, if the box still clears the screen's left
  // margin. With menu.min_x 300, a 200-wide box and screen_left 0, x is 80. With menu.min_x 200 it
  // would be -20, so the hint goes below the menu instead.
  if (menu.min_x - 20 - box_width >= screen_left + 4) return {menu.min_x - 20 - box_width, menu.min_y - 11};
  return {clamp_into_screen(menu.min_x - 11, box_width, screen_left, screen_right), menu.max_y + 15};
}

std::string_view club_icon(std::optional<Club> club) {
  if (!club) return "club-none";
  switch (row_of(*club)) {
    case 0: return "club-driver";
    case 1: return "club-wood";
    case 2: return "club-hybrid";
    case 3: return "club-iron";
    case 4: return "club-wedge";
    default: return "club-putter";
  }
}

std::string club_tooltip(std::optional<Club> club, std::string_view suffix) {
  return "Club: " + std::string(club ? club_name(club) : "none") + std::string(suffix);
}

// Finds the clubs of the golfer whose turn it is. An own golfer's bag comes from the saved
// settings; for others a published profile with the same id comes first and the settings are the
// fallback. An empty result makes offered_clubs offer every club.
std::vector<Club> up_bag(const config::BrivaneConfig* saved, const States& states,
                         std::optional<std::string_view> turn_golfer) {
  if (!turn_golfer) return {};
  auto configured = [&]() -> std::vector<Club> {
    if (saved == nullptr) return {};
    const auto* g = config::rules::golfer_of(*saved, *turn_golfer);
    return g != nullptr ? g->bag : std::vector<Club>{};
  };
  if (config::rules::is_own_golfer_id(*turn_golfer)) return configured();
  for (const auto& [key, msg] : states) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    const auto* p = msg.body.get_if<skelder::kinds::GolferProfile>();
    if (p != nullptr && p->id.text() == *turn_golfer) return p->bag;
  }
  return configured();
}

std::vector<Club> offered_clubs(std::span<const Club> bag, std::optional<Club> current) {
  std::vector<Club> out;
  // Walks the enum rather than the bag, so the result is in enum order and without duplicates,
  // whatever order the bag has. The current club is kept even if the bag lacks it.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(Club::Putter); ++i) {
    const auto c = static_cast<Club>(i);
    if (bag.empty() || std::ranges::find(bag, c) != bag.end() || current == c) out.push_back(c);
  }
  return out;
}

std::vector<std::vector<Club>> club_rows(std::span<const Club> offered) {
  std::array<std::vector<Club>, 6> rows;
  for (Club c : offered) rows[row_of(c)].push_back(c);
  std::vector<std::vector<Club>> out;
  for (auto& r : rows) {
    // Empty rows are dropped, so a position in the result need not match the index from row_of.
    if (!r.empty()) out.push_back(std::move(r));
  }
  return out;
}

std::string golfer_tooltip(std::optional<std::string_view> name) {
  return name ? "Golfer: " + std::string(*name) : std::string("Golfer");
}

}  // namespace brivane::ui::topbar
