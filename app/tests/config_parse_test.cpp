// The settings file reader: the current layout and its warnings,
// the older layout converted, refused files explained, key_position and the
// client section ids.

#include "brivane/app/state/config_parse.hpp"

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/config/devices.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/config/routes.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/config.hpp"

namespace brivane::state {
void PrintTo(const TextPlace& p, std::ostream* os) { *os << "line " << p.line << ", column " << p.column; }
}  // namespace brivane::state

namespace {

namespace bc = brivane::config;
namespace st = brivane::state;
using bc::BrivaneConfig;
using skelder::types::Club;
using Lines = std::vector<std::string>;

// The log target handed to each LogCapture below. It has to match the target the settings reader
// logs under, or the expected lines are not captured.
constexpr std::string_view kTarget = "brivane::state::config";
constexpr std::string_view kPath = "/home/ann/.config/brivane/config.toml";
// An owning copy of kPath, so that the expected messages can be put together with +.
const std::string kPathText(kPath);

// What one call of the reader gave: the document or its error text, and the log lines it wrote on
// the way. The tests compare the whole list of lines, so an extra warning fails them just as a
// lost one does.
struct Parsed {
  std::expected<BrivaneConfig, std::string> result;
  Lines lines;
};

// Reads the text under the fixed path kPath. The capture has to exist before parse is called,
// because the lines are logged during that call; they are collected before the capture goes out of
// scope.
Parsed run(std::string_view text) {
  brivane::testing::LogCapture capture(kTarget);
  auto result = st::parse(kPath, text);
  return Parsed{std::move(result), capture.lines()};
}

// A captured line is the level word, a space and the message. These helpers build that form, so a
// test states the message alone.
std::string info(std::string_view message) { return "info " + std::string(message); }
std::string warning(std::string_view message) { return "warning " + std::string(message); }
std::string loaded() { return info("loaded config from " + kPathText); }
// The line logged for a refused file. Most callers pass the error of the result itself, which ties
// the log and the returned text to the same wording.
std::string refused(std::string_view message) { return warning("failed to parse " + kPathText + ": " + std::string(message)); }

// The error text of a driver settings record read from a section's JSON object.
template <class Driver>
std::string driver_error_text(const skelder::json::Value& object) {
  // The record is expected not to read. ASSERT_FALSE cannot be used in a function that returns a
  // value, so the test goes on after a failure here, and the return below must not ask a good
  // result for its error.
  auto r = skelder::config::from_map<Driver>(object);
  EXPECT_FALSE(r);
  return r ? std::string() : r.error().to_string();
}

// --- Stage 1: the current layout -------------------------------------------------

constexpr std::string_view kCurrent = R"(default_units = "metric"
colour = "green"

[player]
height = 180

[simulation]
mode = "force"

[webserver.0]
name = "Web Server"
bind = "0.0.0.0:5880"

[mevo.0]
name = "Radar"
address = "192.168.2.1:5100"
track_pct = 50.0

[mock_monitor.m]
name = "Mock"
shot_interval_s = 12.5

[openconnect_client.0]
name = "GSPro"
address = "127.0.0.1:921"

[gspro.1]
name = "Older GSPro"

[random_club.0]
name = "Random"
)";

TEST(ConfigParseCurrent, ValidFileIsTheDocumentReadersDocumentWithTheInfoLineOnly) {
  // The document reader run directly on the same text is the reference: parse may add log lines,
  // but it must hand back an equal document.
  auto want = BrivaneConfig::from_toml(kCurrent);
  ASSERT_TRUE(want) << want.error().to_string();
  const Parsed r = run(kCurrent);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(*r.result, *want);
  // One line in all, so neither the [gspro.1] table nor the root key colour causes a warning.
  EXPECT_EQ(r.lines, Lines{loaded()});
  // What the document's reader carries over is there: the gspro table, the
  // player's height.
  EXPECT_EQ(r.result->openconnect_client.at("1").name, "Older GSPro");
  // The file has a [player] table and no golfers, so the single golfer here is made from it. The
  // size is asserted first because the next line indexes the list.
  ASSERT_EQ(r.result->golfers.size(), 1u);
  EXPECT_EQ(r.result->golfers[0].height, 180.0);
}

// No text is not an error: the result equals a default-constructed document, and the file is still
// logged as loaded.
TEST(ConfigParseCurrent, EmptyTextIsAnEmptyCurrentDocument) {
  const Parsed r = run("");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(*r.result, BrivaneConfig{});
  EXPECT_EQ(r.lines, Lines{loaded()});
}

// Sections under gspro are merged into openconnect_client by id. Id 1 is in both tables, so the
// openconnect_client section wins although it is written later, and one warning says so. Id 2 has
// no counterpart and moves over quietly, which leaves two sections.
TEST(ConfigParseCurrent, IdUnderGsproAndOpenConnectClientWarnsAndTheClientSectionStays) {
  const Parsed r = run(
      "[gspro.1]\nname = \"Old one\"\n"
      "[openconnect_client.1]\nname = \"Current\"\n"
      "[gspro.2]\nname = \"Old two\"\n");
  ASSERT_TRUE(r.result) << r.result.error();
  // The list needs parentheses of its own: the preprocessor splits macro arguments at commas
  // inside braces. Lists with a single line have no such comma and go without.
  EXPECT_EQ(r.lines, (Lines{loaded(), warning(kPathText +
                                               ": [gspro.1] and [openconnect_client.1] are both set; "
                                               "using [openconnect_client.1]")}));
  EXPECT_EQ(r.result->openconnect_client.size(), 2u);
  EXPECT_EQ(r.result->openconnect_client.at("1").name, "Current");
  EXPECT_EQ(r.result->openconnect_client.at("2").name, "Old two");
}

