// The Omni driver and session against a scripted device: connect, arming,
// shots and the zero-spin rule, device state and battery, hints, the raw
// frames and close.

#include <gtest/gtest.h>

#include "brivane/testing/driver_events.hpp"
#include "fake_omni.hpp"
#include "quenby/driver.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::testing::EventRecorder;
using brivane::testing::VirtualHost;
using quenby::driver::Omni;
using quenby::driver::OmniSession;
using quenby::error::IoError;
using quenby::error::IoKind;
using skelder::driver::Activity;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Level;
using skelder::driver::events::StatusChange;
namespace kinds = skelder::kinds;
using Bus = skelder::types::Club;
using namespace quenby::testing;

// Shared setup for the tests below. The fake device is held by shared_ptr, and each FakeLink gets
// a copy of that pointer, so writes, releases and cancels can still be read after the driver has
// dropped its link. The lambdas in make() capture this, so the rig must outlive the driver and
// stay at the same address.
struct DriverRig {
  std::shared_ptr<FakeOmni> omni = std::make_shared<FakeOmni>();
  quenby::config::Config config;
  VirtualHost host;
  EventRecorder rec;
  skelder::driver::util::Stop stop;
  // Counted on entry to the opener, before the hook and the scripted failures, so 0 means connect
  // gave up without trying to open a device.
  int opens = 0;
  std::optional<quenby::error::Error> open_error;
  bool cancel_open = false;
  std::function<void()> during_open;

  Omni make() {
    // The opener stands in for the device search and has three outcomes, checked in this order: an
    // error, an empty optional for a cancelled search, or a link to the fake. The hook runs before
    // them, so a test can change state in the middle of opening and still have a link handed over.
    // The second lambda reads host.clock at each call, so the driver follows the virtual clock.
    return Omni::with_opener(config, [this](const std::optional<std::string>&, const quenby::driver::CancelFlag&)
                                         -> quenby::driver::LinkResult {
      ++opens;
      if (during_open) during_open();
      if (open_error) return std::unexpected(*open_error);
      if (cancel_open) return std::nullopt;
      return std::optional<std::unique_ptr<quenby::driver::BleLink>>(std::make_unique<FakeLink>(omni));
    }, [this] { return host.clock; });
  }

  std::expected<skelder::driver::Connected<OmniSession>, quenby::driver::Error> connect(Omni& driver) {
    skelder::driver::ConnectCtx ctx(stop, rec.sink(), host);
    return driver.connect(ctx);
  }

  // A connected, armed session with the records of connect and arming cleared.
  OmniSession armed(Omni& driver) {
    // Connecting does not arm; the first step does. That step is taken here, and then the writes
    // and events are cleared, so a test can count from zero. Sequence numbers are not reset:
    // hello, heartbeat, select and arm have used 1 to 4, and the next command carries 5.
    auto c = connect(driver);
    EXPECT_TRUE(c) << (c ? "" : c.error().to_string());
    OmniSession s = std::move(c->session);
    auto ev = rec.sink();
    EXPECT_TRUE(s.step(host.clock, ev));
    EXPECT_TRUE(s.armed());
    omni->writes.clear();
    rec.clear();
    return s;
  }

  std::expected<Activity, quenby::driver::Error> step(OmniSession& s) {
    auto ev = rec.sink();
    return s.step(host.clock, ev);
  }
  // Steps until idle, at most n times.
  void settle(OmniSession& s, int n = 10) {
    // One push may need several steps, since a ball leads to a club request whose answer is queued
    // during the write and read later. The ASSERT leaves this helper but not the calling test,
    // which goes on to its own checks.
    for (int i = 0; i < n; ++i) {
      auto r = step(s);
      ASSERT_TRUE(r) << r.error().to_string();
      if (*r == Activity::Idle) return;
    }
  }

