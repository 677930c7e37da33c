#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/ui/shots/list.hpp"

namespace brivane::ui {
namespace {

ShotRow shot(std::uint32_t number, std::optional<std::string> set = std::nullopt,
             std::optional<Club> club = std::nullopt, bool data = true) {
  ShotRow r;
  r.key = "mevo.0";
  r.shot_number = number;
  r.block = std::move(set);
  r.club_selected = club;
  if (data) r.launch = records::Launch{};
  return r;
}

SetInfo set(std::string id, std::uint32_t number, std::uint32_t session, std::optional<Club> club,
            std::uint32_t shots, bool open = false) {
  SetInfo s;
  s.id = std::move(id);
  s.number = number;
  s.session = session;
  s.club = club;
  s.shots = shots;
  s.open = open;
  return s;
}

// A compact picture of the column: "#n" per entry, "S:id", "S*:id", "C:club", "C*:club", "none".
std::vector<std::string> picture(const std::vector<ListItem>& items, std::span<const ShotRow> rows) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    switch (i.kind) {
      case ItemKind::Entry:
        out.push_back("#" + std::to_string(rows[i.row].shot_number));
        break;
      case ItemKind::SetHeader:
        out.push_back((i.current ? "S*:" : "S:") + i.set_id);
        break;
      case ItemKind::ClubHeader:
        out.push_back((i.next ? "C*:" : "C:") + std::string(club_name(i.club)));
        break;
      case ItemKind::NoSetHeader:
        out.push_back("none");
        break;
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ListItemsTest, GroupingNoneListsPassingRowsNewestFirst) {
  ShotGroups g;
  g.grouping = ShotGrouping::None;
  g.sets = {set("a", 1, 1, Club::Driver, 2)};
  ShotRows rows{shot(1, "a"), shot(2, "a"), shot(3)};
  rows[1].key = "r10.0";
  EXPECT_EQ(picture(list_items(rows, g, std::nullopt, {}), rows), (V{"#3", "#2", "#1"}));
  const ShotFilter only_mevo{std::string("mevo.0"), std::nullopt};
  EXPECT_EQ(picture(list_items(rows, g, std::nullopt, only_mevo), rows), (V{"#3", "#1"}));
  EXPECT_TRUE(list_items({}, g, std::nullopt, {}).empty());
}

TEST(ListItemsTest, BySetSections) {
  ShotGroups g;
  g.grouping = ShotGrouping::BySet;
  g.session = 1;
  g.sets = {set("a", 1, 1, Club::Driver, 3), set("b", 2, 1, Club::Iron7, 1)};
  // Oldest first: A, B, A, then two loose shots (one an unknown set), then
  // a row without data at the top.
  ShotRows rows{shot(1, "a"), shot(2, "b"), shot(3, "a"), shot(4), shot(5, "gone"), shot(6, std::nullopt, {}, false)};
  // The newest shots in no known set stand without a header; a set that is
  // interleaved gives two sections.
  EXPECT_EQ(picture(list_items(rows, g, std::nullopt, {}), rows),
            (V{"#6", "#5", "#4", "S:a", "#3", "S:b", "#2", "S:a", "#1"}));

  // Loose shots under a set get the no-set header.
  ShotRows later{shot(1), shot(2, "a")};
  EXPECT_EQ(picture(list_items(later, g, std::nullopt, {}), later), (V{"S:a", "#2", "none", "#1"}));
}

TEST(ListItemsTest, BySetCurrentEmptySetComesFirst) {
  ShotGroups g;
  g.grouping = ShotGrouping::BySet;
  g.session = 1;
  g.sets = {set("a", 1, 1, Club::Driver, 1), set("b", 2, 1, Club::Iron7, 0, true)};
  g.fresh[std::nullopt] = "b";  // asked for by the golfer
  ShotRows rows{shot(1, "a")};
  EXPECT_EQ(picture(list_items(rows, g, Club::Iron7, {}), rows), (V{"S*:b", "S:a", "#1"}));
  const auto h = header_text(list_items(rows, g, Club::Iron7, {})[0], g, rows, {});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->colour, 0xF7C948u);
  EXPECT_TRUE(h->title.ends_with("Next shot"));
}

TEST(ListItemsTest, ByClubSectionsAndPutts) {
  ShotGroups g;
  g.grouping = ShotGrouping::ByClub;
  g.session = 2;
  g.sets = {set("old", 1, 1, Club::Driver, 1), set("d", 2, 2, Club::Driver, 3), set("i", 3, 2, Club::Iron7, 1)};
  // A putt inside the driver set goes to the putter section of the session.
  ShotRows rows{shot(1, "old", Club::Driver), shot(2, "d", Club::Driver), shot(3, "i", Club::Iron7),
                shot(4, "d", Club::Putter), shot(5, "d", Club::Driver)};
  // Sections by their newest row: driver (#5), putter (#4), iron (#3),
  // earlier driver (#1); the driver section gathers both of its runs.
  EXPECT_EQ(picture(list_items(rows, g, std::nullopt, {}), rows),
            (V{"C:Driver", "#5", "#2", "C:Putter", "#4", "C:7 Iron", "#3", "C:Driver", "#1"}));

  const auto items = list_items(rows, g, std::nullopt, {});
  const auto earlier = header_text(items[7], g, rows, {});
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->title, "Driver \u00B7 Earlier \u00B7 1 shot");
  EXPECT_EQ(earlier->colour, 0x94A2B6u);
  EXPECT_EQ(*earlier->tooltip, "Driver, an earlier session: 1 set");
  const auto current = header_text(items[0], g, rows, {});
  EXPECT_EQ(current->title, "Driver \u00B7 2 shots");  // the putt counts apart
  EXPECT_EQ(current->colour, 0x34D378u);
  EXPECT_EQ(*current->tooltip, "Driver since the last New session: 1 set");
}

