// The R10 driver and session against a scripted R10 behind the fake
// Bluetooth LE central, on the host's virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "r10_rig.hpp"

using namespace dunmere;
using namespace dunmere::fakes;
using skelder::driver::events::DeviceEvent;
using skelder::kinds::ShotClub;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;

namespace {

// The smallest shot message, without ball or club; each test adds the parts it needs.
pb::Envelope shot(std::uint32_t number) {
  pb::Envelope env;
  env.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot()->set_shot_number(number);
  return env;
}

// Counts raw frames that were published on the bus; frames meant for the log alone are not bus
// events and do not count.
std::size_t count_wire(const brivane::testing::EventRecorder& rec) {
  std::size_t n = 0;
  for (const auto& e : rec.events)
    if (const auto* b = e.get_if<DeviceEvent::Bus>())
      if (b->body.get_if<skelder::types::RawFrame>()) ++n;
  return n;
}

}  // namespace

// Follows one connection from scan to close: connect runs the handshake and returns with a
// session, and the steps after that bring the subscription, the wake-up and readiness.
TEST(DunmereDriver, ConnectsAndHandsOverAfterTheHandshake) {
  config::Config cfg;
  cfg.range = skelder::units::Distance::Meters(150);
  R10Rig rig(cfg);
  rig.connect();
  EXPECT_EQ(rig.identity->device, "C0:FF:EE:00:00:10");
  EXPECT_EQ(rig.identity->label(), "Garmin R10 (C0:FF:EE:00:00:10)");
  EXPECT_EQ(rig.identity->model, "R10");
  EXPECT_TRUE(rig.rec.logged("searching for Garmin R10"));
  EXPECT_TRUE(rig.rec.logged("starting BLE scan (0s)"));
  EXPECT_TRUE(rig.rec.logged("matched an R10, connecting"));
  EXPECT_TRUE(rig.rec.logged("connected to R10 at C0:FF:EE:00:00:10 (mtu=23)"));
  EXPECT_TRUE(rig.rec.logged("MultiLink registered (handle=5)"));
  EXPECT_TRUE(rig.rec.logged("handshake complete"));
  std::vector<std::string_view> phases;
  for (const auto& e : rig.rec.events)
    if (const auto* p = e.get_if<DeviceEvent::Phase>()) phases.push_back(p->text);
  // The exact list also proves that no phase is repeated or skipped.
  EXPECT_EQ(phases, (std::vector<std::string_view>{"discovering", "handshaking", "measuring"}));
  // During the handshake raw frames are never published.
  EXPECT_EQ(count_wire(rig.rec), 0u);
  ASSERT_EQ(rig.device.registers().size(), 1u);
  // One registration was sent, and it arrived byte for byte through the tap and the link.
  EXPECT_EQ(rig.device.registers()[0], multilink::build_register(1, 1));

  // The session: subscription, wake-up, tee distance 164.0 yd, then readiness.
  rig.device.wake_outcome = 1;
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.logged("device accepted tee distance 164.0 yd"); }));
  EXPECT_TRUE(rig.rec.logged("sent tee distance 164.0 yd"));
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.logged("armed, waiting for shots"); }));
  auto st = rig.status();
  EXPECT_TRUE(st.blockers.empty());
  EXPECT_EQ(st.telemetry["device_state"], "waiting");
  auto reqs = rig.device.requests();
  ASSERT_GE(reqs.size(), 3u);
  // Index 2 is the request after the subscription and the wake-up. 150 m divided by 0.9144 is
  // 164.04199 yd; the log line rounds it to 164.0.
  EXPECT_FLOAT_EQ(reqs[2].monitor().environment().tee_distance_yd(), 164.04199f);
  // Published raw frames now, but never the identifying ones.
  EXPECT_GT(count_wire(rig.rec), 0u);
  for (const auto& f : rig.rec.bodies<skelder::types::RawFrame>()) {
    // Labels are the direction and the message number in hex; 13a0 is 5024.
    EXPECT_NE(f.label, "notify 13a0");
  }

  rig.close();
  // Closing the session must also drop the Bluetooth link.
  EXPECT_FALSE(rig.peripheral->connected_now());
}

