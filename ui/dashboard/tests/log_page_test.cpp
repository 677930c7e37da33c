/*
 * Draws the event log page on a test display and checks the toolbar row, the filter popup, the
 * wide grid, the phone layout and the scrolling. A test fills app->log through the fixture, draws
 * the page with show(), then finds drawn items by label and compares their rectangles, ticks and
 * colours. Clicks change the app state at once, so tests read it straight after a click, and
 * usually draw another frame before they look for changed items. Page and test share that state,
 * so some tests set the filter or layout flags by hand before show().
 */
#include "brivane/dashboard/log/log.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "brivane/dashboard/pages.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/log/view.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;
using skelder::types::Severity;

struct LogPage : testing::DashFixture {
  LogPage() { d.set_bare(false); }
  void add(std::string kind, std::string text, std::optional<Severity> severity = std::nullopt) {
    ui::LogEntry e;
    // The seconds run from 10 to 59 and then start again, so they have two digits however long the
    // log is: the first entry is at 19:06:10, the second at 19:06:11, the 51st at 19:06:10 again.
    e.time = "2026-12-27T19:06:" + std::to_string(10 + app->log.size() % 50) + ".000Z";
    e.name = "Mevo";
    e.card = "mevo.0";
    e.kind = std::move(kind);
    e.text = std::move(text);
    // The payload carries the entry's index, so the first one reads {"n":0} and can be found by
    // that text.
    e.json = R"({"n":)" + std::to_string(app->log.size()) + "}";
    e.severity = severity;
    app->log.push_back(std::move(e));
  }
  void show() {
    app->page = ui::Page::Log;
    draw([&] { main_page(*app); });
    d.frame();
  }
  bool checked(std::string_view label) const { return (item(label).flags & ImGuiItemStatusFlags_Checked) != 0; }
};

TEST_F(LogPage, ClearEmptiesTheListAndTheCount) {
  add("shot.launch", "launch #1");
  add("shot.raw", "shot.raw");
  show();
  EXPECT_TRUE(has("2 events"));
  EXPECT_TRUE(has("launch #1"));
  EXPECT_TRUE(has("Filters: all"));
  // The count sits at the row's right end, after the filter button.
  EXPECT_GT(item("2 events").rect.Min.x, 1000);
  EXPECT_LT(item("Clear").rect.Max.x, item("Auto-scroll").rect.Min.x);
  EXPECT_LT(item("Auto-scroll").rect.Max.x, item("Filters: all").rect.Min.x);
  d.click("Clear");
  d.frame();
  EXPECT_TRUE(app->log.empty());
  EXPECT_TRUE(has("0 events"));
  EXPECT_FALSE(has("launch #1"));
}

TEST_F(LogPage, FilterPopupHidesKindsByGroup) {
  add("game.round", "round 1");
  add("game.ball", "ball 1");
  add("shot.raw", "raw one");
  show();
  d.click("Filters: all");
  d.frame();
  ASSERT_TRUE(app->log_filter_open);
  ASSERT_TRUE(has("Game"));
  EXPECT_TRUE(has("round 1"));
  // Below the button, starting at its left edge.
  EXPECT_GE(item("All").rect.Min.y, item("Filters: all").rect.Max.y);
  EXPECT_FLOAT_EQ(item("card_status").rect.Min.x - item("System").rect.Min.x, 16);

  d.click("Game");
  d.frame();
  for (std::string_view k : ui::log_groups()[1].kinds) EXPECT_FALSE(app->log_kinds.contains(std::string(k))) << k;
  EXPECT_FALSE(has("round 1"));
  EXPECT_FALSE(has("ball 1"));
  EXPECT_FALSE(checked("Game"));
  EXPECT_FALSE(checked("All"));
  // From all 31 kinds on, switching the group off leaves 20, so the group holds 11 kinds.
  EXPECT_TRUE(has("Filters: 20/31"));
  EXPECT_TRUE(has("raw one"));

  for (std::string_view k : ui::log_groups()[1].kinds) {
    // The group's box stays unticked while even one of its kinds is off; the last pass still finds
    // it unticked with a single kind missing.
    EXPECT_FALSE(checked("Game"));
    d.click(k);
  }
  d.frame();
  EXPECT_TRUE(checked("Game"));
  EXPECT_TRUE(checked("All"));
  EXPECT_TRUE(has("Filters: all"));
  EXPECT_TRUE(has("ball 1"));

  // "All" off leaves only the kinds outside the filter.
  d.click("All");
  d.frame();
  EXPECT_TRUE(has("Filters: 0/31"));
  EXPECT_TRUE(has("raw one"));
  // The count covers the whole log, not the rows the filter lets through: two of the three entries
  // are hidden here.
  EXPECT_TRUE(has("3 events"));

  // A click away from the popup and the button closes it.
  d.click_at(ImVec2(900, 700));
  d.frame();
  EXPECT_FALSE(app->log_filter_open);
  EXPECT_FALSE(has("Game"));
}

