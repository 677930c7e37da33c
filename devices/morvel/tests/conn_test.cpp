// The connection: framing and decoding of what arrives, command writes, the
// observers and the errors, over an in-memory stream and over loopback TCP.

#include <gtest/gtest.h>

#include <deque>

#include "helpers.hpp"
#include "morvel/conn.hpp"

namespace {

using morvel::BinaryConnection;
using morvel::BusAddr;
using morvel::Bytes;
using morvel::ConnError;
using morvel::Envelope;
using morvel::WireError;
using morvel::testing::hex;
using morvel::testing::wire;
using namespace morvel::protocol;
namespace net = skelder::net;

// A stream whose reads come from a script: each entry is one read's bytes,
// or an error. With the script empty a read would block.
struct ScriptStream {
  // Held through a shared_ptr because the stream is moved into the connection: the test keeps its
  // own copy of the pointer and can still add reads, set errors and look at what was written.
  struct Shared {
    std::deque<std::expected<Bytes, std::error_code>> reads;
    Bytes written;
    int read_calls = 0;
    std::optional<std::error_code> write_error;
  };
  std::shared_ptr<Shared> s = std::make_shared<Shared>();

  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> buf) {
    ++s->read_calls;
    // An empty script is not the end of the stream. That is scripted as an entry with no bytes,
    // which returns 0 like a socket whose peer has closed.
    if (s->reads.empty()) return std::unexpected(std::make_error_code(std::errc::operation_would_block));
    auto next = std::move(s->reads.front());
    s->reads.pop_front();
    if (!next) return std::unexpected(next.error());
    // Never more than the buffer: the rest stays for the next read.
    const std::size_t n = std::min(buf.size(), next->size());
    std::copy_n(next->begin(), n, buf.begin());
    // Puts the unread rest back at the front, so that byte order is kept when the caller's buffer
    // is smaller than the entry.
    if (n < next->size()) s->reads.push_front(Bytes(next->begin() + static_cast<std::ptrdiff_t>(n), next->end()));
    return n;
  }
  std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> data) {
    // A failing write leaves nothing in written, not even a part.
    if (s->write_error) return std::unexpected(*s->write_error);
    s->written.insert(s->written.end(), data.begin(), data.end());
    return {};
  }
};

// Holds the test stream to the same concept as the real TCP stream, so both can stand in the
// connection template.
static_assert(morvel::ByteStream<ScriptStream>);
static_assert(morvel::ByteStream<net::TcpStream>);

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Two whole frames used throughout. The first decodes to ConfigAck{0x10, 0x48}, whose fields are
// the last two payload bytes; the payload of the second is ASCII for "HI".
const Bytes kAck = wire(BusAddr::Avr, 0x95, hex("02 10 48"));
const Bytes kText = wire(BusAddr::Avr, 0xE3, hex("48 49"));

TEST(MorvelConn, FramesOfOneReadComeOutOneByOne) {
  ScriptStream st;
  // Take the pointer before the stream is moved into the connection; afterwards st.s is empty.
  auto shared = st.s;
  // The two bytes in front belong to no frame and have to be skipped without an error.
  shared->reads.push_back(cat({hex("00 11"), kAck, kText}));
  BinaryConnection<ScriptStream> conn(std::move(st));
  std::vector<Envelope> seen;
  conn.set_on_recv([&](const Envelope& e) { seen.push_back(e); });

  auto first = conn.recv();
  // recv() has three outcomes: an error, success with nothing to hand over yet, and success with
  // an envelope. Hence the two conditions here, and further down a true result that holds nothing.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->message, Message(ConfigAck{0x10, 0x48}));
  EXPECT_EQ((*first)->src, BusAddr::Avr);
  EXPECT_EQ((*first)->type_id, 0x95);
  EXPECT_EQ((*first)->payload, hex("02 10 48"));
  // The single read completed both frames; the second waits inside the connection.
  EXPECT_EQ(conn.pending_frames(), 1u);

  auto second = conn.recv();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->message, Message(Text{"HI"}));
  EXPECT_EQ(shared->read_calls, 1);  // the second came without a read

  auto none = conn.recv();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(MorvelConn, FrameSplitOverReads) {
  ScriptStream st;
  auto shared = st.s;
  BinaryConnection<ScriptStream> conn(std::move(st));
  // Three bytes are not a whole frame. The connection has to keep them across calls, because the
  // next recv() continues the same frame.
  shared->reads.push_back(Bytes(kAck.begin(), kAck.begin() + 3));
  auto r = conn.recv();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(shared->read_calls, 2);  // read again after the first part, then would block

  // Both parts waiting: one call reads until the frame is whole.
  shared->reads.push_back(Bytes(kAck.begin() + 3, kAck.end() - 1));
  shared->reads.push_back(Bytes(kAck.end() - 1, kAck.end()));
  r = conn.recv();
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->message.is<ConfigAck>());
}

