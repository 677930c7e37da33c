// The ExPutt driver and its session against a scripted ExPutt on loopback,
// on the host's virtual clock.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "exputt_rig.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pennick::testing;
using pennick::driver::Error;
using skelder::driver::TurnHints;
using skelder::kinds::ShotClub;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;
using skelder::types::Handedness;
using skelder::types::RawFrame;

// A putt result carries 16 values. The tests spell out the first six and append these ten; the
// leading comma joins the two parts.
const std::string kTenZeros = ",0,0,0,0,0,0,0,0,0,0";

// Sends a beacon to the driver's listener on 127.0.0.1.
void send_beacon(std::uint16_t port, std::string_view text) {
  // The result of the send is ignored, so one beacon may get lost. Callers send from on_tick,
  // again and again, until the driver has heard one.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Large enough for either address family; to_native() fills it and returns the length that
  // sendto needs.
  sockaddr_storage ss{};
  const auto len = static_cast<socklen_t>(skelder::net::SocketAddr::loopback_v4(port).to_native(ss));
  (void)::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&ss), len);
  ::close(fd);
}

TEST(PennickDriver, ConnectsAtTheConfiguredAddressAndFindsTheMat) {
  Rig r;
  r.connect();
  EXPECT_EQ(r.identity->device, "ExPutt RG (127.0.0.1)");
  EXPECT_EQ(r.identity->model, "ExPutt RG");
  // The firmware is known from a beacon alone, and a configured address skips discovery.
  EXPECT_FALSE(r.identity->firmware);
  EXPECT_FALSE(r.identity->manufacturer);
  EXPECT_TRUE(r.rec.logged("connecting to the ExPutt at 127.0.0.1 (Right hand)..."));
  EXPECT_TRUE(r.rec.logged("connected to the ExPutt RG (127.0.0.1)"));
  EXPECT_FALSE(r.rec.logged("looking for the ExPutt"));
  EXPECT_EQ(r.phases(), (std::vector<std::string_view>{"connecting", "measuring"}));
  EXPECT_EQ(r.exputt->counters().connects.load(), 1u);
  // The search that belongs to connecting counts as one, which the later counter checks build on.
  EXPECT_EQ(r.exputt->counters().mat_searches.load(), 1u);
  // The address is remembered with port 0, in the form that the fallback test puts into the memory
  // by hand.
  EXPECT_EQ(r.memory->address(), skelder::net::SocketAddr::v4({127, 0, 0, 1}, 0));

  // Connecting may return before the mat is found, so the session is stepped until it is ready;
  // settle() then lets the remaining requests reach the device.
  r.until([&] { return r.s->is_ready(); });
  r.settle();
  // No handedness hint: the right hand.
  EXPECT_EQ(r.device.requests(), (std::vector<std::string>{"N_VERIFY_ID", "N_REQ_CONNECT", "sendImage", "resyncToMat",
                                                           "stopSendImage", "setDexterityRight", "PM_API_MatchBegin"}));
  EXPECT_TRUE(r.rec.logged("mat found 0.0s into session start (connect and handshake included)"));
  const auto status = r.last_status();
  EXPECT_TRUE(armed(status));
  EXPECT_EQ(state_of(status), "mat found");
  // The handshake stays out of the raw frames; the session's packets are in,
  // the camera frame only audited.
  std::vector<std::string> labels;
  for (const auto& f : r.rec.bodies<RawFrame>()) labels.push_back(f.label.value_or(""));
  // The requests and events stand in the order they crossed the wire. N_VERIFY_ID and
  // N_REQ_CONNECT are missing because raw frames begin after the handshake.
  EXPECT_EQ(labels, (std::vector<std::string>{"sendImage", "resyncToMat", "FindMat", "MatOK", "stopSendImage",
                                              "setDexterityRight", "PM_API_MatchBegin"}));
  EXPECT_TRUE(r.rec.logged("camera frame"));  // the trace audit line
}

