// The ZMTP link: greeting and frames both ways, over a scripted stream and
// against a real ZeroMQ peer (python3-zmq) on loopback.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "memory_stream.hpp"
#include "pennick/event.hpp"
#include "pennick/zmtp.hpp"

namespace {

using namespace pennick::testing;
using pennick::error::Error;
using pennick::zmtp::Bytes;
using pennick::zmtp::FrameReader;

TEST(PennickZmtpWrite, GreetingAndFrameSizes) {
  const auto g = pennick::zmtp::client_greeting();
  EXPECT_EQ(Bytes(g.begin(), g.end()),
            (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x7F, 0x01, 0x05, 0x00, 0x00}));
  const Bytes b255(255, 'x');
  const Bytes f255 = pennick::zmtp::encode_frame(b255);
  ASSERT_EQ(f255.size(), 257u);
  EXPECT_EQ(f255[0], 0x00);
  EXPECT_EQ(f255[1], 0xFF);
  const Bytes b256(256, 'y');
  const Bytes f256 = pennick::zmtp::encode_frame(b256);
  ASSERT_EQ(f256.size(), 265u);
  EXPECT_EQ(Bytes(f256.begin(), f256.begin() + 9), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0x01, 0x00}));
  EXPECT_EQ(Bytes(f256.begin() + 9, f256.end()), b256);
  EXPECT_EQ(pennick::zmtp::encode_frame({}), (Bytes{0x00, 0x00}));
}

TEST(PennickZmtpRead, GreetingSplitOverReads) {
  MemoryStream::Shared s;
  MemoryStream stream(s);
  FrameReader r(stream);
  Bytes g = device_greeting();
  g[12] = 0x00;
  g[13] = 0x03;  // an identity of three bytes
  for (std::uint8_t b : {'i', 'd', '7'}) g.push_back(b);
  // Fed a few bytes at a time: every call but the last would block.
  for (std::size_t at = 0; at < g.size(); at += 5) {
    auto r1 = r.read_greeting();
    ASSERT_FALSE(r1);
    EXPECT_TRUE(r1.error().would_block()) << r1.error().to_string();
    s.chunks.emplace_back(g.begin() + static_cast<std::ptrdiff_t>(at),
                          g.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, g.size())));
  }
  const Bytes after = short_frame("{}");
  s.chunks.push_back(after);
  auto done = r.read_greeting();
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(done->socket_type, 0x06);
  EXPECT_EQ(done->identity, bytes("id7"));
  auto m = r.read_message();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, bytes("{}"));
}

TEST(PennickZmtpRead, BadGreetings) {
  struct Case {
    Bytes greeting;
    std::string text;
  };
  Bytes no_ff = device_greeting();
  no_ff[0] = 0xFE;
  Bytes bit0 = device_greeting();
  bit0[9] = 0x7E;
  const Case cases[] = {
      {device_greeting(0x03), "unexpected greeting from the device: unsupported revision"},
      {no_ff, "unexpected greeting from the device: bad signature"},
      {bit0, "unexpected greeting from the device: bad signature"},
  };
  for (const auto& c : cases) {
    MemoryStream::Shared s;
    s.chunks.push_back(c.greeting);
    MemoryStream stream(s);
    FrameReader r(stream);
    auto g = r.read_greeting();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().to_string(), c.text);
    EXPECT_EQ(r.buffered().size(), c.greeting.size());  // nothing consumed
  }
}

TEST(PennickZmtpRead, MessagesOfSeveralFramesAndLongFrames) {
  MemoryStream::Shared s;
  MemoryStream stream(s);
  FrameReader r(stream);
  Bytes all;
  for (const Bytes& f : {short_frame("ab", true), long_frame(std::string(300, 'c'), true), short_frame("de")}) {
    all.insert(all.end(), f.begin(), f.end());
  }
  const Bytes second = short_frame("next");
  all.insert(all.end(), second.begin(), second.end());
  // One byte per read: the gathered bodies survive every would-block.
  for (std::uint8_t b : all) s.chunks.push_back(Bytes{b});
  std::vector<Bytes> got;
  for (int i = 0; i < 10000 && got.size() < 2; ++i) {
    auto m = r.read_message();
    if (m) {
      got.push_back(*m);
    } else {
      ASSERT_TRUE(m.error().would_block()) << m.error().to_string();
    }
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], bytes("ab" + std::string(300, 'c') + "de"));
  EXPECT_EQ(got[1], bytes("next"));
  EXPECT_TRUE(r.buffered().empty());
}

