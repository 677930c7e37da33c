/*
 * Drives the small widgets through ItemDriver and checks what they report, where they sit and
 * which colours they draw. Each interactive test installs a UI callback that captures its inputs
 * by reference, so changing a variable and running a frame redraws the widget in its new state.
 * The widgets report clicks in their return values or through reference arguments, and the tests
 * read labels, tooltips and rectangles from the items the driver recorded.
 */
#include "brivane/gui/small_widgets.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui::small {
namespace {

TEST(ButtonPairs, RemoveIsDisabledWhileBusyAndCancelStillWorks) {
  ItemDriver d;
  bool busy = true;
  Pair clicks;
  int removes = 0, cancels = 0;
  d.set_ui([&] {
    clicks = remove_entry_buttons(busy);
    // clicks is overwritten on each frame, so the counters add up the reports; a click stays
    // counted after later frames have replaced it.
    removes += clicks.first;
    cancels += clicks.second;
  });
  d.frame();
  EXPECT_FALSE(d.find("Remove")->enabled);
  EXPECT_TRUE(d.find("Cancel")->enabled);
  // Clicking the disabled button has to be harmless: removes is still 0 below, while Cancel in the
  // same pair counts its click.
  d.click("Remove");
  d.click("Cancel");
  EXPECT_EQ(removes, 0);
  EXPECT_EQ(cancels, 1);
  busy = false;
  d.frame();
  d.click("Remove");
  EXPECT_EQ(removes, 1);
}

TEST(ButtonPairs, LabelsAndTheNarrowClearHistoryRow) {
  ItemDriver d;
  d.frame([] {
    download_prompt_buttons();
    failed_download_buttons();
    clear_history_buttons(true);
  });
  for (const char* label : {"Download", "Retry", "Turn off", "Delete"}) EXPECT_NE(d.find(label), nullptr) << label;
  // The narrow row gets 44-point buttons in the danger colour; the download prompt, drawn in the
  // same frame, stays lower, so the height belongs to the narrow form and not to the pairs in
  // general.
  EXPECT_EQ(d.find("Delete")->rect.GetHeight(), 44);
  EXPECT_TRUE(d.drew_colour(theme::DANGER, d.find("Delete")->rect));
  EXPECT_LT(d.find("Download")->rect.GetHeight(), 44);
}

TEST(SetChips, TooltipsFollowTheGrouping) {
  ItemDriver d;
  SetChips chips;
  SetChipClicks clicks;
  int new_sets = 0;
  d.set_ui([&] {
    clicks = set_chips(chips);
    new_sets += clicks.new_set;
  });
  d.frame();
  d.hover("New set");
  EXPECT_NE(d.find("Close this set; the next shot starts a fresh one."), nullptr);
  // The pointer still rests on New set, so one more frame is enough to show the tooltip for the
  // other grouping.
  chips.grouped_by_club = true;
  d.frame();
  EXPECT_NE(d.find("Start a fresh set with the next shot. By club keeps combining a club's sets until New session."),
            nullptr);
  d.click("New set");
  EXPECT_EQ(new_sets, 1);
  // A chip that cannot start a set ignores the click, leaving new_sets at 1, and shows the given
  // reason in place of its usual tooltip.
  chips.can_start_set = false;
  chips.new_set_disabled_reason = "Waiting for the first shot.";
  d.frame();
  d.click("New set");
  EXPECT_EQ(new_sets, 1);
  EXPECT_NE(d.find("Waiting for the first shot."), nullptr);
  d.hover("New session");
  EXPECT_NE(d.find("No set is open."), nullptr);
}

TEST(ShotHeader, DeviceNamesChipsAndReplay) {
  // A device's own name wins over its id; without a name, the id autochip gets a readable label
  // and other ids, such as mevo.1, show as they are.
  EXPECT_EQ(device_label(std::nullopt, "autochip"), "Auto-Chip");
  EXPECT_EQ(device_label(std::nullopt, "mevo.1"), "mevo.1");
  EXPECT_EQ(device_label("R10", "autochip"), "R10");

  ItemDriver d;
  ShotHeader header{.number = 12, .show_device = true, .device_name = std::nullopt, .device_id = "autochip",
                    .chip = HeaderChip::BackToLatest, .has_clip = true};
  ShotHeaderClicks clicks;
  int back = 0, replay = 0;
  d.set_ui([&] {
    clicks = shot_header(header);
    back += clicks.back_to_latest;
    replay += clicks.replay;
  });
  d.frame();
  EXPECT_NE(d.find("Shot #12"), nullptr);
  EXPECT_NE(d.find("Auto-Chip"), nullptr);
  d.click("Back to latest");
  d.click("Replay");
  EXPECT_EQ(back, 1);
  EXPECT_EQ(replay, 1);
  // The Latest chip is the plain mark LATEST and takes the place of the Back to latest button;
  // without a clip there is no Replay.
  header.chip = HeaderChip::Latest;
  header.has_clip = false;
  d.frame();
  EXPECT_NE(d.find("LATEST"), nullptr);
  EXPECT_EQ(d.find("Back to latest"), nullptr);
  EXPECT_EQ(d.find("Replay"), nullptr);
}

TEST(ShotHeader, OnATouchScreenTheChipsAreTouchTargetsOnTheTitlesMiddleLine) {
  ItemDriver d;
  ShotHeader header{.number = 12, .show_device = false, .device_name = std::nullopt, .device_id = "mevo.1",
                    .chip = HeaderChip::BackToLatest, .has_clip = true};
  d.set_ui([&] {
    touch_tips_frame();
    shot_header(header);
  });
  note_touch_screen();
  d.frames(2);
  // A missing label gives -1 instead of a null dereference; an item's centre on the page is
  // compared within 1 point, since chips and title differ in height.
  const auto centre = [&](const char* label) {
    const auto* item = d.find(label);
    return item == nullptr ? -1.0f : item->rect.GetCenter().y;
  };
  for (const char* chip : {"Back to latest", "Replay"}) {
    ASSERT_NE(d.find(chip), nullptr) << chip;
    EXPECT_GE(d.find(chip)->rect.GetHeight(), min_control_height()) << chip;
    EXPECT_NEAR(centre(chip), centre("Shot #12"), 1) << chip;
  }
  header.chip = HeaderChip::Latest;
  d.frame();
  EXPECT_NEAR(centre("LATEST"), centre("Shot #12"), 1);
}

// In a narrow pane the chips that find no room on the title's line take
// the next one, inside the pane, and the header's height counts that line;
// in a wide one they stay on the title's line.
TEST(ShotHeader, ChipsWithoutRoomOnTheTitlesLineTakeTheNextLine) {
  ItemDriver d;
  ShotHeader header{.number = 12, .show_device = false, .device_name = std::nullopt, .device_id = "mevo.1",
                    .chip = HeaderChip::Latest, .has_clip = true};
  float width = 0;
  float room = 0;
  float height = 0;
  float one_line = 0;
  d.set_ui([&] {
    touch_tips_frame();
    // With 10000 points of room nothing has to wrap, which gives the height of a single line to
    // compare with.
    one_line = shot_header_height(header, 10000);
    ImGui::BeginChild("pane", ImVec2(width, 300));
    // The room is measured inside the child, after its padding, and the same value goes to
    // shot_header_height, so the height foretold is for the space the header is really drawn in.
    room = ImGui::GetContentRegionAvail().x;
    height = shot_header_height(header, room);
    shot_header(header);
    ImGui::EndChild();
  });
  note_touch_screen();
  struct Case {
    float width;
    bool wraps;
  };
  for (const Case c : {Case{600, false}, Case{150, true}}) {
    SCOPED_TRACE(c.width);
    width = c.width;
    d.frames(2);
    const auto* title = d.find("Shot #12");
    const auto* replay = d.find("Replay");
    ASSERT_TRUE(title != nullptr && replay != nullptr);
    EXPECT_LE(replay->rect.Max.x, title->rect.Min.x + room);
    // Wrapped means that Replay starts at or below the title's bottom edge. The 600-point pane
    // must not wrap and the 150-point one must, and the foretold height exceeds one line in just
    // the second case.
    EXPECT_EQ(replay->rect.Min.y >= title->rect.Max.y, c.wraps);
    EXPECT_EQ(height > one_line, c.wraps);
    // The foretold height must reach down to the bottom of Replay, or whatever is laid out below
    // by that height would overlap the wrapped chip.
    EXPECT_GE(title->rect.Min.y + height, replay->rect.Max.y);
  }
}

TEST(ChoiceList, StoresTheClickedValue) {
  ItemDriver d;
  enum class Hand { Left, Right };
  const std::vector<std::pair<Hand, std::string>> options{{Hand::Left, "Left"}, {Hand::Right, "Right"}};
  Hand hand = Hand::Left;
  bool changed = false;
  d.set_ui([&] { choice_list<Hand>(options, hand, changed); });
  d.frame();
  d.click("Right");
  EXPECT_EQ(hand, Hand::Right);
  EXPECT_TRUE(changed);
}

TEST(BatteryGauge, SizeAndFillByPercent) {
  // The limits belong to the upper band: 9 is still red, 10 is already amber and 20 is green.
  EXPECT_EQ(gauge_fill(9), theme::rgb(0xF35B63));
  EXPECT_EQ(gauge_fill(10), theme::rgb(0xF7C948));
  EXPECT_EQ(gauge_fill(20), theme::rgb(0x34D378));
  ItemDriver d;
  d.frame([] { battery_gauge(50); });
  const ImRect at = d.find("##battery")->rect;
  EXPECT_FLOAT_EQ(at.GetWidth(), 24.5f);
  EXPECT_FLOAT_EQ(at.GetHeight(), 11);
  // Half full: the fill ends at 2 + 9 points.
  EXPECT_TRUE(d.drew_colour(theme::ACCENT, ImRect(at.Min + ImVec2(2, 2), at.Min + ImVec2(11, 9))));
  // At 50 percent the fill is 9 points wide, starting 2 points in, so it ends at 11; from 12 on
  // there must be none of its colour.
  EXPECT_FALSE(d.drew_colour(theme::ACCENT, ImRect(at.Min + ImVec2(12, 0), at.Max)));
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM, at));
}

TEST(HeaderWidgets, IconsAndSwitch) {
  ItemDriver d;
  bool on = false;
  int adds = 0;
  d.set_ui([&] {
    if (card_heading_add_button(true, true).clicked) ++adds;
    settings_back_button(true, true);
    // The switch only reports the click and the caller flips the value. If the switch changed it
    // as well, the two flips would cancel out and on would end up false.
    if (settings_header_switch(on, true).clicked) on = !on;
  });
  d.frame();
  EXPECT_EQ(d.find("add##card_heading")->rect.GetWidth(), 20);
  EXPECT_EQ(d.find("back##settings")->rect.GetWidth(), 44);
  d.click("add##card_heading");
  d.click("##settings_header_switch");
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(on);
}

}  // namespace
}  // namespace brivane::gui::small
