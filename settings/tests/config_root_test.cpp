// The settings root: its default document, both stored forms, the lenient
// reading with the older keys carried over, the strict reading and the older
// one-section layout.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/testing/python.hpp"
#include "skelder/log.hpp"

namespace {

namespace bc = brivane::config;
using bc::BrivaneConfig;
using skelder::types::Club;
using skelder::types::Sex;

// A refused text is recorded with EXPECT, since ASSERT needs a void function, and the caller then
// gets a field-default config. The test runs on, so one bad document can show up as further
// mismatches below it. The error is only asked for when the check fails, because gtest evaluates
// the streamed part on failure alone.
BrivaneConfig read_toml(const std::string& text) {
  auto c = BrivaneConfig::from_toml(text);
  EXPECT_TRUE(c) << text << "\n-> " << c.error().to_string();
  return c ? std::move(*c) : BrivaneConfig{};
}

// Tracked is the reading used unless a test names the other one. The failure text uses
// with_path(), so a refused value shows where it stands in the document.
BrivaneConfig read_json(const std::string& text, bc::JsonReading reading = bc::JsonReading::Tracked) {
  auto c = BrivaneConfig::from_json(text, reading);
  EXPECT_TRUE(c) << text << "\n-> " << c.error().with_path();
  return c ? std::move(*c) : BrivaneConfig{};
}

// A config that cannot be written gives an empty string after the recorded failure. An empty text
// would read back as the field defaults, so the failure recorded here is the one to look at first.
std::string toml_of(const BrivaneConfig& c) {
  auto t = c.serialize_toml();
  EXPECT_TRUE(t) << t.error();
  return t ? *t : std::string();
}

// Turns any text into one quoted JSON literal. Line breaks inside it come out escaped, which lets
// a whole TOML document travel on a single line of the Python script's input.
std::string json_string(std::string_view s) {
  std::string out;
  skelder::json::append_string_literal(out, s);
  return out;
}

// A document with something in every root key, each kind holding a section.
BrivaneConfig rich_document() {
  // Starting from the default document means web server "0" is already there, and adding "1" below
  // makes two sections of that kind. The root values set here differ from their defaults, because
  // a root key at its default is left out of the written text and would go untested.
  BrivaneConfig c = BrivaneConfig::default_document();
  c.default_units = bc::UnitSystem::Metric;
  c.skp.actor_id = "hub-1";
  c.skp.auto_chip_actor_id = "chip-1";
  // The same text as Ann's first identifier below.
  c.selected_golfer = "brivane.1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  c.shot_grouping = bc::ShotGrouping::ByClub;
  c.simulation.mode = bc::SimMode::Force;
  c.simulation.altitude = skelder::units::Distance::Feet(1200.0);
  c.simulation.temperature_c = 21.5;
  c.simulation.actor_id = "sim-1";
  c.replay.keep_shots = 50;
  // The quotes in the path have to be escaped in both stored forms and come back unescaped.
  c.replay.clip_dir = "/var/clips \"golf\"";
  c.body_tracking.mode = bc::BodyTrackingMode::Historical;
  c.body_tracking.detect_every = 5;
  bc::GolferRecord ann;
  ann.identifiers = {"brivane.1b4e28ba-2fa1-41d2-883f-0016d3cca427", "gspro.7"};
  ann.name = "Ann";
  ann.handed = skelder::types::Handedness::Left;
  ann.bag = {Club::Driver, Club::Iron7, Club::Putter};
  ann.sex = Sex::Female;
  ann.height = 168.5;
  bc::GolferRecord bo;
  // A name outside ASCII, so that the written forms are checked on multi-byte UTF-8 as well.
  bo.name = "Bö";
  bo.bag = {Club::SandWedge};
  c.golfers = {ann, bo};
  c.webserver["1"] = bc::WebserverSection::window_section();
  c.webserver["1"].allowed_hosts = {"golf-pc.local", "10.0.0.7"};
  c.webserver["1"].allowed_origins = {"http://127.0.0.1:8080"};
  c.mevo["0"] = bc::devices::MevoSection::new_section();
  c.mevo["1"] = bc::devices::MevoSection::new_section();
  c.mevo["1"].enabled = false;
  c.mevo["1"].launch_only_spin = 80.0;
  c.r10["0"] = bc::devices::R10Section::new_section();
  c.r10["0"].impact_lead_s = 0.25;
  c.square["0"] = bc::devices::SquareSection::new_section();
  c.exputt["0"] = bc::devices::ExPuttSection::new_section();
  c.trackball["0"] = bc::devices::TrackballSection::new_section();
  c.mock_monitor["0"].name = "Mock";
  c.mock_monitor["0"].actor_id = "mock-1";
  c.openconnect_server["0"] = bc::outputs::OpenConnectServerSection::new_section();
  c.openconnect_client["0"] = bc::outputs::OpenConnectClientSection::new_section();
  c.openconnect_client["0"].putting_monitor = "mock-1";
  // An explicitly emptied list must come back empty and not be refilled on reading.
  c.openconnect_client["0"].chipping_clubs = {};
  c.pureplay["0"] = bc::outputs::PureplaySection::new_section();
  c.pureplay_accessory["0"] = bc::outputs::PureplayAccessorySection::new_section();
  c.random_club["0"].name = "Random";
  // The space keeps this id from being a bare TOML key, so the table header has to quote it. The
  // neighbour "0" needs no quotes, and both must sit in one map.
  c.random_club["a b"].name = "Quoted id";
  c.camera["0"].camera = "test-pattern";
  c.camera["0"].latency_s = 0.1;
  return c;
}

// --- Writing ---------------------------------------------------------------------

TEST(ConfigRootWrite, DefaultDocument) {
  // default_document() and a default-constructed config are different things: only the first holds
  // a web server section. The two JSON calls must also agree, the member and the generic to_json
  // codec.
  const auto c = BrivaneConfig::default_document();
  EXPECT_EQ(toml_of(c), "default_units = \"imperial\"\n\n[webserver.0]\nname = \"Web Server\"\nbind = \"0.0.0.0:5880\"\n");
  EXPECT_EQ(c.serialize_json(), R"({"default_units":"imperial","webserver":{"0":{"name":"Web Server","bind":"0.0.0.0:5880"}}})");
  EXPECT_EQ(skelder::json::to_json(c), c.serialize_json());
  // Read without keys, the web server map is empty.
  EXPECT_TRUE(BrivaneConfig{}.webserver.empty());
  // default_units is written even at its default, imperial, so no document is completely empty.
  EXPECT_EQ(BrivaneConfig{}.serialize_json(), R"({"default_units":"imperial"})");
}

// Each row changes one field of a default-constructed config and gives the whole resulting JSON,
// so a key that wrongly appears fails as surely as one that wrongly goes missing.
TEST(ConfigRootWrite, RootKeysLeftOutAtTheirDefaults) {
  using skelder::units::Distance;
  // The lambdas capture nothing and so convert to this plain function pointer.
  struct Case {
    const char* what;
    void (*change)(BrivaneConfig&);
    const char* json;  // the whole document
  };
  // An altitude of zero is left out in metres and in yards, while 0.1 feet is kept as "0.1ft". An
  // engaged but empty selected_golfer is written, unlike an unset one. body_tracking.golfer_height
  // is held in memory only and never reaches the text. The sections differ in style: simulation
  // writes just the changed key, but one changed replay field brings out its other settings too,
  // such as keep_shots at 20.
  const Case cases[] = {
      {"zero metres", [](BrivaneConfig& c) { c.simulation.altitude = Distance::Meters(0.0); }, R"({"default_units":"imperial"})"},
      {"zero yards", [](BrivaneConfig& c) { c.simulation.altitude = Distance::Yards(0.0); }, R"({"default_units":"imperial"})"},
      {"0.1 feet", [](BrivaneConfig& c) { c.simulation.altitude = Distance::Feet(0.1); },
       R"({"default_units":"imperial","simulation":{"altitude":"0.1ft"}})"},
      {"15.5 C", [](BrivaneConfig& c) { c.simulation.temperature_c = 15.5; },
       R"({"default_units":"imperial","simulation":{"temperature_c":15.5}})"},
      {"flight model id", [](BrivaneConfig& c) { c.simulation.actor_id = "s"; },
       R"({"default_units":"imperial","simulation":{"actor_id":"s"}})"},
      {"grouping by set", [](BrivaneConfig& c) { c.shot_grouping = bc::ShotGrouping::BySet; }, R"({"default_units":"imperial"})"},
      {"grouping none", [](BrivaneConfig& c) { c.shot_grouping = bc::ShotGrouping::None; },
       R"({"default_units":"imperial","shot_grouping":"none"})"},
      {"auto-chip id only", [](BrivaneConfig& c) { c.skp.auto_chip_actor_id = "ac"; },
       R"({"default_units":"imperial","skp":{"auto_chip_actor_id":"ac"}})"},
      {"empty selected golfer", [](BrivaneConfig& c) { c.selected_golfer = ""; },
       R"({"default_units":"imperial","selected_golfer":""})"},
      {"empty mevo map", [](BrivaneConfig& c) { c.mevo.clear(); }, R"({"default_units":"imperial"})"},
      {"held golfer height", [](BrivaneConfig& c) { c.body_tracking.golfer_height = 180.0; }, R"({"default_units":"imperial"})"},
      {"replay", [](BrivaneConfig& c) { c.replay.shot_cards = false; },
       R"({"default_units":"imperial","replay":{"keep_shots":20,"pre_roll_s":4.0,"post_roll_s":1.5,"start_before_impact_s":2.0,"shot_cards":false}})"},
  };
  for (const auto& k : cases) {
    // A fresh config for each row keeps one change from leaking into the next.
    BrivaneConfig c;
    k.change(c);
    EXPECT_EQ(c.serialize_json(), k.json) << k.what;
    // Both forms keep the same keys.
    auto from_toml = BrivaneConfig::from_toml(toml_of(c));
    ASSERT_TRUE(from_toml) << k.what;
    // The comparison goes through JSON and not through the objects, because a row may set
    // something that is not written: the golfer height of 180 is gone after the trip through TOML
    // although both texts are right.
    EXPECT_EQ(from_toml->serialize_json(), k.json) << k.what;
  }
}

TEST(ConfigRootWrite, TomlLayout) {
  // Pins the exact text. Plain root keys must come before the first table header, since TOML would
  // count any key after a header as part of that table. A bag of one club stays on its line, two
  // clubs are spread one to a line with a trailing comma, and an empty identifiers list is still
  // written.
  BrivaneConfig c;
  c.selected_golfer = "brivane.x";
  c.shot_grouping = bc::ShotGrouping::None;
  c.skp.actor_id = "hub";
  bc::GolferRecord one;
  one.name = "One";
  one.bag = {Club::Driver};
  bc::GolferRecord two;
  two.name = "Two";
  two.bag = {Club::Driver, Club::Putter};
  c.golfers = {one, two};
  c.mock_monitor["0"].name = "M";
  EXPECT_EQ(toml_of(c),
            "default_units = \"imperial\"\n"
            "selected_golfer = \"brivane.x\"\n"
            "shot_grouping = \"none\"\n"
            "\n[skp]\nactor_id = \"hub\"\n"
            "\n[[golfers]]\nidentifiers = []\nname = \"One\"\nbag = [\"DR\"]\n"
            "\n[[golfers]]\nidentifiers = []\nname = \"Two\"\nbag = [\n    \"DR\",\n    \"PT\",\n]\n"
            "\n[mock_monitor.0]\nname = \"M\"\n");
}

TEST(ConfigRootWrite, TwoSectionsOfOneKindInEitherOrder) {
  BrivaneConfig c;
  // "1" is added before "0" on purpose. The order of the written sections is not fixed, so each
  // block is searched for on its own instead of comparing the full text.
  c.mevo["1"].name = "B";
  c.mevo["0"].name = "A";
  const std::string toml = toml_of(c);
  EXPECT_NE(toml.find("\n[mevo.0]\nname = \"A\"\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("\n[mevo.1]\nname = \"B\"\n"), std::string::npos) << toml;
  // The sections carry full [mevo.id] headers, with no bare [mevo] parent above them.
  EXPECT_EQ(toml.find("[mevo]"), std::string::npos) << toml;
  EXPECT_EQ(read_toml(toml), c);
}

// Every document written reads back unchanged, in both forms and on every
// JSON road.
TEST(ConfigRootWrite, WrittenDocumentsReadBackUnchanged) {
  // The three documents run from almost empty to every root key in use, so both omitted and
  // written keys go through each reader.
  const BrivaneConfig docs[] = {BrivaneConfig{}, BrivaneConfig::default_document(), rich_document()};
  for (const auto& c : docs) {
    const std::string toml = toml_of(c);
    EXPECT_EQ(read_toml(toml), c) << toml;
    // The strict reading must take what the writer produces and agree with the lenient one:
    // written files hold no older keys, so there is nothing to carry over.
    auto strict = BrivaneConfig::read_strict(toml);
    ASSERT_TRUE(strict) << strict.error().to_string();
    EXPECT_EQ(*strict, c);
    const std::string json = c.serialize_json();
    EXPECT_EQ(read_json(json), c) << json;
    EXPECT_EQ(read_json(json, bc::JsonReading::Untracked), c) << json;
    // The same JSON goes through the generic codec, first from text and then from an already
    // parsed value. These roads bypass from_json and must still end at an equal config.
    auto codec = skelder::json::from_text_tracked<BrivaneConfig>(json);
    ASSERT_TRUE(codec) << codec.error().to_string();
    EXPECT_EQ(*codec, c);
    auto value = skelder::json::from_value<BrivaneConfig>(skelder::json::Value::parse(json));
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(*value, c);
    // Written again, the same document (the ids of a kind may come in
    // another order).
    EXPECT_EQ(read_toml(toml_of(read_toml(toml))), c);
  }
}

// An outside TOML reader sees in each file exactly the values of the JSON
// form, less the JSON nulls that TOML cannot hold.
TEST(ConfigRootWrite, PythonTomllibReadsTheSameValues) {
  // A variant with several root keys put back to their defaults, so that Python also sees a
  // document where those keys are absent from both forms.
  BrivaneConfig tuned = rich_document();
  tuned.golfers.clear();
  tuned.simulation = {};
  tuned.mevo.clear();
  const BrivaneConfig docs[] = {BrivaneConfig{}, BrivaneConfig::default_document(), rich_document(), tuned};
  std::vector<std::string> lines;
  for (const auto& c : docs) {
    // One line per document, each a JSON object with the TOML text and the JSON text as string
    // literals. The script reads its input line by line, so neither text may contain a raw line
    // break.
    lines.push_back("{\"toml\":" + json_string(toml_of(c)) + ",\"json\":" + json_string(c.serialize_json()) + "}");
  }
  // strip() removes null members from objects at every depth before comparing. Python compares
  // dictionaries without regard to key order, so only names and values count, not the order in
  // which the two writers put them. A mismatch prints both sides with sorted keys.
  const auto run = brivane::testing::run_python(R"PY(import json, sys, tomllib
def strip(v):
    if isinstance(v, dict):
        return {k: strip(x) for k, x in v.items() if x is not None}
    if isinstance(v, list):
        return [strip(x) for x in v]
    return v
for line in open(sys.argv[1], encoding="utf-8"):
    case = json.loads(line)
    got = tomllib.loads(case["toml"])
    want = strip(json.loads(case["json"]))
    print("same" if got == want else "differs: " + json.dumps(got, sort_keys=True) + " != " + json.dumps(want, sort_keys=True))
)PY",
                                                 lines);
  // A script that fails to run stops the test here with its output, before the line comparison
  // could report a confusing difference.
  ASSERT_EQ(run.status, 0) << run.output;
  // Expects exactly one "same" per document, four in all, so a missing line fails as well as a
  // differing one.
  EXPECT_EQ(run.lines(), std::vector<std::string>(std::size(docs), "same")) << run.output;
}

