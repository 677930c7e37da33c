// The simulator-side sections, the random-club and web server sections, what
// the outputs ask of their sections, and every card kind written to the file
// and to JSON and read back (checked by Python's readers too).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/address.hpp"
#include "brivane/config/document_write.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/sections_webserver.hpp"
#include "brivane/testing/python.hpp"

namespace {

namespace bc = brivane::config;
using namespace brivane::config::outputs;
using namespace brivane::config::devices;
using bc::Road;
using bc::WebserverSection;
using skelder::json::to_json;
using skelder::types::Club;
using skelder::types::Mode;

template <class S>
bc::DocResult<S> read_on(Road road, std::string_view text) {
  // The two TOML roads share one parser; the road matters again in read_document, which gets it
  // unchanged.
  auto doc = road == Road::TomlDirect || road == Road::TomlCollected ? bc::parse_toml(text) : bc::parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  return bc::read_document<S>(*doc, road);
}

template <class S>
std::string toml_of(const S& s) {
  // As to_toml may yield nothing, the placeholder makes such a case visible in the comparison.
  auto t = bc::to_toml(s);
  return t ? bc::format_toml(*t) : "(absent)";
}

template <class S>
std::string msg(const bc::DocResult<S>& r) {
  // Accepted input turns into "ok", which lets one table hold both outcomes.
  return r ? std::string("ok") : r.error().message;
}

// Enough of the settings document for the routing rules.
struct Settings {
  // The routing rules are templates over the settings type, so this struct compiles as long as it
  // has the maps they use. A rule that starts to read another kind needs its map added here.
  bc::KindMap<MevoSection> mevo;
  bc::KindMap<ExPuttSection> exputt;
  bc::KindMap<OpenConnectClientSection> openconnect_client;
  bc::KindMap<PureplayAccessorySection> pureplay_accessory;
};

TEST(OutputSections, WrittenKeys) {
  OpenConnectClientSection client;
  client.name = "G";
  // The club lists are written even at their defaults. The layout follows the length: three clubs
  // take a line each, a single one stays inline.
  EXPECT_EQ(toml_of(client), "name = \"G\"\nchipping_clubs = [\n    \"GW\",\n    \"SW\",\n    \"LW\",\n]\nputting_clubs = [\"PT\"]\n");
  // JSON shows the unset monitor choices as null, while the file form above leaves them out, as
  // TOML has no null.
  EXPECT_EQ(to_json(client),
            R"({"name":"G","full_monitor":null,"chipping_monitor":null,"putting_monitor":null,"chipping_clubs":["GW","SW","LW"],"putting_clubs":["PT"]})");
  client.enabled = false;
  // An emptied list has to be written as [], because a missing key reads back as the default
  // clubs. The comparison after the round trip below would catch that.
  client.chipping_clubs.clear();
  client.putting_clubs.clear();
  client.driver.address = "127.0.0.1:9";
  client.putting_monitor = "m1";
  EXPECT_EQ(to_json(client),
            R"({"name":"G","enabled":false,"address":"127.0.0.1:9","full_monitor":null,"chipping_monitor":null,"putting_monitor":"m1","chipping_clubs":[],"putting_clubs":[]})");
  auto back = read_on<OpenConnectClientSection>(Road::TomlDirect, toml_of(client));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, client);

  PureplayAccessorySection acc;
  acc.name = "A";
  // The accessory writes an unset address as null in JSON. The client above leaves its unset
  // address out.
  EXPECT_EQ(to_json(acc), R"({"name":"A","address":null})");
  EXPECT_EQ(toml_of(acc), "name = \"A\"\n");
  acc.shots = PureplayShots::FromPureplay;
  acc.impact_lead_s = 1;
  // shots appears just now that it differs from its default, and the whole number 1 is written as
  // 1.0.
  EXPECT_EQ(to_json(acc), R"({"name":"A","address":null,"shots":"from_pureplay","impact_lead_s":1.0})");

