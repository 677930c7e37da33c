// Simulator routes that take shots from a Pureplay Accessory card, and which
// cards own the shot type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/config/routes.hpp"

namespace {

namespace bc = brivane::config;
namespace rules = brivane::config::rules;
using bc::BrivaneConfig;
using skelder::types::Club;
using Keys = std::vector<std::string>;

// Checks three rules that read a configuration built in memory: which simulator cards take shots
// from an accessory card, which card sets the shot type, and whether a shot type is available at
// all. Cards sit in maps under text ids, and the rules name a card by its section and id joined
// with a dot, such as "pureplay.0". Routes count cards that are turned off, while the two shot
// type rules leave them out, so the same configuration can give different answers.
bc::outputs::OpenConnectClientSection client() { return bc::outputs::OpenConnectClientSection::new_section(); }
bc::outputs::PureplaySection pureplay() { return bc::outputs::PureplaySection::new_section(); }

// Gives one accessory and one Mevo, each reachable by actor id or by card key. Returned by value,
// so a test can change its copy without touching another's.
BrivaneConfig with_cards() {
  BrivaneConfig c;
  c.pureplay_accessory["0"] = bc::outputs::PureplayAccessorySection::new_section();
  c.pureplay_accessory["0"].actor_id = "acc-0";
  c.mevo["0"] = bc::devices::MevoSection::new_section();
  c.mevo["0"].actor_id = "mevo-0";
  return c;
}

TEST(SettingsRoutesSimulator, ActorIdAndCardKeyChoices) {
  BrivaneConfig c = with_cards();
  c.openconnect_client["0"] = client();
  c.openconnect_client["0"].putting_monitor = "acc-0";
  c.pureplay["1"] = pureplay();
  c.pureplay["1"].full_monitor = "pureplay_accessory.3";  // no such card
  // The second route is expected although no accessory has id 3: a choice written as an
  // accessory's card key counts without the card. The parentheses keep the macro from splitting
  // the list at its comma.
  EXPECT_EQ(rules::simulator_routes(c), (Keys{"openconnect_client.0", "pureplay.1"}));
}

TEST(SettingsRoutesSimulator, WhichChoicesCount) {
  struct Case {
    const char* choice;
    bool reported;
  };
  // The section name with its dot decides, in exact case: "pureplay_accessory." counts with no id
  // after it, while the same text without the dot does not. Other text counts only when it is an
  // accessory's actor id.
  const std::vector<Case> cases{
      {"acc-0", true},
      {"pureplay_accessory.", true},
      {"pureplay_accessory.0", true},
      {"pureplay_accessory", false},
      {"stranger", false},
      {"mevo-0", false},
      {"mevo.0", false},
      {"Pureplay_accessory.0", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.choice);
    // Fields 0, 1 and 2 are the full, chipping and putting choices. A new configuration each time
    // leaves just one of them set, so each must be enough alone.
    for (int field = 0; field < 3; ++field) {
      BrivaneConfig c = with_cards();
      auto& s = c.pureplay["0"] = pureplay();
      (field == 0 ? s.full_monitor : field == 1 ? s.chipping_monitor : s.putting_monitor) = k.choice;
      EXPECT_EQ(rules::simulator_routes(c), k.reported ? Keys{"pureplay.0"} : Keys{});
    }
  }
}

TEST(SettingsRoutesSimulator, ActorIdOfAnotherCardWins) {
  // A Mevo whose actor id reads like an accessory's card key: the choice
  // names the Mevo.
  BrivaneConfig c = with_cards();
  c.mevo["0"].actor_id = "pureplay_accessory.0";
  c.openconnect_client["0"] = client();
  // Accessory 0 exists under this very key, so an empty result shows that actor ids are compared
  // before the text is read as a card key.
  c.openconnect_client["0"].full_monitor = "pureplay_accessory.0";
  EXPECT_EQ(rules::simulator_routes(c), Keys{});
}

TEST(SettingsRoutesSimulator, TurnedOffCardsCountAndKeysAreSorted) {
  BrivaneConfig c = with_cards();
  c.pureplay_accessory["0"].enabled = false;
  // The ids are added out of order, and the result is sorted as text, not by number: "10" comes
  // before "2".
  for (const char* id : {"2", "10", "1"}) {
    c.pureplay[id] = pureplay();
    c.pureplay[id].chipping_monitor = "acc-0";
    c.pureplay[id].enabled = false;
    c.openconnect_client[id] = client();
    c.openconnect_client[id].full_monitor = "acc-0";
  }
  c.openconnect_client["3"] = client();  // no choice
  EXPECT_EQ(rules::simulator_routes(c), (Keys{"openconnect_client.1", "openconnect_client.10", "openconnect_client.2",
                                              "pureplay.1", "pureplay.10", "pureplay.2"}));
  EXPECT_EQ(rules::simulator_routes(BrivaneConfig::default_document()), Keys{});
}

TEST(SettingsRoutesShotType, CardSetsShotType) {
  BrivaneConfig c = with_cards();
  c.pureplay["0"] = pureplay();
  c.pureplay["1"] = pureplay();
  c.pureplay["1"].enabled = false;
  c.pureplay_accessory["1"] = bc::outputs::PureplayAccessorySection::new_section();
  c.pureplay_accessory["1"].enabled = false;
  c.openconnect_client["0"] = client();  // GW, SW, LW / PT
  c.openconnect_client["1"] = client();
  c.openconnect_client["1"].chipping_clubs.clear();
  c.openconnect_client["1"].putting_clubs.clear();
  // Copied after both club lists were emptied, so clients 2 and 3 each get back one list only.
  // Either list alone makes the card set the shot type; client 1, with neither, does not.
  c.openconnect_client["2"] = c.openconnect_client["1"];
  c.openconnect_client["2"].putting_clubs = {Club::Putter};
  c.openconnect_client["3"] = c.openconnect_client["1"];
  c.openconnect_client["3"].chipping_clubs = {Club::SandWedge};
  c.openconnect_client["4"] = client();
  c.openconnect_client["4"].enabled = false;
  c.trackball["0"] = bc::devices::TrackballSection::new_section();
  struct Case {
    const char* key;
    bool sets;
  };
  // A key must name a card that is present and turned on: "pureplay.9" has no card and
  // "pureplay.1" is off. Client 4 still has its starting clubs but is off, so it gives false too.
  const std::vector<Case> cases{
      {"pureplay.0", true},
      {"pureplay.1", false},
      {"pureplay.9", false},
      {"pureplay_accessory.0", true},
      {"pureplay_accessory.1", false},
      {"pureplay_accessory", false},
      {"openconnect_client.0", true},
      {"openconnect_client.1", false},
      {"openconnect_client.2", true},
      {"openconnect_client.3", true},
      {"openconnect_client.4", false},
      {"mevo.0", false},
      {"trackball.0", false},
      {"", false},
      {".0", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(rules::card_sets_shot_type(c, k.key), k.sets);
  }
}

TEST(SettingsRoutesShotType, Available) {
  BrivaneConfig c;
  c.r10["0"] = bc::devices::R10Section::new_section();
  c.square["0"] = bc::devices::SquareSection::new_section();
  c.exputt["0"] = bc::devices::ExPuttSection::new_section();
  c.openconnect_server["0"] = bc::outputs::OpenConnectServerSection::new_section();
  c.pureplay_accessory["0"] = bc::outputs::PureplayAccessorySection::new_section();
  // Both simulators choose a monitor for full shots only, which is not enough to make a shot type
  // available.
  c.openconnect_client["0"] = client();
  c.openconnect_client["0"].full_monitor = "r10-actor";
  c.pureplay["0"] = pureplay();
  c.pureplay["0"].full_monitor = "r10-actor";
  EXPECT_FALSE(rules::shot_type_available(c));

  // Edits a copy of the base configuration, so changes do not add up and each expectation shows
  // the effect of one edit.
  const auto with = [&](auto edit) {
    BrivaneConfig d = c;
    edit(d);
    return rules::shot_type_available(d);
  };
  EXPECT_FALSE(with([](BrivaneConfig& d) { d.mevo["0"] = bc::devices::MevoSection::new_section(), d.mevo["0"].enabled = false; }));
  EXPECT_TRUE(with([](BrivaneConfig& d) { d.mevo["0"] = bc::devices::MevoSection::new_section(); }));
  EXPECT_TRUE(with([](BrivaneConfig& d) { d.trackball["0"] = bc::devices::TrackballSection::new_section(); }));
  EXPECT_FALSE(with([](BrivaneConfig& d) {
    d.trackball["0"] = bc::devices::TrackballSection::new_section();
    d.trackball["0"].enabled = false;
  }));
  EXPECT_TRUE(with([](BrivaneConfig& d) { d.mock_monitor["0"] = {}; }));
  // A chipping choice on top of the full one turns the answer to true, but only while the card is
  // on, as the next case shows.
  EXPECT_TRUE(with([](BrivaneConfig& d) { d.openconnect_client["0"].chipping_monitor = "r10-actor"; }));
  EXPECT_FALSE(with([](BrivaneConfig& d) {
    d.openconnect_client["0"].chipping_monitor = "r10-actor";
    d.openconnect_client["0"].enabled = false;
  }));
  EXPECT_TRUE(with([](BrivaneConfig& d) { d.pureplay["0"].putting_monitor = "r10-actor"; }));
  EXPECT_FALSE(with([](BrivaneConfig& d) {
    d.pureplay["0"].putting_monitor = "r10-actor";
    d.pureplay["0"].enabled = false;
  }));
  EXPECT_FALSE(rules::shot_type_available(BrivaneConfig::default_document()));
}

}  // namespace
