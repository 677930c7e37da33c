// The radar driver and its session against a scripted radar on loopback, on
// the host's virtual clock.

#include <gtest/gtest.h>

#include <cmath>

#include "radar_rig.hpp"

namespace {

using namespace std::chrono_literals;
using namespace morvel::testing;
using morvel::BusAddr;
using morvel::Bytes;
using morvel::config::SpinSource;
using skelder::driver::TurnHints;
using skelder::driver::events::DeviceEvent;
using skelder::kinds::ShotClub;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotFlight;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;
using skelder::types::Mode;

// Position of the first frame with this destination and type. One that was never sent gives
// frames.size(), behind every real position, so EXPECT_LT fails when the frame that should come
// first is missing.
std::size_t index_of(const std::vector<morvel::RawFrame>& frames, BusAddr dest, std::uint8_t type) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].dest == dest && frames[i].type_id == type) return i;
  }
  return frames.size();
}

TEST(MevoDriver, MevoPlusHandshakeNamesTheDeviceAndArms) {
  Rig r;
  r.radar.long_dsp_status = true;  // power 0x5500, 31.27 degrees, external power
  r.radar.tilt = 14.0;
  r.connect();
  const std::string addr = r.radar.addr().to_string();

  // The device name carries the address and so tells two radars apart; the label is built without
  // it.
  EXPECT_EQ(r.identity->device, "FlightScope Mevo (" + addr + ")");
  EXPECT_EQ(r.identity->model, "Mevo+");
  EXPECT_EQ(r.identity->firmware, "1.23 (Feb 3 2024)");
  EXPECT_EQ(r.identity->label(), "FlightScope Mevo+");
  EXPECT_TRUE(r.rec.logged("handshake complete: Mevo+ firmware 1.23 (Feb 3 2024) | battery 85% (charging) | "
                           "tilt 14.0 roll -0.4"));

  // The processors are learnt in a fixed order: DSP, then AVR, then the Pi.
  const auto& sent = r.radar.received;
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().dest, BusAddr::Dsp);
  EXPECT_LT(index_of(sent, BusAddr::Dsp, 0x21), index_of(sent, BusAddr::Avr, 0xAA));
  EXPECT_LT(index_of(sent, BusAddr::Avr, 0x9B), index_of(sent, BusAddr::Pi, 0xAA));
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0xAA).at(0).payload, (Bytes{0x01, 0x03}));

  auto status = r.rec.last_status();
  ASSERT_TRUE(status);
  // The handshake alone does not make the radar ready for a shot: until it is armed, this blocker
  // stays in the status.
  EXPECT_EQ(status->blockers, std::vector<std::string>{"not_armed"});
  EXPECT_EQ(status->telemetry.at("tilt"), "14.0\u00B0");
  EXPECT_EQ(status->telemetry.at("roll"), "-0.4\u00B0");
  // The scripted 31.27 degrees are shown with one decimal, as 31.3.
  EXPECT_EQ(status->telemetry.at("temp_c"), "31.3");
  EXPECT_EQ(status->telemetry.at("external_power"), "true");
  EXPECT_EQ(status->battery, 85);
  // The flag follows the size of the reading: a tilt of 14.0 degrees raises it, a roll of -0.4
  // does not.
  EXPECT_TRUE(status->flags.contains("tilt"));
  EXPECT_FALSE(status->flags.contains("roll"));
  // Handshake frames go to the trace log only.
  EXPECT_TRUE(r.rec.raw_labels().empty());

  r.arm();
  EXPECT_TRUE(r.rec.logged("armed -- mode=limited-flight(9) -- waiting for shots"));
  EXPECT_EQ(r.rec.phases(), (std::vector<std::string_view>{"connecting", "handshaking", "configuring", "measuring"}));
  EXPECT_TRUE(r.rec.last_status()->blockers.empty());

  // The configuration: three parameter writes, the mode, the calibration,
  // the standard camera, then the arm command.
  std::vector<int> params;
  // The fourth payload byte tells the parameter writes apart; their order is checked too, not only
  // that all three went out.
  for (const auto& f : r.radar.sent(BusAddr::Avr, 0xBF)) params.push_back(f.payload.at(3));
  EXPECT_EQ(params, (std::vector<int>{6, 15, 38}));
  ASSERT_EQ(r.radar.sent(BusAddr::Avr, 0xA5).size(), 1u);
  // The last byte is the full-swing mode byte, the 9 that the log line above shows as
  // limited-flight(9).
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xA5)[0].payload, (Bytes{0x02, 0x00, 9}));
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xA4).size(), 1u);
  auto cams = r.radar.sent(BusAddr::Pi, 0x82);
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(morvel::protocol::CamConfig::decode(cams[0].payload)->resolution_width, 1024);
  // back() takes the last of these commands: 01 01 arms, while 01 00 disarms, as the mode change
  // test shows.
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xB0).back().payload, (Bytes{0x01, 0x01}));
}