TEST(PennickDriver, LeftHandHintAtConnect) {
  Rig r;
  // The hint has to be in place before ready(), since the hand is taken while connecting and sent
  // at the end of the first search.
  r.host.turn.handedness = Handedness::Left;
  r.ready();
  EXPECT_TRUE(r.rec.logged("connecting to the ExPutt at 127.0.0.1 (Left hand)..."));
  const auto reqs = r.device.requests();
  EXPECT_NE(std::find(reqs.begin(), reqs.end(), "setDexterityLeft"), reqs.end());
}

// Runs two putts and one unusable result through a session. The shots' numbers and the at(0)
// lookups depend on this order.
TEST(PennickSession, PuttsBecomeShots) {
  Rig r;
  r.ready();
  // Drops the connect's events, so that the lookups below see those of the putts alone.
  r.rec.clear();

  r.device.notify("PuttReady");
  r.device.notify("PuttShot");
  // The first value is the direction in degrees, the second the speed: 2 m/s is logged as 4.47
  // mph. Path and face are the fifth and sixth; at -9999 they count as missing and are logged as
  // "-".
  r.device.putt("1.2,2,0,-9999,-9999,-9999" + kTenZeros);
  r.until([&] { return r.rec.bodies<ShotFinished>().size() == 1; });
  EXPECT_TRUE(r.rec.logged("ready for a putt"));
  EXPECT_TRUE(r.rec.logged("ball detected"));
  EXPECT_TRUE(r.rec.logged("putt #1: 4.47mph HLA=+1.20 path=- face=- values=[1.2, 2.0, 0.0, -9999.0, -9999.0, "
                           "-9999.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]"));
  EXPECT_TRUE(r.rec.logged("  no putter data (putter not tracked)"));
  const auto key = r.rec.bodies<ShotTrigger>().at(0).key;
  EXPECT_EQ(key.shot_number, 1u);
  EXPECT_FALSE(r.rec.bodies<ShotTrigger>()[0].timestamp);
  const auto launch = r.rec.bodies<ShotLaunch>().at(0);
  EXPECT_EQ(launch.key, key);
  EXPECT_EQ(launch.launch.launch_speed, skelder::units::Velocity::MetersPerSecond(2));
  EXPECT_EQ(launch.launch.launch_azimuth, 1.2);
  // What the device does not report stays empty instead of being sent as 0.
  EXPECT_FALSE(launch.launch.launch_elevation);
  EXPECT_FALSE(launch.launch.total_spin_rpm);
  // With neither path nor face there is no club message at all.
  EXPECT_TRUE(r.rec.bodies<ShotClub>().empty());
  // The result's own packet is filed under the shot.
  bool filed = false;
  // The shot's key goes on the PuttResult frame and no other, so PuttReady and PuttShot stay
  // unfiled even though they led up to the putt.
  for (const auto& f : r.rec.bodies<RawFrame>()) {
    if (f.label == "PuttResult") {
      filed = true;
      EXPECT_EQ(f.key, key);
      EXPECT_EQ(f.dir, skelder::types::RawDir::Rx);
    } else {
      EXPECT_FALSE(f.key) << *f.label;
    }
  }
  EXPECT_TRUE(filed);
  EXPECT_TRUE(armed(r.last_status()));
  EXPECT_EQ(state_of(r.last_status()), "ready");

  // The putter tracked: a club message with path and face only.
  r.device.putt("-0.5,1.5,0,0,-0.5,1.25" + kTenZeros);
  r.until([&] { return r.rec.bodies<ShotFinished>().size() == 2; });
  const auto club = r.rec.bodies<ShotClub>().at(0);
  EXPECT_EQ(club.key.shot_number, 2u);
  EXPECT_EQ(club.club.path, -0.5);
  EXPECT_EQ(club.club.face_angle, 1.25);
  // The club message leaves the club's speed empty; the launch speed is not copied into it.
  EXPECT_FALSE(club.club.club_speed);
  EXPECT_TRUE(r.rec.logged("putt #2: 3.36mph HLA=-0.50 path=-0.50 face=+1.25 values=["));

  // The order of one shot.
  std::vector<std::string> kinds;
  for (const auto& e : r.rec.events) {
    // Raw frames are left out because they fall between the other messages. What remains shows
    // that the club message, if there is one, comes before shot.finished.
    if (const auto* b = e.get_if<DeviceEvent::Bus>(); b && b->body.kind().starts_with("shot.") &&
                                                     b->body.kind() != "shot.raw") {
      kinds.emplace_back(b->body.kind());
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.finished", "shot.trigger",
                                             "shot.launch", "shot.club", "shot.finished"}));

  // A result without a usable speed is no putt.
  r.device.putt("1,-9999,0,0,0,0" + kTenZeros);
  r.until([&] { return r.rec.logged("unrecognized event N_FAIL: Some(\"PuttResult,1,-9999"); });
  EXPECT_EQ(r.rec.bodies<ShotFinished>().size(), 2u);
  // An acknowledgement in mid-session is logged and has no other effect.
  r.device.send(R"({"PacketID":"N_OK","RequestPacketID":"X"})");
  r.until([&] { return r.rec.logged("event Ack { request: \"X\", comment: None }"); });
}

