/*
 * Runs ImGui frames through an ItemDriver and checks what comes out: the items recorded, the input
 * delivered, the colours drawn and the calls kept by the platform. Each test builds its own
 * driver, hands it drawing code through set_ui or frame, and runs a frame before it looks anything
 * up, because items are recorded as they are drawn.
 */
#include "brivane/gui/item_driver.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/keys.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui {
namespace {

TEST(ItemDriver, RecordsItemsAndClicksThemByLabel) {
  ItemDriver d({800, 600});
  int saves = 0, removes = 0;
  d.set_ui([&] {
    if (ImGui::Button("Save")) ++saves;
    // A disabled button is still drawn and recorded, but its Button call returns false, so removes
    // stays 0.
    ImGui::BeginDisabled();
    if (ImGui::Button("Remove##row1")) ++removes;
    ImGui::EndDisabled();
  });
  d.frame();
  ASSERT_NE(d.find("Save"), nullptr);
  // The part of a label before "##" finds the same item as the whole label.
  EXPECT_EQ(d.find("Remove"), d.find("Remove##row1"));
  EXPECT_TRUE(d.find("Save")->enabled);
  EXPECT_FALSE(d.find("Remove")->enabled);
  EXPECT_EQ(d.find("Save")->window, "page");
  EXPECT_GT(d.find("Save")->rect.GetWidth(), 0);
  EXPECT_EQ(d.find("Nothing"), nullptr);
  EXPECT_FALSE(d.click("Nothing"));

  EXPECT_TRUE(d.click("Save"));
  // A true result means the item was found, not that it reacted: this one is disabled.
  EXPECT_TRUE(d.click("Remove"));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(removes, 0);
  EXPECT_TRUE(d.hover("Save"));
  EXPECT_TRUE(d.find("Save")->hovered);
  EXPECT_FALSE(d.find("Remove")->hovered);
}

TEST(ItemDriver, KeysTextAndTouchReachTheFrame) {
  ItemDriver d;
  int escapes = 0, ctrl_a = 0;
  std::string typed;
  // "Grüße" needs 7 bytes in UTF-8 and a terminator, well within 32.
  char buffer[32] = "";
  d.set_ui([&] {
    if (ImGui::IsKeyPressed(keys::kEscape)) ++escapes;
    if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(keys::kA)) ++ctrl_a;
    ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##entry", buffer, sizeof buffer);
  });
  d.frame();
  d.press_key(keys::kEscape);
  d.press_key(keys::kA, {.ctrl = true});
  // Without Ctrl the count must stay at 1, which also shows that the modifier did not stay down.
  d.press_key(keys::kA);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(ctrl_a, 1);
  d.text("Grüße");
  d.frame();
  EXPECT_STREQ(buffer, "Grüße");

  EXPECT_FALSE(touch_seen());
  d.set_ui([] { touch_tips_frame(); });
  d.tap({10, 10});
  EXPECT_TRUE(touch_seen());
}

TEST(ItemDriver, ExposesTheFramesDrawingAndPlatform) {
  ItemDriver d({400, 300}, 2);
  d.frame([] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled({10, 10}, {50, 30}, IM_COL32(1, 2, 3, 255));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    platform().open_url("https://example.org/");
    platform().repaint_after(std::chrono::milliseconds(250));
  });
  EXPECT_TRUE(d.drew_colour(IM_COL32(1, 2, 3, 255)));
  // The filled rectangle, 10,10 to 50,30, lies inside this area and clear of the next one.
  EXPECT_TRUE(d.drew_colour(IM_COL32(1, 2, 3, 255), ImRect({0, 0}, {60, 40})));
  EXPECT_FALSE(d.drew_colour(IM_COL32(1, 2, 3, 255), ImRect({100, 100}, {200, 200})));
  EXPECT_EQ(d.cursor(), ImGuiMouseCursor_Hand);
  EXPECT_EQ(d.platform().urls, std::vector<std::string>{"https://example.org/"});
  EXPECT_EQ(d.platform().repaints.size(), 1u);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_NE(d.platform().upload_texture(pixel, 1, 1), nullptr);
  EXPECT_EQ(d.platform().textures.at(0).rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // A platform that takes only RGBA gets opaque pictures with their alpha.
  const std::uint8_t rgb[6] = {5, 6, 7, 8, 9, 10};
  ImTextureID opaque = d.platform().upload_rgb_texture(rgb, 2, 1);
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(d.platform().textures.at(1).rgba, (std::vector<std::uint8_t>{5, 6, 7, 255, 8, 9, 10, 255}));
  // Skipping three bytes starts at the second pixel, and the 1x1 picture replaces all 8 stored
  // bytes with 4.
  EXPECT_TRUE(d.platform().update_rgb_texture(opaque, rgb + 3, 1, 1));
  EXPECT_EQ(d.platform().textures.at(1).rgba, (std::vector<std::uint8_t>{8, 9, 10, 255}));
  EXPECT_EQ(d.platform().upload_rgb_texture(nullptr, 2, 1), nullptr);
  EXPECT_FALSE(d.platform().update_rgb_texture(opaque, rgb, 0, 1));
}

}  // namespace
}  // namespace brivane::gui