TEST(MevoDriver, ConnectFailures) {
  {
    // A loopback port nobody listens on.
    std::uint16_t port;
    {
      // The listener goes away at the end of this block, which leaves a port number that refuses
      // connections.
      auto l = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0));
      port = l->local()->port();
    }
    Rig r;
    r.cfg.address = "127.0.0.1:" + std::to_string(port);
    // Driver and context are made by hand here because the address is not that of the rig's own
    // radar.
    r.mevo.emplace(*morvel::driver::Mevo::make(r.cfg));
    auto ev = r.rec.sink();
    skelder::driver::ConnectCtx ctx(r.stop, ev, r.host);
    auto c = r.mevo->connect(ctx);
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error().is<morvel::driver::Error::Connect>());
    EXPECT_TRUE(c.error().to_string().starts_with("could not connect to 127.0.0.1:" + std::to_string(port) + ": "))
        << c.error().to_string();
  }
  {
    // A radar that accepts and never answers: given up after 10 s of
    // virtual silence.
    Rig r;
    // The TCP connection succeeds and only the answers are missing, so this tests the silence
    // limit and not the connect.
    r.radar.silent = true;
    const auto start = r.host.clock;
    auto c = r.try_connect();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().to_string(), "no message from the device for 10 s");
    // The time is measured on the host's virtual clock, so the test does not really wait for 10 s.
    // The upper bound catches a limit that is restarted although nothing came in.
    EXPECT_GE(r.host.clock - start, 10s);
    EXPECT_LT(r.host.clock - start, 11s);
  }
  {
    Rig r;
    // A stop that was requested before the connect began has to be noticed as well.
    r.stop.stop();
    auto c = r.try_connect();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().to_string(), "stopped");
  }
  {
    // A listener whose queue is full and that never accepts: the host's stop
    // ends the connect wherever it is waiting.
    auto full = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0), 0);
    ASSERT_TRUE(full.has_value());
    std::vector<skelder::net::TcpStream> fillers;
    // Streams that did connect are kept in the vector: closing them could free their places in the
    // queue. Attempts that find it full give up after 100 ms and are not an error here.
    for (int i = 0; i < 4; ++i) {
      if (auto s = skelder::net::TcpStream::connect(*full->local(), 100ms)) fillers.push_back(std::move(*s));
    }
    Rig r;
    r.cfg.address = full->local()->to_string();
    r.mevo.emplace(*morvel::driver::Mevo::make(r.cfg));
    int ticks = 0;
    r.host.on_tick = [&] {
      // Stopping on the second tick means the driver is already waiting, unlike in the case above
      // where the stop came first.
      if (++ticks == 2) r.stop.stop();
    };
    auto ev = r.rec.sink();
    skelder::driver::ConnectCtx ctx(r.stop, ev, r.host);
    auto c = r.mevo->connect(ctx);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().to_string(), "stopped");
  }
  // An address without a port is refused when the driver is made, before any connection is tried.
  EXPECT_FALSE(morvel::driver::Mevo::make([] {
                 auto c = morvel::config::Config::example();
                 c.address = "192.168.2.1";
                 return c;
               }()).has_value());
}

