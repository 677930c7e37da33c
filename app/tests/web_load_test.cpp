// The web server under load, on loopback: live views that wait without a
// thread beside the other routes, the blocking pool's bound, a large clip
// file and a long export sent in pieces with the process's memory watched.

#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http/parser.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/blocking.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/routes/blocking.hpp"
#include "brivane/app/actors/web/routes/cameras.hpp"
#include "brivane/app/actors/web/routes/clips.hpp"
#include "brivane/app/actors/web/routes/export.hpp"
#include "brivane/app/actors/web/routes/settings.hpp"
#include "brivane/app/actors/web/routes/status.hpp"
#include "brivane/app/actors/web/runtime.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_fixture.hpp"
#include "web_routes_support.hpp"

namespace {

namespace web = brivane::actors::web;
namespace http = brivane::actors::web::http;
using brivane::testing::FakeSystem;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory and quarantine make resident sizes meaningless
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kCameraSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[camera.0]
name = "Face on"
camera = "test-pattern"
)";

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes the peak resident size start again from the current one.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A connection to the server on 127.0.0.1 from a loopback address (by
// default 127.0.0.1; another, such as 127.0.0.2, is another client to the
// server's shares), with a receive buffer of `receive_buffer` bytes when
// given; -1 when it cannot be made.
int connect_from(unsigned short port, const char* from = "127.0.0.1", int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client that reads an answer without keeping its body: the head, then
// the body's pieces handed to `piece` as they arrive (chunks decoded).
class StreamClient {
 public:
  explicit StreamClient(unsigned short port, const char* from = "127.0.0.1", int receive_buffer = 0)
      : fd_(connect_from(port, from, receive_buffer)), connected_(fd_ >= 0) {}
  ~StreamClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool get(const std::string& target, const std::string& extra = {}) {
    return send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
  }
  bool send(const std::string& req) {
    return connected_ && ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
  }

  // Everything up to the connection's end.
  std::string rest() {
    while (fill()) {
    }
    return std::exchange(buffer_, {});
  }

  // The status line and headers, up to the blank line.
  std::string head() {
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) return {};
    }
    const auto end = buffer_.find("\r\n\r\n") + 4;
    std::string h = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return h;
  }

  // The body of `length` bytes, or chunked when `length` is absent; false
  // when the connection ends first or the chunks do not read.
  bool body(std::optional<std::uint64_t> length, const std::function<void(std::string_view)>& piece) {
    if (length) {
      std::uint64_t left = *length;
      while (left > 0) {
        if (buffer_.empty() && !fill()) return false;
        const auto n = std::min<std::uint64_t>(left, buffer_.size());
        piece(std::string_view(buffer_).substr(0, n));
        buffer_.erase(0, n);
        left -= n;
      }
      return true;
    }
    for (;;) {
      while (buffer_.find("\r\n") == std::string::npos) {
        if (!fill()) return false;
      }
      const auto eol = buffer_.find("\r\n");
      const auto size = std::stoull(buffer_.substr(0, eol), nullptr, 16);
      buffer_.erase(0, eol + 2);
      while (buffer_.size() < size + 2) {
        if (!fill()) return false;
      }
      if (size == 0) {
        const bool ended = buffer_.substr(0, 2) == "\r\n";
        buffer_.erase(0, 2);
        return ended;
      }
      piece(std::string_view(buffer_).substr(0, size));
      if (buffer_.substr(size, 2) != "\r\n") return false;
      buffer_.erase(0, size + 2);
    }
  }

 private:
  bool fill() {
    char chunk[65536];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::optional<std::uint64_t> content_length(const std::string& head) {
  const auto at = head.find("\r\nContent-Length: ");
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(head.substr(at + 18));
}

struct Timed {
  int status = 0;
  std::string body;
  std::chrono::milliseconds took{};
};

Timed timed_call(WebFixture& f, Verb verb, const std::string& target,
                 std::map<std::string, std::string> headers = {}, std::string body = {}) {
  const auto start = Clock::now();
  auto res = f.call(verb, target, std::move(headers), std::move(body));
  return {static_cast<int>(res.result_int()), res.body(), std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

// The routes the live views are tried beside, and the live route with a
// wait of its own: long (a minute), so that whatever a waiter held would be
// held far past any pace of a loaded machine.
constexpr auto kLongLiveWait = 60s;

void serve_with_long_live_wait(WebFixture& f) {
  auto router = std::make_shared<http::Router>();
  const auto state = f.web;
  const auto add = [&](Verb verb, std::string_view path, void (*route)(std::shared_ptr<web::WebState>, http::Exchange)) {
    ASSERT_TRUE(router->route(verb, path, [state, route](http::Exchange ex) { route(state, std::move(ex)); }));
  };
  add(Verb::get, "/api/status", web::routes::status::get_status);
  add(Verb::get, "/api/cameras", web::routes::cameras::get_cameras);
  add(Verb::get, "/api/settings", web::routes::settings::get_settings);
  add(Verb::post, "/api/settings", web::routes::settings::post_settings);
  ASSERT_TRUE(router->route(Verb::get, "/api/cameras/{actor}/live", [state](http::Exchange ex) {
    web::routes::cameras::get_camera_live_with(state, std::move(ex), kLongLiveWait);
  }));
  f.serve(router);
}

template <class T>
bool ready(std::future<T>& f) {
  return f.wait_for(0s) == std::future_status::ready;
}

// Twelve live views of a camera that has no frames: eight wait, four are
// refused, and the status, camera list and a settings save answer beside
// them while all eight still wait; a frame then answers the eight.
// A waiter that held a thread would hold the answers beside it until its
// wait ended, which is a minute here: the answers are awaited for half of
// that, and whenever they come, the eight must still be waiting.
TEST(WebLoad, LiveViewsWaitWithoutHoldingTheOtherRoutes) {
  constexpr auto kWithin = kLongLiveWait / 2;
  WebFixture f(kCameraSettings);
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  serve_with_long_live_wait(f);
  ASSERT_EQ(f.call(Verb::get, "/api/status").result_int(), 200);
  const auto settings = f.call(Verb::get, "/api/settings").body();
  auto& frames = f.system->cameras()->frames();

  std::vector<std::future<Timed>> live;
  for (int i = 0; i < 12; ++i) {
    live.push_back(std::async(std::launch::async, [&f] { return timed_call(f, Verb::get, "/api/cameras/camera.0/live"); }));
  }
  const auto answered = [&] { return std::ranges::count_if(live, [](auto& l) { return ready(l); }); };
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames.waiting("camera.0") == 8 && answered() == 4; }, kWithin));
  auto status = std::async(std::launch::async, [&] { return timed_call(f, Verb::get, "/api/status"); });
  auto cameras = std::async(std::launch::async, [&] { return timed_call(f, Verb::get, "/api/cameras"); });
  auto save = std::async(std::launch::async, [&] {
    return timed_call(f, Verb::post, "/api/settings", brivane::testing::kJsonHeaders, settings);
  });
  for (auto* beside : {&status, &cameras, &save}) {
    ASSERT_EQ(beside->wait_for(kWithin), std::future_status::ready);
    const auto r = beside->get();
    EXPECT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(frames.waiting("camera.0"), 8u);
  EXPECT_EQ(answered(), 4);

  const auto seq = frames.set_live("camera.0", harlen::frame::make_bytes({0xFF, 0xD8, 7}), 5, nullptr);
  EXPECT_GT(seq, 0u);
  int woken = 0;
  int refused = 0;
  for (auto& l : live) {
    const auto r = l.get();
    if (r.status == 503) {
      ++refused;
      EXPECT_EQ(r.body, "too many live requests waiting on 'camera.0'");
    } else {
      ++woken;
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, std::string("\xFF\xD8\x07"));
    }
  }
  EXPECT_EQ(woken, 8);
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(frames.waiting("camera.0"), 0u);
}

// A viewer that hangs up while it waits gives its waiter place back at once,
// not at the end of the wait (a minute here: the places are awaited for half
// of that); the others wait on and get the next frame.
TEST(WebLoad, AViewerThatHangsUpGivesItsPlaceBack) {
  constexpr auto kWithin = std::chrono::duration_cast<std::chrono::milliseconds>(kLongLiveWait / 2);
  WebFixture f(kCameraSettings);
  serve_with_long_live_wait(f);
  auto& frames = f.system->cameras()->frames();
  std::vector<std::unique_ptr<StreamClient>> viewers;
  for (int i = 0; i < 8; ++i) {
    viewers.push_back(std::make_unique<StreamClient>(f.port()));
    ASSERT_TRUE(viewers.back()->get("/api/cameras/camera.0/live"));
  }
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames.waiting("camera.0") == 8; }, kWithin));
  viewers.resize(4);
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames.waiting("camera.0") == 4; }, kWithin));

  // The places are free for new viewers.
  viewers.push_back(std::make_unique<StreamClient>(f.port()));
  ASSERT_TRUE(viewers.back()->get("/api/cameras/camera.0/live"));
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames.waiting("camera.0") == 5; }, kWithin));
  frames.set_live("camera.0", harlen::frame::make_bytes({0xFF, 0xD8, 3}), 1, nullptr);
  for (auto& v : viewers) EXPECT_TRUE(v->head().starts_with("HTTP/1.1 200")) << "a viewer that stayed";
}