// --- Lenient reading -------------------------------------------------------------

TEST(ConfigRootRead, EmptyDocumentsReadAsFieldDefaults) {
  // The third text has blanks around and inside the braces and takes the untracked road; all three
  // must give the same result as a default-constructed config.
  for (const auto& c : {read_toml(""), read_json("{}"), read_json(" { } ", bc::JsonReading::Untracked)}) {
    EXPECT_EQ(c, BrivaneConfig{});
    EXPECT_TRUE(c.webserver.empty());
    EXPECT_EQ(c.default_units, bc::UnitSystem::Imperial);
    EXPECT_EQ(c.shot_grouping, bc::ShotGrouping::BySet);
    EXPECT_TRUE(c.skp.is_default());
    EXPECT_FALSE(c.selected_golfer);
    EXPECT_TRUE(c.golfers.empty());
  }
}

// Collects what the settings logger writes while the object lives, by adding a sink to the logger
// shared under that name. Other sinks stay attached. Objects may overlap if they are destroyed in
// reverse order of creation, since each one puts back the level it found.
class CapturedLog {
 public:
  CapturedLog() : logger_(skelder::log::get("brivane::config")) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    // Level and message only: without the time stamp the captured text can be compared exactly.
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    level_ = logger_->level();
    // Trace lets every level through, so an empty text() means nothing at all was logged, not just
    // no warnings. The earlier level is saved on the line before and must be read first.
    logger_->set_level(spdlog::level::trace);
  }
  ~CapturedLog() {
    auto& sinks = logger_->sinks();
    // The sink writes into out_ by reference, so it has to leave the logger before out_ is
    // destroyed. The destructor body runs ahead of the members' own destruction, which gives that
    // order. Only this object's sink is erased.
    std::erase(sinks, sink_);
    logger_->set_level(level_);
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

TEST(ConfigRootRead, UnknownKeysAreDroppedWithOneWarningEach) {
  // Key names are case-sensitive, so `Default_units` is unknown. The empty [mevo] table is a known
  // key and brings no warning. The last line has a misspelt key inside a known section, which is
  // reported too.
  const std::string text =
      "Default_units = \"metric\"\n"
      "colour = \"red\"\n"
      "[mevo]\n"
      "[typo_section.0]\nname = \"x\"\n"
      "[mock_monitor.0]\nname = \"m\"\nshot_intervall_s = 5.0\n";
  CapturedLog log;
  const auto c = read_toml(text);
  EXPECT_EQ(c.default_units, bc::UnitSystem::Imperial);
  ASSERT_EQ(c.mock_monitor.size(), 1U);
  // The misspelt interval of 5.0 has no effect, and the field keeps its default of 30.
  EXPECT_EQ(c.mock_monitor.at("0").driver.shot_interval_s, 30.0);
  // For a plain key the place is that of the value: `Default_units` takes 13 columns and " = "
  // three more, so the value starts at column 17. An unknown table is placed at its header.
  EXPECT_EQ(log.text(),
            "warning settings: unknown key `Default_units` (line 1, column 17) is ignored and will be dropped at the next save\n"
            "warning settings: unknown key `colour` (line 2, column 10) is ignored and will be dropped at the next save\n"
            "warning settings: unknown key `typo_section` (line 4, column 1) is ignored and will be dropped at the next save\n"
            "warning settings: unknown key `shot_intervall_s` (line 8, column 20) is ignored and will be dropped at the next save\n");
  // Three and not four: this function looks at the root alone, and `shot_intervall_s` lies inside
  // a section.
  EXPECT_EQ(bc::unknown_root_keys(*bc::parse_toml(text)).size(), 3U);
  // A document the hub wrote, older keys included, warns of nothing.
  CapturedLog quiet;
  // The player line goes in front because the written text ends inside tables, where an appended
  // root key would belong to the last one.
  read_toml("player = { height = 170 }\n" + toml_of(rich_document()));
  EXPECT_EQ(quiet.text(), "");
}

TEST(ConfigRootRead, GsproSectionsTakeFreeIdsOnly) {
  // Each gspro section moves to openconnect_client under the same id unless that id is taken. Here
  // id 1 exists already, so "Current" stays and "Old one" is lost; id 2 is free, so "Old two"
  // moves with its address.
  const auto c = read_toml(
      "[gspro.1]\nname = \"Old one\"\n"
      "[gspro.2]\nname = \"Old two\"\naddress = \"127.0.0.1:999\"\n"
      "[openconnect_client.1]\nname = \"Current\"\n");
  ASSERT_EQ(c.openconnect_client.size(), 2U);
  EXPECT_EQ(c.openconnect_client.at("1").name, "Current");
  EXPECT_EQ(c.openconnect_client.at("2").name, "Old two");
  EXPECT_EQ(c.openconnect_client.at("2").driver.address, "127.0.0.1:999");
  const std::string toml = toml_of(c);
  // After one save the older key is gone from the file and the section stands under its current
  // name.
  EXPECT_EQ(toml.find("gspro"), std::string::npos) << toml;
  EXPECT_NE(toml.find("[openconnect_client.2]"), std::string::npos) << toml;
  // A settings post is carried over exactly like a file.
  const auto posted = read_json(
      R"({"openconnect_client":{"1":{"name":"Current"}},"gspro":{"1":{"name":"Old one"},)"
      R"("2":{"name":"Old two","address":"127.0.0.1:999"}}})");
  EXPECT_EQ(posted, c);
}

TEST(ConfigRootRead, TopLevelClubListsReplaceEveryClientsLists) {
  // Client "0" has its own lists and client "1" comes from a gspro section, so the test shows that
  // the root lists are applied after the carry-over and reach both. The root lists are put in
  // front of this text, as root keys must precede the first header.
  const std::string sections =
      "[openconnect_client.0]\nname = \"A\"\nchipping_clubs = [\"PW\"]\nputting_clubs = [\"LW\"]\n"
      "[gspro.1]\nname = \"B\"\n";
  auto c = read_toml("chipping_clubs = [\"GW\", \"SW\"]\n" + sections);
  for (const auto& id : {"0", "1"}) {
    EXPECT_EQ(c.openconnect_client.at(id).chipping_clubs, (std::vector<Club>{Club::GapWedge, Club::SandWedge})) << id;
  }
  // With no root putting_clubs, each client keeps what it had: its own LW for "0", the default
  // list for "1".
  EXPECT_EQ(c.openconnect_client.at("0").putting_clubs, std::vector<Club>{Club::LobWedge});
  EXPECT_EQ(c.openconnect_client.at("1").putting_clubs, bc::outputs::default_putting_clubs());

  // An empty root list is still a given list and empties the lists of every client, including
  // those with clubs of their own.
  c = read_toml("putting_clubs = []\nchipping_clubs = []\n" + sections);
  for (const auto& id : {"0", "1"}) {
    EXPECT_TRUE(c.openconnect_client.at(id).chipping_clubs.empty()) << id;
    EXPECT_TRUE(c.openconnect_client.at(id).putting_clubs.empty()) << id;
  }

  // Null in JSON counts as not given, unlike the empty list above: the client's PW survives.
  c = read_json(R"({"chipping_clubs":null,"putting_clubs":null,"openconnect_client":{"0":{"name":"A","chipping_clubs":["PW"]}}})");
  EXPECT_EQ(c.openconnect_client.at("0").chipping_clubs, std::vector<Club>{Club::PitchingWedge});
  EXPECT_EQ(c.openconnect_client.at("0").putting_clubs, bc::outputs::default_putting_clubs());
  // No client section: the lists go nowhere.
  EXPECT_EQ(read_toml("chipping_clubs = [\"GW\"]\n"), BrivaneConfig{});
}

TEST(ConfigRootRead, PlayerFactsGoIntoTheGolfers) {
  struct Case {
    const char* text;
    std::vector<bc::GolferRecord> golfers;
  };
  // Builds the expected record with only these three fields set; the rest must equal a default
  // GolferRecord, as whole records are compared.
  auto golfer = [](std::string name, std::optional<Sex> sex, std::optional<double> height) {
    bc::GolferRecord g;
    g.name = std::move(name);
    g.sex = sex;
    g.height = height;
    return g;
  };
  // Without any golfer, a height or a female sex makes one named "Golfer", while "male" alone
  // makes none. player.height wins over body_tracking.golfer_height, 160 over 170 in the fifth
  // row. Where golfers exist, only the first is filled in, and only where it has a gap: Ann gains
  // the sex but keeps her 175, and Bo stays as he is.
  const Case cases[] = {
      {"[player]\nsex = \"male\"\n", {}},
      {"[player]\nheight = 180\n", {golfer("Golfer", std::nullopt, 180.0)}},
      {"[body_tracking]\ngolfer_height = 180\n", {golfer("Golfer", std::nullopt, 180.0)}},
      {"[player]\nsex = \"female\"\n[body_tracking]\ngolfer_height = 170\n", {golfer("Golfer", Sex::Female, 170.0)}},
      {"[player]\nsex = \"female\"\nheight = 160\nshoe = 9\n[body_tracking]\ngolfer_height = 170\n",
       {golfer("Golfer", Sex::Female, 160.0)}},
      {"[player]\nsex = \"female\"\nheight = 160\n[[golfers]]\nname = \"Ann\"\nheight = 175\n[[golfers]]\nname = \"Bo\"\n",
       {golfer("Ann", Sex::Female, 175.0), golfer("Bo", std::nullopt, std::nullopt)}},
  };
  for (const auto& k : cases) {
    const auto c = read_toml(k.text);
    EXPECT_EQ(c.golfers, k.golfers) << k.text;
    // The height has moved to a golfer, so the older field must be empty afterwards, or the next
    // reader would find the fact in two places.
    EXPECT_FALSE(c.body_tracking.golfer_height) << k.text;
    const std::string toml = toml_of(c);
    EXPECT_EQ(toml.find("golfer_height"), std::string::npos) << toml;
    EXPECT_EQ(toml.find("player"), std::string::npos) << toml;
  }
  // The strict reading does not carry anything over.
  auto strict = BrivaneConfig::read_strict("[player]\nheight = 180\n[body_tracking]\ngolfer_height = 175\n");
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->golfers.empty());
  EXPECT_EQ(strict->body_tracking.golfer_height, 175.0);
}

