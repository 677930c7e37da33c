// Card sections: own keys, the driver settings embedded beside them, and how
// their refusals are placed, read straight from TOML, from collected
// entries and from JSON with key paths.

#include <gtest/gtest.h>

#include <string>

#include "brivane/testing/config_document_records.hpp"
#include "skelder/codec.hpp"

namespace {

using namespace doc_test;
using bc::BufferedValue;
using bc::Road;
using skelder::json::TextPosition;

// Reads the whole text as a Root by the given road and hands back only section "0" of
// mock_monitor. A refused read is passed on with its message, path and place unchanged. A document
// without that section becomes an error of its own, so the at() below cannot throw.
bc::DocResult<Monitor> monitor(Road road, const std::string& text) {
  auto r = read_as<Root>(road, text);
  if (!r) return std::unexpected(r.error());
  if (!r->mock_monitor.contains("0")) return std::unexpected(bc::DocumentError{"no section 0", std::nullopt, {}});
  return r->mock_monitor.at("0");
}

TEST(DocSection, OwnKeysAndDriverKeysSideBySide) {
  // Both keys belong to the driver settings although they stand in the section's own table. The
  // integer 3 must arrive as 3.0, and since whole Monitor values are compared, the section's own
  // fields must still hold their defaults.
  auto only_driver = monitor(Road::TomlDirect, "[mock_monitor.0]\nserial = \"X7\"\narm_delay_s = 3\n");
  ASSERT_TRUE(only_driver) << only_driver.error().to_string();
  Monitor expected;
  expected.driver.serial = "X7";
  expected.driver.arm_delay_s = 3.0;
  EXPECT_EQ(*only_driver, expected);

  // Integers are read where numbers are; keys that nobody takes are dropped.
  for (const Road road : {Road::TomlDirect, Road::TomlCollected}) {
    // Key names are matched by case: had "Name" been taken for name, its 5 would be refused as not
    // a string. The inline table under colour is dropped whole, whatever its type.
    auto m = monitor(road, "[mock_monitor.0]\nimpact_lead_s = 2\ncolour = { r = 1 }\nName = 5\nname = \"M\"\n");
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->impact_lead_s, 2.0);
    EXPECT_EQ(m->name, "M");
    // Writing back shows that the dropped keys leave no trace and that fields still at their
    // default, such as enabled, produce no key.
    EXPECT_EQ(skelder::json::to_json(*m), R"({"name":"M","impact_lead_s":2.0})");
  }
  // An inline table reads like a table; an empty id text is an id.
  auto inline_form = read_as<Root>(Road::TomlDirect, "mock_monitor = { \"\" = { name = \"I\", enabled = false } }\n");
  ASSERT_TRUE(inline_form);
  EXPECT_FALSE(inline_form->mock_monitor.at("").enabled);
}