  template <class T>
  std::vector<T> changes() const {
    // Digs through two layers: the event must be a StatusChange, and the variant inside it must
    // hold a T. Results keep the recorded order, so back() is the newest since the last
    // rec.clear().
    std::vector<T> out;
    for (const auto& e : rec.events) {
      if (const auto* c = e.get_if<DeviceEvent::StatusChange>()) {
        if (const auto* t = std::get_if<T>(&c->change.change)) out.push_back(*t);
      }
    }
    return out;
  }
  bool discarded() const {
    for (const auto& e : rec.events) {
      if (e.is<DeviceEvent::ShotDiscarded>()) return true;
    }
    return false;
  }
};

TEST(QuenbyDriver, ConnectIdentifiesTheDeviceAndLogsWarningsOnce) {
  DriverRig rig;
  // A club name the driver does not know does not fail the connect. It is logged, and the session
  // falls back to the 7 iron, which is checked through club() below.
  rig.config.club = "X1";
  Omni driver = rig.make();
  auto c = rig.connect(driver);
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->identity.device, "SquareGolf(CD01)");
  EXPECT_EQ(c->identity.manufacturer, "Invant");
  EXPECT_EQ(c->identity.model, "Omni");
  // The firmware characteristic of the fake holds JSON with three versions. The identity takes
  // "lm" (3.1), while "mmi" (2.0) appears in the log line only and "launcher" (1.2) in neither.
  EXPECT_EQ(c->identity.firmware, "3.1");
  EXPECT_EQ(c->identity.label(), "Square Golf Omni SquareGolf(CD01) (0A:1B:2C:3D:4E:5F)");
  EXPECT_EQ(c->session.identity(), c->identity);
  // Connect stops short of arming, so a session fresh from connect reports false here until its
  // first step.
  EXPECT_FALSE(c->session.armed());
  EXPECT_EQ(c->session.club(), Bus::Iron7);
  EXPECT_EQ(c->session.debug_string().substr(0, 26), "OmniSession { identity: De");

  const auto logs = rig.rec.logs();
  // Guards the two indexed reads below. Their order matters too: the warning about the settings
  // comes before the search starts.
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(logs[0], "unknown club 'X1' in club, arming 7I");
  EXPECT_EQ(logs[1], "searching for Square Golf device...");
  EXPECT_TRUE(rig.rec.logged("connected to SquareGolf(CD01) at 0A:1B:2C:3D:4E:5F"));
  EXPECT_TRUE(rig.rec.logged("model Omni, firmware lm 3.1 (mmi 2.0), hw HW7"));
  // The opening exchange goes to the trace log only.
  EXPECT_TRUE(rig.rec.logged("tx cmd 86 008601"));
  EXPECT_TRUE(rig.rec.bodies<skelder::types::RawFrame>().empty());
  std::vector<std::string_view> phases;
  for (const auto& e : rig.rec.events) {
    if (const auto* p = e.get_if<DeviceEvent::Phase>()) phases.push_back(p->text);
  }
  EXPECT_EQ(phases, (std::vector<std::string_view>{"discovering", "measuring"}));
  // The stop flag guarded the opening exchange and was taken off afterwards.
  EXPECT_EQ(rig.omni->cancels, (std::vector<bool>{true, false}));

  // A reconnect does not log the warnings again; new settings do.
  c->session.close(*std::make_unique<skelder::driver::events::Events>(rig.rec.sink()));
  // Cleared after the close, so that the warning from the first connect cannot be found again. The
  // memory of what was already logged has to live in the driver, because the session is closed and
  // the same driver connects once more.
  rig.rec.clear();
  ASSERT_TRUE(rig.connect(driver));
  EXPECT_FALSE(rig.rec.logged("unknown club"));
  rig.config.address = "00:00:00:00:00:00";
  // New settings make all warnings due again: the address warning is new, and the club warning
  // returns although the club name is still the same "X1".
  driver.apply_config(rig.config);
  rig.rec.clear();
  ASSERT_TRUE(rig.connect(driver));
  EXPECT_TRUE(rig.rec.logged("ignoring configured address 00:00:00:00:00:00"));
  EXPECT_TRUE(rig.rec.logged("unknown club 'X1'"));
}

