// The monitoring widgets: banners, telemetry rows and the no-telemetry mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "brivane/dashboard/monitor/widgets.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/layout_check.hpp"
#include "brivane/gui/theme.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::monitor {
namespace {

using namespace std::chrono_literals;
namespace theme = gui::theme;
using records::ActorStatus;
using records::ActorStatusResponse;
using records::ConnectionState;

constexpr ImU32 kBannerFill = theme::rgba(0xF35B63, 56);
// How far the fill's vertices may lie from the edge it fills to: an
// anti-aliased fill puts its opaque vertices half a pixel inside the edge
// (the fringe outside them fades to nothing and has another colour), and
// where exactly within that half pixel depends on the CPU's rounding. A
// whole pixel is past that fringe and far below any padding that would
// mean the banner did not take the width.
constexpr float kFillEdge = 1.0f;

struct MonitorWidgets : ::testing::Test {
  // Draws `ui` in a window of `size` at the origin, without padding.
  void draw(ImVec2 size, std::function<void()> ui) {
    d.set_bare(true);
    d.set_ui([size, ui = std::move(ui)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      ui();
      ImGui::End();
    });
    d.frames(2);
  }
  const gui::RecordedItem& item(std::string_view label) { return testing::item_of(d, label); }
  // The filled banner's rectangle: the extent of its fill's vertices.
  ImRect filled(ImU32 colour) const {
    ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    const ImDrawData* data = d.draw_data();
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
        if (v.col == colour) r.Add(v.pos);
    return r;
  }
  gui::ItemDriver d{{800, 600}};
};

TEST_F(MonitorWidgets, ABannerTakesTheFullWidthAndGrowsWithAWrappedText) {
  draw({400, 300}, [] {
    error_banner("Mevo: timeout");
    theme::label(theme::RichText{"below"});
  });
  ImRect banner = filled(kBannerFill);
  EXPECT_NEAR(banner.Min.x, 0, kFillEdge);
  EXPECT_NEAR(banner.Max.x, 400, kFillEdge);
  EXPECT_TRUE(d.drew_colour(theme::DANGER));  // the stroke
  const ImRect text = item("Mevo: timeout").rect;
  EXPECT_NEAR(text.Min.x, 13, 0.5);  // 12 of margin inside a 1-point stroke
  EXPECT_NEAR(text.Min.y, 9, 0.5);
  EXPECT_GE(item("below").rect.Min.y, banner.Max.y + 8);
  const float short_height = banner.GetHeight();

  std::string words;
  for (int i = 0; i < 40; ++i) words += "connection refused ";
  draw({400, 300}, [&] { error_banner(words); });
  banner = filled(kBannerFill);
  EXPECT_NEAR(banner.Max.x, 400, kFillEdge);
  EXPECT_GT(banner.GetHeight(), 3 * short_height);  // wrapped inside, not widened
  EXPECT_LE(item(words).rect.Max.x, 400 - 13 + 0.5);
}

TEST_F(MonitorWidgets, TheConfigErrorFrameShowsTheNoticeThePathAndTheError) {
  draw({500, 300}, [] {
    config_error_frame(records::ConfigLoadError{"/home/g/.config/brivane/config.toml", "expected `=` at line 3"});
  });
  const ImRect frame = filled(kBannerFill);
  const auto& notice = item("The config file couldn't be read. The defaults are in use.");
  const auto& path = item("/home/g/.config/brivane/config.toml");
  const auto& error = item("expected `=` at line 3");
  EXPECT_LT(notice.rect.Min.y, path.rect.Min.y);
  EXPECT_LT(path.rect.Min.y, error.rect.Min.y);
  EXPECT_TRUE(frame.Contains(error.rect));
  EXPECT_NEAR(frame.Max.x, 500, kFillEdge);
}

TEST_F(MonitorWidgets, TelemetryLinesUpInTwoColumnsWithFlaggedValuesInRed) {
  ActorStatusResponse row;
  row.telemetry = {{"ready", "true"}, {"battery_pct", "12"}, {"error", "none"}};
  row.flagged = {"battery_pct"};
  draw({300, 300}, [&] { telemetry_body("mevo.0", row); });
  const auto& battery = item("battery_pct");
  const auto& error = item("error");
  const auto& ready = item("ready");
  EXPECT_LT(battery.rect.Min.y, error.rect.Min.y);
  EXPECT_LT(error.rect.Min.y, ready.rect.Min.y);
  EXPECT_FLOAT_EQ(error.rect.Min.y - battery.rect.Min.y, 18 + 4);  // 18-point rows, 4 apart
  const float widest = gui::fonts::text_size(gui::fonts::Family::Proportional, 15, "battery_pct").x;
  const auto& value = item("12");
  EXPECT_FLOAT_EQ(value.rect.Min.x, std::ceil(widest) + 18);
  EXPECT_FLOAT_EQ(value.rect.Max.x, 300);
  EXPECT_TRUE(d.drew_colour(theme::DANGER, value.rect));
  EXPECT_FALSE(d.drew_colour(theme::DANGER, item("true").rect));
  EXPECT_TRUE(d.drew_colour(theme::TEXT, item("true").rect));
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM, ready.rect));

  // A narrow card keeps the names to 0.45 of its width.
  draw({100, 300}, [&] { telemetry_body("mevo.0", row); });
  EXPECT_FLOAT_EQ(item("12").rect.Min.x, 45 + 18);
  EXPECT_FLOAT_EQ(item("12").rect.GetWidth(), 100 - 45 - 18);

  draw({300, 300}, [] {});
  const std::size_t bare = d.item_count();
  draw({300, 300}, [] { telemetry_body("mevo.0", ActorStatusResponse{}); });
  EXPECT_EQ(d.item_count(), bare);  // no rows: nothing, not even the space above them
}

