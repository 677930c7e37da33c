/*
 * Drives the top bar through its tabs, buttons and menus, checking what clicks write and what the
 * app's state lets the bar show. Tests set fields on app and draw the bar, then click or run
 * further frames, which redraw it from the same app. Tab clicks and menu opening change app
 * directly, while menu choices land in picks, which draw() empties at the start of each frame, so
 * they are read right after the click. Sending a choice on is a separate step, apply_picks. An
 * opened menu needs a frame or two before its items can be found.
 */
#include "brivane/dashboard/topbar.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/keys.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/topbar.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/messages.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using records::ActorStatus;
using testing::card;
using ui::Menu;
using ui::Page;
using ui::Pane;

constexpr std::string_view kBusy = "Save or discard the Settings edits first.";
const char* const kTabs[] = {"nav:shots", "nav:cameras", "nav:settings", "nav:log"};

struct TopBar : testing::DashFixture {
  // Hovers an item and runs the frame its tooltip needs to lay itself out.
  void hover(std::string_view label) {
    ASSERT_TRUE(d.hover(label)) << label;
    d.frame();
  }
  ImRect rect(std::string_view label) const { return item(label).rect; }
  // A tab's column of the bar, where its underline goes.
  ImRect column(std::string_view label) const {
    // Width from the tab, height from the bar, so a colour search can't be met by a neighbouring
    // tab.
    const ImRect r = rect(label);
    return ImRect(r.Min.x, 0, r.Max.x, kBarHeight);
  }
  void golfers(std::initializer_list<std::pair<const char*, const char*>> known) {
    app->golfer_list.known.clear();
    for (auto [id, name] : known) app->golfer_list.known.push_back(ui::KnownGolfer{id, name, false});
  }
};

TEST_F(TopBar, UnsavedSettingsDisableEveryTabWithOneTip) {
  app->page = Page::Settings;
  app->form.general_dirty = true;
  draw_bar();
  // Even the Settings tab itself is disabled, although it is the current page.
  for (const char* tab : kTabs) EXPECT_FALSE(item(tab).enabled) << tab;
  hover("nav:settings");
  EXPECT_TRUE(tooltip_shows(kBusy));

  // A press on a disabled tab after a touch opens the text as a touch tip,
  // and a click on it changes nothing.
  d.tap(item("nav:log").centre());
  EXPECT_EQ(gui::open_touch_tip(), item("nav:log").id);
  d.frame();
  EXPECT_TRUE(tooltip_shows(kBusy));
  EXPECT_EQ(app->page, Page::Settings);
}

TEST_F(TopBar, CamerasTabWantsASavedCamera) {
  app->cameras_supported = true;
  app->pane = Pane::Cameras;
  // Loading an empty document matters: the settings are then known, and they hold no camera.
  load(config::BrivaneConfig{});
  draw_bar();
  EXPECT_FALSE(item("nav:cameras").enabled);
  EXPECT_TRUE(item("nav:shots").enabled);
  // The Shots tab is the selected one whatever the pane: its underline is green.
  EXPECT_TRUE(d.drew_colour(gui::theme::ACCENT, column("nav:shots")));
  EXPECT_FALSE(d.drew_colour(gui::theme::ACCENT, column("nav:cameras")));
  hover("nav:cameras");
  EXPECT_TRUE(tooltip_shows("No cameras. Add one in Settings, Cameras"));
}