TEST(QuenbyDriver, ConnectFailures) {
  {
    DriverRig rig;
    // An error from the opener reaches the caller with its own text, without the "transport: "
    // prefix that link failures get further down.
    rig.open_error = quenby::error::Error(quenby::error::Error::NotFound{});
    Omni driver = rig.make();
    auto c = rig.connect(driver);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "no Square Golf device found");
  }
  {
    DriverRig rig;
    // The opener returns an empty optional rather than an error, and the driver must turn that
    // into its stopped error.
    rig.cancel_open = true;
    Omni driver = rig.make();
    auto c = rig.connect(driver);
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is_stopped());
  }
  {
    DriverRig rig;
    // Stopped before connect is called: the flag is checked ahead of the opener, so opens stays 0.
    rig.stop.stop();
    Omni driver = rig.make();
    auto c = rig.connect(driver);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "stopped");
    EXPECT_EQ(rig.opens, 0);
  }
  {
    // The identification fails: the link is released.
    DriverRig rig;
    // The link is already open when the read of this characteristic fails, so connect owns it and
    // must release it before returning. The error text gains a "transport: " prefix, and the
    // original IoError stays reachable through source().
    rig.omni->chars.erase(std::string(quenby::protocol::kFirmwareChar));
    Omni driver = rig.make();
    auto c = rig.connect(driver);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "transport: characteristic not found");
    ASSERT_TRUE(c.error().source());
    EXPECT_EQ(c.error().source()->kind, IoKind::NotFound);
    EXPECT_EQ(rig.omni->releases, 1);
  }
  {
    // The stop flag set while the device is being opened.
    DriverRig rig;
    // The opener still returns a working link after the hook has set the flag. Connect must notice
    // the stop afterwards and release that link exactly once instead of handing out a session.
    rig.during_open = [&] { rig.stop.stop(); };
    Omni driver = rig.make();
    auto c = rig.connect(driver);
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is_stopped());
    EXPECT_EQ(rig.omni->releases, 1);
  }
}

TEST(QuenbyDriver, FirstStepArmsWithTheHintedClubAndHand) {
  DriverRig rig;
  rig.config.advanced_spin = false;
  // The turn hints of the host are set before connect, and the mini driver has no code of its own
  // on this device: it is sent and logged as Dr.
  rig.host.turn.club = Bus::MiniDriver;
  rig.host.turn.handedness = skelder::types::Handedness::Left;
  Omni driver = rig.make();
  auto c = rig.connect(driver);
  ASSERT_TRUE(c);
  rig.omni->writes.clear();
  rig.rec.clear();
  OmniSession s = std::move(c->session);
  ASSERT_TRUE(rig.step(s));
  // Order matters: the club select goes out first, then the arm. Their third bytes are 3 and 4
  // because hello and heartbeat took 1 and 2 during connect; clearing the writes does not restart
  // the count.
  ASSERT_EQ(rig.omni->writes.size(), 2u);
  EXPECT_EQ(rig.omni->writes[0], (Bytes{0, 0x82, 3, 1, 0, 1, 0, 0, 0}));   // Dr, left-handed
  // Byte 3 is 1 to arm; the disarm in the close test has 0 there. Byte 4 is 0x10 with
  // advanced_spin switched off, while the close test, which leaves that setting at its default,
  // expects 0x11.
  EXPECT_EQ(rig.omni->writes[1], (Bytes{0, 0x81, 4, 1, 0x10, 0, 0, 0, 0}));
  EXPECT_TRUE(s.armed());
  EXPECT_TRUE(rig.rec.logged("armed with Dr"));
  const auto blockers = rig.changes<StatusChange::Blockers>();
  ASSERT_FALSE(blockers.empty());
  EXPECT_EQ(blockers[0].blockers, (std::vector<std::string>{"not_armed"}));
  // The commands are raw frames; the next step does not arm again.
  const auto raws = rig.rec.bodies<skelder::types::RawFrame>();
  ASSERT_EQ(raws.size(), 2u);
  EXPECT_EQ(raws[0].label, "cmd 82");
  EXPECT_EQ(raws[1].label, "cmd 81");
  rig.omni->writes.clear();
  ASSERT_TRUE(rig.step(s));
  EXPECT_TRUE(rig.omni->writes.empty());

  // A failed arm ends the session.
  DriverRig bad;
  Omni d2 = bad.make();
  auto c2 = bad.connect(d2);
  ASSERT_TRUE(c2);
  // Installed after connect so that the opening exchange succeeds. It rejects opcode 0x81 alone,
  // so the select passes and the arm itself fails. The step must return the error and leave
  // armed() false.
  bad.omni->on_write = [](const Bytes& b) -> std::optional<IoError> {
    if (b[1] == 0x81) return IoError{IoKind::TimedOut, "write: timed out"};
    return std::nullopt;
  };
  auto r = bad.step(c2->session);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "transport: write: timed out");
  EXPECT_FALSE(c2->session.armed());
}

