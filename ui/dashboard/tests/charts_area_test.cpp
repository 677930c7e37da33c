/*
 * Draws the flight and dispersion charts from a small set of shots and checks their cached scenes,
 * hover, clicks, header controls and repaint requests. The fixture adds traced shots, lets the
 * focus observe the rows, and then draws; drawing builds or reuses a scene and leaves its key in
 * `flight_shown` or `dispersion_shown`. Tests look the scene up by that key to learn where a shot
 * was placed and aim the mouse there. The order matters: add shots, observe, draw, then read the
 * scene, because without a focused shot no scene is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/messages.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;

// Three shots of one set with traced paths, the last the newest.
struct Charts : testing::DashFixture {
  Charts() {
    d.set_bare(false);
    testing::open_set(*app, 3);
    // Carries are 140, 155 and 170 m, laterals -8, -1 and 6 m. The tooltips expected below are in
    // yards: 140 / 0.9144 gives 153, and -8 / 0.9144 gives -8.7.
    for (int i = 0; i < 3; ++i) add_shot(140 + 15 * i, -8 + 7 * i);
    observe();
    app->focus.scroll_pending = false;  // as if the list had scrolled to the new shot
  }

  void add_shot(double carry_m, double lateral_m) { testing::add_traced_shot(*app, carry_m, lateral_m); }
  // The time of -10 dates the new shot well before the GUI clock's start, so its draw-on has run
  // out by the first draw. A test that wants the animation passes the current time itself.
  void observe() { app->focus.observe(app->rows, app->filter(), -10); }

  // Slot and size are captured by value, so the closure holds no reference to this call's
  // arguments if a later frame runs it again.
  void draw_chart(std::uint8_t slot, ImVec2 size = {420, 300}) {
    draw([this, slot, size] { charts::render_chart(*app, size, slot); });
  }
  // Needs an earlier dispersion draw with a focused shot, since both the key and the looked-up
  // scene are dereferenced unchecked. The reference points into the cache, so fetch it again after
  // a draw that may have built a new scene.
  const ui::chart::dispersion::Scene& dispersion() const {
    return *app->charts.dispersion.peek(*app->charts.dispersion_shown);
  }
};

TEST_F(Charts, DrawsTheSetAndTheFocusedShotInAmberOncePerKey) {
  draw_chart(charts::kDispersionSlot);
  const ImRect plot = item("dispersion chart").rect;
  ASSERT_TRUE(app->charts.dispersion_shown);
  const auto& scene = dispersion();
  ASSERT_EQ(scene.points.size(), 3u);
  // The focused shot's point comes last in the scene, whatever its row; later tests rely on this
  // to read the focus from `points.back()`.
  EXPECT_EQ(scene.points.back().kind, ui::chart::dispersion::ScenePoint::Focus);
  EXPECT_EQ(scene.points.back().row, 2u);
  EXPECT_EQ(scene.ovals.size(), 1u);
  // The set's dots in green, the focused dot and its roll in amber.
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x34D378), plot));
  EXPECT_TRUE(d.drew_colour(theme::WARN, plot));

  draw_chart(charts::kFlightSlot);
  const ImRect flight = item("flight chart").rect;
  ASSERT_TRUE(app->charts.flight_shown);
  const auto* fs = app->charts.flight.peek(*app->charts.flight_shown);
  ASSERT_NE(fs, nullptr);
  ASSERT_EQ(fs->traces.size(), 3u);
  EXPECT_EQ(fs->traces.back().role, ui::chart::flight::Role::Focus);
  EXPECT_TRUE(d.drew_colour(theme::WARN, flight));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x34D378), flight));

  // Unchanged shots: later frames paint the cached scenes.
  const auto built = app->charts.scenes_built;
  draw_chart(charts::kFlightSlot);
  draw_chart(charts::kDispersionSlot);
  EXPECT_EQ(app->charts.scenes_built, built);
  // A new shot changes the key: the scene is built again, with four dots.
  add_shot(170, 2);
  observe();
  draw_chart(charts::kDispersionSlot);
  // Just one more build, because the flight chart is not drawn again after the new shot.
  EXPECT_EQ(app->charts.scenes_built, built + 1);
  EXPECT_EQ(dispersion().points.size(), 4u);
}

TEST_F(Charts, HoveringADotShowsItsShotAndAClickFocusesIt) {
  draw_chart(charts::kDispersionSlot);
  const ImVec2 origin = item("dispersion chart").rect.Min;
  const auto& first = dispersion().points.front();
  ASSERT_EQ(first.row, 0u);
  // Scene points are relative to the chart's own corner, so the corner is added to get the screen
  // position the mouse needs.
  const ImVec2 at(origin.x + first.at.x, origin.y + first.at.y);
  d.mouse_move(at);
  draw_chart(charts::kDispersionSlot);
  draw_chart(charts::kDispersionSlot);
  EXPECT_TRUE(tooltip_shows("#1\ncarry 153 yd · total 162 yd · offline -8.7 yd"))
      << ::testing::PrintToString(d.labels());
  EXPECT_EQ(d.cursor(), ImGuiMouseCursor_Hand);

  d.click_at(at);
  draw_chart(charts::kDispersionSlot);
  ASSERT_TRUE(app->focus.selected);
  EXPECT_EQ(*app->focus.selected, ui::ShotRef::of(app->rows[0]));
  // The constructor cleared this flag, so finding it set shows that the click asked the list to
  // scroll.
  EXPECT_TRUE(app->focus.scroll_pending);
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), 0u);
  // The picked shot is now the chart's focus.
  EXPECT_EQ(dispersion().points.back().row, 0u);

  // Away from the dots nothing is picked.
  app->focus.scroll_pending = false;
  // The earlier pick stays selected, so the selection could not reveal a miss; the flag cleared
  // just above can.
  d.click_at(ImVec2(origin.x + 2, origin.y + 2));
  draw_chart(charts::kDispersionSlot);
  EXPECT_FALSE(app->focus.scroll_pending);
}

TEST_F(Charts, AFlightLandingPointShowsItsShotAndAClickFocusesIt) {
  draw_chart(charts::kFlightSlot);
  const ImVec2 origin = item("flight chart").rect.Min;
  const auto* scene = app->charts.flight.peek(*app->charts.flight_shown);
  ASSERT_NE(scene, nullptr);
  const auto& first = scene->traces.front();
  ASSERT_EQ(first.row, 0u);
  // Aims 5 pixels right of the landing point, so the test also needs the hover area to reach past
  // the exact spot.
  const ImVec2 at(origin.x + first.ends[0].x + 5, origin.y + first.ends[0].y);
  d.mouse_move(at);
  draw_chart(charts::kFlightSlot);
  draw_chart(charts::kFlightSlot);
  EXPECT_TRUE(tooltip_shows("#1\ncarry 153 yd · total 162 yd")) << ::testing::PrintToString(d.labels());
  d.click_at(at);
  draw_chart(charts::kFlightSlot);
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), 0u);
  EXPECT_TRUE(app->focus.scroll_pending);
}

TEST_F(Charts, WithTheTableAsBodyDotsOnlyShowTheirShot) {
  app->cards_view = false;
  draw_chart(charts::kDispersionSlot);
  const ImVec2 origin = item("dispersion chart").rect.Min;
  const auto& first = dispersion().points.front();
  const ImVec2 at(origin.x + first.at.x, origin.y + first.at.y);
  d.mouse_move(at);
  draw_chart(charts::kDispersionSlot);
  draw_chart(charts::kDispersionSlot);
  EXPECT_TRUE(tooltip_shows("#1\ncarry 153 yd · total 162 yd · offline -8.7 yd"));
  EXPECT_NE(d.cursor(), ImGuiMouseCursor_Hand);
  d.click_at(at);
  draw_chart(charts::kDispersionSlot);
  // The newest shot has the focus without being selected, so this stays empty unless a click picks
  // a shot.
  EXPECT_FALSE(app->focus.selected);
  EXPECT_FALSE(app->focus.scroll_pending);
}

TEST_F(Charts, WithoutAFocusedShotNoSceneIsBuilt) {
  // Shots without a golfer while a golfer is viewed: nothing is focused.
  app->view_golfer = "brivane.ann";
  // The focus must be worked out again after the golfer changes; the constructor's call had
  // already focused the newest shot.
  observe();
  draw([this] {
    charts::render_chart(*app, ImVec2(420, 300), charts::kFlightSlot);
    charts::render_chart(*app, ImVec2(420, 300), charts::kDispersionSlot);
  });
  // The constructor draws nothing, so the count starts at zero and covers both charts here.
  EXPECT_EQ(app->charts.scenes_built, 0u);
  EXPECT_FALSE(app->charts.flight_shown);
  EXPECT_TRUE(has("flight chart"));
  EXPECT_TRUE(has("dispersion chart"));
  // The flight header and the messages still show, nothing amber.
  EXPECT_TRUE(d.drew_colour(theme::TEXT_FAINT, item("dispersion chart").rect));
  EXPECT_FALSE(d.drew_colour(theme::WARN));
}

TEST_F(Charts, ANewShotIsDrawnOnOverASecondAndAHalf) {
  draw_chart(charts::kFlightSlot);
  EXPECT_TRUE(d.platform().repaints.empty());
  add_shot(180, 4);
  // Passes the current GUI time instead of the helper's -10, so the draw-on starts now.
  app->focus.observe(app->rows, app->filter(), ImGui::GetTime());
  d.platform().repaints.clear();
  draw_chart(charts::kFlightSlot);
  EXPECT_FALSE(d.platform().repaints.empty());
  const auto* scene = app->charts.flight.peek(*app->charts.flight_shown);
  ASSERT_TRUE(scene && scene->marks.carry);
  // Early in the replay the ball is still in the air: the carry label waits.
  const auto early = ui::chart::flight::DrawOn::make(*scene, 0.1f);
  ASSERT_TRUE(early);
  EXPECT_LT(early->t, scene->marks.carry->time);
  // Two frames of 2 s move the clock 4 s on, past the 1.5 s draw-on. Requests are cleared
  // afterwards so that only the final draw is judged.
  d.set_time_step(2.0f);
  d.frames(2);
  d.platform().repaints.clear();
  draw_chart(charts::kFlightSlot);
  EXPECT_TRUE(d.platform().repaints.empty());
}

TEST_F(Charts, HeaderControlsSwitchTheDispersionView) {
  draw_chart(charts::kDispersionSlot);
  ASSERT_TRUE(has("95 %"));
  ASSERT_TRUE(d.hover("95 %"));
  draw_chart(charts::kDispersionSlot);
  EXPECT_TRUE(tooltip_shows("Ellipse size: 2σ holds about 86 % of a normal pattern, 95 % holds 95 %"));
  d.click("Carry");
  draw_chart(charts::kDispersionSlot);
  EXPECT_TRUE(app->charts.carry);
  // The 95 % control was hovered but not clicked, so its flag must not have changed.
  EXPECT_FALSE(app->charts.p95);
  EXPECT_TRUE(dispersion().carry);
  // A narrow chart puts the controls in a second row: the plot starts 60 down.
  const float wide_top = item("dispersion chart").rect.Min.y;
  draw_chart(charts::kDispersionSlot, {300, 300});
  EXPECT_NEAR(item("dispersion chart").rect.Min.y, wide_top + 30, 0.5);
  EXPECT_GE(item("Carry").rect.Min.y, wide_top - 0.5f);
}

TEST_F(Charts, ClearingTheHistoryEmptiesBothScenesAndKeepsTheViewFlags) {
  app->charts.carry = true;
  draw([this] {
    charts::render_chart(*app, ImVec2(640, 300), charts::kFlightSlot);
    charts::render_chart(*app, ImVec2(420, 300), charts::kDispersionSlot);
  });
  ASSERT_TRUE(app->charts.flight_shown && app->charts.dispersion_shown);
  // The keys are copied before the clear, so the caches can still be asked for these exact scenes
  // whatever happens to the shown keys.
  const ui::ChartKey flight = *app->charts.flight_shown;
  const ui::DispersionKey dispersion = *app->charts.dispersion_shown;
  ASSERT_NE(app->charts.flight.peek(flight), nullptr);
  ASSERT_NE(app->charts.dispersion.peek(dispersion), nullptr);
  ui::handle_ui_message(*app, records::UiLocal{"hub", records::ClearShotHistoryEvent{}});
  EXPECT_EQ(app->charts.flight.peek(flight), nullptr);
  EXPECT_EQ(app->charts.dispersion.peek(dispersion), nullptr);
  EXPECT_TRUE(app->charts.carry);
}

// Hundreds of traced shots in one set still fit the draw list's 16-bit
// vertex indices (the browser's renderer takes no vertex offsets).
TEST_F(Charts, ALargeSetFitsOneDrawList) {
  // The remainders spread the shots over carries of 120 to 209 m and laterals of -20 to 19 m. With
  // the fixture's three shots this makes the 603 traces expected below.
  for (int i = 0; i < 600; ++i) add_shot(120 + (i * 37) % 90, -20 + (i * 13) % 40);
  observe();
  draw([this] {
    charts::render_chart(*app, ImVec2(640, 300), charts::kFlightSlot);
    charts::render_chart(*app, ImVec2(420, 300), charts::kDispersionSlot);
  });
  EXPECT_EQ(app->charts.flight.peek(*app->charts.flight_shown)->traces.size(), 603u);
  const ImDrawData* data = d.draw_data();
  ASSERT_NE(data, nullptr);
  // The limit is 65536 vertices, as a 16-bit index reaches no further than 65535. It applies to
  // each draw list separately, not to their sum.
  for (int i = 0; i < data->CmdListsCount; ++i) EXPECT_LT(data->CmdLists[i]->VtxBuffer.Size, 1 << 16);
  EXPECT_TRUE(d.drew_colour(theme::WARN, item("flight chart").rect));
}

}  // namespace
}  // namespace brivane::dashboard
