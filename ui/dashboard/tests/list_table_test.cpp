#include "brivane/dashboard/shots/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string_view>

#include <imgui_internal.h>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/shots/values.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
using skelder::units::Distance;
using skelder::units::DistanceUnit;

ui::ShotRow shot(std::uint32_t number) {
  ui::ShotRow r;
  r.key = "mevo.0";
  r.shot_number = number;
  r.flight = records::FlightResult{};
  r.flight->carry_distance = Distance{DistanceUnit::Yards, 150.0};
  return r;
}

struct ShotTable : testing::DashFixture {
  ShotTable() { d.set_bare(false); }
  // Draws the table of `in` in this frame and in the frames the driver runs.
  std::optional<std::size_t> show(const ShotTableInput& in) {
    input = in;
    draw([this] {
      ImGui::BeginChild("table", ImVec2(width, 400), false, ImGuiWindowFlags_HorizontalScrollbar);
      const ShotTableClicks clicks = shot_table(*app, input);
      replay = clicks.replay;
      row = clicks.row;
      ImGui::EndChild();
    });
    return replay;
  }
  // The table of the one row `r`, the latest, in an area `w` wide, settled.
  void show_row(const ui::ShotRow& r, float w) {
    app->rows = {r};
    app->rows_changed();
    one = {0};
    ShotTableInput in;
    in.visible = one;
    in.latest = 0;
    in.row_height = 17;
    width = w;
    for (int i = 0; i < 3; ++i) show(in);
  }
  // The table's scroll area scrolled sideways to its end and settled; null
  // when there is none or it scrolls less than 100 points.
  ImGuiWindow* scrolled_to_the_end() {
    ImGuiWindow* area = nullptr;
    for (ImGuiWindow* w : d.context()->Windows)
      if ((w->Flags & ImGuiWindowFlags_ChildWindow) != 0 &&
          std::string_view(w->Name).find("/table_") != std::string_view::npos)
        area = w;
    if (area == nullptr || area->ScrollMax.x <= 100) return nullptr;
    ImGui::SetScrollX(area, area->ScrollMax.x);
    for (int i = 0; i < 2; ++i) show(input);
    return area;
  }
  ShotTableInput input;
  std::optional<std::size_t> replay;
  std::optional<std::size_t> row;
  float width = 1000;
  std::vector<std::size_t> one;
};

TEST_F(ShotTable, ANarrowAreaScrollsSidewaysInsteadOfSqueezingTheColumns) {
  ui::ShotRow r = shot(1);
  r.launch = records::Launch{};
  r.launch->launch_speed = skelder::units::Velocity::MilesPerHour(123.4);
  r.launch->launch_elevation = 12.3;
  r.launch->launch_azimuth = -1.2;
  r.launch->backspin_rpm = 5600;
  r.launch->sidespin_rpm = -640;
  r.flight->max_height = Distance{DistanceUnit::Feet, 88.8};
  r.flight->carry_offline = Distance{DistanceUnit::Yards, -12.3};
  r.flight->total_distance = Distance{DistanceUnit::Yards, 166.6};
  show_row(r, 600);
  std::vector<ImRect> cells;
  const float top = item("123.4").rect.Min.y;
  for (const auto& i : d.items()) {
    if (i.rect.Min.y == top && i.rect.GetWidth() > 0) cells.push_back(i.rect);
  }
  ASSERT_GE(cells.size(), 6u);
  std::ranges::sort(cells, {}, [](const ImRect& c) { return c.Min.x; });
  for (std::size_t k = 1; k < cells.size(); ++k) EXPECT_LE(cells[k - 1].Max.x, cells[k].Min.x + 0.5f) << k;
}

// Scrolled sideways to the last columns, the shot number and its header
// stay at the area's left edge, as a wide table's first column does.
TEST_F(ShotTable, TheShotNumberStaysInViewWhileScrolledSideways) {
  ui::ShotRow r = shot(7);
  r.launch = records::Launch{};
  r.launch->launch_speed = skelder::units::Velocity::MilesPerHour(123.4);
  show_row(r, 300);
  ImGuiWindow* area = scrolled_to_the_end();
  ASSERT_NE(area, nullptr);
  ASSERT_GT(area->Scroll.x, 100);
  const float left = area->InnerRect.Min.x;
  auto at_left = [&](std::string_view text) {
    return std::ranges::any_of(d.texts(), [&](const gui::RecordedText& t) {
      return t.text == text && t.box.Min.x >= left - 1 && t.box.Max.x <= left + 60;
    });
  };
  EXPECT_TRUE(at_left("#"));
  EXPECT_TRUE(at_left("7"));
}