TEST(PennickZmtpRead, AMessageOfManyFramesHasTheSizeLimitOfOneFrame) {
  constexpr std::size_t kPart = 1024 * 1024;
  struct Case {
    const char* what;
    bool one_more;  // a 17th part after sixteen of 1 MiB
  };
  for (const Case c : {Case{"exactly 16 MiB in 16 parts", false}, Case{"one byte more", true}}) {
    SCOPED_TRACE(c.what);
    MemoryStream::Shared s;
    for (int i = 0; i < 16; ++i) s.chunks.push_back(long_frame(std::string(kPart, 'p'), c.one_more || i < 15));
    // The 17th part names one byte and never sends it: it must be refused
    // from its head alone.
    if (c.one_more) s.chunks.push_back(Bytes{0x00, 0x01});
    MemoryStream stream(s);
    FrameReader r(stream);
    std::optional<std::expected<Bytes, Error>> m;
    for (int i = 0; i < 100000 && !m; ++i) {
      auto got = r.read_message();
      if (got || !got.error().would_block()) m = std::move(got);
    }
    ASSERT_TRUE(m.has_value());
    if (c.one_more) {
      ASSERT_FALSE(*m);
      EXPECT_EQ(m->error(), Error(Error::TooLarge{16 * kPart + 1}));
    } else {
      ASSERT_TRUE(*m) << m->error().to_string();
      EXPECT_EQ((*m)->size(), 16 * kPart);
    }
  }
}

TEST(PennickZmtpRead, SizeLimitAndEndOfStream) {
  {
    // 16 MiB + 1 is refused before its body; 16 MiB exactly is not.
    MemoryStream::Shared s;
    s.chunks.push_back(Bytes{0x02, 0, 0, 0, 0, 0x01, 0, 0, 0x01});
    MemoryStream stream(s);
    FrameReader r(stream);
    auto m = r.read_message();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), Error(Error::TooLarge{16777217}));
    EXPECT_EQ(m.error().to_string(), "the device sent a 16777217-byte message, over the size limit");
  }
  {
    MemoryStream::Shared s;
    s.chunks.push_back(Bytes{0x02, 0, 0, 0, 0, 0x01, 0, 0, 0x00});
    MemoryStream stream(s);
    FrameReader r(stream);
    auto m = r.read_message();
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().would_block());  // accepted: waits for the body
  }
  {
    MemoryStream::Shared s;
    s.chunks.push_back(Bytes{0x00, 0x05, 'a', 'b'});
    s.end = true;
    MemoryStream stream(s);
    FrameReader r(stream);
    auto m = r.read_message();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().to_string(), "connection closed by the device");
  }
}

TEST(PennickZmtpRead, SurvivesAnyBytes) {
  // Random input never crashes the reader; it ends in a frame, an error or
  // a wait.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 300; ++round) {
    MemoryStream::Shared s;
    Bytes junk(static_cast<std::size_t>(next()) % 64);
    for (auto& b : junk) b = next();
    if (round % 2 == 0) {
      Bytes g = device_greeting();
      junk.insert(junk.begin(), g.begin(), g.end());
    }
    s.chunks.push_back(junk);
    s.end = round % 3 == 0;
    MemoryStream stream(s);
    FrameReader r(stream);
    if (r.read_greeting()) {
      for (int i = 0; i < 20 && r.read_message(); ++i) {
      }
    } else {
      for (int i = 0; i < 20 && r.read_message(); ++i) {
      }
    }
  }
}

// --- Against ZeroMQ ---------------------------------------------------------------

bool have_python_zmq() { return std::system("/usr/bin/python3 -c 'import zmq' >/dev/null 2>&1") == 0; }

// A Python program started with popen, whose output is read line by line.
class PythonPeer {
 public:
  explicit PythonPeer(const std::string& script) {
    char tmpl[] = "/tmp/pennick-zmq-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) return;
    ::close(fd);
    path_ = tmpl;
    std::ofstream(path_) << script;
    pipe_ = ::popen(("/usr/bin/python3 " + path_ + " 2>&1").c_str(), "r");
  }
  ~PythonPeer() {
    finish();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  std::string line() {
    if (pipe_ == nullptr) return {};
    char buf[512];
    if (std::fgets(buf, sizeof buf, pipe_) == nullptr) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The rest of the output; waits for the program to end.
  std::string finish() {
    std::string rest;
    if (pipe_ == nullptr) return rest;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe_)) rest.append(buf, n);
    ::pclose(pipe_);
    pipe_ = nullptr;
    return rest;
  }

 private:
  std::string path_;
  FILE* pipe_ = nullptr;
};

