// Pureplay Connect session against a small fake Pureplay on loopback: the
// Hello, the link, pings and readiness, club and shot-context requests,
// strict mode, shots, bad frames and the driver's connect and retry.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pureplay/connect/session.hpp"

namespace {

namespace pc = brivane::pureplay::connect;
namespace codec = pc::codec;
namespace kinds = skelder::kinds;
namespace types = skelder::types;
using namespace std::chrono_literals;
using skelder::driver::Activity;
using skelder::driver::Instant;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Events;
using skelder::driver::events::HostFlags;
using skelder::driver::events::Level;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;

// Every event a driver emits.
struct Recorder {
  std::vector<DeviceEvent> events;
  void operator()(DeviceEvent e) { events.push_back(std::move(e)); }

  std::vector<std::string> logs(Level level) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      // The level is tested only after the pointer, since get_if gives null for events of another
      // kind.
      if (const auto* l = e.get_if<DeviceEvent::Log>(); l && l->level == level) out.push_back(l->text);
    }
    return out;
  }
  bool logged(Level level, std::string_view text) const {
    // The copy needs a name: find returns an iterator into it, which is compared with its end. The
    // match is on the whole text, not a part of it.
    const auto all = logs(level);
    return std::ranges::find(all, text) != all.end();
  }
  template <class T>
  std::vector<T> bodies() const {
    // Copies come out in the order of emission, so a test can index them. A result is a snapshot
    // and must be fetched again after further steps.
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        if (const auto* t = b->body.get_if<T>()) out.push_back(*t);
      }
    }
    return out;
  }
  // The telemetry rows reported so far, later values winning.
  std::map<std::string, std::string> rows() const {
    std::map<std::string, std::string> out;
    for (const auto& e : events) {
      if (const auto* c = e.get_if<DeviceEvent::StatusChange>()) {
        if (const auto* t = std::get_if<skelder::driver::events::StatusChange::Telemetry>(&c->change.change)) {
          // Assignment overwrites the earlier value of a key, so a test sees the latest state. A
          // key that was never reported makes at() throw.
          for (const auto& [k, v] : t->rows) out[k] = v;
        }
      }
    }
    return out;
  }
  std::vector<std::string_view> phases() const {
    std::vector<std::string_view> out;
    for (const auto& e : events) {
      if (const auto* p = e.get_if<DeviceEvent::Phase>()) out.push_back(p->text);
    }
    return out;
  }
};

std::optional<types::Source> kMeasured = types::Source::Measured;

SkpMessage monitor(std::string id, std::string name, std::optional<types::Source> source = kMeasured,
                   std::optional<std::uint8_t> battery = std::nullopt, std::vector<std::string> blockers = {}) {
  kinds::DeviceInfo device;
  device.source = source;
  device.battery_pct = battery;
  // The role marks the actor as a launch monitor. Sending the same id again with other values
  // replaces what the session knew of it, as the readiness test does.
  auto actor = kinds::BusActor::make(std::move(name), 2.0).with_role("launch_monitor").with_device(device);
  // An empty list means nothing keeps the monitor from being ready.
  actor.blockers = std::move(blockers);
  return SkpMessage::make(std::move(id), SkpBody(std::move(actor)));
}

// Text and number both come from n, so equal n gives equal keys. That is what joins the separate
// messages of one shot: key(9) is "shot-9" with number 9.
types::ShotKey key(std::uint32_t n) { return types::ShotKey{"shot-" + std::to_string(n), n}; }

class PureplaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, so runs do not collide on a fixed one.
    auto l = TcpListener::bind(SocketAddr::loopback_v4(0));
    ASSERT_TRUE(l);
    listener = std::move(*l);
    // The connect completes before accept is called because the listening socket queues it, so one
    // thread can do both in turn.
    auto c = TcpStream::connect(*listener.local(), 2s);
    ASSERT_TRUE(c);
    auto s = listener.accept(2s);
    ASSERT_TRUE(s);
    server = std::move(*s);
    // step must return when there is nothing to read; a blocking socket would hang the test's only
    // thread.
    ASSERT_TRUE(c->set_nonblocking(true));
    ASSERT_TRUE(c->set_nodelay(true));
    // The number is taken before the stream moves into the session. It stays the session's
    // descriptor and is used here only for polling and socket options.
    client_fd = c->fd();
    // emplace destroys an earlier session first, so SetUp can be called again within a test for a
    // fresh link. The recorder and the alert cell carry over.
    session.emplace(std::move(*c), skelder::driver::DeviceIdentity("127.0.0.1:9760"), alert, t0);
    // Some tests look for Debug lines and for raw frames, so both are let through here.
    flags.set_min_level(Level::Trace);
    flags.set_wants_raw(true);
  }

  Instant at(double seconds) const {
    // A floating-point duration does not convert to the clock's ticks by itself, hence the cast.
    // at(4.999) is 4.999 s after t0.
    return t0 + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
  }

  // Time is whatever the test passes in, so timeouts of many seconds are checked without sleeping.
  std::expected<Activity, pc::Error> step(double seconds) { return session->step(at(seconds), events); }

  void bus(const SkpMessage& msg) { ASSERT_TRUE(session->bus(msg, events)); }

  // Writes bytes from the fake Pureplay and waits until the session can read
  // them.
  void push_raw(const codec::Bytes& bytes) {
    ASSERT_TRUE(server.write_all(std::span<const std::uint8_t>(bytes), 2s));
    pollfd p{client_fd, POLLIN, 0};
    // Written bytes need a moment to cross loopback. Without this wait, of up to 5 s, the
    // non-blocking step could run first and find nothing.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }
  void push(const codec::Message& msg) { push_raw(msg.to_frame()); }

  // Pushes the message and steps once.
  std::expected<Activity, pc::Error> deliver(const codec::Message& msg, double seconds) {
    push(msg);
    return step(seconds);
  }

  // The next frame the session wrote, as the fake Pureplay reads it.
  codec::Frame next_frame() {
    for (;;) {
      // Buffered frames go first: one read may bring several, and the rest stay in the inbox for
      // later calls, in order.
      if (auto f = inbox.next_frame()) return *f;
      std::array<std::uint8_t, 4096> buf{};
      auto n = server.read_some(buf, 5s);
      if (!n || *n == 0) {
        // ASSERT macros need a function returning void, so the failure is recorded and an empty
        // frame returned instead.
        ADD_FAILURE() << "no frame from the session";
        return {};
      }
      inbox.push(std::span<const std::uint8_t>(buf.data(), *n));
    }
  }
  codec::Message next_message() {
    const codec::Frame f = next_frame();
    auto m = codec::Message::decode(f.type, f.payload);
    if (!m) {
      ADD_FAILURE() << m.error().to_string();
      // The stand-by Ping lets the caller go on; the test has already been marked as failed.
      return codec::Ping{};
    }
    return *m;
  }
  template <class T>
  T next() {
    const codec::Message m = next_message();
    // The pointer looks into m, so m must stay alive until the value has been copied out by the
    // return.
    const T* t = std::get_if<T>(&m.value);
    if (t == nullptr) {
      ADD_FAILURE() << "expected another message than " << m.name();
      return T{};
    }
    return *t;
  }

  // Sends Hello, links with a good HelloAck and takes the first ReadyState.
  void link(double seconds = 0) {
    // The session writes Hello on its first step and is linked only after a HelloAck. Both replies
    // are read here, so that a later next() does not find an old Hello or ReadyState in front of
    // its own frame.
    ASSERT_EQ(step(seconds), Activity::Busy);
    (void)next<codec::Hello>();
    ASSERT_TRUE(deliver(codec::HelloAck{1}, seconds));
    ASSERT_TRUE(session->linked());
    (void)next<codec::ReadyState>();
  }

  // A ping answered: the readiness the session reports at that instant.
  codec::Heartbeat ping(double seconds) {
    EXPECT_TRUE(deliver(codec::Ping{}, seconds));
    // If the ping also changes the readiness, a ReadyState follows the Heartbeat and is left
    // unread; the test must take it before expecting another message.
    return next<codec::Heartbeat>();
  }

  // A completed shot from the actor, fed through the bus.
  void shot(const std::string& from, std::uint32_t n, types::Launch launch,
            std::optional<types::ClubData> club = std::nullopt) {
    // The parts share one sender and one key. The finish message completes the shot, which then
    // waits in the session until the next step sends or drops it.
    bus(SkpMessage::make(from, SkpBody(kinds::ShotTrigger{key(n), std::nullopt})));
    bus(SkpMessage::make(from, SkpBody(kinds::ShotLaunch{key(n), launch})));
    if (club) bus(SkpMessage::make(from, SkpBody(kinds::ShotClub{key(n), *club})));
    bus(SkpMessage::make(from, SkpBody(kinds::ShotFinished{key(n)})));
  }

  // Starting well past the clock's zero keeps each test instant apart from a default Instant.
  Instant t0 = Instant{} + 1000s;
  TcpListener listener;
  TcpStream server;
  int client_fd = -1;
  // Declared before the session and kept outside it, so that it outlives the session and the time
  // of the last alert survives a new one.
  pc::Session::AlertCell alert{std::nullopt};
  std::optional<pc::Session> session;
  codec::FrameReader inbox;
  Recorder recorder;
  HostFlags flags;
  // Members are initialised in order of declaration, so recorder and flags must stay above this
  // one.
  Events events{recorder, flags};
};

// Total spin comes without an axis, so the mapper adds back spin: these three values go out as
// four fields.
types::Launch drive() {
  types::Launch l;
  l.launch_speed = types::Velocity::MilesPerHour(150);
  l.launch_elevation = 11.0;
  l.total_spin_rpm = 2500;
  return l;
}

TEST_F(PureplaySession, HelloNamesTheOneLaunchMonitor) {
  // The monitor must be known before the first step, as that step writes the Hello with its name
  // and features.
  bus(monitor("mevo", " Mevo+ ", kMeasured, 80));
  ASSERT_EQ(step(0), Activity::Busy);
  const auto hello = next<codec::Hello>();
  EXPECT_EQ(hello.protocol_version, 1);
  // The battery feature is offered because this monitor reports a charge of 80.
  EXPECT_EQ(hello.features, codec::kFeatureBattery);
  // The spaces around the actor's name are trimmed before it goes into the brackets.
  EXPECT_EQ(hello.client_name, "brivane (Mevo+)");
  EXPECT_EQ(hello.client_version, "0.3.1");
  // Each frame sent is also put on the bus as a raw frame; so far that is the Hello alone.
  const auto wire = recorder.bodies<types::RawFrame>();
  ASSERT_EQ(wire.size(), 1U);
  EXPECT_EQ(wire[0].label, "Hello");
  EXPECT_EQ(wire[0].dir, types::RawDir::Tx);
  // The first step only writes: nothing after it until the HelloAck.
  EXPECT_EQ(step(1), Activity::Idle);
}