TEST(ConfigRootRead, BodyTrackingOlderSwitch) {
  struct Case {
    const char* table;
    bc::BodyTrackingMode mode;
  };
  // `enabled = true` means historical mode only when no mode is given: in the second row the
  // explicit "off" wins. With neither key the mode is off.
  const Case cases[] = {
      {"enabled = true\n", bc::BodyTrackingMode::Historical},
      {"enabled = true\nmode = \"off\"\n", bc::BodyTrackingMode::Off},
      {"enabled = false\n", bc::BodyTrackingMode::Off},
      {"detect_every = 3\n", bc::BodyTrackingMode::Off},
  };
  for (const auto& k : cases) {
    const auto c = read_toml(std::string("[body_tracking]\n") + k.table);
    EXPECT_EQ(c.body_tracking.mode, k.mode) << k.table;
    // The older switch is read but never written, so one save leaves only `mode`.
    EXPECT_EQ(toml_of(c).find("enabled"), std::string::npos);
  }
}

TEST(ConfigRootRead, KindMapIdsAndRepeats) {
  // Ids are plain strings. The quoted "x.y" is a single id with a dot in it and must not become a
  // table y inside x, neither when read nor when written back.
  auto c = read_toml("[mevo.1]\nname = \"B\"\n[mevo.0]\nname = \"A\"\n[mevo.\"x.y\"]\nname = \"C\"\n");
  ASSERT_EQ(c.mevo.size(), 3U);
  EXPECT_EQ(c.mevo.at("x.y").name, "C");
  EXPECT_EQ(read_toml(toml_of(c)), c);
  // JSON can repeat an id: the later section stays.
  c = read_json(R"({"mevo":{"0":{"name":"A"},"0":{"name":"B"}}})");
  EXPECT_EQ(c.mevo.at("0").name, "B");
}

