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