// Sends three shots through a running session and checks the aim offset, the spin split and the
// cases where a value must stay out.
TEST(DunmereDriver, ShotsBecomeBusMessagesWithTheAimOffset) {
  config::Config cfg;
  cfg.aim_offset_deg = 2;
  R10Rig rig(cfg);
  rig.connect();
  // Gets past the start of the session before the shot is sent, so the subscription is already
  // out.
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.logged("device state") || rig.device.requests().size() >= 2; }));

  pb::Envelope e = shot(41);
  auto* s = e.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  auto* b = s->mutable_ball();
  b->set_speed_mps(61.5f);
  b->set_horizontal_angle_deg(1.5f);
  b->set_vertical_angle_deg(12);
  b->set_spin_rpm(2500);
  b->set_spin_tilt_deg(10);
  s->mutable_club()->set_path_deg(3);
  s->mutable_club()->set_face_deg(-1);
  s->mutable_club()->set_head_speed_mps(40);
  rig.device.send_envelope(e);
  ASSERT_TRUE(rig.step_until([&] { return !rig.rec.bodies<ShotFinished>().empty(); }));
  auto launches = rig.rec.bodies<ShotLaunch>();
  ASSERT_EQ(launches.size(), 1u);
  const auto& l = launches[0].launch;
  // 1.5 measured plus the offset of 2. The elevation is not shifted.
  EXPECT_DOUBLE_EQ(*l.launch_azimuth, 3.5);
  EXPECT_DOUBLE_EQ(*l.launch_elevation, 12);
  EXPECT_EQ(l.launch_speed->unit, skelder::units::VelocityUnit::MetersPerSecond);
  EXPECT_FLOAT_EQ(static_cast<float>(l.launch_speed->value), 61.5f);
  // The spin is split by its tilt: 2500 times cos 10° is 2462, and 2500 times sin 10° is 434. Side
  // spin and axis carry the opposite sign to the device's tilt.
  EXPECT_EQ(*l.backspin_rpm, 2462);
  EXPECT_EQ(*l.sidespin_rpm, -434);
  EXPECT_EQ(*l.total_spin_rpm, 2500);
  EXPECT_DOUBLE_EQ(*l.spin_axis, -10);
  auto clubs = rig.rec.bodies<ShotClub>();
  ASSERT_EQ(clubs.size(), 1u);
  // Path 3 + 2 = 5 and face -1 + 2 = 1. The attack angle was not sent, reads as 0 and gets no
  // offset.
  EXPECT_DOUBLE_EQ(*clubs[0].club.path, 5);
  EXPECT_DOUBLE_EQ(*clubs[0].club.face_angle, 1);
  EXPECT_DOUBLE_EQ(*clubs[0].club.attack_angle, 0);
  EXPECT_FALSE(clubs[0].club.smash_factor);
  auto triggers = rig.rec.bodies<ShotTrigger>();
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_FALSE(triggers[0].timestamp);
  // All messages of a shot share one key, which is how a receiver joins them.
  EXPECT_EQ(triggers[0].key, launches[0].key);
  EXPECT_TRUE(rig.rec.logged("shot #1 (device shot 41)"));
  // The end of a shot withdraws readiness, and no new Ready has come yet.
  EXPECT_EQ(rig.status().blockers, std::vector<std::string>{"not_armed"});

  // A live aim change applies to the next shot; a club with no angles keeps 0;
  // no spin: no axis; no club data: no club message.
  config::Config next = cfg;
  next.aim_offset_deg = -1;
  // Applied to the running session, without closing it.
  rig.r10->apply_config(next);
  pb::Envelope e2 = shot(42);
  auto* s2 = e2.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  s2->mutable_ball()->set_horizontal_angle_deg(1.5f);
  // Speed alone: all three angles read 0, so path and face must stay 0 and not become -1.
  s2->mutable_club()->set_head_speed_mps(30);
  rig.device.send_envelope(e2);
  pb::Envelope e3 = shot(43);
  // 0.4 rpm rounds to 0, so this ball counts as having no spin.
  e3.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot()->mutable_ball()->set_spin_rpm(0.4f);
  rig.device.send_envelope(e3);
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.bodies<ShotFinished>().size() == 3; }));
  launches = rig.rec.bodies<ShotLaunch>();
  ASSERT_EQ(launches.size(), 3u);
  // 1.5 with the new offset of -1.
  EXPECT_DOUBLE_EQ(*launches[1].launch.launch_azimuth, 0.5);
  EXPECT_FALSE(launches[2].launch.spin_axis);
  clubs = rig.rec.bodies<ShotClub>();
  // The third shot had no club part, so three shots give two club messages.
  ASSERT_EQ(clubs.size(), 2u);
  EXPECT_DOUBLE_EQ(*clubs[1].club.path, 0);
  EXPECT_DOUBLE_EQ(*clubs[1].club.face_angle, 0);
  // The host counts 1, 2, 3 while the device numbers its shots 41, 42, 43.
  EXPECT_EQ(rig.rec.bodies<ShotFinished>()[2].key.shot_number, 3u);
}