TEST(MevoSession, ShotGoesOutInOrderWithItsFramesCaptured) {
  Rig r;
  r.connect();
  r.arm();
  r.settle();
  // Both records are emptied once the rig has settled, so that the checks below see shot traffic
  // only and not the setup.
  r.rec.clear();
  r.radar.clear();

  r.radar.shot_text("BALL TRIGGER");
  r.until([&] { return r.count<ShotTrigger>() == 1; });
  // From the trigger on the radar cannot take another shot, so the status shows it as not armed
  // until the shot is over.
  EXPECT_EQ(r.rec.last_status()->blockers, std::vector<std::string>{"not_armed"});
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  r.radar.send(BusAddr::Avr, 0xD4, d4_payload(D4{}));
  D4 second;
  // A speed unlike that of the default D4, so a mix-up would show: the launch below has to keep 60
  // m/s.
  second.speed = 20;
  r.radar.send(BusAddr::Avr, 0xD4, d4_payload(second));  // only the first D4 counts
  r.radar.send(BusAddr::Avr, 0xED, club_payload(30));     // only the first club result is reported
  r.radar.shot_text("PROCESSED");
  r.radar.shot_text("IDLE");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  r.until([&] { return r.count<ShotFinished>() == 1; });

  // The club result came in before the D4 but goes out after launch and flight. Events follow this
  // fixed order and not the order of arrival.
  EXPECT_EQ(r.rec.shot_kinds(),
            (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.flight", "shot.club", "shot.finished"}));
  const auto key = r.rec.bodies<ShotTrigger>()[0].key;
  EXPECT_EQ(key.shot_number, 1u);
  // The finish carries the same key as the trigger, which is how a receiver matches the two.
  EXPECT_EQ(r.rec.bodies<ShotFinished>()[0].key, key);
  const auto launch = r.rec.bodies<ShotLaunch>()[0].launch;
  EXPECT_DOUBLE_EQ(launch.launch_speed->as_mps(), 60);
  EXPECT_EQ(launch.backspin_rpm, 3000);
  EXPECT_EQ(launch.total_spin_rpm, 3000);
  EXPECT_DOUBLE_EQ(r.rec.bodies<ShotClub>()[0].club.club_speed->as_mps(), 40);
  EXPECT_DOUBLE_EQ(*r.rec.bodies<ShotClub>()[0].club.path, -1.5);
  const auto flight = r.rec.bodies<ShotFlight>()[0].flight;
  EXPECT_DOUBLE_EQ(flight.carry_distance->as_meters(), 150);
  EXPECT_TRUE(flight.descent_angle.has_value());
  // The log converts units: 60 m/s is 134.2 mph and 150 m is 164.0 yd.
  EXPECT_TRUE(r.rec.logged("shot #1 (D4): ball=134.2mph VLA=12.0 HLA=0.0 carry=164.0yd back=3000rpm side=0rpm "
                           "total=3000rpm spin=D4"));

  // Shot traffic reaches the raw capture; status polls never do.
  const auto labels = r.rec.raw_labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "D4 AVR>APP"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "69 APP>AVR"), labels.end());
  for (const auto& l : labels) EXPECT_FALSE(l.starts_with("AA ")) << l;
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0x69).size(), 2u);
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0x6D).size(), 1u);
  // The session arms the radar again by itself after the shot, so the blocker is gone without any
  // call from the test.
  EXPECT_TRUE(r.rec.last_status()->blockers.empty());
  EXPECT_TRUE(r.s->client().armed());
}

