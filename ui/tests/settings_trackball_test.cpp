/*
 * Checks the form for the trackball driver's settings. A table of fields links a key to a reader
 * and a writer on the driver's Config; TrackballForm keeps the typed texts by that key, and
 * config() lays them over the settings it was made from. value() turns a text into a number, the
 * default or an error, and unparsable() reports the first error. The last test takes the form
 * through a device entry into the document, where a bad text or the driver's own check makes the
 * entry invalid.
 */
#include "brivane/ui/settings/trackball.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brivane/config/root.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/sections.hpp"

namespace brivane::ui::testing {
namespace {

using namespace settings;
using rolvast::config::Config;

// An unknown key fails the test but still returns a usable reference, to an empty static field, so
// the caller does not follow a null pointer.
const TrackballField& field(std::string_view key) {
  const TrackballField* f = trackball_field(key);
  EXPECT_NE(f, nullptr) << key;
  static const TrackballField none{};
  return f != nullptr ? *f : none;
}

// Saved settings away from the defaults, with a device text with blanks.
Config saved() {
  Config c;
  c.device_text = "  usb-Kensington_Expert  ";
  c.club = rolvast::Club::Driver;
  c.detector.cpi = 600;
  c.detector.report_limit = -5;
  c.detector.thresholds.gap_ms = 75;
  c.detector.thresholds.v_start = 0.1 + 0.2;  // no short decimal form
  // Small enough to be shown with an exponent, as 1e-07.
  c.tuning.angle_gain = 1e-7;
  c.tuning.curve_sense = rolvast::config::CurveSense::Physical;
  c.tuning.mirror_for_left_hand = true;
  return c;
}

TEST(TrackballForm, MadeFromSettingsShowsEveryNumberInItsShortestFormAndGivesThemBackUntouched) {
  const TrackballForm form(saved());
  EXPECT_EQ(form.device_text, "  usb-Kensington_Expert  ");
  // The choices are held as indexes: 0 is Driver in club order, and 1 is the Physical curve.
  EXPECT_EQ(form.start_club, 0);
  EXPECT_EQ(form.curve, 1);
  EXPECT_TRUE(form.mirror);
  EXPECT_EQ(form.texts.size(), trackball_fields().size());
  EXPECT_EQ(form.typed(field("cpi")), "600");
  EXPECT_EQ(form.typed(field("report_limit")), "-5");
  EXPECT_EQ(form.typed(field("thresholds.gap_ms")), "75");
  EXPECT_EQ(form.typed(field("thresholds.v_stop")), "0.033");
  EXPECT_EQ(form.typed(field("tuning.angle_gain")), "1e-07");
  EXPECT_EQ(form.typed(field("tuning.full_power_speed")), "15");
  // Every box reads back to the exact saved value, also the one of no short form.
  for (const auto& f : trackball_fields()) {
    SCOPED_TRACE(f.key);
    const auto v = TrackballForm::value(f, form.typed(f));
    ASSERT_TRUE(v);
    // Exact equality is meant. 0.1 + 0.2 is 0.30000000000000004 as a double, and its text needs
    // all those digits to read back as the same value.
    EXPECT_EQ(*v, f.read(saved()));
  }
  EXPECT_EQ(form.unparsable(), std::nullopt);
  EXPECT_EQ(form.config(), saved());

  // The default form: the default trackball section's settings, whose
  // numbers are the boxes' hints.
  const TrackballForm defaults;
  EXPECT_EQ(defaults.base(), config::devices::TrackballSection::new_section().driver);
  EXPECT_EQ(defaults.device_text, "");
  EXPECT_EQ(defaults.start_club, 8);
  EXPECT_EQ(trackball_club_text(defaults.start_club), "7I");
  // Club indexes run from 0 to 15, so 16 is past the end and yields an empty text.
  EXPECT_EQ(trackball_club_text(16), "");
  for (const auto& f : trackball_fields()) EXPECT_EQ(defaults.typed(f), trackball_default_text(f)) << f.key;
  EXPECT_EQ(trackball_default_text(field("thresholds.v_start")), "0.067");
  EXPECT_EQ(trackball_default_text(field("thresholds.pull_cone_deg")), "75");
  EXPECT_EQ(defaults.config(), defaults.base());
}

TEST(TrackballForm, TheFieldTableFollowsTheDriverSettings) {
  const auto fields = trackball_fields();
  // Two detector fields, ten tuning fields and fifteen thresholds make 27. Their order also
  // decides which refused box unparsable() names.
  ASSERT_EQ(fields.size(), 27u);
  EXPECT_EQ(fields[0].key, "cpi");
  EXPECT_EQ(fields[1].key, "report_limit");
  EXPECT_EQ(fields[2].key, "tuning.full_power_speed");
  EXPECT_EQ(fields[11].key, "tuning.face_to_path_max");
  EXPECT_EQ(fields[12].key, "thresholds.speed_window_ms");
  EXPECT_EQ(fields[26].key, "thresholds.pull_cone_deg");
  // Each writer puts its own field, and only it; whole-number fields are
  // the integer ones.
  for (const auto& f : fields) {
    SCOPED_TRACE(f.key);
    Config c;
    // 3 is exact in integer and floating fields alike. The other fields are compared with an
    // untouched Config, which catches a writer that sets the wrong member.
    f.write(c, 3);
    EXPECT_EQ(f.read(c), 3);
    Config expected;
    for (const auto& other : fields) {
      if (&other == &f) continue;
      EXPECT_EQ(other.read(c), other.read(expected)) << other.key;
    }
  }
  std::size_t whole = 0;
  for (const auto& f : fields) whole += f.whole;
  EXPECT_EQ(whole, 6u);  // report_limit and the five millisecond thresholds
  // Whole-number writers clamp and drop the fraction.
  Config c;
  // Clamping has to come before the conversion, because converting a double that does not fit the
  // integer type is undefined behaviour in C++. 5e10 becomes the largest unsigned value, -3.7
  // becomes 0, and NaN, which has no nearest limit, becomes 0 too.
  field("thresholds.gap_ms").write(c, 5e10);
  EXPECT_EQ(c.detector.thresholds.gap_ms, 4294967295u);
  field("thresholds.gap_ms").write(c, -3.7);
  EXPECT_EQ(c.detector.thresholds.gap_ms, 0u);
  field("report_limit").write(c, -1e12);
  EXPECT_EQ(c.detector.report_limit, std::numeric_limits<std::int32_t>::min());
  field("report_limit").write(c, 2047.9);
  EXPECT_EQ(c.detector.report_limit, 2047);
  field("report_limit").write(c, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(c.detector.report_limit, 0);
  // The starting clubs are the driver's clubs in order.
  ASSERT_EQ(trackball_clubs().size(), 16u);
  // The form stores a club as this index and the driver as an enum value, so both lists must keep
  // the same order.
  for (std::uint8_t i = 0; i < 16; ++i) {
    EXPECT_EQ(trackball_clubs()[i], rolvast::to_text(static_cast<rolvast::Club>(i)));
  }
}

TEST(TrackballForm, ABoxReadsAsANumberItsDefaultOrAnError) {
  struct Case {
    std::string_view key;
    std::string_view text;
    std::optional<double> value;  // none: refused
    std::string_view error;
  };
  const Case cases[] = {
      {"cpi", " 400 ", 400, ""},
      {"cpi", "4e2", 400, ""},
      {"cpi", "+650.5", 650.5, ""},
      {"cpi", "", 400, ""},
      {"cpi", " \t", 400, ""},
      {"cpi", "inf", std::nullopt, "not a number"},
      {"cpi", "nan", std::nullopt, "not a number"},
      {"cpi", "fast", std::nullopt, "not a number"},
      {"cpi", "400 cpi", std::nullopt, "not a number"},
      {"thresholds.gap_ms", "50.0", 50, ""},
      {"thresholds.gap_ms", "50.5", std::nullopt, "not a whole number"},
      {"thresholds.gap_ms", "-1", std::nullopt, "not a whole number"},
      {"thresholds.gap_ms", "4294967295", 4294967295.0, ""},
      {"thresholds.gap_ms", "4294967296", std::nullopt, "not a whole number"},
      {"thresholds.gap_ms", "", 50, ""},
      {"report_limit", "-2147483648", -2147483648.0, ""},
      {"report_limit", "2147483648", std::nullopt, "not a whole number"},
      {"thresholds.v_stop", "-0.5", -0.5, ""},  // ranges beyond whole numbers are the driver's check
  };
  // Blank text means the default, 400 for cpi and 50 for gap_ms. inf and nan are refused although
  // many number parsers accept them, and so is trailing text. For whole-number fields the value
  // counts, not the spelling: 50.0 passes and 50.5 fails. A number outside the field's integer
  // type gets the same message as a fraction.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + std::string(c.text) + "'");
    const auto v = TrackballForm::value(field(c.key), c.text);
    if (c.value) {
      // The streamed v.error() is evaluated only if the assertion fails, which is when there is an
      // error to read.
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), c.error);
    }
  }
}

