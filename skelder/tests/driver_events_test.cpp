/*
 * Drives the event sink that a driver reports through and checks what the host receives. Each test
 * binds an Events object to a HostFlags and a callback, makes calls on it, then compares the
 * collected DeviceEvent values with an expected list, so count and order matter as well as
 * content. Flags steer whether log, wire and audit output appears, and a test sets them before the
 * calls they should affect. Recorder holds one such setup, and take() empties it between steps.
 */
#include "skelder/driver/events.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "skelder/kinds.hpp"

namespace skelder::driver::events {

// Readable failure output.
void PrintTo(const DeviceEvent& event, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
  // DeviceEvent. Moved elsewhere, failures would fall back to a generic dump.
  std::visit(
      [os](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // The branch is picked at compile time for each variant alternative. The last else takes
        // whatever is not listed above it, so a new alternative needs its own branch or it prints
        // as ShotDiscarded.
        if constexpr (std::is_same_v<T, DeviceEvent::Bus>) {
          *os << "Bus(" << e.body.kind() << ")";
        } else if constexpr (std::is_same_v<T, DeviceEvent::Status>) {
          *os << "Status(" << e.status.blockers.size() << " blockers)";
        } else if constexpr (std::is_same_v<T, DeviceEvent::StatusChange>) {
          *os << "StatusChange(#" << e.change.change.index() << ")";
        } else if constexpr (std::is_same_v<T, DeviceEvent::Phase>) {
          *os << "Phase(" << e.text << ")";
        } else if constexpr (std::is_same_v<T, DeviceEvent::Log>) {
          *os << "Log(" << to_text(e.level) << ", " << e.text << ")";
        } else {
          *os << "ShotDiscarded";
        }
      },
      event.value);
}

}  // namespace skelder::driver::events

namespace {

using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Events;
using skelder::driver::events::HostFlags;
using skelder::driver::events::Level;
using skelder::driver::events::StatusChange;
using skelder::types::RawDir;
using skelder::types::RawFrame;
using skelder::types::Severity;
using skelder::types::ShotKey;
namespace kinds = skelder::kinds;

// A host's side of the sink: flags and every event it was handed.
struct Recorder {
  // Members initialise in declaration order and events is built from callback and flags, so it
  // must stay below both of them.
  HostFlags flags;
  std::vector<DeviceEvent> got;
  // The lambda captures this, so a copied Recorder would still push into the first one's list.
  // Keep each Recorder as a local that is used in place.
  std::function<void(DeviceEvent)> callback = [this](DeviceEvent e) { got.push_back(std::move(e)); };
  Events events{callback, flags};

