// The layout check finds texts and controls that do not fit their place,
// menus that leave the display and tooltips that leave the window or cover
// the hovered control's neighbours, and passes the same drawing given room.
#include "brivane/gui/layout_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brivane/gui/fonts.hpp"

namespace brivane::gui {
namespace {

const char* const kLong = "Unit system for shot display and exports. The Shots tab follows it, and so do the charts.";

// Each scene drawn once without room (one fault expected, starting with
// `fault`) and once with it (none).
struct Scene {
  const char* name;
  const char* fault;
  std::function<void(bool room)> draw;
};

const Scene kScenes[] = {
    {"a button's label in a narrow child", "cut: \"API Docs\"",
     [](bool room) {
       ImGui::BeginChild("##narrow", ImVec2(room ? 200.0f : 40.0f, 60), false, ImGuiWindowFlags_NoScrollbar);
       ImGui::Button("API Docs");
       ImGui::EndChild();
     }},
    {"a drop-down's value in its field", "cut: \"Imperial\"",
     [](bool room) {
       ImGui::SetNextItemWidth(room ? 160.0f : 60.0f);
       if (ImGui::BeginCombo("##units", "Imperial")) ImGui::EndCombo();
     }},
    {"a painted text beyond a pushed clip", "cut: \"Mock Launch Monitor (simulated)\"",
     [](bool room) {
       const ImVec2 at = ImGui::GetCursorScreenPos();
       ImDrawList* list = ImGui::GetWindowDrawList();
       list->PushClipRect(at, at + ImVec2(room ? 400.0f : 120.0f, 30), true);
       fonts::draw_text(list, fonts::Family::Proportional, 13, at, IM_COL32_WHITE, "Mock Launch Monitor (simulated)");
       list->PopClipRect();
       ImGui::Dummy(ImVec2(400, 30));
     }},
    {"a label drawn past its item", "wider than its item: \"Default shot view:\"",
     [](bool room) {
       ImGuiWindow* w = ImGui::GetCurrentWindow();
       const ImVec2 at = w->DC.CursorPos;
       const ImRect bb(at, at + ImVec2(room ? 200.0f : 60.0f, 24));
       ImGui::ItemSize(bb);
       ImGui::ItemAdd(bb, ImGui::GetID("label"));
       fonts::draw_text(w->DrawList, fonts::Family::Proportional, 15, at, IM_COL32_WHITE, "Default shot view:");
     }},
    {"a text shortened with an ellipsis", "shortened: \"Body tracking\"",
     [](bool room) {
       const std::string shown = fonts::ellipsize(fonts::Family::Proportional, 16, "Body tracking", room ? 300 : 60);
       ImGui::TextUnformatted(shown.c_str());
     }},
    {"a button past a card's inner edge", "control past its room: \"Rotation 270\"",
     [](bool room) {
       // The work rectangle ends where a card's inner edge would.
       ImGuiWindow* w = ImGui::GetCurrentWindow();
       const float keep = w->WorkRect.Max.x;
       w->WorkRect.Max.x = w->DC.CursorPos.x + (room ? 300.0f : 60.0f);
       ImGui::Button("Rotation 270");
       w->WorkRect.Max.x = keep;
     }},
    {"a menu leaving the display", "window leaves the display: ##menu",
     [](bool room) {
       ImGui::SetNextWindowPos(ImVec2(room ? 600.0f : 752.0f, 100));
       ImGui::Begin("##menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
       ImGui::TextUnformatted("Metric");
       ImGui::End();
     }},
    {"a text cut at a window's bottom edge that does not scroll", "cut: \"Auto-Chip Helper:\"",
     [](bool room) {
       ImGui::BeginChild("##short", ImVec2(200, room ? 60.0f : 8.0f), false,
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
       ImGui::TextUnformatted("Auto-Chip Helper:");
       ImGui::EndChild();
     }},
    {"a dialog sized to its contents, taller than the display", "dialog scrolls: ##player",
     [](bool room) {
       if (!ImGui::IsPopupOpen("##player")) ImGui::OpenPopup("##player");
       constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize;
       if (ImGui::BeginPopupModal("##player", nullptr, kFlags)) {
         ImGui::Dummy(ImVec2(300, room ? 400.0f : 700.0f));  // the picture
         ImGui::Button("Play");
         ImGui::EndPopup();
       }
     }},
    {"a button cut at the bottom of a row that does not scroll", "control cut: \"##play\"",
     [](bool room) {
       ImGui::BeginChild("##row", ImVec2(200, room ? 60.0f : 24.0f), false,
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
       ImGui::Button("##play", ImVec2(40, 40));
       ImGui::EndChild();
     }},
    {"a button taller than the row it scrolls in", "control cut: \"Replay\"",
     [](bool room) {
       // The row scrolls (by the wheel), but no scrolling shows it whole.
       ImGui::BeginChild("##header", ImVec2(200, room ? 60.0f : 40.0f), false, ImGuiWindowFlags_NoScrollbar);
       ImGui::Button("Replay", ImVec2(80, 50));
       ImGui::EndChild();
     }},
};

TEST(LayoutCheck, FindsTextsWithoutRoomAndPassesThemWithRoom) {
  for (const Scene& scene : kScenes) {
    for (const bool room : {false, true}) {
      ItemDriver d({800, 600});
      d.set_ui([&] { scene.draw(room); });
      d.frames(2);
      const std::vector<std::string> faults = layout_faults(d);
      if (room) {
        EXPECT_EQ(faults, std::vector<std::string>{}) << scene.name;
      } else {
        ASSERT_EQ(faults.size(), 1u) << scene.name << testing::PrintToString(faults);
        EXPECT_EQ(faults[0].rfind(scene.fault, 0), 0u) << scene.name << ": " << faults[0];
      }
    }
  }
}

TEST(LayoutCheck, TextScrolledOutOfViewAndAnEditorsValueAreNoFaults) {
  ItemDriver d({800, 600});
  std::string value(120, 'x');
  d.set_ui([&] {
    ImGui::BeginChild("##list", ImVec2(200, 100));
    for (int i = 0; i < 30; ++i) ImGui::Text("Row %d", i);
    ImGui::SetScrollY(35);  // the first visible row is cut at the top
    ImGui::EndChild();
    ImGui::BeginChild("##buttons", ImVec2(200, 100));
    for (int i = 0; i < 30; ++i) ImGui::Button(("Button " + std::to_string(i)).c_str(), ImVec2(0, 40));
    ImGui::SetScrollY(30);  // so is the first visible button
    ImGui::EndChild();
    ImGui::SetNextItemWidth(100);
    ImGui::InputText("##value", value.data(), value.size() + 1);
  });
  d.frames(3);
  EXPECT_EQ(layout_faults(d), std::vector<std::string>{});
}

// On a touch screen a control in view less tall than a touch target is a
// fault; one as tall is none.
TEST(LayoutCheck, FindsAControlUnderTouchSize) {
  for (const float height : {24.0f, 40.0f}) {
    ItemDriver d({800, 600});
    d.set_ui([&] { ImGui::Button("New set", ImVec2(0, height)); });
    d.frames(2);
    EXPECT_EQ(layout_faults(d), std::vector<std::string>{}) << "no least height";
    const std::vector<std::string> faults = layout_faults(d, {.touch_target = 40});
    if (height < 40) {
      ASSERT_EQ(faults.size(), 1u) << testing::PrintToString(faults);
      EXPECT_EQ(faults[0].rfind("control under touch size: \"New set\"", 0), 0u) << faults[0];
    } else {
      EXPECT_EQ(faults, std::vector<std::string>{});
    }
  }
}

// A row of two buttons, the first with a tooltip placed by `place` (ImGui's
// own place when it does nothing).
void tooltip_row(const char* tip, const std::function<void()>& place) {
  ImGui::Button("Settings");
  if (ImGui::IsItemHovered()) {
    place();
    ImGui::SetTooltip("%s", tip);
  }
  ImGui::SameLine();
  ImGui::Button("Log");
}

std::vector<std::string> hovered_faults(const char* tip, const std::function<void()>& place) {
  ItemDriver d({400, 300});
  d.set_ui([&] { tooltip_row(tip, place); });
  d.frame();
  EXPECT_TRUE(d.hover("Settings"));
  d.frame();
  return layout_faults(d);
}

TEST(LayoutCheck, FindsATooltipOffTheWindowAndOneOverTheNextControl) {
  const std::vector<std::string> wide = hovered_faults(kLong, [] {});
  EXPECT_TRUE(std::any_of(wide.begin(), wide.end(),
                          [](const std::string& f) { return f.starts_with("tooltip leaves the window"); }))
      << testing::PrintToString(wide);

  // ImGui's own place for a short tooltip, right of the pointer, covers the
  // button beside the hovered one.
  const std::vector<std::string> beside = hovered_faults("Settings", [] {});
  ASSERT_EQ(beside.size(), 1u) << testing::PrintToString(beside);
  EXPECT_NE(beside[0].find("covers its neighbour \"Log\""), std::string::npos) << beside[0];

  // Below the row it covers nothing.
  EXPECT_EQ(hovered_faults("Settings",
                           [] {
                             ImGui::SetNextWindowPos(
                                 ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 4));
                           }),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace brivane::gui