TEST(TrackballForm, UnparsableNamesTheFirstRefusedBoxInTheFormsOrder) {
  TrackballForm form;
  form.texts["thresholds.gap_ms"] = "50.5";
  EXPECT_EQ(form.unparsable(), "thresholds.gap_ms: not a whole number");
  // Bad boxes are added from the back of the table to the front, so the report moves to the new
  // one while the earlier ones stay bad.
  form.texts["tuning.face_max"] = "wide";
  EXPECT_EQ(form.unparsable(), "tuning.face_max: not a number");
  form.texts["cpi"] = "inf";
  EXPECT_EQ(form.unparsable(), "cpi: not a number");
  // A box missing from the texts reads as empty: its default.
  form = TrackballForm();
  form.texts.erase("cpi");
  EXPECT_EQ(form.typed(field("cpi")), "");
  EXPECT_EQ(form.unparsable(), std::nullopt);
}

TEST(TrackballForm, ConfigTakesTheEditsAndKeepsTheRest) {
  TrackballForm form{saved()};
  form.texts["cpi"] = "";                      // cleared: the default, not the saved 600
  form.texts["tuning.max_club_speed"] = " 110 ";
  form.texts["thresholds.gap_ms"] = "oops";     // refused: the saved value stays
  form.texts["thresholds.v_start"] = "0.3";     // not the saved text: written as read
  form.start_club = 15;
  form.curve = 0;
  form.mirror = false;
  Config expected = saved();
  expected.detector.cpi = 400;
  expected.tuning.max_club_speed = 110;
  expected.detector.thresholds.v_start = 0.3;
  expected.club = rolvast::Club::Putter;
  expected.tuning.curve_sense = rolvast::config::CurveSense::Arcade;
  expected.tuning.mirror_for_left_hand = false;
  // config() gives a full result even with a refused box, so a caller needs unparsable() to learn
  // that an edit was not taken.
  EXPECT_EQ(form.config(), expected);
  EXPECT_EQ(form.unparsable(), "thresholds.gap_ms: not a number");

  // The device: the trimmed text once it differs from the saved one trimmed.
  struct Case {
    std::optional<std::string> saved;
    std::string typed;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {std::nullopt, "  Kensington Expert Mouse ", "Kensington Expert Mouse"},
      {std::nullopt, "   ", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {" /dev/input/event3 ", "/dev/input/event3", " /dev/input/event3 "},
      {"/dev/input/event3", "", std::nullopt},
      {"/dev/input/event3", "/dev/input/event4", "/dev/input/event4"},
  };
  // An unchanged device keeps the blanks it was saved with, as the first event3 case shows. A
  // changed text is stored trimmed, and a blank one clears the device.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Config base;
    base.device_text = c.saved;
    TrackballForm f{base};
    f.device_text = c.typed;
    EXPECT_EQ(f.config().device_text, c.device);
  }
}