// A group whose kinds are all off is unticked; ticking it shows them all,
// and unticking another group hides that group's kinds only.
TEST_F(LogPage, AGroupsBoxTicksAndUnticksItsKinds) {
  const auto camera = ui::log_groups()[2].kinds;
  // The kinds are switched off before the first draw, so the popup opens with the Camera box
  // already unticked.
  for (std::string_view k : camera) app->log_kinds.erase(std::string(k));
  app->log_filter_open = true;
  show();
  ASSERT_TRUE(has("Camera"));
  EXPECT_FALSE(checked("Camera"));
  EXPECT_TRUE(checked("System"));
  d.click("Camera");
  d.frame();
  for (std::string_view k : camera) EXPECT_TRUE(app->log_kinds.contains(std::string(k))) << k;
  EXPECT_TRUE(checked("Camera"));
  d.click("System");
  d.frame();
  for (std::string_view k : ui::log_groups()[3].kinds) EXPECT_FALSE(app->log_kinds.contains(std::string(k))) << k;
  // A kind outside the System group must survive the click on System.
  EXPECT_TRUE(app->log_kinds.contains("shot_video"));
  EXPECT_FALSE(checked("System"));
}

TEST_F(LogPage, FilterPopupScrollsAboveTheScreenBottom) {
  // A 400-point screen lets the popup reach down to 392, 8 above the edge. On a 2000-point screen
  // it has to end by 1200, well before the screen does.
  const struct {
    float screen;
    float bottom;  // the popup ends at or above this
  } cases[] = {{400, 400 - 8}, {2000, 1200}};
  for (const auto& c : cases) {
    d.set_display_size(ImVec2(1280, c.screen));
    app->log_filter_open = true;
    show();
    d.frames(2);
    // FindWindowByName searches ImGui's current context, so the driver's context has to be made
    // current first.
    ImGui::SetCurrentContext(d.context());
    const ImGuiWindow* popup = ImGui::FindWindowByName("##log_filter_popup");
    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->Rect().Max.y, c.bottom + 0.5f) << c.screen;
    // On a short screen the last kinds are scrolled out of view; on a tall
    // one every box shows.
    EXPECT_EQ(item("alert_critical").rect.Max.y <= popup->Rect().Max.y, c.screen > 1000) << c.screen;
  }
}

TEST_F(LogPage, FilterButtonTogglesThePopup) {
  show();
  d.click("Filters: all");
  EXPECT_TRUE(app->log_filter_open);
  // This click is outside the popup but on its button. If it counted both as a click away and as a
  // toggle, the popup would close and open again.
  d.click("Filters: all");
  EXPECT_FALSE(app->log_filter_open);
}

TEST_F(LogPage, GridPlacesTheCellsInColumns) {
  add("shot.launch", "launch #1");
  add("alert_warn", "[warn] low battery", Severity::Warn);
  add("alert_critical", "[critical] on fire", Severity::Critical);
  // Only the last entry loses its payload, which makes the "(no payload)" text appear.
  app->log.back().json.clear();
  show();
  // The grid shows just the time of day: 2026-12-27T19:06:10.000Z becomes 19:06:10.000.
  const auto& time = item("19:06:10.000");
  const auto& text = item("launch #1");
  const auto& kind = item("shot.launch");
  // Column starts line up and the second row sits 1 below the first.
  EXPECT_FLOAT_EQ(kind.rect.Min.x, time.rect.Min.x);
  EXPECT_FLOAT_EQ(kind.rect.Min.y, time.rect.Max.y + 1);
  EXPECT_FLOAT_EQ(item(R"({"n":0})").rect.Min.x, text.rect.Min.x);
  EXPECT_GE(text.rect.Min.x, time.rect.Max.x + 12);
  // The next entry starts 4 points further down, plus the row gaps.
  EXPECT_FLOAT_EQ(item("19:06:11.000").rect.Min.y, kind.rect.Max.y + 1 + 4 + 1);
  EXPECT_TRUE(has("(no payload)"));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0xF7C948), item("[warn] low battery").rect));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0xF35B63), item("[critical] on fire").rect));
  EXPECT_FALSE(d.drew_colour(theme::rgb(0xF35B63), text.rect));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0xBEAAEB), item("Mevo").rect));
}