TEST(ListItemsTest, ByClubNextSectionAndChosenClub) {
  ShotGroups g;
  g.grouping = ShotGrouping::ByClub;
  g.session = 1;
  g.sets = {set("d", 1, 1, Club::Driver, 2), set("w", 2, 1, Club::PitchingWedge, 0, true)};
  g.fresh[std::nullopt] = "w";
  ShotRows rows{shot(1, "d", Club::Driver), shot(2, "d", Club::Driver)};
  // The golfer picked the wedge; its set is still empty: a gold header first.
  const auto items = list_items(rows, g, Club::PitchingWedge, {});
  EXPECT_EQ(picture(items, rows), (V{"C*:Pitching Wedge", "C:Driver", "#2", "#1"}));
  const auto next = header_text(items[0], g, rows, {});
  EXPECT_EQ(next->title, "Pitching Wedge \u00B7 Next shot");
  EXPECT_EQ(*next->tooltip, "Pitching Wedge: the next shot starts its section");

  // A club chosen after the newest shot ranks its section above it.
  ShotGroups h;
  h.grouping = ShotGrouping::ByClub;
  h.session = 1;
  h.sets = {set("d", 1, 1, Club::Driver, 1), set("i", 2, 1, Club::Iron7, 1)};
  ShotRows two{shot(1, "i", Club::Iron7), shot(2, "d", Club::Driver)};
  EXPECT_EQ(picture(list_items(two, h, std::nullopt, {}), two), (V{"C:Driver", "#2", "C:7 Iron", "#1"}));
  h.selections.push_back(Selection{std::nullopt, ShotRef::of(two[1]), 50, Club::Iron7});
  h.up = "brivane.x";  // not viewing the golfer up: no next-shot section
  h.view = NoGolfer{};
  EXPECT_EQ(picture(list_items(two, h, std::nullopt, {}), two), (V{"C:7 Iron", "#1", "C:Driver", "#2"}));
  EXPECT_EQ(section_activity(h, std::nullopt, 1, Club::Iron7, 0, two), (Activity{5, 50}));
  EXPECT_EQ(section_activity(h, std::nullopt, 0, Club::Iron7, 0, two), (Activity{2, 0}));  // earlier session
}

