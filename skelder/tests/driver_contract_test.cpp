/*
 * Checks what a driver declares about itself and what a host may rely on when it runs one. The
 * first tests derive announcements, permitted message kinds and display names from a DriverInfo
 * together with the current device status. After that a small probe driver is checked against the
 * concepts at compile time, next to near misses that must be refused. A generic runner then takes
 * the probe through make, connect, hints, steps, close and the retry decision, collecting its
 * events in order. The last test looks at the provided retry policy alone, over several failures
 * that share one back-off.
 */
#include "skelder/driver/contract.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "skelder/driver/connect.hpp"

namespace {

using namespace std::chrono_literals;
using skelder::config::ConfigError;
using skelder::driver::ActionRequest;
using skelder::driver::Activity;
using skelder::driver::Connected;
using skelder::driver::ConnectCtx;
using skelder::driver::ConnectHost;
using skelder::driver::DeviceIdentity;
using skelder::driver::DriverDefaults;
using skelder::driver::DriverInfo;
using skelder::driver::Instant;
using skelder::driver::RetryInfo;
using skelder::driver::SessionDefaults;
using skelder::driver::SkpDriver;
using skelder::driver::SkpSession;
using skelder::driver::TelemetryRow;
using skelder::driver::TurnHints;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Events;
using skelder::driver::events::HostFlags;
using skelder::driver::util::Backoff;
using skelder::driver::util::Stop;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::message::UnknownBody;
using skelder::types::Club;
using skelder::types::Handedness;
using skelder::types::Mode;
using skelder::types::Severity;
using skelder::types::Source;
namespace kinds = skelder::kinds;

// The fuller of the two fixtures: it has a maker and two telemetry rows, each with the text to
// announce until the device reports a value.
DriverInfo launch_monitor() {
  return DriverInfo{
      .manufacturer = "Declared Maker",
      .driver = "radar",
      .name = "Radar",
      .roles = {"launch_monitor"},
      .telemetry = {{"tilt", "unknown"}, {"temp", "n/a"}},
      .transport = "radar-tcp",
      .source = Source::Measured,
  };
}

// The sparse counterpart, with neither maker nor telemetry rows, for the cases in which there is
// nothing to fall back on.
DriverInfo game_only() {
  return DriverInfo{.driver = "sim", .name = "Sim", .roles = {"game"}, .source = Source::Virtual};
}

TEST(DriverContract, BusActorHeaderRolesAndNamespaces) {
  DriverInfo info = launch_monitor();
  info.roles = {"launch_monitor", "game"};
  info.namespaces = {"club", "tour"};
  const auto a = info.bus_actor("Bay 3", 2s, std::nullopt, DeviceStatus{});
  EXPECT_EQ(a.name, "Bay 3");
  EXPECT_EQ(a.skp, "0.3.0");
  EXPECT_EQ(a.heartbeat, 2.0);
  EXPECT_EQ(a.roles, (std::vector<std::string>{"launch_monitor", "game"}));
  EXPECT_EQ(a.namespaces, (std::vector<std::string>{"club", "tour"}));
  EXPECT_TRUE(a.blockers.empty());
  EXPECT_TRUE(a.flagged.empty());
  EXPECT_EQ(info.bus_actor("x", 1500ms, std::nullopt, {}).heartbeat, 1.5);
  // The heartbeat goes out as seconds in a double and keeps fractions: 2 s + 250 µs becomes
  // 2.00025, not 2.
  EXPECT_EQ(info.bus_actor("x", 2s + 250us, std::nullopt, {}).heartbeat, 2.00025);
}

TEST(DriverContract, BusActorDropsNotArmedUnlessALaunchMonitor) {
  DeviceStatus status;
  // not_armed stands on both sides of another blocker, so a filter that stops at the first match
  // would be caught. For a launch monitor the list passes unchanged, duplicate included.
  status.blockers = {"not_armed", "no_course", "not_armed"};
  EXPECT_EQ(game_only().bus_actor("g", 2s, std::nullopt, status).blockers,
            (std::vector<std::string>{"no_course"}));
  EXPECT_EQ(launch_monitor().bus_actor("m", 2s, std::nullopt, status).blockers, status.blockers);
  // A role that merely contains the text does not count.
  DriverInfo near = game_only();
  near.roles = {"launch_monitor2"};
  EXPECT_EQ(near.bus_actor("n", 2s, std::nullopt, status).blockers,
            (std::vector<std::string>{"no_course"}));
}

TEST(DriverContract, BusActorAnnouncesDeclaredRowsAndTheirFlagsOnly) {
  DeviceStatus status;
  // Reported values overlay the declared rows: tilt changes from "unknown" to "2.5", while temp
  // was not reported and keeps "n/a". Rows nobody declared are left out.
  status.telemetry = {{"tilt", "2.5"}, {"undeclared", "x"}, {"aaa", "y"}};
  // A flag survives if it names a declared row. battery_pct survives as well although it is no
  // row, and it does so even for the driver that declares no rows.
  status.flags = {"battery_pct", "tilt", "undeclared", "aaa"};
  const auto a = launch_monitor().bus_actor("m", 2s, std::nullopt, status);
  ASSERT_TRUE(a.telemetry);
  EXPECT_EQ(*a.telemetry, (std::map<std::string, std::string>{{"temp", "n/a"}, {"tilt", "2.5"}}));
  EXPECT_EQ(a.flagged, (std::vector<std::string>{"battery_pct", "tilt"}));

  // No declared rows: no telemetry, whatever the status holds.
  const auto g = game_only().bus_actor("g", 2s, std::nullopt, status);
  EXPECT_FALSE(g.telemetry);
  EXPECT_EQ(g.flagged, (std::vector<std::string>{"battery_pct"}));
}

TEST(DriverContract, BusActorDevice) {
  DeviceStatus status;
  // Charge is capped when announced: 150 goes out as 100.
  status.battery = 150;
  const auto bare = launch_monitor().bus_actor("m", 2s, std::nullopt, status);
  // A device is announced even without an identity, built from the declared maker and source.
  ASSERT_TRUE(bare.device);
  EXPECT_EQ(bare.device->manufacturer, "Declared Maker");
  EXPECT_FALSE(bare.device->model);
  EXPECT_FALSE(bare.device->firmware);
  EXPECT_EQ(bare.device->source, Source::Measured);
  EXPECT_EQ(bare.device->battery_pct, 100);

  const auto named = DeviceIdentity("SN1").with_manufacturer("Own Maker").with_model("M2").with_firmware("1.2");
  status.battery = 40;
  const auto with_id = launch_monitor().bus_actor("m", 2s, named, status);
  // The maker the device itself reports wins over the declared one. The source still comes from
  // the driver's declaration, as an identity does not supply one here.
  EXPECT_EQ(with_id.device, (kinds::DeviceInfo{"Own Maker", "M2", "1.2", Source::Measured, 40}));

  // The device names no maker: the declared one; none declared: none.
  const auto anonymous = DeviceIdentity("SN2").with_model("M3");
  EXPECT_EQ(launch_monitor().bus_actor("m", 2s, anonymous, {}).device,
            (kinds::DeviceInfo{"Declared Maker", "M3", std::nullopt, Source::Measured, std::nullopt}));
  EXPECT_EQ(game_only().bus_actor("g", 2s, anonymous, {}).device,
            (kinds::DeviceInfo{std::nullopt, "M3", std::nullopt, Source::Virtual, std::nullopt}));
}

TEST(DriverContract, SendsByKindAndRole) {
  const DriverInfo putting = launch_monitor();
  // Holds no role at all. Its namespace alone is enough to allow the game kinds and
  // golfer.profile.
  const DriverInfo issuer{.driver = "club", .name = "Club", .namespaces = {"club"}};
  const DriverInfo game = game_only();
  // The baseline: with no role and no namespace a driver may still send alerts, replies and golfer
  // selections.
  const DriverInfo nothing{.driver = "none", .name = "None"};
  struct Case {
    std::string kind;
    bool putting, issuer, game, nothing;
  };
  // The near misses matter most: "game" lacks the dot, "gamex.ball" merely starts with the same
  // letters and "Shot.launch" differs in case. A loose prefix test would let them through.
  // bus.actor is refused to all four drivers.
  const Case cases[] = {
      {"bus.alert", true, true, true, true},
      {"bus.reply", true, true, true, true},
      {"golfer.select", true, true, true, true},
      {"shot.raw", true, false, false, false},
      {"shot.launch", true, false, false, false},
      {"shot.custom", true, false, false, false},  // unknown, but of the shot family
      {"game.ball", false, true, true, false},
      {"game.scores", false, true, true, false},
      {"golfer.profile", false, true, true, false},
      {"game", false, false, false, false},
      {"gamex.ball", false, false, false, false},
      {"Shot.launch", false, false, false, false},
      {"bus.actor", false, false, false, false},
      {"bus.sync", false, false, false, false},
      {"golfer.turn", false, false, false, false},
      {"practice.block", false, false, false, false},
      {"practice.new_block", false, false, false, false},
      {"x.vendor", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(putting.sends_kind(c.kind), c.putting) << c.kind;
    EXPECT_EQ(issuer.sends_kind(c.kind), c.issuer) << c.kind;
    EXPECT_EQ(game.sends_kind(c.kind), c.game) << c.kind;
    EXPECT_EQ(nothing.sends_kind(c.kind), c.nothing) << c.kind;
  }

  // Bodies count by their kind: withdrawals by their state, unknown bodies
  // by their text.
  EXPECT_TRUE(game.sends(SkpBody(StateRemoval{StateKind::GameRound, std::nullopt})));
  // A withdrawal needs the same permission as the state it removes, so a launch monitor may not
  // withdraw a round.
  EXPECT_FALSE(putting.sends(SkpBody(StateRemoval{StateKind::GameRound, std::nullopt})));
  EXPECT_FALSE(game.sends(SkpBody(StateRemoval{StateKind::BusActor, std::nullopt})));
  EXPECT_TRUE(putting.sends(SkpBody(UnknownBody{"shot.extra", skelder::json::Value::object()})));
  EXPECT_FALSE(game.sends(SkpBody(UnknownBody{"game", skelder::json::Value::object()})));
  EXPECT_TRUE(putting.sends(SkpBody(kinds::BusAlert{Severity::Warn, "x"})));
  EXPECT_FALSE(putting.sends(SkpBody(kinds::BusSync{})));
}

TEST(DriverContract, ActorNameFromTheDevice) {
  const DriverInfo declared = launch_monitor();  // maker "Declared Maker", name "Radar"
  const DriverInfo bare = game_only();           // no maker, name "Sim"
  struct Case {
    // Points at one of the two declarations above, which outlive the table.
    const DriverInfo* info;
    std::optional<DeviceIdentity> identity;
    std::string expected;
  };
  // The name is maker and model joined by a space, where the declared maker stands in for a
  // missing one. With neither, or with no identity at all, the declared driver name is used. A
  // label on the device has no influence, as the "Bay label" row shows.
  const Case cases[] = {
      {&declared, std::nullopt, "Radar"},
      {&declared, DeviceIdentity("SN"), "Declared Maker"},
      {&declared, DeviceIdentity("SN").with_model("M2"), "Declared Maker M2"},
      {&declared, DeviceIdentity("SN").with_manufacturer("Own").with_model("M2"), "Own M2"},
      {&bare, DeviceIdentity("SN").with_label("Bay label"), "Sim"},
      {&bare, DeviceIdentity("SN").with_model("M2"), "M2"},
      {&bare, DeviceIdentity("SN").with_manufacturer("Own"), "Own"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info->actor_name(c.identity), c.expected);
  }
}

TEST(DriverContract, TurnHintsIsEmptyAndDiagnosticText) {
  EXPECT_TRUE(TurnHints{}.is_empty());
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // argument at the commas inside the braces.
  EXPECT_FALSE((TurnHints{Handedness::Left, std::nullopt, std::nullopt}.is_empty()));
  EXPECT_FALSE((TurnHints{std::nullopt, Club::Iron7, std::nullopt}.is_empty()));
  EXPECT_FALSE((TurnHints{std::nullopt, std::nullopt, Mode::Putting}.is_empty()));
  // Values appear by their short wire names, such as lh, and an empty hint as None.
  EXPECT_EQ((TurnHints{Handedness::Left, std::nullopt, Mode::Full}.debug_string()),
            "TurnHints { handedness: Some(lh), club: None, mode: Some(full) }");
  EXPECT_EQ((TurnHints{std::nullopt, Club::Iron7, std::nullopt}),
            (TurnHints{std::nullopt, Club::Iron7, std::nullopt}));
  EXPECT_NE((TurnHints{std::nullopt, Club::Iron7, std::nullopt}),
            (TurnHints{std::nullopt, Club::Iron8, std::nullopt}));
}

// --- A driver written against the contract, and a runner over it ----------

struct ProbeConfig {
  std::string serial = "P-1";
  bool operator==(const ProbeConfig&) const = default;
  static ProbeConfig example() { return {}; }
};

}  // namespace

// The specialisation may not stand inside the unnamed namespace, which is why that is closed just
// above and reopened below.
template <>
struct skelder::json::RecordInfo<ProbeConfig> {
  static constexpr std::string_view name = "ProbeConfig";
  static constexpr auto fields = field_list(field<Def, Always>("serial", &ProbeConfig::serial));
};

namespace {

// The contract asks an error type for to_string; the runner and the provided retry policy both
// take their text from it.
struct ProbeError {
  std::string text;
  std::string to_string() const { return text; }
};

// Inherits bus and action from the defaults and supplies step, hints and close itself. Its own
// hints hides the inherited one by name, so callers must use the concrete type, as the runner
// does.
struct ProbeSession : SessionDefaults<ProbeError> {
  // Counts down to a certain failure: two busy steps, then an error on the third. This is what
  // ends the runner's loop.
  int shots_left = 2;
  std::expected<Activity, ProbeError> step(Instant, Events& ev) {
    if (shots_left == 0) {
      return std::unexpected(ProbeError{"device went away"});
    }
    --shots_left;
    ev.phase("shot");
    return Activity::Busy;
  }
  // Replaces the provided no-op.
  std::expected<void, ProbeError> hints(const TurnHints& hints, Events& ev) {
    if (hints.mode == Mode::Putting) {
      return std::unexpected(ProbeError{"cannot putt"});
    }
    ev.phase("hinted");
    return {};
  }
  // Going not ready shows up in the event list as a change of blockers to not_armed.
  void close(Events& ev) { ev.ready(false); }
};

struct ProbeDriver : DriverDefaults {
  using Config = ProbeConfig;
  using Session = ProbeSession;
  using Error = ProbeError;