TEST_F(TopBar, ATabClickChangesThePageAndStoresThePane) {
  app->cameras_supported = true;
  config::BrivaneConfig doc;
  // operator[] creates the section with default values, which is enough for the Cameras tab to
  // take a click.
  doc.camera["0"];
  load(doc);
  // Set before the clicks to see which one clears it: going to the cameras pane keeps it on, and
  // it is off after the return to Shots with the data pane.
  app->cameras_live = true;
  draw_bar();

  d.click("nav:cameras");
  EXPECT_EQ(app->page, Page::Shots);
  EXPECT_EQ(app->pane, Pane::Cameras);
  EXPECT_EQ(app->prefs_file.load("shots_pane"), "cameras");
  EXPECT_TRUE(app->cameras_live);
  EXPECT_TRUE(d.drew_colour(gui::theme::ACCENT, column("nav:cameras")));

  d.click("nav:settings");
  EXPECT_EQ(app->page, Page::Settings);
  d.click("nav:log");
  EXPECT_EQ(app->page, Page::Log);
  d.click("nav:shots");
  EXPECT_EQ(app->page, Page::Shots);
  EXPECT_EQ(app->pane, Pane::Data);
  EXPECT_FALSE(app->cameras_live);
  EXPECT_EQ(app->prefs_file.load("shots_pane"), "data");
}

TEST_F(TopBar, FollowButtonOnlyWithTwoKnownGolfers) {
  for (auto known : {0, 1}) {
    golfers({{"brivane.a", "Ann"}});
    if (known == 0) app->golfer_list.known.clear();
    // Turned off first, since drawing the bar with fewer than two golfers must switch following
    // back on; otherwise it would stay off with no button to change it.
    app->follow_turns = false;
    draw_bar();
    EXPECT_FALSE(has("follow")) << known;
    EXPECT_TRUE(app->follow_turns) << known;
    EXPECT_TRUE(has("club"));
    EXPECT_TRUE(has("golfer"));
  }
  golfers({{"brivane.a", "Ann"}, {"brivane.b", "Bob"}});
  draw_bar();
  ASSERT_TRUE(has("follow"));
  d.click("follow");
  EXPECT_FALSE(app->follow_turns);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Following turns: off.");
  hover("follow");
  EXPECT_TRUE(tooltip_shows("Following turns: off. The view stays on the golfer up when the turn changes."));
  d.click("follow");
  EXPECT_TRUE(app->follow_turns);
  EXPECT_EQ(app->toast->text, "Following turns: on.");
}

TEST_F(TopBar, SettingsButtonsWaitForTheSavedSettings) {
  draw_bar();
  EXPECT_FALSE(has("auto-chip"));
  EXPECT_FALSE(has("shot-type"));

  config::BrivaneConfig doc;
  doc.simulation.auto_chip = true;
  doc.mevo["0"];
  // auto_chip brings the chip button and the mevo section the shot-type button, but only once
  // load() has run.
  load(doc);
  draw_bar();
  EXPECT_TRUE(has("auto-chip"));
  EXPECT_TRUE(has("shot-type"));
  // The row ends 12 left of the bar's right edge: club then golfer last.
  EXPECT_FLOAT_EQ(rect("golfer").Max.x, 1280 - 12);
  // The golfer button therefore spans 1228 to 1268.
  EXPECT_FLOAT_EQ(rect("golfer").GetWidth(), 40);
  EXPECT_LT(rect("auto-chip").Max.x, rect("shot-type").Min.x);
}

TEST_F(TopBar, TheAutoChipMenuSendsAndClosesWhenTheChipIsUnderWay) {
  config::BrivaneConfig doc;
  doc.simulation.auto_chip = true;
  load(doc);
  app->cards["openconnect_client.0"] = card(ActorStatus::Connected);
  draw_bar();
  ASSERT_TRUE(item("auto-chip").enabled);
  d.click("auto-chip");
  EXPECT_EQ(app->open_menu, Menu::AutoChip);
  d.frame();
  ASSERT_TRUE(has("3 Yard"));
  d.click("3 Yard");
  EXPECT_EQ(picks.chip, 3u);
  EXPECT_EQ(app->open_menu, Menu::None);
  // The click only fills picks; the request goes out when they are applied, and exactly once.
  ui::frame::apply_picks(*app, picks);
  EXPECT_EQ(http->count("POST", "/api/auto-chip"), 1u);

  // Open again while a chip is in flight: blocked, and the menu closes.
  app->auto_chip_busy = false;
  // The flag was cleared by hand because RecordingHttp drops the callback, so no answer will ever
  // come to end the first chip.
  draw_bar();
  d.click("auto-chip");
  d.frame();
  ASSERT_TRUE(has("1 Yard"));
  app->auto_chip_busy = true;
  // The menu is open when the flag rises, so the bar has to close it while drawing, with no click
  // involved.
  d.frames(2);
  EXPECT_EQ(app->open_menu, Menu::None);
  EXPECT_FALSE(has("1 Yard"));
  EXPECT_FALSE(item("auto-chip").enabled);
  hover("auto-chip");
  EXPECT_TRUE(tooltip_shows("Sending the chip…"));
}

