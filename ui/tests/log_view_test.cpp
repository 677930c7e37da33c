/*
 * Checks the functions behind the log view: cutting a timestamp to its time of day, turning an
 * entry into two coloured cells of three lines, and filtering entries by kind. The filter is kept
 * as a set of the kinds that are on; for the popup it becomes a map from kind to tick and is
 * turned back into a set after editing. Kinds outside the 31 listed ones bypass the filter.
 */
#include "brivane/ui/log/view.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "brivane/ui/log/filter.hpp"

namespace brivane::ui::log {
namespace {

using skelder::types::Severity;

// Fixed values apart from kind and severity, so the cell tests can spell out the expected text in
// full.
LogEntry entry(std::string kind, std::optional<Severity> severity = std::nullopt) {
  LogEntry e;
  e.time = "2026-12-27T19:06:18.123Z";
  e.name = "Mevo";
  e.card = "mevo.0";
  e.kind = std::move(kind);
  e.text = "launch #12";
  e.json = R"({"kind":"shot.launch"})";
  e.severity = severity;
  return e;
}

TEST(LogView, TimeOfDay) {
  const struct {
    const char* time;
    const char* shown;
  } cases[] = {
      {"2026-12-27T19:06:18.123Z", "19:06:18.123"},
      {"19:06:18.123ZZ", "19:06:18.123"},
      {"2026-12-27T19:06T00Z", "19:06T00"},
      {"", ""},
      {"T", ""},
  };
  // The cut is after the first T, so a later T stays, and Zs at the end are dropped, even two.
  // Text without a T is kept from its start, and "T" alone leaves nothing.
  for (const auto& c : cases) EXPECT_EQ(time_of_day(c.time), c.shown) << c.time;
}

TEST(LogView, CellsColourTheTextBySeverity) {
  const auto cells = log_cells(entry("shot.launch"));
  // The left cell holds time, name and text, the right one kind, card key and JSON; without a
  // severity the text has no colour of its own.
  EXPECT_EQ(cells[0], (Cell{{{"19:06:18.123", std::nullopt}, {"Mevo", kSourceColour}, {"launch #12", std::nullopt}}}));
  EXPECT_EQ(cells[1], (Cell{{{"shot.launch", kDetailColour},
                             {"mevo.0", kDetailColour},
                             {R"({"kind":"shot.launch"})", kDetailColour}}}));
  const struct {
    Severity severity;
    std::uint32_t colour;
  } alerts[] = {{Severity::Warn, 0xF7C948}, {Severity::Error, 0xF35B63}, {Severity::Critical, 0xF35B63}};
  // The kind stays alert_warn in all three cases, so the colour must come from the severity field.
  // Index [0][2] is the text line of the left cell.
  for (const auto& a : alerts) EXPECT_EQ(log_cells(entry("alert_warn", a.severity))[0][2].colour, a.colour);

  LogEntry bare = entry("snapshot");
  bare.json.clear();
  EXPECT_EQ(log_cells(bare)[1][2].text, "(no payload)");
}

TEST(LogView, FilterHidesOnlyKindsSwitchedOff) {
  std::set<std::string> on = all_log_kinds();
  const std::deque<LogEntry> entries{entry("shot.launch"), entry("game.round"), entry("shot.raw"),
                                     entry("snapshot"), entry("alert_warn")};
  // The result holds indexes into entries, in their order. shot.raw and snapshot are not among the
  // 31 kinds and pass although the set lacks them.
  EXPECT_EQ(shown_entries(entries, on), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(filter_button_text(on), "Filters: all");

  on.erase("game.round");
  EXPECT_EQ(shown_entries(entries, on), (std::vector<std::size_t>{0, 2, 3, 4}));
  EXPECT_EQ(filter_button_text(on), "Filters: 30/31");

  // Kinds outside the filter stay listed with every box off, and do not
  // count towards the button.
  set_all(on, false);
  on.insert("shot.raw");
  EXPECT_EQ(shown_entries(entries, on), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(filter_button_text(on), "Filters: 0/31");
  EXPECT_TRUE(on.contains("shot.raw"));

  set_all(on, true);
  EXPECT_TRUE(all_on(on));
  EXPECT_EQ(filter_button_text(on), "Filters: all");
  EXPECT_EQ(events_text(0), "0 events");
}

TEST(LogView, PopupMapRoundTrips) {
  std::set<std::string> on = all_log_kinds();
  on.erase("shot_pose");
  LogFilter filter = filter_map(on);
  ASSERT_EQ(filter.size(), 31u);
  EXPECT_FALSE(filter.at("shot_pose"));
  const LogGroup& game = log_groups()[1];
  ASSERT_EQ(game.name, "Game");
  set_group(filter, game, false);
  std::set<std::string> back = kinds_on(filter);
  // shot_pose is in the Camera group, not in Game, so the two losses do not overlap and are
  // subtracted separately.
  EXPECT_EQ(back.size(), 31u - 1 - game.kinds.size());
  for (std::string_view k : game.kinds) EXPECT_FALSE(shown(back, k)) << k;
  EXPECT_TRUE(shown(back, "shot.launch"));
}

const LogGroup& group_named(std::string_view name) {
  for (const auto& g : log_groups()) {
    if (g.name == name) return g;
  }
  throw std::runtime_error("no group");
}

TEST(LogFilter, GroupsCoverTheThirtyOneKinds) {
  std::set<std::string_view> kinds;
  std::size_t total = 0;
  std::vector<std::string_view> names;
  for (const auto& g : log_groups()) {
    names.push_back(g.name);
    total += g.kinds.size();
    kinds.insert(g.kinds.begin(), g.kinds.end());
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"Launch Monitor", "Game", "Camera", "System", "Alert"}));
  EXPECT_EQ(total, 31u);
  // A kind listed in two groups would add to the total twice but to the set once, and the two
  // counts would differ.
  EXPECT_EQ(kinds.size(), 31u);
}

TEST(LogFilter, TicksAndToggles) {
  const LogGroup& camera = group_named("Camera");
  LogFilter filter{{"shot_video", false}, {"shot_video_removed", false}, {"shot_pose", false}, {"shot_swing", false}};
  EXPECT_FALSE(group_ticked(filter, camera));
  set_group(filter, camera, true);
  EXPECT_TRUE(group_ticked(filter, camera));
  EXPECT_EQ(std::ranges::count_if(filter, [](const auto& kv) { return kv.second; }), 4);

  // A kind the filter lacks counts as shown, gets no row and stays missing.
  const LogGroup& system = group_named("System");
  LogFilter partial{{"card_status", true}, {"bus.reply", true}};
  EXPECT_TRUE(group_ticked(partial, system));
  EXPECT_EQ(group_rows(partial, system), (std::vector<std::string_view>{"card_status", "bus.reply"}));
  // The edit changes entries that exist and adds none, as the comparison with a two-entry map
  // proves.
  set_group(partial, system, false);
  EXPECT_EQ(partial, (LogFilter{{"card_status", false}, {"bus.reply", false}}));
  partial["card_status"] = true;
  EXPECT_FALSE(group_ticked(partial, system));
}

}  // namespace
}  // namespace brivane::ui::log