TEST(PennickDriver, DiscoveryByTheBeacon) {
  Rig r;
  r.cfg.address.reset();
  int ticks = 0;
  // Must be set before connect(), which does not return until a beacon arrives. Sending on each
  // fifth tick also covers a listener that is not yet open at the first one.
  r.on_tick = [&] {
    if (++ticks % 5 == 0) {
      // The unreadable datagram goes first each time, so the driver has to pass over it to reach
      // the real beacon.
      send_beacon(r.beacon_port, "not a beacon");
      send_beacon(r.beacon_port, R"({"_serverUUID":"dev-1","_ipAddress":"127.0.0.1","_appVersion":"2.1"})");
    }
  };
  r.connect();
  EXPECT_TRUE(r.rec.logged("looking for the ExPutt on the network..."));
  EXPECT_TRUE(r.rec.logged("found the ExPutt at 127.0.0.1 (software 2.1)"));
  // The beacon's _appVersion becomes the firmware of the identity.
  EXPECT_EQ(r.identity->firmware, "2.1");
  EXPECT_EQ(r.phases(), (std::vector<std::string_view>{"discovering", "connecting", "measuring"}));
  EXPECT_TRUE(r.alerts().empty());
}

TEST(PennickDriver, NothingFoundAlertsOnceAndKeepsLooking) {
  Rig r;
  r.cfg.address.reset();
  const auto start = r.host.clock;
  r.on_tick = [&] {
    // Nothing else would end this search. Stopping at 45 s leaves 15 s after the 30 s warning in
    // which a second warning or alert would show.
    if (r.host.clock - start >= 45s) r.stop.stop();
  };
  auto c = r.try_connect();
  ASSERT_FALSE(c);
  // A stop during discovery comes back as Stopped, not as "not found".
  EXPECT_EQ(c.error(), Error(Error::Stopped{}));
  EXPECT_EQ(r.count_logged("no ExPutt found on the network after 30s"), 1);
  const auto alerts = r.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, pennick::driver::kNotFoundAlert);
  EXPECT_EQ(alerts[0].message,
            "ExPutt not found on this network. If it is on another network, or a firewall blocks discovery, enter its "
            "IP address in the driver's address setting.");
  EXPECT_EQ(alerts[0].severity, skelder::types::Severity::Warn);
  EXPECT_GE(r.host.clock - start, 45s);
}

// Starts with a remembered address but no configured one. The first connect is refused, discovery
// follows, and the second connect uses the address from the beacon.
TEST(PennickDriver, RememberedAddressThatNoLongerAnswersFallsBackToDiscovery) {
  Rig r;
  r.cfg.address.reset();
  r.memory->set_address(skelder::net::SocketAddr::v4({127, 0, 0, 1}, 0));
  // Saved before the listener closes, because the device must come back on the port the driver is
  // going to try.
  const std::uint16_t port = r.device.port();
  r.device.stop_listening();  // the device is off at first
  bool back = false;
  r.on_tick = [&] {
    // The device returns only after discovery has begun, so the first attempt is sure to be
    // refused.
    if (!back && r.rec.logged("looking for the ExPutt on the network...")) {
      back = true;
      r.device.listen(port);
    }
    if (back) send_beacon(r.beacon_port, R"({"_serverUUID":"dev-1"})");
  };
  r.connect();
  EXPECT_EQ(r.count_logged("no ExPutt at 127.0.0.1 (I/O error: "), 1);
  EXPECT_TRUE(r.rec.logged("), looking for it on the network"));
  // This beacon has no _appVersion, and the log says "unknown" in its place.
  EXPECT_TRUE(r.rec.logged("found the ExPutt at 127.0.0.1 (software unknown)"));
  // One attempt at the remembered address and one at the address found.
  EXPECT_EQ(r.count_logged("connecting to the ExPutt at 127.0.0.1"), 2);
}

