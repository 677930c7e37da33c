// Writing settings values: TOML entries and the settings file's layout, JSON
// entries, the JSON value of one device section; and what is written reads
// back, checked by an outside TOML reader too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "brivane/config/document_write.hpp"
#include "brivane/testing/config_document_records.hpp"

namespace {

using namespace doc_test;
using bc::TomlValue;
using skelder::json::to_json;
using skelder::json::Value;

std::string toml_text_of(const TomlValue& v) { return bc::format_toml(v); }

template <class T>
std::string toml_of(const T& v) {
  // A value may have no TOML form at all, so the result is checked before it is dereferenced, and
  // that case shows up as "(absent)" in the comparison.
  auto t = bc::to_toml(v);
  return t ? bc::format_toml(*t) : "(absent)";
}

TEST(DocWrite, EntriesInWriterOrderAndEnumeratedTexts) {
  Sim s;
  s.mode = Tone::Force;
  s.surface = Ground::FirmGreen;
  s.actor_id = "a1";
  EXPECT_EQ(toml_of(s), "mode = \"force\"\nsurface = \"firm_green\"\nactor_id = \"a1\"\n");
  EXPECT_EQ(to_json(s), R"({"mode":"force","surface":"firm_green","actor_id":"a1"})");
  // A record with everything at its default is still a table, only an empty one: the text is ""
  // and not "(absent)".
  EXPECT_EQ(toml_of(Sim{}), "");

  // An absent value adds no key; a key written again keeps its place.
  TomlValue table = bc::toml_table();
  bc::toml_entry(table, "b", std::optional<std::string>{});
  bc::toml_entry(table, "z", 1);
  bc::toml_entry(table, "a", std::string("x"));
  // The second write of z replaces 1 with 2.5 but does not move the key behind a. The value may
  // change its type on the way, here from integer to float.
  bc::toml_entry(table, "z", 2.5);
  EXPECT_EQ(toml_text_of(table), "z = 2.5\na = \"x\"\n");

  skelder::json::Writer w;
  // Entries go between begin_object and close_json_object. An empty list is still written as [],
  // and an object without entries closes as {}.
  w.begin_object();
  bc::json_entry(w, "mode", Tone::Force);
  bc::json_entry(w, "golfers", std::vector<bc::GolferRecord>{});
  bc::close_json_object(w);
  EXPECT_EQ(w.str(), R"({"mode":"force","golfers":[]})");
  skelder::json::Writer empty;
  empty.begin_object();
  bc::close_json_object(empty);
  EXPECT_EQ(empty.str(), "{}");
}

TEST(DocWrite, GolfersAsArrayOfTables) {
  // Ann has no identifiers and Bea has two, which shows the list layouts: an empty list or one
  // with a single element stays on one line, and a longer one gets a line per element with a
  // trailing comma. Ann's unset sex adds no key, while her empty identifiers do.
  bc::GolferRecord ann;
  ann.name = "Ann";
  ann.bag = {Club::Driver};
  bc::GolferRecord bea;
  bea.identifiers = {"brivane.1", "pureplay.7"};
  bea.name = "Bea";
  bea.sex = skelder::types::Sex::Female;
  bea.bag = {Club::Driver, Club::Putter};
  Root root;
  root.golfers = {ann, bea};
  TomlValue doc = bc::toml_table();
  bc::toml_entry(doc, "golfers", root.golfers);
  EXPECT_EQ(toml_text_of(doc),
            "[[golfers]]\nidentifiers = []\nname = \"Ann\"\nbag = [\"DR\"]\n"
            "\n[[golfers]]\nidentifiers = [\n    \"brivane.1\",\n    \"pureplay.7\",\n]\nname = \"Bea\"\n"
            "bag = [\n    \"DR\",\n    \"PT\",\n]\nsex = \"female\"\n");
  EXPECT_EQ(to_json(root.golfers),
            R"([{"identifiers":[],"name":"Ann","bag":["DR"]},{"identifiers":["brivane.1","pureplay.7"],"name":"Bea","bag":["DR","PT"],"sex":"female"}])");
}

TEST(DocWrite, SectionsWithEmbeddedSettings) {
  Client c;
  c.name = "GSPro";
  c.driver.address = "127.0.0.1:921";
  // TOML holds no null: the unset monitor is left out there.
  EXPECT_EQ(toml_of(c),
            "name = \"GSPro\"\naddress = \"127.0.0.1:921\"\nchipping_clubs = [\n    \"GW\",\n    \"SW\",\n    \"LW\",\n]\n"
            "putting_clubs = [\"PT\"]\n");
  // A cleared list differs from the default clubs and must be written as []. Left out, it would
  // come back as the default list on the next read.
  c.chipping_clubs.clear();
  c.putting_clubs.clear();
  c.enabled = false;
  EXPECT_EQ(toml_of(c), "name = \"GSPro\"\nenabled = false\naddress = \"127.0.0.1:921\"\nchipping_clubs = []\nputting_clubs = []\n");

  // A number that JSON cannot hold stays a number in TOML.
  Monitor m;
  m.name = "M";
  // NaN and infinity have a notation in TOML but none in JSON, where both turn into null. The key
  // is written even so, because the field is set.
  m.impact_lead_s = std::nan("");
  m.driver.shot_interval_s = INFINITY;
  EXPECT_EQ(toml_of(m), "name = \"M\"\nimpact_lead_s = nan\nshot_interval_s = inf\n");
  EXPECT_EQ(to_json(m), R"({"name":"M","impact_lead_s":null,"shot_interval_s":null})");
}

TEST(DocWrite, DeviceSectionValueInKeyOrder) {
  Monitor m;
  m.name = "Mock";
  m.enabled = false;
  m.actor_id = "00ff";
  m.driver.serial = "S1";
  // The keys of this value come out in alphabetical order, with actor_id first, whereas to_json
  // follows the writer's order and starts with name.
  const Value v = bc::section_value(m);
  EXPECT_EQ(v.dump(), R"({"actor_id":"00ff","enabled":false,"name":"Mock","serial":"S1"})");
  Monitor on;
  on.name = "Mock";
  EXPECT_EQ(bc::section_value(on).dump(), R"({"name":"Mock"})");
  Monitor nan_lead;
  nan_lead.name = "N";
  nan_lead.impact_lead_s = std::nan("");
  // A lead that is set but not a number gives a null entry, while the unset lead in the section
  // before gives no key.
  EXPECT_EQ(bc::section_value(nan_lead).dump(), R"({"impact_lead_s":null,"name":"N"})");
}

TEST(DocWrite, Layout) {
  // The default settings file: five lines.
  TomlValue doc = bc::toml_table();
  bc::toml_entry(doc, "default_units", std::string("imperial"));
  Web web{"Web Server", "0.0.0.0:5880"};
  // The map's table holds nothing but tables, so only [webserver.0] is printed and no [webserver]
  // header.
  bc::toml_entry(doc, "webserver", bc::KindMap<Web>{{"0", web}});
  EXPECT_EQ(toml_text_of(doc), "default_units = \"imperial\"\n\n[webserver.0]\nname = \"Web Server\"\nbind = \"0.0.0.0:5880\"\n");

  // Plain values before tables; an empty table keeps its header; a table of
  // tables has none; keys that are no bare keys are quoted; a list of
  // tables inside a list stays inline.
  TomlValue root = bc::toml_table();
  TomlValue section = bc::toml_table();
  TomlValue tuning = bc::toml_table();
  bc::toml_entry(tuning, "gain", 2.0);
  section.as_table().emplace("tuning", tuning);
  bc::toml_entry(section, "name", std::string("T \"1\"\n\x7F\xFF\xC3\xA9"));
  section.as_table().emplace("empty", bc::toml_table());
  TomlValue kind = bc::toml_table();
  // Unquoted, the dot would split this key into two nested tables when read back.
  kind.as_table().emplace("a.b", section);
  root.as_table().emplace("trackball", kind);
  // Added last but printed first: a plain value written below a header would belong to that
  // header's table. The outer list has two elements and is spread over lines, while the inner
  // lists stay inline.
  bc::toml_entry(root, "odd key", std::vector<std::vector<int>>{{1, 2}, {3}});
  EXPECT_EQ(toml_text_of(root),
            "\"odd key\" = [\n    [1, 2],\n    [3],\n]\n"
            "\n[trackball.\"a.b\"]\nname = \"T \\\"1\\\"\\n\\u007F\xEF\xBF\xBD\xC3\xA9\"\n"
            "\n[trackball.\"a.b\".tuning]\ngain = 2.0\n"
            "\n[trackball.\"a.b\".empty]\n");
}

// --- Read back, and checked by Python's TOML reader -------------------------------

Root sample_root() {
  // Every number set here must be finite. NaN is not equal to itself, so the read-back comparisons
  // would fail, and JSON would turn NaN or infinity into null. The quotes, backslash and tab in a
  // name and the dotted section id are there to put escaping and key quoting to the test.
  Root root;
  root.simulation.mode = Tone::Force;
  root.simulation.altitude = Distance::Meters(1500);
  root.simulation.temperature_c = -3.25;
  root.simulation.actor_id = "sim \xC3\xA9";
  bc::GolferRecord g;
  g.identifiers = {"brivane.0f3c"};
  g.name = "Ann \"A\" \\ B\t";
  g.bag = {Club::Driver, Club::Iron7, Club::Putter};
  g.height = 171.5;
  bc::GolferRecord bo;
  bo.name = "Bo";
  root.golfers = {g, bo};
  root.webserver = {{"0", Web{"Web Server", "0.0.0.0:5880"}}};
  Monitor m;
  m.name = "Mock";
  m.enabled = false;
  m.impact_lead_s = 0.1;
  m.driver.shot_interval_s = 12.5;
  m.driver.serial = "0001";
  Monitor other;
  other.name = "Other";
  root.mock_monitor = {{"0", m}, {"1", other}};
  Client c;
  c.name = "GSPro";
  c.driver.address = "127.0.0.1:921";
  c.shots = Shots::FromPureplay;
  root.openconnect_client = {{"x.y", c}};
  SquareCard sq;
  sq.driver.dot_bottom_to_face_center_mm = {{"x", 1.5}, {"y", -2}};
  sq.driver.club = "PW";
  root.square = {{"", sq}};
  Ball b;
  b.name = "Ball";
  b.driver.tuning.gain = 3;
  b.driver.cpi = 1600;
  root.trackball = {{"0", b}};
  return root;
}

// Removes nulls, as the TOML forms hold none.
Value without_nulls(const Value& v) {
  // Works down through objects and arrays and builds new ones. An object loses the null members,
  // so {"name":"GSPro","full_monitor":null} becomes {"name":"GSPro"}, and one left without members
  // stays as {}. In an array the elements after a dropped null move up.
  if (v.is_object()) {
    Value out = Value::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!it.value().is_null()) out[it.key()] = without_nulls(it.value());
    }
    return out;
  }
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& e : v) {
      if (!e.is_null()) out.push_back(without_nulls(e));
    }
    return out;
  }
  return v;
}