TEST_F(PureplaySession, HelloWithTwoMonitorsIsPlain) {
  bus(monitor("a", "A", kMeasured, 80));
  bus(monitor("b", "B"));
  ASSERT_TRUE(step(0));
  const auto hello = next<codec::Hello>();
  // Monitor "a" does report a battery, but with two monitors neither one's name nor its charge
  // speaks for the hub.
  EXPECT_EQ(hello.features, 0);
  EXPECT_EQ(hello.client_name, "brivane");
}

TEST_F(PureplaySession, HelloAckLinksOnceAndWrongVersionEnds) {
  link();
  EXPECT_EQ(recorder.phases(), std::vector<std::string_view>{"connected"});
  EXPECT_EQ(recorder.rows().at("error"), "none");
  EXPECT_EQ(recorder.rows().at("strict_mode"), "off");
  EXPECT_EQ(recorder.rows().at("ready_state"), "not ready");

  // A repeated HelloAck is harmless: it is logged at Debug and the step succeeds.
  ASSERT_TRUE(deliver(codec::HelloAck{1}, 1));
  EXPECT_TRUE(recorder.logged(Level::Debug, "HelloAck again, ignored"));

  // A fresh session told version 2.
  SetUp();
  // The new session starts unlinked, so it has to write its own Hello before the answer can be
  // judged.
  ASSERT_TRUE(step(0));
  // A version other than 1 ends the session with a protocol error, whose text names both versions.
  auto end = deliver(codec::HelloAck{2}, 0.5);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, pc::Error::Kind::Protocol);
  EXPECT_EQ(end.error().to_string(), "Pureplay chose protocol version 2; brivane speaks version 1");
}

TEST_F(PureplaySession, NoHelloAckWithinFiveSeconds) {
  ASSERT_TRUE(step(0));
  // The Hello went out at 0 s, so 4.999 s still waits, while exactly 5 s is already too late.
  EXPECT_EQ(step(4.999), Activity::Idle);
  const auto end = step(5.0);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().to_string(), "no reply to Hello within 5s; is Pureplay listening there?");
}

TEST_F(PureplaySession, ShotsBeforeTheLinkAreDropped) {
  bus(monitor("lm", "LM"));
  ASSERT_TRUE(step(0));
  shot("lm", 4, drive());
  // The finished shot is held until a step looks at it; the bus call alone neither sends nor drops
  // it.
  ASSERT_EQ(session->pending_shots(), 1U);
  ASSERT_TRUE(step(0.1));
  // The shot is not kept for after the link, so a late HelloAck brings out no old shots.
  EXPECT_EQ(session->pending_shots(), 0U);
  EXPECT_TRUE(recorder.logged(Level::Debug, "not linked yet, dropping shot #4 from 'lm'"));
}

TEST_F(PureplaySession, PingReportsReadiness) {
  link();
  // No launch monitor; a payload on the ping is ignored.
  push_raw(*codec::encode_frame(codec::type::kPing, codec::Bytes{1, 2, 3}));
  // The frame is built by hand because codec::Ping has no payload to set.
  ASSERT_TRUE(step(0));
  // With no monitor the first two values are 0, and 255 stands where a battery percentage would
  // be.
  EXPECT_EQ(next<codec::Heartbeat>(), (codec::Heartbeat{0, 0, 255}));

  bus(monitor("lm", "LM", kMeasured, 64, {"not_armed"}));
  // not_armed lowers the first value to 1 and hides the battery: 255 goes out although the monitor
  // reports 64.
  EXPECT_EQ(ping(1), (codec::Heartbeat{1, 0, 255}));

  bus(monitor("lm", "LM", kMeasured, 64));
  // With no blocker left the first value is 2, the second says ready, and the charge of 64 is
  // passed on.
  EXPECT_EQ(ping(2), (codec::Heartbeat{2, 1, 64}));
  EXPECT_EQ(next<codec::ReadyState>().state, 1);  // the change follows the answer
  EXPECT_EQ(recorder.rows().at("ready_state"), "ready");

  // A trigger, stamped with the session's instant (its last step, 2 s),
  // makes it "processing" for under 10 s.
  bus(SkpMessage::make("lm", SkpBody(kinds::ShotTrigger{key(1), std::nullopt})));
  EXPECT_EQ(ping(3).ready_state, pc::kProcessing);
  EXPECT_EQ(next<codec::ReadyState>().state, pc::kProcessing);
  // The trigger counts from 2 s, so 11.999 s is 9.999 s later and still processing, while 12 s
  // makes the full 10 s and is ready again. No ReadyState follows the ping at 11.999 s, as nothing
  // changed.
  EXPECT_EQ(ping(11.999).ready_state, pc::kProcessing);
  EXPECT_EQ(ping(12).ready_state, pc::kReady);
  EXPECT_EQ(next<codec::ReadyState>().state, pc::kReady);

  // A blocker other than not_armed: connected, not ready.
  bus(monitor("lm", "LM", kMeasured, 64, {"no_ball"}));
  // Unlike not_armed, this blocker keeps the first value at 2 and the battery visible; only the
  // readiness drops to 0.
  EXPECT_EQ(ping(14), (codec::Heartbeat{2, 0, 64}));
  EXPECT_EQ(next<codec::ReadyState>().state, 0);

  // Withdrawn: gone again.
  bus(SkpMessage::make("lm", SkpBody(skelder::message::StateRemoval{skelder::message::StateKind::BusActor, {}})));
  // The state was not ready before and still is, so the Heartbeat is the only frame here.
  EXPECT_EQ(ping(15), (codec::Heartbeat{0, 0, 255}));
}