TEST(PennickDriver, ConnectFailures) {
  {
    // A configured address that refuses: an I/O error, no discovery.
    Rig r;
    r.device.stop_listening();
    auto c = r.try_connect();
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().to_string().starts_with("I/O error: ")) << c.error().to_string();
    // The system's error stays reachable as the cause.
    EXPECT_TRUE(c.error().source());
    EXPECT_FALSE(r.rec.logged("looking for the ExPutt"));
  }
  {
    // A device that greets but never verifies: 3 s.
    Rig r;
    r.device.verify = false;
    const auto start = r.host.clock;
    auto c = r.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "timed out waiting for the device's handshake reply");
    // The limit is 3 s on the virtual clock; the extra 100 ms leave room for the ticks in between.
    EXPECT_LT(r.host.clock - start, 3100ms);
  }
  {
    Rig r;
    r.device.greet = false;
    auto c = r.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "timed out waiting for the device's greeting");
  }
  {
    Rig r;
    // Stopped before connecting starts: the attempt ends with the same error as one that is
    // interrupted.
    r.stop.stop();
    auto c = r.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().to_string(), "stopped");
  }
  {
    // Stopped while the handshake waits.
    Rig r;
    r.device.verify = false;
    int ticks = 0;
    r.on_tick = [&] {
      // By the 20th tick the handshake is waiting for a verify that never comes, so the stop has
      // to be noticed inside that wait.
      if (++ticks == 20) r.stop.stop();
    };
    auto c = r.try_connect();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), Error(Error::Stopped{}));
  }
  // An address that is not an IP address keeps the driver from being made.
  pennick::config::Config bad;
  bad.address = "putter";
  auto made = pennick::driver::ExPutt::make(bad);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().field, "address");
}

TEST(PennickDriver, ApplyConfigKeepsTheLastReadableAddress) {
  Rig r;
  r.make();
  pennick::config::Config c;
  c.address = "10.0.0.9";
  r.exputt->apply_config(c);
  EXPECT_EQ(r.exputt->ip(), skelder::net::SocketAddr::v4({10, 0, 0, 9}, 0));
  // The unreadable text is taken over as the setting while the parsed address stays at 10.0.0.9.
  // Blank text is readable and means "none", so it does clear the address.
  c.address = "not an address";
  r.exputt->apply_config(c);
  EXPECT_EQ(r.exputt->address(), "not an address");
  EXPECT_EQ(r.exputt->ip(), skelder::net::SocketAddr::v4({10, 0, 0, 9}, 0));
  c.address = " ";
  r.exputt->apply_config(c);
  EXPECT_FALSE(r.exputt->ip());
}

// A search asked for within 10 s of the last one is held, not dropped, and starts by itself when
// the time is up.
TEST(PennickSession, MatSearchesAreHeldTenSecondsApart) {
  Rig r;
  r.ready();
  // The connect's own search starts the 10 s as well, so without this pause the first request
  // could be held.
  r.advance(20s);  // well past the first search
  r.device.clear();
  r.rec.clear();

  r.action();
  // The request alone takes the session out of the armed state, before the search has answered.
  EXPECT_FALSE(armed(r.last_status()));
  r.settle();
  EXPECT_EQ(r.count_logged("finding the mat"), 1);
  EXPECT_TRUE(r.rec.logged("mat found after 0.0s"));
  r.advance(3s);
  // Three seconds after the last search, so 7 remain. The checks below look at 9 s, where nothing
  // has happened, and at 10 s, where the search runs.
  r.action();
  r.settle();
  EXPECT_EQ(r.count_logged("mat search held for 7.0s, after the last one"), 1);
  EXPECT_EQ(r.count_logged("finding the mat"), 1);
  r.advance(6s);
  EXPECT_EQ(r.count_logged("finding the mat"), 1);
  r.advance(1s);
  EXPECT_EQ(r.count_logged("finding the mat"), 2);
  const std::vector<std::string> one{"PM_API_MatchEnded", "sendImage", "resyncToMat", "stopSendImage",
                                     "setDexterityRight", "PM_API_MatchBegin"};
  // Exactly two full searches reached the device; the held request sent nothing early.
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(r.device.requests(), two);
  // The connect's search and the two from this test.
  EXPECT_EQ(r.exputt->counters().mat_searches.load(), 3u);
  EXPECT_TRUE(armed(r.last_status()));
}

