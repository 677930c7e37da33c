#include "brivane/gui/touch.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/keys.hpp"

namespace brivane::gui {
namespace {

constexpr const char* kBusy = "Save or discard the Settings edits first.";

class TouchTips : public ::testing::Test {
 protected:
  void SetUp() override {
    d.set_ui([] {
      touch_tips_frame();
      ImGui::BeginDisabled();
      ImGui::Button("Settings");
      ImGui::EndDisabled();
      tip(kBusy);
      ImGui::Button("Follow");
      tip("Follow the latest shot");
      ImGui::Button("Auto-chip");
      tip("Auto-chip");
      ImGui::Dummy(ImVec2(10, 200));
    });
    d.frame();
  }

  // The text of an open touch tip (not the hover tooltip), if shown.
  bool touch_tip_shows(std::string_view text) const {
    const RecordedItem* item = d.find(text);
    return item != nullptr && item->window.rfind("##touch_tip_", 0) == 0;
  }
  ImVec2 at(std::string_view label) const { return d.find(label)->centre(); }
  ImVec2 empty_spot() const { return {300, 250}; }

  ItemDriver d{{600, 400}};
};

TEST_F(TouchTips, MouseUseKeepsThemInert) {
  d.click_at(at("Settings"));
  EXPECT_FALSE(touch_seen());
  EXPECT_FALSE(touch_tip_shows(kBusy));
  // The pointer still over the disabled control: the ordinary tooltip.
  ASSERT_NE(d.find(kBusy), nullptr);
  EXPECT_EQ(d.find(kBusy)->window.rfind("##Tooltip", 0), 0u);
}

TEST_F(TouchTips, APressOnADisabledControlOpensItsTipUntilTheNextPress) {
  d.tap(at("Settings"));
  EXPECT_TRUE(touch_seen());
  EXPECT_TRUE(touch_tip_shows(kBusy));
  d.frames(3);
  EXPECT_TRUE(touch_tip_shows(kBusy));
  EXPECT_GE(d.find(kBusy)->rect.Min.y, d.find("Settings")->rect.Max.y);  // anchored below the control
  d.press_key(keys::kEscape);
  EXPECT_TRUE(touch_tip_shows(kBusy));
  d.tap(empty_spot());
  EXPECT_FALSE(touch_tip_shows(kBusy));
  EXPECT_EQ(open_touch_tip(), 0u);
  // Touches stay seen: now a mouse press on the disabled control opens it too.
  d.click_at(at("Settings"));
  EXPECT_TRUE(touch_tip_shows(kBusy));
}

// A tap leaves the pointer over the control, but shows no hover tooltip to
// stay over what is tapped next; a mouse moved over it shows it again.
TEST_F(TouchTips, ATapShowsNoHoverTooltip) {
  d.tap(at("Follow"));
  d.frames(3);
  EXPECT_EQ(d.find("Follow the latest shot"), nullptr);
  d.mouse_move(at("Follow") + ImVec2(1, 0));
  d.frames(2);
  EXPECT_NE(d.find("Follow the latest shot"), nullptr);
}

TEST_F(TouchTips, LongTouchesOpenOneTipAtATime) {
  d.tap(at("Follow"));  // a short touch opens nothing
  EXPECT_FALSE(touch_tip_shows("Follow the latest shot"));
  d.long_press(at("Follow"), 0.6f);
  EXPECT_TRUE(touch_tip_shows("Follow the latest shot"));
  d.long_press(at("Auto-chip"), 0.6f);
  EXPECT_FALSE(touch_tip_shows("Follow the latest shot"));
  EXPECT_TRUE(touch_tip_shows("Auto-chip"));
  // A touch that moves away while held is no long touch.
  d.tap(empty_spot());
  d.touch_down(at("Follow"));
  d.frame();
  d.mouse_move(at("Follow") + ImVec2(0, 40));
  d.frames(60);
  d.touch_up();
  d.frame();
  EXPECT_EQ(open_touch_tip(), 0u);
}

TEST(Tips, StyledTextShowsAsTheHoverTooltip) {
  ItemDriver d;
  d.set_ui([] {
    touch_tips_frame();
    ImGui::Button("Carry");
    tip(theme::RichText{"Simulated or estimated", 13, theme::WARN});
  });
  d.frame();
  EXPECT_EQ(d.find("Simulated or estimated"), nullptr);
  d.hover("Carry");
  d.frame();  // a new tooltip window measures itself unseen in its first frame
  ASSERT_NE(d.find("Simulated or estimated"), nullptr);
  EXPECT_TRUE(d.drew_colour(theme::WARN, d.find("Simulated or estimated")->rect));
}

TEST(TouchTipPlacement, GoesAboveAControlAtTheBottomEdge) {
  ItemDriver d({600, 400});
  d.set_ui([] {
    touch_tips_frame();
    ImGui::SetCursorScreenPos(ImVec2(20, 370));
    ImGui::BeginDisabled();
    ImGui::Button("Low");
    ImGui::EndDisabled();
    tip("A tip with room only above its control");
  });
  d.frame();
  d.tap(d.find("Low")->centre());
  d.frames(2);
  const RecordedItem* tip_text = d.find("A tip with room only above its control");
  ASSERT_NE(tip_text, nullptr);
  EXPECT_LE(tip_text->rect.Max.y, d.find("Low")->rect.Min.y);
}

// Once a touch has been seen, controls are at least 40 of the window's
// pixels tall at the zoom in effect (80 points at half zoom); a mouse alone
// keeps the usual height.
TEST(TouchTargets, ButtonsGrowToFortyPixelsOnceATouchIsSeen) {
  ItemDriver d({600, 400});
  theme::install(d.context());
  d.platform().zoom_factor = 0.5f;
  d.set_ui([] {
    touch_tips_frame();
    theme::show(theme::plain_button("Save"));
  });
  d.frames(2);
  EXPECT_LT(d.find("Save")->rect.GetHeight(), kTouchTargetPx);
  d.tap(d.find("Save")->centre());
  d.frame();
  EXPECT_GE(d.find("Save")->rect.GetHeight(), kTouchTargetPx / 0.5f);
}

}  // namespace
}  // namespace brivane::gui