TEST(MorvelConn, BigBurstIsReadInChunks) {
  ScriptStream st;
  auto shared = st.s;
  Bytes burst;
  // The script hands out no more than the connection's buffer holds, so a chunk can end in the
  // middle of a 9-byte frame. No frame may be lost or doubled at those borders.
  for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), kText.begin(), kText.end());  // 9000 bytes
  shared->reads.push_back(burst);
  BinaryConnection<ScriptStream> conn(std::move(st));
  int n = 0;
  for (;;) {
    auto r = conn.recv();
    ASSERT_TRUE(r);
    // Success with nothing in it means the script has run dry, which ends the count; an error
    // would have stopped the test one line earlier.
    if (!*r) break;
    ++n;
  }
  EXPECT_EQ(n, 1000);
}

TEST(MorvelConn, DecodeErrorsDoNotPoisonTheStream) {
  ScriptStream st;
  auto shared = st.s;
  Bytes bad_sum = kAck;
  // Flips one bit in the low byte of the checksum, just before the end byte, so the frame is still
  // delimited correctly and only its sum is wrong.
  bad_sum[bad_sum.size() - 2] ^= 0x01;
  // A correct frame around a payload that is too short: this one passes the framing and fails in
  // decoding.
  const Bytes short_status = wire(BusAddr::Avr, 0xAA, hex("01 02 03"));
  shared->reads.push_back(cat({bad_sum, short_status, kText}));
  BinaryConnection<ScriptStream> conn(std::move(st));
  int observed = 0;
  conn.set_on_recv([&](const Envelope&) { ++observed; });

  auto e1 = conn.recv();
  ASSERT_FALSE(e1);
  ASSERT_TRUE(e1.error().is<ConnError::Decode>());
  EXPECT_TRUE(e1.error().get_if<ConnError::Decode>()->error.is<WireError::ChecksumMismatch>());
  EXPECT_TRUE(e1.error().to_string().starts_with("wire error: checksum mismatch (expected 0x"));

  auto e2 = conn.recv();
  ASSERT_FALSE(e2);
  // to_string() adds the payload in hex for the log, while describe() leaves it out and gives the
  // bare reason.
  EXPECT_EQ(e2.error().to_string(), "wire error: payload too short for AvrStatus: need 25 bytes, got 3 | 010203");
  EXPECT_EQ(e2.error().describe(), "wire error: payload too short for AvrStatus: need 25 bytes, got 3");

  auto ok = conn.recv();
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->message, Message(Text{"HI"}));
  EXPECT_EQ(observed, 1);  // never called for a frame that failed
}

TEST(MorvelConn, ReadErrors) {
  {
    ScriptStream st;
    // A read that succeeds with 0 bytes means the other side has closed.
    st.s->reads.push_back(Bytes{});
    BinaryConnection<ScriptStream> conn(std::move(st));
    auto r = conn.recv();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ConnError(ConnError::Closed{}));
    EXPECT_EQ(r.error().to_string(), "connection closed by device");
  }
  {
    ScriptStream st;
    // A timed-out read counts like one that would block: nothing arrived, and the connection stays
    // usable.
    st.s->reads.push_back(std::unexpected(std::make_error_code(std::errc::timed_out)));
    BinaryConnection<ScriptStream> conn(std::move(st));
    auto r = conn.recv();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  {
    ScriptStream st;
    // Other errors are passed on with their code, so that the caller can tell them apart.
    const auto reset = std::make_error_code(std::errc::connection_reset);
    st.s->reads.push_back(std::unexpected(reset));
    BinaryConnection<ScriptStream> conn(std::move(st));
    auto r = conn.recv();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ConnError(ConnError::Io{reset}));
    EXPECT_EQ(r.error().to_string(), "I/O error: " + reset.message());
  }
  EXPECT_EQ(ConnError(ConnError::Timeout{}).to_string(), "recv timed out");
  EXPECT_EQ(ConnError(ConnError::Timeout{}).describe(), "recv timed out");
}

