// The settings checks (driver settings, cameras) and the impact leads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_checks.hpp"
#include "skelder/net.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

namespace bc = brivane::config;
namespace il = brivane::config::impact_lead;
namespace rules = brivane::config::rules;
using bc::BrivaneConfig;

using brivane::testing::kNaN;
using brivane::testing::kInf;

// Everything but track_pct keeps its new-section value, so the driver check has one thing to
// refuse. The allowed range is 0 to 100, hence 120 by default; a test that needs a second refused
// value passes its own.
bc::devices::MevoSection bad_mevo(double track_pct = 120) {
  auto s = bc::devices::MevoSection::new_section();
  s.driver.track_pct = track_pct;
  return s;
}

// An aim offset of 20 degrees is refused by the driver check. The tests look only at the card name
// in front of the message, not at the wording of this rule.
bc::devices::R10Section bad_r10() {
  auto s = bc::devices::R10Section::new_section();
  s.driver.aim_offset_deg = 20;
  return s;
}

// A negative shot interval is the one refused setting here; the rest are the section's defaults,
// which pass.
bc::devices::MockMonitorSection bad_mock() {
  bc::devices::MockMonitorSection s;
  s.driver.shot_interval_s = -1;
  return s;
}

// A rotation of 45 degrees is refused by camera_error, while a default camera section passes.
bc::CameraSection bad_camera() {
  bc::CameraSection s;
  s.rotation_deg = 45;
  return s;
}

// Makes a missing message comparable as text. Without it, a test that looks for a prefix would
// read an empty optional when the check unexpectedly finds nothing.
std::string msg(const std::optional<std::string>& m) { return m ? *m : std::string("<none>"); }

// --- Driver settings ---------------------------------------------------------------

TEST(SettingsChecksDevices, NoneWhenEverySectionPasses) {
  BrivaneConfig c = BrivaneConfig::default_document();
  c.mevo["0"] = bc::devices::MevoSection::new_section();
  c.r10["0"] = bc::devices::R10Section::new_section();
  c.mock_monitor["0"] = {};
  EXPECT_EQ(rules::device_error(c), std::nullopt);
  // A document with no sections at all has nothing to check and passes as well.
  EXPECT_EQ(rules::device_error(BrivaneConfig{}), std::nullopt);
}

TEST(SettingsChecksDevices, MessageNamesTheCard) {
  BrivaneConfig c;
  c.mevo["0"] = bad_mevo();
  EXPECT_EQ(msg(rules::device_error(c)), "mevo.0: track_pct: must be 0 to 100");
}

TEST(SettingsChecksDevices, SectionsInIndexOrder) {
  BrivaneConfig c;
  c.mevo["10"] = bad_mevo();
  c.mevo["2"] = bad_mevo();
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  // Sections go by number here: 2 comes before 10, although "10" sorts first as text.
  EXPECT_EQ(msg(rules::device_error(c)).rfind("mevo.2: ", 0), 0u) << msg(rules::device_error(c));
}

TEST(SettingsChecksDevices, KindOrderMevoMockR10) {
  BrivaneConfig c;
  // The kinds are spoilt from the last reported to the first. Each earlier mistake stays in the
  // document, so each new message shows that its kind is checked ahead of those already there.
  c.r10["0"] = bad_r10();
  ASSERT_EQ(msg(rules::device_error(c)).rfind("r10.0: ", 0), 0u) << msg(rules::device_error(c));
  c.mock_monitor["0"] = bad_mock();
  EXPECT_EQ(msg(rules::device_error(c)).rfind("mock_monitor.0: ", 0), 0u) << msg(rules::device_error(c));
  c.mevo["0"] = bad_mevo();
  EXPECT_EQ(msg(rules::device_error(c)).rfind("mevo.0: ", 0), 0u) << msg(rules::device_error(c));
}

TEST(SettingsChecksDevices, TurnedOffSectionIsChecked) {
  BrivaneConfig c;
  c.mevo["0"] = bad_mevo();
  // Being turned off does not excuse a section: the message is the same as for an enabled one.
  c.mevo["0"].enabled = false;
  EXPECT_EQ(msg(rules::device_error(c)), "mevo.0: track_pct: must be 0 to 100");
}

