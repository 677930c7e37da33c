// The launch-monitor and swing-input sections: defaults, reading from the
// settings file and JSON, what is written back, and the driver checks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brivane/config/devices.hpp"
#include "brivane/config/document_write.hpp"
#include "brivane/testing/config_document_records.hpp"

namespace {

namespace bc = brivane::config;
using namespace brivane::config::devices;
using bc::Road;
using skelder::json::to_json;

// A syntax error and a refused value come back through the same result type, so tests can compare
// either message.
template <class S>
bc::DocResult<S> from_toml(std::string_view text) {
  auto doc = bc::parse_toml(text);
  if (!doc) return std::unexpected(doc.error());
  return bc::read_document<S>(*doc, Road::TomlDirect);
}

// The JSON twin of from_toml: the same sections are read, but on the collected road, whose
// messages the refusal tests check separately.
template <class S>
bc::DocResult<S> from_json(std::string_view text) {
  auto doc = bc::parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  return bc::read_document<S>(*doc, Road::JsonCollected);
}

template <class S>
std::string toml_of(const S& s) {
  // to_toml can yield nothing. The placeholder then turns up in the failed comparison instead of a
  // crash on an empty optional.
  auto t = bc::to_toml(s);
  return t ? bc::format_toml(*t) : "(absent)";
}

template <class S>
std::string msg(const bc::DocResult<S>& r) {
  // Success becomes the text "ok", so accepted and refused inputs can share one table of expected
  // strings.
  return r ? std::string("ok") : r.error().message;
}

TEST(DeviceSections, NameOnlyReadsAsDefaultsAndWritesNameAlone) {
  auto mevo = from_toml<MevoSection>("name = \"M\"\n");
  // The checks below dereference the result, so a failed read must end the test here.
  ASSERT_TRUE(mevo) << mevo.error().to_string();
  EXPECT_TRUE(mevo->enabled);
  EXPECT_FALSE(mevo->actor_id);
  EXPECT_FALSE(mevo->impact_lead_s);
  // The defaults are pinned by value because the writer leaves out a key that holds its default. A
  // changed default would change what an older file means.
  EXPECT_EQ(mevo->launch_only_spin, 100.0);
  EXPECT_EQ(mevo->driver, morvel::config::Config{});
  EXPECT_EQ(mevo->driver.spin_source, morvel::config::SpinSource::D4);
  EXPECT_EQ(toml_of(*mevo), "name = \"M\"\n");
  EXPECT_EQ(to_json(*mevo), R"({"name":"M"})");

  EXPECT_EQ(to_json(*from_toml<R10Section>("name = \"R\"\n")), R"({"name":"R"})");
  EXPECT_EQ(to_json(*from_toml<SquareSection>("name = \"S\"\n")), R"({"name":"S"})");
  EXPECT_EQ(to_json(*from_toml<ExPuttSection>("name = \"E\"\n")), R"({"name":"E"})");
  auto mock = from_toml<MockMonitorSection>("name = \"K\"\n");
  ASSERT_TRUE(mock);
  // These delays do not show up in the JSON below, which is how defaults are written.
  EXPECT_EQ(mock->driver.shot_interval_s, 30);
  EXPECT_EQ(mock->driver.arm_delay_s, 2);
  EXPECT_EQ(mock->driver.ball_ready_delay_s, 1);
  EXPECT_EQ(mock->driver.post_shot_delay_s, 1);
  EXPECT_EQ(to_json(*mock), R"({"name":"K"})");

  // No name: empty; `Name` is no key of the section and is dropped.
  auto unnamed = from_toml<MevoSection>("Name = \"x\"\nenabled = false\n");
  ASSERT_TRUE(unnamed);
  // The name is written even when empty, unlike the other keys, which vanish at their default.
  EXPECT_EQ(unnamed->name, "");
  EXPECT_EQ(toml_of(*unnamed), "name = \"\"\nenabled = false\n");
}

TEST(DeviceSections, KeyOrderAndOmissions) {
  struct Case {
    std::string toml, json;
  };
  // Input keys come in mixed order while the output order is fixed. In the first row `enabled =
  // true` disappears as a default but launch_only_spin 0 stays, since its default is 100. Whole
  // numbers come out as floats: 50 becomes 50.0.
  const Case mevo_cases[] = {
      {"track_pct = 50\nimpact_lead_s = 2\nlaunch_only_spin = 0\nactor_id = \"a\"\nname = \"M\"\nenabled = true\n",
       R"({"name":"M","actor_id":"a","launch_only_spin":0.0,"impact_lead_s":2.0,"track_pct":50.0})"},
      {"launch_only_spin = 100\n", R"({"name":""})"},
      {"launch_only_spin = 100.5\nspin_source = \"e8\"\n", R"({"name":"","launch_only_spin":100.5,"spin_source":"e8"})"},
      {"bogus = 1\nrange = \"8ft\"\n", R"({"name":"","range":"8ft"})"},
  };
  for (const auto& c : mevo_cases) {
    auto r = from_toml<MevoSection>(c.toml);
    ASSERT_TRUE(r) << c.toml << r.error().to_string();
    EXPECT_EQ(to_json(*r), c.json) << c.toml;
  }
  auto exputt = from_toml<ExPuttSection>("address = \"10.0.0.5\"\nname = \"E\"\nimpact_lead_s = 1.5\nactor_id = \"b\"\n");
  ASSERT_TRUE(exputt);
  // The shared keys come before the driver's own, so impact_lead_s precedes address although the
  // file had address first.
  EXPECT_EQ(to_json(*exputt), R"({"name":"E","actor_id":"b","impact_lead_s":1.5,"address":"10.0.0.5"})");
  auto mock = from_toml<MockMonitorSection>("shot_interval_s = 10\nimpact_lead_s = 0.5\nname = \"K\"\n");
  ASSERT_TRUE(mock);
  EXPECT_EQ(to_json(*mock), R"({"name":"K","impact_lead_s":0.5,"shot_interval_s":10.0})");
  // An R10 has no address: read and dropped.
  auto r10 = from_toml<R10Section>("name = \"R\"\naddress = \"x\"\naim_offset_deg = -2\n");
  ASSERT_TRUE(r10);
  EXPECT_EQ(to_json(*r10), R"({"name":"R","aim_offset_deg":-2.0})");
}

TEST(DeviceSections, NewSections) {
  // A new section is not a default one: it carries a preset address and driver values that differ
  // from the defaults, so they are written out.
  EXPECT_EQ(toml_of(MevoSection::new_section()),
            "name = \"Mevo WiFi\"\naddress = \"192.168.2.1:5100\"\nball_type = 1\ntee_height = \"1.5in\"\n"
            "range = \"8ft\"\nsurface_height = \"0in\"\ntrack_pct = 80.0\n");
  EXPECT_EQ(to_json(R10Section::new_section()), R"({"name":"Garmin R10"})");
  EXPECT_EQ(to_json(SquareSection::new_section()), R"({"name":"Square Golf Omni"})");
  EXPECT_EQ(to_json(ExPuttSection::new_section()), R"({"name":"ExPutt"})");
  const TrackballSection ball = TrackballSection::new_section();
  EXPECT_EQ(to_json(ball), R"({"name":"Trackball"})");
  EXPECT_FALSE(ball.driver.detector.grab);
  auto back = from_toml<TrackballSection>("name = \"Trackball\"\n");
  ASSERT_TRUE(back);
  // Reading a name alone gives the same section as new_section(), so a trackball has no presets
  // beyond its name.
  EXPECT_EQ(*back, ball);
}

TEST(DeviceSections, LaunchOnlySpin) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool valid;
  };
  // Both ends of the range count as valid: 0 and 1000 pass, 1000.5 does not. Infinity and NaN are
  // refused too.
  const Case cases[] = {{0, true}, {100, true}, {1000, true}, {1000.5, false}, {-1, false}, {inf, false},
                        {std::nan(""), false}};
  for (const auto& c : cases) {
    MevoSection s;
    s.launch_only_spin = c.value;
    EXPECT_EQ(MevoSection::launch_only_spin_valid(c.value), c.valid) << c.value;
    // An invalid value takes effect as 0, which means off, not as the default 100.
    EXPECT_EQ(MevoSection::launch_only_spin_rpm_per_mph(s), c.valid ? c.value : 0.0) << c.value;
    // The warning has to appear for exactly the values that the validity check refuses.
    EXPECT_EQ(launch_only_spin_warning("mevo.0", s).has_value(), !c.valid);
  }
  MevoSection bad;
  bad.launch_only_spin = 1000.5;
  EXPECT_EQ(launch_only_spin_warning("mevo.0", bad),
            "device 'mevo.0': invalid launch_only_spin 1000.5 (must be 0 to 1000), using 0 (off)");
  // The warning above is given the whole card key, but the error takes the bare id "3" and puts
  // "mevo." in front itself.
  EXPECT_EQ(launch_only_spin_error("3", bad), "mevo.3: launch_only_spin must be 0 to 1000 rpm per mph, not 1000.5");
  EXPECT_FALSE(launch_only_spin_error("3", MevoSection{}));
  // Invalid values are kept and written back to the file as read.
  for (const char* text : {"launch_only_spin = 1000.5\n", "launch_only_spin = -1.0\n", "launch_only_spin = inf\n"}) {
    auto r = from_toml<MevoSection>(text);
    ASSERT_TRUE(r) << text;
    // The text must come back character for character, so the inputs are already in the writer's
    // form: "-1.0", not "-1".
    EXPECT_EQ(toml_of(*r), std::string("name = \"\"\n") + text);
  }
}

