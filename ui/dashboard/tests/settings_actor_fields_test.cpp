// A card's settings rows drawn for each kind: typing and picking in them
// edits the entry, and the section the entry writes back carries it; bad
// values show their error lines.

#include "brivane/dashboard/settings/actor_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>

#include "brivane/config/root.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/sections.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace us = ui::settings;

// Id and label of each monitor. The tests click the label and expect the id in the section.
const RoutingChoices kMonitors{{"brivane.mevo.0", "Range Mevo"}, {"brivane.r10.0", "Garage R10"}};

// The drawing callback reaches entry and editable through the fixture, so clicks and typing change
// entry directly, and a test can replace either one before the next frame.
struct ActorFields : testing::DashFixture {
  us::ActorFormEntry entry;
  bool editable = true;

  ActorFields() {
    d.set_bare(false);
    d.set_display_size({1000, 2200});
  }
  void show() {
    draw([this] {
      set_narrow(false);
      set_page_back(std::nullopt);
      // Each card draws inside its own id scope, as the device card does.
      const std::string key = entry.card_key();
      ImGui::PushID(key.c_str());
      card_fields(editable, entry, kMonitors, nullptr);
      ImGui::PopID();
    });
    d.frame();
  }
  // The section the entry writes into a fresh document.
  skelder::json::Value section() const {
    // Starting from the default document, the entry is written under the key that
    // apply_actor_to_config returns, and that section is read back. A section that cannot be found
    // becomes a JSON null.
    auto doc = config::BrivaneConfig::default_document();
    const auto key = us::apply_actor_to_config(doc, entry);
    return us::section_json(doc, key).value_or(nullptr);
  }
};

// One step on the rows: type `text` into `target`, or (no text) click it;
// a menu pick is a click on the menu and then one on the item.
struct Step {
  std::string target;
  // Only a missing value means a click. An empty string counts as text and would be typed.
  std::optional<std::string> text;
};
struct KindCase {
  const char* kind;
  std::vector<Step> steps;
  std::vector<std::pair<std::string, std::string>> written;  // section key -> its JSON text
};