TEST_F(LogPage, GridScrollsSidewaysToItsWidestTextAndKeepsTallTextsApart) {
  add("alert_error", "[error] first line\nsecond line", Severity::Error);
  add("shot.launch", "launch #1");
  app->log.back().json = std::string(3000, 'x');
  show();
  // ImGui works out a window's scroll range from the content measured in the frame before, so
  // ScrollMax needs this further frame.
  d.frame();
  ImGui::SetCurrentContext(d.context());
  const ImGuiWindow* list = nullptr;
  // ImGui builds a child window's name from its parent's name, its own label and an id, so the
  // list is found by a part of the name.
  for (const ImGuiWindow* w : d.context()->Windows)
    if (std::string_view(w->Name).find("##log_list") != std::string_view::npos) list = w;
  ASSERT_NE(list, nullptr);
  // ScrollMax.x is the width that does not fit in view. More than 12000 points for 3000 characters
  // shows that the payload stays on one line.
  EXPECT_GT(list->ScrollMax.x, 3000 * 4);
  // The two-line text pushes its entry's second row down by a line.
  const ImRect two = item("[error] first line\nsecond line").rect;
  EXPECT_FLOAT_EQ(item("alert_error").rect.Min.y, two.Max.y + 1);
  EXPECT_GT(item("launch #1").rect.Min.y, item("alert_error").rect.Max.y + 4);
}

TEST_F(LogPage, PhoneLayoutWrapsAndGrowsTheRow) {
  app->narrow = true;
  d.set_display_size(ImVec2(390, 800));
  add("shot.launch", "launch #1");
  app->log.back().json = std::string(300, 'x');
  show();
  EXPECT_FLOAT_EQ(item("Clear").rect.GetHeight(), 44);
  EXPECT_FLOAT_EQ(item("Auto-scroll").rect.GetHeight(), 44);
  // The whole row height takes the click, not just the box.
  d.click_at(ImVec2(item("Auto-scroll").rect.GetCenter().x, item("Auto-scroll").rect.Max.y - 2));
  EXPECT_FALSE(app->log_auto_scroll);
  const auto& time = item("19:06:10.000");
  const auto& name = item("Mevo");
  EXPECT_FLOAT_EQ(name.rect.Min.y, time.rect.Min.y);
  EXPECT_FLOAT_EQ(name.rect.Min.x, time.rect.Max.x + 12);
  // The long payload wraps inside the window below its row.
  const auto& payload = item(std::string(300, 'x'));
  EXPECT_LE(payload.rect.Max.x, 390);
  EXPECT_GT(payload.rect.Min.y, item("shot.launch").rect.Max.y);
}

TEST_F(LogPage, AutoScrollKeepsTheNewestInView) {
  for (int i = 0; i < 200; ++i) add("shot.launch", "launch #" + std::to_string(i));
  show();
  EXPECT_TRUE(has("launch #199"));
  EXPECT_FALSE(has("launch #0"));
  add("shot.launch", "launch #200");
  // The frame that first meets the new entry must ask for a repaint, since the entry is only
  // looked for one frame later. Without the request an idle display could stop short of the newest
  // row.
  d.platform().repaints.clear();
  d.frame();
  ASSERT_FALSE(d.platform().repaints.empty());
  d.frame();
  EXPECT_TRUE(has("launch #200"));
  // Once the list rests at the bottom the requests must end, or the page would redraw forever.
  d.platform().repaints.clear();
  d.frame();
  EXPECT_TRUE(d.platform().repaints.empty()) << "settled at the bottom";

  // Set by hand so that the click is sure to switch it off.
  app->log_auto_scroll = true;
  d.click("Auto-scroll");
  EXPECT_FALSE(app->log_auto_scroll);
  add("shot.launch", "launch #201");
  d.frames(2);
  // With auto-scroll off the list stays where it was, and the new last row lies below the visible
  // part.
  EXPECT_FALSE(has("launch #201"));
}

}  // namespace
}  // namespace brivane::dashboard