TEST(DeviceSections, SquareDriverKeys) {
  // "7I" and true are the driver's defaults, so both keys disappear; "PW" below is kept.
  auto plain = from_toml<SquareSection>("name = \"S\"\nclub = \"7I\"\nadvanced_spin = true\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(to_json(*plain), R"({"name":"S"})");
  auto pw = from_toml<SquareSection>("name = \"S\"\nclub = \"PW\"\n");
  ASSERT_TRUE(pw);
  EXPECT_EQ(to_json(*pw), R"({"name":"S","club":"PW"})");
  // Both spellings of the table name are read, but one is written: a file with "centre" comes back
  // with "center". The value 21.5 has to survive the change of key.
  auto british = from_toml<SquareSection>("name = \"S\"\n[dot_bottom_to_face_centre_mm]\nDR = 21.5\n");
  ASSERT_TRUE(british) << british.error().to_string();
  EXPECT_EQ(british->driver.dot_bottom_to_face_center_mm.at("DR"), 21.5);
  EXPECT_EQ(toml_of(*british), "name = \"S\"\n\n[dot_bottom_to_face_center_mm]\nDR = 21.5\n");
}

TEST(DeviceSections, Trackball) {
  auto handed = from_toml<TrackballSection>("name = \"T\"\nhand = \"lh\"\ngrab = true\nimpact_lead_s = 1\n");
  ASSERT_TRUE(handed) << handed.error().to_string();
  // The section takes nothing from hand, grab or impact_lead_s: the hand stays Right although the
  // file says "lh", and none of the three is written back.
  EXPECT_EQ(handed->driver.hand, rolvast::Hand::Right);
  EXPECT_FALSE(handed->driver.detector.grab);
  EXPECT_EQ(toml_of(*handed), "name = \"T\"\n");
  // The hand is still checked while it is read, so a word that is no hand refuses the whole
  // section.
  EXPECT_NE(msg(from_toml<TrackballSection>("hand = \"middle\"\n")), "ok");

  TrackballSection s = TrackballSection::new_section();
  s.driver.detector.thresholds.gap_ms = 60;
  s.driver.club = rolvast::Club::PitchingWedge;
  // A threshold goes into its own table after the plain keys, and just the one that differs from
  // its default is listed.
  EXPECT_EQ(toml_of(s), "name = \"Trackball\"\nclub = \"PW\"\n\n[thresholds]\ngap_ms = 60\n");
  EXPECT_EQ(to_json(s), R"({"name":"Trackball","club":"PW","thresholds":{"gap_ms":60}})");
  // 50 is the default gap, so the thresholds table vanishes entirely and does not stay behind
  // empty.
  s.driver.detector.thresholds.gap_ms = 50;
  s.driver.tuning.curve_sense = rolvast::config::CurveSense::Physical;
  EXPECT_EQ(to_json(s), R"({"name":"Trackball","club":"PW","tuning":{"curve_sense":"physical"}})");
  auto back = from_json<TrackballSection>(to_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // The driver is given no grab, whatever the section holds.
  TrackballSection grabbing = s;
  grabbing.driver.detector.grab = true;
  grabbing.driver.hand = rolvast::Hand::Left;
  // Runs the same checks on a plain section and on one whose detector asks for a grab. Tuning and
  // club have to pass through untouched in both.
  for (const auto& sec : {s, grabbing}) {
    const auto d = bc::driver_settings(sec);
    EXPECT_FALSE(d.detector.grab);
    EXPECT_EQ(d.tuning, sec.driver.tuning);
    EXPECT_EQ(d.club, rolvast::Club::PitchingWedge);
  }
  EXPECT_EQ(bc::driver_settings(s).hand, rolvast::Hand::Right);
}

TEST(DeviceSections, ReadingRefusals) {
  struct Case {
    std::string text, message;
  };
  // Both roads: the file and a JSON document.
  const Case toml_cases[] = {
      {"x = \"a\"\n", "invalid type: string \"a\", expected struct MevoSection"},
      {"enabled = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"name = 5\n", "invalid type: integer `5`, expected a string"},
      {"address = 5\n", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : toml_cases) {
    auto doc = bc::parse_toml(c.text);
    ASSERT_TRUE(doc);
    // A parsed TOML document is a table at the top, so the row that needs a bare string takes the
    // value under x instead.
    const bc::BufferedValue& v = c.text.starts_with("x =") ? *doc->find("x") : *doc;
    EXPECT_EQ(msg(bc::read_document<MevoSection>(v, Road::TomlDirect)), c.message) << c.text;
  }
  // Null is refused for enabled and name, which have to hold a value, but accepted for actor_id
  // and impact_lead_s, which may be absent.
  const Case json_cases[] = {
      {R"("text")", "invalid type: string \"text\", expected struct ExPuttSection"},
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {R"({"actor_id":null,"impact_lead_s":null})", "ok"},
  };
  for (const auto& c : json_cases) {
    EXPECT_EQ(msg(from_json<ExPuttSection>(c.text)), c.message) << c.text;
    // The direct text reader must agree word for word with the collected road above.
    auto t = skelder::json::from_text<ExPuttSection>(c.text);
    EXPECT_EQ(t ? std::string("ok") : t.error().message, c.message) << c.text;
  }
  // The trackball reports the name TrackballTable, while the other kinds here name the section
  // type itself.
  EXPECT_EQ(msg(from_json<TrackballSection>("5")), "invalid type: integer `5`, expected struct TrackballTable");
  EXPECT_EQ(msg(from_json<MockMonitorSection>("[]")), "invalid type: sequence, expected struct MockMonitorSection");
  EXPECT_EQ(msg(from_json<R10Section>("true")), "invalid type: boolean `true`, expected struct R10Section");
  EXPECT_EQ(msg(from_json<SquareSection>("1.5")), "invalid type: floating point `1.5`, expected struct SquareSection");
  auto lead = from_json<MevoSection>(R"({"impact_lead_s":2})");
  ASSERT_TRUE(lead);
  // An integer is accepted where a float is expected.
  EXPECT_EQ(lead->impact_lead_s, 2.0);
}

TEST(DeviceSections, DriverErrors) {
  MockMonitorSection mock;
  mock.driver.shot_interval_s = -1;
  // The message is built from the given card key, the field and the driver's own text.
  EXPECT_EQ(bc::driver_error(mock, "mock_monitor.0"), "mock_monitor.0: shot_interval_s: must be 0 to 86400");
  EXPECT_FALSE(bc::driver_error(MockMonitorSection{}, "mock_monitor.0"));
  // Unchanged sections pass unchecked; changed ones and new ones are checked.
  EXPECT_FALSE(bc::changed_driver_error(mock, &mock, "m"));
  MockMonitorSection renamed = mock;
  renamed.name = "other";
  // Renaming leaves the driver part alone, so the old bad interval is still let through.
  EXPECT_FALSE(bc::changed_driver_error(renamed, &mock, "m"));
  MockMonitorSection changed = mock;
  changed.driver.shot_interval_s = -2;
  EXPECT_TRUE(bc::changed_driver_error(changed, &mock, "m"));
  // A null previous section means the card is new, so it is checked. The cast gives the template a
  // type to deduce.
  EXPECT_TRUE(bc::changed_driver_error(mock, static_cast<const MockMonitorSection*>(nullptr), "m"));
  // NaN differs from NaN field by field but writes the same JSON.
  MockMonitorSection nan = mock;
  nan.driver.arm_delay_s = std::nan("");
  // The plain check refuses NaN. The check against previous settings lets it pass below, because
  // both sides are the same when written.
  EXPECT_TRUE(bc::driver_error(nan, "m"));
  EXPECT_FALSE(bc::changed_driver_error(nan, &nan, "m"));

  // A square section has no check.
  SquareSection square;
  square.driver.club = "nonsense";
  EXPECT_FALSE(bc::driver_error(square, "square.0"));

  MevoSection bad;
  bad.driver.track_pct = 150;
  const std::string bad_text = *bc::driver_error(bad, "x");
  // Just the start is compared: the card key and the field, not the driver's wording.
  EXPECT_TRUE(bad_text.starts_with("x: track_pct: ")) << bad_text;

  // Ids in index order: 9 before 10, 10 before a; disabled sections too.
  bc::KindMap<MevoSection> two{{"10", bad}, {"9", bad}};
  // Switching a section off does not exempt it from the check. It is still the first one reported,
  // as 9 comes before 10.
  two.at("9").enabled = false;
  EXPECT_EQ(bc::first_driver_error("mevo", two, nullptr)->substr(0, 7), "mevo.9:");
  bc::KindMap<MevoSection> mixed{{"a", bad}, {"10", bad}};
  EXPECT_EQ(bc::first_driver_error("mevo", mixed, nullptr)->substr(0, 8), "mevo.10:");
  EXPECT_FALSE(bc::first_driver_error("mevo", bc::KindMap<MevoSection>{}, nullptr));
  // Against previous settings: a kept section passes, a new id is checked.
  bc::KindMap<MevoSection> before{{"9", bad}};
  bc::KindMap<MevoSection> after{{"9", bad}};
  EXPECT_FALSE(bc::first_driver_error("mevo", after, &before));
  after.emplace("11", bad);
  // Section 9 is as bad as 11 but was there before, so the new one is named.
  EXPECT_EQ(bc::first_driver_error("mevo", after, &before)->substr(0, 8), "mevo.11:");
  // This form takes a pointer to the member map, so a small struct with that one map can stand in
  // for the whole settings document.
  struct Settings {
    bc::KindMap<MockMonitorSection> mock_monitor;
  } settings{{{"0", mock}}};
  EXPECT_EQ(bc::first_driver_error(settings, static_cast<const Settings*>(nullptr), &Settings::mock_monitor, "mock_monitor"),
            "mock_monitor.0: shot_interval_s: must be 0 to 86400");
}

TEST(DeviceSections, CardAddresses) {
  EXPECT_EQ(card_address(MevoSection::new_section()), "192.168.2.1:5100");
  // No configured address gives nullopt, not an empty string.
  EXPECT_FALSE(card_address(ExPuttSection{}));
  TrackballSection t;
  t.driver.device_text = "/dev/input/mouse0";
  // For a trackball the device path serves as its address.
  EXPECT_EQ(card_address(t), "/dev/input/mouse0");
  SquareSection sq;
  sq.driver.address = "Omni";
  EXPECT_EQ(card_address(sq), "Omni");
}

}  // namespace
