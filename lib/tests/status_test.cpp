// Card status rows: the connection history, the rows, and the JSON form.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "brivane/status.hpp"

namespace {

using brivane::records::ActorStatus;
using brivane::records::ActorStatusResponse;
using brivane::records::bus_actor_rows;
using brivane::records::ConnectionState;
using brivane::records::StatusRows;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;
using skelder::kinds::BusActor;

constexpr auto kStarting = ActorStatus::Starting;
constexpr auto kDisconnected = ActorStatus::Disconnected;
constexpr auto kConnected = ActorStatus::Connected;
constexpr auto kReconnecting = ActorStatus::Reconnecting;
// Largest time the 64-bit millisecond clock can hold; the saturation cases below place a loss just
// under it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// One observation and what the record must show right after it. `red_for_ms` is the alert time
// still left at `now_ms`, so it is a remaining duration and not a point in time.
struct Step {
  ActorStatus status;
  std::uint64_t now_ms;
  ConnectionState state;
  std::uint64_t red_for_ms;
};

// Runs the steps on the record and checks the state and alert time after each.
void run(ActorStatusResponse r, const std::vector<Step>& steps, const char* label) {
  // The record came in by value, so the caller's copy keeps its history. Within one call all steps
  // act on the same record, so each expected state depends on the steps before it and they can't
  // be reordered alone.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    r.observe(s.status, s.now_ms);
    EXPECT_EQ(r.status, s.status) << label << " step " << i;
    EXPECT_EQ(r.state, s.state) << label << " step " << i;
    EXPECT_EQ(r.red_for_ms, s.red_for_ms) << label << " step " << i;
  }
}

TEST(StatusHistory, NewRecordStartsItsHistoryWithTheGivenStatus) {
  // A record made as connected counts as having seen a connection. That is what lets a later loss
  // read as `Reconnecting` with an alert.
  auto up = ActorStatusResponse::make("Mevo", kConnected);
  EXPECT_EQ(up.name, "Mevo");
  EXPECT_EQ(up.state, ConnectionState::Connected);
  EXPECT_EQ(up.red_for_ms, 0u);
  EXPECT_TRUE(up.seen_connected);
  EXPECT_EQ(up.last_status, kConnected);

  // No connection has been seen yet for these three, so even a `reconnecting` status gives the
  // state `Connecting` and no alert.
  for (auto s : {kStarting, kDisconnected, kReconnecting}) {
    auto r = ActorStatusResponse::make("x", s);
    EXPECT_EQ(r.state, ConnectionState::Connecting) << to_text(s);
    EXPECT_EQ(r.red_for_ms, 0u);
    EXPECT_FALSE(r.red_until_ms);
    EXPECT_TRUE(r.telemetry.empty() && r.flagged.empty());
  }
}

TEST(StatusHistory, RedAlertRunsTenMinutesFromTheLatestLoss) {
  using CS = ConnectionState;
  // The loss at 5000 sets the deadline to 5000 + 600000 = 605000, and each later value is that
  // deadline minus the step's time: 599000 left at 6000, 1 at 604999, 0 from 605000 on. The second
  // loss at 800000 sets 1400000. With the clock back at 700000 that leaves 700000, so the time
  // left is not capped at ten minutes.
  run(ActorStatusResponse::make("m", kDisconnected),
      {
          {kConnected, 1000, CS::Connected, 0},
          {kDisconnected, 5000, CS::Reconnecting, 600000},
          // A further loss while not connected keeps the deadline.
          {kReconnecting, 6000, CS::Reconnecting, 599000},
          {kDisconnected, 604999, CS::Reconnecting, 1},
          // Past the deadline: still reconnecting, no alert.
          {kReconnecting, 605000, CS::Reconnecting, 0},
          {kDisconnected, 650000, CS::Reconnecting, 0},
          // A new loss after connecting again sets a new deadline.
          {kConnected, 700000, CS::Connected, 0},
          {kDisconnected, 800000, CS::Reconnecting, 600000},
          // Time going backwards on the caller's clock: the deadline stays.
          {kDisconnected, 700000, CS::Reconnecting, 700000},
      },
      "loss");

  // `kStarting` at 20 drops both the running alert and the memory of the connection, which is why
  // the loss at 30 gives `Connecting`. The connection at 40 restores that memory. The step at 50
  // shows that a `reconnecting` status counts as a loss just as `disconnected` does.
  run(ActorStatusResponse::make("m", kConnected),
      {
          // A `starting` status begins a new history: no alert, and a later
          // loss is no loss of a connection in this history.
          {kDisconnected, 10, CS::Reconnecting, 600000},
          {kStarting, 20, CS::Connecting, 0},
          {kDisconnected, 30, CS::Connecting, 0},
          {kConnected, 40, CS::Connected, 0},
          {kReconnecting, 50, CS::Reconnecting, 600000},
      },
      "starting");

  // An unsigned sum would wrap here: kMax - 100 + 600000 comes out as 599899, a deadline long
  // past, and the alert would read 0. Held at kMax, the deadline leaves 100.
  run(ActorStatusResponse::make("m", kConnected),
      {
          // The deadline saturates at the largest time.
          {kDisconnected, kMax - 100, CS::Reconnecting, 100},
          {kReconnecting, kMax, CS::Reconnecting, 0},
      },
      "saturation");
  auto near_end = ActorStatusResponse::make("m", kConnected);
  // The earliest time at which ten minutes no longer fit: kMax - 599999 + 600000 is one more than
  // kMax and would wrap to 0.
  near_end.observe(kDisconnected, kMax - 599999);
  EXPECT_EQ(near_end.red_until_ms, kMax);
}

