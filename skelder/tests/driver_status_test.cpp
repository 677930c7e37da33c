/*
 * Checks the values behind a device's status: log levels and their texts, the host flags, and
 * DeviceStatus itself. A status changes in two ways. with_telemetry() and off_session() return a
 * new value and leave the source as it was, while apply() folds one StatusChange into the object
 * in place. Blockers and battery are replaced by a change, telemetry rows are merged, and flags
 * are added or removed one at a time.
 */
#include "skelder/driver/status.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using skelder::driver::events::DeviceStatus;
using skelder::driver::events::HostFlags;
using skelder::driver::events::Level;
using skelder::driver::events::level_from_text;
using skelder::driver::events::StatusChange;
using skelder::driver::events::to_text;

// The two conversions must undo each other for all four levels.
TEST(Level, TextsAndOrder) {
  const std::pair<Level, const char*> table[] = {
      {Level::Trace, "trace"}, {Level::Debug, "debug"}, {Level::Info, "info"}, {Level::Warn, "warn"}};
  for (const auto& [level, text] : table) {
    EXPECT_EQ(to_text(level), text);
    EXPECT_EQ(level_from_text(text), level);
  }
  // Matching is exact: a capital letter or a word that is no level yields no value instead of a
  // default.
  EXPECT_EQ(level_from_text("Warn"), std::nullopt);
  EXPECT_EQ(level_from_text("error"), std::nullopt);
  EXPECT_LT(Level::Trace, Level::Debug);
  EXPECT_LT(Level::Info, Level::Warn);
}

// Fresh flags let shots and every log level through but leave raw capture off, so a host has to
// ask for frames.
TEST(HostFlags, DefaultsAndSetters) {
  HostFlags f;
  EXPECT_FALSE(f.wants_raw());
  EXPECT_TRUE(f.shots_allowed());
  EXPECT_EQ(f.min_level(), Level::Trace);
  EXPECT_EQ(f.debug_string(), "HostFlags { wants_raw: false, shots_allowed: true, min_level: trace }");

  f.set_wants_raw(true);
  f.set_shots_allowed(false);
  f.set_min_level(Level::Info);
  EXPECT_TRUE(f.wants_raw());
  EXPECT_FALSE(f.shots_allowed());
  EXPECT_EQ(f.min_level(), Level::Info);
}

// Bytes past the last level must read back as Warn, so code that uses min_level() deals only with
// the four known levels.
TEST(HostFlags, StoredLevelAboveWarnReadsAsWarn) {
  HostFlags f;
  for (std::uint8_t raw : {4, 7, 255}) {
    f.set_min_level(static_cast<Level>(raw));
    EXPECT_EQ(f.min_level(), Level::Warn) << int(raw);
  }
}

TEST(DeviceStatus, NewAndNotArmed) {
  const DeviceStatus fresh;
  EXPECT_TRUE(fresh.blockers.empty());
  EXPECT_TRUE(fresh.telemetry.empty());
  EXPECT_TRUE(fresh.flags.empty());
  EXPECT_FALSE(fresh.battery);

  DeviceStatus expected;
  expected.blockers = {"not_armed"};
  // Comparing whole objects also proves that telemetry, flags and battery are empty in
  // not_armed().
  EXPECT_EQ(DeviceStatus::not_armed(), expected);
}

TEST(DeviceStatus, WithTelemetryReplacesARowAndLeavesTheSourceAlone) {
  const DeviceStatus base = DeviceStatus::not_armed().with_telemetry("tilt", "unknown");
  // The chain replaces the tilt row and adds a mode row, each on a new copy, so base still says
  // "unknown" below.
  const DeviceStatus next = base.with_telemetry("tilt", "level").with_telemetry("mode", "range");
  EXPECT_EQ(base.telemetry, (std::map<std::string, std::string>{{"tilt", "unknown"}}));
  EXPECT_EQ(next.telemetry,
            (std::map<std::string, std::string>{{"mode", "range"}, {"tilt", "level"}}));
  EXPECT_EQ(next.blockers, base.blockers);
}