TEST_F(PureplaySession, ClubInfoPublishesSelections) {
  link();
  ASSERT_TRUE(deliver(codec::SetClubInfo{1, 22}, 1));
  auto selects = recorder.bodies<kinds::GolferSelect>();
  ASSERT_EQ(selects.size(), 1U);
  // Each published selection gets the next number, so repeats of the same values still differ by
  // ref.
  EXPECT_EQ(selects[0].ref, "select-1");
  // SetClubInfo tells handedness and club only, so the selection leaves the golfer absent.
  EXPECT_TRUE(selects[0].golfer.is_absent());
  EXPECT_EQ(selects[0].handedness, types::Handedness::Left);
  ASSERT_TRUE(selects[0].club.is_set());
  EXPECT_EQ(selects[0].club.value(), types::Club::Iron6);
  // No distance has been told yet, and an iron then counts as a full shot.
  EXPECT_EQ(selects[0].mode, types::Mode::Full);
  EXPECT_EQ(recorder.rows().at("club"), "6I");
  EXPECT_EQ(recorder.rows().at("handed"), "lh");

  // Unknown handedness and club: both warned, the stored values published again.
  ASSERT_TRUE(deliver(codec::SetClubInfo{7, 99}, 2));
  EXPECT_TRUE(recorder.logged(Level::Warn, "SetClubInfo: unknown handedness 7, ignored"));
  EXPECT_TRUE(recorder.logged(Level::Warn, "SetClubInfo: unknown club 99, ignored"));
  // The list has to be fetched again, as the earlier one is a copy from before this message.
  selects = recorder.bodies<kinds::GolferSelect>();
  ASSERT_EQ(selects.size(), 2U);
  EXPECT_EQ(selects[1].ref, "select-2");
  // An unknown code does not clear what is stored: the 6 iron from the first message stays.
  EXPECT_EQ(selects[1].club.value(), types::Club::Iron6);

  // The putter is putting whatever the distance.
  ASSERT_TRUE(deliver(codec::SetShotContext{10.0F}, 3));
  // Code 30 is the putter. At 10 m an iron would be chipping, so this shows that the club decides
  // before the distance does.
  ASSERT_TRUE(deliver(codec::SetClubInfo{0, 30}, 4));
  selects = recorder.bodies<kinds::GolferSelect>();
  EXPECT_EQ(selects.back().mode, types::Mode::Putting);
  EXPECT_EQ(selects.back().handedness, types::Handedness::Right);
  const auto count = selects.size();
  ASSERT_TRUE(deliver(codec::SetShotContext{40.0F}, 5));
  // The mode was putting and stays so, and an unchanged mode publishes nothing.
  EXPECT_EQ(recorder.bodies<kinds::GolferSelect>().size(), count);
}

TEST_F(PureplaySession, UnknownClubWithNothingStoredPublishesNothing) {
  link();
  ASSERT_TRUE(deliver(codec::SetClubInfo{5, 31}, 1));
  // Neither code is known and there is no earlier value to fall back on, so no selection can be
  // made.
  EXPECT_TRUE(recorder.bodies<kinds::GolferSelect>().empty());
  EXPECT_EQ(recorder.rows().at("club"), "none");
  EXPECT_EQ(recorder.rows().at("handed"), "none");
}

TEST_F(PureplaySession, ShotContextSwitchesBetweenChipAndFull) {
  link();
  ASSERT_TRUE(deliver(codec::SetClubInfo{0, 24}, 1));  // 7I, full
  struct Case {
    float metres;
    std::optional<types::Mode> published;
  };
  // The rows depend on their order, since a selection goes out only when the mode differs from the
  // one the row before left. 25 m is still chipping after 20 m, 27.432 m (30 yards) is still full
  // after 40 m, and 0 m counts as full, not as a very short chip.
  const Case cases[] = {
      {20.0F, types::Mode::Chipping}, {25.0F, std::nullopt},          {40.0F, types::Mode::Full},
      {27.432F, std::nullopt},        {5.0F, types::Mode::Chipping},   {0.0F, types::Mode::Full},
  };
  double t = 2;
  for (const auto& c : cases) {
    const auto before = recorder.bodies<kinds::GolferSelect>().size();
    // t grows before the call, so the first row is delivered at 3 s and session time keeps rising.
    ASSERT_TRUE(deliver(codec::SetShotContext{c.metres}, t += 1));
    const auto selects = recorder.bodies<kinds::GolferSelect>();
    if (c.published) {
      ASSERT_EQ(selects.size(), before + 1) << c.metres;
      EXPECT_EQ(selects.back().mode, *c.published) << c.metres;
    } else {
      // A row without a mode must leave the count as it was.
      EXPECT_EQ(selects.size(), before) << c.metres;
    }
  }
  EXPECT_TRUE(recorder.logged(Level::Info, "SetShotContext 27.432 m to the target"));
}

