// Golfer identity rules: own golfer ids, lookups and golfer keys, the start
// golfer, filling and deduplicating identifiers, the checks and the body
// facts in effect, and carrying saved own ids over to a new golfer list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "brivane/config/rules_golfers.hpp"

namespace {

namespace bc = brivane::config;
namespace rules = brivane::config::rules;
using bc::BrivaneConfig;
using bc::GolferRecord;
using bc::PlayerSection;
using skelder::types::Sex;

using Ids = std::vector<std::string>;

// Height and sex keep the record's defaults; tests that need body facts set them on the result.
GolferRecord golfer(std::string name, Ids ids) {
  GolferRecord g;
  g.name = std::move(name);
  g.identifiers = std::move(ids);
  return g;
}

// List order is kept: tests index c.golfers and compare element addresses with the pointers that
// lookups return.
BrivaneConfig with(std::vector<GolferRecord> golfers) {
  BrivaneConfig c;
  c.golfers = std::move(golfers);
  return c;
}

// The prefix plus a lower-case version 4 UUID: the third group starts with 4, the fourth with 8,
// 9, a or b.
const std::regex kIssuedId("brivane\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// An own id is exactly 'brivane.' plus at least one character. 'brivane..' passes because the
// second point is that character.
TEST(SettingsGolfersOwnId, OwnGolferIdTest) {
  struct Case {
    const char* text;
    bool own;
  };
  for (const auto& [text, own] :
       {Case{"brivane.x", true}, Case{"brivane.x.y", true}, Case{"brivane..", true}, Case{"brivane", false},
        Case{"brivane.", false}, Case{"Brivane.x", false}, Case{"x.brivane.y", false}, Case{" brivane.x", false},
        Case{"brivanes.x", false}, Case{"", false}, Case{".x", false}}) {
    EXPECT_EQ(rules::is_own_golfer_id(text), own) << text;
  }
}

TEST(SettingsGolfersOwnId, FirstQualifyingIdentifierInPlace) {
  const auto g = golfer("Ann", {"game.7", "brivane.", "brivane.a1", "brivane.b2"});
  // 'game.7' lacks the prefix and 'brivane.' has nothing after it, so index 2 is the first to
  // qualify. The record is a named variable because the returned view points into it and is good
  // only while it lives unchanged.
  const auto own = rules::own_id(g);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "brivane.a1");
  EXPECT_EQ(own->data(), g.identifiers[2].data());  // a view of the record's identifier
  EXPECT_EQ(rules::own_id(golfer("Bob", {"game.7", "brivane"})), std::nullopt);
  EXPECT_EQ(rules::own_id(golfer("Cy", {})), std::nullopt);
}

TEST(SettingsGolfersLookup, GolferOfAndGolferKey) {
  // Records 0 and 2 share 'game.7', and the first holder wins. The lookup returns a pointer into
  // c.golfers, good only while that list is left in place. Identifiers compare exactly, without
  // trimming or case folding.
  const auto c = with({golfer("Ann", {"game.7", "brivane.1"}), golfer("Bob", {"game.8"}),
                       golfer("Cy", {"game.7", "brivane.3"})});
  EXPECT_EQ(rules::golfer_of(c, "game.7"), &c.golfers[0]);
  EXPECT_EQ(rules::golfer_of(c, "game.8"), &c.golfers[1]);
  EXPECT_EQ(rules::golfer_of(c, "brivane.3"), &c.golfers[2]);
  EXPECT_EQ(rules::golfer_of(c, "GAME.7"), nullptr);
  EXPECT_EQ(rules::golfer_of(c, "game.7 "), nullptr);
  EXPECT_TRUE(rules::is(c.golfers[0], "brivane.1"));
  EXPECT_FALSE(rules::is(c.golfers[0], "brivane"));

  struct Case {
    std::optional<std::string_view> identifier;
    std::optional<std::string> key;
  };
  // No identifier gives no key, one without a holder is its own key, and a held one becomes the
  // holder's own id if there is one. So 'game.7' leads to record 0 and on to 'brivane.1', while
  // 'game.8' stays as it is. The empty text is an identifier, not an absent one.
  for (const auto& [identifier, key] : {
           Case{std::nullopt, std::nullopt},
           Case{"game.7", "brivane.1"},     // the first holder's own id
           Case{"brivane.1", "brivane.1"},
           Case{"brivane.3", "brivane.3"},
           Case{"game.8", "game.8"},        // holder without an own id
           Case{"other.1", "other.1"},      // no holder
           Case{"", ""},
       }) {
    EXPECT_EQ(rules::golfer_key(c, identifier), key) << identifier.value_or("(none)");
  }
}

TEST(SettingsGolfersStart, ChoosesTheSelectedOrFirstRecordWithAnOwnId) {
  const auto ann = golfer("Ann", {"brivane.1"});
  const auto bob = golfer("Bob", {"game.8"});
  const auto cy = golfer("Cy", {"game.9", "brivane.3"});
  struct Case {
    const char* what;
    std::vector<GolferRecord> golfers;
    std::optional<std::string> selected;
    std::optional<std::size_t> start;
  };
  // The record is picked first and its own id checked afterwards. A held selection picks its
  // holder; an absent or unheld one picks record 0. A picked record without an own id gives null,
  // with no move to another: 'game.8' gives null although record 0 holds 'brivane.1'.
  const Case cases[] = {
      {"no records", {}, "brivane.1", std::nullopt},
      {"no selection", {ann, bob}, std::nullopt, 0},
      {"selection by any identifier", {ann, bob, cy}, "game.9", 2},
      {"selection held by no record", {ann, cy}, "brivane.9", 0},
      {"selected record without own id", {ann, bob}, "game.8", std::nullopt},
      {"first record without own id", {bob, ann}, std::nullopt, std::nullopt},
      {"unknown selection, first record without own id", {bob, ann}, "x.y", std::nullopt},
  };
  for (const auto& k : cases) {
    auto c = with(k.golfers);
    c.selected_golfer = k.selected;
    const auto* start = rules::start_golfer(c);
    if (k.start) {
      EXPECT_EQ(start, &c.golfers[*k.start]) << k.what;
    } else {
      EXPECT_EQ(start, nullptr) << k.what;
    }
  }
}

TEST(SettingsGolfersFill, PutsAFreshOwnIdInFrontWhereMissing) {
  // An own id may stand anywhere in the list, so the first record is left alone. A bare 'brivane.'
  // does not count as one, so the last record gets a new id and keeps the old text behind it.
  auto c = with({golfer("Ann", {"game.7", "brivane.a1"}), golfer("Bob", {"game.7", "x.y"}), golfer("Cy", {}),
                 golfer("Di", {"brivane."})});
  EXPECT_TRUE(rules::fill_golfer_ids(c));
  EXPECT_EQ(c.golfers[0].identifiers, (Ids{"game.7", "brivane.a1"}));
  ASSERT_EQ(c.golfers[1].identifiers.size(), 3u);
  EXPECT_TRUE(std::regex_match(c.golfers[1].identifiers[0], kIssuedId)) << c.golfers[1].identifiers[0];
  EXPECT_EQ(Ids(c.golfers[1].identifiers.begin() + 1, c.golfers[1].identifiers.end()), (Ids{"game.7", "x.y"}));
  ASSERT_EQ(c.golfers[2].identifiers.size(), 1u);
  EXPECT_TRUE(std::regex_match(c.golfers[2].identifiers[0], kIssuedId)) << c.golfers[2].identifiers[0];
  ASSERT_EQ(c.golfers[3].identifiers.size(), 2u);
  EXPECT_EQ(c.golfers[3].identifiers[1], "brivane.");
  EXPECT_NE(c.golfers[1].identifiers[0], c.golfers[2].identifiers[0]);
  EXPECT_NE(c.golfers[2].identifiers[0], c.golfers[3].identifiers[0]);
  // Issued ids pass the identity check ("brivane." alone would not).
  EXPECT_EQ(rules::golfer_identity_error(c), "golfer Di: 'brivane.' is not a golfer id");
  EXPECT_EQ(rules::golfer_identity_error(with({c.golfers[1], c.golfers[2]})), std::nullopt);

  // The return value tells whether an id was added. Now that each record has one, a second run
  // must change nothing.
  const auto filled = c;
  EXPECT_FALSE(rules::fill_golfer_ids(c));
  EXPECT_EQ(c, filled);

  BrivaneConfig empty;
  EXPECT_FALSE(rules::fill_golfer_ids(empty));
}

TEST(SettingsGolfersDedupe, EarlierRecordKeepsEachIdentifier) {
  auto c = with({golfer("Ann", {"brivane.1", "game.7"}), golfer("Bob", {"game.7", "brivane.1", "brivane.2"})});
  // The later record's order decides: it lists 'game.7' first, so that is reported first. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(rules::duplicate_golfer_id(c), (rules::DuplicateGolferId{"game.7", "Ann", "Bob"}));
  const auto before = c;
  EXPECT_EQ(c, before);  // the finder changes nothing

  EXPECT_EQ(rules::dedupe_golfer_ids(c), (std::vector<rules::DuplicateGolferId>{{"game.7", "Ann", "Bob"},
                                                                                  {"brivane.1", "Ann", "Bob"}}));
  EXPECT_EQ(c.golfers[0].identifiers, (Ids{"brivane.1", "game.7"}));
  EXPECT_EQ(c.golfers[1].identifiers, (Ids{"brivane.2"}));
  // This was 'brivane.1' before the call, so removing a duplicate can change which own id a record
  // answers with.
  EXPECT_EQ(rules::own_id(c.golfers[1]), "brivane.2");
  EXPECT_EQ(rules::duplicate_golfer_id(c), std::nullopt);
  EXPECT_TRUE(rules::dedupe_golfer_ids(c).empty());
}

TEST(SettingsGolfersDedupe, RepeatsWithinARecordAndAcrossSeveral) {
  struct Case {
    const char* what;
    std::vector<GolferRecord> golfers;
    std::vector<Ids> after;
    std::vector<rules::DuplicateGolferId> found;
  };
  // The first record to hold an identifier keeps it. In the third case the second record's 'a.1',
  // 'b.2', 'a.1' loses both copies of 'a.1' but yields one entry. A record left without
  // identifiers stays in the list, so places do not shift.
  const Case cases[] = {
      {"repeat within one record is silent",
       {golfer("Ann", {"brivane.1", "game.7", "brivane.1", "game.7"})},
       {{"brivane.1", "game.7"}},
       {}},
      {"the first claimer is named, not the last holder",
       {golfer("Ann", {"a.1"}), golfer("Bob", {"a.1"}), golfer("Cy", {"a.1"})},
       {{"a.1"}, {}, {}},
       {{"a.1", "Ann", "Bob"}, {"a.1", "Ann", "Cy"}}},
      {"a repeated claimed identifier is reported once per record",
       {golfer("Ann", {"a.1"}), golfer(" Bob ", {"a.1", "b.2", "a.1"})},
       {{"a.1"}, {"b.2"}},
       {{"a.1", "Ann", " Bob "}}},
      {"identifiers compare exactly",
       {golfer("Ann", {"a.1"}), golfer("Bob", {"A.1", "a.1 "})},
       {{"a.1"}, {"A.1", "a.1 "}},
       {}},
  };
  for (const auto& k : cases) {
    auto c = with(k.golfers);
    // Must run before dedupe_golfer_ids, which leaves nothing to find. Its result has to match the
    // first entry of the full report.
    const auto first = rules::duplicate_golfer_id(c);
    const auto found = rules::dedupe_golfer_ids(c);
    EXPECT_EQ(found, k.found) << k.what;
    EXPECT_EQ(first, found.empty() ? std::nullopt : std::optional(found.front())) << k.what;
    ASSERT_EQ(c.golfers.size(), k.after.size()) << k.what;
    for (std::size_t i = 0; i < k.after.size(); ++i) EXPECT_EQ(c.golfers[i].identifiers, k.after[i]) << k.what;
  }
}

TEST(SettingsGolfersDedupe, LostOwnIdIsRefilledInFront) {
  // The order matters. Filling first would see 'brivane.1' in the second record and add nothing;
  // removing the duplicate afterwards would leave that record with 'game.8' alone and no own id.
  auto c = with({golfer("Ann", {"brivane.1"}), golfer("Bob", {"game.8", "brivane.1"})});
  EXPECT_EQ(rules::dedupe_golfer_ids(c).size(), 1u);
  EXPECT_EQ(rules::own_id(c.golfers[1]), std::nullopt);
  EXPECT_TRUE(rules::fill_golfer_ids(c));
  ASSERT_EQ(c.golfers[1].identifiers.size(), 2u);
  EXPECT_TRUE(std::regex_match(c.golfers[1].identifiers[0], kIssuedId));
  EXPECT_EQ(c.golfers[1].identifiers[1], "game.8");
  EXPECT_EQ(c.golfers[0].identifiers, Ids{"brivane.1"});
}

TEST(SettingsGolfersDedupe, DisplayText) {
  EXPECT_EQ((rules::DuplicateGolferId{"game.7", "Ann", "Bob"}).to_string(),
            "'game.7' is in two golfers: Ann and Bob");
}

TEST(SettingsGolfersChecks, IdentityError) {
  struct Case {
    const char* what;
    std::vector<GolferRecord> golfers;
    std::optional<std::string> message;
  };
  // Within a record the name is checked before the identifiers, so a blank name hides 'bad'. A
  // nameless record is given by its place counted from 1, a bad identifier by the name as stored,
  // spaces included. An identifier needs a lower-case namespace, a point and a non-empty rest, in
  // which further points are allowed; having no identifiers is no error.
  const Case cases[] = {
      {"no records", {}, std::nullopt},
      {"all pass", {golfer("Ann", {"brivane.1", "game-2.x.y"}), golfer("Bob", {})}, std::nullopt},
      {"blank name by place", {golfer("Ann", {"a.1"}), golfer("  ", {"a.2"})}, "golfer 2 has no name"},
      {"empty name", {golfer("", {})}, "golfer 1 has no name"},
      {"Unicode white space", {golfer("\u00a0\t\u3000", {})}, "golfer 1 has no name"},
      {"blank name before bad ids", {golfer("\n", {"bad"})}, "golfer 1 has no name"},
      {"upper-case namespace", {golfer(" Ann ", {"a.1", "Game.1"})}, "golfer  Ann : 'Game.1' is not a golfer id"},
      {"empty namespace", {golfer("Ann", {".x"})}, "golfer Ann: '.x' is not a golfer id"},
      {"empty local part", {golfer("Ann", {"x."})}, "golfer Ann: 'x.' is not a golfer id"},
      {"no point", {golfer("Ann", {"x", "y"})}, "golfer Ann: 'x' is not a golfer id"},
      {"first failing record wins",
       {golfer("Ann", {"a.1"}), golfer("Bob", {"x"}), golfer("", {})},
       "golfer Bob: 'x' is not a golfer id"},
  };
  for (const auto& k : cases) EXPECT_EQ(rules::golfer_identity_error(with(k.golfers)), k.message) << k.what;
}

TEST(SettingsGolfersChecks, HeightMessages) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> height;
    std::optional<std::string> message;
  };
  // Both bounds are allowed. NaN compares false with 100 and with 250, so a check written as
  // 'below or above' would let it through. The text keeps enough digits to tell a value from the
  // bound, as with 250.0000001.
  for (const auto& [height, message] : {
           Case{std::nullopt, std::nullopt},
           Case{100.0, std::nullopt},
           Case{250.0, std::nullopt},
           Case{180.5, std::nullopt},
           Case{99.5, "height 99.5 is outside 100 to 250 cm"},
           Case{250.0000001, "height 250.0000001 is outside 100 to 250 cm"},
           Case{300.0, "height 300 is outside 100 to 250 cm"},
           Case{-0.0, "height -0 is outside 100 to 250 cm"},
           Case{nan, "height NaN is outside 100 to 250 cm"},
           Case{inf, "height inf is outside 100 to 250 cm"},
           Case{-inf, "height -inf is outside 100 to 250 cm"},
       }) {
    // Only a label for failures: std::to_string prints six decimals, so 250.0000001 shows as
    // 250.000000.
    const std::string what = height ? std::to_string(*height) : "none";
    GolferRecord g = golfer("Ann", {});
    g.height = height;
    EXPECT_EQ(rules::error(g), message) << what;
    EXPECT_EQ(rules::error(PlayerSection{Sex::Female, height}), message) << what;
    // A height with a message is dropped while the sex is kept. Dropping also makes the NaN row
    // comparable, as NaN never equals itself.
    const auto kept = message ? std::nullopt : height;
    EXPECT_EQ(rules::facts(g), (PlayerSection{Sex::Male, kept})) << what;
    EXPECT_EQ(rules::in_effect(PlayerSection{Sex::Female, height}), (PlayerSection{Sex::Female, kept})) << what;
  }
}

