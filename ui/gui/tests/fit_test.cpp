// Texts and tooltips that fit their place: the ellipsis's rounding slack,
// the cards' inner width as their contents' room, and where tooltips go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/layout_check.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui {
namespace {

using fonts::Family;

TEST(Fit, ATextAsWideAsItsRoomStaysWholeWhereverItIsLaidOut) {
  ItemDriver d({1600, 1000}, 0.90625f);
  d.frame();
  // Rooms worked out from positions far from the origin lose a little to
  // rounding.
  for (const char* text : {"Mock", "Mevo", "Garmin R10", "Pureplay accessory"}) {
    const float width = fonts::text_size(Family::Proportional, 11, text).x;
    const float left = 1377.3f, right = left + 6 + width;
    const float room = (right - 6) - (left + 0.0f) - 1e-4f;
    EXPECT_EQ(fonts::ellipsize(Family::Proportional, 11, text, room), text);
    EXPECT_NE(fonts::ellipsize(Family::Proportional, 11, text, width - 1), text);
  }
}

TEST(Fit, WhatACardHoldsTakesTheCardsInnerWidthAsItsRoom) {
  // A header row ending at the right of the available width, as the
  // settings cards lay their guide link out.
  auto right_aligned = [] {
    const float w = fonts::text_size(Family::Proportional, 15, "Docs").x + 20;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w);
    ImGui::Button("Docs", ImVec2(w, 0));
  };
  // Both cards keep 12 and a 1-point border inside on the right (the accent
  // card 14 and its border).
  for (const bool accent : {false, true}) {
    ItemDriver d({800, 600});
    theme::Response card;
    d.set_ui([&] { card = accent ? theme::accent_card(theme::ACCENT, 120, right_aligned) : theme::card(right_aligned); });
    d.frames(2);
    EXPECT_FLOAT_EQ(d.find("Docs")->rect.Max.x, card.max.x - (accent ? 15 : 13)) << (accent ? "accent card" : "card");
    EXPECT_EQ(layout_faults(d), std::vector<std::string>{}) << (accent ? "accent card" : "card");
  }
}

TEST(Fit, TooltipsGoBelowTheirControlAboveItWhenOnlyThereTheyFitAndStayInside) {
  const ImRect display(ImVec2(0, 0), ImVec2(400, 300));
  const ImVec2 margin(3, 3);
  struct Case {
    const char* what;
    ImRect anchor;
    ImVec2 size;
    ImVec2 at;
  };
  const Case cases[] = {
      {"below, left edges aligned", ImRect(40, 20, 80, 44), ImVec2(100, 30), ImVec2(40, 48)},
      {"above near the bottom", ImRect(40, 250, 80, 274), ImVec2(100, 30), ImVec2(40, 216)},
      {"moved in from the right edge", ImRect(360, 20, 390, 44), ImVec2(100, 30), ImVec2(297, 48)},
      {"below when it fits neither way, moved up", ImRect(40, 100, 80, 124), ImVec2(100, 190), ImVec2(40, 107)},
      {"wider than the display: its left edge inside", ImRect(200, 20, 240, 44), ImVec2(500, 30), ImVec2(3, 48)},
  };
  for (const Case& c : cases) {
    const ImVec2 at = theme::tooltip_pos(c.anchor, c.size, display, margin);
    EXPECT_FLOAT_EQ(at.x, c.at.x) << c.what;
    EXPECT_FLOAT_EQ(at.y, c.at.y) << c.what;
  }
}

// A row of two buttons, the first with a tip; the faults with it hovered.
std::vector<std::string> hovered_tip(ImVec2 display, const char* text, bool touch) {
  ItemDriver d(display);
  d.set_ui([&] {
    touch_tips_frame();
    ImGui::Button("Settings");
    tip(text);
    ImGui::SameLine();
    ImGui::Button("Log");
  });
  d.frame();
  if (touch) {
    d.long_press(d.find("Settings")->centre());
  } else {
    d.hover("Settings");
  }
  d.frames(2);
  EXPECT_TRUE(std::any_of(d.windows().begin(), d.windows().end(), [](const RecordedWindow& w) { return w.tooltip(); }))
      << "no tip shown";
  return layout_faults(d);
}

TEST(Fit, ATipNeitherCoversTheNextControlNorLeavesTheWindow) {
  const std::string help =
      "Show the Auto-Chip control in the header: it sends a short straight chip to the sim, for chips your launch "
      "monitor can't read (radar monitors often miss short chips).";
  for (const bool touch : {false, true}) {
    EXPECT_EQ(hovered_tip({800, 600}, "Settings", touch), std::vector<std::string>{}) << touch;
    EXPECT_EQ(hovered_tip({390, 844}, help.c_str(), touch), std::vector<std::string>{}) << touch;
  }
}

}  // namespace
}  // namespace brivane::gui