TEST(SettingsChecksDevices, SimulatorLinksAreCheckedAfterTheDevices) {
  BrivaneConfig c;
  c.openconnect_server["0"] = bc::outputs::OpenConnectServerSection::new_section();
  c.openconnect_server["0"].impact_lead_s = 9;  // not a driver setting, and not this check's
  c.pureplay_accessory["0"] = bc::outputs::PureplayAccessorySection::new_section();
  EXPECT_EQ(rules::device_error(c), std::nullopt);

  struct Case {
    const char* what;
    // Runs on a copy of c. Where c has no such section, as for openconnect_client and pureplay,
    // the index operator adds a default one and only the spoilt setting is wrong.
    std::function<void(BrivaneConfig&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"server bind", [](BrivaneConfig& d) { d.openconnect_server["0"].driver.bind = "0.0.0.0:99999"; },
       "openconnect_server.0: bind: must be ip:port, e.g. 0.0.0.0:921"},
      {"client address", [](BrivaneConfig& d) { d.openconnect_client["0"].driver.address = "localhost:921"; },
       "openconnect_client.0: address: must be ip:port, e.g. 127.0.0.1:921"},
      {"pureplay address", [](BrivaneConfig& d) { d.pureplay["0"].driver.address = "not an address"; },
       "pureplay.0: address: must be ip:port, e.g. 127.0.0.1:9760"},
      {"accessory address", [](BrivaneConfig& d) { d.pureplay_accessory["0"].driver.address = "127.0.0.1"; },
       "pureplay_accessory.0: address: must be ip:port, e.g. 127.0.0.1:9770"},
      // A device card comes first.
      {"device first",
       [](BrivaneConfig& d) {
         // Both settings are refused on their own. Only the trackball's message comes back, since
         // the check stops at the first mistake and devices go before simulator links.
         d.pureplay["0"].driver.address = "x";
         d.trackball["0"].driver.detector.cpi = -1;
       },
       "trackball.0: cpi: must be greater than 0"},
  };
  for (const auto& k : cases) {
    // Each case starts from the clean c. On a shared document an earlier mistake would stay and
    // could hide the one under test.
    BrivaneConfig spoilt = c;
    k.spoil(spoilt);
    EXPECT_EQ(msg(rules::device_error(spoilt)), k.message) << k.what;
    // Unchanged against the settings in force, it passes a save.
    EXPECT_EQ(rules::changed_device_error(spoilt, spoilt), std::nullopt) << k.what;
  }
}

TEST(SettingsChecksDevices, ChangedOnlyReportsWhatThePostChanged) {
  BrivaneConfig previous;
  previous.mevo["0"] = bad_mevo();
  // The copy already holds the refused track_pct of 120. What passes below passes because it is
  // unchanged, not because it is valid.
  BrivaneConfig posted = previous;
  posted.mevo["0"].name = "renamed";  // not a driver setting
  EXPECT_EQ(rules::changed_device_error(posted, previous), std::nullopt);

  // 120 and 130 are both out of range; it is the change between them that makes the setting count.
  posted.mevo["0"].driver.track_pct = 130;
  EXPECT_EQ(msg(rules::changed_device_error(posted, previous)), "mevo.0: track_pct: must be 0 to 100");

  // A new section is checked as a whole.
  BrivaneConfig added = previous;
  // The value equals the 120 that mevo.0 already has, but previous has no mevo.1 to compare with,
  // so nothing in the new section is excused.
  added.mevo["1"] = bad_mevo();
  EXPECT_EQ(msg(rules::changed_device_error(added, previous)), "mevo.1: track_pct: must be 0 to 100");

  // The previous section of another id does not count.
  BrivaneConfig moved;
  moved.mevo["1"] = bad_mevo();
  EXPECT_EQ(msg(rules::changed_device_error(moved, previous)), "mevo.1: track_pct: must be 0 to 100");

  // A refused setting of the previous document in another kind's section
  // with the same id does not excuse this one.
  BrivaneConfig other;
  other.mock_monitor["0"] = bad_mock();
  BrivaneConfig posted_mock = other;
  // mock_monitor goes before r10 in the kind order and is still wrong, but it is unchanged and so
  // skipped. The first message is therefore r10.0's.
  posted_mock.r10["0"] = bad_r10();
  EXPECT_EQ(msg(rules::changed_device_error(posted_mock, other)).rfind("r10.0: ", 0), 0u);
}

// --- Cameras ------------------------------------------------------------------------

TEST(SettingsChecksCamera, VideoModes) {
  // Case, outer spaces, spaces around the separators, a plus sign and a fractional rate are
  // accepted, and so is the multiplication sign (bytes C3 97) for the x. That literal is split
  // because a hex escape takes in every hex digit after it, so the 480 would otherwise become part
  // of it.
  for (const char* good : {"auto", " AUTO ", "1280x720@120", "1280 X 720 @ 59.94", "640\xC3\x97"
                                                                                 "480@30",
                           "+640x+480@+30"}) {
    EXPECT_EQ(rules::video_mode_error(good), std::nullopt) << good;
  }
  // Covers missing parts, zero and negative numbers, an infinite rate, a width too large for a
  // 32-bit integer, a wrong separator and text after `auto`. A parser that stops at the first odd
  // character would let the last one through.
  for (const char* bad : {"", "fast", "1280x720", "1280x720@", "0x720@30", "1280x0@30", "1280x720@0", "1280x720@-5",
                          "1280x720@inf", "-1x720@30", "99999999999x720@30", "1280*720@30", "autox"}) {
    const auto error = rules::video_mode_error(bad);
    // Has to be an ASSERT: it leaves the test before the next statement reads an optional that is
    // empty.
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(*error, std::string("invalid argument: video mode `") + bad +
                          "`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120");
  }
}