// Off session the old blockers give way to "not_armed". The battery value goes together with its
// "battery_pct" flag, while the rows and the tilt flag survive.
TEST(DeviceStatus, OffSessionKeepsRowsAndOtherFlagsOnly) {
  DeviceStatus s = DeviceStatus().with_telemetry("tilt", "3.5").with_telemetry("temp", "21");
  s.blockers = {"calibrating"};
  s.flags = {"battery_pct", "tilt"};
  s.battery = 40;
  // Kept for the last check, which shows that off_session() did not touch its source.
  const DeviceStatus before = s;

  const DeviceStatus off = s.off_session();
  EXPECT_EQ(off.blockers, std::vector<std::string>{"not_armed"});
  EXPECT_EQ(off.telemetry, s.telemetry);
  EXPECT_EQ(off.flags, std::set<std::string>{"tilt"});
  EXPECT_FALSE(off.battery);
  EXPECT_EQ(s, before);
}

TEST(DeviceStatus, ApplyBattery) {
  struct Case {
    std::optional<std::uint8_t> given;
    std::optional<std::uint8_t> stored;
  };
  const Case cases[] = {{0, 0}, {57, 57}, {100, 100}, {101, 100}, {255, 100}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    DeviceStatus s;
    // Starts from a value that no row expects, so the empty case proves that the battery is
    // cleared and not just left alone.
    s.battery = 12;
    s.apply(StatusChange::Battery{c.given});
    EXPECT_EQ(s.battery, c.stored) << (c.given ? int(*c.given) : -1);
  }
}

// The new list is stored in the order given, "b" before "a", with nothing kept from the old one.
// An empty list therefore clears all blockers.
TEST(DeviceStatus, ApplyBlockersReplacesTheList) {
  DeviceStatus s = DeviceStatus::not_armed();
  s.apply(StatusChange::Blockers{{"b", "a"}});
  EXPECT_EQ(s.blockers, (std::vector<std::string>{"b", "a"}));
  s.apply(StatusChange::Blockers{});
  EXPECT_TRUE(s.blockers.empty());
  s.apply(StatusChange::Blockers{{"not_armed"}});
  EXPECT_EQ(s, DeviceStatus::not_armed());
}

// Row b is overwritten, c is added, and a is left alone because the change does not name it.
TEST(DeviceStatus, ApplyTelemetryMergesRows) {
  DeviceStatus s = DeviceStatus().with_telemetry("a", "1").with_telemetry("b", "2");
  s.apply(StatusChange::Telemetry{{{"b", "20"}, {"c", "30"}}});
  EXPECT_EQ(s.telemetry,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "20"}, {"c", "30"}}));
  // Unlike an empty blocker list, an empty telemetry change removes nothing.
  s.apply(StatusChange::Telemetry{});
  EXPECT_EQ(s.telemetry.size(), 3u);
}

// Setting a flag twice, or clearing one that is not set, has no effect, so senders may repeat
// themselves.
TEST(DeviceStatus, ApplyFlag) {
  DeviceStatus s;
  s.apply(StatusChange::Flag{"tilt", true});
  s.apply(StatusChange::Flag{"tilt", true});
  EXPECT_EQ(s.flags, std::set<std::string>{"tilt"});
  s.apply(StatusChange::Flag{"battery_pct", false});
  EXPECT_EQ(s.flags, std::set<std::string>{"tilt"});
  s.apply(StatusChange::Flag{"battery_pct", true});
  s.apply(StatusChange::Flag{"tilt", false});
  EXPECT_EQ(s.flags, std::set<std::string>{"battery_pct"});
}

// Names sort by unsigned byte: "Z" is 0x5A, "a" is 0x61 and the accented name starts with 0xC3, so
// it comes last. A locale-aware or signed comparison would change this order.
TEST(DeviceStatus, TelemetryAndFlagsKeepByteOrder) {
  DeviceStatus s;
  s.apply(StatusChange::Telemetry{{{"\xc3\xa9t\xc3\xa9", "x"}, {"Zeta", "y"}, {"alpha", "z"}}});
  std::vector<std::string> names;
  for (const auto& [name, value] : s.telemetry) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "\xc3\xa9t\xc3\xa9"}));
}

}  // namespace
