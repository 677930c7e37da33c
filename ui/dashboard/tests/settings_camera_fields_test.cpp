/*
 * Draws the camera card's rows, or the camera timing row of another device, and edits them with
 * clicks and typing as a user would. The drawing callback uses the fixture's entry and camera
 * list, so a test can change the list between frames and see the rows follow. section() then
 * writes the entry into a copy of the loaded document, which ties what was typed to the JSON of
 * the card's section. load_entry() comes first, because it sets both the entry and the document
 * that section() starts from.
 */
#include "brivane/dashboard/settings/camera_fields.hpp"

#include <gtest/gtest.h>

#include "brivane/clips.hpp"
#include "brivane/config/root.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/settings/camera.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/sections.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace us = ui::settings;

records::CameraListEntry camera(std::string id, std::string name, std::vector<std::string> modes = {}) {
  records::CameraListEntry c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.modes = std::move(modes);
  return c;
}

struct CameraFieldsTest : testing::DashFixture {
  CameraFieldsTest() {
    d.set_bare(false);
    d.set_display_size({1000, 1000});
  }

  // The card's entry as the form loads it from `doc`.
  void load_entry(const config::BrivaneConfig& document, std::string_view key) {
    doc = document;
    for (auto& e : us::actor_entries(doc)) {
      if (e.card_key() == key) entry = *e.device();
    }
    // This ASSERT returns from load_entry only; the test that called it goes on.
    ASSERT_EQ(entry.kind + "." + entry.id, key);
  }
  void show() {
    draw([this] {
      set_narrow(false);
      set_page_back(std::nullopt);
      const FieldWidths w = field_widths();
      if (entry.kind == "camera") {
        // camera_fields returns true on the frame where the list is asked for, so asked counts
        // requests, not frames.
        asked += camera_fields(entry, &cameras, w.value, w.area) ? 1 : 0;
      } else {
        camera_timing_field(entry, w.value);
      }
    });
  }
  // Clicks the Camera menu's closed box (the first item showing its text).
  void open_camera_menu() {
    const std::string shown = ui::settings::camera_shown(entry.camera, cameras);
    for (const auto& i : d.items()) {
      if (i.label == shown) {
        d.click_at(i.centre());
        d.frame();
        // Stops at the first match: an error line can carry the same text, as with Pick a camera,
        // and falling through would reach the failure below.
        return;
      }
    }
    ADD_FAILURE() << "no camera menu showing " << shown;
  }
  std::size_t count(std::string_view label) const {
    std::size_t n = 0;
    for (const auto& i : d.items()) n += i.label == label;
    return n;
  }
  // The entry written back as its card's section, as JSON.
  skelder::json::Value section() {
    // A copy keeps doc as loaded, so each call starts afresh and a field cleared since the last
    // call does not linger.
    auto copy = doc;
    const auto key = us::apply_actor_to_config(copy, us::ActorFormEntry(entry));
    return us::section_json(copy, key).value_or(nullptr);
  }

  config::BrivaneConfig doc;
  us::DeviceFormEntry entry = us::DeviceFormEntry::blank("0", "camera");
  ui::CameraList cameras;
  int asked = 0;
};

TEST_F(CameraFieldsTest, ANewCardAsksForACameraAndPicksOneFromTheList) {
  config::CameraSection face;
  face.name = "Face cam";
  config::BrivaneConfig document;
  document.camera.emplace("0", face);
  load_entry(document, "camera.0");
  show();
  // The closed menu and the error line both say it.
  EXPECT_EQ(count("Pick a camera"), 2u);
  EXPECT_FALSE(has("Auto or WIDTHxHEIGHT@FPS"));
  EXPECT_TRUE(has("Positive: the camera points to the right of the target line for a right-hander"));

  // Looking again asks the page once; while the fetch runs a spinner stands
  // in for the control and the empty menu says what is going on.
  ASSERT_TRUE(d.click("camera-list-refresh"));
  EXPECT_EQ(asked, 1);
  d.frame();
  // A further frame must not ask again; the request lasts for the one click.
  EXPECT_EQ(asked, 1);
  // The fields only report the request, so the test sets fetching itself and, further down, the
  // list.
  cameras.fetching = true;
  d.frame();
  EXPECT_FALSE(has("camera-list-refresh"));
  EXPECT_TRUE(has("camera-list-spinner"));
  open_camera_menu();
  EXPECT_TRUE(has("Looking for cameras…"));
  EXPECT_FALSE(entry.edited);
  open_camera_menu();  // closes it

  // Nothing found.
  cameras.fetching = false;
  d.frame();
  open_camera_menu();
  EXPECT_TRUE(has("No cameras found"));
  open_camera_menu();

  // The answer: another card records from one camera.
  cameras.fetching = false;
  auto logitech = camera("usb-2", "Logitech", {"640x480@30"});
  logitech.in_use_by = "camera.1";
  cameras.list = records::CameraListResponse{
      true, {camera("usb-1", "Brio", {"1280x720@60", "1920x1080@30"}), logitech, camera("test-pattern", "Test pattern")}};
  d.frame();
  open_camera_menu();
  EXPECT_TRUE(has("Logitech (in use by camera.1)"));
  EXPECT_TRUE(has("Test pattern"));
  ASSERT_TRUE(d.click("Brio"));
  d.frame();
  EXPECT_TRUE(entry.edited);
  EXPECT_EQ(entry.camera.camera, "usb-1");
  EXPECT_EQ(count("Pick a camera"), 0u);
  EXPECT_TRUE(has("Brio"));  // the closed menu
  // Picking stores the id and the name from the list. Latency, rotation, yaw and pitch were not
  // touched and are left out of the section.
  EXPECT_EQ(section(), skelder::json::parse(R"({"name":"Face cam","camera":"usb-1","camera_name":"Brio",
      "position":"golfer_front","mode":"auto"})")
                           .value());
  EXPECT_TRUE(us::actor_valid(us::ActorFormEntry(entry)));
}

