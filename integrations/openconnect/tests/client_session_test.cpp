// The Open Connect client against a small fake simulator on loopback, on the
// host's virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "oc_rig.hpp"
#include "openconnect/client/session.hpp"
#include "openconnect/local.hpp"

namespace {

using namespace std::chrono_literals;
using namespace oc_rig;
namespace api = brivane::openconnect::client::api;
namespace session = brivane::openconnect::client::session;
using session::Client;
using skelder::driver::Activity;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;
using skelder::types::ShotKey;

// A simulator's listener and the connection it accepted.
struct ClientSessionRig {
  // Port 0 lets the system choose a free port. This member must stay above client, whose
  // initializer calls config() and reads the address from here.
  TcpListener listener = *TcpListener::bind(SocketAddr::loopback_v4(0));
  FakeHost host;
  Recorder rec;
  skelder::driver::util::Stop stop;
  Client client = *Client::make(config());
  // Empty until connect() succeeds. Declared after client, so it is destroyed before it.
  std::optional<session::Session> s;
  TcpStream sim;
  // Zero point for the times given to step(), set anew by each connect().
  Instant t0;

  brivane::openconnect::client::Config config() {
    brivane::openconnect::client::Config c;
    c.address = listener.local()->to_string();
    c.actor_id = "oc.0";
    return c;
  }

  // Returns the result unchecked, for tests that expect the connect to fail; connect() builds on
  // it. The sink has to outlive the context that refers to it.
  std::expected<skelder::driver::Connected<session::Session>, session::Error> try_connect() {
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    return client.connect(ctx);
  }

  // Connects first and accepts afterwards in the same thread. That works because the system
  // completes the connection in the listener's queue before accept is called.
  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    s.emplace(std::move(c->session));
    // Taken after the connect, whose waits can move the virtual clock.
    t0 = host.clock;
    auto accepted = listener.accept(5s);
    ASSERT_TRUE(accepted.has_value());
    sim = std::move(*accepted);
  }

  // Runs one step at a time counted from t0. The time is handed in, so deadlines are hit to the
  // millisecond without sleeping. A failed step is recorded as a test failure and then counts as
  // Idle.
  Activity step(std::chrono::nanoseconds at) {
    auto ev = rec.sink();
    auto r = s->step(t0 + at, ev);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return r.value_or(Activity::Idle);
  }
  // Delivers a message as coming from the current origin, which tests change to play a peer.
  void bus(SkpMessage m) {
    auto ev = rec.sink();
    ASSERT_TRUE(s->bus(m, origin, ev).has_value());
  }
  // A completed shot of the launch monitor "lm" with its own number.
  void shot(std::uint32_t number, bool with_launch = true) {
    shot_with(number, with_launch ? std::optional(launch()) : std::nullopt);
  }
  // Plain values that pass the range checks. Tests change single fields to make a shot that is
  // refused or easy to recognise.
  static skelder::types::Launch launch() {
    skelder::types::Launch l;
    l.launch_speed = skelder::units::Velocity::MilesPerHour(150);
    l.launch_elevation = 12;
    l.launch_azimuth = 1;
    l.backspin_rpm = 3000;
    l.sidespin_rpm = 100;
    return l;
  }
  // Plays the messages of a whole shot in order: trigger, the optional parts, then finished, which
  // completes it.
  void shot_with(std::uint32_t number, std::optional<skelder::types::Launch> l,
                 std::optional<skelder::types::FaceImpact> impact = std::nullopt) {
    // The running count keeps the id unique even when a test uses the same shot number again, as
    // the flooding test does.
    const ShotKey key{"shot-" + std::to_string(number) + "-" + std::to_string(++shots), number};
    bus(SkpMessage::make(actor, SkpBody(skelder::kinds::ShotTrigger{key, std::nullopt})));
    if (l) bus(SkpMessage::make(actor, SkpBody(skelder::kinds::ShotLaunch{key, *l})));
    if (impact) bus(SkpMessage::make(actor, SkpBody(skelder::kinds::ShotImpact{key, *impact})));
    bus(SkpMessage::make(actor, SkpBody(skelder::kinds::ShotFinished{key})));
  }
  void answer(std::string_view text) { ASSERT_TRUE(sim.write_all(text).has_value()); }
  // Reads the messages with the strict reader, so a malformed one fails the test at once. Tests
  // also call it just to discard what has arrived so far.
  std::vector<api::GsProMessage> sent() {
    std::vector<api::GsProMessage> out;
    for (const auto& text : read_objects(sim)) {
      auto m = api::read_message(text);
      EXPECT_TRUE(m.has_value()) << text;
      if (m) out.push_back(*m);
    }
    return out;
  }
  int shots = 0;
  // The sender of the shots, and where its messages come from (none: the hub).
  std::string actor = "lm";
  std::string origin;
};

