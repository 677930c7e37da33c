#include "brivane/dashboard/shots/cards.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/shots/card_row.hpp"
#include "brivane/ui/shots/face.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using skelder::units::Distance;
using skelder::units::Velocity;
namespace theme = gui::theme;

ui::ShotRow shot(std::uint32_t n, double carry, double total, std::string device = "mevo.0") {
  ui::ShotRow r;
  r.shot_number = n;
  r.shot_id = "s" + std::to_string(n);
  r.key = std::move(device);
  r.club_selected = ui::Club::Iron7;
  records::Launch l;
  l.launch_speed = Velocity::MilesPerHour(120 + n);
  r.launch = l;
  records::FlightResult f;
  f.carry_distance = Distance::Yards(carry);
  f.total_distance = Distance::Yards(total);
  f.carry_offline = Distance::Yards(n * 2.0 - 4);
  r.flight = f;
  r.impact = records::FaceImpact{Distance::Millimeters(n * 6.0 - 10), Distance::Millimeters(2)};
  return r;
}

struct CardsView : testing::DashFixture {
  CardsView() {
    rows = {shot(1, 150, 160), shot(2, 160, 172), shot(3, 158, 166)};
    // The focused shot's carry comes from the flight model.
    rows[2].derived = records::DerivedFlight{};
    rows[2].derived->carry_distance = Distance::Yards(155);
    sources = ui::CardRow::sources({"Cam A"}, true);
    row.update(sources, 2);
  }

  // One frame of the body's cards view around the focused row.
  void show(float width = 1000, float height = 760) {
    draw([this, width, height] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, height));
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
      const std::vector<std::size_t> shown{0, 1, 2};
      shots::CardsView v;
      v.metrics = ui::card_metrics(rows[focus], true, false);
      v.bars = ui::bars_for(rows, shown, focus, nullptr, true);
      v.title = ui::BarsTitle{"Set 1 \u00b7 7I \u00b7 3 shots", 0x34D378};
      v.placeholder = "The next shot starts a new set";
      const ui::FacePanel face = ui::FacePanel::make(rows, shown, focus, std::nullopt, std::nullopt, {"mevo.0"},
                                                     std::nullopt, false, app->cards, app->actor_cards);
      v.face = &face;
      ui::CardsInputs in;
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      in.width = avail.x - 12;
      in.height = avail.y - 2 * 6 - 8;
      in.bars = true;
      in.side_cards = row.slots.size();
      v.layout = shots::settle_legend(v.title, v.legend, in);
      v.side = row.slots;
      v.header = [this](const ImRect&) {
        ImGui::Button("header");
        return gui::small::ShotHeaderClicks{};
      };
      clicks = shots::render_shot_cards(*app, v);
      layout = v.layout;
      if (clicks.side_card) row.click(sources, *clicks.side_card);
      if (clicks.shot) focus = *clicks.shot;
      ImGui::End();
    });
  }

  ui::ShotRows rows;
  std::size_t focus = 2;
  std::vector<ui::CardSource> sources;
  ui::CardRow row;
  shots::CardsClicks clicks;
  ui::CardsLayout layout;
};

TEST_F(CardsView, TheFocusedShotsCardsShowItsValuesAndItsSimulatedCarry) {
  show();
  // Headline and detail cards carry the focused shot's readings.
  EXPECT_TRUE(has("123.0##value-Ball speed"));
  EXPECT_TRUE(has("155.0##value-Carry"));
  EXPECT_TRUE(has("166.0##value-Total"));
  EXPECT_TRUE(has("2.0##value-Offline"));
  EXPECT_TRUE(has("\u2013##value-Apex"));
  // Only the modelled carry has the pill, in the simulated blue.
  ASSERT_TRUE(has("SIM##Carry"));
  EXPECT_FALSE(has("SIM##Total"));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x9EC4FF), item("SIM##Carry").rect));
  // The header row got its child area at the top of the cards.
  EXPECT_TRUE(has("header"));
  EXPECT_TRUE(d.find("header")->rect.Min.y < item("card##Ball speed").rect.Min.y);
  // The cards sit where the layout put them.
  const auto& carry = item("card##Carry");
  EXPECT_FLOAT_EQ(carry.rect.GetWidth(), layout.headline[1].width());
  // Hovering the simulated card shows why it is marked.
  d.hover("card##Carry");
  d.frame();
  EXPECT_TRUE(tooltip_shows("Simulated or estimated by brivane, not measured by the device"));
}