TEST_F(PureplaySession, ShotGoesOutAsBallAndClubData) {
  bus(monitor("lm", "LM"));
  link();
  types::ClubData club;
  club.club_speed = types::Velocity::MilesPerHour(100);
  // The shot's own number 9 differs from the ShotId 1 expected below, which shows that the session
  // counts for itself.
  shot("lm", 9, drive(), club);
  ASSERT_EQ(step(1), Activity::Busy);

  const auto ball = next<codec::BallData>();
  EXPECT_EQ(ball.shot_id, 1U);
  EXPECT_EQ(ball.fields, codec::BallData::kBallSpeed | codec::BallData::kLaunchAngle | codec::BallData::kTotalSpin |
                             codec::BallData::kBackSpin);
  // 150 mph x 0.44704 = 67.056 m/s.
  EXPECT_FLOAT_EQ(ball.ball_speed, 67.056F);
  // ClubData follows its BallData and carries the same ShotId, by which the two belong together.
  const auto club_data = next<codec::ClubData>();
  EXPECT_EQ(club_data.shot_id, 1U);
  // Only the club speed was set, so one bit is.
  EXPECT_EQ(club_data.fields, codec::ClubData::kClubSpeed);
  EXPECT_TRUE(recorder.logged(Level::Info, "-> ShotId 1 (shot #9 from 'lm') with club data"));

  // The BallData frame carries the shot's key; the ClubData is a plain wire frame.
  const auto raws = recorder.bodies<types::RawFrame>();
  // The Hello and the other frames of the link are in the list too, but without a key; the first
  // keyed one must be the shot.
  const auto keyed = std::ranges::find_if(raws, [](const auto& r) { return r.key.has_value(); });
  ASSERT_NE(keyed, raws.end());
  EXPECT_EQ(keyed->label, "BallData");
  EXPECT_EQ(*keyed->key, key(9));
  EXPECT_EQ(keyed->seq, 0U);
  EXPECT_FALSE(keyed->timestamp);
  EXPECT_EQ(keyed->dir, types::RawDir::Tx);
  // One keyed frame per shot: the ClubData must not repeat the key.
  EXPECT_EQ(std::ranges::count_if(raws, [](const auto& r) { return r.key.has_value(); }), 1);
  EXPECT_EQ(std::next(keyed)->label, "ClubData");

  // A shot without ball values keeps the counter; the next one is 2.
  shot("lm", 10, types::Launch{});
  // The empty launch maps to nothing, so the shot is dropped with a Debug line and uses up no
  // ShotId.
  ASSERT_TRUE(step(2));
  EXPECT_TRUE(recorder.logged(Level::Debug, "shot #10 from 'lm' has no ball data, not sent"));
  shot("lm", 11, drive());
  ASSERT_TRUE(step(3));
  // Shot #9 took 1 and shot #10 took none, so shot #11 gets 2.
  EXPECT_EQ(next<codec::BallData>().shot_id, 2U);
  EXPECT_TRUE(recorder.logged(Level::Info, "-> ShotId 2 (shot #11 from 'lm')"));
}

TEST_F(PureplaySession, ShotWithAValueNoBallCanHaveIsNotSent) {
  bus(monitor("lm", "LM"));
  link();
  auto fast = drive();
  // The speed is finite as a double, so it is not skipped like an infinite one; it fails the range
  // of 0 to 300 mph and stops the whole shot.
  fast.launch_speed = types::Velocity::MilesPerHour(1e308);  // no float holds it
  shot("lm", 1, fast);
  types::ClubData club;
  // One club value out of range holds back the ball values as well, though those of drive() are
  // fine.
  club.attack_angle = -120;
  shot("lm", 2, drive(), club);
  shot("lm", 3, drive());
  ASSERT_TRUE(step(1));
  // Refused shots do not advance the counter either.
  EXPECT_EQ(next<codec::BallData>().shot_id, 1U);  // shot #3, the first sent
  EXPECT_TRUE(recorder.logged(Level::Info, "-> ShotId 1 (shot #3 from 'lm')"));
  const auto alerts = recorder.bodies<kinds::BusAlert>();
  // There is one alert for each refused shot, naming the value, its unit and the range it missed.
  ASSERT_EQ(alerts.size(), 2U);
  EXPECT_EQ(alerts[0].message, "shot #1 from 'lm' not sent to Pureplay: launch_speed 1e+308 mph is outside 0 to 300 mph");
  EXPECT_EQ(alerts[1].message, "shot #2 from 'lm' not sent to Pureplay: attack_angle -120 deg is outside -90 to 90 deg");
}

