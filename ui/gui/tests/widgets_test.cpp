/*
 * Draws the widgets through an ItemDriver and checks the sizes, colours, cursor and clicks that
 * result. One-off drawings are passed straight to frame(), while tests with interaction register
 * their drawing with set_ui() so that later frames, hovers and clicks run it again. Those drawings
 * capture local state by reference, so a test changes a variable and draws again to see the
 * effect. Geometry is checked against measured text or returned rectangles, and colours are looked
 * up within an item's rectangle.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/theme.hpp"

namespace brivane::gui::theme {
namespace {

TEST(Pills, SpaceAroundTheLabelScalesWithTheFont) {
  ItemDriver d;
  Response small, large, wide;
  d.frame([&] {
    // ImGui hides everything from "##" on, so these pills show the same label but keep separate
    // ids.
    small = pill_with(false, "Driver##a", WHITE_12, 0, 0, 14);
    large = pill_with(false, "Driver##b", WHITE_12, 0, 0, 28);
    wide = pill_sized(false, "Driver##c", 200, 40);
  });
  const ImVec2 t14 = fonts::text_size(fonts::Family::Proportional, 14, "Driver");
  const ImVec2 t28 = fonts::text_size(fonts::Family::Proportional, 28, "Driver");
  // The extra width is twice the font size: 28 at size 14, 56 at size 28. The extra height doubles
  // likewise, from 12 to 24.
  EXPECT_FLOAT_EQ(small.size().x - t14.x, 28);
  EXPECT_FLOAT_EQ(small.size().y - t14.y, 12);
  EXPECT_FLOAT_EQ(large.size().x - t28.x, 56);
  EXPECT_FLOAT_EQ(large.size().y - t28.y, 24);
  EXPECT_EQ(wide.size().x, 200);
  EXPECT_EQ(wide.size().y, 40);
  // The requested width is a minimum: a label that needs more than 20 widens the pill.
  d.frame([&] { pill_sized(false, "A much longer label than that", 20, 10); });
  EXPECT_GT(d.find("A much longer label than that")->rect.GetWidth(), 20);
}

TEST(Pills, SelectedAndHoveredColours) {
  ItemDriver d;
  d.set_ui([] {
    pill_sized(true, "On", 0, 0);
    pill_sized(false, "Off", 0, 0);
  });
  d.frame();
  EXPECT_TRUE(d.drew_colour(ACCENT, d.find("On")->rect));
  EXPECT_TRUE(d.drew_colour(WHITE_12, d.find("Off")->rect));
  EXPECT_FALSE(d.drew_colour(WHITE_26, d.find("Off")->rect));
  d.hover("Off");
  EXPECT_TRUE(d.drew_colour(WHITE_26, d.find("Off")->rect));
  EXPECT_EQ(d.cursor(), ImGuiMouseCursor_Hand);
  d.hover("On");
  EXPECT_TRUE(d.drew_colour(ACCENT_HOVER, d.find("On")->rect));
}

TEST(Segmented, ReportsOnlyANewSelection) {
  ItemDriver d;
  const std::vector<std::string> options{"Full", "Chip", "Putt"};
  int current = 0;
  std::vector<std::optional<int>> picks;
  Segmented last;
  d.set_ui([&] {
    last = segmented(options, current, 2);
    picks.push_back(last.selection);
    // The widget only reports a pick; the caller has to store it for the next frame to show it as
    // selected.
    if (last.selection) current = *last.selection;
  });
  d.frame();
  // An assert, because the checks below index into the options and must not run on a shorter list.
  ASSERT_EQ(last.options.size(), 3u);
  EXPECT_TRUE(d.find("Full")->selected);
  // The dot on the third option.
  EXPECT_TRUE(d.drew_colour(DANGER, d.find("Putt")->rect));
  EXPECT_FALSE(d.drew_colour(DANGER, d.find("Chip")->rect));
  picks.clear();
  d.click("Chip");
  EXPECT_EQ(current, 1);
  // Counted over every frame the click draws, so a pick repeated in a second frame would fail.
  EXPECT_EQ(std::count(picks.begin(), picks.end(), std::optional<int>(1)), 1);
  picks.clear();
  d.click("Chip");
  EXPECT_EQ(std::count_if(picks.begin(), picks.end(), [](auto p) { return p.has_value(); }), 0);
  // Pills sit on the track, 2 apart, 3 in from its edge.
  EXPECT_FLOAT_EQ(last.options[1].min.x - last.options[0].max.x, 2);
  EXPECT_FLOAT_EQ(last.options[0].min.x - last.response.min.x, 3);
}

TEST(Segmented, EmptyAndFilledRows) {
  ItemDriver d({400, 300});
  Segmented empty;
  d.frame([&] { empty = segmented({}, 0, std::nullopt); });
  // With no pills only the margins remain, 3 on each side.
  EXPECT_FLOAT_EQ(empty.response.size().x, 6);
  EXPECT_FLOAT_EQ(empty.response.size().y, kMinInteractHeight + 6);
  EXPECT_TRUE(d.drew_colour(WHITE_12));

  const std::vector<std::string> options{"By set", "By club", "None"};
  float avail = 0;
  d.frame([&] {
    avail = ImGui::GetContentRegionAvail().x;
    segmented_fill(options, 0, 12);
  });
  // Takes off the two outer margins (2 x 3) and the two gaps between three pills (2 x 2), then
  // shares the rest equally; 400 available would give 130 each.
  const float each = (avail - 6 - 4) / 3;
  for (const auto& o : options) EXPECT_FLOAT_EQ(d.find(o)->rect.GetWidth(), each) << o;
  d.frame([&] { EXPECT_FALSE(segmented_fill({}, 0, 12)); });
}

TEST(Switches, OnOffColoursAndTheDisabledFade) {
  ItemDriver d;
  bool on = false;
  bool disabled = false;
  d.set_ui([&] {
    ImGui::BeginDisabled(disabled);
    if (on_off_switch(on).clicked) on = !on;
    ImGui::EndDisabled();
  });
  d.frame();
  const ImRect at = d.find("##switch")->rect;
  EXPECT_EQ(at.GetWidth(), 30);
  EXPECT_EQ(at.GetHeight(), 16);
  EXPECT_TRUE(d.drew_colour(SURFACE_HOVER, at));
  EXPECT_TRUE(d.drew_colour(TEXT_FAINT, at));
  d.click("##switch");
  EXPECT_TRUE(on);
  // The click flips the value after the switch was drawn, so another frame is needed to show the
  // on colours.
  d.frame();
  EXPECT_TRUE(d.drew_colour(ACCENT_HOVER, at));  // hovered border
  EXPECT_TRUE(d.drew_colour(ON_ACCENT, at));     // knob

  disabled = true;
  d.frames(2);
  EXPECT_FALSE(d.find("##switch")->enabled);
  EXPECT_TRUE(d.drew_colour(fade(ACCENT, 0.45f), at));
  EXPECT_TRUE(d.drew_colour(fade(ON_ACCENT, 0.45f), at));
  // The pointer still rests on the switch, yet a disabled one shows neither the hover border nor
  // the hand cursor.
  EXPECT_FALSE(d.drew_colour(ACCENT_HOVER, at));
  EXPECT_NE(d.cursor(), ImGuiMouseCursor_Hand);
  d.click("##switch");
  EXPECT_TRUE(on);
}

TEST(Chips, DisabledChipsTakeNoClicks) {
  ItemDriver d;
  int clicks = 0;
  bool enabled = true;
  d.set_ui([&] {
    if (chip_button("New set", enabled, 0, 0).clicked) ++clicks;
  });
  d.frame();
  EXPECT_TRUE(d.drew_colour(ACCENT, d.find("New set")->rect));
  d.click("New set");
  EXPECT_EQ(clicks, 1);
  enabled = false;
  d.frame();
  EXPECT_TRUE(d.drew_colour(TEXT_FAINT, d.find("New set")->rect));
  d.click("New set");
  EXPECT_EQ(clicks, 1);
  EXPECT_NE(d.cursor(), ImGuiMouseCursor_Hand);
}

TEST(Buttons, PrimaryDangerAndDisabled) {
  ItemDriver d;
  int go = 0;
  d.set_ui([&] {
    if (show(primary_button("Go", 15)).clicked) ++go;
    Button stop = danger_button("Stop", 15);
    stop.enabled = false;
    show(stop);
  });
  d.frame();
  EXPECT_TRUE(d.drew_colour(ACCENT, d.find("Go")->rect));
  EXPECT_FALSE(d.find("Stop")->enabled);
  d.click("Go");
  d.click("Stop");
  EXPECT_EQ(go, 1);
}

TEST(Cards, AccentCardIsExactlyItsHeight) {
  ItemDriver d;
  Response tall, low;
  float content_h = -1;
  d.frame([&] {
    tall = accent_card(WARN, 100, [] { ImGui::Dummy(ImVec2(10, 300)); });
    low = accent_card(WARN, 20, [&] { content_h = ImGui::GetContentRegionAvail().y; });
  });
  // Content 300 high does not stretch a card of 100, whereas a request of 20 comes out as 26.
  EXPECT_FLOAT_EQ(tall.size().y, 100);
  EXPECT_FLOAT_EQ(low.size().y, 26);
  // The accent strip's area: 3 wide, 6 in from the left, and 12 short of the top and bottom, so
  // from 12 to 88 here.
  EXPECT_TRUE(d.drew_colour(WARN, ImRect(tall.min + ImVec2(6, 12), ImVec2(tall.min.x + 9, tall.max.y - 12))));
}

TEST(Rings, LoadingRingStartsAsA40DegreeArcPointingRight) {
  ItemDriver d;
  const ImVec2 c(200, 200);
  d.frame([&] { loading_ring(ImGui::GetWindowDrawList(), c, ACCENT, 0.0); });
  // A 5 by 5 box around a point, leaving room for the stroke's width and rounding.
  auto near = [](ImVec2 p) { return ImRect(p - ImVec2(2.5f, 2.5f), p + ImVec2(2.5f, 2.5f)); };
  const double end = 40 * std::numbers::pi / 180;
  EXPECT_TRUE(d.drew_colour(ACCENT, near(c + ImVec2(22, 0))));
  // The arc's far end, about (16.9, 14.1) from the centre; y grows downwards, so the angle runs
  // clockwise on screen.
  EXPECT_TRUE(d.drew_colour(ACCENT, near(c + ImVec2(22 * float(std::cos(end)), 22 * float(std::sin(end))))));
  EXPECT_FALSE(d.drew_colour(ACCENT, near(c + ImVec2(0, 22))));  // 90 degrees: past the arc
  // The faint track is still there where the bright arc is absent.
  EXPECT_TRUE(d.drew_colour(fade(ACCENT, 0.18f), near(c + ImVec2(0, 22))));
}

}  // namespace
}  // namespace brivane::gui::theme