TEST(DocSection, RefusalsReadStraightFromToml) {
  // The path joins keys with dots and adds list indexes, counted from 0, in brackets. The place is
  // line and column, both counted from 1.
  struct Case {
    std::string toml, message, path;
    TextPosition place;
  };
  const Case cases[] = {
      {"[mock_monitor.0]\nenabled = \"yes\"\n", "invalid type: string \"yes\", expected a boolean", "mock_monitor.0.enabled", {2, 11}},
      {"[mock_monitor.0]\nenabled = 1\n", "invalid type: integer `1`, expected a boolean", "mock_monitor.0.enabled", {2, 11}},
      // The driver settings' refusal names no key of its own: placed at the
      // section.
      {"\n[mock_monitor.0]\narm_delay_s = \"soon\"\n", "invalid type: string \"soon\", expected f64", "mock_monitor.0", {2, 1}},
      // An own key's refusal wins wherever it stands.
      {"[mock_monitor.0]\narm_delay_s = \"soon\"\nname = 5\n", "invalid type: integer `5`, expected a string",
       "mock_monitor.0.name", {3, 8}},
      // Of two own keys, the earlier in the table.
      {"[mock_monitor.0]\nimpact_lead_s = \"x\"\nname = 5\n", "invalid type: string \"x\", expected f64",
       "mock_monitor.0.impact_lead_s", {2, 17}},
      {"mock_monitor = { 0 = 5 }\n", "invalid type: integer `5`, expected struct MockMonitorSection", "mock_monitor.0", {1, 22}},
      {"[[mock_monitor.0]]\nname = \"x\"\n", "invalid type: sequence, expected struct MockMonitorSection", "mock_monitor.0", {1, 1}},
      {"[openconnect_client.0]\nchipping_clubs = [\"GW\",\n  \"7i\"]\n",
       "unknown variant `7i`, expected one of `DR`, `MD`, `2W`, `3W`, `4W`, `5W`, `6W`, `7W`, `8W`, `9W`, `1H`, `2H`, "
       "`3H`, `4H`, `5H`, `6H`, `7H`, `8H`, `9H`, `1I`, `2I`, `3I`, `4I`, `5I`, `6I`, `7I`, `8I`, `9I`, `PW`, `GW`, "
       "`SW`, `LW`, `PT`",
       "openconnect_client.0.chipping_clubs[1]", {3, 3}},
      {"[openconnect_client.0]\nshots = 1\n", "wanted string or table", "openconnect_client.0.shots", {2, 9}},
      {"[openconnect_client.0]\nshots = \"From_Pureplay\"\n",
       "unknown variant `From_Pureplay`, expected one of `auto`, `from_pureplay`, `from_brivane`", "openconnect_client.0.shots",
       {2, 9}},
      {"[square.0]\nadvanced_spin = 1\n", "invalid type: integer `1`, expected a boolean", "square.0", {1, 1}},
      {"[square.0]\nadvanced_spin = \"true\"\n", "invalid type: string \"true\", expected a boolean", "square.0", {1, 1}},
      {"[square.0]\ndot_bottom_to_face_center_mm = {}\ndot_bottom_to_face_centre_mm = {}\n",
       "duplicate field `dot_bottom_to_face_center_mm`", "square.0", {1, 1}},
  };
  for (const auto& c : cases) {
    auto r = read_as<Root>(Road::TomlDirect, c.toml);
    // The assertion must come before error() is used, because error() may only be called on a
    // result that holds no value. The TOML text goes with each check, since the loop gives no
    // other hint as to which case failed.
    ASSERT_FALSE(r) << c.toml;
    EXPECT_EQ(r.error().message, c.message) << c.toml;
    EXPECT_EQ(r.error().path_text(), c.path) << c.toml;
    EXPECT_EQ(r.error().position, c.place) << c.toml;
    // Read from collected entries: the same message, with neither path nor place.
    auto collected = read_as<Root>(Road::TomlCollected, c.toml);
    ASSERT_FALSE(collected) << c.toml;
    // For shots = 1 the two roads word the refusal differently, so that case is left out here and
    // its collected wording is checked after the loop.
    if (c.message != "wanted string or table") {
      EXPECT_EQ(collected.error().message, c.message) << c.toml;
    }
    EXPECT_TRUE(collected.error().path.empty());
    EXPECT_FALSE(collected.error().position);
  }
  // The buffered road's own words for an enumerated value.
  EXPECT_EQ(message_of(read_as<Root>(Road::TomlCollected, "[openconnect_client.0]\nshots = 1\n")),
            "invalid type: integer `1`, expected string or map");
}

TEST(DocSection, ClubListsAndEnumeratedOwnKeys) {
  for (const Road road : {Road::TomlDirect, Road::TomlCollected}) {
    // Section "a" comes as an inline table and "b" under a header of its own, and both must land
    // in the same map. An enumerated value may also be a table whose single key names the variant,
    // as with from_pureplay here.
    auto r = read_as<Root>(road,
                           "[openconnect_client]\na = { name = \"G\" }\n"
                           "[openconnect_client.b]\nchipping_clubs = []\nshots = { from_pureplay = {} }\n");
    ASSERT_TRUE(r) << r.error().to_string();
    Client named;
    named.name = "G";
    EXPECT_EQ(r->openconnect_client.at("a"), named);
    const Client& b = r->openconnect_client.at("b");
    // A list that is given but empty stays empty, while putting_clubs, which is not given, keeps
    // its default of one putter. Filling empty lists with the default would make it impossible to
    // clear one.
    EXPECT_TRUE(b.chipping_clubs.empty());
    EXPECT_EQ(b.putting_clubs, (std::vector<Club>{Club::Putter}));
    EXPECT_EQ(b.shots, Shots::FromPureplay);
  }
  // With two keys there is no telling which one names the variant, so the map is refused before a
  // or b is checked as a variant name.
  EXPECT_EQ(message_of(read_as<Root>(Road::TomlCollected, "[openconnect_client.0]\nshots = { a = {}, b = {} }\n")),
            "invalid value: map, expected map with a single key");
}

