// WebSocket clients for the fan-out benchmark (bench/web_clients.py), in one
// process: Python clients cost so much per message that fifty of them fill
// this machine's cores during a burst, and their own backlog would be
// counted as delivery time.
//
// usage: bench_ws_receivers PORT EXPECTED THREADS PATH...
// Connects one client per PATH (/skp or /api/ws) to 127.0.0.1:PORT, prints
// "ready" once every handshake is done, and takes "go" on standard input
// when the burst starts. Each client records the bench monitor's messages
// ("from": "bench-monitor" with a "key"; on /api/ws inside "skp") with the
// CLOCK_MONOTONIC time they were read, the clock of Python's perf_counter.
// A client ends with EXPECTED messages, after 3 s without one once the
// burst has started, or 120 s after "go". Then every client's messages are
// printed, one "CLIENT PATH SHOT_ID KIND SECONDS" line each, then
// "frames N BYTES" (every frame the clients read after "go") and "end".
//
// With BENCH_RECORD=PREFIX in the environment, the first client of each
// path writes the frames it read after "go" to PREFIX.skp or PREFIX.ui, one
// text a line, so that a relay can be given the very frames the hub sent.

#include <time.h>

#include <utility>  // before Asio: its awaitable header needs std::exchange

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

double monotonic_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Seen {
  std::string shot_id;
  std::string kind;
  double at;
};

struct Client {
  std::string path;
  std::vector<Seen> seen;
  double last = 0;        // when the last bench message came
  bool finished = false;  // the reader is done
  std::size_t frames = 0, bytes = 0;  // read once the burst began
  std::unique_ptr<std::ofstream> record{};  // the frames, for the first client of a path
};

std::atomic<bool> go{false};
std::atomic<double> go_at{0};

// The bench monitor's message in a text, if it is one.
bool bench_message(const std::string& path, std::string_view text, Seen& out) {
  auto m = nlohmann::json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return false;
  const nlohmann::json* body = &m;
  if (path == "/api/ws") {
    auto it = m.find("skp");
    if (it != m.end()) body = &*it;
  }
  if (!body->is_object()) return false;
  auto from = body->find("from");
  auto key = body->find("key");
  auto kind = body->find("kind");
  if (from == body->end() || *from != "bench-monitor" || key == body->end() || kind == body->end()) return false;
  auto id = key->find("shot_id");
  if (id == key->end() || !id->is_string() || !kind->is_string()) return false;
  out.shot_id = id->get<std::string>();
  out.kind = kind->get<std::string>();
  return true;
}

using Stream = websocket::stream<beast::tcp_stream>;

asio::awaitable<void> read_client(Client& c, Stream& ws, unsigned short port, std::size_t expected,
                                  std::atomic<int>& connected) {
  co_await beast::get_lowest_layer(ws).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                     asio::use_awaitable);
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  beast::get_lowest_layer(ws).expires_never();
  ws.read_message_max(0);
  co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), c.path, asio::use_awaitable);
  ++connected;
  beast::flat_buffer buf;
  for (;;) {
    beast::error_code ec;
    co_await ws.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    double now = monotonic_s();
    Seen s;
    auto data = buf.cdata();
    if (go) {
      ++c.frames;
      c.bytes += data.size();
      if (c.record) *c.record << std::string_view(static_cast<const char*>(data.data()), data.size()) << '\n';
    }
    if (bench_message(c.path, std::string_view(static_cast<const char*>(data.data()), data.size()), s)) {
      s.at = now;
      c.seen.push_back(std::move(s));
      c.last = now;
      if (c.seen.size() >= expected) break;
    }
    buf.consume(buf.size());
  }
  c.finished = true;
  beast::error_code ignored;
  beast::get_lowest_layer(ws).expires_after(2s);
  co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
  beast::get_lowest_layer(ws).socket().close(ignored);
}

// Ends a client that stopped getting messages once the burst began.
asio::awaitable<void> watch_client(Client& c, Stream& ws) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!c.finished) {
    timer.expires_after(250ms);
    co_await timer.async_wait(asio::use_awaitable);
    if (!go || c.finished) continue;
    double now = monotonic_s();
    if ((c.last > 0 && now - c.last > 3.0) || now - go_at.load() > 120.0) {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().cancel(ignored);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The test script's smoke run of every benchmark passes Google
  // Benchmark's flags; these clients need the hub and the sender of
  // bench/web_clients.py, so they have nothing to measure alone.
  if (argc > 1 && std::string_view(argv[1]).starts_with("--benchmark_")) {
    std::printf("bench_ws_receivers runs under bench/web_clients.py\n");
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PORT EXPECTED THREADS PATH...\n", argv[0]);
    return 2;
  }
  auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  std::size_t expected = std::stoul(argv[2]);
  int threads = std::max(1, std::stoi(argv[3]));
  std::vector<Client> clients;
  const char* record = std::getenv("BENCH_RECORD");
  for (int i = 4; i < argc; ++i) {
    Client c{argv[i], {}, 0, false};
    const std::string suffix = c.path == "/skp" ? ".skp" : ".ui";
    bool first = true;
    for (const auto& other : clients) first = first && other.path != c.path;
    if (record && first) c.record = std::make_unique<std::ofstream>(std::string(record) + suffix);
    clients.push_back(std::move(c));
  }

  asio::io_context io(threads);
  std::atomic<int> connected{0};
  std::atomic<int> failed{0};
  std::vector<std::unique_ptr<Stream>> streams;
  for (auto& c : clients) {
    // Each client on a strand of its own, so the threads share the work.
    auto strand = asio::make_strand(io);
    auto& ws = *streams.emplace_back(std::make_unique<Stream>(strand));
    asio::co_spawn(strand, watch_client(c, ws), asio::detached);
    asio::co_spawn(strand, read_client(c, ws, port, expected, connected), [&, &c = c](std::exception_ptr e) {
      c.finished = true;
      if (!e) return;
      ++failed;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "client: %s\n", ex.what());
      }
    });
  }
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });

  while (connected + failed < int(clients.size())) std::this_thread::sleep_for(5ms);
  std::cout << (failed ? "failed" : "ready") << std::endl;
  std::string line;
  if (std::getline(std::cin, line) && line == "go") {
    go_at = monotonic_s();
    go = true;
  }
  for (auto& t : pool) t.join();
  for (std::size_t i = 0; i < clients.size(); ++i)
    for (const auto& s : clients[i].seen)
      std::printf("%zu %s %s %s %.9f\n", i, clients[i].path.c_str(), s.shot_id.c_str(), s.kind.c_str(), s.at);
  std::size_t frames = 0, bytes = 0;
  for (auto& c : clients) {
    frames += c.frames;
    bytes += c.bytes;
    if (c.record) c.record->close();
  }
  std::printf("frames %zu %zu\n", frames, bytes);
  std::printf("end\n");
  return failed ? 1 : 0;
}