TEST(PennickSession, HandHintReFindsTheMat) {
  Rig r;
  r.ready();
  // Lets the 10 s after the connect's search run out, so the new hand is sent at once.
  r.advance(10s);
  r.device.clear();
  // A changed hand needs a whole new search, because the hand is set as a search ends. The session
  // is not armed until the mat is found again.
  r.hints(TurnHints{Handedness::Left, std::nullopt, std::nullopt});
  EXPECT_FALSE(armed(r.last_status()));
  r.settle();
  EXPECT_TRUE(r.rec.logged("hand -> Left, finding the mat"));
  EXPECT_EQ(r.device.requests(), (std::vector<std::string>{"PM_API_MatchEnded", "sendImage", "resyncToMat",
                                                           "stopSendImage", "setDexterityLeft", "PM_API_MatchBegin"}));
  EXPECT_TRUE(armed(r.last_status()));
  // Hints without a hand change nothing.
  r.rec.clear();
  // Club and mode are of no use to this device: the hint causes no event, not even a log line.
  r.hints(TurnHints{std::nullopt, skelder::types::Club::Putter, skelder::types::Mode::Putting});
  EXPECT_TRUE(r.rec.events.empty());
}

TEST(PennickSession, KeepAwakeAfterFiveIdleMinutes) {
  Rig r;
  r.device.answer_mat = false;  // every search ends after its 5 s
  r.connect();
  // 62 steps of 5 s make 310 s: past the 300 s of idling, with time for the new search to run into
  // its own 5 s limit.
  for (int i = 0; i < 62; ++i) {
    // Heartbeats hold off the 10 s silence warning but do not count as use, or the idle time would
    // never add up.
    r.device.notify("Test");  // heartbeats keep the watchdog quiet
    r.advance(5s);
  }
  EXPECT_EQ(r.count_logged("ExPutt idle 5 min, re-finding the mat to keep it awake"), 1);
  const auto logs = r.rec.logs();
  // Compares whole lines, because count_logged matches parts and "re-finding the mat" contains
  // this text.
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "finding the mat"), 1);
  const auto reqs = r.device.requests();
  // The connect's search and the one that keeps the device awake. Both also end in
  // PM_API_MatchBegin, although no mat was found.
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "resyncToMat"), 2);
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "PM_API_MatchBegin"), 2);
}

TEST(PennickSession, SilenceWarnsThenEnds) {
  {
    Rig r;
    r.ready();
    r.rec.clear();
    // Past the 10 s at which silence is first reported, well short of the 90 s at which the
    // session ends.
    r.advance(12s);
    EXPECT_EQ(r.count_logged("no data from the device for 10.0s, waiting up to 90.0s (1 connects, 1 mat searches "
                             "since start)"),
              1);
    EXPECT_TRUE(r.s->is_silent());
    EXPECT_FALSE(armed(r.last_status()));
    r.advance(3s);
    r.device.notify("Test");
    r.settle();
    // The silence is counted from the last data, 12 s plus 3 s, not from the warning.
    EXPECT_TRUE(r.rec.logged("device sent data again after 15.0s of silence"));
    // Data brings back the state from before the silence; no new mat search is needed.
    EXPECT_TRUE(armed(r.last_status()));
    EXPECT_EQ(state_of(r.last_status()), "mat found");
  }
  {
    Rig r;
    r.ready();
    r.device.notify("PuttReady");
    r.settle();
    // At 89 s the session must still step without an error. The last second is added by hand so
    // that the error can be read from step().
    for (int i = 0; i < 89; ++i) r.advance(1s);
    auto last = r.step();
    ASSERT_TRUE(last);
    r.now += 1s;
    auto end = r.step();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), Error(Error::NoData{90s}));
    EXPECT_EQ(end.error().to_string(), "no data from the device for 90s");
    EXPECT_TRUE(r.rec.logged("giving up on the device after 90s without data (1 connects, 1 mat searches since start)"));
    EXPECT_TRUE(r.s->has_failed());
  }
  {
    Rig r;
    r.ready();
    // After PuttShot the session waits 120 s instead of 90, so the 100 s below pass without ending
    // it.
    r.device.notify("PuttShot");
    r.settle();
    r.advance(100s);
    r.now += 20s;
    auto end = r.step();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), Error(Error::NoData{120s}));
  }
}

