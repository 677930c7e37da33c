/*
 * Follows card settings from a TOML config into form entries and back. doc_of parses the config,
 * actor_entries turns its sections into entries that hold most values as text, a test edits those
 * texts, and apply_actor_to_config writes an entry into a config again. The rule behind many cases
 * is that a value the user did not change must not alter the saved section, and one that cannot be
 * used must not reach it. actor_valid is the separate question of whether an entry may be saved,
 * and applying does not depend on it.
 */
#include "brivane/ui/settings/entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brivane/config/root.hpp"
#include "brivane/ui/settings/fields.hpp"
#include "brivane/ui/settings/general.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/sections.hpp"

namespace brivane::ui::testing {
namespace {

using config::BrivaneConfig;
using namespace settings;

// A parse error is recorded and the test goes on with an empty config, because ASSERT cannot be
// used in a function that returns a value.
BrivaneConfig doc_of(std::string_view toml) {
  auto doc = BrivaneConfig::from_toml(toml);
  EXPECT_TRUE(doc) << doc.error().to_string();
  return doc.value_or(BrivaneConfig{});
}

// Returns a copy, since the entries end with this function. A missing or software entry gives a
// default one, which avoids a null dereference after the size check has failed.
DeviceFormEntry only_device(const BrivaneConfig& doc) {
  auto entries = actor_entries(doc);
  EXPECT_EQ(entries.size(), 1u);
  return entries.empty() || !entries[0].device() ? DeviceFormEntry{} : *entries[0].device();
}

// The section the entry writes back, as JSON.
skelder::json::Value written(const BrivaneConfig& doc, const ActorFormEntry& e) {
  // Works on a copy so that the caller's document stays as it was loaded. A section that was not
  // written turns into JSON null, which cannot equal the object a test expects.
  BrivaneConfig copy = doc;
  const auto key = apply_actor_to_config(copy, e);
  return section_json(copy, key).value_or(nullptr);
}

TEST(SettingsEntry, NumberTextsAndChecks) {
  const std::pair<double, const char*> formats[] = {
      {100, "100"}, {0, "0"}, {2.00004, "2"}, {1.23456, "1.2346"}, {1.5, "1.5"}, {-0.00001, "0"}, {180, "180"}};
  // Four decimals at most, without trailing zeros: 1.23456 becomes "1.2346" and 2.00004 becomes
  // "2". A value that rounds to zero loses its sign, so the form never shows "-0" for -0.00001.
  for (const auto& [v, text] : formats) EXPECT_EQ(format_distance_value(v), text) << v;

  // Three forms pass: six hex pairs that are not all zero, a full UUID, or a name that starts with
  // SquareGolf in any case and goes on after it. Spaces around the text are ignored, but a stray
  // \x80 byte does not count as the rest of a name.
  const std::pair<const char*, bool> addresses[] = {
      {"aA:bB:0c:1D:e2:F3", true}, {"00:00:00:00:00:00", false}, {"aa:bb:cc:dd:ee", false},
      {"aa:bb:cc:dd:ee:fg", false}, {"0123abcd-0000-1111-2222-0123456789ab", true}, {"0123abcd-0000-1111-2222", false},
      {"SquareGolf1", true}, {" squareGOLF (x) ", true}, {"SquareGolf", false}, {"SquareGolf\x80", false}};
  for (const auto& [text, valid] : addresses) EXPECT_EQ(is_ble_address(text), valid) << text;

  const double inf = std::numeric_limits<double>::infinity();
  // Reading and range checking are separate: 1e999 overflows to infinity and still counts as read,
  // so each field has to refuse infinite values itself.
  const std::pair<const char*, std::optional<double>> decimals[] = {
      {" .5 ", 0.5}, {"+2", 2.0}, {"5.", 5.0}, {"1e3", 1000.0}, {"-INF", -inf}, {"1e999", inf},
      {"1_0", std::nullopt}, {"0x10", std::nullopt}, {"e5", std::nullopt}, {"", std::nullopt},
      // a comma locale's decimal pad: one comma, and no point, is the point
      {"2,5", 2.5}, {"-3,5", -3.5}, {" 0,25 ", 0.25}, {",5", 0.5}, {"1,2,3", std::nullopt},
      {"1.5,2", std::nullopt}, {"1,", 1.0}, {",", std::nullopt}};
  for (const auto& [text, value] : decimals) EXPECT_EQ(read_decimal(text), value) << text;
  // The text decides, not the value: "12.0" counts as having a fraction although it equals 12. A
  // text that is no number has none, so it gets the plain range message.
  const std::pair<const char*, bool> fractions[] = {
      {"12.5", true}, {"2,5", true}, {"12.0", true}, {"12", false}, {"abc", false}, {"1,2,3", false}, {"", false}};
  for (const auto& [text, fraction] : fractions) EXPECT_EQ(has_fraction(text), fraction) << text;
  // A whole-number field says why it refuses a fraction; a decimal field
  // takes the comma.
  const std::pair<const char*, std::optional<std::string_view>> keeps[] = {
      {"12", std::nullopt}, {"12.5", "Whole numbers only, 1 to 1000"}, {"12,5", "Whole numbers only, 1 to 1000"},
      {"2000", "1 to 1000"}, {"x", "1 to 1000"}};
  for (const auto& [text, error] : keeps) {
    ReplayForm replay;
    replay.keep_shots = text;
    EXPECT_EQ(keep_clips_error(replay), error) << text;
  }
  ReplayForm replay;
  replay.pre_roll_s = "2,5";
  // to_section returns an optional, so it has to be checked before the value is read.
  ASSERT_TRUE(replay.to_section().has_value());
  EXPECT_EQ(replay.to_section()->pre_roll_s, 2.5);
  BodyTrackingForm body;
  body.detect_every = "2.5";
  EXPECT_EQ(detect_every_error(body), "Whole numbers only, 1 to 60");
  body.detect_every = "61";
  EXPECT_EQ(detect_every_error(body), "1 to 60");
  // NaN is unequal even to itself, so it could not be a row in the table above. A field that must
  // refuse it needs its own check, as impact_lead_value does below.
  EXPECT_FALSE(read_decimal("nan") == read_decimal("nan"));  // reads, as NaN
  EXPECT_TRUE(read_decimal("NaN").has_value());

  // The pair is validity and number. Empty text stands for the default 100, and a refused number
  // is still returned, as with 1000.5, so the flag has to be read before the number.
  EXPECT_EQ(launch_only_spin_value(""), std::pair(true, 100.0));
  EXPECT_EQ(launch_only_spin_value("1000"), std::pair(true, 1000.0));
  EXPECT_EQ(launch_only_spin_value("1000.5"), std::pair(false, 1000.5));
  EXPECT_FALSE(launch_only_spin_value("abc").first);
  // FieldValue keeps blank, valid and invalid apart, so a field left empty on purpose is not taken
  // for a typing error.
  EXPECT_EQ(impact_lead_value(" 0.75 "), FieldValue::valid(0.75));
  EXPECT_EQ(impact_lead_value("7"), FieldValue::invalid());
  EXPECT_EQ(impact_lead_value("nan"), FieldValue::invalid());
  EXPECT_EQ(angle_value("-30"), FieldValue::valid(-30));
  EXPECT_EQ(angle_value("31"), FieldValue::invalid());
  EXPECT_EQ(latency_value("  "), FieldValue::empty());
  EXPECT_TRUE(is_valid_impact_mm("-0"));
  EXPECT_FALSE(is_valid_impact_mm("-1"));
  EXPECT_FALSE(is_valid_impact_mm("inf"));
  EXPECT_TRUE(video_mode_valid("auto"));
  EXPECT_FALSE(video_mode_valid("fast"));
  EXPECT_EQ(unit_suffix("yards"), "yd");
  // An unknown unit gets the suffix for inches, matching mevo_config, which also reads unknown
  // unit names as inches.
  EXPECT_EQ(unit_suffix("millimeters"), "in");

  EXPECT_FALSE(DeviceFormEntry::blank("0", "camera").has_camera_timing());
  EXPECT_FALSE(DeviceFormEntry::blank("0", "trackball").has_camera_timing());
  EXPECT_TRUE(DeviceFormEntry::blank("0", "mock_monitor").has_camera_timing());
  EXPECT_FALSE(switchable("webserver"));
  EXPECT_TRUE(switchable("camera"));
}

// The form shows defaults for values the config does not hold. If they were written back, opening
// and saving a card would fix them in the config, so the round trip must give only the name.
TEST(SettingsEntry, MevoValuesStayUnsetUntilTheUserChangesThem) {
  const auto doc = doc_of("[mevo.0]\nname = \"M\"\n");
  const auto loaded = only_device(doc);
  EXPECT_EQ(loaded.tee_height, "1.5");
  EXPECT_EQ(loaded.tee_height_unit, "inches");
  EXPECT_EQ(loaded.range, "8");
  EXPECT_EQ(loaded.range_unit, "feet");
  EXPECT_EQ(loaded.track_pct, "80");
  EXPECT_EQ(loaded.ball_type, 1);
  EXPECT_EQ(written(doc, loaded), skelder::json::parse(R"({"name":"M"})").value());

  auto e = loaded;
  // The same number with spaces around it is no change, so the driver config stays completely
  // empty.
  e.range = " 8 ";
  e.track_pct = "80";
  EXPECT_EQ(e.mevo_config(), morvel::config::Config{});
  // A new unit alone counts as a change of the height: the untouched 1.5 is now written as 1.5
  // centimeters.
  e.tee_height_unit = "centimeters";
  // "80.0" differs from the loaded text "80", so it is written as a choice of the user although
  // the value is the same.
  e.track_pct = "80.0";
  e.surface_height = "";
  auto c = e.mevo_config();
  EXPECT_EQ(c.tee_height, skelder::units::Distance::Centimeters(1.5));
  EXPECT_EQ(c.track_pct, 80.0);
  EXPECT_FALSE(c.surface_height);
  e.tee_height_unit = "furlongs";  // any other name reads as inches
  e.tee_height = "2";
  EXPECT_EQ(e.mevo_config().tee_height, skelder::units::Distance::Inches(2));

  // Launch-only spin is written back only when valid.
  for (const auto& [text, expected] : {std::pair("", 100.0), {"2000", 100.0}, {"250", 250.0}}) {
    e.launch_only_spin = text;
    // A fresh copy in each round shows that the 100 after "2000" comes from the document, not from
    // the round before.
    BrivaneConfig copy = doc;
    apply_actor_to_config(copy, e);
    EXPECT_EQ(copy.mevo.at("0").launch_only_spin, expected) << text;
  }

  // Only the first text that is no number is named.
  e.tee_height = "abc";
  e.range = "x";
  EXPECT_EQ(e.unparsable(), "tee_height: not a number");
  EXPECT_EQ(e.driver_error(), "tee_height: not a number");
  EXPECT_FALSE(actor_valid(e));
}

TEST(SettingsEntry, OtherKindsWriteBackAsTheSectionRules) {
  auto r10 = only_device(doc_of("[r10.0]\nname = \"R\"\nrange = \"7.5yd\"\n"));
  EXPECT_EQ(r10.range, "7.5");
  EXPECT_EQ(r10.range_unit, "yards");
  r10.range = "";
  // Clearing the only loaded value leaves the driver config at its defaults. The unit that is
  // still set has no effect without a number.
  EXPECT_EQ(r10.r10_config(), dunmere::config::Config{});

  const auto square_doc = doc_of(
      "[square.0]\nname = \"S\"\n[square.0.dot_bottom_to_face_center_mm]\n7I = 12.5\nPT = 3\nXX = 4\n6i = 8\n6I = 9\n");
  auto square = only_device(square_doc);
  // Club names are read without regard to case, so 6i and 6I are one club, and the form takes the
  // 8. PT and XX get no text in the form.
  EXPECT_EQ(square.dot_bottom_mm, (std::map<Club, std::string>{{Club::Iron6, "8"}, {Club::Iron7, "12.5"}}));
  square.dot_bottom_mm[Club::Iron7] = " ";  // cleared: the loaded value stays
  square.dot_bottom_mm[Club::Iron6] = "13";
  // Edits are laid over the loaded map. 6I takes the new 13, and PT and XX survive although the
  // form cannot show them; building the map from the form alone would lose them.
  const auto mm = square.square_config().dot_bottom_to_face_center_mm;
  EXPECT_EQ(mm.at("7I"), 12.5);
  EXPECT_EQ(mm.at("6I"), 13);
  EXPECT_EQ(mm.at("PT"), 3);
  EXPECT_EQ(mm.at("XX"), 4);
  EXPECT_FALSE(square.driver_error());

  auto camera = DeviceFormEntry::blank("0", "camera");
  camera.name = "C";
  camera.camera.camera = " usb-1 ";
  camera.camera.latency_s = "12";
  camera.camera.yaw_deg = "-30";
  camera.camera.pitch_deg = "31";
  BrivaneConfig doc;
  // Applying works field by field and does not reject the entry as a whole. The camera id is
  // trimmed, -30 sits on the limit and is written, and 12 and 31 are out of range and stay unset.
  apply_actor_to_config(doc, camera);
  const auto& cs = doc.camera.at("0");
  EXPECT_EQ(cs.camera, "usb-1");
  EXPECT_FALSE(cs.latency_s);
  EXPECT_EQ(cs.yaw_deg, -30);
  EXPECT_FALSE(cs.pitch_deg);

  // The values follow the member order: the chipping clubs come before the putting clubs, so
  // swapping the two lists would still compile.
  SoftwareEntry oc{"0", "openconnect_client", "OC", "", "", "", "", {Club::Iron9, Club::GapWedge, Club::PitchingWedge},
                   {Club::Putter, Club::PitchingWedge}, true, false};
  SoftwareEntry web{"0", "webserver", "W", "", "", "", "", {}, {}, true, false};
  // Set before the entry is applied, because the entry does not carry these lists. Writing it has
  // to update the existing section and not replace it with a new one.
  doc.webserver["0"].allowed_hosts = {"pc.local"};
  doc.webserver["0"].allowed_origins = {"*"};
  auto server = DeviceFormEntry::blank("0", "openconnect_server");
  server.name = "S";
  server.impact_lead_s = "7";
  apply_actor_to_config(doc, oc);
  apply_actor_to_config(doc, web);
  apply_actor_to_config(doc, server);
  // Iron9 is dropped since the chipping row does not offer it, and the rest keep their order.
  // PitchingWedge is in both lists and stays only in this one.
  EXPECT_EQ(doc.openconnect_client.at("0").chipping_clubs, (std::vector{Club::GapWedge, Club::PitchingWedge}));
  EXPECT_EQ(doc.openconnect_client.at("0").putting_clubs, std::vector{Club::Putter});
  // An empty output address is stored as unset, while the webserver's empty bind below is stored
  // as an empty text.
  EXPECT_FALSE(doc.openconnect_client.at("0").driver.address);
  EXPECT_EQ(doc.webserver.at("0").bind, "");
  EXPECT_EQ(doc.webserver.at("0").allowed_hosts, std::vector<std::string>{"pc.local"});
  EXPECT_EQ(doc.webserver.at("0").allowed_origins, std::vector<std::string>{"*"});
  EXPECT_FALSE(doc.openconnect_server.at("0").driver.bind);
  EXPECT_FALSE(doc.openconnect_server.at("0").impact_lead_s);

  // The actor id the document holds for the card survives a rewrite.
  doc.openconnect_server.at("0").actor_id = "00000000000000aa";
  // The entry was built before the id was set, so the id can only come from the section already in
  // the document.
  apply_actor_to_config(doc, server);
  EXPECT_EQ(doc.openconnect_server.at("0").actor_id, "00000000000000aa");
}

TEST(SettingsEntry, SectionJsonAndCopyingAddressCardsByKey) {
  BrivaneConfig a;
  a.mevo["3"].name = "M";
  // The key splits at the first dot, which makes "a.b" a valid id under mevo.
  a.mevo["a.b"].name = "N";
  EXPECT_EQ(section_json(a, "mevo.3"), skelder::json::parse(R"({"name":"M"})").value());
  EXPECT_TRUE(section_json(a, "mevo.a.b"));
  // A key without an id, an unknown kind and an unknown id all give an empty result, not an error.
  EXPECT_FALSE(section_json(a, "mevo"));
  EXPECT_FALSE(section_json(a, "radar.3"));
  EXPECT_FALSE(section_json(a, "mevo.4"));
  a.random_club["0"];
  EXPECT_TRUE(section_json(a, "random_club.0"));  // all defaults still give an object

  BrivaneConfig b;
  // Makes the target's section match the source's: it is copied when the source has it and removed
  // when it does not.
  set_section(b, &a, "mevo.3");
  EXPECT_EQ(b.mevo.at("3"), a.mevo.at("3"));
  set_section(b, &a, "mevo.9");  // the source lacks it: removed (nothing there)
  // b only received mevo.3, so this takes a.b out of a.
  set_section(a, &b, "mevo.a.b");
  EXPECT_FALSE(a.mevo.contains("a.b"));
  // A key without an id names no section, so nothing happens and mevo.3 stays. A malformed key
  // cannot clear a whole kind.
  set_section(a, nullptr, "mevo");
  EXPECT_EQ(a.mevo.size(), 1u);

  using skelder::json::parse;
  // The order of object keys is ignored, but the order of array items counts. The integer 1 and
  // the decimal 1.0 differ, and NaN differs from itself, so a section holding NaN would always
  // compare as changed.
  EXPECT_TRUE(json_equal(parse(R"({"a":[1,2.5],"b":"x"})").value(), parse(R"({"b":"x","a":[1,2.5]})").value()));
  EXPECT_FALSE(json_equal(parse("1").value(), parse("1.0").value()));
  EXPECT_FALSE(json_equal(parse("[1,2]").value(), parse("[2,1]").value()));
  EXPECT_FALSE(json_equal(skelder::json::Value(std::nan("")), skelder::json::Value(std::nan(""))));
}

TEST(SettingsEntry, ValidityOfEntries) {
  SoftwareEntry random{"0", "random_club", "Random", "", "", "", "", {}, {}, true, false};
  EXPECT_TRUE(actor_valid(random));
  // The address is not trimmed before the check, so one leading space is enough to refuse the
  // entry.
  SoftwareEntry pureplay{"0", "pureplay", "P", " 127.0.0.1:7000", "", "", "", {}, {}, true, false};
  EXPECT_FALSE(actor_valid(pureplay));
  pureplay.address = "127.0.0.1:7000";
  EXPECT_TRUE(actor_valid(pureplay));
  pureplay.name.clear();
  EXPECT_FALSE(actor_valid(pureplay));

  auto mevo = DeviceFormEntry::blank("0", "mevo");
  mevo.name = "M";
  mevo.launch_only_spin = "";
  EXPECT_TRUE(actor_valid(mevo));
  mevo.launch_only_spin = "lots";
  EXPECT_FALSE(actor_valid(mevo));
  mevo.launch_only_spin = "100";
  // One second over the limit of 5. The spin was set back to a valid value first, so only this
  // field can cause the refusal.
  mevo.impact_lead_s = "6";
  EXPECT_FALSE(actor_valid(mevo));

  // A driver refusal the saved settings already had does not block saving.
  const auto doc = doc_of("[mevo.0]\nname = \"M\"\ntrack_pct = 150\n");
  // The loaded 150 is refused by the driver check, yet the card can still be renamed. Without this
  // exception one bad saved value would block every other edit of the card.
  auto bad = only_device(doc);
  ASSERT_TRUE(bad.driver_error());
  bad.name = "Renamed";
  EXPECT_TRUE(actor_valid(bad));
  // Changing the driver settings ends the exception, so a new refused value blocks saving.
  bad.track_pct = "160";
  EXPECT_FALSE(actor_valid(bad));

  // So for every kind whose loaded driver settings are kept.
  BrivaneConfig kept;
  kept.trackball["0"] = config::devices::TrackballSection::new_section();
  // Each section gets one value that its driver check refuses, while the rest is left alone.
  kept.trackball["0"].driver.detector.cpi = 0;
  kept.mock_monitor["0"].name = "Mock";
  kept.mock_monitor["0"].driver.shot_interval_s = 100000;
  for (auto& entry : actor_entries(kept)) {
    SCOPED_TRACE(entry.card_key());
    // A reference into the entry, so the edits below are seen when actor_valid gets the entry
    // again.
    auto& e = *entry.device();
    ASSERT_TRUE(e.driver_error());
    EXPECT_TRUE(actor_valid(entry));
    e.mock.arm_delay_s = 3;
    if (e.trackball) e.trackball = TrackballForm(config::devices::TrackballSection::new_section().driver);
    // Both outcomes are covered by one rule. The mock card keeps its refused interval, and with
    // its driver settings changed that now blocks saving; the trackball card has a new form in
    // place of the refused one. Once settings differ from the loaded ones, an entry is valid
    // exactly when its driver has no complaint.
    EXPECT_EQ(actor_valid(entry), !e.driver_error());
  }

  auto camera = DeviceFormEntry::blank("0", "camera");
  camera.name = "C";
  EXPECT_FALSE(actor_valid(camera));  // no camera picked
  camera.camera.camera = "usb-1";
  EXPECT_TRUE(actor_valid(camera));
  // 45 is not one of the four rotations, and this check applies even with a camera picked.
  camera.camera.rotation_deg = 45;
  EXPECT_FALSE(actor_valid(camera));

  auto square = DeviceFormEntry::blank("0", "square");
  square.name = "S";
  square.address = "not an address";
  EXPECT_FALSE(actor_valid(square));
  // Emptied so that the address refused above cannot be the reason for the next result, which is
  // about the negative distance.
  square.address = "";
  square.dot_bottom_mm[Club::Iron7] = "-2";
  EXPECT_FALSE(actor_valid(square));
}

}  // namespace
}  // namespace brivane::ui::testing