TEST(QuenbyDriver, ShotBecomesBusMessages) {
  DriverRig rig;
  Omni driver = rig.make();
  OmniSession s = rig.armed(driver);
  // The eight club readings by index, in hundredths: path, face angle, attack angle, dynamic loft,
  // lateral impact, vertical impact, club speed, smash factor. The fake sends them when the driver
  // writes command 87, which it does after reading the ball.
  rig.omni->club_reply = club({{0, 150}, {1, -120}, {2, -310}, {3, 2250}, {4, 330}, {5, 250}, {6, 4470}, {7, 137}});
  rig.omni->push(ball(6123, 1250, -201, 3000, -450, 2990, -236));
  // Must be read before settle: the club reply is pushed during settle and moves next_time on by 1
  // ms, while the trigger has to carry the arrival time of the ball.
  const auto ball_time = skelder::utc_ms_at(rig.omni->next_time);
  rig.settle(s);

  const auto triggers = rig.rec.bodies<kinds::ShotTrigger>();
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].key.shot_number, 1u);
  EXPECT_EQ(triggers[0].timestamp, ball_time);
  const auto launches = rig.rec.bodies<kinds::ShotLaunch>();
  ASSERT_EQ(launches.size(), 1u);
  const auto& l = launches[0].launch;
  // Raw values are divided by 100, so 6123 becomes 61.23 m/s, logged as 137.0 mph. Azimuth keeps
  // its sign (-201 gives -2.01), but side spin and spin axis are flipped: -236 gives 236 and -450
  // gives 4.5.
  EXPECT_EQ(l.launch_speed, skelder::units::Velocity::MetersPerSecond(61.23));
  EXPECT_EQ(l.launch_elevation, 12.5);
  EXPECT_EQ(l.launch_azimuth, -2.01);
  EXPECT_EQ(l.backspin_rpm, 2990);
  EXPECT_EQ(l.sidespin_rpm, 236);
  EXPECT_EQ(l.total_spin_rpm, 3000);
  EXPECT_EQ(l.spin_axis, 4.5);
  const auto clubs = rig.rec.bodies<kinds::ShotClub>();
  ASSERT_EQ(clubs.size(), 1u);
  // Compared as a whole, so a field set here by mistake or left out by the driver fails the test.
  // The two impact readings are not part of it; they travel in their own message.
  skelder::types::ClubData want;
  want.path = 1.5;
  want.face_angle = -1.2;
  want.attack_angle = -3.1;
  want.dynamic_loft = 22.5;
  want.smash_factor = 1.37;
  want.club_speed = skelder::units::Velocity::MetersPerSecond(44.7);
  EXPECT_EQ(clubs[0].club, want);
  const auto impacts = rig.rec.bodies<kinds::ShotImpact>();
  ASSERT_EQ(impacts.size(), 1u);
  // Lateral is negated: 330 is 3.3 mm and comes out as -3.3. Vertical is shifted by 19 mm: 250 is
  // 2.5 mm and comes out as 21.5.
  EXPECT_EQ(impacts[0].impact.lateral, skelder::units::Distance::Millimeters(-3.3));
  EXPECT_EQ(impacts[0].impact.vertical, skelder::units::Distance::Millimeters(2.5 + 19));
  ASSERT_EQ(rig.rec.bodies<kinds::ShotFinished>().size(), 1u);
  EXPECT_TRUE(rig.rec.logged("shot #1"));
  EXPECT_TRUE(rig.rec.logged("  ball: 137.0mph VLA=12.5 HLA=-2.0 back=2990rpm side=236rpm"));
  // The ball and club notifications and the club request are raw frames.
  std::vector<std::string> labels;
  for (const auto& f : rig.rec.bodies<skelder::types::RawFrame>()) labels.push_back(f.label.value_or(""));
  EXPECT_EQ(labels, (std::vector<std::string>{"notify 11 02", "cmd 87", "notify 11 07"}));
}