// Sends three kinds of trouble in turn: a tilt fault with angles, a fault without angles, and a
// damaged frame. None of them ends the session.
TEST(DunmereDriver, FaultsLevelAndAlerts) {
  R10Rig rig;
  rig.connect();
  pb::Envelope f;
  auto* fault = f.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_fault();
  // Cause 3 is NotLevel, the one code that raises the tilt and roll flags.
  fault->set_cause(3);
  fault->mutable_orientation()->set_roll_deg(1.24f);
  fault->mutable_orientation()->set_pitch_deg(-0.04f);
  rig.device.send_envelope(f);
  ASSERT_TRUE(rig.step_until([&] { return !rig.alerts().empty(); }));
  // The log keeps the sign of the rounded -0.04, while the telemetry below shows it as plain 0.0.
  EXPECT_TRUE(rig.rec.logged("R10: NotLevel (roll=1.2, pitch=-0.0)"));
  auto st = rig.status();
  EXPECT_EQ(st.telemetry["tilt"], "0.0\u00B0");
  EXPECT_EQ(st.telemetry["roll"], "1.2\u00B0");
  EXPECT_TRUE(st.flags.contains("tilt") && st.flags.contains("roll"));
  auto alerts = rig.rec.bodies<skelder::kinds::BusAlert>();
  // No urgency was sent, so it reads as 0 and the alert is a warning. The next fault has urgency
  // 2, and from 1 upwards the alert is an error.
  EXPECT_EQ(alerts.back().severity, skelder::types::Severity::Warn);

  pb::Envelope hot;
  auto* h = hot.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_fault();
  h->set_cause(1);
  h->set_urgency(2);
  rig.device.send_envelope(hot);
  ASSERT_TRUE(rig.step_until([&] { return rig.alerts().size() == 2; }));
  EXPECT_EQ(rig.rec.bodies<skelder::kinds::BusAlert>().back().severity, skelder::types::Severity::Error);
  EXPECT_EQ(rig.alerts().back(), "R10: Overheating");
  st = rig.status();
  // Without an orientation both angles go back to unknown and the flags from the earlier fault are
  // cleared.
  EXPECT_EQ(st.telemetry["tilt"], "unknown");
  EXPECT_TRUE(st.flags.empty());

  // A frame with a bad CRC: a warn line and alert, and the session goes on.
  Bytes bad = gfdi::build_frame(5044, Bytes(20, 1));
  // Damaged before the COBS step, so the framing stays valid and it is the CRC check that fails.
  bad.back() ^= 0xFF;
  auto wrapped = gfdi::wrap_cobs(bad);
  // Each notification starts with the channel handle; without it the packet would be dropped
  // before the CRC is looked at.
  Bytes packet{rig.device.handle};
  packet.insert(packet.end(), wrapped.begin(), wrapped.end());
  rig.device.notify(packet);
  ASSERT_TRUE(rig.step_until([&] { return rig.alerts().size() == 3; }));
  // Finding the text at position 0 makes this a prefix test, as the rest of the message depends on
  // the checksums.
  EXPECT_EQ(rig.alerts().back().rfind("R10 protocol error: CRC mismatch", 0), 0u);
  rig.device.send_state(3);
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.logged("device state: Recording"); }));
  EXPECT_EQ(rig.status().telemetry["device_state"], "recording");
}