TEST(SettingsGolfersChecks, GolferErrorNamesTheFirstBadRecordAsStored) {
  auto c = with({golfer("Ann", {}), golfer(" Bob", {}), golfer("Cy", {})});
  EXPECT_EQ(rules::golfer_error(c), std::nullopt);
  c.golfers[0].height = 180;
  // Two records are out of range, and the earlier in the list is named. Once record 0 gets 99.5,
  // it is the one reported.
  c.golfers[1].height = 300;
  c.golfers[2].height = 50;
  EXPECT_EQ(rules::golfer_error(c), "golfer  Bob: height 300 is outside 100 to 250 cm");
  c.golfers[0].height = 99.5;
  EXPECT_EQ(rules::golfer_error(c), "golfer Ann: height 99.5 is outside 100 to 250 cm");
}

TEST(SettingsGolfersFacts, SexOfTheRecordOrMale) {
  // With the sex unset the facts say Male, so an unset sex and a stored Male give equal facts.
  GolferRecord g = golfer("Ann", {});
  g.height = 170;
  EXPECT_EQ(rules::facts(g), (PlayerSection{Sex::Male, 170.0}));
  g.sex = Sex::Female;
  EXPECT_EQ(rules::facts(g), (PlayerSection{Sex::Female, 170.0}));
  g.sex = Sex::Male;
  EXPECT_EQ(rules::facts(g), (PlayerSection{Sex::Male, 170.0}));
}