TEST_F(MonitorWidgets, AValueWiderThanItsColumnGoesOnToFurtherLines) {
  ActorStatusResponse row;
  row.telemetry = {{"device_info", "Mock Launch Monitor (simulated)"}, {"radar_mode", "armed"}};
  draw({300, 300}, [&] { telemetry_body("mock_monitor.0", row); });
  const auto& value = item("Mock Launch Monitor (simulated)");
  EXPECT_GT(value.rect.GetHeight(), 18);  // two lines
  EXPECT_GE(item("radar_mode").rect.Min.y, value.rect.Max.y);
  EXPECT_EQ(gui::layout_faults(d), std::vector<std::string>{});
}

TEST_F(MonitorWidgets, WithoutTelemetryACardShowsItsStateMarkInTheRestOfItsHeight) {
  ActorStatusResponse row = ActorStatusResponse::disabled("Mevo");
  draw({300, 200}, [&] { no_telemetry("mevo.0", row, theme::WARN); });
  const auto& off = item("Disabled");
  EXPECT_FLOAT_EQ(off.rect.GetWidth(), 300);
  EXPECT_FLOAT_EQ(off.rect.GetHeight(), 199);
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM));
  EXPECT_TRUE(d.platform().repaints.empty());

  row = ActorStatusResponse::make("Mevo", ActorStatus::Connected);
  draw({300, 20}, [&] { no_telemetry("mevo.0", row, theme::WARN); });
  EXPECT_FLOAT_EQ(item("##connected").rect.GetHeight(), 48);  // never below 48
  EXPECT_TRUE(d.drew_colour(theme::ACCENT));
  EXPECT_TRUE(d.platform().repaints.empty());

  row = ActorStatusResponse::make("Mevo", ActorStatus::Reconnecting);
  draw({300, 100.6f}, [&] { no_telemetry("mevo.0", row, theme::WARN); });
  EXPECT_FLOAT_EQ(item("##loading").rect.GetHeight(), 99);
  EXPECT_TRUE(d.drew_colour(theme::WARN));
  ASSERT_FALSE(d.platform().repaints.empty());
  EXPECT_EQ(d.platform().repaints.back(), 33ms);
}

}  // namespace
}  // namespace brivane::dashboard::monitor