TEST(QuenbyDriver, ClubWithoutImpactAndShotWithoutClub) {
  DriverRig rig;
  Omni driver = rig.make();
  OmniSession s = rig.armed(driver);
  // The mask has bit 0 alone, so path is present and both impact readings are absent. That still
  // makes a club message, but no impact message.
  rig.omni->club_reply = club({{0, 100}});
  rig.omni->push(ball(3000, 1000, 0, 0, 0, 500, 0));
  rig.settle(s);
  EXPECT_EQ(rig.rec.bodies<kinds::ShotClub>().size(), 1u);
  EXPECT_TRUE(rig.rec.bodies<kinds::ShotImpact>().empty());
  // Total spin 0 but some back spin: sent, without a spin axis.
  const auto l = rig.rec.bodies<kinds::ShotLaunch>();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_FALSE(l[0].launch.spin_axis);

  rig.rec.clear();
  rig.omni->club_reply = club({{3, 2000}});  // dynamic loft only: no club data
  rig.omni->push(ball(3100, 1000, 0, 2000, 0, 2000, 0));
  rig.settle(s);
  EXPECT_TRUE(rig.rec.bodies<kinds::ShotClub>().empty());
  EXPECT_TRUE(rig.rec.logged("  no club data (sticker not tracked)"));
  // A shot without usable club data is still finished and still uses up a number, so this second
  // shot of the session is 2.
  ASSERT_EQ(rig.rec.bodies<kinds::ShotFinished>().size(), 1u);
  EXPECT_EQ(rig.rec.bodies<kinds::ShotFinished>()[0].key.shot_number, 2u);
}

TEST(QuenbyDriver, ZeroSpinRule) {
  struct Case {
    std::optional<Bus> hinted;
    bool rule;
    bool discarded;
  };
  // The rule needs both conditions: it is switched on and the club is not a putter. With no hint
  // and the rule on, the shot is dropped; a hinted putter or a disabled rule lets the same
  // zero-spin ball through.
  const Case cases[] = {{std::nullopt, true, true}, {Bus::Putter, true, false}, {std::nullopt, false, false}};
  for (const auto& c : cases) {
    DriverRig rig;
    rig.config.discard_non_putting_zero_spin = c.rule;
    if (c.hinted) rig.host.turn.club = *c.hinted;
    Omni driver = rig.make();
    OmniSession s = rig.armed(driver);
    rig.omni->club_reply = club({{0, 100}});
    // All four spin values are 0, and the speed of 4470 is 44.70 m/s, which gives the 100.0 mph in
    // the log and the rounded 100 mph in the alert.
    rig.omni->push(ball(4470, 1000, 0, 0, 0, 0, 0));
    rig.settle(s);
    EXPECT_EQ(rig.discarded(), c.discarded);
    EXPECT_EQ(rig.rec.bodies<kinds::ShotTrigger>().empty(), c.discarded);
    if (!c.discarded) continue;
    EXPECT_EQ(s.zero_spin_discards(), 1u);
    EXPECT_TRUE(rig.rec.logged("discarded shot: 100.0mph with zero spin (misread)"));
    const auto alerts = rig.rec.bodies<kinds::BusAlert>();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message,
              "Square Golf: discarded a 100 mph shot that read zero spin \u2014 the ball was likely too far forward "
              "in the hitting zone. Re-hit it.");
    // Telemetry may be reported several times, so the newest row set is the one that must show the
    // counter, as text.
    const auto rows = rig.changes<StatusChange::Telemetry>();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().rows.at("zero_spin_discards"), "1");
    // The next good shot is number 1: no key was drawn for the discarded one.
    rig.rec.clear();
    rig.omni->push(ball(4470, 1000, 0, 2500, 0, 2500, 0));
    rig.settle(s);
    ASSERT_EQ(rig.rec.bodies<kinds::ShotTrigger>().size(), 1u);
    EXPECT_EQ(rig.rec.bodies<kinds::ShotTrigger>()[0].key.shot_number, 1u);
  }
}

