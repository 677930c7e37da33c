/*
 * Draws the trackball card's fields by themselves, without the Settings page around them, and
 * checks what they show and what they write back. The fixture builds one stored section and the
 * form entry made from it; the widgets change only that entry. To see what a save would hold, a
 * test applies the entry to a copy of the document and compares the resulting JSON. Each test
 * therefore calls show() before it looks up, clicks or types into a row.
 */
#include "brivane/dashboard/settings/trackball.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/sections.hpp"
#include "brivane/ui/settings/trackball.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace us = ui::settings;

struct TrackballFieldsTest : testing::DashFixture {
  TrackballFieldsTest() {
    d.set_bare(false);
    d.set_display_size({1000, 1800});
    auto section = config::devices::TrackballSection::new_section();
    section.driver.detector.cpi = 800;
    doc.trackball["0"] = section;
    entry = *us::actor_entries(doc).at(0).device();
  }
  void show() {
    draw([this] {
      // The layout settings are set anew in every draw, before field_widths() is called, so the
      // widths come from the wide layout with no back control.
      set_narrow(false);
      set_page_back(std::nullopt);
      const FieldWidths w = field_widths();
      trackball::fields(entry, w.value, w.area);
    });
  }
  // Applies the entry to a copy, so doc keeps its stored values however often this is called. A
  // section that can't be found becomes JSON null, which fails a comparison with an object.
  skelder::json::Value section() {
    auto copy = doc;
    const auto key = us::apply_actor_to_config(copy, us::ActorFormEntry(entry));
    return us::section_json(copy, key).value_or(nullptr);
  }

  config::BrivaneConfig doc;
  us::DeviceFormEntry entry;
};

TEST_F(TrackballFieldsTest, TheRowsShowTheSavedValuesAndTheThresholdsOnlyWhenOpened) {
  show();
  for (const std::string_view label : {"Device:", "Starting club:", "CPI:", "counts/in", "Report limit:",
                                       "Full power speed:", "Max face-to-path:", "Curve:",
                                       "Mirror for left-handed players", "Swing detection"}) {
    EXPECT_TRUE(has(label)) << label;
  }
  EXPECT_EQ(entry.trackball->typed(*us::trackball_field("cpi")), "800");
  EXPECT_FALSE(has("Pull cone:"));
  EXPECT_FALSE(has("##trackball_thresholds.gap_ms"));
  // The boxes follow the form's order down the card.
  EXPECT_LT(item("##trackball_device").rect.Min.y, item("##trackball_cpi").rect.Min.y);
  EXPECT_LT(item("##trackball_cpi").rect.Min.y, item("##trackball_tuning.face_to_path_max").rect.Min.y);
  EXPECT_LT(item("##trackball_tuning.face_to_path_max").rect.Min.y, item("Curve:").rect.Min.y);
  // A number row's help shows over its label.
  ASSERT_TRUE(d.hover("CPI:"));
  d.frames(2);
  EXPECT_TRUE(tooltip_shows("Counts per inch of ball travel the device reports."));

  ASSERT_TRUE(d.click("Swing detection"));
  // The click is handled while a frame is drawn, so the opened rows are looked up after one more.
  d.frame();
  EXPECT_TRUE(has("Pull cone:"));
  EXPECT_LT(item("Mirror for left-handed players").rect.Min.y, item("##trackball_thresholds.speed_window_ms").rect.Min.y);
  EXPECT_LT(item("##trackball_thresholds.speed_window_ms").rect.Min.y,
            item("##trackball_thresholds.pull_cone_deg").rect.Min.y);
  EXPECT_FALSE(entry.edited);  // opening the section is no edit
}

TEST_F(TrackballFieldsTest, EditsReachTheSectionAndAnUnreadableBoxBlocksTheSave) {
  show();
  type("##trackball_device", "  Kensington Expert Mouse ");
  EXPECT_TRUE(entry.edited);
  type("##trackball_cpi", "");  // cleared: the default
  type("##trackball_tuning.angle_gain", "0.5");
  choose("##trackball_club_0", "DR");
  choose("##trackball_curve_0", "Physical");
  ASSERT_TRUE(d.click("Mirror for left-handed players"));
  d.frame();
  ASSERT_TRUE(d.click("Swing detection"));
  d.frame();

  // 50.5 is a number but not a whole one, so the entry names the field by its key and stops being
  // valid. Typing 60 over it is enough to clear the error.
  type("##trackball_thresholds.gap_ms", "50.5");
  EXPECT_EQ(entry.unparsable(), "thresholds.gap_ms: not a whole number");
  EXPECT_FALSE(us::actor_valid(us::ActorFormEntry(entry)));
  type("##trackball_thresholds.gap_ms", "60");
  EXPECT_EQ(entry.unparsable(), std::nullopt);
  EXPECT_TRUE(us::actor_valid(us::ActorFormEntry(entry)));

  const auto& form = *entry.trackball;
  EXPECT_EQ(form.start_club, 0);
  EXPECT_EQ(form.curve, 1);
  EXPECT_TRUE(form.mirror);
  // The device name has lost its outer spaces, and the stored cpi of 800 is gone because its box
  // was cleared. Of the thresholds only the typed gap_ms is written.
  EXPECT_EQ(section(), skelder::json::parse(R"({"name":"Trackball","device":"Kensington Expert Mouse","club":"DR",
      "thresholds":{"gap_ms":60},"tuning":{"angle_gain":0.5,"curve_sense":"physical","mirror_for_left_hand":true}})")
                           .value());
}

TEST_F(TrackballFieldsTest, AnEntryWithoutAFormGetsTheDefaultsOnFirstUse) {
  // The key "1" ends up in the widget ids, hence ##trackball_club_1 below where the stored entry
  // has _0.
  entry = us::DeviceFormEntry::blank("1", "trackball");
  entry.name = "Trackball";
  ASSERT_FALSE(entry.trackball);
  show();
  ASSERT_TRUE(entry.trackball);
  EXPECT_EQ(*entry.trackball, us::TrackballForm());
  EXPECT_TRUE(has("##trackball_club_1"));
  // Creating the form while drawing must not count as an edit.
  EXPECT_FALSE(entry.edited);
  EXPECT_EQ(entry.trackball_config(), config::devices::TrackballSection::new_section().driver);
}

}  // namespace
}  // namespace brivane::dashboard::settings