TEST(StatusHistory, DisabledCardsStayDisabledUntilStarting) {
  using CS = ConnectionState;
  // A disabled record carries the plain status `disconnected`; the difference from an ordinary
  // lost card lies in `card_off` and the state.
  const auto off = ActorStatusResponse::disabled("Camera");
  EXPECT_EQ(off.status, kDisconnected);
  EXPECT_EQ(off.state, CS::Disabled);
  EXPECT_TRUE(off.card_off);
  EXPECT_EQ(off.last_status, kDisconnected);
  EXPECT_FALSE(off.seen_connected);
  EXPECT_EQ(off.red_for_ms, 0u);

  // While the card is off, `observe` still stores the new status but the state stays `Disabled`.
  // `kStarting` lifts that, and the connection reported at 100 does not carry over: the loss at
  // 400 still reads `Connecting`.
  run(off,
      {
          {kConnected, 100, CS::Disabled, 0},
          {kDisconnected, 200, CS::Disabled, 0},
          {kStarting, 300, CS::Connecting, 0},
          {kDisconnected, 400, CS::Connecting, 0},
          {kConnected, 500, CS::Connected, 0},
          {kDisconnected, 600, CS::Reconnecting, 600000},
      },
      "disabled");

  // Unlike an observed `starting` status, `restart` does not switch a disabled card back on.
  auto r = off;
  r.restart();
  EXPECT_EQ(r.state, CS::Disabled);
}

TEST(StatusHistory, RestartBeginsANewHistory) {
  // `restart` rebuilds the history from the current status, as `make` would: connected here, so
  // the connection still counts as seen. The telemetry rows are not part of the history and stay.
  auto up = ActorStatusResponse::make("m", kConnected);
  up.observe(kDisconnected, 1000);
  up.observe(kConnected, 2000);
  up.telemetry["tilt"] = "1";
  up.restart();
  EXPECT_EQ(up.state, ConnectionState::Connected);
  EXPECT_EQ(up.red_for_ms, 0u);
  EXPECT_FALSE(up.red_until_ms);
  EXPECT_TRUE(up.seen_connected);
  EXPECT_EQ(up.status, kConnected);
  EXPECT_EQ(up.telemetry.at("tilt"), "1");

  auto down = ActorStatusResponse::make("m", kConnected);
  down.observe(kDisconnected, 1000);
  // Makes sure an alert is running before the restart; otherwise the zero checked afterwards would
  // prove nothing.
  ASSERT_EQ(down.red_for_ms, 600000u);
  down.restart();
  EXPECT_EQ(down.state, ConnectionState::Connecting);
  EXPECT_EQ(down.red_for_ms, 0u);
  EXPECT_FALSE(down.seen_connected);
  EXPECT_EQ(down.status, kDisconnected);
  EXPECT_EQ(down.last_status, kDisconnected);
  // The loss before the restart no longer counts: a further status stays
  // `connecting` without an alert.
  down.observe(kReconnecting, 2000);
  EXPECT_EQ(down.state, ConnectionState::Connecting);
  EXPECT_EQ(down.red_for_ms, 0u);
}

TEST(StatusRows, ApplyStatusMergesRowsAndForcesReady) {
  auto r = ActorStatusResponse::make("m", kConnected);
  // `apply_status` merges the rows and also passes the status and time on to the history, so a
  // loss given this way starts the alert as `observe` does.
  r.apply_status(kConnected, {{"ready", "true"}, {"tilt", "0.5"}}, 10);
  EXPECT_EQ(r.telemetry, (StatusRows{{"ready", "true"}, {"tilt", "0.5"}}));

  // Rows replace values and add keys, never remove them.
  r.apply_status(kConnected, {{"tilt", "1.5"}, {"mode", "full"}}, 20);
  EXPECT_EQ(r.telemetry, (StatusRows{{"mode", "full"}, {"ready", "true"}, {"tilt", "1.5"}}));

  // Not connected: the `ready` row reads false, even when just set to true.
  r.apply_status(kDisconnected, {{"ready", "true"}}, 30);
  // The forcing has to follow the merge, or the incoming "true" would win over it.
  EXPECT_EQ(r.telemetry.at("ready"), "false");
  EXPECT_EQ(r.state, ConnectionState::Reconnecting);
  EXPECT_EQ(r.red_for_ms, 600000u);

  // A record without a `ready` row gets none.
  auto fresh = ActorStatusResponse::make("m", kStarting);
  fresh.apply_status(kReconnecting, {{"x", "1"}}, 5);
  EXPECT_EQ(fresh.telemetry, (StatusRows{{"x", "1"}}));
}

