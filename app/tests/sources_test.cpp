/*
 * Checks the source table, simulator addresses, the list of sent shots and the table of remote
 * actors against exact limits. Nothing here sleeps or reads a clock: tests add offsets to one
 * fixed instant and pass the time in, so a limit can be met to the millisecond. Small helpers
 * parse addresses, build shot keys and make the messages that remote actors are heard by. Each
 * test has its own objects, but the order of calls within one matters, because taking an echo,
 * forgetting a card and checking for silent actors all remove what they return.
 */
#include "brivane/app/state/sources.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using brivane::state::Instant;
using brivane::state::Remotes;
using brivane::state::SentShots;
using brivane::state::ShotKey;
using brivane::state::SimAddr;
using brivane::state::SkpMessage;
using brivane::state::SocketAddr;
using brivane::state::SourceKind;
using brivane::state::Sources;
using skelder::kinds::BusActor;
using skelder::message::StateKind;
using skelder::message::StateRemoval;

// The kind takes one byte and these three numbers are fixed at compile time, so an enumerator
// inserted ahead of them stops the build here.
static_assert(sizeof(SourceKind) == 1);
static_assert(static_cast<int>(SourceKind::OpenConnectServer) == 6);
static_assert(static_cast<int>(SourceKind::AutoChip) == 7);
static_assert(static_cast<int>(SourceKind::PureplayAccessory) == 8);

// Lies far enough past the clock's zero that taking even the longest window, 180 s, off a test's
// time stays positive.
const Instant t0 = Instant{} + 1000h;

// A text that does not parse fails the test without ending it: the expectation is recorded and a
// default address lets the caller go on.
SimAddr addr(std::string_view text) {
  auto a = SimAddr::parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(SimAddr{});
}

ShotKey key(std::string id, std::uint32_t number = 1) { return ShotKey{std::move(id), number}; }

// --- Sources -----------------------------------------------------------------

TEST(Sources, UnfiledActorsAreNoSource) {
  Sources s;
  EXPECT_EQ(s.source("mevo-1"), SourceKind::None);
  EXPECT_EQ(s.forget_card("mevo.0"), std::nullopt);
  s.register_source("autochip", SourceKind::AutoChip);
  EXPECT_EQ(s.source("autochip"), SourceKind::AutoChip);
  // Filing an id a second time replaces its kind; the last one wins.
  s.register_source("autochip", SourceKind::Mevo);
  EXPECT_EQ(s.source("autochip"), SourceKind::Mevo);
}

TEST(Sources, CardRegisteredAgainUnderTheSameIdOnlyChangesTheKind) {
  Sources s;
  // The card key and the actor id are separate names: the kind is looked up by "radar", while
  // forgetting goes by "mevo.0" and hands back "radar". That removes both, so forgetting again
  // finds nothing.
  s.register_card_source("mevo.0", "radar", SourceKind::Mevo);
  s.register_card_source("mevo.0", "radar", SourceKind::MockMonitor);
  EXPECT_EQ(s.source("radar"), SourceKind::MockMonitor);
  EXPECT_EQ(s.forget_card("mevo.0"), "radar");
  EXPECT_EQ(s.source("radar"), SourceKind::None);
  EXPECT_EQ(s.forget_card("mevo.0"), std::nullopt);
}

TEST(Sources, CardRestartedUnderANewIdDropsTheOldIdsKind) {
  Sources s;
  s.register_card_source("r10.0", "r10.0", SourceKind::R10);
  s.register_card_source("square.0", "omni", SourceKind::Square);
  // The card now stands for "garmin", so the kind filed under its former id has to go with the
  // change; otherwise "r10.0" would still read as R10.
  s.register_card_source("r10.0", "garmin", SourceKind::R10);
  EXPECT_EQ(s.source("r10.0"), SourceKind::None);
  EXPECT_EQ(s.source("garmin"), SourceKind::R10);
  EXPECT_EQ(s.source("omni"), SourceKind::Square);  // other cards are untouched
  EXPECT_EQ(s.forget_card("r10.0"), "garmin");
  EXPECT_EQ(s.source("garmin"), SourceKind::None);
  EXPECT_EQ(s.source("omni"), SourceKind::Square);
}

// --- SimAddr -----------------------------------------------------------------