// Status of a launch monitor. It counts as ready when the list of blockers is empty.
SkpMessage monitor(std::vector<std::string> blockers) {
  auto actor = skelder::kinds::BusActor::make("LM", 2.0).with_role("launch_monitor");
  actor.blockers = std::move(blockers);
  return SkpMessage::make("lm", SkpBody(actor));
}

TEST(OpenConnectClient, HeartbeatsAboutASecondAfterConnectThenEveryTenSeconds) {
  ClientSessionRig r;
  r.connect();
  // The deadline is checked from both sides: nothing is sent at 999 ms, the first heartbeat goes
  // at 1 s.
  EXPECT_EQ(r.step(0ms), Activity::Idle);
  EXPECT_EQ(r.step(999ms), Activity::Idle);
  EXPECT_TRUE(r.sent().empty());

  EXPECT_EQ(r.step(1s), Activity::Busy);
  auto first = r.sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].shot_data_options.is_heart_beat);
  // No monitor has been seen on the bus yet, which is told as not ready and no ball detected.
  EXPECT_FALSE(first[0].shot_data_options.launch_monitor_is_ready);
  EXPECT_FALSE(first[0].shot_data_options.launch_monitor_ball_detected);
  EXPECT_EQ(r.rec.row("monitor_ready"), "false");

  // One millisecond short of ten seconds after the first heartbeat, which went out at 1 s.
  EXPECT_EQ(r.step(10999ms), Activity::Idle);
  EXPECT_TRUE(r.sent().empty());
  EXPECT_EQ(r.step(11s), Activity::Busy);
  ASSERT_EQ(r.sent().size(), 1u);  // a heartbeat, and never a readiness message
}

// A readiness message goes out on a change only, not on each status that the monitor sends.
TEST(OpenConnectClient, ReadinessFollowsTheLaunchMonitor) {
  ClientSessionRig r;
  r.connect();
  r.step(1s);  // first heartbeat
  (void)r.sent();

  r.bus(monitor({"not_armed"}));
  // The heartbeat has already said not ready, and a blocked monitor changes nothing about that.
  EXPECT_EQ(r.step(2s), Activity::Idle);  // still not ready: nothing to tell
  r.bus(monitor({}));
  EXPECT_EQ(r.step(3s), Activity::Busy);
  auto ready = r.sent();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_FALSE(ready[0].shot_data_options.is_heart_beat);
  EXPECT_TRUE(ready[0].shot_data_options.launch_monitor_is_ready);
  // The ball flag follows readiness; the status message says nothing about a ball.
  EXPECT_TRUE(ready[0].shot_data_options.launch_monitor_ball_detected);
  EXPECT_EQ(r.rec.row("monitor_ready"), "true");

  // A monitor that disappears from the bus counts as not ready, and the simulator is told so at
  // the next step.
  r.bus(SkpMessage::make("lm", SkpBody(skelder::message::StateRemoval{skelder::message::StateKind::BusActor, {}})));
  r.step(4s);
  auto gone = r.sent();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_FALSE(gone[0].shot_data_options.launch_monitor_is_ready);
  EXPECT_EQ(r.rec.row("monitor_ready"), "false");
}