// Builds an actor for the row tests. With no battery given the actor has no device at all, which
// is a different case from a device that reports no level; that one is set up by hand below.
BusActor actor(std::optional<StatusRows> telemetry, std::optional<std::uint8_t> battery, std::vector<std::string> blockers = {}) {
  auto a = BusActor::make("Mevo", 2.0);
  a.telemetry = std::move(telemetry);
  if (battery) {
    a.device.emplace();
    a.device->battery_pct = battery;
  }
  a.blockers = std::move(blockers);
  return a;
}

TEST(StatusRows, BusActorRows) {
  // The `battery_pct` row is present even when nothing is known, with an empty value standing for
  // unknown.
  EXPECT_EQ(bus_actor_rows(actor(std::nullopt, std::nullopt)), (StatusRows{{"battery_pct", ""}}));
  EXPECT_EQ(bus_actor_rows(actor(StatusRows{{"tilt", "1"}}, 85)), (StatusRows{{"battery_pct", "85"}, {"tilt", "1"}}));
  // The device's level replaces a `battery_pct` row from the telemetry, and 0 is a real level, not
  // an unknown one. In the next case there is no device, and the telemetry's "99%" is still
  // dropped in favour of the empty value.
  EXPECT_EQ(bus_actor_rows(actor(StatusRows{{"battery_pct", "99%"}}, 0)), (StatusRows{{"battery_pct", "0"}}));
  EXPECT_EQ(bus_actor_rows(actor(StatusRows{{"battery_pct", "99%"}}, std::nullopt)), (StatusRows{{"battery_pct", ""}}));
  // A device without a battery level.
  auto no_level = actor(std::nullopt, std::nullopt);
  no_level.device.emplace();
  no_level.device->model = "M";
  EXPECT_EQ(bus_actor_rows(no_level), (StatusRows{{"battery_pct", ""}}));
}

TEST(StatusRows, ApplyActorTakesRowsFlagsAndReady) {
  auto r = ActorStatusResponse::make("m", kConnected);
  auto a = actor(StatusRows{{"tilt", "1"}, {"fw", ""}}, 85);
  a.flagged = {"tilt"};
  // The record is connected and the actor has no blockers, so `ready` is added as "true" although
  // no row supplied it. `apply_status` adds no such row.
  r.apply_actor(a);
  // An empty value adds nothing for a key not shown before.
  EXPECT_EQ(r.telemetry, (StatusRows{{"battery_pct", "85"}, {"ready", "true"}, {"tilt", "1"}}));
  EXPECT_EQ(r.flagged, std::vector<std::string>{"tilt"});
  EXPECT_EQ(r.state, ConnectionState::Connected);

  // Values no longer known read "unknown"; flags are replaced; a blocker
  // makes the card not ready.
  r.apply_actor(actor(StatusRows{{"tilt", ""}}, std::nullopt, {"not_armed"}));
  // `battery_pct` and `tilt` were shown before, so their now empty values turn into "unknown"
  // rather than leaving stale numbers. `ready` is false through the blocker alone, as the status
  // is still connected.
  EXPECT_EQ(r.telemetry, (StatusRows{{"battery_pct", "unknown"}, {"ready", "false"}, {"tilt", "unknown"}}));
  EXPECT_TRUE(r.flagged.empty());

  // Status, state and alert time are left alone.
  auto down = ActorStatusResponse::make("m", kConnected);
  down.observe(kDisconnected, 100);
  const auto before = down;
  down.apply_actor(actor(std::nullopt, 50));
  // This actor has no blockers; the lost connection is enough to make the card not ready.
  EXPECT_EQ(down.telemetry.at("ready"), "false");
  EXPECT_EQ(down.status, before.status);
  EXPECT_EQ(down.state, before.state);
  // `apply_actor` takes no time, so the alert time left stays as the last `observe` computed it.
  EXPECT_EQ(down.red_for_ms, before.red_for_ms);
  EXPECT_EQ(down.red_until_ms, before.red_until_ms);
}