TEST(QuenbyDriver, RepeatedBallKeepsItsArrivalTime) {
  DriverRig rig;
  Omni driver = rig.make();
  OmniSession s = rig.armed(driver);
  const Bytes b = ball(3000, 1000, 0, 2000, 0, 2000, 0);
  rig.omni->push(b);
  // Taken between the two pushes, because the second push moves next_time on by 1 ms. If the
  // repeat restarted the shot, ball_at() would be that later time.
  const auto first = skelder::utc_ms_at(rig.omni->next_time);
  rig.omni->push(b);
  rig.settle(s);
  // No club_reply is set, so the club request goes unanswered and the ball stays pending after
  // settle. The club data pushed by hand below completes the shot, and ball_at() is then empty.
  EXPECT_EQ(s.ball_at(), first);
  rig.omni->push(club({{0, 100}}));
  rig.settle(s);
  ASSERT_EQ(rig.rec.bodies<kinds::ShotTrigger>().size(), 1u);
  EXPECT_EQ(rig.rec.bodies<kinds::ShotTrigger>()[0].timestamp, first);
  EXPECT_FALSE(s.ball_at());
}

TEST(QuenbyDriver, DeviceStateAndBattery) {
  struct StateCase {
    std::uint8_t byte;
    std::vector<std::string> blockers;
    const char* row;
  };
  // States 0 and 2 give identical blockers and rows, yet each must yield one change of both kinds:
  // a state notification is reported even when nothing differs from the last one. State 4 is the
  // one with no blockers, and a byte outside the known states, such as 9, counts as not armed.
  const StateCase states[] = {
      {0, {"not_armed"}, "idle"},      {2, {"not_armed"}, "idle"},       {3, {"no_ball"}, "waiting"},
      {4, {}, "ready"},                {5, {"not_armed"}, "recording"}, {6, {"not_armed"}, "processing"},
      {9, {"not_armed"}, "unknown"},
  };
  DriverRig rig;
  // Turns off the automatic heartbeat answer, so that the states seen in the loop are those pushed
  // by the test and the counts of exactly one hold.
  rig.omni->state.reset();
  Omni driver = rig.make();
  OmniSession s = rig.armed(driver);
  for (const auto& c : states) {
    rig.rec.clear();
    rig.omni->push(ack(c.byte));
    rig.settle(s);
    const auto b = rig.changes<StatusChange::Blockers>();
    ASSERT_EQ(b.size(), 1u) << int(c.byte);
    EXPECT_EQ(b[0].blockers, c.blockers);
    const auto t = rig.changes<StatusChange::Telemetry>();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].rows.at("device_state"), c.row);
  }
  EXPECT_TRUE(rig.rec.logged("device state: Unknown(9)"));

  struct BatteryCase {
    Bytes note;
    std::optional<std::uint8_t> level;
  };
  // A level above 100 is capped, so 150 becomes 100. The second byte decides whether a level is
  // given at all: with 4 or 7 the percent is left empty, although the log line still shows the 40%
  // that was read.
  const BatteryCase batteries[] = {
      {battery(80, 4), std::nullopt}, {battery(150, 2), 100}, {battery(40, 1), 40}, {battery(40, 7), std::nullopt}};
  for (const auto& c : batteries) {
    rig.rec.clear();
    rig.omni->push(c.note);
    rig.settle(s);
    const auto b = rig.changes<StatusChange::Battery>();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].percent, c.level);
  }
  EXPECT_TRUE(rig.rec.logged("battery 40% Unknown"));
}

