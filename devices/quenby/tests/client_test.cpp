// The Omni client against a scripted device: identification, keep-alive and
// silence, ball and club pairing, calibration, states and failures.

#include <gtest/gtest.h>

#include "fake_omni.hpp"
#include "quenby/client.hpp"

namespace {

using namespace std::chrono_literals;
using quenby::client::Client;
using quenby::client::Event;
using quenby::client::Firmware;
using quenby::client::Instant;
namespace event = quenby::client::event;
using quenby::club::Club;
using quenby::error::Error;
using quenby::error::IoError;
using quenby::error::IoKind;
using namespace quenby::testing;

// The fake is shared between the rig and the link that the client owns, so a test can still script
// the device and read its writes after the client is built. Members are initialised in declaration
// order, and client uses both omni and t0, so it has to stay last.
struct ClientRig {
  std::shared_ptr<FakeOmni> omni = std::make_shared<FakeOmni>();
  Instant t0{std::chrono::hours(2)};
  Client client{std::make_unique<FakeLink>(omni), t0};

  std::expected<std::optional<Event>, Error> poll(std::chrono::milliseconds at) { return client.poll_at(t0 + at); }
  // Identifies at t0 and forgets the commands sent.
  void identify() {
    // A failed ASSERT returns from this helper only, not from the test that called it, and it
    // needs a void function to compile.
    auto r = poll(0ms);
    ASSERT_TRUE(r && *r && std::holds_alternative<event::Identity>(**r));
    // Clearing the writes lets tests index later commands from zero, but the client's sequence
    // stays at 2. Clearing the queue throws away any answer to the first heartbeat, so that
    // heartbeat still counts as unanswered.
    omni->writes.clear();
    omni->queue.clear();
  }
  // Polls until something other than nothing comes, at most n times.
  std::expected<std::optional<Event>, Error> next(std::chrono::milliseconds at, int n = 8) {
    // Every try uses the same instant, so the loop drains queued notifications without letting
    // time pass. An error also ends it at once.
    for (int i = 0; i < n; ++i) {
      auto r = poll(at);
      if (!r || *r) return r;
    }
    return std::optional<Event>();
  }
};

TEST(QuenbyClient, IdentifiesOnTheFirstPoll) {
  ClientRig rig;
  // 0xFF can never occur in valid UTF-8. The info text below must therefore hold the replacement
  // character U+FFFD, bytes EF BF BD, in its place.
  rig.omni->chars[std::string(quenby::protocol::kInfoChar)] = {'o', 0xFF, 'k'};
  auto r = rig.poll(0ms);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  const auto& id = std::get<event::Identity>(**r);
  EXPECT_EQ(id.firmware, (Firmware{"1.2", "2.0", "3.1"}));
  EXPECT_EQ(id.hardware, "HW7");
  EXPECT_EQ(id.info, "o\xEF\xBF\xBDk");
  EXPECT_EQ(id.model, "Omni");
  // Hello then a heartbeat, numbered 1 and 2.
  ASSERT_EQ(rig.omni->writes.size(), 2u);
  // Byte 1 is the opcode and byte 2 the sequence number, which starts at 1.
  EXPECT_EQ(rig.omni->writes[0], (Bytes{0, 0x86, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rig.omni->writes[1], (Bytes{0, 0x83, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(rig.client.identified());
  // Two commands went out but only the heartbeat is counted; the hello is not waited for.
  EXPECT_EQ(rig.client.unanswered(), 1u);
}

TEST(QuenbyClient, ModelFallsBackToTheLinkHint) {
  // One pass makes the name unreadable and the other makes it empty. Both must lead to the same
  // fallback, and with no hint the model is empty rather than an error.
  for (bool fail : {true, false}) {
    ClientRig rig;
    if (fail) {
      rig.omni->chars.erase(std::string(quenby::protocol::kDeviceNameChar));
    } else {
      rig.omni->chars[std::string(quenby::protocol::kDeviceNameChar)] = {};
    }
    auto r = rig.poll(0ms);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(std::get<event::Identity>(**r).model, "");

    ClientRig hinted;
    hinted.omni->chars.erase(std::string(quenby::protocol::kDeviceNameChar));
    hinted.omni->model_hint = "Omni Pro";
    auto h = hinted.poll(0ms);
    ASSERT_TRUE(h && *h);
    EXPECT_EQ(std::get<event::Identity>(**h).model, "Omni Pro");
  }
}

TEST(QuenbyClient, IdentificationFailures) {
  ClientRig rig;
  // Unlike the name, the hardware text is required. The writes stay empty because the
  // characteristics are read before the hello is sent, so a failed identification leaves no
  // command behind.
  rig.omni->chars.erase(std::string(quenby::protocol::kHardwareChar));
  auto r = rig.poll(0ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "transport: characteristic not found");
  EXPECT_FALSE(rig.client.identified());
  EXPECT_TRUE(rig.omni->writes.empty());

  ClientRig w;
  // Only the heartbeat opcode is refused, so the hello succeeds and the error has to come from the
  // second write of the same poll.
  w.omni->on_write = [](const Bytes& b) -> std::optional<IoError> {
    if (b[1] == 0x83) return IoError{IoKind::TimedOut, "write: timed out"};
    return std::nullopt;
  };
  auto e = w.poll(0ms);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), Error::io(IoError{IoKind::TimedOut, "write: timed out"}));
}

TEST(QuenbyClient, FirmwareText) {
  // The fields of Firmware run launcher, mmi, lm, whatever the order in the text. A key that is
  // absent leaves its field empty.
  EXPECT_EQ(Firmware::parse(R"({"lm":"1.0","mmi":"2.0"})"), (Firmware{"", "2.0", "1.0"}));
  // The parser scans for keys and quoted values instead of demanding valid JSON: braces and commas
  // may be missing, and the stray x before "b" is skipped.
  EXPECT_EQ(Firmware::parse(R"("launcher" : "a" "mmi":x"b")"), (Firmware{"a", "b", ""}));
  EXPECT_EQ(Firmware::parse(R"("lm":"unterminated)"), (Firmware{}));
  EXPECT_EQ(Firmware::parse(""), (Firmware{}));
  EXPECT_EQ(Firmware::parse(R"("lm")"), (Firmware{}));
}

TEST(QuenbyClient, HeartbeatsEveryFiveSecondsAndSilenceCloses) {
  ClientRig rig;
  rig.omni->state.reset();  // the device never answers
  rig.identify();
  // The interval counts from the heartbeat sent at t0, so nothing is due at 4999 ms and one is due
  // at exactly 5000 ms.
  ASSERT_TRUE(rig.poll(4999ms));
  EXPECT_TRUE(rig.omni->writes.empty());
  ASSERT_TRUE(rig.poll(5000ms));
  EXPECT_EQ(rig.omni->opcodes(), (std::vector<std::uint8_t>{0x83}));
  // One from identification and one from the poll at 5 s.
  EXPECT_EQ(rig.client.unanswered(), 2u);
  ASSERT_TRUE(rig.poll(14999ms));  // another heartbeat at 14.999 s, still not silent
  auto r = rig.poll(15000ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::Closed{}));

  // The first poll 15 s after identification reports the silence.
  ClientRig late;
  late.omni->state.reset();
  late.identify();
  // No poll ran in between, so the limit goes by elapsed time and not by the number of heartbeats
  // sent.
  auto l = late.poll(15000ms);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().to_string(), "device closed the connection");
}

TEST(QuenbyClient, AnsweredHeartbeatsKeepTheLinkAndReportStateChanges) {
  ClientRig rig;
  rig.identify();
  // The first state is reported because there is none to compare it with, and receiving it sets
  // the unanswered count back to zero.
  rig.omni->push(ack(4));
  auto s = rig.poll(100ms);
  ASSERT_TRUE(s && *s);
  EXPECT_EQ(std::get<event::State>(**s).state.kind, quenby::protocol::DeviceState::Ready);
  EXPECT_EQ(rig.client.unanswered(), 0u);
  // Heartbeats are answered with the same state: nothing more to report,
  // and the link stays up well past the silence limit.
  for (int t = 1; t <= 60; ++t) {
    auto r = rig.poll(std::chrono::milliseconds(t * 1000));
    ASSERT_TRUE(r) << t;
    EXPECT_FALSE(*r) << t;
  }
  // Unknown states with different raw bytes are different states.
  for (std::uint8_t b : {7, 9, 9, 4}) rig.omni->push_untimed(Bytes{0x11, 0x03, b, b});
  std::vector<std::uint8_t> raws;
  // There are more polls than pushed notifications, so a surplus report would show up in raws.
  for (int i = 0; i < 6; ++i) {
    auto r = rig.poll(61s);
    ASSERT_TRUE(r);
    if (*r) raws.push_back(std::get<event::State>(**r).state.raw);
  }
  EXPECT_EQ(raws, (std::vector<std::uint8_t>{7, 9, 4}));
}

TEST(QuenbyClient, PairsEachBallWithTheClubItAsksFor) {
  ClientRig rig;
  rig.identify();
  // Selecting the club first is what later lets the vertical impact be corrected for the 7-iron.
  ASSERT_TRUE(rig.client.select_club(Club::I7));
  const Bytes b = ball(6123, 1250, -201, 3000, -450, 2990, -236);
  rig.omni->push(b);
  rig.omni->push(b);  // a repeat is dropped
  ASSERT_TRUE(rig.poll(10ms));
  ASSERT_TRUE(rig.poll(10ms));
  // One select and one club request: the repeated ball must not ask for club data a second time.
  EXPECT_EQ(rig.omni->opcodes(), (std::vector<std::uint8_t>{0x82, 0x87}));

  // Readings are keyed by index and given in hundredths, so 150 at index 0 becomes a path of 1.5
  // and 4470 at index 6 a speed of 44.7.
  rig.omni->push(club({{0, 150}, {1, -120}, {4, 330}, {5, 250}, {6, 4470}, {7, 137}}));
  auto r = rig.poll(20ms);
  ASSERT_TRUE(r && *r);
  const auto& shot = std::get<event::Shot>(**r);
  EXPECT_DOUBLE_EQ(shot.ball.speed, 61.23);
  ASSERT_TRUE(shot.club);
  EXPECT_DOUBLE_EQ(shot.club->path.value(), 1.5);
  EXPECT_DOUBLE_EQ(shot.club->impact_lateral.value(), 3.3);
  EXPECT_DOUBLE_EQ(shot.club->impact_vertical.value(), 2.5 + 19);  // the 7-iron's dot offset
  EXPECT_DOUBLE_EQ(shot.club->club_speed.value(), 44.7);

  // A club notification nobody asked for is ignored.
  rig.omni->push(club({{0, 100}}));
  auto none = rig.next(30ms);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(QuenbyClient, ClubReadingsAndVerticalImpactRules) {
  struct Case {
    std::optional<Club> selected;
    std::map<int, int> readings;
    bool has_club;
    std::optional<double> vertical;
  };
  // Where no offset applies, the vertical impact is dropped rather than passed on raw. Otherwise
  // 250 becomes 2.5 and the driver's 15 makes it 17.5; -300 becomes -3 and the lob wedge's 24
  // makes it 21.
  const Case cases[] = {
      {Club::I7, {{3, 2000}}, false, std::nullopt},                 // only dynamic loft
      {std::nullopt, {{0, 100}, {5, 250}}, true, std::nullopt},     // club never selected
      {Club::Pt, {{0, 100}, {5, 250}}, true, std::nullopt},         // putter: no calibration
      {Club::Dr, {{6, 4000}, {5, 250}}, true, 2.5 + 15},
      {Club::LW, {{1, 100}, {5, -300}}, true, -3.0 + 24},
  };
  for (const auto& c : cases) {
    ClientRig rig;
    rig.identify();
    if (c.selected) {
      ASSERT_TRUE(rig.client.select_club(*c.selected));
    }
    // The ball has to come first, since club data is accepted only after a ball has asked for it.
    rig.omni->push(ball(3000, 1000, 0, 0, 0, 0, 0));
    rig.omni->push(club(c.readings));
    auto r = rig.next(10ms);
    ASSERT_TRUE(r && *r);
    const auto& shot = std::get<event::Shot>(**r);
    EXPECT_EQ(shot.club.has_value(), c.has_club);
    if (shot.club) {
      EXPECT_EQ(shot.club->impact_vertical, c.vertical);
    }
  }
  // What leaves the putter out is the missing entry in the default table, not the club itself.
  // Once a table gives it 5, the reading 1 becomes 6.
  quenby::protocol::ClubMetrics m;
  m.impact_vertical = 1;
  auto table = quenby::impact::ImpactCalibration::defaults();
  table.set_dot_bottom_to_face_center_mm(Club::Pt, 5);
  quenby::client::apply_impact_vertical_offset(m, Club::Pt, table);
  EXPECT_EQ(m.impact_vertical, 6);
}

TEST(QuenbyClient, ReportsOtherNotificationsAndDropsBadOnes) {
  ClientRig rig;
  rig.identify();
  rig.omni->push(Bytes{0x11, 0x02, 0x00});           // truncated ball
  rig.omni->push(Bytes{0x42});                       // unknown family
  rig.omni->push(Bytes{0x11, 0x06, 1, 2, 3});        // raw data
  rig.omni->push(battery(80, 2));
  // The clock value is big-endian: the last two bytes, 1 and 0, make 256.
  rig.omni->push(Bytes{0x71, 0, 0, 0, 0, 0, 0, 1, 0});
  // The angle is little-endian, unlike the clock: 0x2c, 0x01 is 0x012c, or 300 hundredths, so 3.0.
  rig.omni->push(Bytes{0x11, 0x04, 0, 0, 0, 0x2c, 0x01});
  std::vector<Event> got;
  // Bad notifications give neither an event nor an error, so all eight polls must succeed and the
  // three good ones come out in the order pushed.
  for (int i = 0; i < 8; ++i) {
    auto r = rig.poll(10ms);
    ASSERT_TRUE(r);
    if (*r) got.push_back(**r);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<event::Battery>(got[0]), (event::Battery{80, quenby::protocol::ChargingState::Charging}));
  EXPECT_EQ(std::get<event::Clock>(got[1]).value, 256u);
  EXPECT_DOUBLE_EQ(std::get<event::Alignment>(got[2]).angle, 3.0);
}

TEST(QuenbyClient, LinkFailures) {
  {
    ClientRig rig;
    rig.identify();
    // A stream that ends without an error is reported as Closed, the same result as silence; a
    // read error keeps its own text.
    rig.omni->ended = true;
    auto r = rig.poll(1ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error(Error::Closed{}));
  }
  {
    ClientRig rig;
    rig.identify();
    rig.omni->read_error = IoError{IoKind::NotConnected, "device disconnected"};
    auto r = rig.poll(1ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "transport: device disconnected");
  }
  {
    // A failing heartbeat ends the poll even with a notification queued.
    ClientRig rig;
    rig.identify();
    rig.omni->push(battery(50, 1));
    rig.omni->on_write = [](const Bytes&) { return std::optional<IoError>(IoError{IoKind::Other, "write: gone"}); };
    // At 5 s a heartbeat is due, and it is written before the queue is read, so the battery
    // notification is still there afterwards.
    auto r = rig.poll(5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "transport: write: gone");
    EXPECT_EQ(rig.omni->queue.size(), 1u);
  }
  {
    // A club request that cannot be written is an error.
    ClientRig rig;
    rig.identify();
    rig.omni->push(ball(3000, 1000, 0, 0, 0, 0, 0));
    rig.omni->on_write = [](const Bytes&) { return std::optional<IoError>(IoError{IoKind::Other, "write: x"}); };
    // No heartbeat is due after 1 ms, so the write that fails is the club request set off by the
    // ball.
    auto r = rig.poll(1ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "transport: write: x");
  }
}

TEST(QuenbyClient, CommandSequenceWrapsAndArmSendsSelectThenArm) {
  ClientRig rig;
  rig.identify();
  // Identification used 1 and 2, so 254 more commands reach 256, which wraps to 0. The next
  // command then carries 1.
  for (int i = 0; i < 254; ++i) ASSERT_TRUE(rig.client.send(quenby::protocol::cmd::Hello{}));
  EXPECT_EQ(rig.client.sequence(), 0);
  rig.omni->writes.clear();
  // Setting the hand writes nothing by itself, as the count of two writes below shows; it goes out
  // with the next select.
  rig.client.set_hand(quenby::club::Handed::Left);
  ASSERT_TRUE(rig.client.arm(Club::H4, false));
  ASSERT_EQ(rig.omni->writes.size(), 2u);
  EXPECT_EQ(rig.omni->writes[0], (Bytes{0, 0x82, 1, 14, 1, 1, 0, 0, 0}));
  EXPECT_EQ(rig.omni->writes[1], (Bytes{0, 0x81, 2, 1, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(rig.client.club(), Club::H4);

  // A failed select is returned and the arm is not sent.
  rig.omni->writes.clear();
  rig.omni->on_write = [](const Bytes&) { return std::optional<IoError>(IoError{IoKind::Other, "nope"}); };
  auto r = rig.client.arm(Club::Dr, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(rig.omni->writes.empty());
  // The stored club changes only once its select has been written, so after a failure it still
  // names the last club sent to the device.
  EXPECT_EQ(rig.client.club(), Club::H4);
}

}  // namespace