TEST(SettingsChecksCamera, ByteOrderOfIds) {
  BrivaneConfig c;
  c.camera["0"] = bc::CameraSection{};
  EXPECT_EQ(rules::camera_error(c), std::nullopt);
  c.camera["2"] = bad_camera();
  c.camera["10"] = bad_camera();
  c.camera["10"].enabled = false;
  // Cameras go in byte order: "10" before "2", since '1' sorts before '2'. That differs from
  // device_error, which puts 2 before 10. camera.10 is also off, so this shows that disabled
  // cameras are checked too.
  EXPECT_EQ(msg(rules::camera_error(c)).rfind("camera.10: ", 0), 0u) << msg(rules::camera_error(c));
}

// --- Impact leads --------------------------------------------------------------------

TEST(SettingsChecksImpactLead, Validity) {
  struct Case {
    std::optional<double> lead;
    bool valid;
  };
  // Both ends belong to the range and an unset lead is valid. -0.0 equals 0 and passes, while
  // -1e-300 is truly below it. NaN compares false with everything, so a check that only rejects
  // "below 0" or "above 5" would let it in.
  const std::vector<Case> cases{
      {std::nullopt, true}, {0.0, true},    {-0.0, true},  {2.5, true},  {5.0, true},  {5.0001, false},
      {-0.1, false},        {-1e-300, false}, {kNaN, false}, {kInf, false}, {-kInf, false}, {7.5, false},
  };
  for (const auto& c : cases) {
    // to_string writes six decimals, so -1e-300 appears in the trace as -0.000000, just as -0.0
    // does.
    SCOPED_TRACE(c.lead ? std::to_string(*c.lead) : "unset");
    EXPECT_EQ(il::impact_lead_valid(c.lead), c.valid);
    // The yes-or-no check and the message must agree: a message exists exactly when the lead is
    // not valid.
    EXPECT_EQ(il::impact_lead_error("mevo.0", c.lead).has_value(), !c.valid);
  }
}

