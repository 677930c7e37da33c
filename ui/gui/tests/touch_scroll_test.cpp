// Drag-to-scroll of touches, on a list of buttons in a scrolling region
// beside a region that cannot scroll.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "brivane/gui/item_driver.hpp"
#include "field_form.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui {
namespace {

struct TouchScroll : ::testing::Test {
  void SetUp() override {
    // A touch screen from the first frame: the frames' touch padding is
    // in the layout before any row is looked up (a first touch would make
    // the slider taller and move the rows under the finger).
    note_touch_screen();
    d.set_ui([this] {
      touch_tips_frame();
      ImGui::BeginChild("list", ImVec2(220, 200), true);
      ImGui::SetNextItemWidth(180);
      ImGui::SliderFloat("##level", &level, 0, 1);
      for (int i = 0; i < 30; ++i) {
        const std::string label = "Row " + std::to_string(i);
        if (ImGui::Button(label.c_str(), ImVec2(180, 30))) clicks.push_back(label);
        tip("Tip of " + label);
      }
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("fixed", ImVec2(150, 200), true);
      if (ImGui::Button("Still", ImVec2(120, 60))) clicks.push_back("Still");
      ImGui::EndChild();
    });
    d.frames(2);
  }

  ImGuiWindow* list() {
    for (ImGuiWindow* w : d.context()->Windows)
      if (std::string_view(w->Name).starts_with("page/list_")) return w;
    return nullptr;
  }
  float scroll() { return list() != nullptr ? list()->Scroll.y : -1; }
  ImVec2 at(std::string_view label) const {
    const RecordedItem* item = d.find(label);
    if (item == nullptr) ADD_FAILURE() << "no item " << label;
    return item != nullptr ? item->centre() : ImVec2(0, 0);
  }