TEST(TrackballForm, ATrackballEntryWritesItsFormAndRefusesAnUnreadableBox) {
  config::BrivaneConfig doc;
  auto section = config::devices::TrackballSection::new_section();
  section.driver.detector.cpi = 800;
  doc.trackball["0"] = section;
  auto entries = actor_entries(doc);
  ASSERT_EQ(entries.size(), 1u);
  auto& e = *entries[0].device();
  ASSERT_TRUE(e.trackball);
  EXPECT_EQ(e.trackball->typed(field("cpi")), "800");
  EXPECT_TRUE(actor_valid(entries[0]));

  e.trackball_form().texts["tuning.angle_gain"] = "0.5";
  e.trackball_form().texts["thresholds.idle_settle_ms"] = "300";
  auto written = doc;
  const auto key = apply_actor_to_config(written, entries[0]);
  const auto json = section_json(written, key);
  ASSERT_TRUE(json);
  // Apart from the name, the section holds just what differs from the defaults: the saved cpi of
  // 800 and the two edits.
  EXPECT_EQ(*json, skelder::json::parse(
                       R"({"name":"Trackball","cpi":800.0,"thresholds":{"idle_settle_ms":300},"tuning":{"angle_gain":0.5}})")
                       .value());
  EXPECT_EQ(written.trackball.at("0").driver.tuning.angle_gain, 0.5);

  e.trackball_form().texts["report_limit"] = "12.5";
  EXPECT_EQ(e.unparsable(), "report_limit: not a whole number");
  EXPECT_EQ(e.driver_error(), "report_limit: not a whole number");
  EXPECT_FALSE(actor_valid(entries[0]));
  // A value the driver's own check refuses.
  e.trackball_form().texts["report_limit"] = "127";
  e.trackball_form().texts["thresholds.pull_cone_deg"] = "200";
  ASSERT_TRUE(e.driver_error());
  EXPECT_NE(e.driver_error()->find("pull_cone_deg"), std::string::npos);
  EXPECT_FALSE(actor_valid(entries[0]));
}

}  // namespace
}  // namespace brivane::ui::testing
