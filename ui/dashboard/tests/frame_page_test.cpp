#include "brivane/dashboard/frame/page_frame.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/pages.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/markdown.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

// The page frame as the central panel draws it, in the driver's page window.
struct PageFrame : testing::DashFixture {
  PageFrame() { d.set_bare(false); }
  void show(int frames = 2) {
    draw([this] { main_page(*app); });
    d.frames(frames - 1);
  }
  // The last frame's child window whose name holds `part`.
  ImGuiWindow* child(std::string_view part) {
    ImGuiContext& g = *d.context();
    for (ImGuiWindow* w : g.Windows) {
      if (std::string_view(w->Name).find(part) != std::string_view::npos && w->WasActive) return w;
    }
    return nullptr;
  }
};

TEST_F(PageFrame, BannersStackInOrderAboveThePage) {
  app->page = ui::Page::Log;
  app->config_error = records::ConfigLoadError{"/home/g/.config/brivane/config.toml", "expected a table"};
  app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Disconnected, "Mevo", {{"error", "no radar"}}));
  app->cards.emplace("r10.0", testing::card(records::ActorStatus::Disconnected, "R10", {{"error", "adapter off"}}));
  app->reconnects.errors["r10.0"] = "refused";        // replaces the row's error
  app->reconnects.errors["camera.1"] = "not found";  // a card without a row
  app->auto_chip_error = "no launch monitor";
  show();
  const float config = item("The config file couldn't be read. The defaults are in use.").rect.Min.y;
  const float mevo = item("Mevo: no radar").rect.Min.y;
  const float r10 = item("R10: refused").rect.Min.y;
  const float orphan = item("camera.1: not found").rect.Min.y;
  const float chip = item("Auto-Chip: no launch monitor").rect.Min.y;
  EXPECT_FALSE(has("R10: adapter off"));
  EXPECT_LT(config, mevo);
  EXPECT_LT(mevo, r10);
  EXPECT_LT(r10, orphan);
  EXPECT_LT(orphan, chip);
  // The page starts below the last banner and its 8 points.
  EXPECT_GE(item("Clear").rect.Min.y, chip + 8);
}

TEST_F(PageFrame, TheLogPageFillsTheRegion) {
  app->page = ui::Page::Log;
  show();
  ImGuiWindow* list = child("##log_list");
  ASSERT_NE(list, nullptr);
  ImGuiWindow* page = child("page");
  ASSERT_NE(page, nullptr);
  EXPECT_GT(list->Pos.y, item("Clear").rect.Max.y - 1);
  EXPECT_NEAR(list->Rect().Max.y, page->ContentRegionRect.Max.y, 1);
  EXPECT_NEAR(list->Size.x, page->ContentRegionRect.GetWidth(), 1);
}

// A session of traced shots on the Shots page, cards view.
struct ShotsFrame : PageFrame {
  ShotsFrame() {
    testing::open_set(*app, 3);
    for (int i = 0; i < 3; ++i) testing::add_traced_shot(*app, 150 + 10 * i, 2 * i);
    app->page = ui::Page::Shots;
  }
};

TEST_F(ShotsFrame, TheChartColumnStandsBesideTheBodyFrom1200PointsOn) {
  d.set_display_size({1200, 800});
  show();
  ASSERT_TRUE(has("dispersion chart"));
  ASSERT_TRUE(has("flight chart"));
  // The column (R(0.24 x 1200) = 288 wide) holds the dispersion chart; the
  // strip below the cards holds the flight chart.
  const ImRect dispersion = item("dispersion chart").rect;
  const ImRect flight = item("flight chart").rect;
  EXPECT_GE(dispersion.Min.x, 1200 - 288);
  EXPECT_LT(dispersion.Min.y, flight.Min.y);
  EXPECT_NE(child("##chart_column"), nullptr);
  // Each chart 8 inside its panel: the strip R(0.3 x 800) = 240 high, as
  // wide as the body.
  EXPECT_NEAR(dispersion.GetWidth(), 288 - 16, 1);
  EXPECT_NEAR(flight.GetHeight(), 240 - 16, 1);
  ImGuiWindow* body = child("##shots_view");
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(flight.GetWidth(), body->Size.x - 16, 1);
  EXPECT_GT(dispersion.Min.x, body->Rect().Max.x);

  d.set_display_size({1199, 800});
  show();
  EXPECT_EQ(child("##chart_column"), nullptr);
  // Both charts share the narrow strip at the bottom, flight left, dispersion right.
  ImGuiWindow* left = child("##chart_strip_left");
  ImGuiWindow* right = child("##chart_strip_right");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->Pos.y, right->Pos.y);
  EXPECT_GT(left->Pos.y, 800 - 320 - 8);
  EXPECT_TRUE(left->Rect().Contains(item("flight chart").rect));
  EXPECT_TRUE(right->Rect().Contains(item("dispersion chart").rect));
  EXPECT_LT(left->Rect().Max.x, right->Pos.x);
  // R(0.27 x 800) = 216 high; the dispersion chart's plot below its 30-point
  // header; the body ends 8 above the charts.
  EXPECT_NEAR(item("flight chart").rect.GetHeight(), 216 - 16, 1);
  EXPECT_NEAR(item("dispersion chart").rect.Min.y, item("flight chart").rect.Min.y + 30, 1);
  EXPECT_NEAR(child("##shots_view")->Rect().Max.y, left->Pos.y - 8, 1);
}