TEST_F(CardsView, TheBarsAndTheStatisticsCardSummariseTheShownShots) {
  show();
  ASSERT_EQ(row.slots.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ui::StatsSource>(row.slots[0]));
  // Carry: the modelled 155 counts for the focused shot. Avg 155, median 155, sd 5.0.
  EXPECT_TRUE(has("155##stats-Carry-0"));
  EXPECT_TRUE(has("155##stats-Carry-1"));
  EXPECT_TRUE(has("5.0##stats-Carry-2"));
  EXPECT_TRUE(has("166##stats-Total-0"));
  EXPECT_TRUE(has("0.0##stats-Lateral-0"));
  // The focused shot's marker on every bar; the track's tooltip sums it up.
  EXPECT_TRUE(has("this shot##Total"));
  d.hover("bar_track##Carry");
  d.frame();
  EXPECT_TRUE(tooltip_shows("n = 3 \u00b7 min 150.0 \u00b7 max 160.0 \u00b7 avg 155.0 \u00b7 median 155.0 \u00b7 sd 5.0"));
}

TEST_F(CardsView, ClickingASideCardCyclesItsSource) {
  show();
  ASSERT_TRUE(has("row_card0"));
  EXPECT_TRUE(d.click("row_card0"));
  show();
  // The statistics card stepped on to the camera, the one source no slot showed.
  EXPECT_EQ(row.slots[0], ui::CardSource(ui::CameraSource{"Cam A"}));
  EXPECT_FALSE(has("155##stats-Carry-0"));
  EXPECT_TRUE(d.click("row_card0"));
  show();
  EXPECT_EQ(row.slots[0], ui::CardSource(ui::StatsSource{}));
  // A click on the impact card away from its marks steps it too.
  const auto& panel = item("face_panel");
  d.click_at(ImVec2(panel.rect.Min.x + 6, panel.rect.Max.y - 6));
  show();
  EXPECT_EQ(row.slots[1], ui::CardSource(ui::CameraSource{"Cam A"}));
}

// A side card steps at the press of the primary button over it, once: the
// release is no second step.
TEST_F(CardsView, ASideCardStepsOnceAtThePress) {
  show();
  ASSERT_TRUE(has("row_card0"));
  d.mouse_move(item("row_card0").centre());
  show();
  d.mouse_down();
  show();
  EXPECT_EQ(row.slots[0], ui::CardSource(ui::CameraSource{"Cam A"}));
  d.mouse_up();
  show();
  show();
  EXPECT_EQ(row.slots[0], ui::CardSource(ui::CameraSource{"Cam A"}));
}

TEST_F(CardsView, ClickingAnImpactMarkFocusesThatShot) {
  show();
  ASSERT_TRUE(has("mark##0"));
  ASSERT_TRUE(has("mark##2"));  // the focused shot's own mark
  d.hover("mark##0");
  d.frame();
  EXPECT_TRUE(tooltip_shows("#1 \u00b7 7I\n4 mm heel \u00b7 2 mm high"));
  EXPECT_TRUE(d.click("mark##0"));
  EXPECT_EQ(focus, 0u);
  show();
  EXPECT_TRUE(has("150.0##value-Carry"));
  EXPECT_FALSE(has("SIM##Carry"));
}

TEST_F(CardsView, ANarrowAreaKeepsOneSideCardAndScrolls) {
  show(520, 300);
  EXPECT_TRUE(layout.overflow);
  ASSERT_EQ(layout.side.size(), 1u);
  EXPECT_TRUE(has("row_card0"));
  EXPECT_FALSE(has("face_panel"));
  // The detail cards below the visible part are still laid out.
  EXPECT_GT(layout.content_bottom, 300);
}

}  // namespace
}  // namespace brivane::dashboard