// A socket stream that keeps every byte it read, and a stream that hands
// out what the first one kept from an offset on before reading on.
struct Tap final : pennick::zmtp::Stream {
  explicit Tap(pennick::zmtp::Stream& s) : inner(s) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) override {
    if (replay_from < kept.size()) {
      const std::size_t n = std::min(buf.size(), kept.size() - replay_from);
      std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(replay_from), n, buf.begin());
      replay_from += n;
      return n;
    }
    auto n = inner.read(buf);
    if (n && !replaying) kept.insert(kept.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    return n;
  }
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> data) override {
    return inner.write(data);
  }
  void replay(std::size_t from) {
    replaying = true;
    replay_from = from;
  }
  pennick::zmtp::Stream& inner;
  Bytes kept;
  std::size_t replay_from = SIZE_MAX;
  bool replaying = false;
};

// Calls `f` until it gives something other than would-block, waiting for the
// socket to become readable in between.
template <class F>
auto until_readable(int fd, F f) {
  for (int i = 0;; ++i) {
    auto r = f();
    if (r || !r.error().would_block() || i > 1000) return r;
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, 10000);
  }
}

TEST(PennickZmtpPeer, RouterReadsOurFramesAndWeReadItsFrames) {
  if (!have_python_zmq()) GTEST_SKIP() << "python3-zmq is not installed";
  PythonPeer peer(R"PY(
import sys, zmq
ctx = zmq.Context()
r = ctx.socket(zmq.ROUTER)
r.setsockopt(zmq.LINGER, 5000)
port = r.bind_to_random_port("tcp://127.0.0.1")
print(port, flush=True)
got = []
for i in range(2):
    if not r.poll(10000):
        print("timeout", flush=True)
        sys.exit(2)
    parts = r.recv_multipart()
    got.append(parts)
    print("got", len(parts), len(parts[1]), parts[1][:40].decode(), flush=True)
who = got[0][0]
r.send_multipart([who, b'{"PacketID":"N_OK","RequestPacketID":"N_VERIFY_ID","Comment":null}'])
r.send_multipart([who, b"a" * 300, b"tail"])
r.close()
ctx.term()
print("sent", flush=True)
)PY");
  const std::string port_line = peer.line();
  const int port = std::atoi(port_line.c_str());
  ASSERT_GT(port, 0) << port_line << peer.finish();

  auto tcp = skelder::net::TcpStream::connect(skelder::net::SocketAddr::loopback_v4(static_cast<std::uint16_t>(port)),
                                              std::chrono::seconds(5));
  ASSERT_TRUE(tcp) << tcp.error().message();
  const int fd = tcp->fd();
  ASSERT_TRUE(tcp->set_nonblocking(true));
  pennick::zmtp::SocketStream socket(std::move(*tcp));

  // Our greeting and two messages, one in a short frame, one in a long one.
  const std::string hello = R"({"PacketID":"N_VERIFY_ID","Comment":null})";
  const std::string big = std::string(290, 'z') + "-the-end";
  Bytes out;
  const auto g = pennick::zmtp::client_greeting();
  out.insert(out.end(), g.begin(), g.end());
  for (const std::string& body : {hello, big}) {
    const Bytes f = pennick::zmtp::encode_frame(bytes(body));
    out.insert(out.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(socket.socket().write_all(std::span<const std::uint8_t>(out), std::chrono::seconds(5)));

  // libzmq greets with its own revision (3) even when it then speaks
  // ZMTP 2.0 to us: the link refuses such a greeting.
  Tap tap(socket);
  FrameReader greeting_reader(tap);
  auto greeting = until_readable(fd, [&] { return greeting_reader.read_greeting(); });
  ASSERT_FALSE(greeting);
  EXPECT_EQ(greeting.error().to_string(), "unexpected greeting from the device: unsupported revision");

  // What follows the 12 greeting bytes is ZMTP 2.0 framing, which the reader
  // takes apart: the peer's empty identity, then its two messages.
  tap.replay(12);
  FrameReader reader(tap);
  std::vector<Bytes> messages;
  while (messages.size() < 3) {
    auto m = until_readable(fd, [&] { return reader.read_message(); });
    ASSERT_TRUE(m) << m.error().to_string();
    messages.push_back(*m);
  }
  EXPECT_TRUE(messages[0].empty());
  auto ack = pennick::event::Event::parse_filtered(messages[1]);
  ASSERT_TRUE(ack);
  EXPECT_EQ(*ack, pennick::event::Event(pennick::event::Event::Ack{"N_VERIFY_ID", std::nullopt}));
  EXPECT_EQ(messages[2], bytes(std::string(300, 'a') + "tail"));

  const std::string rest = peer.finish();
  EXPECT_NE(rest.find("got 2 41 " + hello.substr(0, 40)), std::string::npos) << rest;
  EXPECT_NE(rest.find("got 2 298 " + std::string(40, 'z')), std::string::npos) << rest;
  EXPECT_NE(rest.find("sent"), std::string::npos) << rest;
}

}  // namespace