  // Swaps in an empty list, so the next take() returns only what arrived since this one.
  std::vector<DeviceEvent> take() { return std::exchange(got, {}); }
};

DeviceEvent log_event(std::string text, Level level) {
  return DeviceEvent::Log{std::move(text), level};
}

// Unwraps a list that should hold exactly one status change. ASSERT macros need a void function,
// so this one records a failure and returns an empty Blockers as a filler, which keeps events[0]
// from being read on an empty list.
StatusChange only_change(const std::vector<DeviceEvent>& events) {
  EXPECT_EQ(events.size(), 1u);
  if (events.empty() || !events[0].is<DeviceEvent::StatusChange>()) {
    ADD_FAILURE() << "not a status change";
    return StatusChange::Blockers{};
  }
  // The is<> check above has already ruled out a null result here.
  return events[0].get_if<DeviceEvent::StatusChange>()->change;
}

// A line passes when its level is at or above the host's minimum. With minimum 2, levels 0 and 1
// are dropped while 2 and 3 arrive. The raw value 7 acts like 3, so Warn lines still get through.
// enabled() and log() are checked against the same table because they must agree.
TEST(DriverEvents, LogIsFilteredByTheHostsLevel) {
  struct Case {
    std::uint8_t min_level;  // stored raw: 7 is above Warn
    std::array<bool, 4> passes;  // Trace, Debug, Info, Warn
  };
  const Case cases[] = {
      {0, {true, true, true, true}},
      {1, {false, true, true, true}},
      {2, {false, false, true, true}},
      {3, {false, false, false, true}},
      {7, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    // A fresh Recorder per row keeps flags and events from leaking into the next one.
    Recorder r;
    r.flags.set_min_level(static_cast<Level>(c.min_level));
    for (std::uint8_t l = 0; l < 4; ++l) {
      const auto level = static_cast<Level>(l);
      EXPECT_EQ(r.events.enabled(level), c.passes[l]) << int(c.min_level) << " " << int(l);
      r.events.log(level, "line");
      const auto got = r.take();
      if (c.passes[l]) {
        EXPECT_EQ(got, std::vector<DeviceEvent>{log_event("line", level)});
      } else {
        EXPECT_TRUE(got.empty()) << int(c.min_level) << " " << int(l);
      }
    }
  }
}

// The text may come as a string, a temporary, a view or a literal, and each ends up as the same
// kind of Log event.
TEST(DriverEvents, LogTakesBorrowedAndOwnedTextAndSeesFlagChanges) {
  Recorder r;
  r.flags.set_min_level(Level::Info);
  const std::string borrowed = "borrowed";
  r.events.log(Level::Info, borrowed);
  r.events.log(Level::Warn, std::string("owned"));
  r.events.log(Level::Info, std::string_view("view"));
  // Debug is below the current Info minimum, so this line must be missing from the list below,
  // while the Debug line after the change must be in it.
  r.events.log(Level::Debug, std::string("dropped"));
  r.flags.set_min_level(Level::Debug);  // seen at the next read
  r.events.log(Level::Debug, "now wanted");
  EXPECT_EQ(r.take(), (std::vector<DeviceEvent>{
                          log_event("borrowed", Level::Info), log_event("owned", Level::Warn),
                          log_event("view", Level::Info), log_event("now wanted", Level::Debug)}));
  // Passing an lvalue must not move its text out of the caller's string.
  EXPECT_EQ(borrowed, "borrowed");
}

// An alert carries a Severity instead of a log Level and arrives as a BusAlert inside a Bus event,
// here with the highest log threshold set.
TEST(DriverEvents, AlertIsABusBodyAndNotFilteredByLevel) {
  Recorder r;
  r.flags.set_min_level(Level::Warn);
  r.events.alert(Severity::Error, "lost the radar");
  r.events.alert(Severity::Warn, std::string("weak signal"));
  EXPECT_EQ(r.take(),
            (std::vector<DeviceEvent>{
                DeviceEvent::Bus{kinds::BusAlert{Severity::Error, "lost the radar"}},
                DeviceEvent::Bus{kinds::BusAlert{Severity::Warn, "weak signal"}}}));
}

// One wire call yields at most one event. If raw capture is wanted and the call is not log-only,
// the host gets the frame, whatever its log level. Otherwise the payload becomes a trace line,
// which appears only when the minimum level is Trace.
TEST(DriverEvents, WireGoesToTheRawCaptureOrAtMostToTheTraceLog) {
  const std::vector<std::uint8_t> payload{0x0C, 0x42};
  RawFrame frame;
  frame.dir = RawDir::Rx;
  // The sink does not number frames, so the expected sequence stays at zero.
  frame.seq = 0;
  frame.timestamp = 1700000000123;
  frame.label = "status";
  frame.data = payload;
  const DeviceEvent raw = DeviceEvent::Bus{frame};
  // The trace text is direction, label and payload in lower-case hex with no separators, so bytes
  // 0x0C and 0x42 give "0c42". The timestamp is not part of it.
  const DeviceEvent trace = log_event("rx status 0c42", Level::Trace);

  struct Case {
    Level min_level;
    bool wants_raw;
    bool log_only;
    // Empty means the call must produce no event at all.
    std::optional<DeviceEvent> expected;
  };
  // The rows with both raw and log-only set show that log-only wins: at Trace a text line comes
  // out, at Info nothing does. The last row shows a frame passing even at Warn.
  const Case cases[] = {
      {Level::Debug, false, false, std::nullopt},
      {Level::Debug, false, true, std::nullopt},
      {Level::Trace, false, false, trace},
      {Level::Trace, true, true, trace},
      {Level::Info, true, true, std::nullopt},
      {Level::Trace, true, false, raw},
      {Level::Warn, true, false, raw},
  };
  for (const auto& c : cases) {
    // Borrowed and owned payloads behave the same.
    for (bool owned : {false, true}) {
      Recorder r;
      r.flags.set_min_level(c.min_level);
      r.flags.set_wants_raw(c.wants_raw);
      if (owned) {
        // A temporary copy selects the owned form and leaves payload intact for the later rows.
        r.events.wire(RawDir::Rx, "status", std::vector<std::uint8_t>(payload), frame.timestamp,
                      c.log_only);
      } else {
        r.events.wire(RawDir::Rx, "status", payload, frame.timestamp, c.log_only);
      }
      const auto got = r.take();
      // Names the failing combination. to_text has no using declaration in this scope and is found
      // through the namespace of its Level argument.
      const std::string where = std::string(to_text(c.min_level)) +
                                (c.wants_raw ? " raw" : "") + (c.log_only ? " log-only" : "") +
                                (owned ? " owned" : " borrowed");
      if (c.expected) {
        EXPECT_EQ(got, std::vector<DeviceEvent>{*c.expected}) << where;
      } else {
        EXPECT_TRUE(got.empty()) << where;
      }
    }
  }
}

TEST(DriverEvents, WireWithoutTimestampAndAuditText) {
  Recorder r;
  // The minimum level is still Trace here, yet exactly one event is expected, because the frame
  // replaces the trace line.
  r.flags.set_wants_raw(true);
  r.events.wire(RawDir::Tx, "cmd", std::vector<std::uint8_t>{0xFF, 0x00, 0xA5}, std::nullopt,
                false);
  const auto got = r.take();
  ASSERT_EQ(got.size(), 1u);
  const auto* body = got[0].get_if<DeviceEvent::Bus>();
  // The pointer is dereferenced below, so a miss has to end the test at this point.
  ASSERT_NE(body, nullptr);
  const auto* frame = body->body.get_if<RawFrame>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->dir, RawDir::Tx);
  EXPECT_EQ(frame->seq, 0u);
  // A missing timestamp stays missing instead of being filled in by the sink, and no shot key is
  // attached.
  EXPECT_FALSE(frame->timestamp);
  EXPECT_FALSE(frame->key);
  EXPECT_EQ(frame->label, "cmd");
  EXPECT_EQ(frame->data, (std::vector<std::uint8_t>{0xFF, 0x00, 0xA5}));

  // Raw capture is still on, yet audit() produces only trace lines. That sets it apart from
  // wire().
  r.events.audit(RawDir::Tx, "cmd", std::vector<std::uint8_t>{0xFF, 0x00, 0xA5});
  // An empty payload still leaves the blank after the label, hence the trailing space in the
  // expected text.
  r.events.audit(RawDir::Rx, "empty", {});
  EXPECT_EQ(r.take(), (std::vector<DeviceEvent>{log_event("tx cmd ff00a5", Level::Trace),
                                                log_event("rx empty ", Level::Trace)}));
  // Raising the minimum above Trace silences audit() completely.
  r.flags.set_min_level(Level::Debug);
  r.events.audit(RawDir::Rx, "x", std::vector<std::uint8_t>{1});
  EXPECT_TRUE(r.take().empty());
}

// Readiness is expressed through the blocker list: ready(true) sends an empty list and
// ready(false) sends the single entry "not_armed".
TEST(DriverEvents, ReadyAndBlockers) {
  Recorder r;
  r.events.ready(true);
  r.events.ready(false);
  auto got = r.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], DeviceEvent::StatusChange{StatusChange::Blockers{}});
  EXPECT_EQ(got[1], DeviceEvent::StatusChange{StatusChange::Blockers{{"not_armed"}}});
  DeviceStatus status;
  for (auto& e : got) {
    // Applying the changes in order shows that the last one decides: the first clears the list and
    // the second fills it, which must equal not_armed().
    status.apply(e.get_if<DeviceEvent::StatusChange>()->change);
  }
  EXPECT_EQ(status, DeviceStatus::not_armed());

  // The same two names go in as a vector, a temporary vector, an array of views and a braced list.
  // Each form must give an equal change with the order kept.
  const std::vector<std::string> owned{"tilt", "calibrating"};
  const std::array<std::string_view, 2> views{"tilt", "calibrating"};
  const StatusChange two = StatusChange::Blockers{{"tilt", "calibrating"}};
  r.events.blockers("tilt");
  EXPECT_EQ(only_change(r.take()), StatusChange(StatusChange::Blockers{{"tilt"}}));
  r.events.blockers(owned);
  EXPECT_EQ(only_change(r.take()), two);
  r.events.blockers(std::vector<std::string>{"tilt", "calibrating"});
  EXPECT_EQ(only_change(r.take()), two);
  r.events.blockers(views);
  EXPECT_EQ(only_change(r.take()), two);
  r.events.blockers({"tilt", "calibrating"});
  EXPECT_EQ(only_change(r.take()), two);
}

