/*
 * Checks the clip download button and the camera row through the driver: the address opened, the
 * text shown for a picked camera, and how the refresh flag and the open callback react to clicks
 * and to a fetch under way.
 */
#include "brivane/dashboard/theme_rows.hpp"

#include <gtest/gtest.h>

#include "brivane/ui/pages.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using ThemeRows = testing::DashFixture;

TEST_F(ThemeRows, ClipDownloadOpensTheClipsLink) {
  draw([] { clip_download_button("s-7", "camera.0"); });
  d.click("download");
  ASSERT_EQ(d.platform().urls.size(), 1u);
  EXPECT_NE(d.platform().urls[0].find("s-7"), std::string::npos) << d.platform().urls[0];
  EXPECT_TRUE(d.platform().urls[0].ends_with("avi")) << d.platform().urls[0];
}

TEST_F(ThemeRows, CameraRowNamesTheCameraAndRefreshesUnlessFetching) {
  ui::CameraList cameras;
  records::CameraListEntry logi;
  logi.id = "usb-1";
  logi.name = "Logi C920";
  cameras.list = records::CameraListResponse{true, {logi}};
  // The connected list's name beats the stored one; an unlisted camera shows its stored name, or
  // its id without one, and an empty id asks for a pick.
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
  // While no fetch runs, camera_row writes refresh anew: true in the frame of the click, false
  // again in the next.
  draw([&] { camera_row("3", {"usb-1", std::nullopt}, cameras, 200, refresh, label, [&] { ++opened; }); });
  EXPECT_TRUE(has("Logi C920"));
  d.click("camera-list-refresh");
  EXPECT_TRUE(refresh);
  d.frame();
  EXPECT_FALSE(refresh);

  // While fetching: a spinner instead, and the flag is left alone.
  cameras.fetching = true;
  // Set beforehand, so that a row clearing it during a fetch would be noticed.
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