// The older table name alone is accepted without remark; the warning is about an id being set
// twice, not about the use of gspro.
TEST(ConfigParseCurrent, GsproAloneGivesNoWarning) {
  const Parsed r = run("[gspro.2]\nname = \"Old two\"\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.lines, Lines{loaded()});
  EXPECT_EQ(r.result->openconnect_client.at("2").name, "Old two");
}

// Ids are compared as text, so "10" comes before "9" because '1' sorts before '9'. Both tables
// write 9 first, so warnings in file order would fail here.
TEST(ConfigParseCurrent, DuplicateIdWarningsComeInByteOrderOfTheIds) {
  const Parsed r = run(
      "[gspro.9]\nname = \"a\"\n[gspro.10]\nname = \"b\"\n"
      "[openconnect_client.9]\nname = \"c\"\n[openconnect_client.10]\nname = \"d\"\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.lines,
            (Lines{loaded(),
                   warning(kPathText + ": [gspro.10] and [openconnect_client.10] are both set; using [openconnect_client.10]"),
                   warning(kPathText + ": [gspro.9] and [openconnect_client.9] are both set; using [openconnect_client.9]")}));
}

// One case per check: a file whose document trips that check only, and the
// warning it gives (the check's own text inside it).
TEST(ConfigParseCurrent, EachCheckFindingIsOneWarningAndTheDocumentStaysAsWritten) {
  struct Case {
    const char* what;
    const char* text;
    // Builds the expected message from the document that was read. Where a check has its own
    // wording the case calls that check, so a change of wording there does not break this test;
    // the other cases ignore the argument and spell the text out.
    std::function<std::string(const BrivaneConfig&)> warning;
  };
  const std::vector<Case> cases{
      {"impact lead", "[mevo.0]\nname = \"M\"\nimpact_lead_s = 9.0\n",
       [](const BrivaneConfig& c) {
         // value() relies on the check having a finding for this text: 9.0 s is above the limit of
         // 5 s.
         return kPathText + ": " + bc::rules::impact_lead_error(c).value() + "; the device default is used";
       }},
      {"simulator route",
       "[pureplay_accessory.0]\nname = \"A\"\n[openconnect_client.0]\nname = \"G\"\nfull_monitor = \"pureplay_accessory.0\"\n",
       [](const BrivaneConfig&) {
         return kPathText +
                ": openconnect_client.0 is routed to a Pureplay Accessory card, whose shots no output takes; that route "
                "passes nothing";
       }},
      {"device", "[mock_monitor.0]\nname = \"M\"\nshot_interval_s = -1.0\n",
       [](const BrivaneConfig&) {
         // The accepted range is 0 to 86400, and the case's -1.0 lies just under it.
         return kPathText + ": mock_monitor.0: shot_interval_s: must be 0 to 86400; that card does not start until it is fixed";
       }},
      {"simulator link", "[openconnect_client.0]\nname = \"G\"\naddress = \"localhost:921\"\n",
       [](const BrivaneConfig&) {
         // A host name is not accepted in place of an IP address, so "localhost:921" trips this
         // check even though its port is well formed.
         return kPathText +
                ": openconnect_client.0: address: must be ip:port, e.g. 127.0.0.1:921; that card does not start until it "
                "is fixed";
       }},
      {"camera", "[camera.0]\nname = \"C\"\nrotation_deg = 45\n",
       [](const BrivaneConfig& c) {
         // The ending is shared by the camera settings, so it lists the fallback of each one,
         // although here only the rotation of 45 is at fault.
         return kPathText + ": " + bc::rules::camera_error(c).value() +
                "; that setting is not used (latency 0, no rotation, 0 degrees)";
       }},
      {"golfer", "[[golfers]]\nname = \"Ann\"\nheight = 20.0\n",
       [](const BrivaneConfig& c) { return kPathText + ": " + bc::rules::golfer_error(c).value() + "; no height is used"; }},
      {"body tracking", "[body_tracking]\nmin_score = 2.0\n",
       [](const BrivaneConfig& c) {
         return kPathText + ": [body_tracking] " + c.body_tracking.error().value() + "; the default is used";
       }},
      {"replay", "[replay]\nkeep_shots = 0\n",
       [](const BrivaneConfig& c) {
         // As with the camera, one ending covers the whole section: it gives the limits for the
         // rolls and the replay start too, although only keep_shots = 0 is out of range.
         return kPathText + ": [replay] " + c.replay.error().value() +
                "; keep_shots is held to 1 to 1000, each roll to 0 to 10 s, and the replay start to 0 to 10 s";
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The plain reader applies no limits of these checks, so equality with its document proves
    // that parse warns without correcting: keep_shots = 0, for example, is still 0 in the result.
    auto want = BrivaneConfig::from_toml(k.text);
    ASSERT_TRUE(want) << want.error().to_string();
    const Parsed r = run(k.text);
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ(*r.result, *want);
    // Exactly two lines: the loaded line first, then the one finding. A text that tripped a second
    // check would fail here.
    EXPECT_EQ(r.lines, (Lines{loaded(), warning(k.warning(*r.result))}));
  }
}

// The warning speaks of the device default, but the document keeps 7.5. Whoever uses the value has
// to apply the default; the reader does not write it in.
TEST(ConfigParseCurrent, ImpactLeadAboveItsLimitIsKeptAsWritten) {
  const Parsed r = run("[r10.0]\nname = \"R10\"\nimpact_lead_s = 7.5\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.result->r10.at("0").impact_lead_s, 7.5);
  // Asserted before lines[1] is read, since a missing warning would make that index run past the
  // end.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_TRUE(r.lines[1].ends_with("; the device default is used")) << r.lines[1];
  EXPECT_EQ(r.lines[1], warning(kPathText + ": r10.0: impact_lead_s 7.5 is outside 0 to 5 s; the device default is used"));
}

TEST(ConfigParseCurrent, ChecksWarnInTheOrderOfThePart) {
  // The sections stand in the reverse of the order in which their warnings are expected, so
  // warnings given in file order would fail. The text trips the duplicate id, the impact lead, two
  // routes, a device, a camera, a golfer, body tracking and the replay.
  const std::string text =
      "[replay]\nkeep_shots = 0\n"
      "[body_tracking]\nmin_score = 2.0\n"
      "[[golfers]]\nname = \"Ann\"\nheight = 20.0\n"
      "[camera.0]\nname = \"C\"\nrotation_deg = 45\n"
      "[mock_monitor.0]\nname = \"M\"\nshot_interval_s = -1.0\n"
      "[pureplay_accessory.0]\nname = \"A\"\n"
      "[pureplay.1]\nname = \"P\"\nputting_monitor = \"pureplay_accessory.0\"\n"
      "[openconnect_client.0]\nname = \"G\"\nfull_monitor = \"pureplay_accessory.0\"\n"
      "[mevo.0]\nname = \"M\"\nimpact_lead_s = 9.0\n"
      "[gspro.0]\nname = \"Older\"\n";
  const Parsed r = run(text);
  ASSERT_TRUE(r.result) << r.result.error();
  // One fragment per expected warning, picked so that it tells that warning from its neighbours.
  // The two routed outputs have an entry each, the openconnect_client one before the pureplay one.
  const std::vector<std::string_view> in_order{
      "[gspro.0] and [openconnect_client.0]",
      "; the device default is used",
      "openconnect_client.0 is routed",
      "pureplay.1 is routed",
      "; that card does not start until it is fixed",
      "; that setting is not used",
      "; no height is used",
      "[body_tracking]",
      "[replay]",
  };
  // Nine fragments and the loaded line make ten lines. This must be an ASSERT, because the loop
  // below indexes the lines by position; the printed list shows which warning is missing or extra.
  ASSERT_EQ(r.lines.size(), in_order.size() + 1) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(r.lines[0], loaded());
  for (std::size_t i = 0; i < in_order.size(); ++i) {
    EXPECT_TRUE(r.lines[i + 1].starts_with("warning " + kPathText + ": ")) << r.lines[i + 1];
    EXPECT_NE(r.lines[i + 1].find(in_order[i]), std::string::npos) << i << ": " << r.lines[i + 1];
  }
}

// A web server bind no server can start from is a settings error at the
// bind's place, and the file is not refused for it: the rest of it is in
// effect (the other cards, the golfers, the general settings), the bind is
// kept as written, and only that card stays off.
TEST(ConfigParseCurrent, AWebServerBindThatIsNoAddressIsASettingsErrorAtItsPlaceAndTheFileLoads) {
  // Appended after the text of a case, never put before it, so that the line numbers expected for
  // the bind are not shifted. It holds a section, a card and a golfer whose values are looked for
  // in the result.
  const std::string rest =
      "\n[simulation]\nmode = \"force\"\n\n[mock_monitor.0]\nname = \"Range mock\"\nshot_interval_s = 12.5\n\n"
      "[[golfers]]\nname = \"Ann\"\n";
  const std::string consequence = "; that card does not start until it is fixed";
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  const std::string form = "bind: must be ip:port, e.g. 127.0.0.1:5880";
  // The place is that of the value, not of the key: in bind = "x" the opening quote is the eighth
  // character. The padded case has two spaces, the key, three spaces, the equals sign and three
  // more spaces, which puts the quote at column 14. In the last case b is reported before a, so
  // these errors follow the file and not the order of the ids.
  const Case cases[] = {
      {"[webserver.0]\nname = \"W\"\nbind = \"127.0.0.1:99999\"\n", {"line 3, column 8: webserver.0: " + form}},
      {"[webserver.0]\nname = \"W\"\nbind = \"127.0.0:5880\"\n", {"line 3, column 8: webserver.0: " + form}},
      {"[webserver.0]\nname = \"W\"\nbind = \"nonsense\"\n", {"line 3, column 8: webserver.0: " + form}},
      {"[webserver.0]\nname = \"W\"\nbind = \"\"\n", {"line 3, column 8: webserver.0: " + form}},
      {"[webserver.0]\nname = \"W\"\nbind = \"localhost:5880\"\n", {"line 3, column 8: webserver.0: " + form}},
      {"[mevo.0]\nname = \"M\"\n\n[webserver.1]\nname = \"W\"\n  bind   =   \"127.0.0.1:99999\"\n",
       {"line 6, column 14: webserver.1: " + form}},
      // Each one, in the order written; a good one between them is quiet.
      {"[webserver.b]\nname = \"B\"\nbind = \"x\"\n[webserver.c]\nname = \"C\"\nbind = \"127.0.0.1:5881\"\n"
       "[webserver.a]\nname = \"A\"\nbind = \"y\"\n",
       {"line 3, column 8: webserver.b: " + form, "line 9, column 8: webserver.a: " + form}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const Parsed r = run(k.text + rest);
    ASSERT_TRUE(r.result) << r.result.error();
    // The loaded line comes first even with a bad bind, since the file counts as read; one warning
    // per listed error follows.
    Lines want{loaded()};
    for (const auto& e : k.errors) want.push_back(warning(kPathText + ": " + e + consequence));
    EXPECT_EQ(r.lines, want);
    // Equality with the plain reader's document shows that the bad bind is still there as written.
    // The checks after it name parts of the appended text, to show that the sections after the bad
    // one were read.
    auto as_read = BrivaneConfig::from_toml(k.text + rest);
    ASSERT_TRUE(as_read) << as_read.error().to_string();
    EXPECT_EQ(*r.result, *as_read);
    EXPECT_EQ(r.result->simulation.mode, bc::SimMode::Force);
    EXPECT_EQ(r.result->mock_monitor.at("0").name, "Range mock");
    ASSERT_EQ(r.result->golfers.size(), 1u);
    EXPECT_EQ(r.result->golfers[0].name, "Ann");
  }
  // Port 0 is a port (one the system picks); the wildcard and IPv6 read.
  for (const char* bind : {"127.0.0.1:0", "0.0.0.0:5880", "[::1]:5880", "[::]:5880"}) {
    // The same trailing text is used as above, so the bind is the one thing that differs from the
    // refused forms, and the single loaded line means it was accepted.
    const Parsed r = run(std::string("[webserver.0]\nname = \"W\"\nbind = \"") + bind + "\"\n" + rest);
    ASSERT_TRUE(r.result) << bind;
    EXPECT_EQ(r.lines, Lines{loaded()}) << bind;
  }
}

// --- Stage 2: the older layout --------------------------------------------------

constexpr std::string_view kOlder = R"(default_units = "metric"
chipping_clubs = ["SW"]
golfers = 5
colour = "green"

[simulation]
mode = "force"

[webserver]
name = "Old Web"
bind = "0.0.0.0:8080"

[gspro.0]
name = "GSPro"
address = "127.0.0.1:921"
chipping_clubs = ["LW"]
putting_clubs = []

[gspro.7]
name = "Second"

[mevo.0]
name = "Radar"
impact_lead_s = 9.0

[mock_monitor.m]
name = "Mock"
shot_interval_s = -1.0

[random_club.0]
name = "Random"

[r10.0]
name = "Garmin"

[replay]
keep_shots = 0
)";

TEST(ConfigParseOlder, SingletonWebserverFileIsConverted) {
  // The older reader run directly supplies the sections that the conversion takes over unchanged,
  // so their fields need not be listed here.
  auto old = bc::LegacyBrivaneConfig::deserialize(kOlder);
  ASSERT_TRUE(old) << old.error().to_string();

  // Starts from the defaults. What is not set below is expected to stay at its default after the
  // conversion, even where the file has a value for it.
  BrivaneConfig want;
  want.default_units = bc::UnitSystem::Metric;
  want.simulation = old->simulation;
  EXPECT_EQ(want.simulation.mode, bc::SimMode::Force);
  // The single [webserver] table has no id of its own and becomes section "0".
  want.webserver.emplace("0", bc::WebserverSection{"Old Web", "0.0.0.0:8080", {}, {}});
  want.mevo = old->mevo;
  want.mock_monitor = old->mock_monitor;
  want.random_club = old->random_club;
  // The older gspro table becomes openconnect_client with its ids kept, here 0 and 7.
  want.openconnect_client = old->gspro;
  // The club lists are decided at the root of the older layout and written into every client
  // section. The root list SW replaces the LW of section 0. The root has no putting_clubs, so the
  // putter is filled in, even over the empty list that section 0 wrote.
  for (auto& [id, s] : want.openconnect_client) {
    s.chipping_clubs = {Club::SandWedge};
    s.putting_clubs = {Club::Putter};
  }

  const Parsed r = run(kOlder);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(*r.result, want);
  // Named pieces, besides the whole.
  EXPECT_EQ(r.result->webserver.size(), 1u);
  EXPECT_EQ(r.result->webserver.at("0"), (bc::WebserverSection{"Old Web", "0.0.0.0:8080", {}, {}}));
  EXPECT_EQ(r.result->openconnect_client.at("0").name, "GSPro");
  EXPECT_EQ(r.result->openconnect_client.at("0").chipping_clubs, std::vector<Club>{Club::SandWedge});
  EXPECT_EQ(r.result->openconnect_client.at("7").putting_clubs, std::vector<Club>{Club::Putter});
  // An impact lead of 9.0 would earn a warning in the current layout. The conversion keeps the
  // value and gives no warning for it.
  EXPECT_EQ(r.result->mevo.at("0").impact_lead_s, 9.0);
  // The conversion drops these three: the file has an [r10.0] section, golfers = 5 and keep_shots
  // = 0, yet the result holds no r10 card, no golfer and a default replay section.
  EXPECT_TRUE(r.result->r10.empty());
  EXPECT_TRUE(r.result->golfers.empty());
  EXPECT_EQ(r.result->replay, bc::ReplaySection{});
  // One info line, and none of the checks' warnings.
  EXPECT_EQ(r.lines, Lines{info("loaded config from " + kPathText + " (singleton [webserver])")});
}

// With no club lists at the root the defaults are used, and they still overwrite what the section
// says: neither its LW nor its empty putting list survives.
TEST(ConfigParseOlder, WithoutClubListsTheDefaultListsReplaceTheSectionsOwn) {
  const Parsed r = run(
      "[webserver]\nname = \"W\"\nbind = \"127.0.0.1:1\"\n"
      "[gspro.0]\nname = \"G\"\nchipping_clubs = [\"LW\"]\nputting_clubs = []\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.result->openconnect_client.at("0").chipping_clubs, bc::outputs::default_chipping_clubs());
  EXPECT_EQ(r.result->openconnect_client.at("0").putting_clubs, bc::outputs::default_putting_clubs());
  // The text does not set default_units, so this is the value the conversion falls back to.
  EXPECT_EQ(r.result->default_units, bc::UnitSystem::Imperial);
}

// The conversion puts in a name where the older file has an empty one; the bind is carried over as
// it is.
TEST(ConfigParseOlder, EmptyNameBecomesWebServer) {
  const Parsed r = run("[webserver]\nname = \"\"\nbind = \"0.0.0.0:8080\"\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.result->webserver.at("0"), (bc::WebserverSection{"Web Server", "0.0.0.0:8080", {}, {}}));
  // A blank name is not empty text: it stays.
  const Parsed blank = run("[webserver]\nname = \" \"\nbind = \"0.0.0.0:8080\"\n");
  ASSERT_TRUE(blank.result) << blank.result.error();
  EXPECT_EQ(blank.result->webserver.at("0").name, " ");
}

TEST(ConfigParseOlder, WebserverTablesThatAreNotTheOlderLayout) {
  // Read in the current layout when nothing else is wrong.
  for (const char* text : {"[webserver]\n[webserver.0]\nname = \"W\"\nbind = \"127.0.0.1:5880\"\n", "[webserver]\n"}) {
    // A [webserver] header with no name or bind beneath it is also valid in the current layout,
    // where the table holds sections by id. The log line has no "(singleton [webserver])" ending,
    // which shows that no conversion took place.
    SCOPED_TRACE(text);
    const Parsed r = run(text);
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ(r.lines, Lines{loaded()});
  }
  // With a value the current layout refuses, they are refused, not converted.
  for (const char* text : {"mevo = 5\n[webserver]\n[webserver.0]\nname = \"W\"\nbind = \"b\"\n", "mevo = 5\n[webserver]\n"}) {
    SCOPED_TRACE(text);
    const Parsed r = run(text);
    ASSERT_FALSE(r.result);
    // Column 8 is the 5 in "mevo = 5". The message is about that value and does not mention the
    // webserver table, whose shape is not at fault.
    EXPECT_EQ(r.result.error(), "line 1, column 8: invalid type: integer `5`, expected a map");
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
  }
}

TEST(ConfigParseRefused, ATextBeyondItsLimitIsRefusedInEitherLayout) {
  // One character more than the 128 that are allowed.
  const std::string name(129, 'n');
  struct Case {
    std::string text;
    std::string message;
  };
  // In the current layout the error has the place of the value. In the older one it has no place
  // and names webserver.0, the id the single table gets in the conversion and one that is not in
  // the file.
  const Case cases[] = {
      {"[mock_monitor.0]\nname = \"" + name + "\"\n", "line 2, column 8: name: must be at most 128 characters long"},
      {"[webserver]\nname = \"" + name + "\"\nbind = \"0.0.0.0:8080\"\n",
       "webserver.0: name: must be at most 128 characters long"},
  };
  for (const auto& k : cases) {
    const Parsed r = run(k.text);
    ASSERT_FALSE(r.result) << k.text;
    EXPECT_EQ(r.result.error(), k.message);
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
  }
}

TEST(ConfigParseRefused, ACountBeyondItsBoundIsRefusedWithItsPlace) {
  // Joins part(0) to part(n - 1), so a case can number its sections or leave out the comma before
  // the first item.
  const auto repeated = [](std::size_t n, const std::function<std::string(std::size_t)>& part) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part(i);
    return out;
  };
  // A list of n items "h", each starting 5 columns after the one before. This gives the columns
  // expected below: after "allowed_hosts = [" the first item is at column 18, so the 65th, the
  // first one too many, is at 18 + 5 * 64 = 338.
  const auto list = [&](std::size_t n) {
    return "[" + repeated(n, [](std::size_t i) { return std::string(i > 0 ? ", " : "") + "\"h\""; }) + "]";
  };
  const std::string web = "[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:5880\"\n";
  // One line just under 16 MiB, made of millions of zeros. Reserving the space first keeps the
  // growing string from being copied again and again.
  std::string sixteen_mib = "x = [0";
  sixteen_mib.reserve(16 * 1024 * 1024);
  while (sixteen_mib.size() + 4 < 16 * 1024 * 1024) sixteen_mib += ",0";
  sixteen_mib += "]\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a long section id", "[mock_monitor." + std::string(10 * 1024, 'I') + "]\nname = \"M\"\n",
       "line 1, column 1: mock_monitor: section id: must be at most 255 characters long"},
      {"cards of a kind", repeated(33, [](std::size_t i) { return "[mock_monitor." + std::to_string(i) + "]\n"; }),
       "line 33, column 1: mock_monitor: at most 32 cards of one kind"},
      {"cards in all",
       web + repeated(32, [](std::size_t i) { return "[mock_monitor." + std::to_string(i) + "]\n"; }) +
           repeated(32, [](std::size_t i) { return "[camera." + std::to_string(i) + "]\nname = \"C\"\n"; }),
       "line 98, column 1: cards: at most 64 in all"},
      {"golfers", repeated(1001, [](std::size_t) { return std::string("[[golfers]]\nname = \"G\"\n"); }),
       "line 2001, column 1: golfers: at most 1000 golfers"},
      {"allowed hosts", web + "allowed_hosts = " + list(65) + "\n",
       "line 4, column 338: webserver.0: allowed_hosts: at most 64 items"},
      {"allowed origins", web + "allowed_origins = " + list(100) + "\n",
       "line 4, column 340: webserver.0: allowed_origins: at most 64 items"},
      {"a golfer's bag", "[[golfers]]\nname = \"G\"\nbag = [" + repeated(65, [](std::size_t i) {
         // Items here are 6 columns apart and the first is at column 8, so the 65th is at 8 + 6 *
         // 64 = 392.
         return std::string(i > 0 ? ", " : "") + "\"DR\"";
       }) + "]\n",
       "line 3, column 392: golfers[0]: bag: at most 64 items"},
      {"an unknown key's list of 16 MiB", sixteen_mib,
       "line 1, column " + std::to_string(6 + 2 * 524287) + ": a settings document holds at most 524288 values"},
      // The older layout is held to the same bounds.
      {"the older layout", "[webserver]\nname = \"Web\"\nbind = \"127.0.0.1:5880\"\nallowed_hosts = " + list(65) + "\n",
       "webserver.0: allowed_hosts: at most 64 items"},
  };
  for (const auto& k : cases) {
    const Parsed r = run(k.text);
    ASSERT_FALSE(r.result) << k.what;
    EXPECT_EQ(r.result.error(), k.message) << k.what;
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())}) << k.what;
  }
  // At the bounds, the file is read.
  EXPECT_TRUE(run(web + "allowed_hosts = " + list(64) + "\n" +
                  repeated(31, [](std::size_t i) { return "[mock_monitor." + std::to_string(i) + "]\n"; }))
                  .result);
}

