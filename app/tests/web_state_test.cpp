#include "brivane/app/actors/web/state.hpp"

#include <future>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/ui_feed.hpp"
#include "web_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::bus::BusMsg;
using brivane::testing::WebFixture;
using skelder::message::SkpMessage;

std::optional<std::string> reply_named(const BusMsg& m, std::string_view ref) {
  const auto* s = m.as_skp();
  if (s == nullptr) return std::nullopt;
  const auto* r = s->msg.body.get_if<skelder::kinds::BusReply>();
  if (r == nullptr || r->ref != ref) return std::nullopt;
  return s->msg.from;
}

using brivane::actors::web::WaitEnd;
using Ended = std::pair<WaitEnd, std::optional<std::string>>;

// Waits on `rx` for the reply named "r-1" and gives how the wait ended.
std::future<Ended> wait_for_r1(WebFixture& f, brivane::bus::QueueReceiver rx, std::chrono::nanoseconds limit) {
  auto got = std::make_shared<std::promise<Ended>>();
  auto future = got->get_future();
  brivane::actors::web::await_bus<std::string>(
      f.web->executor, std::move(rx), [](const BusMsg& m) { return reply_named(m, "r-1"); }, limit,
      [got](WaitEnd end, std::optional<std::string> a) { got->set_value({end, std::move(a)}); });
  return future;
}

TEST(WebStateWait, GivesTheFirstMatchingAnswerSkippingOthers) {
  WebFixture f;
  auto got = wait_for_r1(f, f.web->bus.subscribe(), 10s);
  skelder::kinds::BusReply other;
  other.ref = "r-0";
  f.web->bus.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a", other))));
  skelder::kinds::BusReply mine;
  mine.ref = "r-1";
  f.web->bus.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("b", mine))));
  EXPECT_EQ(got.get(), Ended(WaitEnd::Answered, "b"));
}

TEST(WebStateWait, TheTimeLimitEndsTheWaitAsTimedOut) {
  WebFixture f;
  EXPECT_EQ(wait_for_r1(f, f.web->bus.subscribe(), 20ms).get(), Ended(WaitEnd::TimedOut, std::nullopt));
}

// A bus that closes long before the limit ends the wait as closed, whether
// it closed before the wait began or while it was waiting.
TEST(WebStateWait, AClosedBusEndsTheWaitAsClosed) {
  WebFixture f;
  {
    auto [tx, rx] = brivane::bus::make_queue();
    auto got = wait_for_r1(f, std::move(rx), 1h);
    { auto drop = std::move(tx); }
    EXPECT_EQ(got.get(), Ended(WaitEnd::Closed, std::nullopt));
  }
  {
    auto [tx, rx] = brivane::bus::make_queue();
    { auto drop = std::move(tx); }
    EXPECT_EQ(wait_for_r1(f, std::move(rx), 1h).get(), Ended(WaitEnd::Closed, std::nullopt));
  }
}

