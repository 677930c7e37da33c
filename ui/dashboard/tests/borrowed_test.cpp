/*
 * Draws single dashboard widgets through the shared fixture and checks their labels, places and
 * colours, and what a click does to the caller's variables. The closure given to draw runs again
 * in the frames made by d.click and d.frame, so the locals it captures by reference must outlive
 * those calls. Links that a widget opens are collected by the fixture's platform in click order.
 */
#include "brivane/dashboard/borrowed.hpp"

#include <gtest/gtest.h>

#include "brivane/dashboard/theme_rows.hpp"
#include "brivane/ui/pages.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using Borrowed = testing::DashFixture;

// Group 1 is drawn with and without trackball support and gains one entry, just before the last.
// Group 7 expects an empty menu, so nothing is clicked there. The labels are compared in drawing
// order.
TEST_F(Borrowed, AddDeviceMenuListsItsGroup) {
  struct Case {
    int group;
    bool trackball;
    std::vector<std::string> labels;
  } cases[] = {
      {2, false, {"Camera"}},
      {1, false, {"Mevo", "R10", "Square Golf Omni", "ExPutt", "Open Connect Server"}},
      {1, true, {"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball", "Open Connect Server"}},
      {7, true, {}},
  };
  for (const auto& c : cases) {
    const ui::AddPreset* chosen = nullptr;
    draw([&] { add_device_menu(c.group, c.trackball, chosen); });
    std::vector<std::string> shown;
    for (const auto& i : d.items())
      if (!i.label.empty()) shown.push_back(i.label);
    EXPECT_EQ(shown, c.labels) << c.group;
    if (!c.labels.empty()) {
      d.click(c.labels.back());
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->label, c.labels.back());
    }
  }
}

TEST_F(Borrowed, ExportAndDownloadOpenTheirLinks) {
  draw([] {
    export_menu(false, true);
    clip_download_button("s-7", "camera.0");
  });
  d.click("CSV");
  d.click("download");
  // An assertion that stops the test, because the lines below index both links.
  ASSERT_EQ(d.platform().urls.size(), 2u);
  EXPECT_NE(d.platform().urls[0].find("format=csv"), std::string::npos) << d.platform().urls[0];
  EXPECT_NE(d.platform().urls[0].find("metric"), std::string::npos) << d.platform().urls[0];
  EXPECT_NE(d.platform().urls[1].find("s-7"), std::string::npos) << d.platform().urls[1];
  EXPECT_TRUE(d.platform().urls[1].ends_with("avi")) << d.platform().urls[1];
}

// The button's label and the stored word differ: clicking cm stores centimeters.
TEST_F(Borrowed, DistanceUnitsStoreTheirWord) {
  std::string unit = "feet";
  bool changed = false;
  draw([&] { distance_unit_choice(unit, changed); });
  d.click("cm");
  EXPECT_EQ(unit, "centimeters");
  EXPECT_TRUE(changed);
}

// The narrow case expects 96 even with form rows on. The other cases fit 45% of the row width but
// at least 140: a row of 1000 gives 450, while 200 would give 90 and so expects 140.
TEST_F(Borrowed, FieldErrorLineIndentFollowsTheNarrowFlagAndFormRows) {
  struct Case {
    bool narrow, rows;
    float row_width, indent;
  } cases[] = {{true, true, 1000, 96}, {false, false, 1000, 140}, {false, true, 1000, 450}, {false, true, 200, 140}};
  d.set_bare(false);
  for (const auto& c : cases) {
    float x0 = 0;
    draw([&] {
      set_narrow(c.narrow);
      set_form_rows(c.rows);
      x0 = ImGui::GetCursorScreenPos().x;
      field_error_line("Not a port", c.row_width);
      // The flag outlives the widget call, so it is put back before the frame ends.
      set_form_rows(false);
    });
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    EXPECT_NEAR(item("Not a port").rect.Min.x - x0, c.indent + spacing, 1.0f / 32) << c.indent;
    EXPECT_TRUE(d.drew_colour(gui::theme::DANGER, item("Not a port").rect)) << c.indent;
  }
}

// A listed camera shows the list's name even if the entry holds an older one. An unlisted camera
// falls back to the entry's name, then to its id.
TEST_F(Borrowed, CameraRowNamesTheCameraAndRefreshesUnlessFetching) {
  ui::CameraList cameras;
  records::CameraListEntry logi;
  logi.id = "usb-1";
  logi.name = "Logi C920";
  cameras.list = records::CameraListResponse{true, {logi}};
  struct Case {
    ui::CameraList list;
    CameraRowEntry entry;
    std::string text;
  } cases[] = {
      {cameras, {"usb-1", "Old name"}, "Logi C920"},
      {cameras, {"usb-2", "Side cam"}, "Side cam (not connected)"},
      {cameras, {"usb-2", std::nullopt}, "usb-2 (not connected)"},
      {ui::CameraList{}, {"", std::nullopt}, "Pick a camera"},
  };
  for (const auto& c : cases) EXPECT_EQ(camera_closed_text(c.entry, c.list), c.text) << c.text;

  bool refresh = false;
  int opened = 0;
  auto label = [](std::string_view text) {
    gui::theme::label(gui::theme::RichText{std::string(text), 15, gui::theme::TEXT});
    return gui::theme::Response{};
  };
  d.set_bare(false);
  draw([&] { camera_row("3", {"usb-1", std::nullopt}, cameras, 200, refresh, label, [&] { ++opened; }); });
  EXPECT_TRUE(has("Logi C920"));
  d.click("camera-list-refresh");
  EXPECT_TRUE(refresh);
  // The row writes the flag in each frame while not fetching, so a frame without a click clears
  // it.
  d.frame();
  EXPECT_FALSE(refresh);

  // While fetching: a spinner instead, and the flag is left alone.
  cameras.fetching = true;
  // Set by hand, because a row that still wrote the flag would turn it false.
  refresh = true;
  draw([&] { camera_row("3", {"usb-1", std::nullopt}, cameras, 200, refresh, label, [&] { ++opened; }); });
  EXPECT_FALSE(has("camera-list-refresh"));
  EXPECT_TRUE(has("camera-list-spinner"));
  EXPECT_TRUE(refresh);

  d.click("Logi C920");
  d.frame();
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace brivane::dashboard