// An R10 that goes away while the session waits for a swing (nothing is
// written then) ends the session with the link's error; the runner's retry
// shows it and waits its back-off, and the R10 that comes back is found again.
TEST(DunmereDriver, AnR10ThatGoesEndsTheSessionAndIsFoundAgain) {
  R10Rig rig;
  rig.connect();
  rig.device.wake_outcome = 1;
  ASSERT_TRUE(rig.step_until([&] { return rig.rec.logged("armed, waiting for shots"); }));
  // Compared after the session has ended, to show that the loss was noticed without any write.
  const auto writes = rig.peripheral->writes().size();
  rig.peripheral->drop_connection();
  std::optional<driver::Error> ended;
  // The loss is noticed on the link's own thread, so the loop needs real time: it sleeps 2 ms
  // after each idle step and gives up after 2000 steps.
  for (int i = 0; i < 2000 && !ended; ++i) {
    auto ev = rig.rec.sink();
    auto r = rig.session->step(rig.host.clock, ev);
    if (!r) {
      ended = r.error();
    } else if (*r == skelder::driver::Activity::Idle) {
      std::this_thread::sleep_for(2ms);
    }
  }
  ASSERT_TRUE(ended) << "the session never noticed";
  EXPECT_NE(ended->to_string().find(central::kDeviceGone), std::string::npos) << ended->to_string();
  EXPECT_EQ(rig.peripheral->writes().size(), writes);

  skelder::driver::util::Backoff backoff(1s, 30s);
  const skelder::driver::RetryInfo<driver::Error> info{rig.host.clock, 5s, *ended, 0};
  // Clears the earlier events so that the alert checked below can come only from retry_delay.
  rig.rec.clear();
  auto ev = rig.rec.sink();
  // The first retry waits the back-off's starting value of 1 s.
  EXPECT_EQ(rig.r10->retry_delay(info, backoff, ev), std::optional<std::chrono::nanoseconds>(1s));
  EXPECT_EQ(rig.alerts(), std::vector<std::string>{ended->to_string()});

  // The old session is closed first; the same driver must then find the device again.
  rig.close();
  rig.connect();
  EXPECT_TRUE(rig.peripheral->connected_now());
}