namespace brivane::dashboard {
namespace {

struct CardsLook : testing::DashFixture {};

TEST_F(CardsLook, TheGlowFollowsTheHighlightLevel) {
  ui::ShotRow r;
  r.launch = records::Launch{};
  const ui::CardMetrics m = ui::card_metrics(r, true, false);
  for (float level : {0.0f, 1.0f}) {
    draw([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
      const ImRect rect(40, 40, 240, 160);
      shots::card(rect, m.headline[0], ui::CardLook::headline(200, 120), level);
      ImGui::End();
    });
    const ImRect around(30, 30, 250, 170);
    // Resting: the plain border, no accent; highlighted: the accent outline and glow.
    EXPECT_EQ(d.drew_colour(theme::ACCENT, around), level > 0) << level;
    EXPECT_EQ(d.drew_colour(theme::BORDER, around), level == 0) << level;
  }
}

TEST_F(CardsLook, ALongTitleWithSeveralDevicesPutsTheLegendBelow) {
  const std::vector<shots::LegendEntry> devices{{"Garage Mevo", theme::ACCENT}, {"Range R10", theme::rgb(0x9EC4FF)},
                                                {"Outside sender", theme::rgb(0xBEAAEB)}};
  ui::CardsInputs in;
  in.width = 640;
  in.height = 2000;
  in.bars = true;
  ui::CardsLayout beside, below;
  draw([&] {
    beside = shots::settle_legend(ui::BarsTitle{"Set 2", 0x34D378}, devices, in);
    below = shots::settle_legend(ui::BarsTitle{"Pitching Wedge \u00b7 Earlier \u00b7 3 sets \u00b7 48 shots", 0x34D378},
                                 devices, in);
  });
  EXPECT_EQ(beside.bars.legend, beside.bars.label);
  EXPECT_NE(below.bars.legend, below.bars.label);
  EXPECT_FLOAT_EQ((below.bars.rows[2].y1 - below.bars.top.y0) - (beside.bars.rows[2].y1 - beside.bars.top.y0), 20);
  // Without a title the legend never moves.
  EXPECT_FALSE(shots::legend_place(10, std::nullopt, devices));
}

TEST_F(CardsLook, ANarrowStatisticsCardPutsItsValuesUnderTheLabels) {
  ui::ShotRows rows(3);
  for (std::size_t i = 0; i < 3; ++i) {
    rows[i].launch = records::Launch{};
    records::FlightResult f;
    f.total_distance = Distance::Yards(200 + 10.0 * i);
    f.carry_distance = Distance::Yards(180 + 10.0 * i);
    f.carry_offline = Distance::Yards(-12.0 + 9 * i);
    rows[i].flight = f;
  }
  const auto bars = ui::bars_for(rows, std::vector<std::size_t>{0, 1, 2}, std::nullopt, nullptr, true);
  auto avg_of = [&](float width) {
    draw([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
      const std::array<ImRect, 3> bar_rows{ImRect(0, 100, 10, 130), ImRect(0, 138, 10, 168), ImRect(0, 176, 10, 206)};
      shots::stats_card(ImGui::GetWindowDrawList(), ImRect(20, 40, 20 + width, 240), bars, bar_rows, 12);
      ImGui::End();
    });
    return item("210##stats-Total-0").rect;
  };
  const ImRect wide = avg_of(220);
  const ImRect narrow = avg_of(90);
  // Two-line labels: the values beside them; one-line labels: the values
  // start at the card's content left, on the line below.
  EXPECT_GT(wide.Min.x, 20 + 10 + 30);
  EXPECT_LT(narrow.Max.x, wide.Max.x - 20);
  EXPECT_GE(narrow.Min.x, 20 + 10 - 0.5f);
  EXPECT_LE(item("9.0##stats-Lateral-2").rect.Max.x, 20 + 90 - 10 + 0.5f);
}

}  // namespace
}  // namespace brivane::dashboard