  std::string serial;

  // Bad settings are refused here, before any connection, with an error that names the key.
  static std::expected<ProbeDriver, ConfigError> make(const ProbeConfig& config) {
    if (config.serial.empty()) {
      return std::unexpected(ConfigError::of_field("serial", "must not be empty"));
    }
    // The empty braces initialise the DriverDefaults base, which comes first in the aggregate.
    return ProbeDriver{{}, config.serial};
  }
  std::expected<Connected<ProbeSession>, ProbeError> connect(ConnectCtx& ctx) {
    // A wait of zero does not pause but still reports whether a stop was requested, in which case
    // false comes back and the connection is abandoned.
    if (!ctx.wait(0ms)) {
      return std::unexpected(ProbeError{"stopped"});
    }
    ctx.events().phase("connected");
    return Connected<ProbeSession>{DeviceIdentity(serial), ProbeSession{}};
  }
  // Changes only the stored serial. A session that is already open is not touched; the next
  // connect picks up the new value.
  void apply_config(const ProbeConfig& config) { serial = config.serial; }
};

// A driver that gives up instead of the provided reconnect policy.
struct QuitterDriver : ProbeDriver {
  // Has to be declared again, because the inherited make returns a ProbeDriver and not this type.
  // The settings are ignored.
  static std::expected<QuitterDriver, ConfigError> make(const ProbeConfig&) { return QuitterDriver{}; }
  // An empty result means no further attempt. It also leaves out the alert, since that is sent by
  // the provided version replaced here.
  std::optional<std::chrono::nanoseconds> retry_delay(const RetryInfo<ProbeError>&, Backoff&, Events&) {
    return std::nullopt;
  }
};

// These hold at compile time, so a change that breaks the contract stops the build before any test
// runs.
static_assert(SkpSession<ProbeSession>);
static_assert(SkpDriver<ProbeDriver>);
static_assert(SkpDriver<QuitterDriver>);

// What the concepts refuse.
struct NoClose : SessionDefaults<ProbeError> {
  // A correct step, so that the absent close is the one reason for refusal.
  std::expected<Activity, ProbeError> step(Instant, Events&) { return Activity::Idle; }
};
// Everything else is inherited from a valid session. Only the error type of bus differs from that
// of step, which shows that a session must use one error type throughout.
struct OtherBusError : ProbeSession {
  std::expected<void, std::string> bus(const SkpMessage&, Events&) { return {}; }
};
// step returns a bare Activity and so has no way to report a failure.
struct StepNotExpected : SessionDefaults<ProbeError> {
  Activity step(Instant, Events&) { return Activity::Idle; }
  void close(Events&) {}
};
// The refusals are asserted too; otherwise a concept that became too permissive would go
// unnoticed.
static_assert(!SkpSession<NoClose>);
static_assert(!SkpSession<OtherBusError>);
static_assert(!SkpSession<StepNotExpected>);

struct WrongErrorDriver : ProbeDriver {
  using Error = std::string;  // not the session's error, and no to_string
};
// Fails on the error type of make alone, which must be ConfigError rather than the driver's own
// choice.
struct WrongMakeDriver : ProbeDriver {
  static std::expected<WrongMakeDriver, std::string> make(const ProbeConfig&) { return WrongMakeDriver{}; }
};
struct NoConfigDriver : DriverDefaults {
  using Session = ProbeSession;
  using Error = ProbeError;
};
static_assert(!SkpDriver<WrongErrorDriver>);
static_assert(!SkpDriver<WrongMakeDriver>);
static_assert(!SkpDriver<NoConfigDriver>);

struct IdleHost : ConnectHost {
  TurnHints current;
  int ticks = 0;
  void tick() override { ++ticks; }
  const TurnHints& hints() const override { return current; }
  // Returns at once, so a driver that waits through the host costs the tests no real time.
  void wait(std::chrono::nanoseconds) override {}
};

// One life of a driver as a host would run it: make, connect, hints, steps
// until the session fails, close, then ask for the retry delay.
template <SkpDriver D>
struct Run {
  std::vector<DeviceEvent> events;
  // Empty in two cases: the driver declined to retry, or the run ended before there was a session.
  // The error text tells them apart.
  std::optional<std::chrono::nanoseconds> retry;
  std::string error;
};

// Needs a driver whose session fails sooner or later, because the step loop has no other exit. A
// refused make or connect returns early, without close and without asking for a retry.
template <SkpDriver D>
Run<D> run_once(const typename D::Config& config, const TurnHints& hints) {
  Run<D> run;
  HostFlags flags;
  // Captures run by reference, so run must be declared first and outlive the sink and the Events
  // built on it.
  auto sink = [&run](DeviceEvent e) { run.events.push_back(std::move(e)); };
  Events ev(sink, flags);
  auto made = D::make(config);
  if (!made) {
    run.error = made.error().to_string();
    return run;
  }
  D driver = std::move(*made);
  Backoff backoff(1s, 15s);
  Stop stop;
  IdleHost host;
  ConnectCtx ctx(stop, ev, host);
  auto connected = driver.connect(ctx);
  if (!connected) {
    run.error = connected.error().to_string();
    return run;
  }
  // Refers into connected, which therefore has to stay alive until after close.
  auto& session = connected->session;
  // Holds the failure from whichever call went wrong. The three calls below all run regardless, so
  // a later failure replaces an earlier one, and a single failure is enough to skip the steps.
  std::optional<typename D::Error> failure;
  if (auto h = session.hints(hints, ev); !h) {
    failure = h.error();
  }
  if (auto b = session.bus(SkpMessage::make("0000000000000001", kinds::BusSync{}), ev); !b) {
    failure = b.error();
  }
  if (auto a = session.action(ActionRequest{"find_mat", {}}, ev); !a) {
    failure = a.error();
  }
  while (!failure) {
    auto s = session.step(Instant{}, ev);
    if (!s) {
      failure = s.error();
    }
  }
  // close runs after every failure, including one from hints, and before the retry decision. That
  // order puts the blocker change ahead of the alert in the event list.
  session.close(ev);
  run.error = failure->to_string();
  // Reports a session that lasted 12 s and no earlier failed attempts, which starts the back-off
  // from its first delay.
  run.retry = driver.retry_delay(RetryInfo<typename D::Error>{Instant{}, 12s, *failure, 0}, backoff, ev);
  return run;
}

TEST(DriverContract, AGenericRunnerDrivesADriverWithTheProvidedBehaviours) {
  const auto run = run_once<ProbeDriver>(ProbeConfig{"P-7"}, TurnHints{});
  EXPECT_EQ(run.error, "device went away");
  EXPECT_EQ(run.retry, std::chrono::nanoseconds(1s));
  // Nothing appears between "hinted" and the first "shot", so the inherited bus and action produce
  // no events. The two final entries come from close and from the provided retry policy.
  EXPECT_EQ(run.events,
            (std::vector<DeviceEvent>{
                DeviceEvent::Phase{"connected"}, DeviceEvent::Phase{"hinted"},
                DeviceEvent::Phase{"shot"}, DeviceEvent::Phase{"shot"},
                DeviceEvent::StatusChange{skelder::driver::events::StatusChange::Blockers{{"not_armed"}}},
                DeviceEvent::Bus{kinds::BusAlert{Severity::Warn, "device went away"}}}));

  const auto putting = run_once<ProbeDriver>(ProbeConfig{"P-7"}, TurnHints{std::nullopt, std::nullopt, Mode::Putting});
  // The hint is refused before the first step, so the text is the one from hints and not "device
  // went away".
  EXPECT_EQ(putting.error, "cannot putt");

  const auto refused = run_once<ProbeDriver>(ProbeConfig{""}, TurnHints{});
  EXPECT_EQ(refused.error, "serial: must not be empty");
  EXPECT_TRUE(refused.events.empty());

  const auto quitter = run_once<QuitterDriver>(ProbeConfig{}, TurnHints{});
  EXPECT_FALSE(quitter.retry);
  // The last event is then the blocker change from close, where the provided policy would have
  // added an alert.
  EXPECT_FALSE(quitter.events.back().is<DeviceEvent::Bus>());  // no alert either
}

TEST(DriverContract, ProvidedRetryDelayWarnsAndFollowsTheBackoff) {
  HostFlags flags;
  // Raises the threshold so that lower log lines are dropped. The alerts must still arrive,
  // because they are bus messages.
  flags.set_min_level(skelder::driver::events::Level::Warn);  // the alert is not a log line
  std::vector<DeviceEvent> got;
  auto sink = [&got](DeviceEvent e) { got.push_back(std::move(e)); };
  Events ev(sink, flags);
  ProbeDriver driver{{}, "P"};
  Backoff backoff(1s, 15s);
  const ProbeError error{"connection refused"};

  std::vector<std::chrono::nanoseconds> delays;
  // Failed attempts have no session length, so the duration is empty and the delay grows by a
  // second each time: 1 s, 2 s, 3 s.
  for (std::uint64_t failures = 1; failures <= 3; ++failures) {
    delays.push_back(*driver.retry_delay(RetryInfo<ProbeError>{Instant{}, std::nullopt, error, failures}, backoff, ev));
  }
  // A session of 12 s starts the back-off over; a short one continues it.
  delays.push_back(*driver.retry_delay(RetryInfo<ProbeError>{Instant{}, 12s, error, 0}, backoff, ev));
  delays.push_back(*driver.retry_delay(RetryInfo<ProbeError>{Instant{}, 3s, error, 0}, backoff, ev));
  // The fourth value falls back to 1 s after the 12 s session. The fifth is 2 s because 3 s is too
  // short to count as recovery. The 15 s ceiling is not reached.
  EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{1s, 2s, 3s, 1s, 2s}));

  // One alert for each of the five decisions, whether or not the back-off was started over.
  ASSERT_EQ(got.size(), 5u);
  for (const auto& e : got) {
    EXPECT_EQ(e, (DeviceEvent::Bus{kinds::BusAlert{Severity::Warn, "connection refused"}}));
  }
}

}  // namespace
