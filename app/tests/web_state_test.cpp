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