TEST(QuenbyDriver, HintsSelectTheClubOnceArmed) {
  DriverRig rig;
  Omni driver = rig.make();
  auto c = rig.connect(driver);
  ASSERT_TRUE(c);
  OmniSession s = std::move(c->session);
  rig.omni->writes.clear();
  skelder::driver::TurnHints h;
  // Hints given before arming are kept, not sent. The first step then arms with this club,
  // although host.turn was never set.
  h.club = Bus::Driver;
  h.mode = skelder::types::Mode::Putting;
  auto ev = rig.rec.sink();
  ASSERT_TRUE(s.hints(h, ev));
  EXPECT_TRUE(rig.omni->writes.empty());  // before arming nothing is sent
  EXPECT_TRUE(rig.rec.logged("mode putting ignored: Square Golf has no mode control, select a club"));
  ASSERT_TRUE(rig.step(s));
  EXPECT_TRUE(rig.rec.logged("armed with Dr"));

  rig.omni->writes.clear();
  rig.rec.clear();
  h.club = Bus::Wood2;
  h.handedness = skelder::types::Handedness::Left;
  h.mode.reset();
  // Club and hand changed together still make one select command. Wood2 is sent as the 3 wood
  // (bytes 3 and 1), followed by 1 for the left hand.
  ASSERT_TRUE(s.hints(h, ev));
  ASSERT_EQ(rig.omni->writes.size(), 1u);
  EXPECT_EQ(rig.omni->writes[0][1], 0x82);
  EXPECT_EQ(rig.omni->writes[0][3], 3);
  EXPECT_EQ(rig.omni->writes[0][4], 1);
  EXPECT_EQ(rig.omni->writes[0][5], 1);
  EXPECT_TRUE(rig.rec.logged("club -> 3w, hand Left"));
  EXPECT_EQ(rig.rec.bodies<skelder::types::RawFrame>().size(), 1u);

  // The same hints again change nothing; a failing select is only logged.
  rig.omni->writes.clear();
  ASSERT_TRUE(s.hints(h, ev));
  EXPECT_TRUE(rig.omni->writes.empty());
  rig.omni->on_write = [](const Bytes&) { return std::optional<IoError>(IoError{IoKind::Other, "write: busy"}); };
  h.club = Bus::Putter;
  // Unlike a failed arm, a failed select does not end the session: hints() succeeds and club()
  // already gives the putter, although the write was refused.
  ASSERT_TRUE(s.hints(h, ev));
  EXPECT_TRUE(rig.rec.logged("club select failed: transport: write: busy"));
  EXPECT_EQ(s.club(), Bus::Putter);
}

TEST(QuenbyDriver, LinkLostEndsTheSessionAndCloseSkipsTheDisarm) {
  DriverRig rig;
  Omni driver = rig.make();
  OmniSession s = rig.armed(driver);
  // The fake hands out what is still queued and then reads 0 bytes, which the driver takes as the
  // device closing the connection.
  rig.omni->ended = true;
  auto r = rig.step(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "device closed the connection");
  EXPECT_TRUE(rig.rec.logged("link lost: device closed the connection"));
  EXPECT_EQ(s.link_state(), OmniSession::LinkState::Lost);

  rig.omni->release_error = quenby::error::Error::bluetooth("disconnect: timed out");
  // The recorder must accept Debug here, since a failing release on a link already lost is logged
  // at that level and not as the "disconnect failed" warning of a normal close.
  rig.rec.flags.set_min_level(Level::Debug);
  auto ev = rig.rec.sink();
  s.close(ev);
  // No disarm is tried on a lost link, but the link is still released once.
  EXPECT_TRUE(rig.omni->writes.empty());
  EXPECT_EQ(rig.omni->releases, 1);
  bool debug_line = false;
  for (const auto& e : rig.rec.events) {
    if (const auto* l = e.get_if<DeviceEvent::Log>()) {
      if (l->text == "disconnect after the link was lost: disconnect: timed out") debug_line = l->level == Level::Debug;
    }
  }
  EXPECT_TRUE(debug_line);
}