TEST(PennickSession, DeviceHangingUpEndsTheSession) {
  Rig r;
  r.ready();
  r.device.drop();
  // Starts as a success so that the loop runs. The hang-up crosses a real socket and may take a
  // few steps to show, hence up to 100 tries.
  std::expected<skelder::driver::Activity, Error> got = skelder::driver::Activity::Idle;
  for (int i = 0; i < 100 && got; ++i) got = r.step();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Error(Error::Lost{}));
  EXPECT_EQ(got.error().to_string(), "connection to the device lost");
  EXPECT_TRUE(r.rec.logged("device closed the connection"));
  // A failed session leaves no grace behind.
  r.close();
  // The grace exists for a session that was closed with a goodbye. After a lost connection the
  // next connect need not wait.
  EXPECT_FALSE(r.memory->take_grace(r.now, 3s));
}

TEST(PennickSession, CloseSaysGoodbyeAndTheNextConnectWaits) {
  Rig r;
  r.ready();
  // Left unsettled on purpose: the request has to be still open when close() runs.
  r.action();  // pending when the card stops
  r.device.clear();
  r.close();
  EXPECT_TRUE(r.rec.logged("mat search request dropped at shutdown"));
  EXPECT_TRUE(r.rec.logged("closing the session"));
  // Lets the device read what close() has written; until then its list of requests is empty.
  r.device.service();
  // Just the goodbye, without a trace of the dropped search.
  EXPECT_EQ(r.device.requests(), (std::vector<std::string>{"PM_API_MatchEnded", "N_APP_PAUSE"}));
  EXPECT_TRUE(r.device.ended());

  // Even a new driver sharing the memory waits out the rest of the 3 s.
  r.rec.clear();
  // 1.2 s of the 3 s are over, which leaves the 1.8 s in the log line.
  r.host.clock = r.now + 1200ms;
  // The closing time is kept in the memory that the rig holds, so it outlives the driver that
  // wrote it.
  r.exputt.reset();
  r.connect();
  EXPECT_TRUE(r.rec.logged("waiting 1.8s after closing the last session"));
  EXPECT_EQ(r.phases().front(), "connecting");
  EXPECT_GE(r.host.clock, r.now);
}