TEST_F(CameraFieldsTest, EachRowEditsTheEntryAndShowsItsCheck) {
  const auto document = config::BrivaneConfig::from_toml(R"([camera.0]
name = "Side"
camera = "usb-1"
camera_name = "Brio"
mode = "800x600@30"
rotation_deg = 45
)");
  ASSERT_TRUE(document) << document.error().to_string();
  load_entry(*document, "camera.0");
  // The list's mode differs from the file's 800x600@30, and the file's rotation of 45 is not one
  // of the four allowed.
  auto broken = camera("usb-1", "Brio", {"1280x720@60"});
  broken.error = "modes unreadable";
  cameras.list = records::CameraListResponse{true, {broken}};
  show();
  EXPECT_TRUE(has("modes unreadable"));
  EXPECT_FALSE(has("Pick a camera"));

  // A rotation from the file marks no segment and is mended with a click.
  EXPECT_TRUE(has("0°, 90°, 180° or 270°"));
  ASSERT_TRUE(d.click("90°"));
  d.frame();
  EXPECT_EQ(entry.camera.rotation_deg, 90);
  EXPECT_TRUE(entry.edited);
  EXPECT_FALSE(has("0°, 90°, 180° or 270°"));

  // The mode from the file is offered right after Auto, before the camera's own.
  ASSERT_TRUE(d.click("##camera_mode_0"));
  d.frame();
  EXPECT_TRUE(has("Auto"));
  // The menu shows 800×600 @ 30 where the entry stores 800x600@30. The items are compared by their
  // top edges, so the menu has to be open here.
  const auto* unlisted = d.find("800×600 @ 30");
  const auto* listed = d.find("1280×720 @ 60");
  ASSERT_TRUE(unlisted && listed);
  EXPECT_LT(d.find("Auto")->rect.Min.y, unlisted->rect.Min.y);
  EXPECT_LT(unlisted->rect.Min.y, listed->rect.Min.y);
  ASSERT_TRUE(d.click("1280×720 @ 60"));
  d.frame();
  EXPECT_EQ(entry.camera.mode, "1280x720@60");

  choose("##camera_position_0", "Overhead");
  // The entry holds the position as a number, 3 for Overhead; the section writes the word.
  EXPECT_EQ(entry.camera.position, 3);

  struct Box {
    std::string_view box;
    std::string_view bad;
    std::string_view error;
    std::string_view good;
  };
  // The bad numbers lie just past a limit, 10.5 and 30.5, and steep is no number at all. The limit
  // itself is allowed: a yaw of -30 passes.
  const Box boxes[] = {
      {"##camera_latency", "10.5", "Must be a number, 0 to 10", "0.25"},
      {"##camera_yaw", "30.5", "Must be a number, -30 to 30", "-30"},
      {"##camera_pitch", "steep", "Must be a number, -30 to 30", "12.5"},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.box);
    type(b.box, b.bad);
    EXPECT_TRUE(has(b.error));
    EXPECT_FALSE(us::actor_valid(us::ActorFormEntry(entry)));
    type(b.box, b.good);
    EXPECT_FALSE(has(b.error));
  }
  EXPECT_TRUE(us::actor_valid(us::ActorFormEntry(entry)));
  EXPECT_EQ(section(), skelder::json::parse(R"({"name":"Side","camera":"usb-1","camera_name":"Brio",
      "position":"overhead","mode":"1280x720@60","latency_s":0.25,"rotation_deg":90,"yaw_deg":-30.0,
      "pitch_deg":12.5})")
                           .value());
}

TEST_F(CameraFieldsTest, TheCameraTimingRowChecksTheImpactLead) {
  config::BrivaneConfig document;
  // Indexing creates the mevo section. A kind other than camera makes show() draw the timing row
  // instead.
  document.mevo["0"].name = "Mevo";
  load_entry(document, "mevo.0");
  show();
  EXPECT_TRUE(has("Camera timing:"));
  // 5.01 is refused and 5 accepted, so the upper limit is included.
  type("##camera_timing", "5.01");
  EXPECT_TRUE(entry.edited);
  EXPECT_TRUE(has("Must be a number, 0 to 5"));
  EXPECT_FALSE(us::actor_valid(us::ActorFormEntry(entry)));
  type("##camera_timing", "5");
  EXPECT_FALSE(has("Must be a number, 0 to 5"));
  EXPECT_EQ(section(), skelder::json::parse(R"({"name":"Mevo","impact_lead_s":5.0})").value());
  // An empty box means the kind's default.
  type("##camera_timing", "");
  EXPECT_FALSE(has("Must be a number, 0 to 5"));
  // The key is gone from the section, not written as zero or null.
  EXPECT_EQ(section(), skelder::json::parse(R"({"name":"Mevo"})").value());
}

}  // namespace
}  // namespace brivane::dashboard::settings