TEST(QuenbyDriver, CloseDisarmsAndReleases) {
  DriverRig rig;
  Omni driver = rig.make();
  {
    OmniSession s = rig.armed(driver);
    const std::uint8_t seq = 5;  // hello, heartbeat, select, arm; then the disarm
    auto ev = rig.rec.sink();
    s.close(ev);
    ASSERT_EQ(rig.omni->writes.size(), 1u);
    EXPECT_EQ(rig.omni->writes[0], (Bytes{0, 0x81, seq, 0, 0x11, 0, 0, 0, 0}));
    const auto raws = rig.rec.bodies<skelder::types::RawFrame>();
    ASSERT_EQ(raws.size(), 1u);
    EXPECT_EQ(raws[0].label, "cmd 81");
    EXPECT_EQ(rig.omni->releases, 1);
    EXPECT_EQ(s.link_state(), OmniSession::LinkState::Released);
  }
  EXPECT_EQ(rig.omni->releases, 1);  // dropping a closed session releases nothing more

  // A failed disarm and a failed release are warnings; close completes.
  rig.rec.clear();
  {
    // The same driver connects again, and the failures are installed after arming so that they hit
    // the close alone. The refused disarm must not keep close from going on to the release.
    OmniSession s = rig.armed(driver);
    rig.omni->on_write = [](const Bytes&) { return std::optional<IoError>(IoError{IoKind::Interrupted, "write: canceled"}); };
    rig.omni->release_error = quenby::error::Error::bluetooth("disconnect: refused");
    auto ev = rig.rec.sink();
    s.close(ev);
    EXPECT_TRUE(rig.rec.logged("disarm failed: transport: write: canceled"));
    EXPECT_TRUE(rig.rec.logged("disconnect failed: disconnect: refused"));
  }
  // A session dropped without close releases its link.
  rig.omni->release_error.reset();
  // Both failures have to be removed first, or the refused writes would already break the next
  // connect.
  rig.omni->on_write = nullptr;
  // The count has grown during the earlier sessions, so the drop is measured as a difference.
  // FakeLink's destructor does not count, so the extra release has to come from the session
  // calling release().
  const int before = rig.omni->releases;
  { OmniSession s = rig.armed(driver); }
  EXPECT_EQ(rig.omni->releases, before + 1);
}

TEST(QuenbyDriver, FrameLabels) {
  using quenby::driver::Label;
  using quenby::driver::Wire;
  using skelder::types::RawDir;
  struct Case {
    RawDir dir;
    Bytes bytes;
    Label label;
  };
  // Commands are labelled by byte 1, read as 00 when it is missing. Notifications use byte 0, and
  // those starting with 11 add byte 1 when there is one. The flag is true for 83 and 86 and false
  // for 82, in line with the other tests, which find 86 in the log and 82 among the raw frames.
  // Short or empty frames must still get a label.
  const Case cases[] = {
      {RawDir::Tx, {0, 0x82, 1}, {"cmd 82", false}},
      {RawDir::Tx, {0, 0x83, 1}, {"cmd 83", true}},
      {RawDir::Tx, {0, 0x86, 1}, {"cmd 86", true}},
      {RawDir::Tx, {0}, {"cmd 00", true}},
      {RawDir::Rx, ack(4), {"notify 11 03", true}},
      {RawDir::Rx, {0x11, 0x06, 1}, {"notify 11 06", true}},
      {RawDir::Rx, {0x11, 0x02, 1}, {"notify 11 02", true}},  // truncated
      {RawDir::Rx, battery(50, 1), {"notify 91", false}},
      {RawDir::Rx, {0x11}, {"notify 11", true}},
      {RawDir::Rx, {}, {"notify", true}},
      {RawDir::Rx, {0x71, 0, 0, 0, 0, 0, 0, 0, 1}, {"notify 71", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(quenby::driver::classify(Wire{std::nullopt, c.bytes, c.dir}), c.label);
}

}  // namespace