TEST(MevoSession, ShotsWithoutAFullD4) {
  Rig r;
  r.connect();
  r.arm();
  r.settle();

  // Launch-only: no spin, no flight, leaving at 12 degrees.
  D4 launch_only;
  launch_only.back = 0;
  // Zero for carry, time and height is what marks a D4 without a flight model result.
  launch_only.carry = launch_only.flight_time = launch_only.height = 0;
  r.rec.clear();
  r.shoot({{0xD4, d4_payload(launch_only)}});
  EXPECT_EQ(r.rec.shot_kinds(), (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.finished"}));
  auto l = r.rec.bodies<ShotLaunch>().at(0).launch;
  // The spin values have to be unset and not 0, or a receiver would take a missing measurement for
  // a ball without spin.
  EXPECT_FALSE(l.backspin_rpm || l.sidespin_rpm || l.total_spin_rpm || l.spin_axis);
  EXPECT_TRUE(r.rec.logged("spin=none (launch only)"));

  // The same leaving at 3 degrees is reported as measured.
  launch_only.elevation = 3;
  r.rec.clear();
  r.shoot({{0xD4, d4_payload(launch_only)}});
  l = r.rec.bodies<ShotLaunch>().at(0).launch;
  EXPECT_EQ(l.backspin_rpm, 0);
  EXPECT_EQ(l.sidespin_rpm, 0);
  EXPECT_EQ(l.total_spin_rpm, 0);
  EXPECT_FALSE(l.spin_axis);
  auto f = r.rec.bodies<ShotFlight>().at(0).flight;
  EXPECT_EQ(f.carry_distance->as_meters(), 0);
  EXPECT_EQ(f.flight_time, 0);
  EXPECT_FALSE(f.carry_offline || f.descent_angle);

  // Only an E8 estimate, which the settings leave out.
  r.rec.clear();
  // A trigger is still closed by a finish even when no result is reported, so a receiver is never
  // left with an open shot.
  r.shoot({{0xE8, e8_payload(40, 100, 20, 5, 2500)}});
  EXPECT_EQ(r.rec.shot_kinds(), (std::vector<std::string>{"shot.trigger", "shot.finished"}));
  EXPECT_TRUE(r.rec.logged(" had only E8 (estimated) -- skipped (use_estimated=false)"));

  // An E8 that did not see the ball.
  r.rec.clear();
  // A ball speed of 0 is checked before the setting for estimates: the message is "not read" and
  // not "skipped". The alert says 4 because shots without a result are counted too.
  r.shoot({{0xE8, e8_payload(0, 0, 0, 0, 0)}});
  EXPECT_EQ(r.rec.shot_kinds(), (std::vector<std::string>{"shot.trigger", "shot.finished"}));
  EXPECT_TRUE(r.rec.logged(" not read: E8 ball speed 0 and no D4 -- 0xE8 "));
  EXPECT_EQ(r.rec.alerts(), std::vector<std::string>{"Shot #4: Mevo didn't track the ball (no read)"});

  // Nothing at all; and a D4 without speed is dropped with a warning.
  D4 no_speed;
  // The D4 is dropped for its missing speed, and the shot is then treated as if no result had
  // come: one log line for each, but a single alert.
  no_speed.speed = 0;
  r.rec.clear();
  r.shoot({{0xD4, d4_payload(no_speed)}});
  EXPECT_EQ(r.rec.shot_kinds(), (std::vector<std::string>{"shot.trigger", "shot.finished"}));
  EXPECT_TRUE(r.rec.logged("shot #5 D4 dropped: launch speed 0 (distance model failed) -- 0xD4 "));
  EXPECT_TRUE(r.rec.logged("shot #5 processed but no flight result (D4 or E8)"));
  EXPECT_EQ(r.rec.alerts(), std::vector<std::string>{"Shot #5 triggered but no flight result produced"});

  // A new trigger before the device finished the shot ends it alone.
  r.rec.clear();
  // The club result that arrived for the first shot is not reported: that shot is closed with a
  // finish alone, and only then does the second trigger go out.
  r.radar.shot_text("BALL TRIGGER");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  r.radar.shot_text("BALL TRIGGER");
  r.until([&] { return r.count<ShotTrigger>() == 2; });
  EXPECT_EQ(r.rec.shot_kinds(), (std::vector<std::string>{"shot.trigger", "shot.finished", "shot.trigger"}));
}

TEST(MevoSession, EstimatedShotWhenAllowed) {
  Rig r;
  // Set before connect(), because the driver is made from this configuration.
  r.cfg.use_estimated = true;
  r.connect();
  r.arm();
  r.settle();
  r.rec.clear();
  r.shoot({{0xE8, e8_payload(40, 100, 20, 5, 2500)}});
  EXPECT_EQ(r.rec.shot_kinds(),
            (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.flight", "shot.finished"}));
  const auto l = r.rec.bodies<ShotLaunch>().at(0).launch;
  EXPECT_EQ(l.backspin_rpm, 2500);
  // An E8 gives one spin figure, reported as backspin; the other values stay unset instead of
  // being derived from it.
  EXPECT_FALSE(l.sidespin_rpm || l.total_spin_rpm || l.spin_axis);
  EXPECT_DOUBLE_EQ(*l.launch_azimuth, -1);
  const auto f = r.rec.bodies<ShotFlight>().at(0).flight;
  EXPECT_DOUBLE_EQ(f.carry_distance->as_meters(), 100);
  EXPECT_DOUBLE_EQ(f.max_height->as_meters(), 20);
  EXPECT_EQ(f.flight_time, 5);
  EXPECT_TRUE(r.rec.logged("shot #1 (E8): ball=89.5mph VLA=14.0 HLA=-1.0 carry=109.4yd"));
}

TEST(MevoSession, KeepAliveRoundsEveryThreeSeconds) {
  Rig r;
  r.connect();
  r.arm();
  r.settle();
  // The rounds are timed from here, so the moments below are offsets from the arming.
  const auto armed = r.now;
  r.radar.clear();
  r.rec.clear();

  r.now = armed + 2999ms;
  r.settle();
  EXPECT_TRUE(r.radar.received.empty());

  r.now = armed + 3s;
  // A status comes out once the answers to a round are in, so waiting for it also waits for all
  // three processors.
  r.until([&] { return r.rec.last_status().has_value(); });
  EXPECT_EQ(r.radar.sent(BusAddr::Dsp, 0xAA).size(), 1u);
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xAA).size(), 1u);
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0xAA).size(), 1u);

  // A round whose Pi never answers is dropped after 3 s without a status;
  // the next one is due 3 s after that.
  r.radar.pi_silent = true;
  r.radar.clear();
  r.rec.clear();
  // The round starts at 6 s and is dropped at 9 s. Dropping it does not start another at once: at
  // 11.999 s there is still a single poll to the Pi, and the second goes out at 12 s.
  r.now = armed + 6s;
  r.settle();
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0xAA).size(), 1u);
  r.now = armed + 9s;
  r.settle();
  r.now = armed + 11999ms;
  r.settle();
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0xAA).size(), 1u);
  EXPECT_FALSE(r.rec.last_status().has_value());
  r.now = armed + 12s;
  r.settle();
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0xAA).size(), 2u);
}