TEST(DocSection, JsonSections) {
  // The expected text is the bare refusal message, or "ok" when the read succeeds.
  struct Case {
    std::string json, expected;
  };
  // Order decides which refusal is seen. In "name":"x","name":5 the repeat is reported and the 5
  // is not, but with the values swapped the 5 is met first and gives the type refusal. In the
  // square section address stands before name, yet the 7 of name is reported, because own keys are
  // read during the walk and address only after it. "Address" is a different key and is dropped,
  // so its 5 does no harm.
  const Case cases[] = {
      // Null is absent where a value may be absent, and refused elsewhere.
      {R"({"mock_monitor":{"0":{"actor_id":null,"impact_lead_s":null}}})", "ok"},
      {R"({"mock_monitor":{"0":{"enabled":null}}})", "invalid type: null, expected a boolean"},
      {R"({"openconnect_client":{"0":{"chipping_clubs":null}}})", "invalid type: null, expected a sequence"},
      {R"({"openconnect_client":{"0":{"shots":{"from_brivane":null}}}})", "ok"},
      // A repeated own key is refused before its second value is looked at.
      {R"({"mock_monitor":{"0":{"name":"x","name":5}}})", "duplicate field `name`"},
      {R"({"mock_monitor":{"0":{"name":5,"name":"x"}}})", "invalid type: integer `5`, expected a string"},
      // The driver settings are read after the walk.
      {R"({"square":{"0":{"address":5,"name":7}}})", "invalid type: integer `7`, expected a string"},
      {R"({"square":{"0":{"address":5}}})", "invalid type: integer `5`, expected a string"},
      {R"({"square":{"0":{"address":null,"Address":5}}})", "ok"},
      {R"({"square":{"0":{"address":"a","address":"b"}}})", "duplicate field `address`"},
  };
  for (const Road road : {Road::JsonCollected, Road::JsonTracked}) {
    for (const auto& c : cases) EXPECT_EQ(message_of(read_as<Root>(road, c.json)), c.expected) << c.json;
  }
  // JSON null as an enumerated value, in each road's words.
  EXPECT_EQ(message_of(read_as<Root>(Road::JsonCollected, R"({"openconnect_client":{"0":{"shots":null}}})")),
            "invalid type: null, expected string or map");
  EXPECT_EQ(message_of(read_as<Root>(Road::JsonTracked, R"({"openconnect_client":{"0":{"shots":null}}})")),
            "invalid type: null, expected enum PureplayShots");
  auto nulls = read_as<Root>(Road::JsonCollected, R"({"mock_monitor":{"0":{"actor_id":null,"impact_lead_s":null}}})");
  // Null for these two keys must leave the same value as leaving them out, hence the comparison
  // with a default Monitor.
  EXPECT_EQ(nulls->mock_monitor.at("0"), Monitor{});
}

TEST(DocSection, JsonWithKeyPaths) {
  // The older map of client sections in a settings post: each section read
  // from JSON with key paths, the map's key in front.
  auto read_gspro = [](const std::string& text) {
    auto doc = bc::parse_json(text);
    EXPECT_TRUE(doc);
    // The read starts at the value under "gspro", so the paths in its errors begin with the
    // section id. The outer key is put in front by hand below, turning 1.enabled into
    // gspro.1.enabled. The places need no such repair, as they already count from the start of the
    // whole text.
    auto r = bc::read_document<bc::KindMap<Client>>(*doc->find("gspro"), Road::JsonTracked);
    if (r) return std::string("ok");
    auto e = r.error();
    e.path.insert(e.path.begin(), bc::PathStep::of_key("gspro"));
    return e.with_path();
  };
  // Unlike the TOML places, the column here is where the value ends: "yes" fills columns 26 to 30,
  // and 30 is reported.
  EXPECT_EQ(read_gspro(R"({"gspro":{"1":{"enabled":"yes"}}})"),
            "gspro.1.enabled: invalid type: string \"yes\", expected a boolean at line 1 column 30");
  EXPECT_EQ(read_gspro(R"({"gspro":{"1":{"chipping_clubs":["GW","SW","7i"]}}})"),
            "gspro.1.chipping_clubs[2]: unknown variant `7i`, expected one of `DR`, `MD`, `2W`, `3W`, `4W`, `5W`, `6W`, "
            "`7W`, `8W`, `9W`, `1H`, `2H`, `3H`, `4H`, `5H`, `6H`, `7H`, `8H`, `9H`, `1I`, `2I`, `3I`, `4I`, `5I`, `6I`, "
            "`7I`, `8I`, `9I`, `PW`, `GW`, `SW`, `LW`, `PT` at line 1 column 47");
  // The driver settings' refusal and a repeated own key: at the section.
  EXPECT_EQ(read_gspro(R"({"gspro":{"1":{"address":5}}})"),
            "gspro.1: invalid type: integer `5`, expected a string at line 1 column 27");
  EXPECT_EQ(read_gspro(R"({"gspro":{"1":{"name":"a","name":"b"}}})"),
            "gspro.1: duplicate field `name` at line 1 column 33");
  EXPECT_EQ(read_gspro(R"({"gspro":{"1":{"actor_id":null,"full_monitor":null}}})"), "ok");
}