// Each block builds its own rig, so a failure in one case leaves no state behind for the next.
TEST(DunmereDriver, HandshakeFailures) {
  {
    // No acknowledgement of the host capabilities: timeout 10 s (virtual) after the link came up.
    R10Rig rig;
    rig.device.ack_host_capabilities = false;
    // The timeout runs on the virtual clock, so no real waiting is needed.
    rig.host.real_wait = 0ms;
    auto c = rig.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "handshake timeout");
    EXPECT_FALSE(rig.peripheral->connected_now());
  }
  {
    // A refused registration is a protocol error; the connect waits on until
    // the deadline. The device's answer comes from the link's writer thread:
    // the virtual clock runs out only once the driver has taken it.
    R10Rig rig;
    rig.device.register_status = 2;
    const std::string refused = "protocol error: MultiLink registration failed: status 2";
    rig.host.settled = [&] { return rig.rec.logged(refused); };
    rig.host.real_waits = 50;
    auto c = rig.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "handshake timeout");
    EXPECT_TRUE(rig.rec.logged(refused));
    ASSERT_FALSE(rig.alerts().empty());
    // The alert carries the same text as the log line, with "R10 " in front.
    EXPECT_EQ(rig.alerts().front(), "R10 " + refused);
  }
  {
    // No R10 around.
    R10Rig rig;
    // Empty properties take away the name, so the scan finds nothing to match.
    rig.peripheral->set_properties(bb::PeripheralProperties{});
    auto c = rig.try_connect();
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is<driver::Error::Ble>());
    EXPECT_EQ(c.error().to_string(), "no Garmin R10 found \u2014 pair at OS level first");
  }
  {
    // A stop before anything.
    R10Rig rig;
    rig.stop.stop();
    auto c = rig.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "stopped");
    // The stop is seen before the central is even asked for its adapters.
    EXPECT_EQ(rig.central->script.calls(bf::Op::Adapters), 0);
  }
  {
    // A stop while the connect hangs: stopped, and the late link is released.
    R10Rig rig;
    rig.peripheral->script.next(bf::Op::Connect, bf::Behavior::hang());
    // Stops only once the connect call is known to hang; an earlier stop would test the case above
    // instead.
    rig.host.on_tick = [&] {
      if (rig.peripheral->script.hanging(bf::Op::Connect) == 1) rig.stop.stop();
    };
    auto c = rig.try_connect();
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().is<driver::Error::Stopped>());
    // Lets the hanging connect call finish after the driver has already given up on it.
    rig.peripheral->script.release();
  }
  {
    // The link goes during the session: the step ends with the transport error.
    R10Rig rig;
    rig.connect();
    rig.peripheral->script.always(bf::Op::Write, bf::Behavior::fail("not connected"));
    // This message calls for an answer, and that answer is the write that fails.
    rig.device.send_frame(5011, {});
    std::optional<driver::Error> failed;
    for (int i = 0; i < 400 && !failed; ++i) {
      // Taken before the step, so activity that arrives between the step and the wait ends the
      // wait at once instead of being missed.
      const auto seen = rig.activity.now();
      auto ev = rig.rec.sink();
      auto r = rig.session->step(rig.host.clock, ev);
      if (!r)
        failed = r.error();
      else if (*r == skelder::driver::Activity::Idle)
        rig.activity.wait_after(seen, 20ms);
    }
    ASSERT_TRUE(failed);
    // The session sees that the link's thread has ended, not the text of the failed write.
    EXPECT_EQ(failed->to_string(), "transport error: BLE background thread exited");
  }
}

// Checks the small helpers at their edges, and that bad settings are refused before a driver
// exists.
TEST(DunmereDriver, SettingsAndHelpers) {
  config::Config bad;
  bad.aim_offset_deg = 12;
  auto made = driver::R10::make_with(bad, {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "aim_offset_deg: must be -10 to 10 degrees");
  // 450 feet at 3 feet to the yard.
  EXPECT_FLOAT_EQ(driver::yards(skelder::units::Distance::Feet(450)), 150.0f);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", driver::yards(skelder::units::Distance::Meters(150)));
  EXPECT_STREQ(buf, "164.0");
  EXPECT_EQ(driver::degrees(-0.04f), "0.0\u00B0");
  // -1.25 is exact in binary, so this is a true tie, which printf settles towards the even digit.
  // round_i32 below differs: it takes halves away from zero.
  EXPECT_EQ(driver::degrees(-1.25f), "-1.2\u00B0");
  EXPECT_EQ(driver::round_i32(2.5), 3);
  EXPECT_EQ(driver::round_i32(-2.5), -3);
  // Too large for 32 bits, so the result stops at the maximum.
  EXPECT_EQ(driver::round_i32(1e12), INT32_MAX);
  EXPECT_EQ(driver::round_i32(std::nan("")), 0);
  auto info = driver::describe();
  EXPECT_EQ(info.transport, "r10-ble");
  EXPECT_EQ(info.telemetry.size(), 3u);
  EXPECT_EQ(info.wire->idle_frames, 256u);
  EXPECT_EQ(driver::Error(driver::Error::HelperThread{make_error_code(skelder::IoErrc::helper_thread_panicked)})
                .to_string(),
            "BLE connect thread: the helper thread panicked");
}