TEST(MevoSession, TenSecondsOfSilenceEndTheSession) {
  Rig r;
  r.connect();
  r.arm();
  r.settle();
  const auto quiet = r.now;
  // The radar stays unserviced from here: nothing more arrives.
  r.now = quiet + 9999ms;
  // One millisecond short of the limit the session has to go on. step() moves only the session,
  // and what it sends itself does not count as a sign of life.
  EXPECT_TRUE(r.step().has_value());
  EXPECT_TRUE(r.step().has_value());
  // The limit is reached at exactly 10 s, not after it.
  r.now = quiet + 10s;
  auto e = r.step();
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().is<morvel::driver::Error::NoMessage>());
}

TEST(MevoSession, CameraThatNeverAnswersIsGivenUpAfterEightSeconds) {
  Rig r;
  r.radar.camera_silent = true;
  r.connect();
  // Waits until the camera configuration is out, because the 8 s run from there and not from the
  // connect.
  r.until([&] { return r.radar.sent(BusAddr::Pi, 0x82).size() == 1; });
  r.settle();
  const auto started = r.now;
  r.now = started + 7999ms;
  r.settle();
  EXPECT_FALSE(r.rec.logged("did not finish"));
  r.now = started + 8s;
  // Giving up on the camera is not an error: the configuration goes on to the arm command, and the
  // user is told by an alert.
  r.arm();
  EXPECT_TRUE(r.rec.logged("device did not finish the camera setup at camera config ack (no answer), continuing"));
  EXPECT_EQ(r.rec.alerts(),
            std::vector<std::string>{"The Mevo+ didn't finish the camera setup, so the camera stays as it started."});
}

TEST(MevoSession, FusionCameraWaitsForTheWarmupAndTheOpenShot) {
  Rig r;
  r.cfg.camera_mode = morvel::config::CameraMode::RawFusion;
  r.connect();
  const auto t0 = r.now;
  // The fusion setup is pending from the start, but the radar is first armed with the standard
  // camera, so shots can be taken during the warmup.
  EXPECT_TRUE(r.s->camera_pending());
  r.arm();
  r.settle();
  EXPECT_EQ(r.radar.sent(BusAddr::Pi, 0x82).size(), 1u);  // the standard one

  // A shot triggered at 14 s and processed at 20 s holds the camera back.
  r.advance(t0 + 14s);
  r.radar.shot_text("BALL TRIGGER");
  r.until([&] { return r.count<ShotTrigger>() == 1; });
  r.now = t0 + 19s;
  r.settle();
  // The open shot blocks the change: a camera reconfiguration must not fall between a trigger and
  // its result.
  EXPECT_TRUE(r.s->camera_pending());
  r.now = t0 + 20s;
  r.radar.shot_text("PROCESSED");
  r.radar.shot_text("IDLE");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  // Finishing the shot releases the camera change, and the radar is armed again after it.
  r.arm(2);
  EXPECT_FALSE(r.s->camera_pending());
  EXPECT_TRUE(r.rec.logged("camera warmup complete -- applying the Fusion config"));
  auto cams = r.radar.sent(BusAddr::Pi, 0x82);
  ASSERT_EQ(cams.size(), 2u);
  // The second configuration differs from the first in its width, 640 against 1024, which shows
  // that it is the fusion one.
  const auto fusion = morvel::protocol::CamConfig::decode(cams[1].payload);
  EXPECT_EQ(fusion->resolution_width, 640);
  EXPECT_EQ(fusion->raw_camera_mode, 7);
}