// Rows are keyed by name and a later row overwrites an earlier one, so tilt 2.0 followed by tilt
// 3.5 leaves 3.5. A std::map built straight from such a list keeps the first of two equal keys and
// would give 2.0.
TEST(DriverEvents, TelemetryKeepsTheLaterOfTwoRowsWithOneName) {
  Recorder r;
  r.events.telemetry({{"tilt", "2.0"}, {"mode", "range"}, {"tilt", "3.5"}});
  EXPECT_EQ(only_change(r.take()),
            StatusChange(StatusChange::Telemetry{{{"mode", "range"}, {"tilt", "3.5"}}}));

  r.events.telemetry("tilt", "level");
  EXPECT_EQ(only_change(r.take()), StatusChange(StatusChange::Telemetry{{{"tilt", "level"}}}));

  // The same rule for a caller's vector: a is 1, then 3, and ends as 3.
  const std::vector<std::pair<std::string, std::string>> rows{{"a", "1"}, {"b", "2"}, {"a", "3"}};
  r.events.telemetry(rows);
  EXPECT_EQ(only_change(r.take()),
            StatusChange(StatusChange::Telemetry{{{"a", "3"}, {"b", "2"}}}));
}

// Each value goes through both forms, a plain number and an optional byte, and both must give the
// same change. 101 and 250 come out as 100, while an absent value is passed on as a cleared
// battery.
TEST(DriverEvents, BatteryIsCappedAtOneHundredOrCleared) {
  struct Case {
    // Values must fit in a byte because the second call narrows them. 300 would wrap to 44 and no
    // longer be capped.
    std::optional<unsigned> given;  // none: an absent value
    std::optional<std::uint8_t> expected;
  };
  const Case cases[] = {{0, 0}, {40, 40}, {100, 100}, {101, 100}, {250, 100}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    Recorder r;
    if (c.given) {
      r.events.battery(*c.given);
      r.events.battery(std::optional<std::uint8_t>(static_cast<std::uint8_t>(*c.given)));
    } else {
      r.events.battery(std::nullopt);
      r.events.battery(std::optional<std::uint8_t>());
    }
    const auto got = r.take();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& e : got) {
      EXPECT_EQ(e, DeviceEvent::StatusChange{StatusChange::Battery{c.expected}})
          << (c.given ? int(*c.given) : -1);
    }
  }
}