// Carrying the saved golfers' own ids over to a new golfer list.

std::vector<Ids> ids_of(const std::vector<GolferRecord>& golfers) {
  std::vector<Ids> out;
  for (const auto& g : golfers) out.push_back(g.identifiers);
  return out;
}

TEST(KeepSavedIds, GivesTheSavedIdByPlaceOnlyWhenNamesMatchAndNoRecordHoldsIt) {
  struct Case {
    const char* what;
    std::vector<GolferRecord> saved;
    std::vector<GolferRecord> next;
    std::vector<Ids> want;
  };
  // Place i of the new list is compared only with place i of the saved one. The saved id moves
  // over if the trimmed names are equal, the new record has no own id and no new record holds that
  // id. With a later holder, place 0 matches by name, but place 1 already has 'brivane.a', so
  // place 0 gets nothing.
  const Case cases[] = {
      {"same name, no own id: the saved id goes first",
       {golfer("Ann", {"game.1", "brivane.a"})},
       {golfer("Ann", {"game.2"})},
       {{"brivane.a", "game.2"}}},
      {"names equal once trimmed",
       {golfer(" Ann\t", {"brivane.a"})},
       {golfer("Ann  ", {})},
       {{"brivane.a"}}},
      {"another name keeps no id", {golfer("Ann", {"brivane.a"})}, {golfer("Bob", {})}, {{}}},
      {"names compare with their case", {golfer("Ann", {"brivane.a"})}, {golfer("ann", {})}, {{}}},
      {"a record with an own id keeps it",
       {golfer("Ann", {"brivane.a"})},
       {golfer("Ann", {"brivane.b"})},
       {{"brivane.b"}}},
      {"a saved record without an own id gives nothing",
       {golfer("Ann", {"game.1"})},
       {golfer("Ann", {})},
       {{}}},
      {"an id that a later new record holds is not given twice",
       {golfer("Ann", {"brivane.a"}), golfer("Bob", {"brivane.b"})},
       {golfer("Ann", {}), golfer("Ann", {"brivane.a"})},
       {{}, {"brivane.a"}}},
      {"an id given earlier in the walk counts as held",
       {golfer("Ann", {"brivane.a"}), golfer("Ann", {"brivane.a"})},
       {golfer("Ann", {}), golfer("Ann", {})},
       {{"brivane.a"}, {}}},
      {"records past the saved list stay as they are",
       {golfer("Ann", {"brivane.a"})},
       {golfer("Ann", {}), golfer("Bob", {"game.9"})},
       {{"brivane.a"}, {"game.9"}}},
      {"places count, not names: a moved golfer is not matched",
       {golfer("Ann", {"brivane.a"}), golfer("Bob", {"brivane.b"})},
       {golfer("Bob", {}), golfer("Ann", {})},
       {{}, {}}},
      {"no saved records", {}, {golfer("Ann", {})}, {{}}},
  };
  for (const auto& c : cases) {
    auto next = c.next;
    const auto saved = c.saved;
    rules::keep_saved_ids(saved, next);
    EXPECT_EQ(ids_of(next), c.want) << c.what;
    EXPECT_EQ(saved, c.saved) << c.what;
    // Trimming serves the comparison only; the stored name keeps its spaces.
    for (std::size_t i = 0; i < next.size(); ++i) EXPECT_EQ(next[i].name, c.next[i].name) << c.what;
  }
}

}  // namespace
