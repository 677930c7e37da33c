// What a device card shows of its status row.
#include <gtest/gtest.h>

#include "brivane/ui/monitor/telemetry.hpp"

namespace brivane::ui::monitor {
namespace {

using records::ActorStatus;
using records::ActorStatusResponse;
using records::ConnectionState;

// Status and connection state keep their defaults here, as the tests using this helper look at the
// rows and flags.
ActorStatusResponse row(records::StatusRows rows, std::vector<std::string> flagged = {}) {
  ActorStatusResponse r;
  r.telemetry = std::move(rows);
  r.flagged = std::move(flagged);
  return r;
}

// Rows are judged one by one, and a single row with a real value is enough. An error of "none"
// next to an empty "ready" therefore still counts as no telemetry.
TEST(MonitorTelemetry, AnyValueCountsButAnEmptyOneOrANoneError) {
  const struct {
    records::StatusRows rows;
    bool has;
  } cases[] = {
      {{}, false},
      {{{"battery_pct", ""}}, false},
      {{{"error", "none"}}, false},
      {{{"error", "none"}, {"ready", ""}}, false},
      {{{"error", "timeout"}}, true},
      {{{"status", "none"}}, true},  // only the error row's "none" means nothing
      {{{"error", "none"}, {"battery_pct", "80"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_telemetry(row(c.rows)), c.has) << c.rows.size();
}

TEST(MonitorTelemetry, LinesAreInByteOrderWithTheirFlags) {
  // Byte order puts "Z" (0x5A) before "_" (0x5F) and both before lowercase letters. The flag
  // "missing" matches no row and adds no line.
  const auto lines = telemetry_lines(row({{"ready", "true"}, {"Zone", "2"}, {"_id", "7"}, {"battery_pct", "12"}},
                                         {"battery_pct", "missing"}));
  EXPECT_EQ(lines, (std::vector<TelemetryLine>{
                       {"Zone", "2", false}, {"_id", "7", false}, {"battery_pct", "12", true}, {"ready", "true", false}}));
  EXPECT_TRUE(telemetry_lines(row({})).empty());
}

// The value column gets what is left after the name and a further 18: 300 - 81 - 18 = 201, and 100
// - 45 - 18 = 37. At width 30 the cap of 13.5 becomes 14, and 30 - 14 - 18 = -2 is raised to 0.
TEST(MonitorTelemetry, TheNameColumnTakesAtMostFortyFivePercent) {
  const struct {
    float width, widest, name, value;
  } cases[] = {
      {300, 80.2f, 81, 201},   // the widest name, rounded up
      {100, 80, 45, 37},       // capped at 0.45 of the width
      {30, 40, 14, 0},         // the value column never goes below zero
      {0, 10, 0, 0},
  };
  for (const auto& c : cases) {
    const TelemetryColumns cols = telemetry_columns(c.width, c.widest);
    EXPECT_FLOAT_EQ(cols.name, c.name) << c.width;
    EXPECT_FLOAT_EQ(cols.value, c.value) << c.width;
  }
}

TEST(MonitorTelemetry, TheMarkIsDisabledThenConnectedThenLoading) {
  ActorStatusResponse r;
  r.status = ActorStatus::Connected;
  // The two fields disagree on purpose: Disabled wins although the status still says Connected.
  r.state = ConnectionState::Disabled;
  EXPECT_EQ(card_mark(r), CardMark::Disabled);
  r.state = ConnectionState::Connected;
  EXPECT_EQ(card_mark(r), CardMark::Connected);
  for (ActorStatus s : {ActorStatus::Starting, ActorStatus::Disconnected, ActorStatus::Reconnecting}) {
    r.status = s;
    r.state = ConnectionState::Reconnecting;
    EXPECT_EQ(card_mark(r), CardMark::Loading);
  }
}

}  // namespace
}  // namespace brivane::ui::monitor