TEST(ListTitlesTest, SetTitlesAndTooltips) {
  ShotGroups g;
  g.grouping = ShotGrouping::BySet;
  g.sets = {set("a", 4, 1, std::nullopt, 1, true), set("b", 5, 1, Club::Driver, 2)};
  ShotRows rows{shot(1, "a"), shot(2, "b"), shot(3, "b")};
  const auto open = header_text(ListItem::set_header("a", false), g, rows, {});
  EXPECT_EQ(open->title, "Set 4 \u00B7 No club \u00B7 1 shot");
  EXPECT_EQ(open->colour, 0x34D378u);
  const std::string started = ". Started " + *clock_time(0) + ".";
  EXPECT_EQ(*open->tooltip, "Set 4, open" + started);
  const auto closed = header_text(ListItem::set_header("b", false), g, rows, {});
  EXPECT_EQ(closed->title, "Set 5 \u00B7 DR \u00B7 2 shots");
  EXPECT_EQ(*closed->tooltip, "Set 5, closed" + started);
  EXPECT_EQ(closed->colour, 0x94A2B6u);
  // An unknown set draws nothing.
  EXPECT_FALSE(header_text(ListItem::set_header("x", false), g, rows, {}));
  const auto none = header_text(ListItem::no_set(), g, rows, {});
  EXPECT_EQ(none->title, "Not in a set");
  EXPECT_FALSE(none->tooltip);
  EXPECT_FALSE(none->clock);

  EXPECT_EQ(club_title(Club::Iron7, false, false, 2, 5), "7 Iron \u00B7 2 sets \u00B7 5 shots");
  EXPECT_EQ(club_title(Club::Iron7, true, false, 2, 5), "7 Iron \u00B7 Earlier \u00B7 5 shots");
  EXPECT_EQ(club_name(std::nullopt), "No club");
  EXPECT_EQ(club_name(Club::MiniDriver), "Mini Driver");
  EXPECT_EQ(club_name(Club::Hybrid9), "9 Hybrid");
}

TEST(ListTitlesTest, ClockTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(clock_time(0), "00:00");
  EXPECT_EQ(clock_time((13 * 3600 + 7 * 60 + 59) * 1000LL), "13:07");
  EXPECT_FALSE(clock_time(-1));
  EXPECT_FALSE(clock_time(std::numeric_limits<std::int64_t>::max()));
}

TEST(ListTitlesTest, FitTitleKeepsTheLastPart) {
  auto width = [](std::string_view s) {  // one unit per character
    float n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  const std::string title = "Pitching Wedge \u00B7 2 sets \u00B7 14 shots";
  EXPECT_EQ(fit_title(title, 100, width), title);
  EXPECT_EQ(fit_title(title, 20, width), "Pitching\u2026 \u00B7 14 shots");
  EXPECT_EQ(fit_title(title, 3, width), "\u2026 \u00B7 14 shots");
}

TEST(ListEntryTest, ReadingsAndNoRead) {
  ShotRow r = shot(7);
  r.flight = records::FlightResult{};
  r.flight->carry_distance = skelder::units::Distance{skelder::units::DistanceUnit::Yards, 151.26};
  r.flight->total_distance = skelder::units::Distance{skelder::units::DistanceUnit::Yards, 160};
  r.derived = records::DerivedFlight{};
  r.derived->carry_distance = skelder::units::Distance{skelder::units::DistanceUnit::Yards, 149.04};
  const ListEntry e = ListEntry::make(r, "Mevo", true);
  EXPECT_EQ(e.number, 7u);
  EXPECT_TRUE(e.has_data);
  EXPECT_EQ(e.carry.value, "149.0");  // the derived carry wins, simulated
  EXPECT_EQ(e.carry.state, ValueState::Simulated);
  EXPECT_EQ(e.total.value, "160.0");
  EXPECT_EQ(e.total.state, ValueState::Measured);
  EXPECT_EQ(e.total.unit, "yd");

  const ListEntry none = ListEntry::make(shot(8, std::nullopt, std::nullopt, false), std::nullopt, false);
  EXPECT_TRUE(none.no_read);
  EXPECT_EQ(none.carry.value, "\u2013");
  EXPECT_EQ(none.carry.state, ValueState::Missing);
  EXPECT_EQ(none.carry.unit, "m");
}

TEST(ListScrollTest, PortraitBringsTheHeadersAboveIntoView) {
  const std::vector<ListItem> items{ListItem::entry(3), ListItem::set_header("a", false),
                                    ListItem::no_set(), ListItem::entry(2)};
  EXPECT_EQ(scroll_top_item(items, 3, true), 1u);
  EXPECT_EQ(scroll_top_item(items, 3, false), 3u);
  EXPECT_EQ(scroll_top_item(items, 0, true), 0u);
}

}  // namespace
}  // namespace brivane::ui