// The messages are compared by their beginnings. The path stands in front for errors in the older
// keys, as in "gspro.1.name: ", while errors in current root keys such as default_units or golfers
// begin with the message itself.
TEST(ConfigRootRead, JsonRefusals) {
  using bc::JsonReading;
  struct Case {
    const char* body;
    JsonReading reading;
    const char* starts;  // of the rendered message
  };
  // A repeated root key is refused even if its first value was null, and this holds for older keys
  // too. A wrong gspro name gives the path down to the field, whereas a wrong address is only
  // required to name the section. In the row where both mevo and gspro are 5, the gspro error is
  // the one reported although mevo stands first.
  const Case cases[] = {
      {R"({"mevo":{},"mevo":{}})", JsonReading::Tracked, "duplicate field `mevo`"},
      {R"({"player":null,"player":{}})", JsonReading::Tracked, "duplicate field `player`"},
      {R"({"gspro":{},"gspro":{}})", JsonReading::Untracked, "duplicate field `gspro`"},
      {"[]", JsonReading::Tracked, "invalid type: sequence, expected struct BrivaneConfigInput"},
      {"[]", JsonReading::Untracked, "invalid type: sequence, expected struct BrivaneConfigInput"},
      {R"({"gspro":{"1":{"name":5}}})", JsonReading::Tracked, "gspro.1.name: invalid type: integer `5`"},
      {R"({"gspro":{"1":{"name":"G","address":5}}})", JsonReading::Tracked, "gspro.1: "},
      {R"({"chipping_clubs":["GW","XX"]})", JsonReading::Tracked, "chipping_clubs[1]: "},
      {R"({"player":{"sex":"other"}})", JsonReading::Tracked, "player.sex: unknown variant `other`"},
      {R"({"gspro":null})", JsonReading::Tracked, "gspro: invalid type: null, expected a map"},
      {R"({"default_units":"Metric"})", JsonReading::Tracked, "unknown variant `Metric`, expected `imperial` or `metric`"},
      {R"({"simulation":{"mode":7}})", JsonReading::Tracked, "invalid type"},
      {R"({"golfers":[{"name":"A","sex":"x"}]})", JsonReading::Tracked, "unknown variant `x`"},
      // The older keys are read first, wherever they stand.
      {R"({"mevo":5,"gspro":5})", JsonReading::Tracked, "gspro: invalid type: integer `5`, expected a map"},
      {R"({"gspro":{"1":{"name":"G"}}, "mevo": [)", JsonReading::Tracked, "mevo"},
  };
  for (const auto& k : cases) {
    auto c = BrivaneConfig::from_json(k.body, k.reading);
    ASSERT_FALSE(c) << k.body;
    EXPECT_TRUE(c.error().with_path().starts_with(k.starts)) << k.body << "\n-> " << c.error().with_path();
  }
}

