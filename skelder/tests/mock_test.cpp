// The mock launch monitor, driven through the driver contract by a small
// host on virtual time.

#include <gtest/gtest.h>

#include "skelder/mock.hpp"

namespace {

using namespace skelder;
using namespace std::chrono_literals;
using driver::events::DeviceEvent;
using driver::events::Level;
using mock::MockConfig;
using mock::MockDriver;

// Plays the host's side of the contract. Tests set turn before connecting, since connect takes the
// session's mode from hints(), and read ticks to see how often connect called back.
struct FakeHost : driver::ConnectHost {
  driver::TurnHints turn;
  int ticks = 0;
  void tick() override { ++ticks; }
  const driver::TurnHints& hints() const override { return turn; }
};

// Collects every event the driver emits.
struct Recorder {
  std::vector<DeviceEvent> events;
  // The rig hands these flags to each Events it builds, so a test changes the log level or the
  // shot permission here and the next call goes by it.
  driver::events::HostFlags flags;
  void operator()(DeviceEvent e) { events.push_back(std::move(e)); }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) out.emplace_back(b->body.kind());
    }
    return out;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* l = e.get_if<DeviceEvent::Log>()) out.push_back(l->text);
    }
    return out;
  }
  // Finds the nth body of type T, counting from zero. Because of the &&, nth drops only when the
  // type matches, so events of other kinds don't use up the count: body<T>(1) passes the first T
  // and returns the second. The reference points into events, so recording another event may leave
  // it dangling.
  template <class T>
  const T& body(std::size_t nth = 0) const {
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        if (const auto* t = b->body.get_if<T>(); t && nth-- == 0) return *t;
      }
    }
    throw std::runtime_error("no such body");
  }
};

// Ties one host, one recorder and one stop flag together. connect and step each build a
// short-lived Events around the same recorder, so events add up over the rig's life, while the
// time is whatever the test passes in.
struct MockRig {
  FakeHost host;
  Recorder rec;
  driver::util::Stop stop;

  std::expected<driver::Connected<mock::MockSession>, mock::MockError> connect(MockDriver& d) {
    driver::events::Events ev(rec, rec.flags);
    driver::ConnectCtx ctx(stop, ev, host);
    return d.connect(ctx);
  }
  void step(mock::MockSession& s, driver::Instant at) {
    driver::events::Events ev(rec, rec.flags);
    ASSERT_EQ(s.step(at, ev), driver::Activity::Idle);
  }
};

MockConfig zero_delays() {
  MockConfig c;
  c.shot_interval_s = c.arm_delay_s = c.ball_ready_delay_s = c.post_shot_delay_s = 0;
  return c;
}

TEST(MockDriver, RefusesDelaysOutOfRange) {
  MockConfig c;
  c.post_shot_delay_s = 86401;
  auto d = MockDriver::make(c);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().to_string(), "post_shot_delay_s: must be 0 to 86400");
}

TEST(MockDriver, ConnectBuildsTheIdentityAndTakesTheMode) {
  struct Case {
    std::optional<std::string> serial;
    const char* device;
  };
  for (const auto& c : {Case{std::nullopt, "MockLM-0001"}, Case{"X7", "MockLM-X7"}, Case{"", "MockLM-"}}) {
    MockConfig cfg;
    cfg.serial = c.serial;
    auto d = *MockDriver::make(cfg);
    MockRig rig;
    auto conn = rig.connect(d);
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->identity.device, c.device);
    EXPECT_EQ(conn->identity.label(), "Mock Launch Monitor (simulated)");
    EXPECT_EQ(conn->identity.model, "Mock Launch Monitor");
    EXPECT_FALSE(conn->identity.manufacturer);
    EXPECT_EQ(conn->session.mode(), types::Mode::Full);
    EXPECT_EQ(rig.host.ticks, 1);
  }
  auto d = *MockDriver::make(MockConfig{});
  MockRig rig;
  rig.host.turn.mode = types::Mode::Putting;
  EXPECT_EQ(rig.connect(d)->session.mode(), types::Mode::Putting);
  // The stop is set before connect, which then returns the error "stopped" and no session,
  // although the same driver connected a moment earlier.
  rig.stop.stop();
  auto stopped = rig.connect(d);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "stopped");
}

// A step moves on by one phase at most, even when there is no delay to wait for: arming, waiting
// for the ball, waiting for the shot, then the shot. Step 5 begins arming again, which puts the
// next shot at step 8. The clock stays at t0 throughout.
TEST(MockSession, WithoutDelaysEveryFourthStepIsAShot) {
  auto d = *MockDriver::make(zero_delays());
  MockRig rig;
  auto session = std::move(rig.connect(d)->session);
  const auto t0 = driver::Instant{} + 1h;
  std::vector<std::size_t> shot_steps;
  for (std::size_t i = 1; i <= 12; ++i) {
    const std::size_t before = rig.rec.kinds().size();
    rig.step(session, t0);
    if (rig.rec.kinds().size() != before) shot_steps.push_back(i);
  }
  EXPECT_EQ(shot_steps, (std::vector<std::size_t>{4, 8, 12}));
  EXPECT_EQ(d.shot_ids().count(), 3u);
  const std::vector<std::string> one_shot{"shot.trigger", "shot.launch", "shot.flight", "shot.club", "shot.finished"};
  auto kinds = rig.rec.kinds();
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 5), one_shot);
}