TEST_F(ShotTable, SimulatedValuesReplayAndTheLatestRow) {
  ui::ShotRow with_clip = shot(1);
  with_clip.derived = records::DerivedFlight{};
  with_clip.derived->carry_distance = Distance{DistanceUnit::Yards, 158.04};
  with_clip.video.push_back(records::ShotVideo{});
  app->rows = {with_clip, shot(2), shot(3)};
  app->rows_changed();
  const std::vector<std::size_t> visible{0, 1, 2};
  ShotTableInput in;
  in.visible = visible;
  in.latest = 2;
  in.focused = 1;
  in.replay_column = ui::replay_column_at(false);
  in.latest_tint = theme::rgba(0x9EC4FF, 30);
  in.stripe = theme::FAINT_BG;
  in.row_height = 17;
  show(in);
  show(in);
  // Rows one row height plus 6 apart: the measured carries of rows 2 and 3.
  std::vector<float> tops;
  for (const auto& i : d.items()) {
    if (i.label == "150.0") tops.push_back(i.rect.Min.y);
  }
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_FLOAT_EQ(tops[1] - tops[0], 17 + 6);
  // The header band stands above the first row, not over it.
  ASSERT_TRUE(has("table_header"));
  EXPECT_LE(item("table_header").rect.Max.y, item("158.0").rect.Min.y);
  // The simulated carry in italics with its tooltip; the measured ones plain.
  ASSERT_TRUE(has("158.0"));
  ASSERT_TRUE(d.hover("158.0"));
  show(in);
  EXPECT_TRUE(tooltip_shows(ui::kSimulatedTip));
  ASSERT_TRUE(d.hover("150.0"));
  show(in);
  EXPECT_FALSE(tooltip_shows(ui::kSimulatedTip));
  // The latest row's number and bar in gold, the focused row's bar green.
  EXPECT_TRUE(d.drew_colour(theme::WARN));
  EXPECT_TRUE(d.drew_colour(theme::ACCENT));

  // Only the row with a clip has the icon, and its click is reported.
  ASSERT_TRUE(has("Replay"));
  const gui::RecordedItem icon = item("Replay");
  EXPECT_LT(icon.rect.Max.y, item("150.0").rect.Min.y);  // the first row, above the measured carries
  d.mouse_move(icon.centre());
  show(in);
  d.mouse_down();
  const auto pressed = show(in);
  d.mouse_up();
  const auto released = show(in);
  EXPECT_TRUE(pressed == 0u || released == 0u);
}

// The replay icon is drawn in the accent green also while the pointer is
// elsewhere, and a horizontal launch angle that rounds to zero reads "0.0",
// not "-0.0".
TEST_F(ShotTable, TheReplayIconIsGreenAndADirectionOfZeroHasNoSign) {
  ui::ShotRow r = shot(1);
  r.video.push_back(records::ShotVideo{});
  r.launch = records::Launch{};
  r.launch->launch_azimuth = -0.04;
  app->rows = {r, shot(2)};
  app->rows_changed();
  const std::vector<std::size_t> visible{0, 1};
  ShotTableInput in;
  in.visible = visible;
  in.latest = 1;
  in.replay_column = ui::replay_column_at(false);
  in.row_height = 17;
  d.mouse_move(ImVec2(-FLT_MAX, -FLT_MAX));
  for (int i = 0; i < 3; ++i) show(in);
  ASSERT_TRUE(has("Replay"));
  const gui::RecordedItem icon = item("Replay");
  EXPECT_FALSE(icon.hovered);
  EXPECT_TRUE(d.drew_colour(theme::ACCENT, icon.rect));
  EXPECT_FALSE(d.drew_colour(theme::TEXT_DIM, icon.rect));
  EXPECT_TRUE(has("0.0"));
  EXPECT_FALSE(has("-0.0"));
}

// A click or a tap on a row picks that row: on its values, and on its shot
// number kept in view while the table is scrolled sideways; a swipe that
// scrolls the table picks nothing.
TEST_F(ShotTable, ATapOnARowPicksItAlsoOnItsNumberKeptInView) {
  app->rows = {shot(1), shot(2)};
  app->rows[1].launch = records::Launch{};
  app->rows[1].launch->launch_speed = skelder::units::Velocity::MilesPerHour(123.4);
  app->rows_changed();
  const std::vector<std::size_t> visible{0, 1};
  ShotTableInput in;
  in.visible = visible;
  in.latest = 1;
  in.row_height = 17;
  for (int i = 0; i < 3; ++i) show(in);
  std::vector<ImVec2> carries;
  for (const auto& i : d.items())
    if (i.label == "150.0") carries.push_back(i.centre());
  ASSERT_EQ(carries.size(), 2u);
  d.click_at(carries[0]);
  EXPECT_EQ(row, 0u);
  d.tap(carries[1]);
  EXPECT_EQ(row, 1u);
  EXPECT_FALSE(replay);

  width = 300;
  for (int i = 0; i < 3; ++i) show(input);
  ImGuiWindow* area = scrolled_to_the_end();
  ASSERT_NE(area, nullptr);
  const float left = area->InnerRect.Min.x;
  std::optional<ImVec2> number;
  for (const auto& t : d.texts())
    if (t.text == "1" && t.box.Min.x >= left - 1 && t.box.Max.x <= left + 60) number = t.box.GetCenter();
  ASSERT_TRUE(number);
  show(input);
  ASSERT_NE(row, 0u);
  d.tap(*number);
  EXPECT_EQ(row, 0u);

  const ImVec2 from(area->InnerRect.GetCenter().x, number->y);
  d.swipe(from, ImVec2(from.x + 80, from.y));
  EXPECT_FALSE(row);
}

TEST_F(ShotTable, RowsPastTheEndStayEmpty) {
  app->rows = {shot(1)};
  app->rows_changed();
  const std::vector<std::size_t> visible{0, 5};
  ShotTableInput in;
  in.visible = visible;
  in.latest = 5;
  show(in);
  EXPECT_TRUE(has("150.0"));
  EXPECT_FALSE(has("Replay"));
}

}  // namespace
}  // namespace brivane::dashboard::shots