TEST(SettingsChecksImpactLead, Messages) {
  struct Case {
    double lead;
    const char* text;
  };
  // Fixes how the number is written: no trailing zeros (6, not 6.0), no exponent even for 1e21,
  // "NaN" with capitals and "inf" without. Stream output or to_string would give other texts.
  const std::vector<Case> cases{
      {7.5, "mevo.0: impact_lead_s 7.5 is outside 0 to 5 s"},
      {6, "mevo.0: impact_lead_s 6 is outside 0 to 5 s"},
      {-0.1, "mevo.0: impact_lead_s -0.1 is outside 0 to 5 s"},
      {5.0001, "mevo.0: impact_lead_s 5.0001 is outside 0 to 5 s"},
      {1e21, "mevo.0: impact_lead_s 1000000000000000000000 is outside 0 to 5 s"},
      {kNaN, "mevo.0: impact_lead_s NaN is outside 0 to 5 s"},
      {kInf, "mevo.0: impact_lead_s inf is outside 0 to 5 s"},
      {-kInf, "mevo.0: impact_lead_s -inf is outside 0 to 5 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(il::impact_lead_error("mevo.0", c.lead)), c.text);
  // The name is written as given.
  EXPECT_EQ(msg(il::impact_lead_error("My Mevo", 8.0)), "My Mevo: impact_lead_s 8 is outside 0 to 5 s");
}

TEST(SettingsChecksImpactLead, DefaultPerKind) {
  struct Case {
    const char* kind;
    std::optional<double> lead;
  };
  // The kind has to match exactly. Another case, a trailing space or a whole card key such as
  // "mevo.0" falls through to the general 1.5. An empty result for autochip and trackball means
  // that they have no lead at all, which is not the same as a lead of 0.
  const std::vector<Case> cases{
      {"mevo", 0.0},
      {"mock_monitor", 0.0},
      {"pureplay_accessory", 0.9},
      {"exputt", 0.5},
      {"square", 1.0},
      {"r10", 2.0},
      {"openconnect_server", 2.5},
      {"autochip", std::nullopt},
      {"trackball", std::nullopt},
      {"webserver", 1.5},
      {"", 1.5},
      {"Mevo", 1.5},
      {"mevo.0", 1.5},
      {"trackball ", 1.5},
      {"pureplay", 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(il::impact_lead_default_s(c.kind), c.lead);
  }
}

TEST(SettingsChecksImpactLead, InEffect) {
  struct Case {
    const char* kind;
    std::optional<double> configured;
    std::optional<double> in_effect;
  };
  // A valid configured lead wins, with 0 counting as set. An invalid one is dropped for the kind's
  // default: 7.0 on square gives 1.0, not 5. Kinds without a lead ignore even a valid one, so
  // trackball with 0.2 stays empty.
  const std::vector<Case> cases{
      {"square", std::nullopt, 1.0},
      {"square", 0.2, 0.2},
      {"square", 7.0, 1.0},
      {"square", 0.0, 0.0},
      {"square", 5.0, 5.0},
      {"r10", 6.0, 2.0},  // never clamped to 5
      {"r10", -1.0, 2.0},
      {"r10", kNaN, 2.0},
      {"r10", kInf, 2.0},
      {"trackball", 0.2, std::nullopt},
      {"trackball", std::nullopt, std::nullopt},
      {"autochip", 1.0, std::nullopt},
      {"autochip", std::nullopt, std::nullopt},
      {"webserver", std::nullopt, 1.5},
      {"anything", 3.0, 3.0},
      {"pureplay_accessory", std::nullopt, 0.9},
      {"mevo", std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + (c.configured ? std::to_string(*c.configured) : "unset"));
    EXPECT_EQ(il::impact_lead_in_effect_s(c.kind, c.configured), c.in_effect);
  }
}

// Holds a section of each kind that launch_monitor_leads lists, with leads that impact_lead_error
// accepts, so a test can spoil them one by one.
BrivaneConfig one_of_each_lead_kind() {
  BrivaneConfig c;
  c.openconnect_server["0"] = bc::outputs::OpenConnectServerSection::new_section();
  c.pureplay_accessory["0"] = bc::outputs::PureplayAccessorySection::new_section();
  c.mock_monitor["0"] = {};
  c.exputt["0"] = bc::devices::ExPuttSection::new_section();
  c.square["0"] = bc::devices::SquareSection::new_section();
  c.r10["0"] = bc::devices::R10Section::new_section();
  c.mevo["0"] = bc::devices::MevoSection::new_section();
  return c;
}

TEST(SettingsChecksImpactLead, RowsKindByKindInByteOrder) {
  BrivaneConfig c = one_of_each_lead_kind();
  c.mevo["10"] = bc::devices::MevoSection::new_section();
  c.mevo["2"] = bc::devices::MevoSection::new_section();
  // A card that is off keeps its row. It also gets a lead of its own, so that its row can be told
  // from the other mevo rows.
  c.mevo["2"].enabled = false;
  c.mevo["2"].impact_lead_s = 0.25;
  // From here on the sections are of kinds that must give no row: trackball, the two client
  // outputs and the camera.
  c.trackball["0"] = bc::devices::TrackballSection::new_section();
  c.openconnect_client["0"] = bc::outputs::OpenConnectClientSection::new_section();
  c.pureplay["0"] = bc::outputs::PureplaySection::new_section();
  c.camera["0"] = {};

  std::vector<std::string> keys;
  for (const auto& row : rules::launch_monitor_leads(c)) keys.push_back(row.kind + "." + row.id);
  // Kinds follow a fixed order, and ids within a kind go by bytes, so mevo.10 stands before
  // mevo.2.
  EXPECT_EQ(keys, (std::vector<std::string>{"mevo.0", "mevo.10", "mevo.2", "r10.0", "square.0", "exputt.0",
                                            "mock_monitor.0", "openconnect_server.0", "pureplay_accessory.0"}));
  // Index 2 is mevo.2 only because of that byte order. The row carries the configured 0.25, not
  // the default of its kind.
  EXPECT_EQ(rules::launch_monitor_leads(c)[2], (rules::LaunchMonitorLead{"mevo", "2", 0.25}));
  EXPECT_TRUE(rules::launch_monitor_leads(BrivaneConfig{}).empty());
}

TEST(SettingsChecksImpactLead, FirstInvalidLeadInRowOrder) {
  BrivaneConfig c = one_of_each_lead_kind();
  EXPECT_EQ(rules::impact_lead_error(c), std::nullopt);
  c.openconnect_server["0"].impact_lead_s = 6;
  // The server's lead of 6 was set first and is wrong too, but mevo comes earlier in the rows and
  // is the one reported.
  c.mevo["0"].impact_lead_s = 8;
  EXPECT_EQ(msg(rules::impact_lead_error(c)), "mevo.0: impact_lead_s 8 is outside 0 to 5 s");
  // 5 is the upper end and valid, so mevo drops out and the server's mistake comes to light.
  c.mevo["0"].impact_lead_s = 5;
  EXPECT_EQ(msg(rules::impact_lead_error(c)), "openconnect_server.0: impact_lead_s 6 is outside 0 to 5 s");
  // Negative zero is valid and clears the server. The accessory, last in the rows, is then
  // reported although it is turned off.
  c.openconnect_server["0"].impact_lead_s = -0.0;
  c.pureplay_accessory["0"].impact_lead_s = kNaN;
  c.pureplay_accessory["0"].enabled = false;
  EXPECT_EQ(msg(rules::impact_lead_error(c)), "pureplay_accessory.0: impact_lead_s NaN is outside 0 to 5 s");
}

TEST(SettingsChecksImpactLead, SectionsOfOneKindInByteOrder) {
  BrivaneConfig c;
  c.r10["2"] = bc::devices::R10Section::new_section();
  c.r10["2"].impact_lead_s = 9;
  c.r10["10"] = bc::devices::R10Section::new_section();
  c.r10["10"].impact_lead_s = 7;
  // Both leads are wrong. In byte order r10.10 comes before r10.2, so its 7 is reported and not
  // the 9.
  EXPECT_EQ(msg(rules::impact_lead_error(c)), "r10.10: impact_lead_s 7 is outside 0 to 5 s");
}

TEST(SettingsChecksImpactLead, ConfiguredLeadOfACard) {
  BrivaneConfig c = one_of_each_lead_kind();
  c.mevo["0"].impact_lead_s = 7.5;  // given as stored, valid or not
  c.square["0"].impact_lead_s = 0.4;
  c.trackball["0"] = bc::devices::TrackballSection::new_section();
  c.mevo["x.y"] = bc::devices::MevoSection::new_section();
  c.mevo["x.y"].impact_lead_s = 1.25;
  struct Case {
    const char* key;
    std::optional<double> lead;
  };
  // An empty result covers several situations alike: a lead that is not set, a card that is not
  // there, a key without an id, and a card such as trackball.0 that exists but whose kind has no
  // lead. A caller can't tell them apart from the result.
  const std::vector<Case> cases{
      {"mevo.0", 7.5},
      {"square.0", 0.4},
      {"r10.0", std::nullopt},  // unset
      {"mevo.x.y", 1.25},       // split at the first point
      {"mevo", std::nullopt},
      {"mevo.9", std::nullopt},
      {"trackball.0", std::nullopt},
      {"openconnect_client.0", std::nullopt},
      {"", std::nullopt},
      {".0", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(rules::configured_impact_lead_s(c, k.key), k.lead);
  }
}

// --- Texts --------------------------------------------------------------------------

TEST(SettingsChecksTexts, EachTextWithinItsLimit) {
  // One character of two bytes in UTF-8. 128 of them make 256 bytes and still pass the limit of
  // 128, which shows that characters are counted and not bytes.
  const std::string e_acute = "\xC3\xA9";
  // The string constructor with a count repeats a single char only, so the two-byte character
  // needs a loop.
  const auto times = [](const std::string& part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  struct Case {
    const char* what;
    std::function<void(BrivaneConfig&)> set;
    std::optional<std::string> message;
  };
  // The limits are 128 characters for names, 255 for addresses, hosts and ids, and 4096 for paths.
  // Only length matters here: 255 times the digit 1 is no address, yet it passes, because the form
  // of an address is device_error's concern. List items are named by an index from 0.
  const Case cases[] = {
      {"a name at its limit, in two-byte characters",
       [&](BrivaneConfig& d) { d.mock_monitor["0"].name = times(e_acute, 128); }, std::nullopt},
      {"a name one beyond", [](BrivaneConfig& d) { d.mock_monitor["0"].name = std::string(129, 'n'); },
       "mock_monitor.0: name: must be at most 128 characters long"},
      {"a camera's own name", [](BrivaneConfig& d) { d.camera["c"].camera_name = std::string(129, 'n'); },
       "camera.c: camera_name: must be at most 128 characters long"},
      {"an address at its limit", [](BrivaneConfig& d) { d.exputt["0"].driver.address = std::string(255, '1'); },
       std::nullopt},
      {"an address one beyond", [](BrivaneConfig& d) { d.exputt["0"].driver.address = std::string(256, '1'); },
       "exputt.0: address: must be at most 255 characters long"},
      {"an allowed host", [](BrivaneConfig& d) { d.webserver["0"].allowed_hosts = {"a", std::string(256, 'h')}; },
       "webserver.0: allowed_hosts[1]: must be at most 255 characters long"},
      {"a path at its limit", [](BrivaneConfig& d) { d.camera["c"].camera = std::string(4096, 'p'); }, std::nullopt},
      {"a path one beyond", [](BrivaneConfig& d) { d.replay.clip_dir = std::string(4097, 'p'); },
       "replay: clip_dir: must be at most 4096 characters long"},
      {"a trackball device", [](BrivaneConfig& d) { d.trackball["0"].driver.device_text = std::string(4097, 'p'); },
       "trackball.0: device: must be at most 4096 characters long"},
      {"an actor id", [](BrivaneConfig& d) { d.random_club["0"].actor_id = std::string(256, 'i'); },
       "random_club.0: actor_id: must be at most 255 characters long"},
      {"a golfer", [](BrivaneConfig& d) { d.golfers = {{}, {}}; d.golfers[1].name = std::string(129, 'g'); },
       "golfers[1]: name: must be at most 128 characters long"},
      {"a root text", [](BrivaneConfig& d) { d.selected_golfer = std::string(256, 's'); },
       "selected_golfer: must be at most 255 characters long"},
  };
  for (const auto& k : cases) {
    // A new default document for each case, so that a text that is too long in one case can't be
    // reported in the next.
    BrivaneConfig c = BrivaneConfig::default_document();
    k.set(c);
    EXPECT_EQ(rules::long_text_error(c), k.message) << k.what;
  }
}

// --- Counts -------------------------------------------------------------------------

TEST(SettingsChecksCounts, EachCountWithinItsBound) {
  const auto mocks = [](BrivaneConfig& d, std::size_t n) {
    // Indexing adds the card when its id is missing. The ids run from 0 to n - 1, so a second call
    // on the same document renames cards instead of adding more.
    for (std::size_t i = 0; i < n; ++i) d.mock_monitor[std::to_string(i)].name = "M";
  };
  const auto golfers = [](BrivaneConfig& d, std::size_t n) {
    d.golfers.resize(n);
    for (auto& g : d.golfers) g.name = "G";
  };
  // The same club n times. 65 of them are refused, so the bound is on the number of items, and
  // repeats count.
  const auto clubs = [](std::size_t n) { return std::vector<bc::Club>(n, bc::Club::Driver); };
  struct Case {
    const char* what;
    std::function<void(BrivaneConfig&)> set;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"cards of a kind at the bound", [&](BrivaneConfig& d) { mocks(d, 32); }, std::nullopt},
      {"one more", [&](BrivaneConfig& d) { mocks(d, 33); }, "mock_monitor: at most 32 cards of one kind"},
      {"cards in all at the bound (the web server's too)",
       [&](BrivaneConfig& d) {
         // 32 mock monitors, 31 cameras and the default document's web server make exactly 64.
         mocks(d, 32);
         for (int i = 0; i < 31; ++i) d.camera[std::to_string(i)].name = "C";
       },
       std::nullopt},
      {"one more in all",
       [&](BrivaneConfig& d) {
         // 32 and 32 with the web server make 65. Each kind stays within its own bound of 32, so
         // only the bound on the total can refuse this.
         mocks(d, 32);
         for (int i = 0; i < 32; ++i) d.camera[std::to_string(i)].name = "C";
       },
       "cards: at most 64 in all"},
      {"a section id at the limit of texts, in two-byte characters",
       [](BrivaneConfig& d) {
         std::string id;
         // 255 characters, but 510 bytes: ids are measured in characters like the other texts.
         for (int i = 0; i < 255; ++i) id += "\xC3\xA9";
         d.mock_monitor[id].name = "M";
       },
       std::nullopt},
      {"a section id beyond it", [](BrivaneConfig& d) { d.mock_monitor[std::string(256, 'I')].name = "M"; },
       "mock_monitor: section id: must be at most 255 characters long"},
      {"golfers at the bound", [&](BrivaneConfig& d) { golfers(d, 1000); }, std::nullopt},
      {"one more golfer", [&](BrivaneConfig& d) { golfers(d, 1001); }, "golfers: at most 1000 golfers"},
      {"allowed hosts at the bound", [](BrivaneConfig& d) { d.webserver["0"].allowed_hosts.assign(64, "h"); },
       std::nullopt},
      {"one more allowed host", [](BrivaneConfig& d) { d.webserver["0"].allowed_hosts.assign(65, "h"); },
       "webserver.0: allowed_hosts: at most 64 items"},
      {"allowed origins", [](BrivaneConfig& d) { d.webserver["0"].allowed_origins.assign(200000, "o"); },
       "webserver.0: allowed_origins: at most 64 items"},
      {"a golfer's bag",
       [&](BrivaneConfig& d) {
         // Only the second golfer's bag is too large, so the message has to carry index 1 and not
         // just name the list.
         golfers(d, 2);
         d.golfers[1].bag = clubs(65);
       },
       "golfers[1]: bag: at most 64 items"},
      {"a golfer's ids",
       [&](BrivaneConfig& d) {
         golfers(d, 1);
         d.golfers[0].identifiers.assign(65, "game.1");
       },
       "golfers[0]: identifiers: at most 64 items"},
      {"an output's clubs", [&](BrivaneConfig& d) { d.openconnect_client["0"].putting_clubs = clubs(65); },
       "openconnect_client.0: putting_clubs: at most 64 items"},
  };
  for (const auto& k : cases) {
    BrivaneConfig c = BrivaneConfig::default_document();
    k.set(c);
    EXPECT_EQ(rules::count_error(c), k.message) << k.what;
  }

  // What a save writes, beside the settings in force: a new card counts
  // with the cards there, a card that is there already does not.
  BrivaneConfig current = BrivaneConfig::default_document();
  // The settings in force now hold 32 mock monitors and the web server: the kind is full, the
  // total is at 33.
  mocks(current, 32);
  // Holds only the sections being saved, so its own count says little. Card 0 is matched by kind
  // and id with the one in current, and the kind stays at 32.
  BrivaneConfig changed;
  changed.mock_monitor["0"].name = "Renamed";
  EXPECT_EQ(rules::count_error(changed, &current), std::nullopt);
  BrivaneConfig added;
  // An id that current does not have makes this the 33rd mock monitor.
  added.mock_monitor["new"].name = "M";
  EXPECT_EQ(msg(rules::count_error(added, &current)), "mock_monitor: at most 32 cards of one kind");
  // Brings current to the full 64 cards, with cameras at 31, one below the bound of their kind.
  for (int i = 0; i < 31; ++i) current.camera[std::to_string(i)].name = "C";
  BrivaneConfig camera;
  // This makes 32 cameras, which is allowed, but 65 cards, so the bound on the total is what
  // refuses it.
  camera.camera["new"].name = "C";
  EXPECT_EQ(msg(rules::count_error(camera, &current)), "cards: at most 64 in all");
  camera.camera.clear();
  // Camera 0 is already in current, so the total stays at 64 and the save passes.
  camera.camera["0"].name = "Renamed";
  EXPECT_EQ(rules::count_error(camera, &current), std::nullopt);
}

// --- The web server's bind -----------------------------------------------------------

TEST(SettingsChecksWebserver, ABindIsTestedWhereItWouldListen) {
  BrivaneConfig current;
  // The running server listens on all IPv4 addresses of port 5880, so any other IPv4 address with
  // that port is already taken by the server itself.
  current.webserver["0"] = {"Web", "0.0.0.0:5880", {}, {}};
  struct Case {
    const char* bind;
    std::optional<std::string> probe;  // where the test listens; none: not asked
    std::optional<std::string> message;
  };
  // Port 0 in a probe lets the system pick a free port, so the attempt fails only if the address
  // is not usable here. A bind that is malformed, or that itself asks for port 0, is refused
  // before the system is asked.
  const Case cases[] = {
      // Unchanged: the server runs there already.
      {"0.0.0.0:5880", std::nullopt, std::nullopt},
      {"127.0.0.1:5881", "127.0.0.1:5881", std::nullopt},
      // The running server holds the port: only the address is asked about.
      {"127.0.0.1:5880", "127.0.0.1:0", std::nullopt},
      // An IPv4 socket holds no IPv6 address.
      {"[::1]:5880", "[::1]:5880", std::nullopt},
      {"127.0.0.1:99999", std::nullopt, "webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880"},
      {"127.0.0.1:0", std::nullopt,
       "webserver.0: bind: must have a port from 1 to 65535; port 0 would pick one at random that no client knows"},
  };
  for (const auto& k : cases) {
    // Stays empty unless the check calls the listen test, which is how the cases tell "not asked"
    // from "asked and accepted".
    std::optional<std::string> asked;
    // Accepts whatever it is given, so a message in this loop can only come from the check's own
    // rules.
    const rules::ListenTest listen = [&](const skelder::net::SocketAddr& a) -> std::optional<std::string> {
      asked = a.to_string();
      return std::nullopt;
    };
    bc::WebserverSection section{"Web", k.bind, {}, {}};
    EXPECT_EQ(rules::webserver_bind_error("0", section, current, listen), k.message) << k.bind;
    EXPECT_EQ(asked, k.probe) << k.bind;
  }
  // The system's refusal, and a new section is judged like a changed one.
  const rules::ListenTest refusing = [](const skelder::net::SocketAddr&) -> std::optional<std::string> {
    return "Cannot assign requested address";
  };
  // The bind equals that of webserver.0, but this section's id is 1. Only a section's own
  // unchanged bind goes untested. The message gives the address that was wanted, with the system's
  // reason in brackets.
  EXPECT_EQ(msg(rules::webserver_bind_error("1", {"Web", "0.0.0.0:5880", {}, {}}, current, refusing)),
            "webserver.1: bind: brivane can't listen on 0.0.0.0:5880 on this computer (Cannot assign requested "
            "address); saving it would leave the hub with no reachable web server");

  // A server on one address holds its port there only: on another address
  // the port itself is tested, and the unspecified addresses share it. (The
  // port is one this test holds on that address, so that no other program
  // holds it elsewhere.)
  auto own = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0));
  ASSERT_TRUE(own);
  // The listener was opened on port 0, so the number the system picked has to be read back. The
  // listener stays open to the end of the test and keeps that number taken.
  const std::string p = std::to_string(own->local()->port());
  BrivaneConfig on_one;
  on_one.webserver["0"] = {"Web", "127.0.0.1:" + p, {}, {}};
  const std::pair<std::string, std::string> probes[] = {
      {"127.0.0.2:" + p, "127.0.0.2:" + p},     {"[::1]:" + p, "[::1]:" + p},
      {"0.0.0.0:" + p, "0.0.0.0:0"},            {"[::]:" + p, "[::]:0"},
      {"[::ffff:127.0.0.1]:" + p, "[::ffff:127.0.0.1]:0"},
  };
  for (const auto& [bind, probe] : probes) {
    std::optional<std::string> asked;
    const rules::ListenTest listen = [&](const skelder::net::SocketAddr& a) -> std::optional<std::string> {
      asked = a.to_string();
      return std::nullopt;
    };
    EXPECT_EQ(rules::webserver_bind_error("0", {"Web", bind, {}, {}}, on_one, listen), std::nullopt) << bind;
    EXPECT_EQ(asked, std::optional<std::string>(probe)) << bind;
  }
}

// Real sockets on loopback: the hub's server on one address of a port, and
// another program on another address of the same port.
struct HeldPorts {
  skelder::net::TcpListener hub;
  skelder::net::TcpListener other;
  std::uint16_t port = 0;
  static std::optional<HeldPorts> make() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto hub = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0));
      if (!hub) return std::nullopt;
      const auto port = hub->local()->port();
      auto other = skelder::net::TcpListener::bind(skelder::net::SocketAddr::v4({127, 0, 0, 2}, port));
      if (other) return HeldPorts{std::move(*hub), std::move(*other), port};
    }
    return std::nullopt;
  }
};