// With the default delays, arming starts at t0 and ends at 2 s, and the ball wait ends at 3 s. At
// 40 s the 30 s shot interval is long over, so the flag alone holds the shot back. The due shot
// isn't lost: it comes at 41 s, the first step with permission, and the 1 s pause after it ends at
// 42 s.
TEST(MockSession, PhasesWaitForTheirDelaysAndForShotsAllowed) {
  auto d = *MockDriver::make(MockConfig{});  // 30, 2, 1, 1
  MockRig rig;
  auto session = std::move(rig.connect(d)->session);
  const auto t0 = driver::Instant{} + 1h;
  rig.step(session, t0);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::Arming);
  rig.step(session, t0 + 1999ms);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::Arming);
  rig.step(session, t0 + 2s);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::WaitingForBall);
  rig.step(session, t0 + 3s);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::WaitingForShot);
  rig.rec.flags.set_shots_allowed(false);
  rig.step(session, t0 + 40s);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::WaitingForShot);
  EXPECT_TRUE(rig.rec.kinds().empty());
  rig.rec.flags.set_shots_allowed(true);
  rig.step(session, t0 + 41s);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::AfterShot);
  EXPECT_EQ(rig.rec.kinds().size(), 5u);
  rig.step(session, t0 + 42s);
  EXPECT_EQ(session.phase(), mock::MockSession::Phase::Arming);
}

TEST(MockSession, ShotValuesAndLogLines) {
  auto d = *MockDriver::make(zero_delays());
  MockRig rig;
  // Must come before connect, which already logs a line of its own. With one line for each of the
  // three shots, that makes the four lines counted below.
  rig.rec.flags.set_min_level(Level::Info);
  auto session = std::move(rig.connect(d)->session);
  for (int i = 0; i < 12; ++i) rig.step(session, driver::Instant{});

  const auto& launch = rig.rec.body<kinds::ShotLaunch>(0);
  EXPECT_EQ(launch.key.shot_number, 1u);
  // 54.93265 m/s divided by 0.44704 is about 122.88 mph, which the first shot's log line rounds to
  // 122.9.
  EXPECT_NEAR(launch.launch.launch_speed->value, 54.93265, 1e-4);
  EXPECT_EQ(launch.launch.launch_speed->unit, units::VelocityUnit::MetersPerSecond);
  EXPECT_EQ(launch.launch.backspin_rpm, 5693);
  EXPECT_FALSE(launch.launch.total_spin_rpm);
  const auto& flight = rig.rec.body<kinds::ShotFlight>(0).flight;
  EXPECT_EQ(flight.model, "Mock flight model");
  EXPECT_EQ(flight.flight_time, 5.0);
  const auto& club = rig.rec.body<kinds::ShotClub>(0).club;
  EXPECT_NEAR(*club.smash_factor, launch.launch.launch_speed->value / club.club_speed->value, 1e-12);
  EXPECT_TRUE(rig.rec.body<kinds::ShotTrigger>(0).timestamp);

  const auto logs = rig.rec.logs();
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], "mock: connected");
  EXPECT_TRUE(logs[1].starts_with("mock shot #1: ball 122.9 mph, launch ")) << logs[1];
  EXPECT_EQ(logs[3], "mock shot #3: ball 124.4 mph, launch 18.3 deg, carry 179.0 yd");
}

TEST(MockSession, PuttingModeAndQuietLogs) {
  auto d = *MockDriver::make(zero_delays());
  MockRig rig;
  rig.host.turn.mode = types::Mode::Putting;
  rig.rec.flags.set_min_level(Level::Warn);
  auto session = std::move(rig.connect(d)->session);
  for (int i = 0; i < 4; ++i) rig.step(session, driver::Instant{});
  const double t = std::sin(0.7);
  EXPECT_DOUBLE_EQ(rig.rec.body<kinds::ShotFlight>(0).flight.carry_distance->value, t + 4.5);
  EXPECT_TRUE(rig.rec.logs().empty());
  EXPECT_EQ(rig.rec.kinds().size(), 5u);

  // Shot numbers continue in a new session of the same driver.
  MockRig again;
  auto second = std::move(again.connect(d)->session);
  for (int i = 0; i < 4; ++i) again.step(second, driver::Instant{});
  // The second rig has a fresh recorder, so index 0 is its own first shot; the number 2 comes from
  // the count kept in the driver.
  EXPECT_EQ(again.rec.body<kinds::ShotFinished>(0).key.shot_number, 2u);
}

TEST(MockSession, CloseReportsNotArmedAndDelaysAreClamped) {
  auto d = *MockDriver::make(MockConfig{});
  MockRig rig;
  auto session = std::move(rig.connect(d)->session);
  driver::events::Events ev(rig.rec, rig.rec.flags);
  session.close(ev);
  ASSERT_FALSE(rig.rec.events.empty());
  EXPECT_EQ(rig.rec.events.back(),
            DeviceEvent(DeviceEvent::StatusChange{driver::events::StatusChange::Blockers{{"not_armed"}}}));
  EXPECT_EQ(mock::phase_delay(-5), 0ns);
  // NaN is neither below nor above a limit, so an ordinary range comparison lets it through; it
  // has to end as zero, as a negative delay does.
  EXPECT_EQ(mock::phase_delay(std::nan("")), 0ns);
  EXPECT_EQ(mock::phase_delay(1e9), 86400s);
}

}  // namespace