TEST(SimAddr, ParsesNumericSocketAddressesAndMarksThisComputerLocal) {
  struct Case {
    const char* text;
    bool parses;
    bool local;
  };
  // The 127.x.x.x addresses, the unspecified addresses and ::1 count as local, while ::2 does not.
  // A port is required, and a host name such as localhost is refused, not looked up.
  const Case cases[] = {
      {"127.0.0.1:921", true, true},      {"127.45.6.7:1", true, true},  {"0.0.0.0:0", true, true},
      {"[::1]:921", true, true},          {"[::]:921", true, true},      {"192.168.1.5:921", true, false},
      {"[fe80::1%2]:921", true, false},   {"[::2]:921", true, false},    {"localhost:921", false, false},
      {"192.168.1.5", false, false},      {"[::1]", false, false},       {"", false, false},
  };
  for (const auto& c : cases) {
    const auto a = SimAddr::parse(c.text);
    ASSERT_EQ(a.has_value(), c.parses) << c.text;
    if (a) {
      EXPECT_EQ(a->local, c.local) << c.text;
    }
  }
}

TEST(SimAddr, MatchesByFamilyAndBytesOrWhenBothAreLocal) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // In the last pair both addresses begin with the bytes 0a 00 00 01, so comparing bytes without
  // the family would make them match.
  const Case cases[] = {
      {"192.168.1.5:921", "192.168.1.5:3000", true},  // port ignored
      {"192.168.1.5:921", "192.168.1.6:921", false},
      {"[fe80::1%2]:1", "[fe80::1]:2", true},  // scope ignored
      {"[2001:db8::1]:1", "[2001:db8::2]:1", false},
      {"127.0.0.1:1", "0.0.0.0:1", true},
      {"127.0.0.1:1", "[::1]:1", true},
      {"127.0.0.1:1", "[::]:1", true},
      {"[::1]:1", "0.0.0.0:1", true},
      {"127.0.0.1:1", "192.168.1.5:1", false},
      // An IPv4 address and an IPv6 one with the same leading bytes.
      {"10.0.0.1:1", "[a00:1::]:1", false},
  };
  for (const auto& c : cases) {
    // Asked in both directions, since a match must not depend on which side is the recorded one.
    EXPECT_EQ(addr(c.a).matches(addr(c.b)), c.match) << c.a << " ~ " << c.b;
    EXPECT_EQ(addr(c.b).matches(addr(c.a)), c.match) << c.b << " ~ " << c.a;
  }
}

TEST(SimAddr, OfASocketAddressDropsThePort) {
  EXPECT_EQ(SimAddr::of(SocketAddr::v4({10, 1, 2, 3}, 921)), SimAddr::of(SocketAddr::v4({10, 1, 2, 3}, 80)));
  EXPECT_TRUE(SimAddr::of(SocketAddr::loopback_v4(5)).local);
  // A default-made socket address counts as local as well, so it matches this computer's other
  // addresses.
  EXPECT_TRUE(SimAddr::of(SocketAddr{}).local);
}

// --- SentShots ---------------------------------------------------------------

TEST(SentShots, EchoPicksTheOldestMatchingAddressElseTheOldestOfAll) {
  SentShots sent;
  EXPECT_EQ(sent.take_echo(addr("10.0.0.1:1"), t0), std::nullopt);
  sent.record(key("a"), addr("10.0.0.1:921"), t0);
  sent.record(key("b"), addr("10.0.0.2:921"), t0 + 100ms);
  sent.record(key("c"), addr("10.0.0.2:921"), t0 + 200ms);
  sent.record(key("d"), addr("10.0.0.3:921"), t0 + 300ms);
  EXPECT_EQ(sent.take_echo(addr("10.0.0.2:5"), t0 + 1s), key("b"));
  EXPECT_EQ(sent.take_echo(addr("10.0.0.9:5"), t0 + 1s), key("a"));  // nobody sent there
  EXPECT_EQ(sent.take_echo(addr("10.0.0.3:5"), t0 + 1s), key("d"));
  EXPECT_EQ(sent.take_echo(addr("10.0.0.3:5"), t0 + 1s), key("c"));
  EXPECT_EQ(sent.take_echo(addr("10.0.0.3:5"), t0 + 1s), std::nullopt);
}

TEST(SentShots, LocalAddressesMatchEachOther) {
  for (const char* recorded : {"0.0.0.0:921", "[::1]:921", "[::]:921", "127.0.0.2:921"}) {
    SentShots sent;
    // This entry is the older one, so falling back to the oldest would give "remote"; getting
    // "here" shows that the local addresses really matched.
    sent.record(key("remote"), addr("192.168.1.5:921"), t0);
    sent.record(key("here"), addr(recorded), t0 + 1ms);
    EXPECT_EQ(sent.take_echo(addr("127.0.0.1:7000"), t0 + 2ms), key("here")) << recorded;
  }
}

TEST(SentShots, AShotSentToTwoSimulatorsComesBackOnce) {
  SentShots sent;
  sent.record(key("s", 7), addr("10.0.0.1:921"), t0);
  sent.record(key("t", 8), addr("10.0.0.1:921"), t0 + 1ms);
  sent.record(key("s", 7), addr("10.0.0.2:921"), t0 + 2ms);
  EXPECT_EQ(sent.take_echo(addr("10.0.0.2:1"), t0 + 3ms), key("s", 7));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.take_echo(addr("10.0.0.1:1"), t0 + 3ms), key("t", 8));
}

