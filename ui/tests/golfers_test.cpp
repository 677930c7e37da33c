/*
 * Checks the helpers that decide which golfer's shots are on view and how golfers are named and
 * lettered. Most list tests start from one sample list, copy it and change the copy's past
 * entries, while the others build saved records or pass ids directly. An absent id stands for
 * shots that belong to no golfer, so it is a value to look up like the rest. The last test follows
 * an id from the choice of golfer, through its saved record, to the rows of a card.
 */
#include "brivane/ui/golfers.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"

namespace brivane::ui {
namespace {

// The entry without an id must stay last in the past list: tests remove or rename it through the
// back of that list.
GolferList sample_list() {
  return GolferList{{{"brivane.ann", "Ann", false}, {"pureplay.7", "Seven", true}},
                    {{"Old Bob", "game.bob"}, {"No golfer", std::nullopt}}};
}

TEST(GolferList, Viewable) {
  const GolferList list = sample_list();
  EXPECT_TRUE(list.viewable("brivane.ann"));
  EXPECT_TRUE(list.viewable("game.bob"));
  EXPECT_TRUE(list.viewable(std::nullopt));
  EXPECT_FALSE(list.viewable("game.zed"));
  GolferList without_none = list;
  without_none.past.pop_back();
  EXPECT_FALSE(without_none.viewable(std::nullopt));
}

// The own id is found wherever it stands among the identifiers, second for Ann. The fallback name
// counts places in the saved list, skipped records included: the unnamed one is third, hence
// "Golfer 3" though it comes out second.
TEST(GolferList, KnownGolfersAreTheRecordsWithAnOwnId) {
  config::BrivaneConfig saved;
  config::GolferRecord ann, game_only, unnamed;
  ann.identifiers = {"pureplay.3", "brivane.ann"};
  ann.name = "Ann";
  game_only.identifiers = {"pureplay.4"};
  game_only.name = "Game only";
  unnamed.identifiers = {"brivane.c"};
  saved.golfers = {ann, game_only, unnamed};
  EXPECT_EQ(known_golfers(saved, States{}, NameMap{}),
            (std::vector<KnownGolfer>{{"brivane.ann", "Ann", false}, {"brivane.c", "Golfer 3", false}}));
}

TEST(GolferList, ViewedName) {
  const GolferList list = sample_list();
  auto name_of = [](std::string_view id) { return "name of " + std::string(id); };
  EXPECT_EQ(viewed_name(list, "game.bob", name_of), "Old Bob");
  // For a current golfer the name comes from the callback, not from the "Ann" stored in the list.
  EXPECT_EQ(viewed_name(list, "brivane.ann", name_of), "name of brivane.ann");
  EXPECT_EQ(viewed_name(list, std::nullopt, name_of), "No golfer");
  GolferList renamed = list;
  renamed.past.back().name = "Shots without a golfer";
  EXPECT_EQ(viewed_name(renamed, std::nullopt, name_of), "Shots without a golfer");
  EXPECT_EQ(viewed_name(GolferList{}, std::nullopt, name_of), "No golfer");
}

// The vector carries the numbering between calls: an id's number is its place there plus one, so
// brivane.x is still 1 after brivane.y joins. The placeholder must match exactly; with a trailing
// space it is returned unchanged and adds no id.
TEST(GolferList, UnknownGolfersKeepTheirNumbers) {
  std::vector<std::string> numbered;
  EXPECT_EQ(numbered_name("Unknown golfer", "brivane.x", numbered), "Unknown golfer 1");
  EXPECT_EQ(numbered_name("Ann", "brivane.ann", numbered), "Ann");
  EXPECT_EQ(numbered_name("Unknown golfer", "brivane.y", numbered), "Unknown golfer 2");
  EXPECT_EQ(numbered_name("Unknown golfer", "brivane.x", numbered), "Unknown golfer 1");
  EXPECT_EQ(numbered_name("Unknown golfer ", "brivane.z", numbered), "Unknown golfer ");
  EXPECT_EQ(numbered, (std::vector<std::string>{"brivane.x", "brivane.y"}));
}

TEST(GolferList, Initials) {
  // The last name is two literals because a hex escape would otherwise take "abc" as further
  // digits.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"ann", "A"},
      {"  \t bob ", "B"},
      {"", std::nullopt},
      {"    ", std::nullopt},
      {"\u3000\u00a0", std::nullopt},      // wide and no-break spaces
      {"\u00e9lodie", "\u00c9"},           // é
      {"\u00dfa", "S"},                    // ß upper-cases to SS
      {"\u0149", "\u02bc"},                // ŉ upper-cases to ʼN
      {"\u01c6a", "\u01c4"},               // dž: the upper case, not the title case
      {"\u03c9", "\u03a9"},                // ω
      {"\U0001044f", "\U00010427"},        // a Deseret letter, outside the basic plane
      {"7 iron", "7"},
      {"\u4e2d", "\u4e2d"},
      {"\xff" "abc", "\ufffd"},            // not UTF-8
  };
  for (const auto& [name, initial] : cases) EXPECT_EQ(initial_of(name), initial) << name;
}

TEST(GolferList, GameNames) {
  EXPECT_EQ(game_name("pureplay.17"), "Pureplay");
  EXPECT_EQ(game_name("otherhub.a.b"), "otherhub");
  EXPECT_EQ(game_name("Pureplay.1"), "Pureplay");
  // An empty part before the dot still counts as a name; only an id with no dot gives none.
  EXPECT_EQ(game_name(".x"), "");
  EXPECT_EQ(game_name("plain"), std::nullopt);
}

TEST(GolferButton, ShownGolferAndCardRows) {
  const std::optional<std::string> viewed = "game.bob", up = "pureplay.7";
  // The view is shown only with no pick pending, two golfers and turns not followed.
  EXPECT_EQ(shown_golfer(false, 2, false, viewed, up), (ShownGolfer{viewed, true}));
  EXPECT_EQ(shown_golfer(true, 2, false, viewed, up), (ShownGolfer{up, false}));
  EXPECT_EQ(shown_golfer(false, 1, false, viewed, up), (ShownGolfer{up, false}));
  EXPECT_EQ(shown_golfer(false, 2, true, viewed, up), (ShownGolfer{up, false}));
  // Viewing shots without a golfer is still a view, so the flag is true although the id is absent.
  EXPECT_EQ(shown_golfer(false, 3, false, std::nullopt, up), (ShownGolfer{std::nullopt, true}));

  config::BrivaneConfig saved;
  config::GolferRecord ann;
  ann.identifiers = {"brivane.ann", "pureplay.7"};
  ann.name = "Ann";
  saved.golfers = {ann};
  // Any identifier of a saved record leads to its own id; without a config or a matching record
  // the id passes through.
  EXPECT_EQ(up_key(&saved, up), "brivane.ann");
  EXPECT_EQ(up_key(nullptr, up), "pureplay.7");
  EXPECT_EQ(up_key(&saved, std::string("game.x")), "game.x");
  EXPECT_EQ(up_key(&saved, std::nullopt), std::nullopt);

  const std::optional<std::string> k = "brivane.ann";
  EXPECT_EQ(card_rows(ShownGolfer{viewed, true}, viewed, k), (GolferRows{viewed, k}));
  EXPECT_EQ(card_rows(ShownGolfer{up, false}, viewed, k), (GolferRows{k, std::nullopt}));
}

}  // namespace
}  // namespace brivane::ui