TEST_F(ActorFields, EachKindsRowsEditTheSectionTheEntryWrites) {
  // Order matters within steps: a menu is opened by its ##name_0 id, where 0 is the entry's id,
  // and the next step picks from it. A box and a menu can join into one value: range 2.5 with the
  // unit m is written as "2.5m", while r10's 7 with the unit untouched becomes "7ft". Chips and
  // checkboxes flip: one click each puts PW into chipping_clubs and takes SW out of it.
  const KindCase cases[] = {
      {"mevo",
       {{"##address", "192.168.2.7:5100"},
        {"##ball_type_0", {}},
        {"Standard", {}},
        {"##range", "2.5"},
        {"##range_unit_0", {}},
        {"m", {}},
        {"##track_pct", "70"},
        {"Use Estimated Shots", {}},
        {"##environment_0", {}},
        {"Outdoor (full flight)", {}},
        {"##spin_source_0", {}},
        {"E8", {}},
        {"##launch_only_spin", "250"},
        {"##cam_mode_0", {}},
        {"Raw Fusion — BM17.04+", {}}},
       {{"address", "\"192.168.2.7:5100\""},
        {"ball_type", "0"},
        {"range", "\"2.5m\""},
        {"track_pct", "70.0"},
        {"use_estimated", "true"},
        {"environment", "\"outdoor\""},
        {"spin_source", "\"e8\""},
        {"launch_only_spin", "250.0"},
        {"camera_mode", "\"raw_fusion\""}}},
      {"r10", {{"##range", "7"}, {"##aim_offset", "-1.5"}}, {{"range", "\"7ft\""}, {"aim_offset_deg", "-1.5"}}},
      {"square",
       {{"##ble_address", "SquareGolf(CD01)"},
        {"Discard zero-spin shots", {}},
        {"Face impact calibration (beta)", {}},
        {"##impact_DR", "12"}},
       {{"address", "\"SquareGolf(CD01)\""},
        {"discard_non_putting_zero_spin", "false"},
        {"dot_bottom_to_face_center_mm", "{\"DR\":12.0}"}}},
      {"exputt", {{"##ip_address", "192.168.1.50"}}, {{"address", "\"192.168.1.50\""}}},
      {"openconnect_server", {{"##bind_address", "127.0.0.1:9211"}}, {{"bind", "\"127.0.0.1:9211\""}}},
      {"pureplay_accessory",
       {{"##address", "127.0.0.1:9771"}, {"##pureplay_shots_0", {}}, {"From brivane", {}}},
       {{"address", "\"127.0.0.1:9771\""}, {"shots", "\"from_brivane\""}}},
      {"openconnect_client",
       {{"##address", "127.0.0.1:9210"},
        {"##full_0", {}},
        {"Garage R10", {}},
        {"##putting_0", {}},
        {"Range Mevo", {}},
        {"PW", {}},
        {"SW", {}}},
       {{"address", "\"127.0.0.1:9210\""},
        {"full_monitor", "\"brivane.r10.0\""},
        {"putting_monitor", "\"brivane.mevo.0\""},
        {"chipping_clubs", "[\"GW\",\"LW\",\"PW\"]"},
        {"putting_clubs", "[\"PT\"]"}}},
      {"pureplay", {{"##address", "127.0.0.1:9761"}, {"##chipping_0", {}}, {"Range Mevo", {}}},
       {{"address", "\"127.0.0.1:9761\""}, {"chipping_monitor", "\"brivane.mevo.0\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string_view kind = c.kind;
    // The starting address differs from the one the steps type, so the typing is a real change:
    // the client goes from port 921 to 9210 and pureplay from 9760 to 9761. The other kinds start
    // with an empty string.
    const std::string address = kind == "openconnect_client" ? "127.0.0.1:921"
                                : kind == "pureplay"         ? "127.0.0.1:9760"
                                                             : "";
    entry = *us::new_actor_entry(kind, "0", "Card", address);
    // Clearing the mark first lets the rename below show that typing sets it.
    entry.set_edited(false);
    show();
    type("##card_name", "Renamed");
    EXPECT_TRUE(entry.edited());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.text) {
        type(step.target, *step.text);
      } else {
        // A failed click ends the whole test, since the steps after it may depend on the menu it
        // was to open; the kinds later in the table are then not run.
        ASSERT_TRUE(d.click(step.target)) << step.target;
        d.frames(2);
      }
    }
    // Read once after all the steps, so a step that undid an earlier one would show up here.
    const auto written = section();
    EXPECT_EQ(written.value("name", ""), "Renamed");
    for (const auto& [key, json] : c.written) {
      ASSERT_TRUE(written.contains(key)) << key << " in " << written.dump();
      // Comparing the JSON text also checks the type: 70.0 is a number written as a float, "2.5m"
      // a string, and a 70 without the fraction would fail.
      EXPECT_EQ(written.at(key).dump(), json) << key;
    }
  }
}

TEST_F(ActorFields, BadValuesShowTheirErrorLinesUntilMended) {
  struct Bad {
    const char* kind;
    const char* box;
    const char* text;
    const char* error;
  };
  const Bad cases[] = {
      {"openconnect_server", "##bind_address", "127.0.0.1:99999", "Invalid bind address"},
      {"pureplay_accessory", "##address", "127.0.0.1", "Invalid address"},
      {"openconnect_client", "##address", "", "Invalid address"},
      {"square", "##ble_address", "not a mat", "Invalid BLE address"},
      {"mevo", "##launch_only_spin", "1000.5", "Must be a number, 0 to 1000"},
      {"mevo", "##card_name", "", "Name is required"},
      {"mevo", "##track_pct", "most", "track_pct: not a number"},
      {"r10", "##aim_offset", "left", "aim_offset_deg: not a number"},
  };
  // The lines after the loop mend the entry its last turn leaves behind, so the r10 row with
  // ##aim_offset has to stay last in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.box);
    // The client's case empties the box, so it needs a valid address to begin with; otherwise its
    // error would be there before anything is typed.
    const std::string address = std::string_view(c.kind) == "openconnect_client" ? "127.0.0.1:921" : "";
    entry = *us::new_actor_entry(c.kind, "0", "Card", address);
    show();
    EXPECT_FALSE(has(c.error));
    type(c.box, c.text);
    EXPECT_TRUE(has(c.error));
    EXPECT_FALSE(ui::settings::actor_valid(entry));
  }
  // The error goes as soon as the text is valid again.
  type("##aim_offset", "2");
  EXPECT_FALSE(has("aim_offset_deg: not a number"));
  EXPECT_TRUE(ui::settings::actor_valid(entry));
}