TEST(ConfigParseOlder, OlderFileThatTheOldReaderRefusesIsRefused) {
  const std::string text = "mevo = 5\n[webserver]\nname = \"W\"\nbind = \"b\"\n";
  // Makes sure of the premise: the older reader fails on this text too, so there is nothing to
  // convert.
  ASSERT_FALSE(bc::LegacyBrivaneConfig::deserialize(text));
  const Parsed r = run(text);
  ASSERT_FALSE(r.result);
  // With both layouts failing, the message still carries a line and a column, unlike the limit
  // errors found after a conversion.
  EXPECT_EQ(r.result.error(), "line 1, column 8: invalid type: integer `5`, expected a map");
  EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
}

// --- Stage 3: refused files -----------------------------------------------------

TEST(ConfigParseRefused, TextThatIsNotTomlGivesTheReadersMessageWithItsPlace) {
  struct Case {
    const char* text;
    const char* prefix;
  };
  // A prefix that ends after "column " leaves the column open; the comparison with the TOML
  // reader's own position below settles it.
  const Case cases[] = {
      {"= 1\n", "line 1, column 1: "},
      {"[", "line 1, column 1: "},
      {"a = 1\nb = \n", "line 2, column "},
      {"a = 1\na = 2\n", "line 2, column "},
      {"\xff\n", "line 1, column 1: "},
      {"x = \"\xc3\xa9\xc3\xa9\" \"\n", "line 1, column "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    // The TOML reader's own error is the source of the expected text. Its position is optional, so
    // it is asserted before it is used.
    auto reader = bc::parse_toml(k.text);
    ASSERT_FALSE(reader);
    ASSERT_TRUE(reader.error().position);
    const Parsed r = run(k.text);
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(r.result.error().starts_with(k.prefix)) << r.result.error();
    // The reader's message is passed on unchanged after the place; nothing is said about sections,
    // since there is no document to find them in.
    EXPECT_EQ(r.result.error(), "line " + std::to_string(reader.error().position->line) + ", column " +
                                    std::to_string(reader.error().position->column) + ": " + reader.error().message);
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
  }
}

TEST(ConfigParseRefused, ColumnsCountCharacters) {
  // Two two-byte characters before the stray quote: column 10, not 12.
  const Parsed r = run("x = \"\xc3\xa9\xc3\xa9\" \"\n");
  ASSERT_FALSE(r.result);
  // The opening quote is column 5, the two characters are 6 and 7, the closing quote is 8 and the
  // space is 9.
  EXPECT_TRUE(r.result.error().starts_with("line 1, column 10: ")) << r.result.error();
}

TEST(ConfigParseRefused, DriverSettingOfTheWrongTypeIsReportedAtItsKeyLine) {
  const std::string text =
      "[webserver.0]\nname = \"W\"\nbind = \"b\"\n"
      "\n"
      "[mevo.0]\n"
      "name = \"Radar\"\n"
      "  track_pct = \"high\"\n";
  // The same section as a JSON object, without the faulty driver setting corrected. Reading it
  // gives the driver's own error text, so the test does not have to repeat that wording.
  skelder::json::Value object = skelder::json::Value::object();
  object["name"] = "Radar";
  object["track_pct"] = "high";
  const std::string error = driver_error_text<morvel::config::Config>(object);
  EXPECT_TRUE(error.starts_with("track_pct: ")) << error;

  const Parsed r = run(text);
  ASSERT_FALSE(r.result);
  // The driver's text has neither section nor place; parse adds both. Column 3 is where the
  // indented key starts, whereas the document reader's errors point at the value.
  EXPECT_EQ(r.result.error(), "line 7, column 3: mevo.0: " + error);
  EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
}

TEST(ConfigParseRefused, FirstFailingSectionInIndexOrderAndKindOrder) {
  struct Case {
    const char* what;
    const char* text;
    const char* starts_with;
  };
  // The expected section is often not the first in the text. Ids go by number, so mevo.2 is
  // reported before mevo.10, though both the file and byte order have 10 first. Kinds have a fixed
  // order: mevo and mock_monitor come before r10, and square before exputt. A value of the right
  // type but out of range, such as 500.0, does not count as failing here. An inline section has no
  // header line to point at, so the search moves on.
  const Case cases[] = {
      {"ids 10 and 2", "[mevo.10]\nname = \"a\"\ntrack_pct = \"x\"\n[mevo.2]\nname = \"b\"\ntrack_pct = \"y\"\n",
       "line 6, column 1: mevo.2: track_pct: "},
      {"r10 before mevo in the text",
       "[r10.0]\nname = \"r\"\naim_offset_deg = \"x\"\n[mevo.5]\nname = \"m\"\ntee_height = 7\n",
       "line 6, column 1: mevo.5: tee_height: "},
      {"mock monitor before r10", "[r10.0]\naim_offset_deg = \"x\"\n[mock_monitor.0]\narm_delay_s = \"soon\"\n",
       "line 4, column 1: mock_monitor.0: arm_delay_s: "},
      {"a setting that reads but fails its check is passed over",
       "[mevo.0]\nname = \"m\"\ntrack_pct = 500.0\n[r10.0]\nname = \"r\"\naim_offset_deg = \"x\"\n",
       "line 6, column 1: r10.0: aim_offset_deg: "},
      {"square before exputt", "[square.0]\nname = \"s\"\n\n[exputt.0]\naddress = 5\n[square.1]\nname = \"t\"\nclub = 5\n",
       "line 8, column 1: square.1: club: "},
      {"exputt", "[exputt.0]\nname = \"e\"\naddress = 5\n", "line 3, column 1: exputt.0: address: "},
      {"trackball, nested key: the header's place",
       "[trackball.0]\nname = \"t\"\n[trackball.0.tuning]\nface_max = \"x\"\n",
       "line 1, column 1: trackball.0: tuning.face_max: "},
      {"trackball, flat key", "[trackball.0]\nname = \"t\"\ncpi = \"many\"\n", "line 3, column 1: trackball.0: cpi: "},
      {"an inline section gives no message; the next one does",
       "mevo = { 0 = { name = \"a\", track_pct = \"x\" } }\n[r10.0]\nname = \"r\"\naim_offset_deg = \"x\"\n",
       "line 4, column 1: r10.0: aim_offset_deg: "},
      {"a section that is no table is passed over",
       "[mevo]\n0 = 5\n[r10.0]\nname = \"r\"\naim_offset_deg = \"x\"\n", "line 5, column 1: r10.0: aim_offset_deg: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Parsed r = run(k.text);
    ASSERT_FALSE(r.result);
    // Just the start is compared: place, section and setting. The driver's wording after that is
    // left free.
    EXPECT_TRUE(r.result.error().starts_with(k.starts_with)) << r.result.error();
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
  }
}

TEST(ConfigParseRefused, WithoutAFailingDriverSectionTheStrictReadersMessageIsGiven) {
  // Texts in which the search for a failing driver section finds nothing to report, each for a
  // different reason, so parse has to fall back on the strict reader.
  const char* texts[] = {
      // A section's own key of the wrong type: its driver settings read.
      "[webserver.0]\nname = \"W\"\nbind = \"b\"\n[mevo.0]\nname = 5\n",
      // Only an inline section fails.
      "mevo = { 0 = { name = \"a\", track_pct = \"x\" } }\n",
      // A web server section without its bind.
      "[webserver.0]\nname = \"W\"\n",
      "default_units = \"Metric\"\n",
      "[[golfers]]\nname = 5\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The expected text is the strict reader's error as it stands, place included. Asserting the
    // position first makes sure the message can name a line.
    auto strict = BrivaneConfig::read_strict(text);
    ASSERT_FALSE(strict);
    ASSERT_TRUE(strict.error().position);
    const Parsed r = run(text);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), strict.error().to_string());
    EXPECT_TRUE(r.result.error().starts_with("line ")) << r.result.error();
    EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
  }
}