TEST_F(TopBar, AButtonTogglesItsMenuAndAnotherButtonTakesOver) {
  draw_bar();
  d.click("club");
  EXPECT_EQ(app->open_menu, Menu::Club);
  d.frame();
  EXPECT_TRUE(has("DR"));
  EXPECT_TRUE(has("PT"));  // no golfer up: the whole bag

  d.click("club");
  EXPECT_EQ(app->open_menu, Menu::None);
  d.frame();
  EXPECT_FALSE(has("DR"));

  d.click("club");
  d.frame();
  // open_menu holds one value, so opening the golfer menu replaces the club menu instead of
  // stacking on it.
  d.click("golfer");
  EXPECT_EQ(app->open_menu, Menu::Golfer);
  d.frames(2);
  EXPECT_FALSE(has("DR"));
  EXPECT_TRUE(has("No golfers"));

  // A press outside the menu closes it; Escape too.
  d.click_at(ImVec2(640, 400));
  d.frame();
  EXPECT_EQ(app->open_menu, Menu::None);
  d.click("club");
  d.frame();
  d.press_key(gui::keys::kEscape);
  d.frame();
  EXPECT_EQ(app->open_menu, Menu::None);
}

TEST_F(TopBar, AClubPillPicksItsClubEvenTheCurrentOne) {
  app->club = ui::Club::Driver;
  draw_bar();
  d.click("club");
  d.frame();
  EXPECT_TRUE(item("DR").selected);
  d.click("DR");
  // The pick is reported although app->club already holds this club, so a pick need not mean a
  // change.
  EXPECT_EQ(picks.club, ui::Club::Driver);
  EXPECT_EQ(app->open_menu, Menu::None);
}

TEST_F(TopBar, TheGolferCardPutsItsPicksInPicks) {
  golfers({{"brivane.a", "Ann"}, {"brivane.b", "Bob"}});
  app->golfer_list.past.push_back(ui::PastGolfer{"No golfer", std::nullopt});
  draw_bar();
  d.click("golfer");
  d.frames(2);
  d.click("Bob");
  EXPECT_EQ(picks.golfer, "brivane.b");
  EXPECT_FALSE(picks.view);
  EXPECT_EQ(app->open_menu, Menu::None);

  d.click("golfer");
  d.frames(2);
  // No golfer up and no viewed golfer: the past row without an id is selected.
  EXPECT_TRUE(item("No golfer").selected);
  d.click("No golfer");
  // view is an optional inside an optional: an empty outer one means no past row was picked, a
  // filled one holding nullopt means the row without an id was. Looking only at the inner value
  // would lose that difference.
  ASSERT_TRUE(picks.view);
  EXPECT_EQ(*picks.view, std::nullopt);

  d.click("golfer");
  d.frames(2);
  d.click("golfer-settings");
  EXPECT_TRUE(picks.open_golfer_settings);
  EXPECT_EQ(app->open_menu, Menu::None);
}

