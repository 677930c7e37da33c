#include "brivane/ui/groups.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"

namespace brivane::ui {
namespace {

using skelder::types::GolferId;

records::BlockInfo block(std::string id, std::optional<std::string> golfer, std::uint32_t number,
                         std::uint32_t session, std::uint32_t shots, bool open, std::optional<Club> club = {}) {
  records::BlockInfo b;
  b.id = std::move(id);
  if (golfer) b.golfer = *GolferId::from_str(*golfer);
  b.number = number;
  b.session = session;
  b.shots = shots;
  b.open = open;
  b.club = club;
  b.started_at = 5;
  return b;
}

ShotRow row(std::string key, std::string id, std::uint32_t number, std::optional<std::string> block = {},
            std::optional<std::string> golfer = {}, bool placeholder = false) {
  ShotRow r;
  r.key = std::move(key);
  r.shot_id = std::move(id);
  r.shot_number = number;
  r.block = std::move(block);
  r.golfer = std::move(golfer);
  if (!placeholder) r.launch = records::Launch{};
  return r;
}

TEST(GolferKeys, FoldIdentifiersIntoTheRecordsOwnId) {
  EXPECT_TRUE(GolferKeys::of(nullptr).map.empty());
  EXPECT_EQ(GolferKeys{}.key("x.y"), "x.y");
  EXPECT_EQ(GolferKeys{}.key(std::nullopt), std::nullopt);

  config::BrivaneConfig c;
  c.golfers.push_back(config::GolferRecord{{"brivane.a", "pureplay.7"}, "Ann", {}, {}, {}, {}});
  c.golfers.push_back(config::GolferRecord{{"pureplay.7", "pureplay.8"}, "Dup", {}, {}, {}, {}});
  auto keys = GolferKeys::of(&c);
  EXPECT_EQ(keys.key("pureplay.7"), "brivane.a");  // the first record keeps it
  EXPECT_EQ(keys.key("pureplay.8"), "pureplay.8");  // its record has no own id
  EXPECT_EQ(keys.key("other.1"), "other.1");
}

TEST(SameShot, ByIdWhenBothHaveOneElseByKeyAndNumber) {
  struct Case {
    ShotRef a, b;
    bool same;
  };
  const Case cases[] = {
      {{"m", "S", 1}, {"m", "S", 2}, true},
      {{"", "S", 1}, {"m", "S", 2}, true},
      {{"m", "S", 1}, {"n", "S", 1}, false},
      {{"m", "S", 1}, {"m", "T", 1}, false},
      {{"m", "", 3}, {"m", "S", 3}, true},
      {{"m", "", 3}, {"n", "", 3}, false},
      {{"m", "", 3}, {"m", "", 4}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_shot(c.a, c.b), c.same) << c.a.key << c.a.shot_id << c.b.key << c.b.shot_id;
}

TEST(MultipleDevices, ComparesWithTheFirstRowsKey) {
  EXPECT_FALSE(multiple_devices({}));
  ShotRows one{row("m", "1", 1), row("m", "2", 2), row("", "3", 3)};
  EXPECT_FALSE(multiple_devices(one));
  ShotRows two{row("m", "1", 1), row("n", "2", 2)};
  EXPECT_TRUE(multiple_devices(two));
  ShotRows empty_first{row("", "1", 1), row("n", "2", 2), row("o", "3", 3)};
  EXPECT_FALSE(multiple_devices(empty_first));
}

TEST(ShotGroupsSets, OpenSetsAndCurrentSets) {
  ShotGroups g;
  records::BlocksResponse reply;
  reply.session = 1;
  reply.blocks = {block("b3", "brivane.a", 3, 2, 4, true, Club::Iron7), block("b1", "brivane.a", 1, 2, 2, true),
                  block("b2", "brivane.a", 3, 2, 1, true, Club::Iron7), block("old", std::nullopt, 9, 1, 5, false)};
  g.replace(reply);
  EXPECT_EQ(g.session, 2u);  // the largest of the reply's and the sets'
  ASSERT_EQ(g.sets.size(), 4u);
  EXPECT_EQ(g.sets[0].id, "old");
  EXPECT_EQ(g.sets[3].id, "b2");  // equal (session, number) pairs keep the reply's order
  EXPECT_EQ(g.open_set_of("brivane.a")->id, "b2");  // equal numbers: the later listed
  EXPECT_EQ(g.open_set_of(std::nullopt), nullptr);

  // Viewed but not up: an open set with shots is not current.
  g.set_view(std::string("brivane.a"));
  EXPECT_FALSE(g.viewing_up());
  EXPECT_EQ(g.shown_current(Club::Iron7), nullptr);
  g.set_golfers(GolferKeys{}, "brivane.a");
  EXPECT_TRUE(g.viewing_up());
  EXPECT_EQ(g.shown_current(Club::Iron7)->id, "b2");
  EXPECT_EQ(g.shown_current(Club::Driver), nullptr);
  EXPECT_EQ(g.strip(Club::Driver).note, "Next shot starts a new set (DR)");
  EXPECT_EQ(g.strip(std::nullopt).note, "No club selected");
  EXPECT_FALSE(g.strip(Club::Iron7).note);
  g.grouping = ShotGrouping::ByClub;
  EXPECT_FALSE(g.strip(Club::Driver).note);
  g.grouping = ShotGrouping::None;
  EXPECT_EQ(g.strip(Club::Driver), Strip{});

  // Nobody up and the no-golfer view: the view is the golfer up.
  ShotGroups h;
  h.set_view(NoGolfer{});
  EXPECT_TRUE(h.viewing_up());
}

TEST(ShotGroupsSets, ARequestedEmptySetIsCurrentUntilItCloses) {
  ShotGroups g;
  g.set_golfers(GolferKeys{}, "brivane.a");
  g.asked_new_set();
  records::BlocksResponse reply;
  reply.session = 1;
  reply.blocks = {block("b1", "brivane.a", 1, 1, 3, true, Club::Iron7)};
  g.replace(reply);
  EXPECT_TRUE(g.asked);  // the new set is not listed yet
  EXPECT_TRUE(g.strip(Club::Iron7).new_allowed);

  reply.blocks.push_back(block("b2", "brivane.a", 2, 1, 0, true));
  g.replace(reply);
  EXPECT_FALSE(g.asked);
  EXPECT_EQ(g.fresh.at("brivane.a"), "b2");
  EXPECT_EQ(g.shown_current(Club::Driver)->id, "b2");  // empty and asked for: current for any club
  auto strip = g.strip(Club::Driver);
  EXPECT_FALSE(strip.new_allowed);
  EXPECT_TRUE(strip.any_sets);

  reply.blocks[1].open = false;
  g.replace(reply);
  EXPECT_TRUE(g.fresh.empty());

  // An empty open set nobody asked for is not current.
  ShotGroups other;
  other.set_golfers(GolferKeys{}, "brivane.a");
  other.replace(reply = records::BlocksResponse{1, {block("e", "brivane.a", 1, 1, 0, true)}});
  EXPECT_EQ(other.shown_current(std::nullopt), nullptr);
  EXPECT_TRUE(other.strip(std::nullopt).new_allowed);
  EXPECT_FALSE(other.strip(std::nullopt).any_sets);

  auto before = g.changes;
  g.clear();
  EXPECT_TRUE(g.sets.empty());
  EXPECT_EQ(g.up, "brivane.a");
  EXPECT_GT(g.changes, before);
}

TEST(ShotGroupsSelections, ObservedOncePerChangeAndRankedByTheirShot) {
  ShotGroups g;
  ShotRows rows{row("m", "S1", 1), row("m", "S2", 2), row("m", "T", 3, {}, {}, true)};
  g.observe_club(Club::Iron7, rows);
  g.observe_club(Club::Iron7, rows);
  EXPECT_EQ(g.observations, 1u);
  ASSERT_EQ(g.selections.size(), 1u);
  EXPECT_EQ(g.selections[0].shot->shot_id, "S2");  // the placeholder is passed over

  auto ranked = g.selected_at(std::nullopt, Club::Iron7, rows);
  ASSERT_TRUE(ranked);
  EXPECT_EQ(ranked->rank, 2u * 1 + 3);
  EXPECT_EQ(ranked->at, 1u);
  EXPECT_FALSE(g.selected_at(std::nullopt, Club::Driver, rows));
  EXPECT_FALSE(g.selected_at("brivane.a", Club::Iron7, rows));

  // Re-selecting the same club for the same golfer overwrites its entry.
  g.observe_club(Club::Driver, rows);
  rows.push_back(row("m", "S4", 4));
  g.observe_club(Club::Iron7, rows);
  EXPECT_EQ(g.selections.size(), 2u);
  EXPECT_EQ(g.selected_at(std::nullopt, Club::Iron7, rows)->rank, 2u * 3 + 3);

  // Its shot no longer among the rows: rank 1, below any section with rows.
  ShotRows cleared{row("m", "X", 9)};
  EXPECT_EQ(g.selected_at(std::nullopt, Club::Iron7, cleared)->rank, 1u);
  SectionRun run{std::nullopt, g.session, Club::Iron7, 0};
  auto rank = g.rank_section(run, 0, 4, nullptr, cleared);
  EXPECT_EQ(rank.activity, 2u);
  EXPECT_EQ(rank.stamp, 0u);
  EXPECT_EQ(rank.position, 4u);
  // A run without rows takes the selection's rank and stamp.
  SectionRun empty{std::nullopt, g.session, Club::Iron7, std::nullopt};
  auto r2 = g.rank_section(empty, 1, 0, &empty, cleared);
  EXPECT_EQ(r2.activity, 1u);
  EXPECT_EQ(r2.stamp, g.selected_at(std::nullopt, Club::Iron7, cleared)->at);
  EXPECT_TRUE(r2.focused);
}

TEST(ShotGroupsMembers, SetClubDeviceAndGolferRules) {
  ShotGroups g;
  records::BlocksResponse reply{1, {block("b1", "brivane.a", 1, 1, 2, true, Club::Iron7),
                                    block("b2", "brivane.a", 2, 1, 1, false, Club::Iron7),
                                    block("b3", "brivane.b", 3, 1, 1, true, Club::Iron7)}};
  g.replace(reply);
  const SetInfo* r = g.get("b1");
  ASSERT_TRUE(r);
  auto in_b1 = row("mevo.0", "1", 1, "b1", "brivane.a");
  auto in_b2 = row("mevo.0", "2", 2, "b2", "brivane.a");
  auto in_b3 = row("mevo.0", "3", 3, "b3", "brivane.b");
  auto chip = row("autochip", "4", 4, "b1");
  auto loose = row("mevo.0", "5", 5);
  auto putt = row("mevo.0", "6", 6, "b1", "brivane.a");
  putt.club_selected = Club::Putter;

  MemberFilter by_set{r, Club::Iron7, std::nullopt, std::nullopt, ShotGrouping::BySet};
  EXPECT_TRUE(g.is_member(in_b1, by_set));
  EXPECT_FALSE(g.is_member(in_b2, by_set));
  EXPECT_FALSE(g.is_member(chip, by_set));
  EXPECT_FALSE(g.is_member(loose, by_set));
  EXPECT_FALSE(g.is_member(putt, by_set));
  by_set.club = Club::Putter;
  EXPECT_TRUE(g.is_member(putt, by_set));
  EXPECT_FALSE(g.is_member(in_b1, by_set));

  MemberFilter by_club{r, Club::Iron7, std::nullopt, std::nullopt, ShotGrouping::ByClub};
  EXPECT_TRUE(g.is_member(in_b2, by_club));   // same session, golfer and club
  EXPECT_FALSE(g.is_member(in_b3, by_club));  // another golfer's set
  by_club.device = "square.0";
  EXPECT_FALSE(g.is_member(in_b1, by_club));
  by_club.device.reset();
  by_club.golfer = OptKey{"brivane.b"};
  EXPECT_FALSE(g.is_member(in_b1, by_club));
  MemberFilter none;
  EXPECT_FALSE(g.is_member(in_b1, none));
}

}  // namespace
}  // namespace brivane::ui