// The ShotNumber is the shot's own number if that is above the last one sent, otherwise the last
// one plus 1.
TEST(OpenConnectClient, ShotsLeaveSpacedWithRisingNumbersAcrossReconnects) {
  ClientSessionRig r;
  r.connect();
  r.step(1s);
  (void)r.sent();

  r.shot(9);
  // Not above 9, so it goes out as 10. The 12 that follows is above 10 and is kept.
  r.shot(5);
  r.shot(12);
  r.shot(1, /*with_launch=*/false);  // no data: dropped, no number used
  EXPECT_EQ(r.step(2s), Activity::Busy);
  // One shot leaves per step at most, and 250 ms must lie between two of them. At 249 ms the
  // second still waits.
  EXPECT_EQ(r.step(2s + 249ms), Activity::Idle);  // within 250 ms of the last shot
  EXPECT_EQ(r.step(2s + 250ms), Activity::Busy);
  EXPECT_EQ(r.step(2s + 500ms), Activity::Busy);
  // One more step after the third shot, to show that the shot without data does not follow late.
  r.step(2s + 750ms);
  std::vector<std::uint32_t> numbers;
  for (const auto& m : r.sent()) {
    EXPECT_TRUE(m.shot_data_options.contains_ball_data);
    numbers.push_back(m.shot_number);
  }
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{9, 10, 12}));
  EXPECT_TRUE(r.rec.logged("shot #5 from 'lm' sent as ShotNumber 10 (last sent 9)"));
  EXPECT_TRUE(r.rec.logged("has no data (no read), not sent"));
  EXPECT_TRUE(r.rec.logged("-> shot #9: 150.0mph 12.0vla 1.0hla"));
  // Each shot's bytes are reported as a keyed shot.raw.
  const auto frames = r.rec.bodies<skelder::types::RawFrame>();
  // Only frames that carry a shot key are counted, so other traffic such as the heartbeat does not
  // matter.
  int keyed = 0;
  for (const auto& f : frames) keyed += f.key.has_value() ? 1 : 0;
  EXPECT_EQ(keyed, 3);
  EXPECT_EQ(r.client.last_sent(), 12u);

  // A new session of the same driver counts on.
  auto ev = r.rec.sink();
  // Ends the session but keeps the client, which holds the last number sent. That is why the count
  // survives a reconnect.
  r.s->close(ev);
  r.connect();
  r.shot(1);
  r.step(0ms);
  auto after = r.sent();
  ASSERT_EQ(after.size(), 1u);
  // The shot's own number 1 is below 12, so it becomes 13.
  EXPECT_EQ(after[0].shot_number, 13u);
}

// Such shots are refused as a whole, each with an alert, and not sent with the bad value cut to
// its limit.
TEST(OpenConnectClient, ShotsWithAValueNoBallCanHaveAreNotSent) {
  ClientSessionRig r;
  r.connect();
  r.step(1s);
  (void)r.sent();
  auto fast = ClientSessionRig::launch();
  // Finite, so it is not treated as an absent value the way NaN is. Only the range check stops it.
  fast.launch_speed = skelder::units::Velocity::MilesPerHour(1e308);
  auto clamped = ClientSessionRig::launch();  // spin at the bound of its 32 bits
  clamped.backspin_rpm = 2147483647;
  clamped.sidespin_rpm = -2147483647 - 1;
  skelder::types::FaceImpact off_face;
  off_face.lateral = skelder::units::Distance::Millimeters(-500);
  r.shot_with(1, fast);
  r.shot_with(2, clamped);
  r.shot_with(3, ClientSessionRig::launch(), off_face);
  r.shot(4);
  // The steps are further apart than the shot spacing, so a refused shot still in the queue would
  // have time to leave. They end before the second heartbeat, so one message in all is the exact
  // count.
  for (auto at : {2s, 3s, 4s}) r.step(at);
  const auto sent = r.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ball_data.speed, 150);
  const auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].message,
            "shot #1 from 'lm' not sent to the simulator: launch_speed 1e+308 mph is outside 0 to 300 mph");
  // The sidespin is out of range as well, but the alert names only the first value found.
  EXPECT_EQ(alerts[1].message, "shot #2 from 'lm' not sent to the simulator: backspin_rpm 2147483647 rpm is outside "
                               "-30000 to 30000 rpm");
  EXPECT_EQ(alerts[2].message,
            "shot #3 from 'lm' not sent to the simulator: impact.lateral -500 mm is outside -100 to 100 mm");
}