// Below 10 is red, 10 to 19 amber, and 20 gets neither colour. Both colours are checked for every
// reading, so 9 must not draw amber as well.
TEST_F(TopBar, BatteryIconColourFollowsTheLowestReading) {
  struct Case {
    const char* pct;
    std::optional<ImU32> tint;
  } cases[] = {{"9", gui::theme::DANGER}, {"10", gui::theme::WARN}, {"19", gui::theme::WARN}, {"20", std::nullopt}};
  for (const auto& c : cases) {
    app->cards["mevo.0"] = card(ActorStatus::Connected, "Mevo", {{"battery_pct", c.pct}});
    draw_bar();
    ASSERT_TRUE(has("energy")) << c.pct;
    const ImRect r = rect("energy");
    EXPECT_EQ(d.drew_colour(gui::theme::DANGER, r), c.tint == gui::theme::DANGER) << c.pct;
    EXPECT_EQ(d.drew_colour(gui::theme::WARN, r), c.tint == gui::theme::WARN) << c.pct;
  }
  // The menu lists every reading, named by its row, else its section.
  config::BrivaneConfig doc;
  // The card below has an empty name, so the menu falls back to this section's; the loop's last
  // reading, 20, is still on mevo.0.
  doc.mock_monitor["1"].name = "Practice mock";
  load(doc);
  app->cards["mock_monitor.1"] = card(ActorStatus::Connected, "", {{"battery_pct", "55"}});
  draw_bar();
  d.click("energy");
  d.frames(2);
  EXPECT_TRUE(has("Mevo"));
  EXPECT_TRUE(has("20%"));
  EXPECT_TRUE(has("Practice mock"));
  EXPECT_TRUE(has("55%"));
}

TEST_F(TopBar, OtherHubsBatteriesFollowTheHubsOwn) {
  skelder::kinds::DeviceInfo device;
  device.battery_pct = 12;
  // The remote reading enters as a message, not as an entry the test puts in app->cards; 12 lies
  // in the amber range.
  ui::handle_ui_message(*app, skelder::message::SkpMessage::make(
                                  "peer.r10", skelder::kinds::BusActor::make("Far R10", 5).with_device(device)));
  // Only the other hub's monitor reports: the button is there all the same.
  draw_bar();
  ASSERT_TRUE(has("energy"));
  EXPECT_TRUE(d.drew_colour(gui::theme::WARN, rect("energy")));
  app->cards["mevo.0"] = card(ActorStatus::Connected, "Mevo", {{"battery_pct", "55"}});
  draw_bar();
  d.click("energy");
  d.frames(2);
  ASSERT_TRUE(has("Far R10") && has("Mevo"));
  EXPECT_TRUE(has("12%"));
  // The order isn't by charge: the hub's own 55% stands above the other hub's 12%.
  EXPECT_LT(rect("Mevo").Min.y, rect("Far R10").Min.y);
}

TEST_F(TopBar, TheShotTypeHintShowsWithoutClosingTheMenu) {
  config::BrivaneConfig doc;
  doc.mevo["0"];
  load(doc);
  app->mode_text = "chipping";
  draw_bar();
  d.click("shot-type");
  d.frames(2);
  EXPECT_TRUE(item("Chip").selected);
  hover("shot-type-info");
  EXPECT_TRUE(has(ui::topbar::kShotTypeHint));
  EXPECT_EQ(app->open_menu, Menu::ShotType);
  // On a touch screen a tap on the icon shows it, and the menu stays.
  d.mouse_move(ImVec2(640, 700));
  // The pointer has left the icon by now, so the hint seen after the tap can't be a leftover of
  // the hover.
  d.frame();
  EXPECT_FALSE(has(ui::topbar::kShotTypeHint));
  d.tap(item("shot-type-info").centre());
  d.mouse_move(ImVec2(640, 700));
  d.frames(2);
  EXPECT_TRUE(has(ui::topbar::kShotTypeHint));
  EXPECT_EQ(app->open_menu, Menu::ShotType);
  d.click("Putt");
  EXPECT_EQ(picks.mode, 2);
}