TEST(ConfigRootRead, JsonEnumeratedRootValuesAsSingleKeyObjects) {
  // An enumerated value may also be an object whose one key is the variant's name, with null or an
  // empty object as its content. No key, two keys or a number do not name one variant and are
  // refused.
  EXPECT_EQ(read_json(R"({"default_units":{"metric":null}})", bc::JsonReading::Untracked).default_units, bc::UnitSystem::Metric);
  EXPECT_EQ(read_json(R"({"shot_grouping":{"none":{}}})", bc::JsonReading::Untracked).shot_grouping, bc::ShotGrouping::None);
  EXPECT_FALSE(BrivaneConfig::from_json(R"({"default_units":{}})", bc::JsonReading::Tracked));
  EXPECT_FALSE(BrivaneConfig::from_json(R"({"default_units":{"metric":null,"imperial":null}})", bc::JsonReading::Tracked));
  EXPECT_FALSE(BrivaneConfig::from_json(R"({"default_units":1})", bc::JsonReading::Tracked));
}

// On the file's lenient reading, an older key's error names the key and the
// place; a root key's error is the message alone (the strict reading gives
// the place).
TEST(ConfigRootRead, TomlErrorsOfOlderAndRootKeys) {
  auto older = BrivaneConfig::from_toml("a = 1\n[gspro.1]\nname = 5\n");
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().to_string(), "line 3, column 8: invalid type: integer `5`, expected a string");
  EXPECT_EQ(older.error().path_text(), "gspro.1.name");

  auto root = BrivaneConfig::from_toml("a = 1\n[mevo.0]\nname = 5\n");
  ASSERT_FALSE(root);
  EXPECT_FALSE(root.error().position);
  EXPECT_TRUE(root.error().path.empty());
  auto strict = BrivaneConfig::read_strict("a = 1\n[mevo.0]\nname = 5\n");
  ASSERT_FALSE(strict);
  // Both readings give the same message; the strict one puts the place in front and also fills in
  // the path.
  EXPECT_EQ(strict.error().to_string(), "line 3, column 8: " + root.error().message);
  EXPECT_EQ(strict.error().path_text(), "mevo.0.name");
}