  ItemDriver d{{600, 400}};
  float level = 0;
  std::vector<std::string> clicks;
};

TEST_F(TouchScroll, AMovingTouchScrollsTheRegionUnderItAndClicksNothing) {
  const ImVec2 from = at("Row 3");
  // The content follows the finger from where it was pressed, so a short
  // swipe ends on the row it began on; that row is not clicked.
  d.swipe(from, from - ImVec2(0, 20), 4);
  EXPECT_NEAR(scroll(), 20, 0.5f);
  EXPECT_TRUE(clicks.empty());
  d.swipe(from, from - ImVec2(0, 80));
  EXPECT_NEAR(scroll(), 100, 0.5f);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(GImGui->ActiveId, 0u);  // the press is over with the lift
  // The rows moved with it: a tap now lands on a later row.
  d.tap(from);
  EXPECT_EQ(clicks, std::vector<std::string>{"Row 6"});

  // Back down, and past the top: held at the region's start.
  d.swipe(at("Row 6"), at("Row 6") + ImVec2(0, 150), 3);
  EXPECT_EQ(scroll(), 0);

  // The last move before the lift counts, also when no frame saw it alone.
  d.touch_down(from);
  d.frame();
  d.touch_move(from - ImVec2(0, 20));
  d.frame();
  d.touch_move(from - ImVec2(0, 70));
  d.touch_up();
  d.frame();
  EXPECT_NEAR(scroll(), 70, 0.5f);

  // On the region's empty space beside the rows.
  const ImVec2 beside(at("Row 5").x + 100, at("Row 5").y);
  d.swipe(beside, beside - ImVec2(0, 30));
  EXPECT_NEAR(scroll(), 100, 0.5f);
}

// Presses that stay what they were.
TEST_F(TouchScroll, OtherPressesKeepTheirWidget) {
  struct Case {
    const char* name;
    std::function<void(TouchScroll&)> act;
    std::vector<std::string> clicks;
    bool slider_moved;
  };
  const std::vector<Case> cases = {
      {"a mouse drag", [](TouchScroll& t) {
         const ImVec2 from = t.at("Row 3");
         t.d.mouse_move(from);
         t.d.mouse_down();
         t.d.frame();
         for (int i = 1; i <= 5; ++i) {
           t.d.mouse_move(from - ImVec2(0, 20.0f * i));
           t.d.frame();
         }
         t.d.mouse_up();
         t.d.frame();
       }, {}, false},
      {"a touch within the drag threshold taps", [](TouchScroll& t) {
         const ImVec2 from = t.at("Row 3");
         t.d.swipe(from, from + ImVec2(3, -3), 2);
       }, {"Row 3"}, false},
      {"a long press that moves afterwards", [](TouchScroll& t) {
         const ImVec2 from = t.at("Row 3");
         t.d.touch_down(from);
         t.d.frames(40);  // 0.67 s
         t.d.touch_move(from - ImVec2(0, 100));
         t.d.frames(2);
         t.d.touch_up();
         t.d.frame();
       }, {}, false},
      {"a touch on a slider drags the slider", [](TouchScroll& t) {
         const ImVec2 from = t.d.find("##level")->rect.Min + ImVec2(10, 5);
         t.d.swipe(from, from + ImVec2(120, -40));
       }, {}, true},
      {"a touch in a region that cannot scroll", [](TouchScroll& t) {
         const ImVec2 from = t.at("Still");
         t.d.swipe(from, from + ImVec2(30, -20));
       }, {"Still"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clicks.clear();
    level = 0;
    c.act(*this);
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(level > 0.5f, c.slider_moved) << level;
  }
  // A finger on the scroll bar drags the bar: the content goes the other way.
  const ImRect bar = ImGui::GetWindowScrollbarRect(list(), ImGuiAxis_Y);
  const ImVec2 grab(bar.GetCenter().x, bar.Min.y + 5);
  clicks.clear();
  d.swipe(grab, grab + ImVec2(0, 40));
  EXPECT_GT(scroll(), 100);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(TouchScroll, ALongPressInAScrollingRegionKeepsItsTouchTip) {
  d.long_press(at("Row 3"), 0.6f);
  d.frame();
  const RecordedItem* shown = d.find("Tip of Row 3");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->window.rfind("##touch_tip_", 0), 0u);
  EXPECT_EQ(scroll(), 0);
  // A swipe afterwards closes it with its press and scrolls.
  d.swipe(at("Row 3"), at("Row 3") - ImVec2(0, 60));
  EXPECT_EQ(open_touch_tip(), 0u);
  EXPECT_NEAR(scroll(), 60, 0.5f);
}

// Text fields in a scrolling region: a touch focuses one on a tap, and a
// swipe that starts on one scrolls the region.
struct TouchFields : ::testing::Test, FieldForm {
  void SetUp() override {
    note_touch_screen();
    d.set_ui([this] {
      touch_tips_frame();
      ImGui::BeginChild("form", ImVec2(300, 200), true);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string label = "##field" + std::to_string(i);
        ImGui::SetNextItemWidth(240);
        touch_text_field(label.c_str(), [&] { return ImGui::InputText(label.c_str(), &texts[i]); });
        if (i == 0) ids[0] = ImGui::GetItemID();
        if (i == 2) ids[1] = ImGui::GetItemID();
      }
      ImGui::EndChild();
    });
    d.frames(2);
  }
  // No field takes the keys.
  bool none_focused() const { return GImGui->ActiveId == 0 && !ImGui::GetIO().WantTextInput; }

  std::vector<std::string> texts = std::vector<std::string>(20, "0.5");
  ImGuiID ids[2] = {0, 0};  // the first field's and the third's
};

TEST_F(TouchFields, ASwipeThatStartsOnAFieldScrollsAndATapFocusesIt) {
  const ImVec2 third = field(2);
  // Pressed and held: no field is focused until the finger lifts.
  d.touch_down(third);
  d.frames(2);
  EXPECT_TRUE(none_focused());
  d.touch_up();
  d.frame();
  EXPECT_EQ(GImGui->ActiveId, ids[1]);
  d.text("7");
  d.frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  EXPECT_NE(texts[2], "0.5");

  // A swipe that starts on the field being edited scrolls the region and
  // leaves it, and every other field, unfocused.
  d.swipe(third, third - ImVec2(0, 80));
  d.frame();
  EXPECT_NEAR(form()->Scroll.y, 80, 0.5f);
  EXPECT_TRUE(none_focused());
  // One that starts on another field: the same.
  d.swipe(field(5), field(5) - ImVec2(0, 40));
  d.frame();
  EXPECT_NEAR(form()->Scroll.y, 120, 0.5f);
  EXPECT_TRUE(none_focused());
  for (std::size_t i = 3; i < texts.size(); ++i) EXPECT_EQ(texts[i], "0.5") << i;

  // Back to the region's start, from a field.
  d.swipe(field(5), field(5) + ImVec2(0, 200));
  EXPECT_EQ(form()->Scroll.y, 0);
  EXPECT_TRUE(none_focused());

  // A mouse press focuses a field at the press.
  d.mouse_move(field(0));
  d.frame();
  d.mouse_down();
  d.frame();
  EXPECT_EQ(GImGui->ActiveId, ids[0]);
  d.mouse_up();
  d.frame();
  EXPECT_EQ(GImGui->ActiveId, ids[0]);
}

// A window that moves: by touch only by its title bar; its content scrolls.
TEST(TouchScrollWindow, AFingerOnAMovableWindowsTextScrollsIt) {
  ItemDriver d({600, 400});
  d.set_bare(true);
  d.set_ui([] {
    ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(50, 50), ImGuiCond_FirstUseEver);
    ImGui::Begin("Notes", nullptr, ImGuiWindowFlags_NoSavedSettings);
    for (int i = 0; i < 40; ++i) ImGui::Text("Line %d", i);
    ImGui::End();
  });
  d.frames(2);
  ImGuiWindow* notes = ImGui::FindWindowByName("Notes");
  d.swipe({150, 200}, {150, 120});
  EXPECT_EQ(notes->Pos.x, 50);
  EXPECT_EQ(notes->Pos.y, 50);
  EXPECT_NEAR(notes->Scroll.y, 80, 0.5f);
  const ImVec2 title = notes->TitleBarRect().GetCenter();
  d.swipe(title, title + ImVec2(40, 30));
  EXPECT_EQ(notes->Pos.x, 90);
  EXPECT_EQ(notes->Pos.y, 80);
  EXPECT_NEAR(notes->Scroll.y, 80, 0.5f);
  // The mouse still moves it by its empty space.
  d.mouse_move({150, 200});
  d.mouse_down();
  d.frame();
  d.mouse_move({170, 200});
  d.frame();
  d.mouse_up();
  d.frame();
  EXPECT_EQ(notes->Pos.x, 110);
  EXPECT_EQ(notes->Pos.y, 80);
}

}  // namespace
}  // namespace brivane::gui