TEST(MevoSession, ModeChangeWaitsForTheOperationInProgress) {
  Rig r;
  r.connect();
  r.hints(TurnHints{std::nullopt, std::nullopt, Mode::Chipping});
  EXPECT_TRUE(r.rec.logged("deferred mode change to chipping (operation in progress)"));
  // Until the change is applied, mode() keeps telling what the radar is set to and pending_mode()
  // what was asked for.
  EXPECT_EQ(r.s->mode(), Mode::Full);
  EXPECT_EQ(r.s->pending_mode(), Mode::Chipping);

  r.arm();
  EXPECT_TRUE(r.rec.logged("applying deferred mode change to chipping wire=chipping(5)"));
  // The mode switches as soon as the deferred change is applied, before the radar has confirmed
  // it; the commands are checked after the next arming.
  EXPECT_EQ(r.s->mode(), Mode::Chipping);
  r.radar.clear();
  r.arm(2);
  EXPECT_TRUE(r.rec.logged("device disarmed (preparing for reconfigure)"));
  EXPECT_TRUE(r.rec.logged("device configured (mode=chipping(5))"));
  EXPECT_TRUE(r.rec.logged("armed -- mode=chipping(5) -- waiting for shots"));
  // Only the mode byte goes out: no parameter writes, no calibration.
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xB0).at(0).payload, (Bytes{0x01, 0x00}));
  // A mode change leaves the parameters and the calibration from the connection in place, so
  // neither is sent again.
  EXPECT_TRUE(r.radar.sent(BusAddr::Avr, 0xBF).empty());
  EXPECT_TRUE(r.radar.sent(BusAddr::Avr, 0xA4).empty());
  ASSERT_EQ(r.radar.sent(BusAddr::Avr, 0xA5).size(), 1u);
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xA5)[0].payload, (Bytes{0x02, 0x00, 5}));

  // While armed a change goes out at once; handedness and club are ignored.
  r.settle();
  r.radar.clear();
  // Handedness and club are logged and have no other effect; they must not keep the mode in the
  // same hint from being applied.
  r.hints(TurnHints{skelder::types::Handedness::Left, skelder::types::Club::Iron7, Mode::Putting});
  EXPECT_TRUE(r.rec.logged("handedness Some(Left) and club Some(Iron7) don't apply to the device"));
  EXPECT_TRUE(r.rec.logged("mode change: chipping -> putting wire=putting(3)"));
  r.arm(3);
  EXPECT_EQ(r.radar.sent(BusAddr::Avr, 0xA5).at(0).payload, (Bytes{0x02, 0x00, 3}));
}