TEST(ConfigParseRefused, WhenTheStrictReaderReadsTheFirstErrorIsGiven) {
  // The older root key `gspro` is read by the document's reader only.
  const std::string text = "[gspro.1]\nname = 5\n";
  auto first = BrivaneConfig::from_toml(text);
  ASSERT_FALSE(first);
  // The premise of this case: the strict reader accepts the text, so it has no error to offer, and
  // the error of the first reading is the one left to give.
  ASSERT_TRUE(BrivaneConfig::read_strict(text));
  const Parsed r = run(text);
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error(), first.error().to_string());
  EXPECT_TRUE(r.result.error().starts_with("line 2, column 8: ")) << r.result.error();
  EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
}

// Braces and backslashes in the path must reach the log unchanged. A path used as part of a format
// string would have its {} taken for a placeholder. The capture is made here because run always
// uses kPath.
TEST(ConfigParseRefused, ThePathIsOnlyText) {
  brivane::testing::LogCapture capture(kTarget);
  auto r = st::parse("C:\\{id}\\{}.toml", "= 1\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(capture.lines(), Lines{warning("failed to parse C:\\{id}\\{}.toml: " + r.error())});
}

// --- key_position ----------------------------------------------------------------

TEST(ConfigParseKeyPosition, HeaderAndKeyLines) {
  const std::string text =
      "[mevo.0]\n"              // 1
      "name = \"A\"\n"          // 2
      "    address = \"x\"\n"   // 3
      "key2 = 1\n"              // 4
      "key=2\n"                 // 5
      "\ttabbed = 3\n"          // 6
      "[r10.0]\n"               // 7
      "other = 1\n"             // 8
      "  [square.0]  \r\n"      // 9
      "[ exputt.0 ]\n"          // 10
      "[camera.0]";             // 11
  struct Case {
    const char* table;
    // Without a key the place of the table's header is asked for.
    std::optional<std::string_view> key;
    // Empty when the table's header is not found. A key that is not found gives the header's place
    // instead.
    std::optional<st::TextPlace> want;
  };
  const Case cases[] = {
      {"mevo.0", std::nullopt, st::TextPlace{1, 1}},
      {"mevo.0", "name", st::TextPlace{2, 1}},
      {"mevo.0", "address", st::TextPlace{3, 5}},
      {"mevo.0", "key", st::TextPlace{5, 1}},
      {"mevo.0", "tabbed", st::TextPlace{6, 2}},
      {"mevo.0", "other", st::TextPlace{1, 1}},
      {"mevo.0", "missing", st::TextPlace{1, 1}},
      {"r10.0", "other", st::TextPlace{8, 1}},
      {"r10.0", "name", st::TextPlace{7, 1}},
      {"square.0", std::nullopt, st::TextPlace{9, 1}},
      {"square.0", "other", st::TextPlace{9, 1}},
      {"exputt.0", std::nullopt, std::nullopt},
      {"camera.0", "x", st::TextPlace{11, 1}},
      {"trackball.0", std::nullopt, std::nullopt},
      {"mevo", std::nullopt, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.table) + " " + std::string(k.key.value_or("-")));
    EXPECT_EQ(st::key_position(text, k.table, k.key), k.want);
  }
}

