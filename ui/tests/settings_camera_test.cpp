/*
 * Pins the texts, menu items and checks behind a card's camera rows without drawing anything or
 * needing a real camera. CameraFields holds what the card has saved, and CameraList what the last
 * fetch returned; the functions called here combine the two into a text, a list of messages or an
 * index. pick_camera is the one checked for what it writes to the fields. Much of it turns on
 * saved values that the list does not know, which have to stay visible and must not be dropped
 * silently.
 */
#include "brivane/ui/settings/camera.hpp"

#include <gtest/gtest.h>

#include "brivane/clips.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::ui::testing {
namespace {

using namespace settings;
using records::CameraListEntry;

// Sets only the id, name and modes. Tests that need an error or a card using the camera set that
// field on the returned entry.
CameraListEntry camera(std::string id, std::string name, std::vector<std::string> modes = {}) {
  CameraListEntry c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.modes = std::move(modes);
  return c;
}

// Gives a list whose fetch has answered. A default CameraList has no response at all, which the
// tests use for the time before the first answer.
CameraList listed(std::vector<CameraListEntry> cameras) {
  CameraList list;
  list.list = records::CameraListResponse{true, std::move(cameras)};
  return list;
}

// The saved id decides the match, and the listed name wins over the saved one, so "Old name" shows
// as "Brio". Without a match the saved name is shown, or the id when no name was saved, marked as
// not connected.
TEST(CameraRows, TheCameraMenuShowsTheMatchedCameraOrWhatWasSaved) {
  const CameraList list = listed({camera("usb-1", "Brio"), camera("test-pattern", "Test pattern")});
  struct Case {
    std::string camera;
    std::optional<std::string> name;
    std::string shown;
  };
  const Case cases[] = {
      {"", std::nullopt, "Pick a camera"},
      {"usb-1", "Old name", "Brio"},
      {"usb-9", "Garage cam", "Garage cam (not connected)"},
      {"usb-9", std::nullopt, "usb-9 (not connected)"},
      {" usb-1", std::nullopt, " usb-1 (not connected)"},  // matched byte for byte, untrimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    CameraFields f;
    f.camera = c.camera;
    f.camera_name = c.name;
    EXPECT_EQ(camera_shown(f, list), c.shown);
  }
  CameraFields picked;
  picked.camera = "usb-1";
  EXPECT_EQ(camera_shown(picked, CameraList{}), "usb-1 (not connected)");  // no list yet
  EXPECT_EQ(matched_camera(CameraList{}, "usb-1"), nullptr);
  // The result points into the list itself, so it must not be kept after the list is replaced or
  // its cameras change.
  EXPECT_EQ(matched_camera(list, "usb-1"), &list.list->cameras[0]);

  // Items: another card's camera says so; the card's own does not.
  auto used = camera("usb-2", "Logitech");
  used.in_use_by = "camera.1";
  EXPECT_EQ(camera_item_text(used, "camera.0"), "Logitech (in use by camera.1)");
  EXPECT_EQ(camera_item_text(used, "camera.1"), "Logitech");
  EXPECT_EQ(camera_item_text(camera("usb-1", "Brio"), "camera.0"), "Brio");

  // The empty list's text follows the fetch.
  CameraList fetching;
  fetching.fetching = true;
  EXPECT_EQ(empty_camera_list_text(fetching), "Looking for cameras…");
  EXPECT_EQ(empty_camera_list_text(CameraList{}), "No cameras found");
}

TEST(CameraRows, PickingACameraKeepsAModeItListsAndResetsOneItDoesNot) {
  const auto brio = camera("usb-1", "Brio", {"1280x720@60", "1920x1080@30"});
  CameraFields f;
  f.mode = "1280x720@60";
  // The result tells whether the pick changed anything. Here the id goes from empty to usb-1, and
  // the mode survives because this camera lists it.
  ASSERT_TRUE(pick_camera(f, brio));
  EXPECT_EQ(f.camera, "usb-1");
  EXPECT_EQ(f.camera_name, "Brio");
  EXPECT_EQ(f.mode, "1280x720@60");
  // The same camera again changes nothing.
  f.mode = "800x600@30";
  // Picking the saved camera again stops before the mode check. Otherwise a mode the camera does
  // not list, like 800x600@30 here, would be reset by a click that changes nothing else.
  EXPECT_FALSE(pick_camera(f, brio));
  EXPECT_EQ(f.mode, "800x600@30");
  // This camera lists only 640x480@30, so the mode falls back to "auto".
  ASSERT_TRUE(pick_camera(f, camera("usb-2", "Logitech", {"640x480@30"})));
  EXPECT_EQ(f.mode, "auto");
  EXPECT_EQ(f.camera_name, "Logitech");
}

// A failed fetch is reported first, then either the request to pick a camera or the error of the
// matched camera itself.
TEST(CameraRows, TheErrorLinesUnderTheCameraRowComeInOrder) {
  auto broken = camera("usb-1", "Brio");
  broken.error = "VIDIOC_ENUM_FMT: Input/output error";
  CameraList list = listed({broken});
  CameraFields f;
  EXPECT_EQ(camera_errors(f, list), std::vector<std::string>{"Pick a camera"});
  // Spaces alone count as no camera picked, although a real id is matched without trimming.
  f.camera = "  ";
  EXPECT_EQ(camera_errors(f, list), std::vector<std::string>{"Pick a camera"});
  f.camera = "usb-1";
  EXPECT_EQ(camera_errors(f, list), std::vector<std::string>{"VIDIOC_ENUM_FMT: Input/output error"});
  list.error = "connection refused";
  f.camera = "";
  EXPECT_EQ(camera_errors(f, list), (std::vector<std::string>{"Camera list: connection refused", "Pick a camera"}));
  // A saved camera that is not in the list adds no line here; camera_shown already marks it as not
  // connected.
  f.camera = "usb-7";
  EXPECT_EQ(camera_errors(f, list), std::vector<std::string>{"Camera list: connection refused"});
}

// Display changes only the exact stored form: a lowercase x becomes ×, a capital X stays, and the
// @ gets spaces either way. "auto" is likewise matched by case, so "AUTO" is shown as it is.
TEST(CameraRows, VideoModesShowTheirDisplayFormAndTheChoicesKeepAnUnlistedMode) {
  EXPECT_EQ(mode_display("auto"), "Auto");
  EXPECT_EQ(mode_display("AUTO"), "AUTO");
  EXPECT_EQ(mode_display("1280x720@60"), "1280×720 @ 60");
  EXPECT_EQ(mode_display("1920X1080@29.97"), "1920X1080 @ 29.97");

  const auto brio = camera("usb-1", "Brio", {"1280x720@120", "1280x720@60"});
  using V = std::vector<std::string>;
  EXPECT_EQ(mode_choices("auto", &brio), (V{"auto", "1280x720@120", "1280x720@60"}));
  EXPECT_EQ(mode_choices("1280x720@60", &brio), (V{"auto", "1280x720@120", "1280x720@60"}));
  // A mode the camera does not list goes right after "auto", ahead of the camera's own modes.
  // Without it the menu would have no item for the saved value.
  EXPECT_EQ(mode_choices("800x600@30", &brio), (V{"auto", "800x600@30", "1280x720@120", "1280x720@60"}));
  // With no matched camera the choices shrink to "auto" and the saved mode.
  EXPECT_EQ(mode_choices("800x600@30", nullptr), (V{"auto", "800x600@30"}));
  EXPECT_EQ(mode_choices("auto", nullptr), V{"auto"});

  // The check is more lenient than the display: it ignores case, takes x or ×, and allows spaces,
  // a fractional rate and a leading plus.
  for (const std::string_view ok : {"1280x720@120", "1920 × 1080 @ 29.97", "AUTO", " auto ", "+640X480@30"}) {
    EXPECT_EQ(mode_error(ok), std::nullopt) << ok;
  }
  // Whatever a camera lists passes in its display form too.
  EXPECT_EQ(mode_error(mode_display("1280x720@60")), std::nullopt);
  // Width and rate must be above zero. 4294967296 is 2^32, one more than an unsigned 32-bit number
  // can hold, so it is refused and not wrapped to 0.
  for (const std::string_view bad : {"", "1280x720", "0x720@60", "1280x720@0", "1280x720@fast", "4294967296x1@30"}) {
    EXPECT_EQ(mode_error(bad), "Auto or WIDTHxHEIGHT@FPS") << bad;
  }
}

TEST(CameraRows, NumberRowsRefuseTextsOutsideTheirRange) {
  using Check = std::optional<std::string> (*)(std::string_view);
  struct Case {
    Check check;
    std::string_view text;
    std::optional<std::string> error;
  };
  const std::string latency = "Must be a number, 0 to 10";
  const std::string angle = "Must be a number, -30 to 30";
  const std::string lead = "Must be a number, 0 to 5";
  // Both ends of a range are allowed, so 10, -30, 30 and 5 pass while 10.5 and 5.01 fail. An empty
  // text passes as "not set", and "inf" is refused although it can be read as a number.
  const Case cases[] = {
      {latency_error, "", std::nullopt},      {latency_error, " 10 ", std::nullopt},
      {latency_error, "0", std::nullopt},     {latency_error, "10.5", latency},
      {latency_error, "-1", latency},         {latency_error, "soon", latency},
      {latency_error, "inf", latency},        {angle_error, "-30", std::nullopt},
      {angle_error, "30", std::nullopt},      {angle_error, "30.5", angle},
      {angle_error, "-31", angle},            {angle_error, "left", angle},
      {impact_lead_error, "5", std::nullopt}, {impact_lead_error, "5.01", lead},
      {impact_lead_error, "", std::nullopt},  {impact_lead_error, "-0.1", lead},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.error) << "'" << c.text << "'";

  EXPECT_EQ(impact_lead_hint("mevo"), "0");
  EXPECT_EQ(impact_lead_hint("pureplay_accessory"), "0.9");
  EXPECT_EQ(impact_lead_hint("openconnect_server"), "2.5");
  EXPECT_EQ(impact_lead_hint("r10"), "2");
  // No hint at all is different from the hint "0" that a Mevo gets, so callers must not treat the
  // two alike.
  EXPECT_EQ(impact_lead_hint("trackball"), std::nullopt);
}

// A segment is the angle divided by 90, so 270 is segment 3. An angle between the steps, such as
// 45, selects none and gets the error text.
TEST(CameraRows, RotationSegmentsAndPositions) {
  EXPECT_EQ(rotation_texts().size(), 4u);
  EXPECT_EQ(rotation_texts()[1], "90°");
  EXPECT_EQ(rotation_segment(0), 0);
  EXPECT_EQ(rotation_segment(270), 3);
  EXPECT_EQ(rotation_segment(45), std::nullopt);
  EXPECT_EQ(rotation_error(180), std::nullopt);
  EXPECT_EQ(rotation_error(45), "0°, 90°, 180° or 270°");
  EXPECT_EQ(position_text(CameraFields{}.position), "Golfer Front");
  EXPECT_EQ(position_text(3), "Overhead");
  // Position 3 still has a name; a number past it gives an empty text and is not used as an index.
  EXPECT_EQ(position_text(4), "");
}

}  // namespace
}  // namespace brivane::ui::testing