// Calls each reporting method once, then compares the whole list, so a missing, extra or reordered
// event fails the test.
TEST(DriverEvents, ShotBodiesPhaseStatusAndDiscard) {
  Recorder r;
  r.flags.set_shots_allowed(false);  // the host filters shots, not the sink
  const ShotKey key{"0d8e2a5c-6f1b-4c3d-9e7a-112233445566", 7};
  skelder::types::Launch launch;
  // Launch, club and flight each get one set field, so a body that lost its data on the way would
  // not match.
  launch.launch_elevation = 12.5;
  skelder::types::ClubData club;
  club.path = -1.5;
  skelder::types::FaceImpact impact;
  skelder::types::FlightResult flight;
  flight.model = "test";
  DeviceStatus status = DeviceStatus::not_armed().with_telemetry("tilt", "1.0");

  r.events.phase("connecting");
  r.events.status(status);
  r.events.status_change(StatusChange::Flag{"tilt", true});
  r.events.shot_trigger(key, 1700000000000);
  r.events.launch(key, launch);
  r.events.club(key, club);
  r.events.impact(key, impact);
  r.events.flight(key, flight);
  r.events.shot_finished(key);
  r.events.shot_discarded();
  // emit() passes on a ready-made event, next to phase(), which builds one from text.
  r.events.emit(DeviceEvent::Phase{"connected"});

  EXPECT_EQ(r.take(), (std::vector<DeviceEvent>{
                          DeviceEvent::Phase{"connecting"},
                          DeviceEvent::Status{status},
                          DeviceEvent::StatusChange{StatusChange::Flag{"tilt", true}},
                          DeviceEvent::Bus{kinds::ShotTrigger{key, 1700000000000}},
                          DeviceEvent::Bus{kinds::ShotLaunch{key, launch}},
                          DeviceEvent::Bus{kinds::ShotClub{key, club}},
                          DeviceEvent::Bus{kinds::ShotImpact{key, impact}},
                          DeviceEvent::Bus{kinds::ShotFlight{key, flight}},
                          DeviceEvent::Bus{kinds::ShotFinished{key}},
                          DeviceEvent::ShotDiscarded{},
                          DeviceEvent::Phase{"connected"},
                      }));
  // A driver can read the flags through the sink. The shots flag is false here, yet the shot
  // events above were all delivered.
  EXPECT_FALSE(r.events.shots_allowed());
  EXPECT_FALSE(r.events.wants_raw());
}

// The text covers the flags, with the level in its lower-case form, and says nothing about the
// callback.
TEST(DriverEvents, DiagnosticTextShowsTheFlagsOnly) {
  Recorder r;
  r.flags.set_wants_raw(true);
  r.flags.set_min_level(Level::Info);
  EXPECT_EQ(r.events.debug_string(),
            "Events { flags: HostFlags { wants_raw: true, shots_allowed: true, min_level: info } }");
}

// Events is const here, so emitting must work on a const object. One call goes through the first
// object and one through its copy, and both raise the same counter to 2.
TEST(DriverEvents, ACallbackLambdaIsBorrowed) {
  HostFlags flags;
  int calls = 0;
  auto count = [&calls](DeviceEvent) { ++calls; };
  const Events events(count, flags);
  const Events copy = events;  // a copy calls the same callback
  events.shot_discarded();
  copy.phase("idle");
  EXPECT_EQ(calls, 2);
}

}  // namespace