  OpenConnectServerSection server;
  server.name = "S";
  server.actor_id = "a";
  server.driver.bind = "0.0.0.0:921";
  server.impact_lead_s = 2.5;
  EXPECT_EQ(to_json(server), R"({"name":"S","actor_id":"a","bind":"0.0.0.0:921","impact_lead_s":2.5})");
  // section_value gives the same members sorted by name, whereas to_json keeps the section's own
  // field order.
  EXPECT_EQ(bc::section_value(server).dump(), R"({"actor_id":"a","bind":"0.0.0.0:921","impact_lead_s":2.5,"name":"S"})");
  EXPECT_EQ(to_json(PureplaySection{}), R"({"name":"","full_monitor":null,"chipping_monitor":null,"putting_monitor":null})");
  // A server has no monitor choices, so no nulls appear.
  EXPECT_EQ(to_json(OpenConnectServerSection{}), R"({"name":""})");

  // The first 40 characters end right after the port digits, so the rest of the client's defaults
  // are not pinned here.
  EXPECT_EQ(to_json(OpenConnectClientSection::new_section()).substr(0, 40), R"({"name":"GSPro","address":"127.0.0.1:921)");
  EXPECT_EQ(PureplaySection::new_section().driver.address, "127.0.0.1:9760");
  EXPECT_EQ(OpenConnectServerSection::new_section().driver.bind, "0.0.0.0:921");
  EXPECT_EQ(to_json(PureplayAccessorySection::new_section()), R"({"name":"Pureplay Accessory","address":"127.0.0.1:9770"})");
}

