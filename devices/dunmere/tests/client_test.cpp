/*
 * Drives the R10 client against a scripted device over an in-memory link, with no threads and a
 * clock the tests move by hand. ClientRig ties the three together: a test makes the device send
 * something, polls until an event, an error or silence, then checks the event, the client's stage
 * and what the device received. Most tests begin with the handshake, after which the subscription
 * and wake-up results are still waiting to be polled. Those two must be taken, in that order,
 * before a test can expect its own events.
 */
#include "dunmere/client.hpp"

#include <gtest/gtest.h>

#include "dunmere/multilink.hpp"
#include "fake_r10.hpp"

using namespace dunmere;
using namespace std::chrono_literals;
using client::Client;
using client::ClientEvent;
using client::Stage;
using fakes::Bytes;
using fakes::FakeR10;
using fakes::MemoryTransport;

namespace {

// The order of the members matters: the client's transport is built from device and link, so both
// must be declared, and so constructed, before it.
struct ClientRig {
  FakeR10 device;
  std::shared_ptr<MemoryTransport::Shared> link = std::make_shared<MemoryTransport::Shared>();
  Client client{std::make_unique<MemoryTransport>(device, link)};
  client::Instant now{};

  // Polls until an event or an error, or until the link is quiet.
  std::expected<std::optional<ClientEvent>, error::Error> next() {
    // The limit turns a client that keeps consuming input without result into an empty answer
    // instead of a hang.
    for (int i = 0; i < 500; ++i) {
      auto r = client.poll_at(now);
      if (!r || *r) return r;
      if (link->inbox.empty()) {
        // One more poll may still cut a buffered frame.
        auto again = client.poll_at(now);
        // An empty inbox does not prove silence, since the last packet may have held several
        // frames. Returning here needs a second empty poll, or an event or error from it.
        if (!again || *again || link->inbox.empty()) return again;
      }
    }
    return std::optional<ClientEvent>{};
  }

  // Takes the next event and requires it to be a T. On a mismatch it records a failure and returns
  // a default T, so the caller can go on; the ASSERT macros cannot be used in a function that
  // returns a value.
  template <class T>
  T expect() {
    auto r = next();
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    if (!r || !*r) {
      ADD_FAILURE() << "no event";
      return T{};
    }
    auto p = (*r)->get_if<T>();
    EXPECT_TRUE(p) << "event index " << (*r)->value.index();
    return p ? *p : T{};
  }

  // Writes the registration straight to the transport, as the client does not send it itself.
  void start() {
    ASSERT_TRUE(client.transport().write_register(multilink::build_register(1, 1)));
  }

  void handshake() {
    start();
    EXPECT_EQ(expect<ClientEvent::Registered>().handle, device.handle);
    expect<ClientEvent::HandshakeComplete>();
  }
};

// A shot with a number and a ball speed; the club is left unset.
pb::Envelope shot_env(std::uint32_t number) {
  pb::Envelope env;
  auto* s = env.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  s->set_shot_number(number);
  s->mutable_ball()->set_speed_mps(50);
  return env;
}

}  // namespace

