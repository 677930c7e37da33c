// The ExPutt driver's timing decisions on made-up instants.

#include <gtest/gtest.h>

#include "pennick/driver/policy.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pennick::driver::policy;
using pennick::event::Event;
using skelder::driver::util::Backoff;

const Instant t0{std::chrono::hours(1)};

TEST(PennickPolicyGate, HoldsSearchesTenSecondsApart) {
  ResyncGate g(t0, Hand::Right);
  EXPECT_FALSE(g.due(t0 + 60s));  // nothing wanted
  EXPECT_FALSE(g.hold(t0 + 1s));
  // A hand change 4 s after the last search is held for 6 s.
  g.last = t0 + 20s;
  g.wanted = Hand::Left;
  EXPECT_EQ(g.hold(t0 + 24s), 6s);
  EXPECT_FALSE(g.due(t0 + 24s));
  EXPECT_EQ(g.due(t0 + 30s), (ResyncGate::Due{Hand::Left, true}));
  EXPECT_EQ(g.current, Hand::Left);
  EXPECT_FALSE(g.due(t0 + 60s));
  // A request with the same hand: due once.
  g.pending = true;
  EXPECT_EQ(g.due(t0 + 60s), (ResyncGate::Due{Hand::Left, false}));
  EXPECT_FALSE(g.due(t0 + 80s));
  // A hand change and a request within one hold give one search.
  g.pending = true;
  g.wanted = Hand::Right;
  EXPECT_EQ(g.due(t0 + 70s), (ResyncGate::Due{Hand::Right, true}));
  EXPECT_FALSE(g.wants_search());
  EXPECT_FALSE(g.due(t0 + 100s));
}

TEST(PennickPolicyUnanswered, FiresOnceAfterTwoMinutes) {
  Unanswered u;
  EXPECT_FALSE(u.no_answer(t0));
  EXPECT_FALSE(u.no_answer(t0 + 60s));
  EXPECT_EQ(u.no_answer(t0 + 121s), 121s);
  EXPECT_FALSE(u.no_answer(t0 + 180s));
  u.reset();
  EXPECT_FALSE(u.no_answer(t0 + 200s));
  EXPECT_EQ(u.no_answer(t0 + 320s), 120s);
}

TEST(PennickPolicyIdle, EveryFiveMinutes) {
  Idle i(t0);
  EXPECT_FALSE(i.due(t0 + 299s));
  EXPECT_TRUE(i.due(t0 + 300s));
  EXPECT_FALSE(i.due(t0 + 599s));
  EXPECT_TRUE(i.due(t0 + 600s));
  i.reset(t0 + 700s);
  EXPECT_FALSE(i.due(t0 + 900s));
}

TEST(PennickPolicyRetry, FastAfterASessionSlowAfterSilence) {
  {
    // A session of 10 s ended with an ordinary error, then failing
    // connects: 1, 1, 1 (the back-off's 1, 2, 3 capped), then 4, 5, ...
    Backoff b(1s, 15s);
    Retry r;
    std::vector<std::chrono::nanoseconds> got;
    got.push_back(r.delay(b, 10s, false, 15s));
    for (int i = 0; i < 14; ++i) got.push_back(r.delay(b, std::nullopt, false, 15s));
    EXPECT_EQ(got, (std::vector<std::chrono::nanoseconds>{1s, 1s, 1s, 4s, 5s, 6s, 7s, 8s, 9s, 10s, 11s, 12s, 13s,
                                                          14s, 15s}));
  }
  {
    Backoff b(1s, 15s);
    Retry r;
    EXPECT_EQ(r.delay(b, 10s, true, 15s), 15s);
    for (int i = 0; i < 20; ++i) EXPECT_GE(r.delay(b, std::nullopt, false, 15s), 15s);
    // A session that ends with another error lifts the floor.
    EXPECT_EQ(r.delay(b, 30s, false, 15s), 1s);
  }
}

TEST(PennickPolicyWatchdog, WarnsOnceAndGivesUpAtTheLimitInForce) {
  {
    Watchdog w(t0);
    for (int i = 1; i <= 20; ++i) {
      const Instant at = t0 + std::chrono::seconds(8 * i);
      EXPECT_EQ(w.check(at - 1s).kind, Watchdog::Check::Kind::Quiet);
      EXPECT_FALSE(w.event(Event::Heartbeat{}, at));
    }
  }
  {
    Watchdog w(t0);
    EXPECT_EQ(w.check(t0 + 9s).kind, Watchdog::Check::Kind::Quiet);
    EXPECT_EQ(w.check(t0 + 10s), (Watchdog::Check{Watchdog::Check::Kind::Warn, 10s}));
    EXPECT_EQ(w.check(t0 + 50s).kind, Watchdog::Check::Kind::Quiet);
    EXPECT_EQ(w.event(Event::Heartbeat{}, t0 + 55s), 55s);
    EXPECT_EQ(w.check(t0 + 145s), (Watchdog::Check{Watchdog::Check::Kind::GiveUp, 90s}));
  }
  {
    Watchdog w(t0);
    (void)w.event(Event::BallDetected{}, t0);
    EXPECT_NE(w.check(t0 + 100s).kind, Watchdog::Check::Kind::GiveUp);
    EXPECT_EQ(w.check(t0 + 120s).kind, Watchdog::Check::Kind::GiveUp);
    (void)w.event(Event::MatFound{}, t0 + 120s);
    EXPECT_EQ(w.limit(), 120s);
    (void)w.event(Event::PuttReady{}, t0 + 121s);
    EXPECT_EQ(w.limit(), 90s);
  }
}

TEST(PennickPolicyMemory, GraceAfterAClose) {
  Memory m;
  EXPECT_FALSE(m.take_grace(t0, 3s));
  EXPECT_FALSE(m.take_graced());
  m.closed(t0);
  const auto left = m.take_grace(t0 + 1200ms, 3s);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, 1800ms);
  EXPECT_FALSE(m.take_grace(t0 + 1300ms, 3s));  // the close was taken
  m.closed(t0);
  EXPECT_FALSE(m.take_grace(t0 + 4s, 3s));
  // The first take noted a wait, the later ones cleared it.
  m.closed(t0);
  ASSERT_TRUE(m.take_grace(t0 + 1s, 3s));
  EXPECT_TRUE(m.take_graced());
  EXPECT_FALSE(m.take_graced());

  EXPECT_FALSE(m.address());
  m.set_address(skelder::net::SocketAddr::v4({127, 0, 0, 1}, 0));
  EXPECT_EQ(m.address(), skelder::net::SocketAddr::v4({127, 0, 0, 1}, 0));
  EXPECT_EQ(Memory::process().get(), Memory::process().get());
}

}  // namespace
