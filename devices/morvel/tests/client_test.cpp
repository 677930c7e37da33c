// The binary client against the scripted radar, on virtual time.

#include <gtest/gtest.h>

#include "fake_radar.hpp"
#include "morvel/client.hpp"

namespace {

using namespace std::chrono_literals;
using namespace morvel::testing;
using morvel::BusAddr;
using morvel::Bytes;
using morvel::ConnError;
namespace client = morvel::client;
namespace event = morvel::client::event;

// Joins one scripted radar to one client under a clock that moves only when a test sets now, so
// time limits can be checked to the millisecond. The radar is declared first and therefore
// outlives the client.
struct ClientRig {
  FakeRadar radar;
  // Optional because the client can only be built in the constructor body, once the connection
  // exists.
  std::optional<client::BinaryClient> c;
  Instant now{std::chrono::hours(1)};

  ClientRig(bool xi = false, std::uint8_t dsp_state = 1) {
    radar.xi = xi;
    radar.dsp_state = dsp_state;
    auto s = skelder::net::TcpStream::connect(radar.addr(), 5s);
    EXPECT_TRUE(s.has_value());
    auto made = client::BinaryClient::from_tcp(client::Connection(std::move(*s)));
    EXPECT_TRUE(made.has_value());
    c.emplace(std::move(*made));
  }

  // The radar takes its turn first, so what the client sent in one poll can be answered before it
  // reads in the next.
  client::BinaryClient::Result poll() {
    radar.service();
    return c->poll_at(now);
  }

  // Polls until an event comes; fails on an error.
  client::BinaryEvent next_event() {
    // now stands still in this loop, so the number of rounds ends the wait, not a timeout of the
    // client.
    for (int i = 0; i < 5000; ++i) {
      auto r = poll();
      if (!r) {
        ADD_FAILURE() << r.error().to_string();
        break;
      }
      // A result without a value is an error; a value holding an empty optional means that nothing
      // has happened yet.
      if (*r) return std::move(**r);
    }
    ADD_FAILURE() << "no event";
    // Only there to return something: the failure is already recorded, even if the caller was
    // waiting for a Trigger.
    return event::Trigger{};
  }

