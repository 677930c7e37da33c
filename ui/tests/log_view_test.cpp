#include "brivane/ui/log/view.hpp"

#include <gtest/gtest.h>

namespace brivane::ui::log {
namespace {

using skelder::types::Severity;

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
  for (const auto& c : cases) EXPECT_EQ(time_of_day(c.time), c.shown) << c.time;
}

TEST(LogView, CellsColourTheTextBySeverity) {
  const auto cells = log_cells(entry("shot.launch"));
  EXPECT_EQ(cells[0], (Cell{{{"19:06:18.123", std::nullopt}, {"Mevo", kSourceColour}, {"launch #12", std::nullopt}}}));
  EXPECT_EQ(cells[1], (Cell{{{"shot.launch", kDetailColour},
                             {"mevo.0", kDetailColour},
                             {R"({"kind":"shot.launch"})", kDetailColour}}}));
  const struct {
    Severity severity;
    std::uint32_t colour;
  } alerts[] = {{Severity::Warn, 0xF7C948}, {Severity::Error, 0xF35B63}, {Severity::Critical, 0xF35B63}};
  for (const auto& a : alerts) EXPECT_EQ(log_cells(entry("alert_warn", a.severity))[0][2].colour, a.colour);

  LogEntry bare = entry("snapshot");
  bare.json.clear();
  EXPECT_EQ(log_cells(bare)[1][2].text, "(no payload)");
}

TEST(LogView, FilterHidesOnlyKindsSwitchedOff) {
  std::set<std::string> on = all_log_kinds();
  const std::deque<LogEntry> entries{entry("shot.launch"), entry("game.round"), entry("shot.raw"),
                                     entry("snapshot"), entry("alert_warn")};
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
  EXPECT_EQ(back.size(), 31u - 1 - game.kinds.size());
  for (std::string_view k : game.kinds) EXPECT_FALSE(shown(back, k)) << k;
  EXPECT_TRUE(shown(back, "shot.launch"));
}

}  // namespace
}  // namespace brivane::ui::log
