#include "brivane/ui/topbar.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "skelder/message.hpp"

namespace brivane::ui::topbar {
namespace {

using skelder::message::SkpMessage;
using skelder::message::StateKey;
using skelder::message::StateKind;

TabState state_of(std::string_view id, const TabInputs& in) {
  for (const Tab& t : tabs()) {
    if (t.id == id) return tab_state(t, in);
  }
  ADD_FAILURE() << "no tab " << id;
  return {};
}

TEST(Tabs, TableInScreenOrder) {
  std::vector<std::string> got;
  for (const Tab& t : tabs()) got.push_back(std::string(t.id) + "|" + std::string(t.label) + "|" + std::string(t.icon));
  EXPECT_EQ(got, (std::vector<std::string>{"shots|Shots|nav-shots", "cameras|Cameras|nav-cameras",
                                           "settings|Settings|nav-settings", "log|Log|nav-log"}));
}

TEST(Tabs, BusyFormDisablesEveryTabWithTheSameTip) {
  TabInputs in{.page = Page::Settings, .pane = Pane::Data, .camera_available = true, .form_busy = true};
  for (const Tab& t : tabs()) {
    auto s = tab_state(t, in);
    EXPECT_FALSE(s.enabled) << t.id;
    EXPECT_EQ(s.tooltip, "Save or discard the Settings edits first.") << t.id;
  }
  EXPECT_TRUE(state_of("settings", in).selected);
}

TEST(Tabs, CamerasNeedAnAvailableCamera) {
  EXPECT_FALSE(camera_available(true, 0));
  EXPECT_FALSE(camera_available(false, 2));
  EXPECT_TRUE(camera_available(true, 1));

  // Camera support but no saved camera: the pane stored is ignored.
  TabInputs none{.page = Page::Shots, .pane = Pane::Cameras, .camera_available = false};
  auto cams = state_of("cameras", none);
  EXPECT_FALSE(cams.enabled);
  EXPECT_FALSE(cams.selected);
  EXPECT_EQ(cams.tooltip, "No cameras. Add one in Settings, Cameras");
  EXPECT_TRUE(state_of("shots", none).selected);
  EXPECT_EQ(state_of("shots", none).tooltip, "Shots");

  TabInputs with = none;
  with.camera_available = true;
  EXPECT_TRUE(state_of("cameras", with).selected);
  EXPECT_EQ(state_of("cameras", with).tooltip, "Cameras");
  EXPECT_FALSE(state_of("shots", with).selected);
  with.pane = Pane::Data;
  EXPECT_TRUE(state_of("shots", with).selected);
  with.page = Page::Log;
  EXPECT_FALSE(state_of("shots", with).selected);
  EXPECT_TRUE(state_of("log", with).selected);
}

TEST(Tabs, AlertDotOnlyOnSettings) {
  TabInputs in{.alert = true};
  for (const Tab& t : tabs()) EXPECT_EQ(tab_state(t, in).alert_dot, t.id == "settings") << t.id;
}

TEST(Tabs, ClickEffects) {
  EXPECT_EQ(tab_click("shots"), (TabClick{Page::Shots, Pane::Data, true, "data"}));
  EXPECT_EQ(tab_click("cameras"), (TabClick{Page::Shots, Pane::Cameras, false, "cameras"}));
  EXPECT_EQ(tab_click("settings"), (TabClick{Page::Settings, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(tab_click("log"), (TabClick{Page::Log, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(tab_click("other").page, Page::Log);
}

TEST(Tabs, Colours) {
  EXPECT_EQ(tab_icon_colour(false, true, true), 0x5C6A7Eu);
  EXPECT_EQ(tab_icon_colour(true, true, false), 0xFFFFFFu);
  EXPECT_EQ(tab_icon_colour(true, false, true), 0xFFFFFFu);
  EXPECT_EQ(tab_icon_colour(true, false, false), 0x94A2B6u);
  EXPECT_FALSE(tab_icon_hover_variant(false, true, true));
  EXPECT_EQ(control_background(true, false, false), 0x1E293Au);
  EXPECT_EQ(control_background(false, true, true), 0x212C3Eu);
  EXPECT_EQ(control_background(false, false, true), std::nullopt);
  EXPECT_EQ(control_background(false, true, false), std::nullopt);
}

CardEntry lost(std::uint64_t alert_at) {
  CardEntry e;
  e.alert_at = alert_at;
  e.ever_connected = true;
  e.last_status = ActorStatus::Reconnecting;
  return e;
}

TEST(SettingsAlert, OnlyASettledLostCardBeforeItsDeadline) {
  struct Case {
    const char* name;
    CardEntry entry;
    bool alert;
  };
  CardEntry off = lost(2000), back = lost(2000), fresh = lost(2000), no_deadline = lost(0);
  off.turned_off = true;
  back.last_status = ActorStatus::Connected;
  fresh.ever_connected = false;
  no_deadline.alert_at.reset();
  const Case cases[] = {
      {"ahead", lost(1001), true},   {"exactly now", lost(1000), false}, {"past", lost(999), false},
      {"turned off", off, false},    {"connected again", back, false},   {"never connected", fresh, false},
      {"no deadline", no_deadline, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_alert(Cards{{"mevo.0", c.entry}}, 1000), c.alert) << c.name;
  }
  EXPECT_FALSE(settings_alert(Cards{}, 1000));
  EXPECT_TRUE(settings_alert(Cards{{"a.0", off}, {"b.0", lost(5000)}}, 1000));
}

TEST(TabLayout, TopBarAndNarrowRow) {
  auto top = tab_layout(Box{100, 0, 900, 60}, false);
  EXPECT_EQ(top.tabs[0], (Box{112, 10, 152, 50}));
  EXPECT_EQ(top.tabs[3], (Box{250, 10, 290, 50}));
  EXPECT_EQ(top.underlines[1], (Box{166, 57, 190, 60}));
  EXPECT_FLOAT_EQ(top.end_x, 290);
  EXPECT_EQ(alert_dot_centre(top.tabs[2]), (std::array<float, 2>{237, 17}));

  auto narrow = tab_layout(Box{0, 60, 400, 110}, true);
  EXPECT_EQ(narrow.tabs[0], (Box{0, 63, 100, 107}));
  EXPECT_EQ(narrow.tabs[3], (Box{300, 63, 400, 107}));
  EXPECT_EQ(narrow.underlines[3], (Box{338, 60, 362, 63}));
  EXPECT_FLOAT_EQ(narrow.end_x, 400);

  // A touch target of 50 points: square 50-point tabs on the bar, a
  // 50-point narrow row; one of 40 changes neither.
  auto touch = tab_layout(Box{100, 0, 900, 62}, false, 50);
  EXPECT_EQ(touch.tabs[0], (Box{112, 6, 162, 56}));
  EXPECT_EQ(touch.tabs[1], (Box{168, 6, 218, 56}));
  EXPECT_FLOAT_EQ(touch.end_x, 330);
  EXPECT_EQ(tab_layout(Box{0, 60, 400, 110}, true, 50).tabs[0], (Box{0, 60, 100, 110}));
  EXPECT_EQ(tab_layout(Box{100, 0, 900, 60}, false, 40).tabs[3], top.tabs[3]);
}

TEST(Title, BrandSections) {
  auto t = brand_title();
  ASSERT_EQ(t.sections.size(), 2u);
  EXPECT_EQ(t.sections[0], (TitleSection{"BRIVANE", 15, 0x34D378, 2.5f}));
  EXPECT_EQ(t.sections[1], (TitleSection{"  v0.3.1", 11, 0x5C6A7E, 0}));
  EXPECT_EQ(t.accent, 0x34D378u);
}

TEST(Title, PlacedOnlyWith24OnBothSides) {
  // Bar 0..1000, centre 500; text 84 wide gives a box of 100: 450..550.
  const Box bar{0, 0, 1000, 60};
  auto p = place_title(bar, 84, 20, 426, 574, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->box, (Box{450, 20, 550, 40}));
  EXPECT_EQ(p->dot, (std::array<float, 2>{455, 30}));
  EXPECT_FLOAT_EQ(p->text_x, 466);
  EXPECT_FLOAT_EQ(p->text_y, 20);
  EXPECT_FALSE(place_title(bar, 84, 20, 427, 574, false));
  EXPECT_FALSE(place_title(bar, 84, 20, 426, 573, false));
  // A low text still gets a box 10 high.
  EXPECT_FLOAT_EQ(place_title(bar, 84, 4, 0, 1000, false)->box.height(), 10);

  // Narrow: centred between the bar's left edge and the buttons; the tab
  // end plays no part.
  auto n = place_title(Box{0, 0, 400, 60}, 84, 20, 9999, 300, true);
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(n->box.centre_x(), 150);
  EXPECT_FALSE(place_title(Box{0, 0, 400, 60}, 84, 20, 0, 140, true));
}

TEST(ButtonRow, KindsFollowTheirConditions) {
  ButtonConditions none{};
  EXPECT_EQ(button_row(none), (ButtonRow{{Button::Club, Button::Golfer}, true}));

  ButtonConditions one_golfer{.has_batteries = true, .known_golfers = 1};
  EXPECT_EQ(button_row(one_golfer), (ButtonRow{{Button::Batteries, Button::Club, Button::Golfer}, true}));

  // The settings' flags count only once settings are loaded.
  ButtonConditions unloaded{.known_golfers = 2, .auto_chip_on = true, .shot_type_available = true};
  EXPECT_EQ(button_row(unloaded), (ButtonRow{{Button::Follow, Button::Club, Button::Golfer}, false}));

  ButtonConditions all{true, 3, true, true, true};
  EXPECT_EQ(button_row(all).kinds, (std::vector<Button>{Button::Batteries, Button::Follow, Button::AutoChip,
                                                         Button::ShotType, Button::Club, Button::Golfer}));

  config::BrivaneConfig saved;
  saved.simulation.auto_chip = true;
  auto from_saved = button_conditions(false, 0, &saved);
  EXPECT_TRUE(from_saved.settings_loaded);
  EXPECT_TRUE(from_saved.auto_chip_on);
  EXPECT_FALSE(from_saved.shot_type_available);
  EXPECT_FALSE(button_conditions(false, 0, nullptr).settings_loaded);
}

TEST(ButtonRow, RightAlignedButNeverOverTheFreeSpaceStart) {
  const Box bar{0, 0, 1000, 60};
  auto wide = row_layout(bar, 300, 3, false);
  EXPECT_FLOAT_EQ(wide.start_x, 1000 - 12 - 132);
  EXPECT_EQ(wide.buttons[0], (Box{856, 10, 896, 50}));
  EXPECT_EQ(wide.buttons[2], (Box{948, 10, 988, 50}));

  auto cramped = row_layout(bar, 900, 3, false);
  EXPECT_FLOAT_EQ(cramped.start_x, 906);
  EXPECT_FLOAT_EQ(cramped.buttons[2].max_x, 1038);

  auto narrow = row_layout(bar, 0, 2, true);
  EXPECT_EQ(narrow.buttons[1], (Box{944, 8, 988, 52}));

  // Touch targets of 50 points: 50-point squares; of 40, as without.
  auto touch = row_layout(bar, 300, 3, false, 50);
  EXPECT_FLOAT_EQ(touch.start_x, 1000 - 12 - 162);
  EXPECT_EQ(touch.buttons[2], (Box{938, 5, 988, 55}));
  EXPECT_EQ(row_layout(bar, 0, 2, true, 40).buttons[1], narrow.buttons[1]);
}

TEST(ButtonRow, MenusToggle) {
  EXPECT_EQ(toggle_menu(Menu::None, Button::Club), Menu::Club);
  EXPECT_EQ(toggle_menu(Menu::Club, Button::Club), Menu::None);
  EXPECT_EQ(toggle_menu(Menu::Club, Button::Golfer), Menu::Golfer);
  EXPECT_EQ(toggle_menu(Menu::ShotType, Button::Follow), Menu::ShotType);
  EXPECT_EQ(static_cast<int>(Menu::None), 5);
}

TEST(Buttons, IconAndLabelColours) {
  EXPECT_EQ(button_icon_colour(false, true), 0x5C6A7Eu);
  EXPECT_EQ(button_icon_colour(true, true), 0xFFFFFFu);
  EXPECT_EQ(button_icon_colour(true, false), 0x94A2B6u);
  EXPECT_EQ(button_label_colour(true, true), 0x0D121Bu);
  EXPECT_EQ(button_label_colour(false, false), 0x5C6A7Eu);
}

TEST(Buttons, BatteryIconByLowestReading) {
  auto icon = [](std::uint8_t low) {
    return battery_icon({Battery{"a", "A", 80}, Battery{"b", "B", low}});
  };
  EXPECT_EQ(battery_icon({}), (BatteryIcon{"energy", std::nullopt}));
  EXPECT_EQ(icon(9), (BatteryIcon{"energy-filled", 0xF35B63}));
  EXPECT_EQ(icon(10), (BatteryIcon{"energy-filled", 0xF7C948}));
  EXPECT_EQ(icon(19), (BatteryIcon{"energy-filled", 0xF7C948}));
  EXPECT_EQ(icon(20), (BatteryIcon{"energy", std::nullopt}));
}

TEST(Buttons, UpSuffix) {
  EXPECT_EQ(up_suffix("Ann", false), " (Ann, up)");
  EXPECT_EQ(up_suffix("Ann", true), "");
  EXPECT_EQ(up_suffix(std::nullopt, false), "");
  EXPECT_EQ(up_suffix("", false), "");
}

TEST(Buttons, FollowTurnsTexts) {
  EXPECT_EQ(follow_tooltip(true, false, "Ann", "Bob"), "Following turns: on. The view moves to the golfer up.");
  EXPECT_EQ(follow_tooltip(false, true, "Ann", "Ann"),
            "Following turns: off. The view stays on Ann when the turn changes.");
  EXPECT_EQ(follow_tooltip(false, true, std::nullopt, "No golfer"),
            "Following turns: off. The view stays on the golfer up when the turn changes.");
  EXPECT_EQ(follow_tooltip(false, false, std::nullopt, "Bob"), "Following turns: off. Viewing Bob; no golfer is up.");
  EXPECT_EQ(follow_tooltip(false, false, "Ann", "Bob"), "Following turns: off. Viewing Bob; Ann is up.");
  EXPECT_EQ(follow_icon(true), "follow-on");
  EXPECT_EQ(follow_icon(false), "follow-off");
  EXPECT_EQ(follow_toast(false), "Following turns: off.");
}

CardEntry card(ActorStatus status) { return CardEntry::rebased(ActorStatusResponse::make("", status), 0); }

TEST(Buttons, AutoChipBlockedAndItsMenuCloses) {
  const std::string none = "Auto-Chip: no simulator connected. Connect an Open Connect Client first.";
  EXPECT_EQ(auto_chip_blocked(Cards{}, false), none);
  EXPECT_EQ(auto_chip_blocked(Cards{{"openconnect_client.0", card(ActorStatus::Reconnecting)},
                                    {"pureplay_accessory.0", card(ActorStatus::Connected)}},
                              false),
            none);
  Cards linked{{"pureplay.1", card(ActorStatus::Connected)}};
  EXPECT_EQ(auto_chip_blocked(linked, false), std::nullopt);
  EXPECT_EQ(auto_chip_blocked(linked, true), "Sending the chip\u2026");

  auto open = auto_chip_button(std::nullopt, " (Ann, up)");
  EXPECT_EQ(open, (AutoChipButton{true, "auto-chip-on",
                                  "Send a short straight chip to the sim, for chips your launch monitor can't "
                                  "read. (Ann, up)"}));
  auto sending = auto_chip_button(auto_chip_blocked(linked, true), "");
  EXPECT_EQ(sending, (AutoChipButton{false, "auto-chip-off", "Sending the chip\u2026"}));

  EXPECT_EQ(auto_chip_menu_after(Menu::AutoChip, true), Menu::None);
  EXPECT_EQ(auto_chip_menu_after(Menu::AutoChip, false), Menu::AutoChip);
  EXPECT_EQ(auto_chip_menu_after(Menu::Club, true), Menu::Club);

  std::vector<std::string> labels;
  for (auto yards : auto_chip_distances()) labels.push_back(auto_chip_label(yards));
  EXPECT_EQ(labels, (std::vector<std::string>{"1 Yard", "3 Yard", "5 Yard"}));
}

TEST(Buttons, ShotType) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"putting", 2}, {"chipping", 1}, {"full", 0}, {"Putting", 0}, {"", 0}, {"chip", 0}};
  for (const auto& [text, index] : cases) EXPECT_EQ(mode_of(text), index) << text;
  EXPECT_EQ(shot_type_tooltip(1, " (Ann, up)"), "Shot Type: Chip (Ann, up)");
  EXPECT_EQ(mode_icon(2), "shot-type-putt");
  EXPECT_EQ(mode_word(2), "putting");
  EXPECT_EQ(mode_word(1), "chipping");
  EXPECT_EQ(mode_word(0), "full");
  EXPECT_FLOAT_EQ(hint_wrap_width(100.5f), 61);
}

TEST(Buttons, HintBoxPlacement) {
  const Box icon{700, 100, 714, 114};
  const Box menu{600, 80, 770, 300};
  // Room left of the menu: the top right corner 20 left of it, 11 above it.
  EXPECT_EQ(hint_position(false, icon, menu, 200, 0, 1000), (std::array<float, 2>{380, 69}));
  // Exactly 4 from the screen's left edge still counts as room.
  EXPECT_EQ(hint_position(false, icon, menu, 576, 0, 1000), (std::array<float, 2>{4, 69}));
  // No room: below the menu, pushed in from the right edge.
  EXPECT_EQ(hint_position(false, icon, menu, 577, 0, 1000), (std::array<float, 2>{419, 315}));
  EXPECT_EQ(hint_position(false, icon, Box{30, 80, 200, 300}, 100, 0, 1000), (std::array<float, 2>{19, 315}));
  // Narrow: under the icon, inside the right edge, never past the left one.
  EXPECT_EQ(hint_position(true, icon, menu, 200, 0, 800), (std::array<float, 2>{596, 118}));
  EXPECT_EQ(hint_position(true, icon, menu, 900, 0, 800), (std::array<float, 2>{4, 118}));
}

TEST(Clubs, IconsAndLongNames) {
  const std::tuple<std::optional<Club>, std::string_view, std::string_view> cases[] = {
      {std::nullopt, "club-none", "No club"},      {Club::Driver, "club-driver", "Driver"},
      {Club::MiniDriver, "club-driver", "Mini Driver"}, {Club::Wood2, "club-wood", "2 Wood"},
      {Club::Wood9, "club-wood", "9 Wood"},        {Club::Hybrid1, "club-hybrid", "1 Hybrid"},
      {Club::Iron1, "club-iron", "1 Iron"},        {Club::Iron9, "club-iron", "9 Iron"},
      {Club::PitchingWedge, "club-wedge", "Pitching Wedge"}, {Club::LobWedge, "club-wedge", "Lob Wedge"},
      {Club::Putter, "club-putter", "Putter"},
  };
  for (const auto& [club, icon, name] : cases) {
    EXPECT_EQ(club_icon(club), icon);
    EXPECT_EQ(club_name(club), name);
  }
  EXPECT_EQ(club_tooltip(Club::GapWedge, ""), "Club: Gap Wedge");
  EXPECT_EQ(club_tooltip(std::nullopt, " (Ann, up)"), "Club: none (Ann, up)");
}

TEST(Clubs, OfferedClubsAndTheirRows) {
  EXPECT_EQ(offered_clubs({}, std::nullopt).size(), 33u);
  const std::vector<Club> bag{Club::Putter, Club::Iron7, Club::Driver};
  EXPECT_EQ(offered_clubs(bag, Club::SandWedge),
            (std::vector<Club>{Club::Driver, Club::Iron7, Club::SandWedge, Club::Putter}));
  EXPECT_EQ(offered_clubs(bag, Club::Iron7), (std::vector<Club>{Club::Driver, Club::Iron7, Club::Putter}));

  auto all = club_rows(offered_clubs({}, std::nullopt));
  ASSERT_EQ(all.size(), 6u);
  const std::size_t sizes[] = {2, 8, 9, 9, 4, 1};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i].size(), sizes[i]) << i;
  EXPECT_EQ(all[1].front(), Club::Wood2);
  EXPECT_EQ(all[4].back(), Club::LobWedge);

  EXPECT_EQ(club_rows(std::vector<Club>{Club::Driver, Club::Iron7, Club::Putter}),
            (std::vector<std::vector<Club>>{{Club::Driver}, {Club::Iron7}, {Club::Putter}}));
}

TEST(Clubs, BagOfTheGolferUp) {
  config::BrivaneConfig saved;
  config::GolferRecord ann;
  ann.identifiers = {"brivane.ann", "pureplay.7"};
  ann.name = "Ann";
  ann.bag = {Club::Driver, Club::Putter};
  saved.golfers = {ann};

  States states;
  auto profile = skelder::kinds::GolferProfile::make(*skelder::types::GolferId::from_str("pureplay.9"), "Nine");
  profile.bag = {Club::Wood3};
  states[StateKey{StateKind::GolferProfile, "game", "pureplay.9"}] = SkpMessage::make("game", profile);
  auto own = skelder::kinds::GolferProfile::make(*skelder::types::GolferId::from_str("brivane.ann"), "Ann");
  own.bag = {Club::Iron9};
  states[StateKey{StateKind::GolferProfile, "hub", "brivane.ann"}] = SkpMessage::make("hub", own);

  EXPECT_TRUE(up_bag(&saved, states, std::nullopt).empty());
  // An own id reads the settings, never a profile on the bus.
  EXPECT_EQ(up_bag(&saved, states, "brivane.ann"), (std::vector<Club>{Club::Driver, Club::Putter}));
  EXPECT_TRUE(up_bag(nullptr, states, "brivane.ann").empty());
  EXPECT_EQ(up_bag(&saved, states, "pureplay.9"), (std::vector<Club>{Club::Wood3}));
  // A game id without a profile falls back to the golfer holding it.
  EXPECT_EQ(up_bag(&saved, states, "pureplay.7"), (std::vector<Club>{Club::Driver, Club::Putter}));
  EXPECT_TRUE(up_bag(&saved, states, "pureplay.8").empty());
}

TEST(Buttons, GolferTooltip) {
  EXPECT_EQ(golfer_tooltip("Ann"), "Golfer: Ann");
  EXPECT_EQ(golfer_tooltip(std::nullopt), "Golfer");
}

}  // namespace
}  // namespace brivane::ui::topbar