  client::HandshakeOutcome handshake() {
    c->handshake();
    auto e = next_event();
    EXPECT_TRUE(std::holds_alternative<event::Handshake>(e));
    if (auto* h = std::get_if<event::Handshake>(&e)) return h->outcome;
    return {};
  }
};

TEST(MevoClient, RadarLeftArmedIsDisarmedBeforeConfiguring) {
  // With state 6 the client counts as armed straight after the handshake, without an Arm
  // operation.
  ClientRig r(false, 6);
  const auto outcome = r.handshake();
  EXPECT_TRUE(outcome.pi.has_value());
  EXPECT_FALSE(outcome.is_xi);
  EXPECT_TRUE(r.c->armed());

  r.radar.clear();
  r.c->enqueue(client::op::ConfigureAvr{morvel::seq::AvrSettings{{}, std::nullopt, 9}});
  // One enqueued operation yields two events here, Disarmed and then Configured.
  EXPECT_TRUE(std::holds_alternative<event::Disarmed>(r.next_event()));
  EXPECT_EQ(r.radar.received.at(0).type_id, 0xB0);
  EXPECT_EQ(r.radar.received.at(0).payload, (Bytes{0x01, 0x00}));
  EXPECT_FALSE(r.c->armed());
  EXPECT_TRUE(std::holds_alternative<event::Configured>(r.next_event()));
}

TEST(MevoClient, XiHasNoPiAndNoCamera) {
  ClientRig r(true);
  const auto outcome = r.handshake();
  EXPECT_FALSE(outcome.pi.has_value());
  EXPECT_TRUE(outcome.is_xi);
  // Lets the radar take in what the handshake may have left, so that the log is empty after
  // clear() and anything in it later comes from the camera operation.
  r.radar.service();
  r.radar.clear();
  r.c->enqueue(client::op::ConfigureCamera{morvel::protocol::CamConfig{}});
  // Polls the client directly: Configured must come at the first poll, with no turn of the radar
  // in between.
  auto first = r.c->poll_at(r.now);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_TRUE(std::holds_alternative<event::Configured>(**first));
  r.radar.service();
  EXPECT_TRUE(r.radar.received.empty());
}

TEST(MevoClient, ShotResultsAndTheThirtySecondWatchdog) {
  ClientRig r;
  r.handshake();

  // Outside a shot a flight result is nobody's.
  r.radar.send(BusAddr::Avr, 0xD4, d4_payload(D4{}));
  EXPECT_TRUE(std::holds_alternative<event::Unclaimed>(r.next_event()));

  r.radar.shot_text("BALL TRIGGER");
  EXPECT_TRUE(std::holds_alternative<event::Trigger>(r.next_event()));
  const auto triggered = r.now;
  r.radar.send(BusAddr::Avr, 0xD4, d4_payload(D4{}));
  auto part = r.next_event();
  ASSERT_TRUE(std::holds_alternative<event::ShotPart>(part));
  EXPECT_EQ(std::get<event::ShotPart>(part).kind(), client::ShotPartKind::Flight);
  r.radar.send(BusAddr::Avr, 0xE9, Bytes(82, 0));  // tracking status
  EXPECT_TRUE(std::holds_alternative<event::Unclaimed>(r.next_event()));

  // The limit is inclusive: 29999 ms after the trigger there is no error, at exactly 30 s there
  // is.
  r.now = triggered + 29999ms;
  auto still = r.poll();
  EXPECT_TRUE(still.has_value());
  r.now = triggered + 30s;
  auto timed_out = r.poll();
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_TRUE(timed_out.error().is<ConnError::Timeout>());
}

// A ball trigger during a keep-alive round is reported at once; the round
// goes on (and is dropped when the Pi stays silent), and no new round is
// queued until the shot is complete.
TEST(MevoClient, NoKeepAliveRoundDuringAShot) {
  ClientRig r;
  r.handshake();
  r.c->set_keepalive_interval(3s);
  r.c->enqueue(client::op::Arm{});
  EXPECT_TRUE(std::holds_alternative<event::Armed>(r.next_event()));
  const auto armed = r.now;
  // The count runs on through the test: 1 after the first round, 2 after the second.
  const auto polls = [&] {
    r.radar.service();
    return r.radar.sent(BusAddr::Dsp, 0xAA).size();
  };
  // Polls repeatedly at one instant and accepts neither error nor event. A failed ASSERT leaves
  // only this lambda; the test itself goes on.
  const auto drain = [&] {
    for (int i = 0; i < 50; ++i) {
      auto p = r.poll();
      ASSERT_TRUE(p.has_value()) << p.error().to_string();
      ASSERT_FALSE(p->has_value()) << (*p)->index();
    }
  };
  r.radar.clear();
  // Without the Pi's answer the round stays open, so the trigger below falls in the middle of it.
  r.radar.pi_silent = true;

  r.now = armed + 3s;
  r.poll();  // queues the round
  r.poll();  // starts it
  EXPECT_EQ(polls(), 1u);
  r.radar.shot_text("BALL TRIGGER");
  EXPECT_TRUE(std::holds_alternative<event::Trigger>(r.next_event()));
  EXPECT_TRUE(r.c->in_shot());
  ASSERT_TRUE(r.c->active_op().has_value());
  EXPECT_TRUE(std::holds_alternative<client::active::Keepalive>(*r.c->active_op()));

  r.now = armed + 6s;  // the round's deadline: dropped without an event
  drain();
  EXPECT_FALSE(r.c->active_op().has_value());
  // Nine seconds after the round began, three intervals long, the count is still 1 because the
  // shot is open.
  r.now = armed + 12s;
  drain();
  EXPECT_EQ(polls(), 1u);

  r.radar.shot_text("PROCESSED");
  r.radar.shot_text("IDLE");
  r.radar.send(BusAddr::Avr, 0xED, club_payload(40));
  EXPECT_TRUE(std::holds_alternative<event::ShotComplete>(r.next_event()));
  EXPECT_FALSE(r.c->in_shot());
  EXPECT_TRUE(r.c->armed());
  // The interval counts afresh from the end of the shot: nothing at 2999 ms, a new round at 3 s,
  // again with one poll to queue it and one to start it.
  const auto done = r.now;

  r.now = done + 2999ms;
  drain();
  EXPECT_EQ(polls(), 1u);
  r.now = done + 3s;
  r.poll();
  r.poll();
  EXPECT_EQ(polls(), 2u);
}

}  // namespace