// Past the assembler's cap of open shots a flood that takes a new actor
// name for every trigger, through one connection, loses its own: the
// monitor's shot, begun before the flood, goes out. The run of drops is
// one warning when it begins and one with its count once none came for
// 5 s.
TEST_F(PureplaySession, AFloodOfOpenShotsIsToldInTwoLinesAndLosesItsOwn) {
  bus(monitor("lm", "LM"));
  link();
  // The second argument names the connection a message came through, which lets the test keep the
  // monitor and the flood apart.
  const auto via = [&](const SkpMessage& m, std::string_view origin) { ASSERT_TRUE(session->bus(m, origin, events)); };
  via(SkpMessage::make("lm", SkpBody(kinds::ShotTrigger{key(1), std::nullopt})), "peer 1");
  // The monitor's shot is open already, so the flood brings the total to kMaxOpen + 77: 77 shots
  // are over the cap.
  constexpr std::size_t kFlood = skelder::accumulator::kMaxOpen + 76;
  for (std::size_t i = 0; i < kFlood; ++i) {
    const std::string name = "x-fresh-" + std::to_string(i);
    // A trigger without a finish leaves its shot open, and the fresh name and key keep it from
    // joining an earlier one.
    via(SkpMessage::make(name, SkpBody(kinds::ShotTrigger{types::ShotKey{name, 1}, std::nullopt})), "peer 2");
  }
  // The launch arrives after the flood and finds its shot still open; had that been dropped, there
  // would be nothing to complete.
  via(SkpMessage::make("lm", SkpBody(kinds::ShotLaunch{key(1), drive()})), "peer 1");
  via(SkpMessage::make("lm", SkpBody(kinds::ShotFinished{key(1)})), "peer 1");
  ASSERT_EQ(step(1), Activity::Busy);
  EXPECT_EQ(next<codec::BallData>().shot_id, 1U);
  ASSERT_TRUE(step(4));
  const auto began = recorder.logs(Level::Warn);
  // At 4 s the run of drops is less than 5 s old, so the opening warning still stands alone.
  ASSERT_EQ(began.size(), 1U);
  EXPECT_NE(began[0].find("shots open at once; x-fresh-"), std::string::npos) << began[0];
  // By 6.5 s more than 5 s have passed without a drop, which closes the run and brings the count.
  ASSERT_TRUE(step(6.5));
  const auto warnings = recorder.logs(Level::Warn);
  ASSERT_EQ(warnings.size(), 2U);
  // Each dropped shot had a name of its own, so shots and sources are both 77.
  EXPECT_NE(warnings[1].find("dropped: 77 shot(s) of 77 sources"), std::string::npos) << warnings[1];
}

TEST_F(PureplaySession, StrictModeSendsOnlyMeasuredShots) {
  // Both are launch monitors without blockers; only the source tells them apart.
  bus(monitor("sim", "Sim", types::Source::Virtual));
  bus(monitor("lm", "LM", types::Source::Measured));
  link();
  // The order is acknowledged at once, within the step that reads it.
  ASSERT_TRUE(deliver(codec::SetStrictMode{1}, 1));
  EXPECT_EQ(next<codec::StrictModeAck>(), (codec::StrictModeAck{1, ""}));
  EXPECT_TRUE(session->strict());
  EXPECT_TRUE(recorder.logged(Level::Info, "SetStrictMode 1: strict mode on"));
  EXPECT_EQ(recorder.rows().at("strict_mode"), "on");

  shot("sim", 1, drive());
  // A second shot from the same actor shows that the Info line comes once, while later shots are
  // logged at Debug.
  shot("sim", 2, drive());
  shot("lm", 3, drive());
  ASSERT_TRUE(step(2));
  EXPECT_TRUE(recorder.logged(Level::Info, "strict mode, shots from 'sim' are not sent: its source is not measured"));
  EXPECT_TRUE(recorder.logged(Level::Debug, "strict mode, shot #2 from 'sim' not sent"));
  // The virtual shots took no ShotId, so the measured one is the first.
  EXPECT_EQ(next<codec::BallData>().shot_id, 1U);
  EXPECT_TRUE(recorder.logged(Level::Info, "-> ShotId 1 (shot #3 from 'lm'), strict"));

  // Only the measured monitor counts now: the virtual one's trigger does not
  // make the hub "processing".
  bus(SkpMessage::make("sim", SkpBody(kinds::ShotTrigger{key(4), std::nullopt})));
  // The virtual monitor's trigger leaves the state at ready. The third value is 255 because the
  // measured monitor reports no battery.
  EXPECT_EQ(ping(3), (codec::Heartbeat{2, 1, 255}));

  ASSERT_TRUE(deliver(codec::SetStrictMode{0}, 4));
  // Status is 1 here too, although the mode goes off, so it does not tell which mode is active.
  EXPECT_EQ(next<codec::StrictModeAck>().status, 1);
  EXPECT_EQ(recorder.rows().at("strict_mode"), "off");
}