TEST(DocSection, EmbeddedSettingsClaimByName) {
  auto doc = bc::parse_toml("address = \"a\"\ncolour = 1\nclub = \"PW\"\ndot_bottom_to_face_centre_mm = { x = 1.5 }\n");
  ASSERT_TRUE(doc);
  bc::LeftoverKeys left;
  // The entries are handed over in document order, and the slots checked below keep that order.
  for (const auto& e : doc->table()) left.add(e.key, e.value);
  // The named form takes only the keys that the settings type knows: address, club and the dot
  // map. The spelling with "centre" fills the same field as the one with "center", which is why
  // giving both counts as a duplicate in the refusal cases above.
  auto sq = bc::read_embedded<Square>(left, bc::EmbeddedForm::Named);
  ASSERT_TRUE(sq) << sq.error().to_string();
  EXPECT_EQ(sq->address, "a");
  EXPECT_EQ(sq->club, "PW");
  // Not given in the text, so true is this field's default.
  EXPECT_TRUE(sq->advanced_spin);
  EXPECT_EQ(sq->dot_bottom_to_face_center_mm, (std::map<std::string, double>{{"x", 1.5}}));
  // Claimed entries are taken out; the rest stays.
  ASSERT_EQ(left.remaining(), 1u);
  // A claimed slot is emptied, not removed, so positions do not shift: colour was added second and
  // is still at index 1, although only one entry remains.
  EXPECT_EQ(left.slots()[1].key, "colour");
  EXPECT_FALSE(left.slots()[1].empty());

  // Nothing given: the settings type's defaults; written back, no key.
  bc::LeftoverKeys none;
  auto defaults = bc::read_embedded<Square>(none, bc::EmbeddedForm::Named);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, Square{});
  auto card = read_as<Root>(Road::TomlDirect, "[square.0]\nname = \"S\"\n");
  ASSERT_TRUE(card);
  // Driver settings that equal their defaults add no key when written, so the card shows nothing
  // but its own name.
  EXPECT_EQ(skelder::json::to_json(card->square.at("0")), R"({"name":"S"})");
}

TEST(DocSection, EmbeddedSettingsOpenForm) {
  for (const Road road : {Road::TomlDirect, Road::TomlCollected}) {
    // Driver keys, a nested driver table and an unknown key share one section. The tuning table
    // must reach the driver with its integer 2 read as 2.0, and colour must be ignored on both
    // roads.
    auto r = read_as<Root>(road,
                           "[trackball.0]\nname = \"T\"\ndevice = \"/dev/input/mouse0\"\ncpi = 1600\ncolour = 1\n"
                           "[trackball.0.tuning]\ngain = 2\n");
    ASSERT_TRUE(r) << r.error().to_string();
    const Ball& b = r->trackball.at("0");
    EXPECT_EQ(b.name, "T");
    EXPECT_EQ(b.driver.device, "/dev/input/mouse0");
    EXPECT_EQ(b.driver.cpi, 1600u);
    EXPECT_EQ(b.driver.tuning.gain, 2.0);
  }
  auto empty = read_as<Root>(Road::TomlDirect, "[trackball.0]\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->trackball.at("0"), Ball{});
  auto bad = read_as<Root>(Road::TomlDirect, "[trackball.0]\ncpi = \"fast\"\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: string \"fast\", expected u32");
  // The path stops at the section and does not name cpi, as with the other driver settings'
  // refusals.
  EXPECT_EQ(bad.error().path_text(), "trackball.0");
}

TEST(DocSection, SharedCodecOfASection) {
  using skelder::json::from_text;
  using skelder::json::from_value;
  using skelder::json::to_json;
  Client c;
  c.name = "GSPro";
  c.driver.address = "127.0.0.1:921";
  // An unset full_monitor is written as null, whereas enabled and shots at their defaults are left
  // out altogether. The driver's address stands among the section's own keys, not in an object of
  // its own.
  EXPECT_EQ(to_json(c),
            R"({"name":"GSPro","address":"127.0.0.1:921","full_monitor":null,"chipping_clubs":["GW","SW","LW"],"putting_clubs":["PT"]})");
  c.enabled = false;
  c.shots = Shots::FromBrivane;
  // Both fields changed above now differ from their defaults, so equality holds only if the writer
  // put them out and the reader took them back.
  auto back = from_text<Client>(to_json(c));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, c);
  auto value = from_value<Client>(skelder::json::Value::parse(to_json(c)));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, c);
  // From text with the reader's own path in front.
  auto tracked = skelder::json::from_text_tracked<std::map<std::string, Client>>(R"({"7":{"enabled":3}})");
  ASSERT_FALSE(tracked);
  EXPECT_EQ(tracked.error().to_string(), "7.enabled: invalid type: integer `3`, expected a boolean at line 1 column 17");
}

}  // namespace