TEST(DocWrite, TomlReadsBack) {
  const Root root = sample_root();
  auto tree = bc::to_toml(root);
  ASSERT_TRUE(tree);
  const std::string text = bc::format_toml(*tree);
  // The same text must give an equal Root by either road, so the two readers are also checked
  // against each other.
  for (const bc::Road road : {bc::Road::TomlDirect, bc::Road::TomlCollected}) {
    auto back = read_as<Root>(road, text);
    ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
    EXPECT_EQ(*back, root);
  }
  // JSON does carry the unset full_monitor as null, so this also shows that such a null reads back
  // as unset.
  auto json_back = read_as<Root>(bc::Road::JsonCollected, to_json(root));
  ASSERT_TRUE(json_back) << json_back.error().to_string();
  EXPECT_EQ(*json_back, root);
}

TEST(DocWrite, PythonTomlReaderAgrees) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const Root root = sample_root();
  const std::string text = bc::format_toml(*bc::to_toml(root));
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("settings_write_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "config.toml";
  {
    // The stream lives in a block of its own, so that it is closed and its buffer flushed before
    // Python opens the file.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  const std::string command = "/usr/bin/python3 -c 'import json, sys, tomllib; "
                              "print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\"))))' " +
                              path.string();
  std::string output;
  // If the pipe cannot be opened, output stays empty and the parse check below fails.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // pclose waits for the interpreter and returns its exit status, so TOML that tomllib rejects
    // shows up here as a nonzero value along with the text.
    EXPECT_EQ(::pclose(p), 0) << text;
  }
  // The directory is removed before the next assertion, which may leave the test early.
  std::filesystem::remove_all(dir);
  auto parsed = skelder::json::parse(output);
  ASSERT_TRUE(parsed) << output;
  // Both sides are compared as parsed values, so spacing plays no part. The nulls go from the
  // expected side because the TOML text never held those keys.
  EXPECT_EQ(*parsed, without_nulls(Value::parse(to_json(root)))) << text;
}

}  // namespace