TEST(ConfigRootRead, OlderOneSectionWebserverFailsTheCurrentLayout) {
  // In the current layout the keys below webserver are ids, so `name` and `bind` are taken as two
  // sections that happen to be strings. That is why the refusal speaks of the section type.
  const std::string text = "[webserver]\nname = \"Web\"\nbind = \"0.0.0.0:80\"\n";
  auto c = BrivaneConfig::from_toml(text);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().message.find("struct WebserverSection"), std::string::npos) << c.error().message;
  // looks_like() tells the layouts apart on the parsed document: true for a single section
  // directly under webserver, false for sections under ids and false when webserver is no table at
  // all.
  EXPECT_TRUE(bc::LegacyBrivaneConfig::looks_like(*bc::parse_toml(text)));
  EXPECT_FALSE(bc::LegacyBrivaneConfig::looks_like(*bc::parse_toml("[webserver.0]\nname = \"a\"\nbind = \"b\"\n")));
  EXPECT_FALSE(bc::LegacyBrivaneConfig::looks_like(*bc::parse_toml("webserver = 1\n")));
}

// --- Strict reading and broken files -----------------------------------------------

TEST(ConfigRootStrict, RefusalsWithPlaceAndPath) {
  struct Case {
    std::string text;
    std::string report;  // to_string()
    std::string path;
  };
  // Columns point at the value, or at the header when the value is a table: `skp = 5` fails at
  // column 7, [[mevo]] at column 1. Variant names are matched by exact case. Double brackets make
  // a sequence, which no id map accepts. Elements of a list show in the path by index from zero,
  // so the second golfer is golfers[1].
  const Case cases[] = {
      {"default_units = \"Metric\"\n", "line 1, column 17: unknown variant `Metric`, expected `imperial` or `metric`", "default_units"},
      {"\nshot_grouping = \"By_Set\"\n", "line 2, column 17: unknown variant `By_Set`, expected one of `none`, `by_club`, `by_set`",
       "shot_grouping"},
      {"default_units = 1\n", "line 1, column 17: wanted string or table", "default_units"},
      {"shot_grouping = [\"none\"]\n", "line 1, column 17: wanted string or table", "shot_grouping"},
      {"skp = 5\n", "line 1, column 7: invalid type: integer `5`, expected struct SkpSection", "skp"},
      {"simulation = true\n", "line 1, column 14: invalid type: boolean `true`, expected struct SimulationSection", "simulation"},
      {"replay = \"r\"\n", "line 1, column 10: invalid type: string \"r\", expected struct ReplaySection", "replay"},
      {"body_tracking = 1.5\n", "line 1, column 17: invalid type: floating point `1.5`, expected struct BodyTrackingRaw",
       "body_tracking"},
      {"golfers = 1\n", "line 1, column 11: invalid type: integer `1`, expected a sequence", "golfers"},
      {"selected_golfer = 3\n", "line 1, column 19: invalid type: integer `3`, expected a string", "selected_golfer"},
      {"camera = \"c\"\n", "line 1, column 10: invalid type: string \"c\", expected a map", "camera"},
      {"[[mevo]]\nname = \"x\"\n", "line 1, column 1: invalid type: sequence, expected a map", "mevo"},
      {"[mevo.0]\nname = \"M\"\nlaunch_only_spin = \"x\"\n", "line 3, column 20: ", "mevo.0.launch_only_spin"},
      {"[[golfers]]\nname = \"A\"\n[[golfers]]\nname = 1\n", "line 4, column 8: invalid type: integer `1`, expected a string",
       "golfers[1].name"},
      {"[body_tracking]\nmode = \"sideways\"\n", "line 2, column 8: unknown variant `sideways`", "body_tracking.mode"},
  };
  for (const auto& k : cases) {
    auto c = BrivaneConfig::read_strict(k.text);
    ASSERT_FALSE(c) << k.text;
    // Compared by beginning, because some rows give only the place or the first part of the
    // message.
    EXPECT_TRUE(c.error().to_string().starts_with(k.report)) << k.text << "\n-> " << c.error().to_string();
    EXPECT_EQ(c.error().path_text(), k.path) << k.text;
    EXPECT_TRUE(c.error().position) << k.text;
    // The lenient reading refuses the same files.
    EXPECT_FALSE(BrivaneConfig::from_toml(k.text)) << k.text;
  }
}