TEST(ConfigParseKeyPosition, FirstHeaderCountsAndCrLfLinesWork) {
  const std::string text = "a = 1\r\n[mevo.0]\r\n  name = 1\r\n[mevo.0]\r\nname = 2\r\n";
  EXPECT_EQ(st::key_position(text, "mevo.0", std::nullopt), (st::TextPlace{2, 1}));
  EXPECT_EQ(st::key_position(text, "mevo.0", "name"), (st::TextPlace{3, 3}));
  // With no header there is nothing to fall back on, so asking for a key gives no place either.
  EXPECT_EQ(st::key_position("", "mevo.0", "name"), std::nullopt);
  // A key given by its dotted path is looked for as written.
  EXPECT_EQ(st::key_position("[t.0]\ntuning.face_max = 1\n", "t.0", "tuning.face_max"), (st::TextPlace{2, 1}));
}

// --- ClientSectionIndices ---------------------------------------------------------

TEST(ConfigParseClientSectionIndices, IdsOfTheTwoTables) {
  struct Case {
    const char* text;
    std::set<std::string> gspro, openconnect_client;
  };
  // Just the ids count, not what they hold: a section with a wrong value, a number or a list still
  // gives its id. Text that is not TOML gives two empty sets, with no error. A gspro that is no
  // table empties both sets, even though openconnect_client.0 is well formed.
  const Case cases[] = {
      {"[gspro.b]\n[gspro.a]\nname = 5\n[openconnect_client.x]\n[mevo.0]\n", {"a", "b"}, {"x"}},
      {"gspro = { \"1\" = 5, \"10\" = [] }\n", {"1", "10"}, {}},
      {"[openconnect_client.0]\n", {}, {"0"}},
      {"a = 1\n", {}, {}},
      {"", {}, {}},
      {"not toml [\n", {}, {}},
      {"gspro = 5\n[openconnect_client.0]\n", {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const auto ids = st::ClientSectionIndices::read(k.text);
    EXPECT_EQ(ids.gspro, k.gspro);
    EXPECT_EQ(ids.openconnect_client, k.openconnect_client);
  }
}

TEST(ConfigParseClientSectionIndices, WarnNamesEachIdInBothInByteOrder) {
  // The first set is gspro, the second openconnect_client. Just 9 and 10 are in both; 1 and x, and
  // 2 and y, are each in one set and must not be named.
  const st::ClientSectionIndices ids{{"1", "10", "9", "x"}, {"10", "9", "y", "2"}};
  brivane::testing::LogCapture capture(kTarget);
  // The path is put in front of the message as given. There is no loaded line here, because warn
  // is called without a file being read.
  ids.warn("cfg.toml");
  EXPECT_EQ(capture.lines(),
            (Lines{warning("cfg.toml: [gspro.10] and [openconnect_client.10] are both set; using [openconnect_client.10]"),
                   warning("cfg.toml: [gspro.9] and [openconnect_client.9] are both set; using [openconnect_client.9]")}));
}

// --- Any bytes ---------------------------------------------------------------------

TEST(ConfigParseAnyText, OddTextsGiveADocumentOrAMessage) {
  // The length is given because a string built from "\0" alone would end at the zero byte and be
  // empty.
  const std::string texts[] = {
      std::string("\0", 1),
      "[mevo.0]\n[mevo.0.x]\n[mevo.0.x.y]\nname = 1\n",
      "[webserver]\nname = 1\nbind = []\n",
      "[webserver]\n0 = 1\n",
      "webserver = []\n",
      "[[mevo]]\n",
      "[mevo.\"\"]\ntrack_pct = \"x\"\n",
      "\n\n\n[mevo.0]\ntrack_pct = { a = 1 }\n",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const Parsed r = run(text);
    // Either outcome is accepted for these texts. What is held to is that a refusal has a message
    // and is logged exactly once, and that reading the text does not end the test program.
    if (!r.result) {
      EXPECT_FALSE(r.result.error().empty());
      EXPECT_EQ(r.lines, Lines{refused(r.result.error())});
    }
  }
}

}  // namespace