TEST(OutputSections, Reading) {
  struct Case {
    std::string json, written;
  };
  // The two rows show the difference between a missing list and an empty one: without
  // putting_clubs the default PT applies, with [] the list stays empty. A null full_monitor reads
  // the same as no key.
  const Case clients[] = {
      {R"({"name":"G"})", R"({"name":"G","full_monitor":null,"chipping_monitor":null,"putting_monitor":null,"chipping_clubs":["GW","SW","LW"],"putting_clubs":["PT"]})"},
      // Keys the section does not have are dropped.
      {R"({"putting_clubs":[],"impact_lead_s":1,"player":{},"gspro":1,"full_monitor":null})",
       R"({"name":"","full_monitor":null,"chipping_monitor":null,"putting_monitor":null,"chipping_clubs":["GW","SW","LW"],"putting_clubs":[]})"},
  };
  for (const auto& c : clients) {
    auto r = read_on<OpenConnectClientSection>(Road::JsonCollected, c.json);
    ASSERT_TRUE(r) << c.json << " " << r.error().message;
    EXPECT_EQ(to_json(*r), c.written);
  }
  auto pp = read_on<PureplaySection>(Road::TomlDirect, "name = \"P\"\nimpact_lead_s = 3\n");
  ASSERT_TRUE(pp);
  // This output has no impact lead, so the key is dropped. The server below has one and keeps it.
  EXPECT_EQ(toml_of(*pp), "name = \"P\"\n");
  auto lead = read_on<OpenConnectServerSection>(Road::TomlDirect, "impact_lead_s = 1\n");
  ASSERT_TRUE(lead);
  EXPECT_EQ(toml_of(*lead), "name = \"\"\nimpact_lead_s = 1.0\n");
  // An unknown key is skipped along with its whole value, here an inline table, and reading goes
  // on with the name after it.
  auto random = read_on<RandomClubSection>(Road::TomlDirect, "colour = { a = 1 }\nname = \"R\"\n");
  ASSERT_TRUE(random);
  EXPECT_EQ(toml_of(*random), "name = \"R\"\n");
  EXPECT_EQ(msg(read_on<RandomClubSection>(Road::JsonCollected, "5")), "invalid type: integer `5`, expected struct RandomClubSection");

  struct Refusal {
    Road road;
    std::string text, message;
  };
  // The wording depends on the road: the integer 1 for shots gives a different message from TOML
  // than from JSON. Variant names are case-sensitive, and a null for shots is refused even though
  // the key may be left out.
  const Refusal refusals[] = {
      {Road::JsonCollected, R"("x")", "invalid type: string \"x\", expected struct PureplayAccessorySection"},
      {Road::JsonCollected, R"({"shots":"From_Pureplay"})",
       "unknown variant `From_Pureplay`, expected one of `auto`, `from_pureplay`, `from_brivane`"},
      {Road::JsonCollected, R"({"shots":1})", "invalid type: integer `1`, expected string or map"},
      {Road::TomlDirect, "shots = 1\n", "wanted string or table"},
      {Road::JsonCollected, R"({"shots":null})", "invalid type: null, expected string or map"},
      {Road::JsonCollected, R"({"address":5})", "invalid type: integer `5`, expected a string"},
      {Road::JsonCollected, R"({"shots":"auto","shots":"auto"})", "duplicate field `shots`"},
  };
  for (const auto& c : refusals) EXPECT_EQ(msg(read_on<PureplayAccessorySection>(c.road, c.text)), c.message) << c.text;
  // Null does not stand for an empty list, nor for the default one.
  EXPECT_EQ(msg(read_on<OpenConnectClientSection>(Road::JsonCollected, R"({"chipping_clubs":null})")),
            "invalid type: null, expected a sequence");
  // For an unknown club just the refusal is checked, not its wording.
  EXPECT_NE(msg(read_on<OpenConnectClientSection>(Road::JsonCollected, R"({"putting_clubs":["XX"]})")), "ok");
  // An address that is no ip:port is kept for the driver to refuse.
  auto odd = read_on<PureplaySection>(Road::JsonCollected, R"({"address":"localhost:9760"})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->driver.address, "localhost:9760");
  // Reading succeeds and validate() refuses, so one bad address does not stop the rest of the
  // settings from loading.
  EXPECT_EQ(odd->driver.validate().error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:9760");
  auto shots = read_on<PureplayAccessorySection>(Road::TomlDirect, "shots = \"from_brivane\"\n");
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->shots, PureplayShots::FromBrivane);
  // Nothing in the text sets a token file, and reading does not invent one.
  EXPECT_FALSE(shots->driver.token_file);
}

TEST(OutputSections, ClubModeAndHeldMode) {
  using H = OutputSection<OpenConnectClientSection>;
  OpenConnectClientSection s;
  struct Case {
    std::optional<Club> club;
    std::optional<Mode> mode;
  };
  // With the default lists, a club in neither list means Full, and so does no club at all.
  const Case defaults[] = {{std::nullopt, Mode::Full}, {Club::SandWedge, Mode::Chipping}, {Club::Putter, Mode::Putting},
                           {Club::Iron7, Mode::Full}};
  for (const auto& c : defaults) EXPECT_EQ(s.club_mode(c.club), c.mode);
  // club_mode gives Full when there is no club, but the held mode is empty in that case: without a
  // club nothing is chosen for the player.
  EXPECT_EQ(H::held_mode(s, std::nullopt), bc::outputs::HeldMode::hold(std::nullopt));
  EXPECT_EQ(H::held_mode(s, Club::Putter), bc::outputs::HeldMode::hold(Mode::Putting));
  // The putter is now in both lists, and putting wins over chipping.
  s.chipping_clubs.push_back(Club::Putter);
  EXPECT_EQ(s.club_mode(Club::Putter), Mode::Putting);
  s.chipping_clubs.clear();
  s.putting_clubs.clear();
  // With both lists empty, clubs no longer decide the mode, so even Iron7, which was Full before,
  // gives nothing. The table is reused for its clubs; its mode column does not apply here.
  for (const auto& c : defaults) EXPECT_EQ(s.club_mode(c.club), std::nullopt);
  EXPECT_EQ(H::held_mode(s, Club::Iron7), bc::outputs::HeldMode::hold(std::nullopt));
  // This output leaves the current selection alone whatever the club is, which is not the same as
  // holding an empty mode.
  EXPECT_EQ(OutputSection<PureplaySection>::held_mode(PureplaySection{}, Club::Putter), bc::outputs::HeldMode::keep_selection());
}

TEST(OutputSections, RoutingAndAddresses) {
  using C = OutputSection<OpenConnectClientSection>;
  using P = OutputSection<PureplaySection>;
  OpenConnectClientSection s;
  // Without choices the routing equals a default one; a choice is then passed on as given, even if
  // no card has that name.
  EXPECT_EQ(C::routing(s), Routing{});
  s.full_monitor = "f";
  EXPECT_EQ(C::routing(s).full, "f");
  // No address is set yet, so this is the default one.
  EXPECT_EQ(C::sim_addr(s), skelder::net::SocketAddr::parse("127.0.0.1:921"));
  s.driver.address = "localhost:921";
  // Host names are not looked up. An address that does not parse as ip:port gives nothing, not the
  // default.
  EXPECT_FALSE(C::sim_addr(s));
  s.driver.address = "[::1]:921";
  // An IPv6 address needs its brackets so that the port can be told apart.
  EXPECT_EQ(C::sim_addr(s), skelder::net::SocketAddr::parse("[::1]:921"));
  EXPECT_EQ(P::sim_addr(PureplaySection{}), skelder::net::SocketAddr::parse("127.0.0.1:9760"));

  // Wraps text in a raw frame by setting its data and nothing else.
  auto frame = [](std::string text) {
    skelder::types::RawFrame f;
    f.data.assign(text.begin(), text.end());
    return f;
  };
  const std::string shot = R"({"DeviceID":"brivane","Units":"Yards","ShotNumber":12,"APIversion":"1"})";
  // The second argument is the fallback. The frame says 12, so 12 is returned and not 3.
  EXPECT_EQ(C::shot_number(frame(shot), 3), 12u);
  // White space after the object is fine, but the stray "x" in the next check makes the text
  // invalid JSON, and the fallback 3 is used.
  EXPECT_EQ(C::shot_number(frame(shot + "\n"), 3), 12u);
  EXPECT_EQ(C::shot_number(frame(shot + "x"), 3), 3u);
  EXPECT_EQ(C::shot_number(frame("not json"), 3), 3u);
  // The same frame gives the fallback here, as this output does not read the number from it.
  EXPECT_EQ(P::shot_number(frame(shot), 3), 3u);

  // A server's card address is the one it listens on.
  EXPECT_EQ(card_address(OpenConnectServerSection::new_section()), "0.0.0.0:921");
  Settings settings;
  // Two new sections get the same preset address, which is what makes them clash.
  settings.openconnect_client.emplace("0", OpenConnectClientSection::new_section());
  settings.openconnect_client.emplace("1", OpenConnectClientSection::new_section());
  const auto clash = brivane::records::find_clash(
      [&] {
        std::vector<brivane::records::Card> cards;
        brivane::records::push_cards(cards, "openconnect_client", settings.openconnect_client);
        return cards;
      }(),
      "openconnect_client.1");
  ASSERT_TRUE(clash);
  // The clash is reported from the side of the card asked about, so it names the other one.
  EXPECT_EQ(clash->other, "openconnect_client.0");
}

TEST(OutputSections, RoutesToSimulatorAndWarnings) {
  Settings settings;
  PureplayAccessorySection acc;
  // One actor id belongs to an accessory and one to a launch monitor, so the table can tell
  // whether an id is traced to the kind of its owner.
  acc.actor_id = "00000000000000aa";
  settings.pureplay_accessory.emplace("0", acc);
  MevoSection mevo;
  mevo.actor_id = "00000000000000bb";
  settings.mevo.emplace("0", mevo);
  struct Case {
    std::optional<std::string> choice;
    bool routed;
  };
  // A card key is judged by its "pureplay_accessory." start, dot included: number 7 counts though
  // no such card exists, and the bare kind does not. An actor id is looked up, so the one ending
  // in aa is routed and the one ending in bb is not.
  const Case cases[] = {{std::nullopt, false},           {"pureplay_accessory.7", true}, {"pureplay_accessory.", true},
                        {"pureplay_accessory", false},   {"00000000000000aa", true},     {"00000000000000bb", false},
                        {"mevo.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(routed_to_simulator(settings, c.choice), c.routed) << c.choice.value_or("(none)");
    OpenConnectClientSection client;
    // The client is tried through its putting choice and the other output through its chipping
    // choice, so a choice other than the full monitor is enough to count.
    client.putting_monitor = c.choice;
    EXPECT_EQ(client.routes_to_simulator(settings), c.routed);
    PureplaySection pp;
    pp.chipping_monitor = c.choice;
    EXPECT_EQ(pp.routes_to_simulator(settings), c.routed);
  }
  EXPECT_EQ(kRoutesToSimulatorError, "An output can't take shots from Pureplay");

  using C = OutputSection<OpenConnectClientSection>;
  OpenConnectClientSection client;
  EXPECT_FALSE(C::routing_warning(client, settings));
  ExPuttSection off;
  // The warning goes by the section being there, not by its being enabled.
  off.enabled = false;
  settings.exputt.emplace("0", off);
  EXPECT_EQ(C::routing_warning(client, settings),
            "an ExPutt is configured but the Putting Monitor is Any, so putts from every device are sent; set the "
            "Putting Monitor to the ExPutt");
  // Having a choice is enough to silence the warning, even one that names no card here.
  client.putting_monitor = "e";
  EXPECT_FALSE(C::routing_warning(client, settings));
  EXPECT_FALSE(OutputSection<PureplaySection>::routing_warning(PureplaySection{}, settings));
}

TEST(OutputSections, DriverSettings) {
  OpenConnectClientSection client;
  // An absent actor id reaches the driver as empty text.
  EXPECT_EQ(bc::driver_settings(client).actor_id, "");
  EXPECT_FALSE(bc::driver_settings(client).address);
  client.actor_id = "0123456789abcdef";
  client.driver.address = "1.2.3.4:5";
  EXPECT_EQ(bc::driver_settings(client).actor_id, "0123456789abcdef");
  EXPECT_EQ(bc::driver_settings(client).address, "1.2.3.4:5");
  // The id is put into the returned copy. The section's own driver part must stay without it, or
  // it would differ from the same section read from a file.
  EXPECT_TRUE(client.driver.actor_id.empty());

  PureplayAccessorySection acc;
  acc.driver.token_file = "/tmp/tokens";
  auto copy = bc::driver_settings(acc);
  EXPECT_EQ(copy, acc.driver);
  // Compared again by itself, since a token file is not among the keys that the written forms
  // show.
  EXPECT_EQ(copy.token_file, acc.driver.token_file);
  copy.address = "x";
  // The driver settings are a copy, so changing them does not reach back into the section.
  EXPECT_FALSE(acc.driver.address);
  OpenConnectServerSection server;
  server.driver.bind = "b";
  EXPECT_EQ(bc::driver_settings(server).bind, "b");
}

TEST(WebserverSections, ReadingAndWriting) {
  EXPECT_EQ(toml_of(WebserverSection::default_section()), "name = \"Web Server\"\nbind = \"0.0.0.0:5880\"\n");
  // The window's section listens on loopback alone, while the default one listens on every
  // interface.
  EXPECT_EQ(WebserverSection::window_section().bind, "127.0.0.1:5880");
  struct Case {
    Road road;
    std::string text, result;
  };
  // A section may also be given as an array in field order, where the last two of its four
  // elements can be left out: ["W","b"] reads, ["W"] does not. name and bind have no default,
  // unlike in the other kinds. enabled and actor_id are dropped, and an empty allowed_hosts is not
  // written back.
  const Case cases[] = {
      {Road::JsonCollected, R"({"bind":"localhost:5880","name":"W"})", R"({"name":"W","bind":"localhost:5880"})"},
      {Road::TomlDirect, "name = \"W\"\nbind = \"b\"\nenabled = false\nactor_id = \"a\"\n", R"({"name":"W","bind":"b"})"},
      {Road::JsonCollected, R"(["W","b"])", R"({"name":"W","bind":"b"})"},
      {Road::TomlDirect, "name = \"W\"\n", "missing field `bind`"},
      {Road::JsonCollected, R"({"bind":"b"})", "missing field `name`"},
      {Road::JsonCollected, R"(["W"])", "invalid length 1, expected struct WebserverSection with 4 elements"},
      {Road::TomlDirect, "name = \"W\"\nbind = \"b\"\nallowed_hosts = [\"pc.local\"]\nallowed_origins = [\"*\"]\n",
       R"({"name":"W","bind":"b","allowed_hosts":["pc.local"],"allowed_origins":["*"]})"},
      {Road::JsonCollected, R"({"name":"W","bind":"b","allowed_hosts":[]})", R"({"name":"W","bind":"b"})"},
      {Road::JsonCollected, R"({"name":"W","bind":"b","allowed_hosts":"pc.local"})",
       "invalid type: string \"pc.local\", expected a sequence"},
      {Road::JsonCollected, R"("W")", "invalid type: string \"W\", expected struct WebserverSection"},
      {Road::JsonCollected, R"({"name":"W","name":"V","bind":"b"})", "duplicate field `name`"},
      {Road::JsonCollected, R"({"name":5,"bind":"b"})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_on<WebserverSection>(c.road, c.text);
    // Either the written section or the error text is compared, so one column covers both
    // outcomes.
    EXPECT_EQ(r ? to_json(*r) : r.error().message, c.result) << c.text;
  }
}

// --- Every kind through both forms, and through Python's readers -------------

struct Written {
  // One section in both written forms, kept for the Python checks; kind is there for failure
  // messages.
  std::string kind, toml, json;
};

// Sends a section through four readers: the file form on both TOML roads, the JSON form on the
// collected road and through the direct text reader. Each must give back an equal section. These
// are EXPECT checks, so a failure still returns the texts and the other kinds are tried too.
template <class S>
Written round_trip(const std::string& kind, const S& section) {
  const std::string toml = toml_of(section);
  const std::string json = to_json(section);
  auto from_toml = read_on<S>(Road::TomlDirect, toml);
  // The left side guards the dereference, so a refused text counts as a failure and does not
  // crash.
  EXPECT_TRUE(from_toml && *from_toml == section) << kind << ":\n" << toml;
  auto from_collected = read_on<S>(Road::TomlCollected, toml);
  EXPECT_TRUE(from_collected && *from_collected == section) << kind;
  auto from_json = read_on<S>(Road::JsonCollected, json);
  EXPECT_TRUE(from_json && *from_json == section) << kind << ": " << json;
  auto from_text = skelder::json::from_text<S>(json);
  EXPECT_TRUE(from_text && *from_text == section) << kind << ": " << json;
  return {kind, toml, json};
}

// The order of the kinds matters: the key lists in EveryKindThroughPython are matched to them by
// position.
std::vector<Written> every_kind() {
  std::vector<Written> out;
  MevoSection mevo = MevoSection::new_section();
  // A key at its default is mostly left out, so fields are moved off their defaults to get them
  // into the written text. Adding one here also changes the key list that the Python test expects.
  mevo.enabled = false;
  mevo.actor_id = "00000000000000a1";
  mevo.launch_only_spin = 120.5;
  mevo.impact_lead_s = 0.25;
  mevo.driver.camera_mode = morvel::config::CameraMode::RawFusion;
  mevo.driver.spin_source = morvel::config::SpinSource::Auto;
  out.push_back(round_trip("mevo", mevo));
  R10Section r10 = R10Section::new_section();
  r10.driver.range = skelder::units::Distance::Feet(7.5);
  r10.driver.aim_offset_deg = -1.5;
  out.push_back(round_trip("r10", r10));
  SquareSection square = SquareSection::new_section();
  square.driver.address = "Omni 1";
  square.driver.club = "PW";
  square.driver.advanced_spin = false;
  // Two entries make sure that the nested table comes back whole.
  square.driver.dot_bottom_to_face_center_mm = {{"DR", 22.0}, {"7I", 18.5}};
  out.push_back(round_trip("square", square));
  ExPuttSection exputt = ExPuttSection::new_section();
  exputt.driver.address = "10.0.0.9";
  out.push_back(round_trip("exputt", exputt));
  TrackballSection ball = TrackballSection::new_section();
  ball.driver.device_text = "/dev/input/event3";
  // Values are set in the detector, its thresholds and the tuning, so both nested tables get
  // written.
  ball.driver.detector.cpi = 800;
  ball.driver.detector.thresholds.v_start = 0.1;
  ball.driver.tuning.mirror_for_left_hand = true;
  out.push_back(round_trip("trackball", ball));
  MockMonitorSection mock;
  mock.name = "Mock";
  mock.driver.shot_interval_s = 5;
  mock.driver.serial = "42";
  out.push_back(round_trip("mock_monitor", mock));
  OpenConnectServerSection server = OpenConnectServerSection::new_section();
  server.impact_lead_s = 1;
  out.push_back(round_trip("openconnect_server", server));
  OpenConnectClientSection client = OpenConnectClientSection::new_section();
  client.chipping_monitor = "00000000000000a1";
  // An empty list has to survive every reader and not come back as the default putter.
  client.putting_clubs = {};
  out.push_back(round_trip("openconnect_client", client));
  PureplaySection pp = PureplaySection::new_section();
  pp.full_monitor = "00000000000000a1";
  out.push_back(round_trip("pureplay", pp));
  // Not made by new_section(), so the address stays unset and the JSON form has a null to carry.
  PureplayAccessorySection acc;
  acc.name = "Acc";
  acc.shots = PureplayShots::FromBrivane;
  out.push_back(round_trip("pureplay_accessory", acc));
  // In order: the name, enabled and the actor id.
  RandomClubSection random{"Random", false, "00000000000000c3"};
  out.push_back(round_trip("random_club", random));
  out.push_back(round_trip("webserver", WebserverSection::default_section()));
  return out;
}

// JSON texts of the lines, one per line.
std::vector<std::string> as_json_lines(const std::vector<std::string>& texts) {
  // A TOML text spans several lines, but the Python script takes one document per line. Encoding
  // it as a JSON string escapes the line breaks, and the script decodes it before parsing.
  std::vector<std::string> lines;
  for (const auto& t : texts) lines.push_back(to_json(t));
  return lines;
}

TEST(SectionForms, EveryKindThroughPython) {
  const auto written = every_kind();
  std::vector<std::string> tomls, jsons;
  for (const auto& w : written) {
    tomls.push_back(w.toml);
    jsons.push_back(w.json);
  }
  // tomllib reads each file form; keys in file order, values as Python sees them.
  const auto toml_run = brivane::testing::run_python(R"PY(import json, sys, tomllib
for line in open(sys.argv[1]):
    doc = tomllib.loads(json.loads(line))
    print(json.dumps(doc, separators=(",", ":")))
)PY",
                                                     as_json_lines(tomls));
  // Shows the script's output on failure, which holds what there is to learn about why it stopped.
  ASSERT_EQ(toml_run.status, 0) << toml_run.output;
  const auto toml_lines = toml_run.lines();
  // The loop below uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(toml_lines.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The TOML file form is the JSON form without its nulls.
    std::string json = written[i].json;
    auto v = skelder::json::Value::parse(json);
    // erase() returns the next element, so the iterator moves on by itself after a removal;
    // stepping again would skip a member. An accessory's "address":null goes, for example, and the
    // rest must equal what tomllib read. Only top-level members are looked at.
    for (auto it = v.begin(); it != v.end();) it = it->is_null() ? v.erase(it) : std::next(it);
    auto py = skelder::json::Value::parse(toml_lines[i]);
    // Compares values, not key order.
    EXPECT_EQ(py, v) << written[i].kind << "\n" << written[i].toml;
  }

  // The JSON forms: key order and nulls as Python's reader keeps them.
  const auto json_run = brivane::testing::run_python(R"PY(import json, sys
for line in open(sys.argv[1]):
    pairs = json.loads(line, object_pairs_hook=lambda p: p)
    print(",".join(k + ("=null" if v is None else "") for k, v in pairs))
)PY",
                                                     jsons);
  ASSERT_EQ(json_run.status, 0) << json_run.output;
  // One row for each section of every_kind(), in its order. The script's hook keeps members as a
  // list of pairs, so the order in the text is what gets compared, and "=null" marks a member that
  // was written as null.
  const std::vector<std::string> expected = {
      "name,enabled,actor_id,launch_only_spin,impact_lead_s,address,ball_type,tee_height,range,surface_height,"
      "track_pct,camera_mode,spin_source",
      "name,range,aim_offset_deg",
      "name,address,club,advanced_spin,dot_bottom_to_face_center_mm",
      "name,address",
      "name,device,cpi,thresholds,tuning",
      "name,shot_interval_s,serial",
      "name,bind,impact_lead_s",
      "name,address,full_monitor=null,chipping_monitor,putting_monitor=null,chipping_clubs,putting_clubs",
      "name,address,full_monitor,chipping_monitor=null,putting_monitor=null",
      "name,address=null,shots",
      "name,enabled,actor_id",
      "name,bind",
  };
  EXPECT_EQ(json_run.lines(), expected);
}

TEST(SectionForms, KindMapsAsJsonMembers) {
  bc::KindMap<PureplaySection> two{{"0", PureplaySection::new_section()}, {"1", PureplaySection::new_section()}};
  skelder::json::Writer w;
  // write_kind_json writes a named member, so it has to be called inside an open object.
  w.begin_object();
  bc::write_kind_json(w, "pureplay", two);
  bc::write_kind_json(w, "mevo", bc::KindMap<MevoSection>{});
  w.end_object();
  auto v = skelder::json::Value::parse(w.str());
  EXPECT_EQ(v["pureplay"].size(), 2u);
  EXPECT_EQ(v["pureplay"]["1"]["name"], "Pureplay");
  // A kind without sections is still written, as an empty object, and members follow the order of
  // the calls.
  EXPECT_TRUE(w.str().ends_with(R"("mevo":{}})"));
}

}  // namespace