TEST_F(PureplaySession, BadFramesAreWarnedAndAnswered) {
  link();
  // Stray bytes, then a frame with reserved byte 1, twice.
  codec::Bytes odd = codec::Message(codec::Ping{}).to_frame();
  odd[3] = 0x01;
  // The last four bytes hold the checksum of all bytes before them. It must be computed again
  // after the change, or the frame would fail on the checksum instead of showing the reserved
  // byte.
  const std::uint32_t crc = codec::crc32c(std::span<const std::uint8_t>(odd.data(), odd.size() - 4));
  // The checksum is stored with its lowest byte first: i = 0 writes bits 0 to 7 and i = 3 writes
  // bits 24 to 31.
  for (int i = 0; i < 4; ++i) odd[odd.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  codec::Bytes bytes{0x00, 0x11, 0x22};
  bytes.insert(bytes.end(), odd.begin(), odd.end());
  bytes.insert(bytes.end(), odd.begin(), odd.end());
  push_raw(bytes);
  // One step works through the stray bytes and both frames, so two Heartbeats are waiting
  // afterwards.
  ASSERT_TRUE(step(1));
  (void)next<codec::Heartbeat>();
  (void)next<codec::Heartbeat>();
  EXPECT_TRUE(recorder.logged(Level::Warn, "skipped 3 bytes not in a frame: 00 11 22"));
  const auto warns = recorder.logs(Level::Warn);
  // Two frames had the odd byte, but the warning is given once.
  EXPECT_EQ(std::ranges::count(warns, "a frame with reserved byte 0x01; Pureplay Connect v1 sends 0, read anyway"), 1);

  // A payload too short: an Error of code 0 with the decode text.
  push_raw(*codec::encode_frame(codec::type::kSetShotContext, codec::Bytes{1, 2}));
  ASSERT_TRUE(step(2));
  // The reply quotes the decoder's text, and the session goes on: the next deliveries still
  // succeed.
  EXPECT_EQ(next<codec::Error>(), (codec::Error{0, "SetShotContext (0x93) payload too short: 2 bytes, need 4"}));

  // A hub-to-Pureplay message coming back, and an unknown type.
  ASSERT_TRUE(deliver(codec::BallData{}, 3));
  // The type itself is known, but it only goes from the hub to Pureplay, hence "unexpected" here
  // and "unknown" for 0x55 below.
  EXPECT_EQ(next<codec::Error>(), (codec::Error{0, "unexpected message type 0x10"}));
  EXPECT_TRUE(recorder.logged(Level::Warn, "unexpected BallData (0x10)"));
  push_raw(*codec::encode_frame(0x55, {}));
  ASSERT_TRUE(step(4));
  EXPECT_EQ(next<codec::Error>(), (codec::Error{0, "unknown message type 0x55"}));
  const auto raws = recorder.bodies<types::RawFrame>();
  // Received frames are recorded even when their type cannot be named.
  EXPECT_TRUE(std::ranges::any_of(raws, [](const auto& r) { return r.label == "Unknown" && r.dir == types::RawDir::Rx; }));
}

TEST_F(PureplaySession, PureplayErrorsAlertAtMostEvery30Seconds) {
  link();
  ASSERT_TRUE(deliver(codec::Error{2, "measured shots only"}, 1));
  // 19 s after the first alert this error is logged but raises none; the one at 50 s comes 49 s
  // after that alert and does.
  ASSERT_TRUE(deliver(codec::Error{5, "again"}, 20));
  ASSERT_TRUE(deliver(codec::Error{5, "later"}, 50));
  // Code 2 is written with its meaning, while code 5 appears as a bare number.
  EXPECT_TRUE(recorder.logged(Level::Warn, "Pureplay error 2 (strict mode required): measured shots only"));
  EXPECT_TRUE(recorder.logged(Level::Warn, "Pureplay error 5: again"));
  const auto alerts = recorder.bodies<kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 2U);
  EXPECT_EQ(alerts[0].message, "Pureplay error 2 (strict mode required): measured shots only");
  EXPECT_EQ(alerts[0].severity, types::Severity::Warn);
  EXPECT_EQ(alerts[1].message, "Pureplay error 5: later");
  // The cell is the driver's: a new session within 30 s does not alert again.
  EXPECT_EQ(alert.get(), at(50));
}

TEST_F(PureplaySession, ClosedConnectionEndsTheSession) {
  link();
  server.close();
  pollfd p{client_fd, POLLIN, 0};
  // A closed peer makes the socket readable, with a read of zero bytes, so waiting for POLLIN
  // works here as well.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  const auto end = step(1);
  ASSERT_FALSE(end);
  // The close is an I/O error, not a protocol one; the driver's retry treats the two kinds
  // differently.
  EXPECT_EQ(end.error().kind, pc::Error::Kind::Io);
  EXPECT_EQ(end.error().to_string(), "I/O error: connection closed by Pureplay");
}