TEST(ConfigRootRead, NumbersThatAreNoFiniteNumberReadFromAFileAndAreRefusedInJson) {
  // A file keeps them as typed (their checks judge them where they are
  // used), and writes them back unchanged.
  const std::string texts[] = {
      "[mock_monitor.0]\nname = \"M\"\nshot_interval_s = inf\n",
      "[mock_monitor.0]\nname = \"M\"\narm_delay_s = -inf\n",
      "[mevo.0]\nname = \"M\"\nlaunch_only_spin = nan\n",
      "[[golfers]]\nname = \"A\"\nheight = -inf\n",
      "[camera.c]\nname = \"C\"\nyaw_deg = inf\n",
  };
  for (const auto& text : texts) {
    auto c = BrivaneConfig::from_toml(text);
    ASSERT_TRUE(c) << text << "\n-> " << c.error().to_string();
    auto written = c->serialize_toml();
    ASSERT_TRUE(written);
    auto again = BrivaneConfig::from_toml(*written);
    ASSERT_TRUE(again) << *written;
    // The written texts are compared, not the configs: nan is unequal to itself, so two configs
    // that both hold it could never be shown equal field by field.
    EXPECT_EQ(again->serialize_toml(), written) << text;
  }
  auto spin = BrivaneConfig::from_toml("[mevo.0]\nname = \"M\"\nlaunch_only_spin = inf\n");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->mevo.at("0").launch_only_spin, std::numeric_limits<double>::infinity());
  // The same numbers in range read, write back and post back.
  auto fine = BrivaneConfig::from_toml("[mock_monitor.0]\nshot_interval_s = 5.5\n");
  ASSERT_TRUE(fine);
  auto posted = BrivaneConfig::from_json(fine->serialize_json(), bc::JsonReading::Tracked);
  ASSERT_TRUE(posted);
  EXPECT_EQ(*posted, *fine);
  // JSON has no such numbers; one too large for a double is refused.
  EXPECT_FALSE(BrivaneConfig::from_json("{\"mock_monitor\":{\"0\":{\"shot_interval_s\":1e999}}}", bc::JsonReading::Tracked));
  EXPECT_FALSE(BrivaneConfig::from_json("{\"mock_monitor\":{\"0\":{\"shot_interval_s\":1e999}}}", bc::JsonReading::Untracked));
}

TEST(ConfigRootRead, TextsBeyondTheirLimitAreRefusedWithTheirPlace) {
  struct Case {
    std::string text;
    std::string report;  // to_string()
    std::string path;
  };
  // One character past the limit of 128; the last check of this test shows that exactly 128 is
  // still accepted.
  const std::string name(129, 'n');
  // The other texts are one past their limits as well, 256 against 255 and 4097 against 4096. The
  // place is that of the text itself: the second host begins at column 23. The gspro name is
  // checked after the move, so its path names openconnect_client and the report has no line or
  // column.
  const Case cases[] = {
      {"[mock_monitor.0]\nname = \"" + name + "\"\n", "line 2, column 8: name: must be at most 128 characters long",
       "mock_monitor.0.name"},
      {"[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:5880\"\nallowed_hosts = [\"a\", \"" + std::string(256, 'h') +
           "\"]\n",
       "line 4, column 23: value: must be at most 255 characters long", "webserver.0.allowed_hosts[1]"},
      {"[replay]\nclip_dir = \"" + std::string(4097, 'p') + "\"\n",
       "line 2, column 12: clip_dir: must be at most 4096 characters long", "replay.clip_dir"},
      // A text carried over from an older key is judged where it lands.
      {"[gspro.0]\nname = \"" + name + "\"\n", "name: must be at most 128 characters long",
       "openconnect_client.0.name"},
  };
  for (const auto& k : cases) {
    auto c = BrivaneConfig::from_toml(k.text);
    ASSERT_FALSE(c) << k.text;
    EXPECT_EQ(c.error().to_string(), k.report) << k.path;
    EXPECT_EQ(c.error().path_text(), k.path);
  }
  EXPECT_TRUE(BrivaneConfig::from_toml("[mock_monitor.0]\nname = \"" + std::string(128, 'n') + "\"\n"));
}

// The values given to the older keys have the wrong types on purpose. The strict reading succeeds
// all the same, which shows that it does not look at them; the client section after them is read
// as usual.
TEST(ConfigRootStrict, OlderAndUnknownKeysAreSkipped) {
  auto c = BrivaneConfig::read_strict(
      "gspro = 5\nchipping_clubs = \"x\"\nplayer = []\nDefault_units = 1\n[openconnect_client.0]\nname = \"A\"\n");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->openconnect_client.size(), 1U);
  EXPECT_EQ(c->default_units, bc::UnitSystem::Imperial);
}

