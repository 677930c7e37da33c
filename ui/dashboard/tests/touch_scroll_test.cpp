// Phones scrolled by touch: the Shots page, below whose headline tiles lie
// the range bars, the Ball, Flight and Club cards and both charts; and the
// settings pages, which scroll as one, also from a swipe that starts on a
// field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "brivane/config/camera.hpp"
#include "brivane/config/root.hpp"
#include "brivane/dashboard/update.hpp"
#include "brivane/gui/theme.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

// The whole frame as the window lays it out, on a 390 x 844 phone screen
// of three pixels per point, with a session of traced shots.
struct PhoneShots : testing::DashFixture {
  PhoneShots() {
    gui::theme::install(d.context());
    d.set_display_size({390, 844});
    d.set_density(3);
    testing::open_set(*app, 3);
    for (int i = 0; i < 3; ++i) testing::add_traced_shot(*app, 150 + 10 * i, 2 * i);
    app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Connected, "Mevo"));
    app->page = ui::Page::Shots;
    d.set_ui([this] { update(*app, d.platform()); });
    d.frames(3);
  }
  // The shot cards' region.
  ImGuiWindow* cards() {
    for (ImGuiWindow* w : d.context()->Windows) {
      const std::string_view name = w->Name;
      if (w->WasActive && name.substr(name.rfind('/') + 1).starts_with("shot_cards_")) return w;
    }
    return nullptr;
  }
  // The Ball group's first card shows inside the cards' region.
  bool ball_cards_shown() {
    const gui::RecordedItem* card = d.find("card##Direction");
    return card != nullptr && cards() != nullptr && cards()->InnerClipRect.Contains(card->rect);
  }
};

TEST_F(PhoneShots, ASwipeOverTheHeadlineTilesBringsUpTheCardsBelow) {
  ASSERT_TRUE(app->narrow);
  ASSERT_NE(cards(), nullptr);
  ASSERT_NE(d.find("card##Backspin"), nullptr);
  EXPECT_FALSE(ball_cards_shown());
  const ImVec2 tile = d.find("card##Backspin")->centre();
  d.swipe(tile, tile - ImVec2(0, 400), 10);
  d.frame();
  EXPECT_NEAR(cards()->Scroll.y, 400, 0.5f);
  EXPECT_TRUE(ball_cards_shown());
}

// The whole frame on a 360 x 640 phone of three pixels per point, a touch
// screen, on the Settings tab, with a connected camera card.
struct PhoneSettings : testing::DashFixture {
  PhoneSettings() {
    gui::theme::install(d.context());
    d.set_display_size({360, 640});
    d.set_density(3);
    gui::note_touch_screen();
    config::BrivaneConfig doc = config::BrivaneConfig::default_document();
    config::CameraSection camera;
    camera.name = "Golfer Front";
    doc.camera.emplace("0", camera);
    load(doc);
    app->cameras_supported = true;
    app->cards.emplace("camera.0", testing::card(records::ActorStatus::Connected, "Golfer Front",
                                                 {{"device_info", "Integrated Camera"}}));
    app->page = ui::Page::Settings;
    d.set_ui([this] { update(*app, d.platform()); });
    d.frames(3);
  }
  // Opens the page of the navigation's entry of that label, scrolled into
  // view.
  void open(std::string_view entry) {
    app->settings_page_open = false;
    d.frames(2);
    const auto row = [&]() -> const gui::RecordedItem* {
      for (const auto& i : d.items())
        if (i.label == entry && i.window.find("settings_nav") != std::string::npos) return &i;
      return nullptr;
    };
    ASSERT_NE(row(), nullptr) << entry;
    ImGuiWindow* list = ImGui::FindWindowByName(row()->window.c_str());
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, list->Scroll.y + row()->centre().y - list->InnerRect.GetCenter().y);
    d.frames(2);
    d.tap(row()->centre());
    d.frames(3);
    ASSERT_TRUE(app->settings_page_open) << entry;
  }
  // The windows shown that scroll up and down.
  std::vector<ImGuiWindow*> scrolling() {
    std::vector<ImGuiWindow*> out;
    for (ImGuiWindow* w : d.context()->Windows)
      if (w->WasActive && w->ScrollMax.y > 0) out.push_back(w);
    return out;
  }
  // No field takes the keys.
  bool none_focused() const { return GImGui->ActiveId == 0 && !ImGui::GetIO().WantTextInput; }
};

TEST_F(PhoneSettings, APageScrollsAsOneAlsoFromASwipeThatStartsOnAField) {
  ASSERT_TRUE(app->narrow);
  struct Case {
    const char* entry;
    const char* field;
    const char* top;  // an item near the page's top, in the same region
    bool scrolls;     // the page is taller than the screen
  };
  // The Replay page fits the screen; the camera's page, its live picture
  // among its rows, does not.
  for (const Case c : {Case{"Replay", "##pre_roll", "##keep_clips", false},
                       Case{"Golfer Front", "##card_name", "TELEMETRY", true}}) {
    SCOPED_TRACE(c.entry);
    open(c.entry);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(has(c.field) && has(c.top)) << ::testing::PrintToString(d.labels());
    // The field and the page's top scroll together, in the one region of
    // the page that scrolls, if any does.
    EXPECT_EQ(item(c.top).window, item(c.field).window);
    EXPECT_LE(scrolling().size(), 1u);
    ImGuiWindow* page = ImGui::FindWindowByName(item(c.field).window.c_str());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ScrollMax.y > 0, c.scrolls);
    // The field in view.
    if (!page->InnerClipRect.Contains(item(c.field).centre())) {
      ImGui::SetScrollY(page, page->Scroll.y + item(c.field).centre().y - page->InnerClipRect.GetCenter().y);
      d.frames(2);
    }
    ASSERT_TRUE(page->InnerClipRect.Contains(item(c.field).centre()));
    const float before = page->Scroll.y;
    const ImVec2 from = item(c.field).centre();
    const float by = std::min(120.0f, from.y - 120);
    d.swipe(from, from - ImVec2(0, by));
    d.frame();
    EXPECT_NEAR(page->Scroll.y, std::min(before + by, page->ScrollMax.y), 0.5f);
    EXPECT_TRUE(none_focused());
    // A tap on the field focuses it.
    ASSERT_TRUE(has(c.field));
    d.tap(item(c.field).centre());
    d.frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  }
}

}  // namespace
}  // namespace brivane::dashboard