TEST(SentShots, EntriesLastLessThanFiveSeconds) {
  struct Case {
    std::chrono::milliseconds age;
    bool kept;
  };
  // The limit is exclusive: at 4999 ms an entry still counts, at exactly 5000 ms it is gone.
  for (const auto [age, kept] : {Case{4900ms, true}, Case{4999ms, true}, Case{5000ms, false}, Case{9000ms, false}}) {
    SentShots sent;
    sent.record(key("a"), addr("10.0.0.1:921"), t0);
    const auto got = sent.take_echo(addr("10.0.0.1:921"), t0 + age);
    EXPECT_EQ(got.has_value(), kept) << age.count();
  }
  // Recording expires too, from the oldest end.
  SentShots sent;
  sent.record(key("a"), addr("10.0.0.1:921"), t0);
  sent.record(key("b"), addr("10.0.0.1:921"), t0 + 1s);
  // At this moment a is exactly 5 s old and drops out, while b is 4 s old and stays, which leaves
  // b and c.
  sent.record(key("c"), addr("10.0.0.1:921"), t0 + 5s);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.take_echo(addr("10.0.0.9:1"), t0 + 5s), key("b"));
}

TEST(SentShots, HoldsAtMost64AndTheNextDropsTheOldest) {
  SentShots sent;
  const auto a = addr("10.0.0.1:921");
  // The 65 entries span only 64 ms, so it is the size limit and not age that drops one: shot-0
  // goes when shot-64 arrives, leaving shot-1 as the oldest.
  for (std::uint32_t i = 0; i < 65; ++i) {
    std::string id = "shot-";
    id.append(std::to_string(i));
    sent.record(key(id, i), a, t0 + i * 1ms);
  }
  EXPECT_EQ(sent.size(), 64u);
  EXPECT_EQ(sent.take_echo(a, t0 + 100ms), key("shot-1", 1));
  // All 200 share one instant, so the limit must hold without help from expiry.
  for (std::uint32_t i = 0; i < 200; ++i) sent.record(key("more", i), a, t0 + 200ms);
  EXPECT_EQ(sent.size(), 64u);
}

// --- Remotes -----------------------------------------------------------------

SkpMessage announce(std::string from, double heartbeat) {
  // The tests get the sender's id back from the check, whereas the "peer" inside the announcement
  // is the same for every sender and so does not identify the actor.
  return SkpMessage::make(std::move(from), BusActor::make("peer", heartbeat));
}
SkpMessage sync(std::string from) { return SkpMessage::make(std::move(from), skelder::kinds::BusSync{}); }
// The kind decides the effect: withdrawing a BusActor forgets the sender, while any other kind
// merely counts as a message heard from it.
SkpMessage withdraw(std::string from, StateKind kind, std::optional<std::string> id = std::nullopt) {
  return SkpMessage::make(std::move(from), StateRemoval{kind, std::move(id)});
}

TEST(Remotes, WindowIsThreeHeartbeatsClampedWithTwoSecondsForUnusableOnes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double heartbeat;
    std::chrono::milliseconds window;
  };
  // Three heartbeats, held between 1.5 s and 180 s: 0.1 s gives 0.3 s and is raised to 1.5 s, 2.5
  // s gives 7.5 s, and 100 s gives 300 s and is cut to 180 s. Zero, negative, NaN and infinite
  // values count as 2 s, so 6 s. The finite 1e30 is treated as unusable too, whereas 1e10 is still
  // clamped.
  const Case cases[] = {
      {0.1, 1500ms}, {0.5, 1500ms}, {1.0, 3000ms},  {2.5, 7500ms},   {60.0, 180000ms},
      {100.0, 180000ms}, {1e10, 180000ms}, {0.0, 6000ms}, {-3.0, 6000ms}, {std::nan(""), 6000ms},
      {inf, 6000ms},  {-inf, 6000ms}, {1e30, 6000ms},
  };
  for (const auto& c : cases) EXPECT_EQ(Remotes::window_for(c.heartbeat), c.window) << c.heartbeat;
}

TEST(Remotes, ForgetsAnActorSilentForLongerThanItsWindow) {
  struct Case {
    const char* name;
    SkpMessage message;
    std::chrono::milliseconds window;
  };
  const Case cases[] = {
      {"heartbeat 0.1 s", announce("peer", 0.1), 1500ms},
      {"heartbeat 100 s", announce("peer", 100), 180000ms},
      {"never announced", sync("peer"), 6000ms},
      {"other withdrawal", withdraw("peer", StateKind::GolferProfile, "u.1"), 6000ms},
  };
  for (const auto& c : cases) {
    Remotes r;
    r.hear(c.message, t0);
    const auto at = t0 + c.window;
    // Silence of exactly the window is allowed; one millisecond more forgets the actor and takes
    // it out of the table. The second argument is the time the check was due.
    EXPECT_TRUE(r.check(at, at).empty()) << c.name;
    EXPECT_EQ(r.check(at + 1ms, at), std::vector<std::string>{"peer"}) << c.name;
    EXPECT_EQ(r.size(), 0u) << c.name;
  }
}