TEST(DunmereClient, FullHandshakeToAwake) {
  ClientRig rig;
  // Set before the handshake so that the value is in place when the wake-up request arrives.
  rig.device.wake_outcome = 1;
  rig.handshake();
  EXPECT_EQ(rig.client.stage(), Stage::Subscribing);
  // The device saw: device info answer, ack of its capabilities, host capabilities, subscription.
  auto frames = rig.device.frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0], *gfdi::parse_frame(gfdi::build_device_info_response()));
  EXPECT_EQ(frames[1], *gfdi::parse_frame(gfdi::build_ack(5050, 0)));
  EXPECT_EQ(frames[2], *gfdi::parse_frame(gfdi::build_host_capabilities()));
  EXPECT_EQ(frames[3].message_id, gfdi::kProtobufRequest);
  // The request number is stored low byte first, so number 1 shows in the first payload byte.
  EXPECT_EQ(frames[3].payload[0], 1);  // request number 1
  for (const auto& chunk : rig.device.chunks()) {
    // Frames are cut to at most 20 bytes per write, and each piece must repeat the handle as its
    // first byte.
    EXPECT_LE(chunk.size(), 20u);
    EXPECT_EQ(chunk[0], rig.device.handle);
  }
  EXPECT_TRUE(rig.expect<ClientEvent::Subscribed>().accepted);
  EXPECT_EQ(rig.client.stage(), Stage::Waking);
  EXPECT_EQ(rig.expect<ClientEvent::WakeResult>().outcome, 1);
  EXPECT_EQ(rig.client.stage(), Stage::Awake);
  // The queued Ready comes next without reading the link.
  rig.device.send_state(3);
  // State 3 now waits in the inbox. An unchanged inbox size after the poll shows that Ready came
  // from the client's own queue, and the device state below is still Waiting for the same reason.
  auto inbox_before = rig.link->inbox.size();
  auto ready = rig.client.poll_at(rig.now);
  ASSERT_TRUE(ready && *ready && (*ready)->get_if<ClientEvent::Ready>());
  EXPECT_EQ(rig.link->inbox.size(), inbox_before);
  EXPECT_EQ(rig.client.device_state(), proto::DeviceState::Waiting);
  // The subscription result and the wake result were acknowledged as 5044.
  auto acks = rig.device.acks();
  EXPECT_EQ(std::count(acks.begin(), acks.end(), std::pair<std::uint16_t, std::size_t>{5044, 0}), 2);
}

TEST(DunmereClient, RegistrationRefusedThenAccepted) {
  ClientRig rig;
  rig.device.register_status = 3;
  rig.device.auto_handshake = false;
  rig.start();
  auto r = rig.next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "MultiLink registration failed: status 3");
  // A refusal leaves the client unregistered but usable, so the same client can register again
  // below.
  EXPECT_EQ(rig.client.stage(), Stage::Unregistered);
  rig.device.register_status = 0;
  rig.start();
  rig.expect<ClientEvent::Registered>();
  EXPECT_EQ(rig.client.stage(), Stage::Linked);
  // A packet on another channel is dropped quietly.
  rig.link->inbox.push_back(Bytes{9, 0, 1, 2, 0});
  auto quiet = rig.next();
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
  // An ack of 5050 outside CapabilitiesSent moves nothing and sends nothing.
  auto sent_before = rig.link->writes.size();
  // The payload is the acknowledged message, low byte first, then a status: 0xBA 0x13 is 0x13BA,
  // or 5050. Status 0 is accepted silently here, while the 4 sent further down is an error.
  rig.device.send_frame(gfdi::kAck, Bytes{0xBA, 0x13, 0});
  quiet = rig.next();
  ASSERT_TRUE(quiet && !*quiet);
  EXPECT_EQ(rig.link->writes.size(), sent_before);
  // A NAK.
  rig.device.send_frame(gfdi::kAck, Bytes{0xBA, 0x13, 4});
  auto nak = rig.next();
  ASSERT_FALSE(nak);
  EXPECT_EQ(nak.error().to_string(), "GFDI NAK for message 5050: status 4");
}