TEST_F(TopBar, ACardInAlertPutsARedDotOnTheSettingsTabUntilItsDeadline) {
  ui::CardEntry lost = card(ActorStatus::Reconnecting, "Mevo");
  lost.ever_connected = true;
  // The alert lasts while now_ms is below alert_at. At 1000 the bar asks for a repaint in 5000 -
  // 1000 = 4000 ms, so the dot can go away even with no input; at exactly 5000 it is gone.
  lost.alert_at = 5000;
  app->cards["mevo.0"] = lost;
  app->now_ms = 1000;
  draw_bar();
  ASSERT_TRUE(has("alert_dot"));
  EXPECT_TRUE(d.drew_colour(gui::theme::DANGER, column("nav:settings")));
  EXPECT_FALSE(d.drew_colour(gui::theme::DANGER, column("nav:log")));
  const ImVec2 dot = item("alert_dot").centre();
  // The dot's centre is 13 right of and 13 above the tab's centre; y grows downwards, hence the
  // swapped subtraction.
  EXPECT_FLOAT_EQ(dot.x - item("nav:settings").centre().x, 13);
  EXPECT_FLOAT_EQ(item("nav:settings").centre().y - dot.y, 13);
  ASSERT_FALSE(d.platform().repaints.empty());
  EXPECT_EQ(d.platform().repaints.back(), std::chrono::milliseconds(4000));

  app->now_ms = 5000;
  draw_bar();
  EXPECT_FALSE(has("alert_dot"));
}

TEST_F(TopBar, ANarrowWindowPutsTheTabsOnTheirOwnRow) {
  draw_bar();
  const ImRect first = rect("nav:shots");
  EXPECT_EQ((std::array{first.Min.x, first.Min.y, first.Max.x, first.Max.y}), (std::array{12.f, 6.f, 52.f, 46.f}));
  EXPECT_TRUE(has("title"));

  d.set_display_size({400, 800});
  app->narrow = true;
  draw_bar();
  for (int i = 0; i < 4; ++i) {
    // Four tabs share the 400 points, 100 each, and start below the bar's height.
    const ImRect r = rect(kTabs[i]);
    EXPECT_FLOAT_EQ(r.Min.x, 100.0f * i) << kTabs[i];
    EXPECT_FLOAT_EQ(r.GetWidth(), 100) << kTabs[i];
    EXPECT_GE(r.Min.y, kBarHeight) << kTabs[i];
  }
  EXPECT_FLOAT_EQ(rect("golfer").GetWidth(), 44);
  // Two buttons leave room for the title between the edge and the row.
  EXPECT_TRUE(has("title"));
  EXPECT_LT(rect("title").Max.x, rect("club").Min.x);

  // The golfer card takes the screen's width minus 46, its rows 44 tall.
  golfers({{"brivane.a", "Ann"}});
  d.click("golfer");
  d.frames(2);
  // 400 - 46 = 354 for the card, less 10 on both sides leaves 334 for a row.
  EXPECT_FLOAT_EQ(rect("Ann").GetWidth(), 400 - 46 - 2 * 10);
  EXPECT_FLOAT_EQ(rect("Ann").GetHeight(), 44);
  EXPECT_GE(rect("Ann").Min.x, 4);
  d.press_key(gui::keys::kEscape);
  // Other menus keep within that width too: the club pills wrap.
  d.click("club");
  d.frames(2);
  ASSERT_TRUE(has("9I"));
  EXPECT_GE(rect("DR").Min.x, 4);
  EXPECT_LE(rect("9I").Max.x, 400 - 4);
  EXPECT_GT(rect("9I").Min.y, rect("1I").Min.y);
  d.press_key(gui::keys::kEscape);

  // Too little room on both sides: no title at all.
  d.set_display_size({260, 800});
  app->narrow = false;
  // With narrow off the tabs are back in the bar's own row and take up its width.
  draw_bar();
  EXPECT_FALSE(has("title"));
}

}  // namespace
}  // namespace brivane::dashboard