TEST(StatusRows, ErrorRow) {
  struct Case {
    std::optional<std::string> row;
    std::optional<std::string> error;
  };
  // The row's text is compared exactly: an empty value and "none" mean no error, while "None" and
  // a single space are passed on as errors.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},       {"none", std::nullopt},
      {"None", "None"},             {"no mat found", "no mat found"}, {" ", " "},
  };
  for (const auto& c : cases) {
    auto r = ActorStatusResponse::make("m", kConnected);
    // Indexing would create the row, so it is touched only when the case has one; this keeps the
    // absent row apart from the empty one.
    if (c.row) r.telemetry["error"] = *c.row;
    EXPECT_EQ(r.error(), c.error) << c.row.value_or("(absent)");
  }
}

TEST(StatusJson, WrittenFormAndDefaults) {
  auto r = ActorStatusResponse::make("Mevo \"1\"", kConnected);
  r.observe(kDisconnected, 1000);
  // The rows are given with `tilt` first but written in key order, so `ready` comes first in the
  // expected text.
  r.telemetry = {{"tilt", "1"}, {"ready", "false"}};
  EXPECT_EQ(to_json(r),
            R"({"name":"Mevo \"1\"","status":"disconnected","telemetry":{"ready":"false","tilt":"1"},)"
            R"("state":"reconnecting","red_for_ms":600000})");
  // An empty `flagged` list is left out of the JSON, so the key appears only from here on.
  r.flagged = {"tilt"};
  EXPECT_EQ(to_json(r),
            R"({"name":"Mevo \"1\"","status":"disconnected","telemetry":{"ready":"false","tilt":"1"},"flagged":["tilt"],)"
            R"("state":"reconnecting","red_for_ms":600000})");

  // Read back: the fields that travel, and no history.
  auto back = from_text<ActorStatusResponse>(to_json(r));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->name, r.name);
  EXPECT_EQ(back->status, r.status);
  EXPECT_EQ(back->telemetry, r.telemetry);
  EXPECT_EQ(back->flagged, r.flagged);
  EXPECT_EQ(back->state, r.state);
  EXPECT_EQ(back->red_for_ms, r.red_for_ms);
  // The deadline is not written, so the `red_for_ms` read back is a snapshot of the time left when
  // the record was last updated.
  EXPECT_FALSE(back->red_until_ms);
  EXPECT_FALSE(back->seen_connected);
  EXPECT_FALSE(back->card_off);
  EXPECT_FALSE(back->last_status);
  EXPECT_EQ(to_json(*back), to_json(r));

  // Only `status` is required.
  auto bare = from_text<ActorStatusResponse>(R"({"status":"starting","extra":[1]})");
  ASSERT_TRUE(bare);
  // Empty telemetry is written as `{}`, unlike an empty `flagged`, which is why the list is
  // checked separately. The unknown key `extra` is skipped on reading.
  EXPECT_EQ(to_json(*bare), R"({"name":"","status":"starting","telemetry":{},"state":"connecting","red_for_ms":0})");
  EXPECT_TRUE(bare->flagged.empty());
}

TEST(StatusJson, ReadFailures) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Names are matched with their case, a repeated key is refused even with the same value, and a
  // negative number is reported as a bad value rather than a bad type.
  const Case cases[] = {
      {R"({})", "missing field `status`"},
      {R"({"name":"a"})", "missing field `status`"},
      {R"({"status":"Connected"})",
       "unknown variant `Connected`, expected one of `starting`, `disconnected`, `connected`, `reconnecting`"},
      {R"({"status":"connected","state":"offline"})",
       "unknown variant `offline`, expected one of `connecting`, `connected`, `reconnecting`, `disabled`"},
      {R"({"status":"connected","state":"Disabled"})",
       "unknown variant `Disabled`, expected one of `connecting`, `connected`, `reconnecting`, `disabled`"},
      {R"({"status":"connected","state":3})", "invalid type: integer `3`, expected enum ConnectionState"},
      {R"({"status":"connected","status":"connected"})", "duplicate field `status`"},
      {R"({"status":"connected","red_for_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"status":"connected","telemetry":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"status":"connected","flagged":"tilt"})", R"(invalid type: string "tilt", expected a sequence)"},
      {R"("connected")", R"(invalid type: string "connected", expected struct ActorStatusResponse)"},
  };
  for (const auto& c : cases) {
    auto r = from_text<ActorStatusResponse>(c.input);
    // Stops the test when an input is read without failure, since there would be no error to look
    // at on the next line.
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message, c.message) << c.input;
  }
  // The four state texts read exactly.
  for (auto s : {ConnectionState::Connecting, ConnectionState::Connected, ConnectionState::Reconnecting,
                 ConnectionState::Disabled}) {
    // Feeds the text from `to_text` back to the reader, so the names used for writing and reading
    // cannot drift apart.
    EXPECT_EQ(from_value<ConnectionState>(Value(std::string(to_text(s)))), s);
  }
}

}  // namespace