// A live wait that the server's end cuts short gives its waiter place back
// and leaves nothing behind in the frame slot for the camera to call.
TEST(WebLoad, ALiveWaitEndsWithTheServer) {
  WebFixture f(kCameraSettings);
  auto runtime = std::make_unique<web::Runtime>(1);
  std::thread runner([&] { runtime->run("live-wait-test"); });
  auto request = std::make_shared<http::Request>(Verb::get, "/api/cameras/camera.0/live", 11);
  std::atomic<int> answers{0};
  http::Exchange exchange(request, {{"actor", "camera.0"}}, runtime->executor(), [&](http::Response) { ++answers; });
  web::routes::cameras::get_camera_live_with(f.web, std::move(exchange), 60s);
  auto& frames = f.system->cameras()->frames();
  ASSERT_TRUE(WebFixture::wait_until([&] { return frames.waiting("camera.0") == 1; }, 5s));
  runtime->stop();
  runner.join();
  runtime.reset();
  EXPECT_EQ(frames.waiting("camera.0"), 0u);
  frames.set_live("camera.0", harlen::frame::make_bytes({0xFF, 0xD8, 1}), 1, nullptr);
  EXPECT_LE(answers.load(), 1);
}

// The pool starts threads as work comes, refuses work beyond its queue, and
// lets idle threads go; a slow route that finds it full answers 503.
TEST(WebLoad, TheBlockingPoolIsBoundedAndKeepsNoIdleThreads) {
  web::BlockingPool pool({.threads = 2, .queue = 1, .idle = 50ms, .name = "pool-test"});
  EXPECT_EQ(pool.threads(), 0u);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pool.try_post([&ran, released] {
      released.wait();
      ++ran;
    })) << i;
  }
  EXPECT_EQ(pool.threads(), 2u);
  ASSERT_TRUE(WebFixture::wait_until([&] { return pool.queued() == 1; }, 5s));
  EXPECT_FALSE(pool.try_post([] { ADD_FAILURE() << "refused work ran"; }));
  release.set_value();
  EXPECT_TRUE(WebFixture::wait_until([&] { return ran == 3; }, 5s));
  EXPECT_TRUE(WebFixture::wait_until([&] { return pool.threads() == 0; }, 5s));
  // Work after the threads went starts one again.
  std::promise<void> again;
  EXPECT_TRUE(pool.try_post([&again] { again.set_value(); }));
  EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);

  // A full pool: the camera list is refused with the reason.
  WebFixture f(kCameraSettings);
  f.web->blocking = std::make_shared<web::BlockingPool>(web::BlockingPool::Options{.threads = 1, .queue = 0});
  f.web->blocking->release_on(f.web->executor);  // as the runtime's own pool does
  f.serve(web::build_router(f.web));
  std::promise<void> unblock;
  auto unblocked = unblock.get_future().share();
  ASSERT_TRUE(f.web->blocking->try_post([unblocked] { unblocked.wait(); }));
  auto busy = f.call(Verb::get, "/api/cameras");
  EXPECT_EQ(busy.result_int(), 503);
  EXPECT_EQ(busy.body(), web::kBusyText);
  unblock.set_value();
  ASSERT_TRUE(WebFixture::wait_until([&] { return f.web->blocking->threads() == 1 && f.web->blocking->queued() == 0; }));
  EXPECT_TRUE(WebFixture::wait_until([&] { return f.call(Verb::get, "/api/cameras").result_int() == 200; }));
}