// Past the cap the oldest waiting shots go, told in one line when they
// begin to go and in one with their count once the queue is emptied.
TEST(OpenConnectClient, QueueOfUnsentShotsIsCapped) {
  ClientSessionRig r;
  r.connect();
  // No step runs in between, so nothing leaves and all 67 shots meet a queue that holds 64.
  for (std::uint32_t i = 1; i <= session::kMaxPending + 3; ++i) r.shot(i);
  EXPECT_EQ(r.s->pending(), session::kMaxPending);
  // Counts the lines of both kinds, the one at the start of the loss and the one with the total,
  // since they begin alike.
  const auto told = [&] {
    return std::ranges::count_if(r.rec.logs(), [](const std::string& l) { return l.starts_with("too many shots"); });
  };
  EXPECT_TRUE(r.rec.logged("'lm' has the most waiting (64 of 64) and loses its oldest until the queue is emptied, "
                           "first shot #1 from 'lm'"));
  EXPECT_EQ(told(), 1);
  std::vector<std::uint32_t> numbers;
  // One step more than there are shots, so that the queue has surely been found empty by the end.
  for (std::size_t i = 0; i <= session::kMaxPending; ++i) {
    r.step(250ms * i);
    for (const auto& m : r.sent()) {
      // The steps span 16 s, in which heartbeats fall due too. They share the connection and are
      // passed over.
      if (!m.shot_data_options.is_heart_beat) numbers.push_back(m.shot_number);
    }
  }
  ASSERT_EQ(numbers.size(), session::kMaxPending);
  // Shots 1 to 3 were dropped, so the first to leave is 4 and the newest is still there.
  EXPECT_EQ(numbers.front(), 4u);
  EXPECT_TRUE(r.rec.logged("too many shots waiting to be sent: lost 3 shot(s) of 'lm'"));
  EXPECT_EQ(told(), 2);
}

// Shots with no data, however many, are told in two lines: when a run of
// them begins, and with its count once none came for 5 s.
TEST(OpenConnectClient, ARunOfShotsWithNoDataIsToldInTwoLines) {
  ClientSessionRig r;
  r.connect();
  // Far more than the queue holds. Shots without data take no place in it, as the pending count of
  // 0 confirms.
  for (std::uint32_t i = 1; i <= 1000; ++i) r.shot(i, /*with_launch=*/false);
  const auto told = [&] {
    return std::ranges::count_if(r.rec.logs(), [](const std::string& l) { return l.find("no data") != std::string::npos; });
  };
  r.step(1s);
  // After a second only the opening line is there, however many shots came.
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(r.s->pending(), 0u);
  // Past the five quiet seconds, so the run counts as over and its total is told.
  r.step(6s);
  EXPECT_TRUE(r.rec.logged("no data (no read), not sent: 1000 shot(s) of 'lm'"));
  EXPECT_EQ(told(), 2);
}

// A peer that floods the queue with shots of many actors loses its own
// oldest, never the shots of a monitor from another source.
TEST(OpenConnectClient, AFloodingPeerLosesItsOwnShotsNeverAMonitors) {
  ClientSessionRig r;
  r.connect();
  skelder::types::Launch flood = ClientSessionRig::launch();
  // The speed marks the sender: 100 mph for the flood, 150 mph for the monitor.
  flood.launch_speed = skelder::units::Velocity::MilesPerHour(100);
  for (std::uint32_t i = 1; i <= 5; ++i) {
    r.actor = "lm";
    r.origin = "";
    r.shot(i);
    // The origin is what ties the flood together. Its 64 actor names would otherwise each look
    // like a small sender of their own.
    r.origin = "peer 7";
    for (std::uint32_t n = 0; n < 100; ++n) {
      r.actor = "fl-" + std::to_string(n % 64);
      r.shot_with(1000 + n, flood);
    }
  }
  EXPECT_EQ(r.s->pending(), session::kMaxPending);
  EXPECT_TRUE(r.rec.logged("peer 7 has the most waiting"));
  int monitors = 0;
  for (std::size_t i = 0; i <= session::kMaxPending; ++i) {
    r.step(250ms * i);
    // Adds 1 for each shot message near 150 mph. Heartbeats are excluded first.
    for (const auto& m : r.sent()) monitors += !m.shot_data_options.is_heart_beat && std::abs(m.ball_data.speed - 150.0) < 1;
  }
  EXPECT_EQ(monitors, 5);
  // 5 monitor shots and 500 from the peer make 505. With 64 kept, 441 are lost, and all of them
  // are charged to the peer.
  EXPECT_TRUE(r.rec.logged("too many shots waiting to be sent: lost 441 shot(s) of peer 7"));
}