// Files that do not parse, or hold values no reading takes: every reading
// refuses them with a place in the text, and none crashes.
TEST(ConfigRootStrict, BrokenFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t line;
    bool syntax;  // refused by the TOML parser itself
  };
  // Builds tables nested 50000 deep, each the value of b in the one around it; with a depth of two
  // it would give {b = {b = 1}}. The text is well-formed TOML, so any refusal comes from the
  // depth.
  auto nested_tables = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "{b = ";
    s += "1";
    for (int i = 0; i < 50000; ++i) s += "}";
    return s;
  };
  // The byte C3 opens a two-byte UTF-8 character, but 28 cannot continue one. 4294967296 is 2 to
  // the power 32, one more than 32 bits hold, and parses well as TOML, so it fails only when read
  // as keep_shots; the twenty-digit number already fails in the parser. For a repeated table or
  // key, the expected line is that of the second one.
  const Case cases[] = {
      {"table twice", "[mevo.0]\nname = \"a\"\n[mevo.0]\nname = \"b\"\n", 3, true},
      {"key twice", "default_units = \"metric\"\ndefault_units = \"metric\"\n", 2, true},
      {"invalid UTF-8", "a = 1\n[mevo.0]\nname = \"\xC3\x28\"\n", 3, true},
      {"integer beyond 64 bits", "[replay]\nkeep_shots = 99999999999999999999\n", 2, true},
      {"deep nesting", "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n", 1, true},
      {"deep inline tables", "a = " + nested_tables() + "\n", 1, true},
      {"unterminated string", "\n\nname = \"abc\n", 3, true},
      {"keep_shots negative", "[replay]\nkeep_shots = -1\n", 2, false},
      {"keep_shots beyond 32 bits", "[replay]\nkeep_shots = 4294967296\n", 2, false},
      {"detect_every as float", "[body_tracking]\ndetect_every = 1.5\n", 2, false},
      {"altitude nonsense", "[simulation]\naltitude = \"high\"\n", 2, false},
      {"club code", "[[golfers]]\nname = \"A\"\nbag = [\"DR\", 7]\n", 3, false},
      {"golfer as text", "golfers = [\"Ann\"]\n", 1, false},
  };
  for (const auto& k : cases) {
    auto lenient = BrivaneConfig::from_toml(k.text);
    auto strict = BrivaneConfig::read_strict(k.text);
    ASSERT_FALSE(lenient) << k.what;
    ASSERT_FALSE(strict) << k.what;
    EXPECT_FALSE(strict.error().message.empty()) << k.what;
    // Must stop the test when there is no position, as the next line reads through it.
    ASSERT_TRUE(strict.error().position) << k.what << ": " << strict.error().to_string();
    EXPECT_EQ(strict.error().position->line, k.line) << k.what << ": " << strict.error().to_string();
    if (k.syntax) {
      // The parser's refusal is the same whatever reads the file.
      EXPECT_EQ(lenient.error(), strict.error()) << k.what;
      auto legacy = bc::LegacyBrivaneConfig::deserialize(k.text);
      ASSERT_FALSE(legacy) << k.what;
      EXPECT_EQ(legacy.error(), strict.error()) << k.what;
    } else {
      // A root key's value: the lenient reading gives the message alone
      // (enumerated values in its own dialect).
      EXPECT_FALSE(lenient.error().message.empty()) << k.what;
      EXPECT_FALSE(lenient.error().position) << k.what;
      EXPECT_TRUE(lenient.error().path.empty()) << k.what;
    }
  }
}

// --- Older one-section layout -------------------------------------------------------

TEST(ConfigRootLegacy, ReadsTheNineKeys) {
  // An empty text is valid here too and gives defaults that include both club lists, while
  // webserver stays unset because it is a single optional section in this layout.
  auto empty = bc::LegacyBrivaneConfig::deserialize("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, bc::LegacyBrivaneConfig{});
  EXPECT_EQ(empty->chipping_clubs, (std::vector<Club>{Club::GapWedge, Club::SandWedge, Club::LobWedge}));
  EXPECT_EQ(empty->putting_clubs, std::vector<Club>{Club::Putter});
  EXPECT_FALSE(empty->webserver);

  // `golfers` and the r10 name hold values of the wrong type, yet the text is accepted: this
  // layout does not read those keys. The club list that is given replaces the default, and the
  // missing one keeps it.
  auto c = bc::LegacyBrivaneConfig::deserialize(
      "default_units = \"metric\"\n"
      "chipping_clubs = [\"SW\"]\n"
      "golfers = 5\n"
      "[webserver]\nname = \"Web\"\nbind = \"0.0.0.0:8080\"\n"
      "[gspro.0]\nname = \"GSPro\"\n"
      "[r10.0]\nname = 7\n"
      "[mock_monitor.m]\nname = \"Mock\"\n"
      "[random_club.0]\nname = \"R\"\n"
      "[mevo.0]\nname = \"Radar\"\n");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->default_units, bc::UnitSystem::Metric);
  EXPECT_EQ(c->chipping_clubs, std::vector<Club>{Club::SandWedge});
  EXPECT_EQ(c->putting_clubs, std::vector<Club>{Club::Putter});
  ASSERT_TRUE(c->webserver);
  // Only name and bind were given, so both allow lists must be empty.
  EXPECT_EQ(*c->webserver, (bc::WebserverSection{"Web", "0.0.0.0:8080", {}, {}}));
  EXPECT_EQ(c->gspro.at("0").name, "GSPro");
  EXPECT_EQ(c->mock_monitor.at("m").name, "Mock");
  EXPECT_EQ(c->random_club.at("0").name, "R");
  EXPECT_EQ(c->mevo.at("0").name, "Radar");
}

TEST(ConfigRootLegacy, RefusalsNameTheKeyAndPlace) {
  struct Case {
    const char* text;
    const char* report;
    const char* path;
  };
  // A missing field has no value to point at, so its path ends at the section, `webserver`, and
  // the report gives the message without a place. In the last row the second club starts at column
  // 24, after the key, the bracket and "PT".
  const Case cases[] = {
      {"[gspro.0]\nname = \"G\"\nchipping_clubs = 3\n", "line 3, column 18: invalid type: integer `3`, expected a sequence",
       "gspro.0.chipping_clubs"},
      {"gspro = [1]\n", "line 1, column 9: invalid type: sequence, expected a map", "gspro"},
      {"[webserver]\nname = \"Web\"\n", "missing field `bind`", "webserver"},
      {"default_units = \"Metric\"\n", "line 1, column 17: unknown variant `Metric`", "default_units"},
      {"putting_clubs = [\"PT\", \"XX\"]\n", "line 1, column 24: ", "putting_clubs[1]"},
  };
  for (const auto& k : cases) {
    auto c = bc::LegacyBrivaneConfig::deserialize(k.text);
    ASSERT_FALSE(c) << k.text;
    // Accepts either form of the report: the rendered text with its place in front, or the bare
    // message as long as a position is known. The second form serves the missing `bind` row.
    EXPECT_TRUE(c.error().to_string().starts_with(k.report) ||
                (c.error().message.starts_with(k.report) && c.error().position))
        << k.text << "\n-> " << c.error().to_string();
    EXPECT_EQ(c.error().path_text(), k.path) << k.text;
    EXPECT_TRUE(c.error().position) << k.text;
  }
}

}  // namespace