// A shot number seen again is dropped until 60 seconds have passed since it was reported.
TEST(DunmereClient, ShotsRepeatWithinSixtySeconds) {
  ClientRig rig;
  rig.handshake();
  rig.expect<ClientEvent::Subscribed>();
  rig.expect<ClientEvent::WakeResult>();
  rig.device.send_envelope(shot_env(7));
  EXPECT_EQ(rig.expect<ClientEvent::Shot>().shot.number, 7u);
  rig.now += 59s;
  rig.device.send_envelope(shot_env(7));
  auto repeat = rig.next();
  ASSERT_TRUE(repeat);
  EXPECT_FALSE(*repeat);
  // Exactly 60 s after the first report, but 1 s after the dropped repeat. The shot comes through,
  // so a dropped repeat does not restart the wait.
  rig.now += 1s;
  rig.device.send_envelope(shot_env(7));
  EXPECT_EQ(rig.expect<ClientEvent::Shot>().shot.number, 7u);
  // A shot without a number reads as number 0 and is still reported.
  pb::Envelope no_number;
  no_number.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  rig.device.send_envelope(no_number);
  EXPECT_EQ(rig.expect<ClientEvent::Shot>().shot.number, 0u);
  rig.device.send_envelope(no_number);
  ASSERT_TRUE(rig.next());
  auto acks = rig.device.acks();
  // Two from the handshake results and five from the shots sent here: dropped repeats are
  // acknowledged too.
  EXPECT_EQ(std::count(acks.begin(), acks.end(), std::pair<std::uint16_t, std::size_t>{5044, 0}), 2 + 5);
}

// State numbers used here: 0 is Standby, 2 Waiting, 3 Recording. Entering Waiting gives Ready
// instead of State, and a repeated state gives no event.
TEST(DunmereClient, StatesReadinessAndRewake) {
  ClientRig rig;
  rig.handshake();
  // Standby before Awake sends no wake-up.
  rig.device.send_state(0);
  rig.expect<ClientEvent::Subscribed>();
  // Counted after Subscribed, when the first wake-up request is already out, so any further
  // request would come from the Standby state.
  const auto requests_waking = rig.device.requests().size();
  EXPECT_EQ(rig.expect<ClientEvent::State>().state, proto::DeviceState::Standby);
  EXPECT_EQ(rig.device.requests().size(), requests_waking);
  rig.expect<ClientEvent::WakeResult>();
  const auto requests_awake = rig.device.requests().size();
  rig.device.send_state(3);
  EXPECT_EQ(rig.expect<ClientEvent::State>().state, proto::DeviceState::Recording);
  rig.device.send_state(3);
  auto repeat = rig.next();
  ASSERT_TRUE(repeat && !*repeat);
  rig.device.send_state(2);
  rig.expect<ClientEvent::Ready>();
  rig.device.send_state(0);
  rig.expect<ClientEvent::State>();
  auto reqs = rig.device.requests();
  // Once awake, Standby makes the client send exactly one new request, a wake-up.
  ASSERT_EQ(reqs.size(), requests_awake + 1);
  EXPECT_TRUE(reqs[requests_awake].monitor().has_wake());
  rig.expect<ClientEvent::WakeResult>();

  // Device information again: answered, stage back, Standby sends nothing until Awake again.
  rig.device.auto_handshake = false;
  rig.device.send_device_info();
  ASSERT_TRUE(rig.next());
  EXPECT_EQ(rig.client.stage(), Stage::InfoAnswered);
  rig.device.send_state(2);
  rig.expect<ClientEvent::Ready>();
  const auto before = rig.device.requests().size();
  rig.device.send_state(0);
  rig.expect<ClientEvent::State>();
  EXPECT_EQ(rig.device.requests().size(), before);
}