TEST(OpenConnectClient, ResponsesSplitOrConcatenatedAreAllRead) {
  ClientSessionRig r;
  r.connect();
  // Half a response, then the rest: read once, when whole.
  r.answer(R"({"Code":200,"Mess)");
  // Waits until the bytes have arrived, for they travel in real time. Only then does the missing
  // response row prove that half a text is kept without being taken for an error.
  step_until(*r.s, r.t0, r.rec, [&] { return !r.rec.kinds().empty(); });  // the inbound frame
  EXPECT_EQ(r.rec.row("response"), "");
  EXPECT_FALSE(r.rec.logged("parse error"));
  r.answer(R"(age":"Shot received  "})");
  step_until(*r.s, r.t0, r.rec, [&] { return !r.rec.row("response").empty(); });
  // The blanks at the end of the message are gone in the row.
  EXPECT_EQ(r.rec.row("response"), "200 Shot received");

  // Two in one read: a 200, then the player information.
  r.rec.clear();
  r.answer(R"({"Code":200,"Message":"ok"} {"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"LH","Club":"I7"}})");
  step_until(*r.s, r.t0, r.rec, [&] { return !r.rec.row("handed").empty(); });
  // Both responses came in one write. The row shows the later one.
  EXPECT_EQ(r.rec.row("response"), "201 GSPro Player Information");
  // The wire writes the club as I7, the bus as 7I.
  EXPECT_EQ(r.rec.row("club"), "7I");
  EXPECT_EQ(r.rec.row("handed"), "lh");
  auto selects = r.rec.bodies<skelder::kinds::GolferSelect>();
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].ref, "select-1");
  EXPECT_EQ(selects[0].club.value(), skelder::types::Club::Iron7);
  EXPECT_EQ(selects[0].handedness, skelder::types::Handedness::Left);
  EXPECT_FALSE(selects[0].mode.has_value());

  // Only a hand: the club is kept; an unknown club code is ignored with an alert.
  r.rec.clear();
  // Player information with a club code that cannot be read. The hand is still used, and the club
  // stays the one selected last.
  r.answer(R"({"Code":201,"Message":"p","Player":{"Handed":"RH","Club":"ZZ"}})");
  step_until(*r.s, r.t0, r.rec, [&] { return !r.rec.row("handed").empty(); });
  selects = r.rec.bodies<skelder::kinds::GolferSelect>();
  ASSERT_EQ(selects.size(), 1u);
  // Clearing the recorder does not reset the numbering of selections.
  EXPECT_EQ(selects[0].ref, "select-2");
  EXPECT_EQ(selects[0].club.value(), skelder::types::Club::Iron7);
  EXPECT_EQ(selects[0].handedness, skelder::types::Handedness::Right);
  EXPECT_TRUE(r.rec.logged("unknown club code 'ZZ', ignoring"));

  // No JSON: logged and alerted; the session goes on.
  r.rec.clear();
  // The brace at the end could be the start of a response, so it is kept waiting and gives no
  // second error.
  r.answer("nonsense{");
  step_until(*r.s, r.t0, r.rec, [&] { return r.rec.logged("<- parse error: "); });
  const auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].message.starts_with("Could not parse GSPro response: ")) << alerts[0].message;
}

TEST(OpenConnectClient, BadBytesAreDroppedAndTheResponseAfterThemRead) {
  // These break in different ways. The third is valid JSON with a wrong type. The open string
  // takes the response's first brace as its content, so reading must resume at a brace inside the
  // bad value. The last two are correct JSON so far, with the good response nested in them, and it
  // must still be found.
  const std::vector<std::string> garbage = {"nonsense", "}{", "{\"Code\":\"x\"}", "[", "\"", "{\"a\":\"",
                                            "{\"a\":", "{\"a\":["};
  for (const auto& bad : garbage) {
    SCOPED_TRACE(bad);
    // A new rig for each case, so that leftover bytes cannot reach the next one.
    ClientSessionRig r;
    r.connect();
    r.answer(bad + R"({"Code":200,"Message":"after"})");
    step_until(*r.s, r.t0, r.rec, [&] { return !r.rec.row("response").empty(); });
    EXPECT_EQ(r.rec.row("response"), "200 after");
    EXPECT_TRUE(r.rec.logged("<- parse error: "));
  }
}

TEST(OpenConnectClient, WarnsOnceWhenTheSimulatorDoesNotAnswerAShot) {
  ClientSessionRig r;
  r.connect();
  r.shot(1);
  // Sends the shot at time 0, which starts the wait for an answer.
  r.step(0ms);
  r.step(999ms);
  EXPECT_FALSE(r.s->warned());
  // The warning comes one second after the shot, not at 999 ms.
  r.step(1s);
  EXPECT_EQ(r.rec.row("error"), std::string(session::kNotReading));
  r.step(3s);
  int warnings = 0;
  // Compares whole log lines, so the step at 3 s would add to the count if it warned again.
  for (const auto& l : r.rec.logs()) warnings += l == session::kNotReading ? 1 : 0;
  EXPECT_EQ(warnings, 1);

  // Player information can arrive unasked and confirms no shot, so only a 200 ends the warning.
  r.answer(R"({"Code":201,"Message":"GSPro Player Information"})");  // no 200: still warned
  step_until(*r.s, r.t0 + 3s, r.rec, [&] { return !r.rec.row("response").empty(); });
  EXPECT_TRUE(r.s->warned());
  r.answer(R"({"Code":200,"Message":"Shot received"})");
  step_until(*r.s, r.t0 + 3s, r.rec, [&] { return !r.s->warned(); });
  EXPECT_EQ(r.rec.row("error"), "none");
}