// A 200 MiB clip file is sent whole in pieces without being read into
// memory, and a range of it answers 206 with exactly its bytes.
TEST(WebLoad, AClipFileIsSentInPieces) {
  WebFixture f;
  const auto path = f.dir() / "camera.0.avi";
  constexpr std::uint64_t kSize = 200ull << 20;
  const std::vector<std::pair<std::uint64_t, std::string>> marks{
      {0, "RIFF"}, {(100ull << 20) - 2, "middle"}, {kSize - 3, "end"}};
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [at, text] : marks) {
      out.seekp(static_cast<std::streamoff>(at));
      out << text;
    }
  }
  ASSERT_EQ(std::filesystem::file_size(path), kSize);
  auto router = std::make_shared<http::Router>();
  auto state = f.web;
  ASSERT_TRUE(router->route(Verb::get, "/clip", [state, path](http::Exchange ex) {
    web::routes::on_blocking(*state, ex, [state, ex, path] {
      ex.respond(web::routes::clips::serve_file(ex.request(), path, state->blocking));
    });
  }));
  f.serve(router);

  reset_peak();
  const long before = status_kb("VmRSS");
  StreamClient client(f.port());
  ASSERT_TRUE(client.get("/clip"));
  const auto head = client.head();
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  ASSERT_EQ(content_length(head), kSize) << head;
  std::uint64_t at = 0;
  std::size_t marks_seen = 0;
  std::uint64_t stray = 0;  // bytes that are neither zero nor a mark
  ASSERT_TRUE(client.body(kSize, [&](std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i, ++at) {
      if (piece[i] == 0) continue;
      bool marked = false;
      for (const auto& [m, text] : marks) {
        if (at >= m && at < m + text.size()) {
          marked = piece[i] == text[at - m];
          if (at == m) marks_seen += marked;
        }
      }
      if (!marked) ++stray;
    }
  }));
  const long grew = status_kb("VmHWM") - before;
  EXPECT_EQ(at, kSize);
  EXPECT_EQ(marks_seen, marks.size());
  EXPECT_EQ(stray, 0u);
  if (!kSanitized) {
    EXPECT_LT(grew, 16 * 1024) << "kB";
  }

  // One range in the middle, on a connection of its own.
  StreamClient ranged(f.port());
  const auto first = (100ull << 20) - 4;
  ASSERT_TRUE(ranged.get("/clip", "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + 9) + "\r\n"));
  const auto rhead = ranged.head();
  ASSERT_TRUE(rhead.starts_with("HTTP/1.1 206")) << rhead;
  EXPECT_NE(rhead.find("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + 9) + "/" +
                       std::to_string(kSize)),
            std::string::npos)
      << rhead;
  std::string got;
  ASSERT_TRUE(ranged.body(content_length(rhead), [&](std::string_view p) { got += p; }));
  EXPECT_EQ(got, std::string("\0\0middle\0\0", 10));
}

// The export of a full history with raw frames goes out line by line as the
// client reads: the first line arrives while most of the body is unmade
// (the client stops reading and the rest cannot be in flight), and the
// process's peak stays far below the body's size.
// 1000 shots with 16 MiB of raw frames in all.
void store_full_history(WebFixture& f) {
  f.web->shots.write([](web::ShotHistory& history) {
    for (std::uint32_t i = 1; i <= 1000; ++i) {
      web::store::StoredShot s;
      const auto n = std::to_string(i);
      s.key = {"00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n, i};
      s.data.shot_id = s.key.shot_id;
      s.data.shot_number = i;
      s.data.card = "mevo.0";
      s.time = std::chrono::system_clock::now();
      brivane::records::ShotRaw raw;
      raw.transport = "tcp";
      raw.frames = {brivane::records::RawRecord::textual(skelder::types::RawDir::Rx, std::string(16 * 1024, 'r'))};
      s.raw = raw;
      history.push_back(std::move(s));
    }
  });
}

TEST(WebLoad, TheExportIsSentAsItIsMade) {
  WebFixture f;
  store_full_history(f);
  f.serve(web::build_router(f.web));

  reset_peak();
  const long before = status_kb("VmRSS");
  StreamClient client(f.port());
  ASSERT_TRUE(client.get("/api/shots/export?format=jsonl"));
  const auto head = client.head();
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
  EXPECT_EQ(content_length(head), std::nullopt);

  std::size_t pieces = 0;
  std::size_t lines = 0;
  std::uint64_t bytes = 0;
  std::string first;
  bool paused = false;
  ASSERT_TRUE(client.body(std::nullopt, [&](std::string_view piece) {
    if (pieces++ == 0) first = std::string(piece);
    lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    bytes += piece.size();
    if (!paused) {
      // The first line is here; the server waits for the client now.
      paused = true;
      std::this_thread::sleep_for(200ms);
    }
  }));
  const long grew = status_kb("VmHWM") - before;
  EXPECT_EQ(lines, 1000u);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), '\n');
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << "the first piece is the first line alone";
  EXPECT_EQ(nlohmann::json::parse(first).at("shot_id"), "00000000-0000-4000-8000-000000000001");
  // More than the socket buffers hold: the body was made while it went out.
  EXPECT_GT(bytes, 16u << 20);
  if (!kSanitized) {
    EXPECT_LT(grew, 40 * 1024) << "kB";
  }

  // HEAD gets the header alone, and the connection goes on.
  StreamClient again(f.port());
  ASSERT_TRUE(again.get("/api/shots/export?format=csv&limit=1"));
  std::size_t csv_pieces = 0;
  const auto csv_head = again.head();
  ASSERT_TRUE(csv_head.starts_with("HTTP/1.1 200")) << csv_head;
  ASSERT_TRUE(again.body(std::nullopt, [&](std::string_view) { ++csv_pieces; }));
  EXPECT_EQ(csv_pieces, 2u);  // the header row, then the one row
  ASSERT_TRUE(again.send("HEAD /api/shots/export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const auto head_only = again.head();
  EXPECT_TRUE(head_only.starts_with("HTTP/1.1 200")) << head_only;
  EXPECT_NE(head_only.find("Transfer-Encoding: chunked"), std::string::npos) << head_only;
  ASSERT_TRUE(again.get("/api/status"));
  const auto status = again.head();
  EXPECT_TRUE(status.starts_with("HTTP/1.1 200")) << status;

  // An HTTP/1.0 client knows no chunks: the rows come as they are, and the
  // connection's end ends the body.
  StreamClient old(f.port());
  ASSERT_TRUE(old.send("GET /api/shots/export?format=csv&limit=1 HTTP/1.0\r\n\r\n"));
  const auto old_head = old.head();
  ASSERT_TRUE(old_head.starts_with("HTTP/1.0 200")) << old_head;
  EXPECT_EQ(old_head.find("Transfer-Encoding"), std::string::npos) << old_head;
  const auto rows = old.rest();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
}

// A client is sent at most four downloads at once: with four that it does
// not read (each far longer than the sockets' buffers hold), its fifth is
// answered 503 while another client's is sent, and a download it gives up
// gives its place back. The history itself can change meanwhile: a
// download takes each shot as the history holds it when its line is made.
TEST(WebLoad, AClientIsSentAFewDownloadsAtOnce) {
  WebFixture f;
  store_full_history(f);
  f.serve(web::build_router(f.web));
  const auto download = [&](const char* from) {
    auto client = std::make_unique<StreamClient>(f.port(), from, 4096);
    EXPECT_TRUE(client->get("/api/shots/export?format=jsonl"));
    return client;
  };
  std::vector<std::unique_ptr<StreamClient>> unread;
  for (int i = 0; i < 4; ++i) {
    unread.push_back(download("127.0.0.1"));
    const auto head = unread.back()->head();
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  }
  auto fifth = download("127.0.0.1");
  const auto refused = fifth->head();
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
  EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
  std::string text;
  ASSERT_TRUE(fifth->body(content_length(refused), [&](std::string_view piece) { text += piece; }));
  EXPECT_EQ(text, web::routes::shots::kExportsBusyText);

  auto other = download("127.0.0.2");
  const auto sent = other->head();
  EXPECT_TRUE(sent.starts_with("HTTP/1.1 200")) << sent;

  // Cleared while the downloads wait: the lines still to come are left out.
  f.web->shots.write([](web::ShotHistory& history) { history.clear(); });
  std::size_t lines = 0;
  ASSERT_TRUE(other->body(std::nullopt, [&](std::string_view piece) {
    lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
  }));
  EXPECT_LT(lines, 1000u);

  unread.pop_back();
  EXPECT_TRUE(WebFixture::wait_until([&] { return download("127.0.0.1")->head().starts_with("HTTP/1.1 200"); }));
}

// The whole answer in `bytes`, when they hold one that reads as HTTP.
std::optional<brivane::testing::ClientResponse> whole_answer(std::string_view bytes) {
  boost::beast::http::response_parser<boost::beast::http::string_body> parser;
  parser.eager(true);
  boost::beast::error_code ec;
  while (!bytes.empty() && !parser.is_done()) {
    const auto used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) return std::nullopt;  // need_more included: the answer is not all here
    bytes.remove_prefix(used);
  }
  if (!parser.is_done()) return std::nullopt;
  return parser.release();
}

// Sends `head`, then `body` as the server takes it, and reads the answer
// meanwhile (a server may answer before it reads the body, and then close):
// none when the connection ends without a whole answer.
std::optional<brivane::testing::ClientResponse> post_reading_early(unsigned short port, const std::string& head,
                                                                   std::string_view body,
                                                                   const char* from = "127.0.0.1") {
  const int fd = connect_from(port, from);
  if (fd < 0) return std::nullopt;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out = head;
  std::size_t sent = 0;
  bool sending = true;
  std::string in;
  std::optional<brivane::testing::ClientResponse> answer;
  while (!answer) {
    const std::size_t total = out.size() + body.size();
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 120'000) <= 0) break;
    if (sending && (p.revents & POLLOUT)) {
      const char* from = sent < out.size() ? out.data() + sent : body.data() + (sent - out.size());
      const std::size_t n = sent < out.size() ? out.size() - sent : total - sent;
      const auto wrote = ::send(fd, from, n, MSG_NOSIGNAL);
      if (wrote > 0) sent += static_cast<std::size_t>(wrote);
      if ((wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || sent == total) sending = false;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) break;
      in.append(buffer, static_cast<std::size_t>(got));
      answer = whole_answer(in);
    }
  }
  ::close(fd);
  return answer;
}

// Many clients posting settings documents of nearly the body limit at once
// while the blocking pool is held: the server holds no more request bodies
// at once than one client's share of the budget allows and answers the
// others 503 (at their header, or as their bytes come), /api/status answers
// meanwhile, and the process's peak stays near the budget, also once the
// held posts are read as settings.
// A settings post of some 500,000 values in 16 MiB less a little (within
// the bound of values), whose bind has it refused once it is read.
struct LargeSettingsPost {
  std::string doc = R"({"webserver":{"0":{"name":"Web","bind":"nowhere"}},"x":[)";
  std::string head;
  static constexpr std::string_view kBadBind = R"({"error":"webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880"})";

  LargeSettingsPost() {
    const std::string item = "\"" + std::string(30, 's') + "\"";
    while (doc.size() + item.size() + 3 < http::Limits{}.body_bytes - 4096) doc += item + ",";
    doc += "0]}";
    head = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(doc.size()) + "\r\n\r\n";
  }
};

TEST(WebLoad, LargePostsInFlightHoldABoundedSumOfBodies) {
  WebFixture f;
  f.serve(web::build_router(f.web));
  const LargeSettingsPost post;
  const std::string& doc = post.doc;
  const std::string& head = post.head;
  const std::string bad_bind(LargeSettingsPost::kBadBind);

  // Each of the pool's threads waits, so the posts that get in wait too.
  std::promise<void> open;
  auto opened = open.get_future().share();
  for (unsigned i = 0; i < web::BlockingPool::Options{}.threads; ++i) ASSERT_TRUE(f.web->blocking->try_post([opened] { opened.wait(); }));

  reset_peak();
  const long before = status_kb("VmRSS");
  constexpr int kClients = 64;
  std::vector<std::optional<brivane::testing::ClientResponse>> answers(kClients);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      answers[i] = post_reading_early(f.port(), head, doc);
      ++answered;
    });
  }
  // Every post is answered or waits in the pool with its body.
  const bool settled = WebFixture::wait_until(
      [&] { return answered.load() + static_cast<int>(f.web->blocking->queued()) == kClients; }, 120s);
  EXPECT_TRUE(settled);
  const auto held = f.web->blocking->queued();
  EXPECT_LE(held * doc.size(), http::kClientLargeBodiesBytes);
  EXPECT_GE(held, 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.call(Verb::get, "/api/status").result_int(), 200);
  // A chunked body takes its part as its bytes come: one of 2 MiB, past
  // the small bodies' size, finds no room in the client's share.
  const std::string chunked_head = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n";
  const auto chunked = [](std::string_view text) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    return size + std::string(text) + "\r\n0\r\n\r\n";
  };
  const std::string chunked_doc = doc.substr(0, doc.rfind(',', 2u << 20) + 1) + "0]}";
  const auto full = post_reading_early(f.port(), chunked_head, chunked(chunked_doc));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->result_int(), 503);
  EXPECT_EQ(full->body(), http::kBodiesBusyText);
  open.set_value();
  for (auto& c : clients) c.join();
  const long grew = status_kb("VmHWM") - before;

  int refused = 0;
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(answers[i]) << "client " << i << " got no whole answer";
    const auto& res = *answers[i];
    if (res.result_int() == 503) {
      ++refused;
      EXPECT_EQ(res.body(), http::kBodiesBusyText);
      EXPECT_EQ(res[boost::beast::http::field::retry_after], "1");
      EXPECT_FALSE(res.keep_alive());
    } else {
      EXPECT_EQ(res.result_int(), 400);
      EXPECT_EQ(res.body(), bad_bind);
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(kClients - refused), held);
  EXPECT_GE(refused, 1);
  // Every body gives its part back once its request is done with (the
  // slow-work threads let go of it after it is answered, and the server
  // once its answer is written, which its client may read before that):
  // the largest post and then a chunked one get in.
  struct Post {
    const char* what;
    std::string head, body;
  };
  for (const auto& [what, post_head, body] : {Post{"sized", head, doc}, Post{"chunked", chunked_head, chunked(chunked_doc)}}) {
    EXPECT_TRUE(WebFixture::wait_until([] { return http::held_body_bytes() == 0; })) << what;
    const auto answer = post_reading_early(f.port(), post_head, body);
    ASSERT_TRUE(answer) << what;
    EXPECT_EQ(answer->result_int(), 400) << what;
    EXPECT_EQ(answer->body(), bad_bind) << what;
  }
  // The bodies held, the settings read from them one at a time, and under
  // a sanitizer its quarantine of freed memory (256 MiB) and shadow bytes.
  const long bound_kb = static_cast<long>(http::kHeldBodyBytes / 1024) + (kSanitized ? 768 : 256) * 1024;
  EXPECT_LT(grew, bound_kb) << "kB";
}