TEST(DunmereClient, FramesAnsweredAnywhereAndBadBodies) {
  ClientRig rig;
  rig.device.auto_handshake = false;
  rig.start();
  rig.expect<ClientEvent::Registered>();
  rig.device.send_frame(5011, {});
  rig.device.send_frame(5012, {1, 2});
  ASSERT_TRUE(rig.next());
  ASSERT_TRUE(rig.next());
  auto acks = rig.device.acks();
  ASSERT_EQ(acks.size(), 2u);
  // Messages the client does not handle are still answered, with 1 where a handled 5044 gets 0.
  EXPECT_EQ(acks[0], (std::pair<std::uint16_t, std::size_t>{5011, 1}));
  EXPECT_EQ(acks[1], (std::pair<std::uint16_t, std::size_t>{5012, 1}));

  // A protobuf body that fails to decode: Protobuf, not acknowledged.
  Bytes payload(14, 0);
  // Fourteen header bytes, then a body of the single byte 0xFF. Its top bit promises another byte,
  // so it is an incomplete protobuf tag.
  payload[6] = payload[10] = 1;
  payload.push_back(0xFF);
  rig.device.send_frame(5044, payload);
  auto r = rig.next();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error::Error::Protobuf>());
  EXPECT_EQ(rig.device.acks().size(), 2u);
  // A short protobuf header.
  rig.device.send_frame(5043, Bytes(5, 0));
  r = rig.next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::Error(error::Error::FrameTooShort{5, 14}));
  // A broken frame in the stream, then the client goes on.
  rig.link->inbox.push_back(Bytes{rig.device.handle, 0, 3, 1, 2, 0});
  r = rig.next();
  ASSERT_FALSE(r);
  rig.device.send_frame(5011, {});
  EXPECT_TRUE(rig.next());
  EXPECT_EQ(rig.device.acks().size(), 3u);
}

TEST(DunmereClient, TransportFailuresAndRequestNumbers) {
  ClientRig rig;
  rig.handshake();
  rig.link->fail_read = error::IoError::broken_pipe("BLE background thread exited");
  auto r = rig.client.poll_at(rig.now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "transport error: BLE background thread exited");
  rig.link->fail_read.reset();

  // Request numbers are 16 bits wide: 65535 is still used, and the next one wraps to 0.
  rig.client.set_next_request(65535);
  ASSERT_TRUE(rig.client.send_wakeup());
  EXPECT_EQ(rig.client.next_request(), 0);
  auto last = rig.device.frames().back();
  EXPECT_EQ(last.payload[0] | last.payload[1] << 8, 65535);

  // A failed write stops the frame's remaining pieces.
  rig.link->fail_write = error::IoError{error::IoError::Kind::Other, "gone"};
  // One write succeeds and the second fails. The count below rises by one, so nothing was tried
  // after the failure.
  rig.link->writes_until_failure = 1;
  const auto writes = rig.link->writes.size();
  proto::Environment env;
  env.tee_distance_yd = 150;
  auto sent = rig.client.send_environment(env);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "transport error: gone");
  EXPECT_EQ(rig.link->writes.size(), writes + 1);
}

TEST(DunmereClient, GarbageNotificationsNeverBreakIt) {
  ClientRig rig;
  rig.handshake();
  // A fixed seed makes every run send the same bytes, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  std::uint32_t x = 7;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(x >> 16);
  };
  for (int round = 0; round < 2000; ++round) {
    Bytes packet(1 + next() % 30);
    // At least a quarter of the bytes are forced to zero, so frame ends are frequent and many
    // short broken frames are cut.
    for (auto& b : packet) b = next() % 4 == 0 ? 0 : next();
    // Every other packet carries the right handle and reaches the frame decoder; the rest test the
    // channel check, apart from chance matches.
    if (round % 2 == 0) packet[0] = rig.device.handle;
    rig.link->inbox.push_back(packet);
    for (int i = 0; i < 3; ++i) (void)rig.client.poll_at(rig.now);
  }
  // Still answering afterwards.
  rig.link->inbox.clear();
  // The zeros end whatever half frame the garbage left buffered, so the next real frame is not
  // glued to it. The acks are counted after this, as garbage may have caused some.
  rig.link->inbox.push_back(Bytes{rig.device.handle, 0, 0});
  while (!rig.link->inbox.empty()) (void)rig.client.poll_at(rig.now);
  const auto acks = rig.device.acks().size();
  rig.device.send_frame(5011, {});
  for (int i = 0; i < 50; ++i) (void)rig.client.poll_at(rig.now);
  EXPECT_EQ(rig.device.acks().size(), acks + 1);
}