TEST(Remotes, OnlyAnnouncementsExtendAnAnnouncedActorsWindow) {
  Remotes r;
  r.hear(announce("a", 1.0), t0);  // window 3 s
  r.hear(sync("a"), t0 + 2s);
  r.hear(withdraw("a", StateKind::PracticeBlock, "b1"), t0 + 2s);
  // Had the messages at 2 s restarted the clock, the actor would have lasted until 5 s.
  EXPECT_EQ(r.check(t0 + 3001ms, t0 + 3001ms), std::vector<std::string>{"a"});

  r.hear(announce("b", 1.0), t0);
  r.hear(announce("b", 1.0), t0 + 2s);
  // The second announcement, at 2 s, moves the end of the 3 s window from 3 s to 5 s.
  EXPECT_TRUE(r.check(t0 + 4s, t0 + 4s).empty());
  EXPECT_EQ(r.check(t0 + 5001ms, t0 + 5001ms), std::vector<std::string>{"b"});

  // An unannounced actor lives on by any message, and takes its announced
  // window once it announces itself.
  r.hear(sync("c"), t0);
  r.hear(sync("c"), t0 + 5s);
  // Last heard at 5 s with the 6 s window, so 11 s is the last moment it is kept.
  EXPECT_TRUE(r.check(t0 + 11s, t0 + 11s).empty());
  r.hear(announce("c", 60), t0 + 11s);
  r.hear(sync("c"), t0 + 100s);
  // The announcement at 11 s gives 3 x 60 = 180 s, which ends at 191 s; the message at 100 s no
  // longer moves that end.
  EXPECT_TRUE(r.check(t0 + 191s, t0 + 191s).empty());
  EXPECT_EQ(r.check(t0 + 191001ms, t0 + 191001ms), std::vector<std::string>{"c"});
}

TEST(Remotes, WithdrawnAnnouncementForgetsTheSender) {
  Remotes r;
  r.hear(withdraw("ghost", StateKind::BusActor), t0);  // never heard: nothing happens
  EXPECT_EQ(r.size(), 0u);
  r.hear(announce("a", 2), t0);
  r.hear(sync("b"), t0);
  r.hear(withdraw("a", StateKind::BusActor), t0 + 1s);
  r.hear(withdraw("b", StateKind::BusActor), t0 + 1s);
  EXPECT_EQ(r.size(), 0u);
  // Both windows are 6 s, so an actor that was still held would be reported here.
  EXPECT_TRUE(r.check(t0 + 10s, t0 + 10s).empty());
  // A forgotten actor that speaks again starts over.
  r.hear(sync("a"), t0 + 20s);
  EXPECT_TRUE(r.contains("a"));
}

TEST(Remotes, ALateCheckForgetsNobodyAndRestartsEveryClock) {
  Remotes r;
  r.hear(announce("fast", 0.5), t0);  // window 1.5 s
  r.hear(sync("quiet"), t0);          // window 6 s
  const auto due = t0 + 20s;
  // At 23 s both windows are long past, but the check runs 3 s after it was due, more than the 2 s
  // allowed. It therefore forgets nobody and lets every window start again from now.
  EXPECT_TRUE(r.check(due + 3s, due).empty());
  EXPECT_EQ(r.size(), 2u);
  const auto restart = due + 3s;
  EXPECT_TRUE(r.check(restart + 1500ms, restart + 1500ms).empty());
  EXPECT_EQ(r.check(restart + 1501ms, restart + 1501ms), std::vector<std::string>{"fast"});
  // Exactly 2 s late still counts as on time.
  EXPECT_EQ(r.check(restart + 6001ms + 2s, restart + 6001ms), std::vector<std::string>{"quiet"});
}

TEST(Remotes, ForgottenIdsComeInByteOrder) {
  Remotes r;
  for (const char* id : {"b", "\xc3\xa9t\xc3\xa9", "a", "B", "a0"}) r.hear(sync(id), t0);
  // Capitals come before small letters, a prefix before the longer id, and the UTF-8 byte c3 after
  // all ASCII. That holds only while bytes are compared as unsigned values.
  const std::vector<std::string> want{"B", "a", "a0", "b", "\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(r.check(t0 + 7s, t0 + 7s), want);
}

}  // namespace
