// Card keys and actor ids: listing the cards with their ids, translating
// between card keys and actor ids, turned-off cards, filling and renewing
// ids, carrying ids over into replacing settings and rewriting monitor
// choices.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "brivane/config/rules_ids.hpp"

namespace {

namespace bc = brivane::config;
namespace rules = brivane::config::rules;
using bc::BrivaneConfig;

// One section in every kind, and two web server and camera sections.
BrivaneConfig every_kind() {
  // Indexing a section creates it with its defaults, so a bare index expression is enough to add a
  // card. The mevo ids 0, 10 and 2 make text order and number order differ: as text '10' comes
  // before '2'.
  BrivaneConfig c;
  c.webserver["0"];
  c.webserver["1"];
  c.mevo["0"];
  c.mevo["10"];
  c.mevo["2"];
  c.r10["0"];
  c.square["0"];
  c.exputt["0"];
  c.trackball["0"];
  c.mock_monitor["0"];
  c.openconnect_server["0"];
  c.openconnect_client["0"];
  c.pureplay["0"];
  c.pureplay_accessory["0"];
  c.random_club["x.y"];
  c.camera["0"];
  c.camera["1"];
  return c;
}

std::vector<std::string> keys_of(const std::vector<rules::CardActor>& cards) {
  std::vector<std::string> keys;
  for (const auto& card : cards) keys.push_back(card.key);
  return keys;
}

TEST(SettingsIdsCards, ListsActorKindsInCardKeyOrder) {
  auto c = every_kind();
  c.mevo["2"].actor_id = "m2";
  c.mevo["10"].enabled = false;  // turned-off cards are listed too
  // Of the 17 sections 13 are listed: web servers and cameras have no place among the actor kinds.
  // Keys sort as text, so mevo.10 stands at index 2 and mevo.2 at index 3, which the checks below
  // rely on.
  const auto cards = rules::card_actors(c);
  EXPECT_EQ(keys_of(cards), (std::vector<std::string>{
                                "exputt.0", "mevo.0", "mevo.10", "mevo.2", "mock_monitor.0", "openconnect_client.0",
                                "openconnect_server.0", "pureplay.0", "pureplay_accessory.0", "r10.0",
                                "random_club.x.y", "square.0", "trackball.0"}));
  EXPECT_EQ(cards[3].actor_id, std::optional<std::string_view>("m2"));
  EXPECT_EQ(cards[2].actor_id, std::nullopt);
  EXPECT_TRUE(rules::card_actors(BrivaneConfig::default_document()).empty());
}

TEST(SettingsIdsCards, TranslatesBetweenCardKeysAndActorIds) {
  BrivaneConfig c;
  c.mevo["2"].actor_id = "same";
  c.mevo["10"].actor_id = "same";
  c.r10["0"].actor_id = "";  // the empty text is an id
  c.square["0"];             // no id

  // Two cards sharing an id: the first in card-key order wins.
  EXPECT_EQ(rules::card_of_actor(c, "same"), "mevo.10");
  EXPECT_EQ(rules::card_of_actor(c, ""), "r10.0");
  EXPECT_EQ(rules::card_of_actor(c, "nobody"), std::nullopt);

  EXPECT_EQ(rules::actor_of_card(c, "mevo.2"), "same");
  EXPECT_EQ(rules::actor_of_card(c, "r10.0"), "");
  EXPECT_EQ(rules::actor_of_card(c, "square.0"), std::nullopt);
  EXPECT_EQ(rules::actor_of_card(c, "mevo.02"), std::nullopt);  // keys compare as text
  EXPECT_EQ(rules::actor_of_card(c, "MEVO.2"), std::nullopt);
}

TEST(SettingsIdsCards, DisabledActorsAndActorEnabled) {
  auto c = every_kind();
  c.camera["1"].enabled = false;
  c.mevo["10"].enabled = false;
  c.random_club["x.y"].enabled = false;
  c.pureplay["0"].enabled = false;
  // Cameras count here, although card_actors leaves them out, and the result is in card-key order
  // across kinds.
  EXPECT_EQ(rules::disabled_actors(c),
            (std::vector<std::string>{"camera.1", "mevo.10", "pureplay.0", "random_club.x.y"}));

  struct Case {
    const char* key;
    bool enabled;
  };
  // The false rows are existing sections that are turned off. Unknown keys, the empty text
  // included, give true, so true does not prove that the card exists.
  for (const auto& [key, enabled] : {Case{"camera.1", false}, Case{"camera.0", true}, Case{"mevo.10", false},
                                     Case{"mevo.2", true}, Case{"random_club.x.y", false},
                                     Case{"webserver.0", true}, Case{"mevo.99", true}, Case{"", true},
                                     Case{"nothing", true}}) {
    EXPECT_EQ(rules::actor_enabled(c, key), enabled) << key;
  }
}

TEST(SettingsIdsFill, GivesEveryAbsentIdADistinctFreshId) {
  auto c = every_kind();
  EXPECT_TRUE(rules::fill_actor_ids(c));

  std::set<std::string> ids;
  std::size_t count = 0;
  // ASSERT_TRUE in a lambda leaves only the lambda, not the test. A missing id therefore skips the
  // increment, and the count check below fails as well.
  const auto take = [&](const std::optional<std::string>& id) {
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 16u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    ids.insert(*id);
    ++count;
  };
  take(c.skp.actor_id);
  take(c.skp.auto_chip_actor_id);
  take(c.simulation.actor_id);
  for (const auto& card : rules::card_actors(c)) take(card.actor_id ? std::optional<std::string>(*card.actor_id)
                                                                      : std::nullopt);
  // Three ids outside the cards, two of skp and one of simulation, plus the 13 listed cards make
  // 16. Equal sizes of set and count mean that no id was issued twice.
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(ids.size(), count);

  const auto filled = c;
  EXPECT_FALSE(rules::fill_actor_ids(c));
  EXPECT_EQ(c, filled);
}

TEST(SettingsIdsFill, KeepsSetIdsTheEmptyTextIncluded) {
  // Absent and empty are different states: an empty id is set and stays. The one card without an
  // id, r10.0, is what makes the call return true.
  BrivaneConfig c;
  c.skp.actor_id = "";
  c.skp.auto_chip_actor_id = "chip";
  c.simulation.actor_id = "sim";
  c.mevo["0"].actor_id = "";
  c.r10["0"];
  EXPECT_TRUE(rules::fill_actor_ids(c));
  EXPECT_EQ(c.skp.actor_id, "");
  EXPECT_EQ(c.skp.auto_chip_actor_id, "chip");
  EXPECT_EQ(c.simulation.actor_id, "sim");
  EXPECT_EQ(c.mevo["0"].actor_id, "");
  EXPECT_TRUE(c.r10["0"].actor_id);

  BrivaneConfig all_set;
  all_set.skp = {"a", "b"};
  all_set.simulation.actor_id = "c";
  EXPECT_FALSE(rules::fill_actor_ids(all_set));
}

TEST(SettingsIdsRenew, FirstHolderInRenewalOrderKeepsTheId) {
  struct Case {
    const char* what;
    void (*set)(BrivaneConfig&);
    std::vector<std::string> renewed;
  };
  // Renewal goes hub, auto-chip, flight model, then cards by the rank of their kind and by number
  // within a kind. The first holder keeps the id, and the later ones are renewed and listed in
  // that same order. With 'x' on r10.0, mevo.0 and exputt.0, mevo.0 keeps it and r10.0 is listed
  // before exputt.0, the reverse of card-key order.
  const Case cases[] = {
      {"index order within a kind",
       [](BrivaneConfig& c) {
         c.mevo["2"].actor_id = "x";
         c.mevo["10"].actor_id = "x";
       },
       {"mevo.10"}},
      {"the hub before a card",
       [](BrivaneConfig& c) {
         c.skp.actor_id = "x";
         c.mevo["0"].actor_id = "x";
       },
       {"mevo.0"}},
      {"the hub before auto-chip",
       [](BrivaneConfig& c) {
         c.skp.actor_id = "x";
         c.skp.auto_chip_actor_id = "x";
       },
       {"skp.auto_chip"}},
      {"auto-chip before the flight model",
       [](BrivaneConfig& c) {
         c.skp.auto_chip_actor_id = "x";
         c.simulation.actor_id = "x";
         c.random_club["0"].actor_id = "x";
       },
       {"simulation", "random_club.0"}},
      {"lower rank first, whatever the card keys",
       [](BrivaneConfig& c) {
         c.r10["0"].actor_id = "x";
         c.mevo["0"].actor_id = "x";
         c.exputt["0"].actor_id = "x";
       },
       {"r10.0", "exputt.0"}},
      {"empty ids count",
       [](BrivaneConfig& c) {
         c.mevo["1"].actor_id = "";
         c.mevo["0"].actor_id = "";
         c.square["0"].actor_id = "";
       },
       {"mevo.1", "square.0"}},
      {"absent ids never count",
       [](BrivaneConfig& c) {
         c.mevo["0"];
         c.mevo["1"];
         c.mevo["2"].actor_id = "";
       },
       {}},
      {"no repeat",
       [](BrivaneConfig& c) {
         c.skp = {"a", "b"};
         c.simulation.actor_id = "c";
         c.mevo["0"].actor_id = "d";
       },
       {}},
  };
  for (const auto& k : cases) {
    BrivaneConfig c;
    k.set(c);
    const auto before = c;
    EXPECT_EQ(rules::renew_duplicate_actor_ids(c), k.renewed) << k.what;
    // Every set id now differs from every other; unrenewed holders are as they were.
    std::set<std::string> ids;
    std::size_t count = 0;
    // The three ids outside the cards are gathered by hand, as card_actors lists cards only.
    // Absent ids add to neither side, so size and count are equal exactly when no set id repeats.
    for (const auto* id : {&c.skp.actor_id, &c.skp.auto_chip_actor_id, &c.simulation.actor_id}) {
      if (*id) ids.insert(**id), ++count;
    }
    for (const auto& card : rules::card_actors(c)) {
      if (card.actor_id) ids.insert(std::string(*card.actor_id)), ++count;
      const bool renewed = std::ranges::find(k.renewed, card.key) != k.renewed.end();
      // Both ways are checked: a listed card must have changed its id, and an unlisted one must
      // not. Two absent ids compare equal, so a card without an id counts as unchanged.
      EXPECT_EQ(renewed, rules::actor_of_card(c, card.key) != rules::actor_of_card(before, card.key))
          << k.what << " " << card.key;
    }
    EXPECT_EQ(ids.size(), count) << k.what;
  }
}

TEST(SettingsIdsRenew, KeepsTheIdWithTheLowerSectionIdAndMovesTheLookup) {
  BrivaneConfig c;
  c.mevo["2"].actor_id = "x";
  c.mevo["10"].actor_id = "x";
  EXPECT_EQ(rules::card_of_actor(c, "x"), "mevo.10");
  EXPECT_EQ(rules::renew_duplicate_actor_ids(c), std::vector<std::string>{"mevo.10"});
  EXPECT_EQ(c.mevo["2"].actor_id, "x");
  // mevo.10 was the first match by key until it lost 'x'; now mevo.2 is the sole holder, so a
  // lookup of the same id moves to another card.
  EXPECT_EQ(rules::card_of_actor(c, "x"), "mevo.2");
  EXPECT_TRUE(rules::renew_duplicate_actor_ids(c).empty());
}

TEST(SettingsIdsKeep, TakesOnlyTheIdsThatAreAbsent) {
  BrivaneConfig previous;
  previous.skp = {"hub", "chip"};
  previous.simulation.actor_id = "sim";
  previous.mevo["1"].actor_id = "m1";
  previous.mevo["2"].actor_id = "m2";
  previous.mevo["3"];  // no id to give
  previous.r10["1"].actor_id = "r1";
  previous.pureplay["p"].actor_id = "pp";

  // An id is taken over only if the posted one is absent and the same kind has the same section id
  // in the previous settings. mevo.1 gets 'm1' despite its new name, and square.1 gets nothing
  // from r10.1.
  BrivaneConfig posted;
  posted.simulation.actor_id = "own-sim";
  posted.mevo["1"].name = "renamed";  // other fields play no part
  posted.mevo["2"].actor_id = "";     // set: stays
  posted.mevo["3"];
  posted.mevo["5"];  // not in the previous settings
  posted.square["1"];  // only r10.1 existed: kinds are not mixed
  posted.pureplay["p"];

  rules::keep_actor_ids_from(posted, previous);
  EXPECT_EQ(posted.skp.actor_id, "hub");
  EXPECT_EQ(posted.skp.auto_chip_actor_id, "chip");
  EXPECT_EQ(posted.simulation.actor_id, "own-sim");
  EXPECT_EQ(posted.mevo["1"].actor_id, "m1");
  EXPECT_EQ(posted.mevo["2"].actor_id, "");
  EXPECT_EQ(posted.mevo["3"].actor_id, std::nullopt);
  EXPECT_EQ(posted.mevo["5"].actor_id, std::nullopt);
  EXPECT_EQ(posted.square["1"].actor_id, std::nullopt);
  EXPECT_EQ(posted.pureplay["p"].actor_id, "pp");
  // Ids fill sections that exist; a section found only in the previous settings is not brought
  // back.
  EXPECT_TRUE(posted.r10.empty());
}

TEST(SettingsIdsRoute, RewritesChoicesNamingCardsWithIds) {
  BrivaneConfig c;
  c.mevo["0"].actor_id = "m0";
  c.mevo["1"];  // a card without an id
  c.pureplay_accessory["0"].actor_id = "acc";
  c.exputt["0"].actor_id = "ex";
  c.exputt["0"].enabled = false;  // enabled plays no part
  auto& client = c.openconnect_client["0"];
  client.full_monitor = "mevo.0";
  client.chipping_monitor = "pureplay_accessory.0";
  client.putting_monitor = "mevo.7";  // no such card
  auto& play = c.pureplay["0"];
  play.enabled = false;
  play.full_monitor = "mevo.1";
  play.chipping_monitor = "m0";  // already an actor id
  play.putting_monitor = "exputt.0";
  c.random_club["0"].actor_id = "rc";

  // A choice changes only if it is the key of a card that has an id. 'mevo.0' becomes 'm0', while
  // 'mevo.7' has no card, 'mevo.1' has no id and 'm0' is no card key, so those stay.
  EXPECT_TRUE(rules::route_by_actor_id(c));
  EXPECT_EQ(client.full_monitor, "m0");
  EXPECT_EQ(client.chipping_monitor, "acc");
  EXPECT_EQ(client.putting_monitor, "mevo.7");
  EXPECT_EQ(play.full_monitor, "mevo.1");
  EXPECT_EQ(play.chipping_monitor, "m0");
  EXPECT_EQ(play.putting_monitor, "ex");

  // Actor ids written by the first run are not card keys here, so a second run finds nothing to
  // rewrite.
  const auto routed = c;
  EXPECT_FALSE(rules::route_by_actor_id(c));
  EXPECT_EQ(c, routed);
}

TEST(SettingsIdsRoute, LoadOrderRewritesChoicesOfFreshlyFilledCards) {
  BrivaneConfig c;
  c.mevo["0"];
  c.mevo["1"].actor_id = "dup";
  c.mevo["2"].actor_id = "dup";
  c.openconnect_client["0"].full_monitor = "mevo.0";
  c.openconnect_client["0"].putting_monitor = "mevo.2";
  // The order matters. Routing before renewal would turn 'mevo.2' into 'dup', which afterwards
  // belongs to mevo.1. Routing before filling would leave 'mevo.0' as it is, since that card has
  // no id yet.
  EXPECT_EQ(rules::renew_duplicate_actor_ids(c), std::vector<std::string>{"mevo.2"});
  EXPECT_TRUE(rules::fill_actor_ids(c));
  EXPECT_TRUE(rules::route_by_actor_id(c));
  EXPECT_EQ(c.openconnect_client["0"].full_monitor, c.mevo["0"].actor_id);
  EXPECT_EQ(c.openconnect_client["0"].putting_monitor, c.mevo["2"].actor_id);
  EXPECT_NE(c.mevo["2"].actor_id, "dup");
}

TEST(SettingsIdsKinds, ReconnectableAndOutputCards) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The kind is compared exactly: 'camera' gives false, but 'Camera' and 'camera ' match no
  // excluded kind and give true.
  for (const auto& [kind, expected] :
       {Case{"mevo", true}, Case{"webserver", false}, Case{"camera", false}, Case{"system", false},
        Case{"Camera", true}, Case{"", true}, Case{"camera ", true}}) {
    EXPECT_EQ(rules::reconnectable(kind), expected) << kind;
  }
  // The kind is taken up to the point, which has to be there: 'pureplay' alone fails,
  // 'openconnect_client.' passes with nothing after it, and 'pureplay_accessory.0' is not mistaken
  // for pureplay.
  for (const auto& [key, expected] :
       {Case{"pureplay.0", true}, Case{"pureplay_accessory.0", false}, Case{"random_club.x.y", true},
        Case{"openconnect_client.", true}, Case{"openconnect_server.0", false}, Case{"pureplay", false},
        Case{"Pureplay.0", false}, Case{".pureplay", false}, Case{"", false}}) {
    EXPECT_EQ(rules::is_output_card(key), expected) << key;
  }
}

}  // namespace