TEST(OpenConnectClient, SimulatorClosingEndsTheSession) {
  ClientSessionRig r;
  r.connect();
  r.sim.close();
  std::optional<session::Error> failed;
  // The close reaches the client in real time while the virtual clock stands still. So the same
  // time is stepped up to 2000 times, with a millisecond of real sleep between tries, until a step
  // fails.
  for (int i = 0; i < 2000 && !failed; ++i) {
    auto ev = r.rec.sink();
    auto res = r.s->step(r.t0, ev);
    if (!res) failed = res.error();
    else std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->to_string(), "I/O error: connection closed by the simulator");
}

TEST(OpenConnectClient, OwnBackoffNeverGivesUp) {
  ClientSessionRig r;
  // The runner's own backoff would allow 15 s. It is passed in to show that the client does not
  // follow it.
  skelder::driver::util::Backoff runner(1s, 15s);
  auto ev = r.rec.sink();
  const session::Error e = session::Error::stopped();
  std::vector<std::chrono::nanoseconds> delays;
  // An empty uptime stands for an attempt that never got a session. The last entry was connected
  // for 10 s.
  for (std::optional<std::chrono::nanoseconds> uptime :
       {std::optional<std::chrono::nanoseconds>{}, {}, {}, {}, std::optional<std::chrono::nanoseconds>(10s)}) {
    const skelder::driver::RetryInfo<session::Error> info{r.host.clock, uptime, e, 1};
    delays.push_back(*r.client.retry_delay(info, runner, ev));
  }
  // The delay grows from 1 s to 2 s and is capped at 3 s. A long enough connection starts it again
  // at 1 s.
  EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{1s, 2s, 3s, 3s, 1s}));
  EXPECT_TRUE(r.rec.bodies<skelder::kinds::BusAlert>().empty());
}

TEST(OpenConnectClient, AddressMustBeNumeric) {
  brivane::openconnect::client::Config c;
  // A host name is refused when the client is made, before any connection is tried, because names
  // are not looked up.
  c.address = "localhost:921";
  auto made = Client::make(c);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:921");
}

// Shows that a client which is already connected can still be turned away while it waits to
// settle.
TEST(OpenConnectClient, ConnectReportsTheRefusalLeftOnItsRegistration) {
  ClientSessionRig r;
  // The "server" accepts the connection and refuses the client once it has
  // registered, during its settle wait. The host's waits take no time, so
  // each tick gives the kernel a little real time to queue the connection;
  // a refusal of a client not registered yet would be lost.
  bool accepted = false;
  // Both flags let the work of one tick be spread over several: accept first, refuse later, and
  // each just once.
  bool refused = false;
  r.host.on_tick = [&] {
    if (refused) return;
    if (!accepted) {
      // Waits up to 20 ms of real time. If nothing has arrived, the next tick tries again.
      if (auto peer = r.listener.accept(std::chrono::milliseconds(20))) {
        r.sim = std::move(*peer);
        accepted = true;
      }
    }
    // The address of the accepted connection's peer is the client's own end, under which it
    // registers itself.
    if (accepted && brivane::openconnect::local::client_at(*r.sim.peer()).has_value()) {
      brivane::openconnect::local::refuse(*r.sim.peer(), "refused: it is me");
      refused = true;
    }
  };
  // Calls try_connect directly, since connect() would fail the test on the refusal that is
  // expected here.
  auto c = r.try_connect();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), session::Error::Kind::Refused);
  // The text given to refuse() reaches the caller unchanged, without the prefix that I/O errors
  // carry.
  EXPECT_EQ(c.error().to_string(), "refused: it is me");
  // The failed connect dropped its registration.
  EXPECT_FALSE(brivane::openconnect::local::client_at(*r.sim.peer()).has_value());
}

}  // namespace
