// Carrying the saved golfers' own ids over to a new golfer list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/config/rules_golfers.hpp"

namespace {

namespace bc = brivane::config;
namespace rules = brivane::config::rules;
using bc::GolferRecord;

using Ids = std::vector<std::string>;

// Sets only the name and the ids; the other fields keep what a default GolferRecord holds, so the
// cases differ in nothing else.
GolferRecord golfer(std::string name, Ids ids) {
  GolferRecord g;
  g.name = std::move(name);
  g.identifiers = std::move(ids);
  return g;
}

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
  // Ids that start with brivane. act as own ids here, those with game. do not. In the first case
  // place 0 holds Ann in both lists and the new record has no own id, so brivane.a is put in front
  // of game.2. In the case where a later record holds the id, place 0 stays empty because place 1
  // already has brivane.a: the whole new list has to be looked at, not just the records before the
  // current one.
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
    // keep_saved_ids changes its second argument in place, so it gets a copy and the table row
    // stays intact for the name check below.
    auto next = c.next;
    const auto saved = c.saved;
    rules::keep_saved_ids(saved, next);
    EXPECT_EQ(ids_of(next), c.want) << c.what;
    EXPECT_EQ(saved, c.saved) << c.what;
    // Only ids may carry over: a new "Ann  " keeps its own blanks and does not take the saved
    // spelling.
    for (std::size_t i = 0; i < next.size(); ++i) EXPECT_EQ(next[i].name, c.next[i].name) << c.what;
  }
}

}  // namespace