TEST_F(PureplaySession, FullSocketBufferDoesNotEndTheSession) {
  link();
  // Small buffers on both sides, and a peer that is not reading yet: the
  // writes meet a full socket and must wait for room.
  const int small = 4096;
  ASSERT_EQ(::setsockopt(client_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(server.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  // Each frame is over 255 bytes, so 400 of them make more than 102,000 bytes, far beyond the 4096
  // asked for on each side.
  constexpr int kFrames = 400;
  const codec::Message big = codec::Error{0, std::string(255, 'x')};
  const std::size_t frame_size = big.to_frame().size();
  std::size_t received = 0;
  // Sending blocks this thread while the socket is full, so another one has to empty it.
  std::thread reader([&] {
    std::this_thread::sleep_for(100ms);  // let the sender fill the buffers first
    std::array<std::uint8_t, 1024> buf{};
    while (received < kFrames * frame_size) {
      auto n = server.read_some(buf, 10s);
      // Leaving on an error or a close keeps join from waiting forever; the byte count then comes
      // out short and fails the test.
      if (!n || *n == 0) return;
      received += *n;
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(session->send(big, events)) << "frame " << i;
  }
  // received is a plain variable shared with the reader, so it may be read only after the join.
  reader.join();
  EXPECT_EQ(received, kFrames * frame_size);
}

// --- The driver ---------------------------------------------------------------------

struct FakeHost : skelder::driver::ConnectHost {
  void tick() override { ++ticks; }
  // The reference points to a member, so it is valid for as long as the host is.
  const skelder::driver::TurnHints& hints() const override { return none; }
  skelder::driver::TurnHints none;
  int ticks = 0;
};

TEST(PureplayConnect, ConfigAndConnect) {
  // Host names are not looked up: the address must be a numeric ip with a port, and make checks
  // that before any connection is tried.
  EXPECT_EQ(pc::Connect::make(pc::Config{"localhost:1"}).error().to_string(),
            "address: must be ip:port, e.g. 127.0.0.1:9760");

  auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  // The listener was bound to port 0, so the real port has to be asked for.
  const std::string address = listener->local()->to_string();
  auto driver = pc::Connect::make(pc::Config{address});
  ASSERT_TRUE(driver);

  Recorder recorder;
  HostFlags flags;
  FakeHost host;
  skelder::driver::util::Stop stop;
  skelder::driver::ConnectCtx ctx(stop, Events(recorder, flags), host);
  auto connected = driver->connect(ctx);
  ASSERT_TRUE(connected) << connected.error().to_string();
  EXPECT_EQ(connected->identity.device, address);
  EXPECT_EQ(connected->identity.model, "Pureplay");
  EXPECT_EQ(connected->identity.label(), address);
  // "connected" is missing because it is reported by the session once a HelloAck arrives, and none
  // was sent here.
  EXPECT_EQ(recorder.phases(), (std::vector<std::string_view>{"connecting", "handshaking"}));
  EXPECT_GE(host.ticks, 1);
  // The accept comes after the connect has returned; until then the connection waits in the
  // listener's queue.
  auto peer = listener->accept(2s);
  ASSERT_TRUE(peer);

  // The session is non-blocking: a step with nothing to read returns at once.
  Events ev(recorder, flags);
  // The first step writes the Hello and the second finds no answer; both succeed without waiting
  // for the peer.
  ASSERT_TRUE(connected->session.step(host.now(), ev));
  EXPECT_TRUE(connected->session.step(host.now(), ev));
  connected->session.close(ev);

  // A bad address set later ends the connect as a protocol error.
  driver->apply_config(pc::Config{"nope"});
  // apply_config takes the new address without reporting a problem, so the check has to happen
  // again on connect.
  auto bad = driver->connect(ctx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, pc::Error::Kind::Protocol);
  EXPECT_EQ(bad.error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:9760");

  // A stop before the connect.
  driver->apply_config(pc::Config{address});
  stop.stop();
  // The address is good again and the listener still open, so the stop alone ends this connect.
  auto stopped = driver->connect(ctx);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(), "stopped");
}

TEST(PureplayConnect, RefusedPortIsIo) {
  // A port that was just free: nothing listens there any more.
  std::string address;
  {
    auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
    ASSERT_TRUE(listener);
    // Only the text outlives the block; the listener closes at its end, and the port then refuses
    // connections.
    address = listener->local()->to_string();
  }
  auto driver = pc::Connect::make(pc::Config{address});
  ASSERT_TRUE(driver);
  Recorder recorder;
  HostFlags flags;
  FakeHost host;
  skelder::driver::util::Stop stop;
  skelder::driver::ConnectCtx ctx(stop, Events(recorder, flags), host);
  auto r = driver->connect(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, pc::Error::Kind::Io);
  EXPECT_TRUE(r.error().to_string().starts_with("I/O error: "));
}

TEST(PureplayConnect, RetryKeepsProtocolErrorsAndBacksOff) {
  // The default configuration holds a valid address, as make accepts it.
  auto driver = pc::Connect::make(pc::Config{});
  ASSERT_TRUE(driver);
  Recorder recorder;
  HostFlags flags;
  Events ev(recorder, flags);
  // The runner's back-off is set to 15 s, a delay the driver never returns, so any use of it would
  // show.
  skelder::driver::util::Backoff runners(15s, 15s);

  const auto protocol = pc::Error::protocol("no reply to Hello within 5s; is Pureplay listening there?");
  const auto io = pc::Error::io_error(std::make_error_code(std::errc::connection_refused));
  using D = std::chrono::nanoseconds;
  EXPECT_EQ(driver->retry_delay({Instant{}, std::nullopt, protocol, 1}, runners, ev), D(1s));
  // A protocol error's text is kept and shown in the error row, but raises no alert on the bus.
  EXPECT_EQ(driver->last_error(), protocol.text);
  EXPECT_EQ(recorder.rows().at("error"), protocol.text);
  EXPECT_TRUE(recorder.bodies<kinds::BusAlert>().empty());

  EXPECT_EQ(driver->retry_delay({Instant{}, std::nullopt, io, 2}, runners, ev), D(2s));
  // An I/O error clears the kept text, so an old protocol error does not stay on once the trouble
  // is another.
  EXPECT_FALSE(driver->last_error());
  EXPECT_EQ(driver->retry_delay({Instant{}, std::nullopt, io, 3}, runners, ev), D(3s));
  // The delay grows by a second with the last number in the braces and stops at 3 s: 2 gives 2 s,
  // and both 3 and 4 give 3 s.
  EXPECT_EQ(driver->retry_delay({Instant{}, std::nullopt, io, 4}, runners, ev), D(3s));
  // With that number back at 0 the delay is 1 s, its shortest, and not zero.
  EXPECT_EQ(driver->retry_delay({Instant{}, D(10s), io, 0}, runners, ev), D(1s));
  EXPECT_EQ(runners.current(), D(15s));  // the runner's back-off is not used
}

}  // namespace