// Clients that send their bodies slowly, or to routes that take none, hold
// no room of the budget of bodies held at once (a body takes its part only
// as its bytes come): beside 32 of them, each sending the first bytes of a
// 16 MiB body, of a chunked body, of a body to a path that is not routed or
// of a body to GET /api/status, a dashboard's settings saves and groupings
// are answered. A body sent to a route that takes none is read past, and
// the connection goes on.
TEST(WebLoad, SlowBodiesHoldNoRoomFromOtherPosts) {
  WebFixture f;
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  f.serve(web::build_router(f.web));
  const auto settings = f.call(Verb::get, "/api/settings").body();
  const std::string post = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  const std::string first(100, '{');
  const std::vector<std::string> heads{
      post + "Content-Length: 16777216\r\n\r\n" + first,
      post + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" + first,
      "POST /nope HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n" + first,
      "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n" + first};
  std::vector<std::unique_ptr<StreamClient>> slow;
  for (int i = 0; i < 8; ++i) {
    for (const auto& head : heads) {
      slow.push_back(std::make_unique<StreamClient>(f.port()));
      ASSERT_TRUE(slow.back()->send(head));
    }
  }
  // The first bytes of the chunked settings posts are in.
  ASSERT_TRUE(WebFixture::wait_until([&] { return http::held_body_bytes() >= 8 * first.size(); }));
  EXPECT_LT(http::held_body_bytes(), 64u * 1024);
  for (int i = 0; i < 4; ++i) {
    const auto save = f.call(Verb::post, "/api/settings", brivane::testing::kJsonHeaders, settings);
    EXPECT_EQ(save.result_int(), 200) << save.body();
    const auto grouping =
        f.call(Verb::post, "/api/shots/grouping", brivane::testing::kJsonHeaders, R"({"mode":"by_club"})");
    EXPECT_EQ(grouping.result_int(), 200) << grouping.body();
  }

  for (const auto& [ask, status] : {std::pair{"GET /api/status", "HTTP/1.1 200"}, {"POST /nope", "HTTP/1.1 404"}}) {
    StreamClient client(f.port());
    ASSERT_TRUE(client.send(std::string(ask) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello"));
    const auto head = client.head();
    EXPECT_TRUE(head.starts_with(status)) << ask << ": " << head;
    ASSERT_TRUE(client.body(content_length(head).value_or(0), [](std::string_view) {})) << ask;
    ASSERT_TRUE(client.get("/api/status")) << ask;
    EXPECT_TRUE(client.head().starts_with("HTTP/1.1 200")) << ask;
  }
  slow.clear();
  EXPECT_TRUE(WebFixture::wait_until([] { return http::held_body_bytes() == 0; }));
}

// Each client (a peer address) holds at most its share of the large bodies:
// a client holding one 16 MiB body has its next one refused, while another
// client's gets in and its own small save still finds room. Once three
// clients hold the large bodies' part, a client that sends all of its body
// before it reads the answer, as most do, gets the 503 whole instead of a
// connection reset under it.
TEST(WebLoad, EachClientHoldsItsShareAndARefusedPostGetsItsAnswer) {
  WebFixture f;
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  // Its holders stall on purpose, for as long as the test takes.
  http::Limits limits;
  limits.body_rate = 0;
  f.serve(web::build_router(f.web), limits);
  const LargeSettingsPost post;
  const auto settings = f.call(Verb::get, "/api/settings").body();
  const std::string save_head = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(settings.size()) + "\r\n\r\n";

  // Each holder sends all of its body but its last byte.
  std::vector<std::unique_ptr<StreamClient>> holders;
  const auto hold = [&](const char* from) {
    holders.push_back(std::make_unique<StreamClient>(f.port(), from));
    ASSERT_TRUE(holders.back()->send(post.head + post.doc.substr(0, post.doc.size() - 1))) << from;
    ASSERT_TRUE(WebFixture::wait_until([&] { return http::held_body_bytes(from) >= post.doc.size() - 1; })) << from;
  };
  hold("127.0.0.2");
  const auto second = post_reading_early(f.port(), post.head, post.doc, "127.0.0.2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result_int(), 503);
  EXPECT_EQ(second->body(), http::kBodiesBusyText);
  const auto small = post_reading_early(f.port(), save_head, settings, "127.0.0.2");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->result_int(), 200) << small->body();
  const auto other = post_reading_early(f.port(), post.head, post.doc, "127.0.0.3");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->result_int(), 400);
  EXPECT_EQ(other->body(), LargeSettingsPost::kBadBind);

  hold("127.0.0.3");
  hold("127.0.0.4");
  const int fd = connect_from(f.port(), "127.0.0.5");
  ASSERT_GE(fd, 0);
  const std::string whole = post.head + post.doc;
  std::size_t sent = 0;
  while (sent < whole.size()) {
    const auto n = ::send(fd, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(sent, whole.size()) << "the connection broke while the body was sent";
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const auto refused = whole_answer(in);
  ASSERT_TRUE(refused) << "no whole answer: " << in.substr(0, 200);
  EXPECT_EQ(refused->result_int(), 503);
  EXPECT_EQ(refused->body(), http::kBodiesBusyText);
  EXPECT_EQ((*refused)[boost::beast::http::field::retry_after], "1");

  holders.clear();
  EXPECT_TRUE(WebFixture::wait_until([] { return http::held_body_bytes() == 0; }));
}

// Posts a settings body of 1 MiB from `from` again and again until `stop`:
// all of it but its last 100 bytes at once, then a byte every 250 ms,
// opened again each time the server answers or closes it. Counts the times
// the server closed it without an answer (its stalled body dropped).
void stall_bodies(unsigned short port, const char* from, const std::atomic<bool>& stop, std::atomic<int>& dropped) {
  constexpr std::size_t kLength = 1024 * 1024;
  const std::string post = "POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(kLength) + "\r\n\r\n" + std::string(kLength - 100, ' ');
  while (!stop) {
    const int fd = connect_from(port, from);
    if (fd < 0) return;
    std::size_t sent = 0;
    while (sent < post.size()) {
      const auto n = ::send(fd, post.data() + sent, post.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    while (sent == post.size() && !stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 250) > 0) {
        char byte = 0;
        if (::recv(fd, &byte, 1, 0) <= 0) ++dropped;
        break;
      }
      if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) break;
    }
    ::close(fd);
  }
}

// Four connections from each of four addresses post settings bodies that
// stall before their end, opened again when closed, as if to fill the
// room for small bodies: the user's saves from another address are all
// answered, and the stalled bodies are dropped (here at a least rate kept
// over 3 s).
TEST(WebLoad, StalledBodiesFromSeveralAddressesKeepNoSaveOut) {
  WebFixture f;
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  http::Limits limits;
  limits.body_rate_time = 3s;
  f.serve(web::build_router(f.web), limits);
  const auto settings = f.call(Verb::get, "/api/settings").body();
  ASSERT_LT(settings.size(), http::kNewcomerBody);

  const std::vector<const char*> addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> dropped(addresses.size());
  std::vector<std::thread> stallers;
  for (std::size_t a = 0; a < addresses.size(); ++a) {
    for (int i = 0; i < 4; ++i) {
      stallers.emplace_back([&, a] { stall_bodies(f.port(), addresses[a], stop, dropped[a]); });
    }
  }
  // Until their bodies hold still, filling what of the small ones' part a
  // client that holds some may take.
  std::uint64_t held = 0;
  for (int still = 0, tries = 0; still < 3 && held < http::kSmallBodiesBytes && tries < 100; ++tries) {
    std::this_thread::sleep_for(200ms);
    const auto now = http::held_body_bytes();
    still = now == held ? still + 1 : 0;
    held = now;
  }
  for (int i = 0; i < 10; ++i) {
    const auto save = f.call(Verb::post, "/api/settings", brivane::testing::kJsonHeaders, settings);
    EXPECT_EQ(save.result_int(), 200) << save.body();
  }
  EXPECT_TRUE(WebFixture::wait_until([&] {
    return std::ranges::all_of(dropped, [](const std::atomic<int>& n) { return n.load() > 0; });
  }));
  stop = true;
  for (auto& t : stallers) t.join();
  EXPECT_TRUE(WebFixture::wait_until([] { return http::held_body_bytes() == 0; }));
}

// A body that keeps the least rate but does not come whole within the time
// a request may take (here 2 s) is answered 408, and the run of such
// requests is told when it begins and with its count once none came for
// 5 s.
TEST(WebLoad, ABodyTooSlowForTheRequestsTimeIsAnswered408) {
  WebFixture f;
  FakeSystem system(f);
  http::Limits limits;
  limits.read = 2s;
  f.serve(web::build_router(f.web), limits);
  brivane::testing::LogCapture log("brivane::actors::web::http");
  StreamClient client(f.port());
  ASSERT_TRUE(client.send("POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 1048576\r\n\r\n"));
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    // 1 KiB each 200 ms: 5 KiB a second, above the least rate.
    const std::string piece(1024, ' ');
    for (int i = 0; i < 150 && !stop && client.send(piece); ++i) std::this_thread::sleep_for(200ms);
  });
  const std::string head = client.head();
  stop = true;
  sender.join();
  EXPECT_EQ(head.rfind("HTTP/1.1 408", 0), 0u) << head;
  EXPECT_TRUE(log.contains("POST /api/settings from 127.0.0.1: the request did not come whole within 2 s; answered 408"));
  EXPECT_TRUE(WebFixture::wait_until(
      [&] { return log.contains("requests that did not come whole within 2 s, answered 408: 1 request(s) of 127.0.0.1"); },
      30s));
  EXPECT_EQ(system.count(), 0u);
}

}  // namespace