TEST_F(ActorFields, EachKindShowsOnlyItsOwnRows) {
  struct Rows {
    const char* kind;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  // Invalid address is listed as shown for webserver because its entry is loaded with an empty
  // bind.
  const Rows cases[] = {
      {"random_club", {"Name:"}, {"Address:", "Full Monitor:", "Camera timing:"}},
      {"mock_monitor", {"Name:", "Camera timing:"}, {"Address:", "Ball Type:"}},
      {"webserver", {"Bind Address:", "Invalid address"}, {"Full Monitor:", "Chipping Clubs:"}},
      {"pureplay", {"Full Monitor:", "Putting Monitor:"}, {"Chipping Clubs:"}},
      {"trackball", {"Name:", "Device:", "Starting club:"}, {"Camera timing:", "Address:"}},
      {"camera", {"Name:", "Rotation:", "Video mode:"}, {"Camera timing:", "Address:"}},
      {"r10", {"Monitor-to-Ball:", "Aim offset:", "Camera timing:"}, {"Tee Height:", "Address:"}},
      {"exputt", {"IP Address:"}, {"BLE Address:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string_view kind = c.kind;
    if (kind == "random_club" || kind == "mock_monitor" || kind == "webserver") {
      // Not offered by the add menus: entries as a loaded document has them.
      auto doc = config::BrivaneConfig::default_document();
      auto toml = std::string("[") + c.kind + ".0]\nname = \"Card\"\n";
      if (kind == "webserver") toml = "[webserver.0]\nname = \"Card\"\nbind = \"\"\n";
      auto loaded = config::BrivaneConfig::from_toml(toml);
      ASSERT_TRUE(loaded) << loaded.error().to_string();
      auto entries = us::actor_entries(*loaded);
      ASSERT_FALSE(entries.empty());
      entry = entries.front();
    } else {
      entry = *us::new_actor_entry(kind, "0", "Card", "");
    }
    show();
    for (const char* label : c.shown) EXPECT_TRUE(has(label)) << label;
    for (const char* label : c.hidden) EXPECT_FALSE(has(label)) << label;
  }
}

TEST_F(ActorFields, MenuIdsCarryTheEntryIdAndChipsFollowTheLists) {
  // The id 4 must appear in the menu ids. The full monitor is not among kMonitors, and the club
  // lists start empty, so PT is unselected at first.
  us::SoftwareEntry client;
  client.id = "4";
  client.kind = "openconnect_client";
  client.name = "Sim";
  client.address = "127.0.0.1:921";
  client.full_monitor = "brivane.gone.0";
  entry = client;
  show();
  EXPECT_TRUE(has("##full_4"));
  EXPECT_TRUE(has("##putting_4"));
  // A chip's look follows the list: green when selected.
  EXPECT_FALSE(d.drew_colour(gui::theme::rgb(0x34D378), item("PT").rect));
  ASSERT_TRUE(d.click("PT"));
  d.frame();
  EXPECT_TRUE(d.drew_colour(gui::theme::rgb(0x34D378), item("PT").rect));

  // Not editable: greyed out, and a click changes nothing.
  entry = client;
  // Copying client back in drops the PT picked above, so an empty list at the end shows that the
  // second click did nothing.
  editable = false;
  show();
  EXPECT_FALSE(item("##address").enabled);
  ASSERT_TRUE(d.click("PT"));
  d.frame();
  EXPECT_TRUE(entry.software()->putting_clubs.empty());
  EXPECT_FALSE(entry.edited());
}

TEST_F(ActorFields, LabelsAndBoxesShowTheirHelpWhenHovered) {
  entry = *us::new_actor_entry("mevo", "0", "Mevo", "192.168.2.1:5100");
  show();
  ASSERT_TRUE(d.hover("Ball Type:"));
  // The tooltip needs a frame drawn with the pointer already in place.
  d.frame();
  EXPECT_TRUE(tooltip_shows("RCT = Radar Capture Technology.\nStandard = any regular golf ball."));
  ASSERT_TRUE(d.hover("##address"));
  d.frame();
  EXPECT_TRUE(tooltip_shows("ip:port (e.g. 192.168.2.1:5100)"));
  ASSERT_TRUE(d.hover("Use Estimated Shots"));
  d.frame();
  EXPECT_TRUE(tooltip_shows(
      "Include estimated (E8 fallback) shots. Off by default.\nWith it off, a shot the device only estimated (a "
      "flight too short\nto read in Outdoor mode, a very short chip) is skipped.\nEstimated shots may lack "
      "sidespin and carry less data."));
}

TEST_F(ActorFields, AnUnknownUnitShowsAsInchesAndStaysUntilAnotherIsPicked) {
  auto mevo = *us::new_actor_entry("mevo", "0", "Mevo", "");
  mevo.device()->tee_height_unit = "millimeters";
  // Clearing the mark here lets the check after show() prove that drawing alone does not edit the
  // entry.
  mevo.set_edited(false);
  entry = mevo;
  show();
  ASSERT_TRUE(has("##tee_unit_0"));
  // The number box is as wide as every other box of the card, its menu 50.
  EXPECT_FLOAT_EQ(item("##tee_height").rect.GetWidth(), item("##card_name").rect.GetWidth());
  EXPECT_FLOAT_EQ(item("##tee_unit_0").rect.GetWidth(), 50);
  // The menu falls back to inches on screen only. Writing that back would change the stored unit
  // without anyone picking it.
  EXPECT_EQ(entry.device()->tee_height_unit, "millimeters");
  EXPECT_FALSE(entry.edited());
  choose("##tee_unit_0", "cm");
  EXPECT_EQ(entry.device()->tee_height_unit, "centimeters");
  EXPECT_TRUE(entry.edited());
}

}  // namespace
}  // namespace brivane::dashboard::settings
