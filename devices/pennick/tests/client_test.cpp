// The ExPutt client over a scripted stream: the handshake, its time limits,
// the mat search, the keep-alive, recording and the goodbye.

#include <gtest/gtest.h>

#include "memory_stream.hpp"
#include "pennick/client.hpp"
#include "skelder/json.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pennick::testing;
using pennick::client::Client;
using pennick::client::Phase;
using pennick::event::Event;
using pennick::packet::Hand;
using skelder::driver::Instant;

// Builds the device's acknowledgement of the named request. The name is pasted in without
// escaping, so it must hold no quote or backslash.
std::string ok(std::string_view request) {
  return R"({"PacketID":"N_OK","RequestPacketID":")" + std::string(request) + "\"}";
}
// Builds an N_FAIL packet, which carries the device's events as well: the tests feed "MatOK" or
// "Test" through it and get MatFound or Heartbeat back, not an error.
std::string fail(std::string_view comment) {
  return R"({"PacketID":"N_FAIL","Comment":")" + std::string(comment) + "\"}";
}

// The requests written so far after the greeting, each as its comment, or
// its packet id when it has none.
std::vector<std::string> sent(const MemoryStream::Shared& s) {
  std::vector<std::string> out;
  // Skips the client's 14-byte greeting. With 14 bytes or fewer written the loop never runs and
  // the list is empty, which is what a client closed in Greeting shows.
  std::size_t at = 14;
  while (at + 2 <= s.written.size()) {
    EXPECT_EQ(s.written[at], 0x00);  // one short frame per request
    // The second header byte alone is taken as the length, so the walk holds for bodies of up to
    // 255 bytes.
    const std::size_t n = s.written[at + 1];
    // The whole body must already be written. WritesWaitForRoomInOrder therefore calls sent() only
    // once queued() is back to 0.
    const std::string body(s.written.begin() + static_cast<std::ptrdiff_t>(at + 2),
                           s.written.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
    auto v = skelder::json::parse(body);
    EXPECT_TRUE(v) << body;
    // EXPECT_TRUE does not leave the function, so this break keeps the lines below from reading a
    // failed parse.
    if (!v) break;
    const auto& c = (*v)["Comment"];
    // N_TEST is the common carrier of commands such as "sendImage", so its comment names the
    // request; other packets are named by their id.
    out.push_back(c.is_string() && (*v)["PacketID"] == "N_TEST" ? c.get<std::string>()
                                                                   : (*v)["PacketID"].get<std::string>());
    at += 2 + n;
  }
  return out;
}

struct ClientRig {
  // Declared before client because the client's stream works on it: members are built in order and
  // destroyed in reverse. Tests script the device and read what was written through this object.
  MemoryStream::Shared s;
  Client client{std::make_unique<MemoryStream>(s), Hand::Right};
  // Time stands still until a test moves it, so limits can be hit to the millisecond.
  Instant now{std::chrono::hours(1)};

  void feed(std::string_view message) { s.chunks.push_back(short_frame(message)); }
  pennick::client::Polled poll() { return client.poll_at(now); }
  // Turns a failed poll into a test failure and an empty result, so EXPECT_FALSE(event()) means
  // "no error and no event". Where an error is expected, use poll().
  std::optional<Event> event() {
    auto p = poll();
    EXPECT_TRUE(p) << p.error().to_string();
    return p ? *p : std::nullopt;
  }
  // Greeting, verify and connect acknowledged: the client is Connected.
  void handshake() {
    s.chunks.push_back(device_greeting());
    // The greeting is no event: this poll consumes it and sends N_VERIFY_ID. The two
    // acknowledgements after it do come back as Ack events.
    ASSERT_FALSE(event());
    ASSERT_EQ(client.phase(), Phase::Awaiting);
    feed(ok("N_VERIFY_ID"));
    ASSERT_TRUE(event());
    feed(ok("N_REQ_CONNECT"));
    ASSERT_TRUE(event());
    ASSERT_EQ(client.phase(), Phase::Connected);
  }
};

// Follows one client from its greeting through two mat searches. Request counts build on each
// other, so an added step shifts the numbers further down.
TEST(PennickClient, HandshakeThenMatSearchThenReady) {
  ClientRig r;
  EXPECT_EQ(r.client.phase(), Phase::Greeting);
  EXPECT_FALSE(r.event());
  // The greeting went out with the first poll.
  ASSERT_EQ(r.s.written.size(), 14u);
  r.handshake();
  EXPECT_EQ(sent(r.s), (std::vector<std::string>{"N_VERIFY_ID", "N_REQ_CONNECT"}));
  // The keep-alive clock starts when the connection is acknowledged.
  EXPECT_EQ(r.client.alive_at(), r.now + 2s);

  // The next poll starts the first mat search.
  EXPECT_FALSE(r.event());
  EXPECT_EQ(r.client.phase(), Phase::MatSearch);
  EXPECT_EQ(r.client.deadline(), r.now + 5s);
  // Camera frames are skipped; the first real event comes back.
  r.feed(fail("/9j/AAAA"));
  r.feed(fail("/9j/BBBB"));
  r.feed(fail("FindMat"));
  r.feed(fail("MatOK"));
  // One poll reads past both camera frames and stops at FindMat; MatOK stays for the next poll.
  EXPECT_EQ(r.event(), Event(Event::FindingMat{}));
  EXPECT_EQ(r.event(), Event(Event::MatFound{}));
  EXPECT_EQ(r.client.phase(), Phase::Ready);
  EXPECT_FALSE(r.client.deadline());
  // Two handshake requests, two that start the search and three that end it: seven in all. The
  // hand is set at the end of a search.
  EXPECT_EQ(sent(r.s), (std::vector<std::string>{"N_VERIFY_ID", "N_REQ_CONNECT", "sendImage", "resyncToMat",
                                                  "stopSendImage", "setDexterityRight", "PM_API_MatchBegin"}));

  // A MatFound outside the search sends nothing.
  r.feed(fail("MatOK"));
  EXPECT_EQ(r.event(), Event(Event::MatFound{}));
  EXPECT_EQ(sent(r.s).size(), 7u);

  // Keep-alive every 2 s.
  r.now += 2s;
  EXPECT_FALSE(r.event());
  EXPECT_EQ(sent(r.s).back(), "N_ALIVE");
  // One second after the last N_ALIVE nothing is due, so the count stays at 8; the second after
  // that brings the ninth.
  r.now += 1s;
  EXPECT_FALSE(r.event());
  EXPECT_EQ(sent(r.s).size(), 8u);
  r.now += 1s;
  EXPECT_FALSE(r.event());
  EXPECT_EQ(sent(r.s).size(), 9u);

  // A new search with the left hand, which ends after 5 s without a mat.
  r.client.set_hand(Hand::Left);
  ASSERT_TRUE(r.client.find_mat());
  EXPECT_EQ(r.client.phase(), Phase::MatSearch);
  // find_mat() takes no time, so the phase changes at once but the 5 s limit is set by the next
  // poll.
  EXPECT_FALSE(r.client.deadline());
  EXPECT_FALSE(r.event());
  EXPECT_EQ(r.client.deadline(), r.now + 5s);
  // The same 5 s also make a keep-alive due. The poll first ends the search with its three
  // requests, then sends N_ALIVE, which is why that comes last.
  r.now += 5s;
  EXPECT_FALSE(r.event());
  EXPECT_EQ(r.client.phase(), Phase::Ready);
  auto all = sent(r.s);
  ASSERT_GE(all.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(all.end() - 7, all.end()),
            (std::vector<std::string>{"PM_API_MatchEnded", "sendImage", "resyncToMat", "stopSendImage",
                                      "setDexterityLeft", "PM_API_MatchBegin", "N_ALIVE"}));
}

TEST(PennickClient, TimeLimitsOfTheHandshake) {
  {
    ClientRig r;
    EXPECT_FALSE(r.event());
    // The limit is reached at exactly 3 s: 2999 ms passes, one more millisecond fails.
    r.now += 2999ms;
    EXPECT_FALSE(r.event());
    r.now += 1ms;
    auto p = r.poll();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), "timed out waiting for the device's greeting");
  }
  {
    // Greeted but never verified: 3 s after the greeting.
    ClientRig r;
    r.s.chunks.push_back(device_greeting());
    EXPECT_FALSE(r.event());
    // An acknowledgement of another request changes nothing.
    r.feed(ok("N_SOMETHING"));
    // The foreign acknowledgement is still handed to the caller, though the client keeps waiting
    // for the one to N_VERIFY_ID.
    EXPECT_EQ(r.event(), Event(Event::Ack{"N_SOMETHING", std::nullopt}));
    EXPECT_EQ(r.client.awaiting(), pennick::packet::Request::of(pennick::packet::Request::Kind::VerifyId));
    r.now += 3s;
    auto p = r.poll();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), "timed out waiting for the device's handshake reply");
  }
  {
    ClientRig r;
    r.s.chunks.push_back(device_greeting());
    EXPECT_FALSE(r.event());
    r.feed(ok("N_VERIFY_ID"));
    EXPECT_TRUE(r.event());
    // With the verify acknowledged, the same 3 s wait fails with the text of the next step, the
    // connection reply.
    r.now += 3s;
    auto p = r.poll();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), "timed out waiting for the device's connection reply");
  }
  {
    ClientRig r;
    r.s.chunks.push_back(device_greeting(0x03));
    auto p = r.poll();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), "unexpected greeting from the device: unsupported revision");
  }
  {
    ClientRig r;
    r.handshake();
    // The end of the stream is reported as PeerClosed, not as a quiet poll without events.
    r.s.end = true;
    auto p = r.poll();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), pennick::error::Error(pennick::error::Error::PeerClosed{}));
  }
}