TEST(SettingsChecksWebserver, APortThatAnotherProgramHoldsOnAnotherAddressIsRefused) {
  // Has to live as long as the checks below: its open sockets are what the system refuses over.
  auto held = HeldPorts::make();
  ASSERT_TRUE(held);
  const std::string port = std::to_string(held->port);
  BrivaneConfig current;
  current.webserver["0"] = {"Web", "127.0.0.1:" + port, {}, {}};
  // listen_refusal asks the real system, unlike the lambdas of the test above, so the text in
  // brackets is the system's own.
  const auto refusal = rules::webserver_bind_error("0", {"Web", "127.0.0.2:" + port, {}, {}}, current,
                                                   rules::listen_refusal);
  EXPECT_EQ(msg(refusal), "webserver.0: bind: brivane can't listen on 127.0.0.2:" + port +
                              " on this computer (Address already in use); saving it would leave the hub with no "
                              "reachable web server");
  // The unspecified addresses would take the port on 127.0.0.2 as well,
  // which the other program holds: refused, as the server could not listen
  // there.
  for (const std::string host : {"0.0.0.0", "[::]"}) {
    const std::string bind = host + ":" + port;
    EXPECT_EQ(msg(rules::webserver_bind_error("0", {"Web", bind, {}, {}}, current, rules::listen_refusal)),
              "webserver.0: bind: brivane can't listen on " + bind +
                  " on this computer (Address already in use); saving it would leave the hub with no reachable web "
                  "server")
        << bind;
  }
  // Once it lets go, the hub's own address of the port is its own to move to.
  held->other = skelder::net::TcpListener();
  for (const std::string host : {"0.0.0.0", "[::]"}) {
    EXPECT_EQ(rules::webserver_bind_error("0", {"Web", host + ":" + port, {}, {}}, current, rules::listen_refusal),
              std::nullopt)
        << host;
  }
}