TEST(MevoDriver, XiHandshakeConfigurationAndSplitSpin) {
  Rig r;
  r.radar.xi = true;
  // Set before the connect, so the first configuration already uses chipping and no mode change
  // follows.
  r.host.turn.mode = Mode::Chipping;
  r.connect();
  EXPECT_EQ(r.identity->device, "FlightScope Xi (" + r.radar.addr().to_string() + ")");
  EXPECT_EQ(r.identity->label(), "FlightScope Xi");
  EXPECT_TRUE(r.rec.logged("FlightScope Xi: configured for pitching limited-flight(9); ball type"));
  r.arm();
  // This model is never asked for a Pi, so not even a status poll may go there.
  for (const auto& f : r.radar.received) EXPECT_NE(f.dest, BusAddr::Pi);
  // The connection steps and the mode steps: 27 in all, one ModeSet 8 and
  // two with the mode.
  std::vector<int> modes;
  for (const auto& f : r.radar.sent(BusAddr::Avr, 0xA5)) modes.push_back(f.payload.at(2));
  EXPECT_EQ(modes, (std::vector<int>{8, 9, 9}));

  // Chipping to putting changes nothing on an Xi's wire.
  r.settle();
  r.radar.clear();
  r.hints(TurnHints{std::nullopt, std::nullopt, Mode::Putting});
  EXPECT_TRUE(r.rec.logged("mode change: chipping -> putting -- device stays in pitching limited-flight(9)"));
  EXPECT_EQ(r.s->mode(), Mode::Putting);
  // The session's mode changes while the device is sent nothing: both modes use the same wire
  // setting, as changes_wire() decides.
  EXPECT_TRUE(r.s->client().queue().empty());

  // Back to full swing so that the E8 spin applies, then the spin source
  // changes while the session runs.
  r.hints(TurnHints{std::nullopt, std::nullopt, Mode::Full});
  r.arm(2);
  r.settle();
  // Changes a copy and hands it to the running driver. This works without a new connection because
  // the spin source is not among the settings that need a restart.
  auto live = r.cfg;
  live.spin_source = SpinSource::E8;
  r.mevo->apply_config(live);
  r.radar.clear();
  r.rec.clear();

  D4 d4;
  d4.clubhead_speed = 35;
  d4.attack = -2;
  d4.back = 3000;
  d4.side = -500;
  // The E8 comes first and is held until the D4 is there, as the spin is put together from both.
  r.shoot({{0xE8, e8_payload(60, 150, 30, 6, 3300)}, {0xD4, d4_payload(d4)}});
  const auto l = r.rec.bodies<ShotLaunch>().at(0).launch;
  // The total comes from the E8, 3300 rpm, and the axis from the D4: atan(500 / 3000) is 9.46
  // degrees. That gives 3300 * cos = 3255 backspin and 3300 * sin = 543 sidespin. The sign is
  // turned, from -500 in the D4 to a positive sidespin.
  EXPECT_EQ(l.backspin_rpm, 3255);
  EXPECT_EQ(l.sidespin_rpm, 543);
  EXPECT_EQ(l.total_spin_rpm, 3300);
  EXPECT_NEAR(*l.spin_axis, 9.46, 0.01);
  EXPECT_TRUE(r.rec.logged("spin=E8 total, D4 axis"));
  // Every flight result is acknowledged on an Xi.
  std::vector<Bytes> acks;
  for (const auto& f : r.radar.sent(BusAddr::Avr, 0x95)) acks.push_back(f.payload);
  // The last byte is the acknowledged type without its top bit: 0xE8 gives 0x68 and 0xD4 gives
  // 0x54, in the order of arrival.
  EXPECT_EQ(acks, (std::vector<Bytes>{{0x02, 0x10, 0x68}, {0x02, 0x10, 0x54}}));
}

}  // namespace

// Stands after the unnamed namespace has closed; the using-declarations in there still reach it,
// because names from an unnamed namespace are visible in the scope around it.
TEST(MevoSession, AnUndecodableMessageIsReportedAndTheSessionGoesOn) {
  Rig r;
  r.connect();
  r.arm();
  r.settle();
  r.rec.clear();

  // A flight result three bytes long: too short to read.
  r.radar.send(BusAddr::Avr, 0xD4, Bytes{1, 2, 3});
  r.until([&] { return r.rec.logged("could not process message: "); });
  // One bad message makes one alert. The frame itself is intact and only its payload cannot be
  // decoded, so the stream stays in step and the session has no reason to end.
  ASSERT_EQ(r.rec.alerts().size(), 1u);
  EXPECT_TRUE(r.rec.alerts()[0].starts_with("Could not process message: ")) << r.rec.alerts()[0];

  // Still measuring: the next shot goes out whole.
  r.radar.shot_text("BALL TRIGGER");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  r.radar.send(BusAddr::Avr, 0xD4, d4_payload(D4{}));
  r.radar.shot_text("PROCESSED");
  r.radar.shot_text("IDLE");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  r.until([&] { return r.count<ShotFinished>() == 1; });
  // The bad D4 came outside a shot and must not be taken for the first result of this one.
  EXPECT_EQ(r.count<ShotLaunch>(), 1u);
}