TEST(PennickDriver, RetryDelaysAndAlerts) {
  Rig r;
  r.make();
  // One backoff serves the whole test and keeps its state between calls, as does the driver. The
  // calls must stay in this order and their times must not go back.
  skelder::driver::util::Backoff backoff(1s, 15s);
  // Asks for the delay after one failure. An uptime means that a session had been running; without
  // one, the connect itself failed.
  const auto retry = [&](Instant at, std::optional<std::chrono::nanoseconds> uptime, const Error& e) {
    auto ev = r.rec.sink();
    return r.exputt->retry_delay(skelder::driver::RetryInfo<Error>{at, uptime, e, 0}, backoff, ev);
  };
  const Instant t0 = r.host.clock;
  const Error refused = Error::io(std::make_error_code(std::errc::connection_refused));

  // A session ended in silence: at least 15 s from then on.
  EXPECT_EQ(retry(t0, 30s, Error(Error::NoData{90s})), 15s);
  ASSERT_EQ(r.alerts().size(), 1u);
  EXPECT_EQ(r.alerts()[0].message, "ExPutt error: no data from the device for 90s");
  // A refused connect 20 s later is still held to at least 15 s, since the device has not answered
  // since the silence.
  EXPECT_GE(*retry(t0 + 20s, std::nullopt, refused), 15s);
  EXPECT_EQ(r.alerts().size(), 2u);
  EXPECT_TRUE(r.alerts()[1].message.starts_with("ExPutt error: I/O error: "));

  // Two minutes of failed connects: one warning and one alert, then quiet.
  EXPECT_TRUE(retry(t0 + 100s, std::nullopt, refused));
  EXPECT_EQ(r.count_logged("no answer from the device"), 0);
  EXPECT_TRUE(retry(t0 + 141s, std::nullopt, refused));
  EXPECT_EQ(r.count_logged("no answer from the device to 120 s of connection attempts"), 1);
  auto alerts = r.alerts();
  // One alert for each of the four failures so far and one that the device is not answering. From
  // then on further failures raise none.
  ASSERT_EQ(alerts.size(), 5u);
  EXPECT_EQ(alerts[4].message, "The ExPutt is not answering. Check that it is on; if it is, turn it off and on again.");
  EXPECT_TRUE(retry(t0 + 160s, std::nullopt, refused));
  EXPECT_EQ(r.alerts().size(), 5u);

  // A session that ended with another error: three quick retries.
  EXPECT_EQ(retry(t0 + 300s, 60s, Error(Error::Lost{})), 1s);
  EXPECT_EQ(retry(t0 + 301s, std::nullopt, refused), 1s);
  EXPECT_EQ(retry(t0 + 302s, std::nullopt, refused), 1s);
  EXPECT_EQ(retry(t0 + 303s, std::nullopt, refused), 4s);

  // A connect that waited out the close grace only logs its failure.
  r.memory->closed(t0 + 400s);
  // Using up the grace is what marks the next failure as one that followed a close. Without this
  // call it would raise an alert like the others.
  ASSERT_TRUE(r.memory->take_grace(t0 + 401s, 3s));
  const std::size_t before = r.alerts().size();
  retry(t0 + 405s, std::nullopt, refused);
  EXPECT_EQ(r.alerts().size(), before);
  EXPECT_TRUE(r.rec.logged("connect after closing the last session failed: I/O error: "));
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using namespace pennick::testing;

TEST(PennickSession, SlowMatSearchIsWarned) {
  Rig r;
  r.ready();
  // Moves past the 10 s hold, so that the search starts with the action and the 4 s are measured
  // from there.
  r.advance(10s);
  // The device stays quiet, so the MatOK sent by hand below is the one that ends the search: after
  // 4 s, over the 3 s warning and inside the 5 s limit.
  r.device.answer_mat = false;
  r.action();
  r.settle();
  r.advance(4s);
  r.device.notify("MatOK");
  r.settle();
  EXPECT_TRUE(r.rec.logged("mat found after 4.0s"));
  EXPECT_EQ(r.count_logged("mat search took 4.0s, over 3s"), 1);
  // A second MatOK in the same search is not timed again.
  r.device.notify("MatOK");
  r.settle();
  EXPECT_EQ(r.count_logged("mat found after"), 1);
}

TEST(PennickSession, WithoutRawFramesWantedPacketsAreOnlyAudited) {
  Rig r;
  // Set before the session begins, so that not even the connect's packets go out as raw frames.
  r.rec.flags.set_wants_raw(false);
  r.ready();
  r.device.putt("0.5,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  r.until([&] { return r.rec.bodies<skelder::kinds::ShotFinished>().size() == 1; });
  EXPECT_TRUE(r.rec.bodies<skelder::types::RawFrame>().empty());
  // The audit line does not depend on raw frames being wanted. 7b is the opening brace of the
  // packet's JSON.
  EXPECT_TRUE(r.rec.logged("rx PuttResult 7b"));  // the trace audit, bytes in hex
  // With the host at info and no raw frames wanted, nothing is recorded.
  r.rec.flags.set_min_level(skelder::driver::events::Level::Info);
  r.settle();
  EXPECT_FALSE(r.s->client().recording());
}

}  // namespace