TEST(SettingsChecksOpenConnectServer, ABindIsTestedWhereItWouldListen) {
  auto held = HeldPorts::make();
  ASSERT_TRUE(held);
  const std::string port = std::to_string(held->port);
  BrivaneConfig current;
  current.webserver["0"] = {"Web", "127.0.0.1:" + port, {}, {}};
  current.openconnect_server["0"] = bc::outputs::OpenConnectServerSection::new_section();
  // Port 921 is in the range below 1024 that many systems keep for privileged programs. The test
  // never listens on it: the case with this bind is tried with port 0.
  current.openconnect_server["0"].driver.bind = "127.0.0.3:921";
  const auto server = [](std::string bind, bool enabled = true) {
    auto s = bc::outputs::OpenConnectServerSection::new_section();
    s.driver.bind = std::move(bind);
    s.enabled = enabled;
    return s;
  };
  const std::string web = "openconnect_server.1: bind: the hub's web server listens on 127.0.0.1:" + port +
                          "; pick another port";
  struct Case {
    std::string bind;
    bool enabled;
    std::optional<std::string> message;
  };
  // The section under test has id 1, which current does not have, so each case is judged as a new
  // server beside webserver.0 and openconnect_server.0.
  const Case cases[] = {
      {"127.0.0.1:" + port, true, web},
      {"0.0.0.0:" + port, true, web},
      {"127.0.0.2:" + port, true,
       "openconnect_server.1: bind: brivane can't listen on 127.0.0.2:" + port +
           " on this computer (Address already in use)"},
      // Turned off, it listens nowhere.
      {"127.0.0.2:" + port, false, std::nullopt},
      {"127.0.0.4:" + port, true, std::nullopt},
      // The running server's port: a clash of two cards, judged as one.
      {"127.0.0.3:921", true, std::nullopt},
      // Not an address: its driver settings' check says so.
      {"nowhere", true, std::nullopt},
  };
  std::vector<std::string> asked;
  const rules::ListenTest listen = [&](const skelder::net::SocketAddr& a) {
    // Noted before the system is asked, so refused addresses are listed as well as accepted ones.
    asked.push_back(a.to_string());
    return rules::listen_refusal(a);
  };
  for (const auto& k : cases) {
    EXPECT_EQ(rules::openconnect_server_bind_error("1", server(k.bind, k.enabled), current, listen), k.message)
        << k.bind;
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.2:" + port, "127.0.0.4:" + port, "127.0.0.3:0"}));
  // The section that runs there already passes untested.
  asked.clear();
  // Here the id is 0 and the bind is the one in current, so the section is unchanged and the
  // system is not asked.
  EXPECT_EQ(rules::openconnect_server_bind_error("0", server("127.0.0.3:921"), current, listen), std::nullopt);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