TEST(MorvelConn, SendWritesTheFrameAndTellsTheObserverFirst) {
  ScriptStream st;
  auto shared = st.s;
  BinaryConnection<ScriptStream> conn(std::move(st));
  std::vector<std::pair<Command, BusAddr>> sent;
  conn.set_on_send([&](const Command& c, BusAddr d) { sent.emplace_back(c, d); });
  ASSERT_TRUE(conn.send(DspQuery{}, BusAddr::Dsp));
  // The bytes 40, 10 and 48 add up to 0x98, which stands in the two bytes before the end byte F1.
  EXPECT_EQ(shared->written, hex("F0 40 10 48 00 98 F1"));

  shared->write_error = std::make_error_code(std::errc::broken_pipe);
  auto r = conn.send(StatusPoll{true}, BusAddr::Pi);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ConnError::Io>());
  // The observer runs before the write, so it sees what was attempted, not what was delivered.
  ASSERT_EQ(sent.size(), 2u);  // also for the write that failed
  EXPECT_EQ(sent[1].first, Command(StatusPoll{true}));
  EXPECT_EQ(sent[1].second, BusAddr::Pi);

  // A new observer replaces the old one.
  int replaced = 0;
  conn.set_on_send([&](const Command&, BusAddr) { ++replaced; });
  shared->write_error.reset();
  ASSERT_TRUE(conn.send(ShotIdle{}, BusAddr::Avr));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(replaced, 1);
}

TEST(MorvelConn, DecodeWireAttachesPayload) {
  // The payload needs 3 bytes and has 2. Called directly, the decoder's message lacks the "wire
  // error: " that the connection puts in front, but still carries the payload.
  auto e = BinaryConnection<>::decode_wire(wire(BusAddr::Avr, 0x95, hex("02 10")));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().to_string(), "payload too short for ConfigAck: need 3 bytes, got 2 | 0210");
  // The same frame as DspQuery with its last checksum byte one too high. "Expected" is the sum the
  // frame carries, "computed" the one worked out from its bytes.
  auto frame_err = morvel::decode_wire(hex("F0 40 10 48 00 99 F1"));
  ASSERT_FALSE(frame_err);
  EXPECT_EQ(frame_err.error().to_string(), "checksum mismatch (expected 0x0099, computed 0x0098)");
}

TEST(MorvelConnTcp, LoopbackRoundTrip) {
  // Port 0 lets the system pick a free port, so parallel runs do not collide; local() then tells
  // which one it was.
  auto listener = net::TcpListener::bind(net::SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  const auto addr = listener->local();
  ASSERT_TRUE(addr);
  // The connect can finish before accept() is called, since the system completes it into the
  // listener's queue. That is why one thread is enough here.
  auto conn = BinaryConnection<>::connect_timeout(*addr, std::chrono::seconds(5));
  ASSERT_TRUE(conn);
  auto peer = listener->accept(std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  // Without this the recv() on an idle connection would wait for bytes that never come.
  ASSERT_TRUE(conn->stream().set_nonblocking(true));
  EXPECT_EQ(*conn->peer_addr(), *addr);

  // Nothing waiting: nothing, no error.
  auto idle = conn->recv();
  ASSERT_TRUE(idle);
  EXPECT_FALSE(*idle);

  ASSERT_TRUE(conn->send(DspQuery{}, BusAddr::Dsp));
  std::array<std::uint8_t, 16> buf{};
  auto n = peer->read_some(buf, std::chrono::seconds(5));
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)), hex("F0 40 10 48 00 98 F1"));

  // Blocking from here on: each recv waits for its bytes.
  ASSERT_TRUE(conn->stream().set_nonblocking(false));
  ASSERT_TRUE(peer->write_all(cat({kAck, kText})));
  auto first = conn->recv();
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE((*first)->message.is<ConfigAck>());
  auto second = conn->recv();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->message, Message(Text{"HI"}));

  // The peer closes: the connection reports it.
  peer->close();
  auto end = conn->recv();
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is<ConnError::Closed>());
}

TEST(MorvelConnTcp, ShutdownEndsBothDirections) {
  auto listener = net::TcpListener::bind(net::SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  auto conn = BinaryConnection<>::connect_timeout(*listener->local(), std::chrono::seconds(5));
  ASSERT_TRUE(conn);
  auto peer = listener->accept(std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  ASSERT_TRUE(conn->shutdown());
  std::array<std::uint8_t, 4> buf{};
  // Our shutdown reaches the peer as an orderly end, a read of 0 bytes, and our own recv() reports
  // Closed as well.
  EXPECT_EQ(peer->read_some(buf, std::chrono::seconds(5)), std::size_t{0});
  auto r = conn->recv();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ConnError::Closed>());
}

TEST(MorvelConnTcp, RefusedConnectIsIo) {
  // A port that was just free on loopback: nothing listens there.
  std::uint16_t port = 0;
  {
    // The listener lives only in this block: leaving it closes the port, while its number stays
    // known for the connect below.
    auto l = net::TcpListener::bind(net::SocketAddr::loopback_v4(0));
    ASSERT_TRUE(l);
    port = l->local()->port();
  }
  auto conn = BinaryConnection<>::connect_timeout(net::SocketAddr::loopback_v4(port), std::chrono::seconds(5));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is<ConnError::Io>());
  EXPECT_TRUE(conn.error().to_string().starts_with("I/O error: "));
}

}  // namespace