// A short narrow screen: the strip keeps the minimum its dispersion chart
// needs at that chart's own width (144 + 96 under 312 points, else + 66).
TEST_F(ShotsFrame, TheStripsMinimumFollowsItsDispersionChartsOwnWidth) {
  bool narrow_chart = false, wide_chart = false;
  for (float width = 860; width <= 900; width += 2) {
    d.set_display_size({width, 500});
    show();
    const ImGuiWindow* right = child("##chart_strip_right");
    ASSERT_NE(right, nullptr) << width;
    const float chart = right->Size.x;
    (chart < 312 ? narrow_chart : wide_chart) = true;
    EXPECT_FLOAT_EQ(right->Size.y + 2 * 8, 144 + (chart < 312 ? 96 : 66)) << width << ": " << chart;
  }
  EXPECT_TRUE(narrow_chart && wide_chart);  // both sides of 312 were seen
}

TEST_F(ShotsFrame, ClearingTheLastShotClosesTheConfirmation) {
  app->confirm_clear = true;
  show();
  ASSERT_TRUE(has("Delete"));
  // In the modal dialogs' frame: 20 points inside, radius 10.
  ImGuiWindow* dialog = child("##clear_history");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->WindowPadding.x, 20);
  EXPECT_EQ(dialog->WindowRounding, 10);
  app->rows.clear();
  app->rows_changed();
  show();
  EXPECT_FALSE(app->confirm_clear);
  EXPECT_FALSE(has("Delete"));
}

TEST_F(PageFrame, TheSettingsPageAsksForTheCameraListOnceForTheSelectedCamera) {
  config::BrivaneConfig doc = config::BrivaneConfig::default_document();
  doc.camera.emplace("0", config::CameraSection{});
  load(doc);
  app->page = ui::Page::Settings;
  show();
  EXPECT_EQ(http->count("GET", "/api/cameras"), 0u);  // no camera entry selected or edited
  app->settings_nav.selected = 3;  // the Cameras section
  app->settings_nav.entry = "camera.0";
  show();
  EXPECT_EQ(http->count("GET", "/api/cameras"), 1u);
  EXPECT_TRUE(app->cameras.fetching);
  show();
  EXPECT_EQ(http->count("GET", "/api/cameras"), 1u);  // not again while outstanding
  // A card status change makes it worth asking again once answered.
  app->cameras.fetching = false;
  app->cameras.error = "timed out";
  show();
  EXPECT_EQ(http->count("GET", "/api/cameras"), 1u);
  app->cameras_stale = true;
  show();
  EXPECT_EQ(http->count("GET", "/api/cameras"), 2u);
  EXPECT_FALSE(app->cameras_stale);
}

TEST_F(PageFrame, MarkdownWrapsItsParagraphsFillsCodeAndOpensLinks) {
  const auto doc = ui::markdown::parse(
      "# Routes\n\nEvery route answers with JSON and a status line, read the [docs](https://example.org/api) "
      "first.\n\n    GET /api/status\n");
  ASSERT_TRUE(doc);
  d.set_display_size({300, 600});
  draw([&] { frame::markdown_view(*doc); });
  const ImRect heading = item("Routes").rect;
  const ImRect paragraph =
      item("Every route answers with JSON and a status line, read the docs first.").rect;
  const ImRect code = item("GET /api/status\n").rect;
  EXPECT_LT(heading.Max.y, paragraph.Min.y);
  EXPECT_LT(paragraph.Max.y, code.Min.y);
  // The paragraph wraps within the width, over several lines.
  EXPECT_LE(paragraph.Max.x, 300);
  EXPECT_GE(paragraph.GetHeight(), 2 * 14);  // 14-point lines
  // Code sits on the darker fill, in the block's rectangle.
  EXPECT_TRUE(d.drew_colour(gui::theme::EXTREME_BG, code));
  ASSERT_TRUE(d.click("docs"));
  EXPECT_EQ(d.platform().urls, std::vector<std::string>{"https://example.org/api"});
}

}  // namespace
}  // namespace brivane::dashboard