TEST(WebState, OwnBackPeersAndTheClock) {
  WebFixture f;
  auto& web = *f.web;
  EXPECT_FALSE(web.relay_loop());
  EXPECT_TRUE(web.own_back(3));
  EXPECT_FALSE(web.own_back(3));
  EXPECT_TRUE(web.relay_loop());
  web.link_closed(3);
  web.link_closed(4);
  EXPECT_FALSE(web.relay_loop());
  EXPECT_EQ(web.now_ms_at(web.started - 5s), 0U);
  EXPECT_EQ(web.now_ms_at(web.started + 1500ms), 1500U);
  const auto ref = brivane::actors::web::web_ref();
  ASSERT_EQ(ref.size(), 12U);
  EXPECT_EQ(ref.substr(0, 4), "web-");
  EXPECT_EQ(ref.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_NE(brivane::actors::web::web_ref(), brivane::actors::web::web_ref());
}

TEST(WebStatePeerActors, AConnectionAndAnActorHoldNoMoreStatesThanTheirBounds) {
  using skelder::message::StateKey;
  using skelder::message::StateKind;
  brivane::actors::web::PeerActors actors;
  // Three states and 100 bytes a connection, two and 60 an actor.
  const brivane::actors::web::StateBounds bounds{.peer_states = 3, .peer_bytes = 100, .actor_states = 2, .actor_bytes = 60};
  const auto profile = [](std::string actor, std::string id) {
    return StateKey{StateKind::GolferProfile, std::move(actor), std::move(id)};
  };
  const auto set = [&](const StateKey& key, std::size_t bytes, brivane::bus::PeerId peer = 1) {
    return actors.hold_state(peer, key, false, bytes, bounds);
  };
  const auto withdraw = [&](const StateKey& key) { return actors.hold_state(1, key, true, 10, bounds); };
  for (const char* a : {"a", "b"}) ASSERT_EQ(actors.speak(1, a, 64), brivane::actors::web::PeerActors::Speak::Taken);

  EXPECT_TRUE(set(profile("a", "1"), 10));
  EXPECT_TRUE(set(profile("a", "2"), 10));
  EXPECT_FALSE(set(profile("a", "3"), 10)) << "a third state of the actor";
  EXPECT_TRUE(set(profile("a", "2"), 10)) << "a state again, of the same weight";
  EXPECT_FALSE(set(profile("a", "2"), 51)) << "heavier than the actor's bytes";
  EXPECT_TRUE(set(profile("a", "2"), 50));
  EXPECT_TRUE(set(profile("b", "1"), 30));
  EXPECT_FALSE(set(profile("b", "2"), 1)) << "a fourth state of the connection";
  EXPECT_FALSE(set(profile("b", "1"), 41)) << "past the connection's bytes";
  EXPECT_TRUE(set(profile("b", "1"), 40));
  EXPECT_TRUE(set(profile("b", "2"), 1, 2)) << "another connection has bounds of its own";

  // What is withdrawn or forgotten is given back.
  EXPECT_TRUE(withdraw(profile("a", "1")));
  EXPECT_TRUE(withdraw(profile("a", "9")));
  EXPECT_TRUE(set(profile("b", "2"), 10));
  EXPECT_FALSE(set(profile("b", "3"), 1));
  actors.forget("b");
  EXPECT_TRUE(set(profile("a", "3"), 10));
  EXPECT_TRUE(actors.hold_state(1, StateKey{StateKind::BusActor, "a", std::nullopt}, true, 10, bounds));
  // The withdrawn announcement gave back every state of "a".
  EXPECT_TRUE(set(profile("c", "1"), 50));
  EXPECT_TRUE(set(profile("c", "2"), 10));
  EXPECT_TRUE(set(profile("d", "1"), 40));
  EXPECT_EQ(actors.close(1), (std::vector<std::string>{"c", "d"}));
  EXPECT_TRUE(set(profile("c", "1"), 50)) << "a closed connection holds nothing";
  EXPECT_TRUE(set(profile("d", "1"), 50));
}

// An actor's states are the actor's, whichever connection set them: one
// connection speaks for it and stays, others add states and close; and
// peers together hold no more than the bound in all. A refusal is warned of
// once for its connection and its actor.
TEST(WebStatePeerActors, AnActorsBoundHoldsAcrossConnectionsAndAllPeersHoldNoMoreThanTheTotal) {
  using brivane::actors::web::PeerActors;
  using skelder::message::StateKey;
  using skelder::message::StateKind;
  using Held = std::pair<std::size_t, std::size_t>;  // states, bytes
  const auto profile = [](std::string actor, brivane::bus::PeerId peer, int i) {
    return StateKey{StateKind::GolferProfile, std::move(actor), std::to_string(peer * 10 + i)};
  };
  struct Case {
    const char* what;
    brivane::actors::web::StateBounds bounds;
    Held held;         // what all peers hold at the end
    std::size_t warned;
    Held after;        // once x is forgotten
  };
  // Connection 1 announces x and stays; connections 2 to 11 each set three
  // states of x and close; then connections 12 to 21 each set five states
  // of an actor of their own. Every state weighs 10 bytes.
  constexpr std::size_t kMany = 1000;
  const std::vector<Case> cases = {
      {"x's count", {.peer_states = kMany, .peer_bytes = kMany, .actor_states = 8, .actor_bytes = kMany},
       {58, 580}, 1, {50, 500}},
      {"x's bytes", {.peer_states = kMany, .peer_bytes = kMany, .actor_states = kMany, .actor_bytes = 75},
       {57, 570}, 1, {50, 500}},
      // Connection 13 reaches it, the eight after it are refused at once.
      {"the count in all",
       {.peer_states = kMany, .peer_bytes = kMany, .actor_states = kMany, .actor_bytes = kMany, .total_states = 40},
       {40, 400}, 9, {9, 90}},
      // Connection 10 reaches it with x, 11 goes on with x, then ten more.
      {"the bytes in all",
       {.peer_states = kMany, .peer_bytes = kMany, .actor_states = kMany, .actor_bytes = kMany, .total_bytes = 255},
       {25, 250}, 11, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeerActors actors;
    std::size_t warned = 0;
    const auto set = [&](brivane::bus::PeerId peer, const StateKey& key) {
      warned += actors.hold_state(peer, key, false, 10, c.bounds).warn ? 1 : 0;
    };
    ASSERT_EQ(actors.speak(1, "x", 64), PeerActors::Speak::Taken);
    set(1, StateKey{StateKind::BusActor, "x", std::nullopt});
    for (brivane::bus::PeerId peer = 2; peer < 12; ++peer) {
      for (int i = 0; i < 3; ++i) set(peer, profile("x", peer, i));
      EXPECT_TRUE(actors.close(peer).empty()) << "connection 1 speaks for x";
    }
    for (brivane::bus::PeerId peer = 12; peer < 22; ++peer) {
      for (int i = 0; i < 5; ++i) set(peer, profile("own" + std::to_string(peer), peer, i));
    }
    EXPECT_EQ(actors.held(), c.held);
    EXPECT_EQ(warned, c.warned);
    // What the closed connections set stays x's until x is forgotten.
    actors.forget("x");
    EXPECT_EQ(actors.held(), c.after);
  }
}

}  // namespace

namespace {

TEST(WebFixtureServe, AnswersThroughTheRouter) {
  WebFixture f;
  auto router = std::make_shared<brivane::actors::web::http::Router>();
  ASSERT_TRUE(router->route(boost::beast::http::verb::get, "/ping", [](brivane::actors::web::http::Exchange ex) {
    ex.respond(brivane::actors::web::http::plain_text(brivane::actors::web::http::Status::ok, "pong"));
  }));
  f.serve(router);
  const auto res = f.call(boost::beast::http::verb::get, "/ping");
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), "pong");
}

}  // namespace