TEST(PennickClient, FindMatOnlyWhenReadyAndCloseByPhase) {
  {
    ClientRig r;
    ASSERT_TRUE(r.client.find_mat());  // in Greeting: nothing
    EXPECT_EQ(r.client.phase(), Phase::Greeting);
    ASSERT_TRUE(r.client.close());
    EXPECT_EQ(r.client.phase(), Phase::Closed);
    EXPECT_TRUE(sent(r.s).empty());
  }
  {
    ClientRig r;
    r.handshake();
    EXPECT_FALSE(r.event());  // MatSearch
    ASSERT_TRUE(r.client.find_mat());
    // The handshake's two requests plus sendImage and resyncToMat. A search already running is not
    // started again.
    EXPECT_EQ(sent(r.s).size(), 4u);  // nothing more
    ASSERT_TRUE(r.client.close());
    auto all = sent(r.s);
    // The goodbye depends on the phase: a running search is stopped first. The close from
    // Connected further down has no stopSendImage.
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"stopSendImage", "PM_API_MatchEnded", "N_APP_PAUSE"}));
    EXPECT_FALSE(r.client.alive_at());
    // Ten seconds are past both the 2 s keep-alive and the 5 s search limit.
    r.now += 10s;
    EXPECT_FALSE(r.event());  // closed: no keep-alive, no deadline
    EXPECT_EQ(sent(r.s).size(), all.size());
  }
  {
    ClientRig r;
    r.handshake();
    ASSERT_TRUE(r.client.close());  // from Connected
    EXPECT_EQ(sent(r.s), (std::vector<std::string>{"N_VERIFY_ID", "N_REQ_CONNECT", "PM_API_MatchEnded", "N_APP_PAUSE"}));
    r.client.hang_up();
    EXPECT_TRUE(r.s.hung_up);
  }
}

TEST(PennickClient, WritesWaitForRoomInOrder) {
  ClientRig r;
  // Five of the 14 greeting bytes fit, which leaves 9 queued.
  r.s.room = 5;
  EXPECT_FALSE(r.event());
  EXPECT_EQ(r.s.written.size(), 5u);
  EXPECT_EQ(r.client.queued(), 9u);
  r.s.room = 0;
  r.s.chunks.push_back(device_greeting());
  EXPECT_FALSE(r.event());  // the verify request waits behind the greeting
  // An empty room means no limit, while 0 means nothing can be written.
  r.s.room.reset();
  EXPECT_FALSE(r.event());
  EXPECT_EQ(r.client.queued(), 0u);
  // The request parses at offset 14, so the rest of the greeting went out ahead of it.
  EXPECT_EQ(sent(r.s), (std::vector<std::string>{"N_VERIFY_ID"}));
}

TEST(PennickClient, RecordsBothDirectionsInOrder) {
  ClientRig r;
  r.client.record(true);
  r.handshake();
  EXPECT_FALSE(r.event());
  r.feed(fail("/9j/CAMERA"));
  r.feed(fail("MatOK"));
  EXPECT_EQ(r.event(), Event(Event::MatFound{}));
  std::vector<std::string> seen;
  for (const auto& rec : r.client.take_recorded()) {
    seen.push_back((rec.direction == skelder::types::RawDir::Tx ? "tx " : "rx ") +
                   std::string(rec.bytes.begin(), rec.bytes.end()).substr(0, 30));
  }
  // Four handshake packets, two requests that start the search, the camera frame, MatOK and three
  // closing requests. The greetings are not recorded; the camera frame is, although no event comes
  // of it.
  ASSERT_EQ(seen.size(), 11u);  // the search's end sends three more
  EXPECT_TRUE(seen[0].starts_with("tx {\"PacketID\":\"N_VERIFY_ID\"")) << seen[0];
  EXPECT_EQ(seen[1], "rx " + ok("N_VERIFY_ID").substr(0, 30));
  EXPECT_EQ(seen[6], "rx " + fail("/9j/CAMERA").substr(0, 30));
  EXPECT_EQ(seen[7], "rx " + fail("MatOK").substr(0, 30));
  // Taking the records empties the list.
  EXPECT_TRUE(r.client.take_recorded().empty());
  r.client.record(false);
  // A packet that arrives while recording is off is not kept for later.
  r.feed(fail("Test"));
  EXPECT_EQ(r.event(), Event(Event::Heartbeat{}));
  r.client.record(true);
  EXPECT_TRUE(r.client.take_recorded().empty());
}

}  // namespace
