// The web server stopped and started again many times in a row while
// clients are connected and work is in flight: every object of the
// server's runtime must go on the server's own threads, before the runtime.
// The sanitizers watch for what goes wrong otherwise.
//
// The card is restarted as a settings change of its bind restarts it (the
// settings command, from a thread that then stops the old server), and that
// thread shares one processor with the server's threads: a stop that wakes
// a server thread is then preempted by it at once, as on a small or busy
// machine, and the server runs its whole way out while the stopping call is
// still in progress.

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/actors/system/commands.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/net.hpp"
#include "ws_client.hpp"

namespace {

using namespace std::chrono_literals;
namespace act = brivane::config::action;
namespace sys = brivane::actors::system;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::state::SystemState;

unsigned short free_port() {
  auto l = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0));
  EXPECT_TRUE(l);
  return l ? l->local()->port() : 0;
}

// A plain TCP client on 127.0.0.1 for requests whose answers come late or
// never: it sends and reads when asked, and gives up quietly when the
// server goes.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool send(const std::string& request) {
    return connected_ && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }

  // The head of the next answer and its body (by Content-Length); none when
  // the connection ends first.
  std::optional<std::string> answer() {
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = buffer_.substr(0, end + 4);
        std::size_t length = 0;
        if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
          length = std::stoul(head.substr(at + 16));
        }
        while (buffer_.size() < end + 4 + length) {
          if (!fill()) return std::nullopt;
        }
        buffer_.erase(0, end + 4 + length);
        return head;
      }
      if (!fill()) return std::nullopt;
    }
  }

 private:
  bool fill() {
    char chunk[16384];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

bool answers(unsigned short port) {
  RawClient c(port);
  if (!c.send(get("/api/status"))) return false;
  const auto head = c.answer();
  return head && head->starts_with("HTTP/1.1 200");
}

// One processor this thread may run on (the last of those allowed).
std::optional<int> one_processor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  std::optional<int> last;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) last = cpu;
  return last;
}

// A live view that keeps waiting: each request asks for the frame after the
// one it got, until the server goes.
class LiveViewer {
 public:
  explicit LiveViewer(unsigned short port)
      : thread_([this, port] {
          RawClient c(port);
          std::string after = "0";
          while (!stop_.load()) {
            if (!c.send(get("/api/cameras/camera.0/live?after=" + after))) return;
            const auto head = c.answer();
            if (!head) return;
            ++answers_;
            if (const auto at = head->find("X-Frame-Seq: "); at != std::string::npos) {
              after = head->substr(at + 13, head->find("\r\n", at) - at - 13);
            }
          }
        }) {}
  ~LiveViewer() {
    stop_ = true;
    thread_.join();
  }
  int answers() const { return answers_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

class WebStop : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state_) state_->stop_all_and_wait(20s);
  }

  std::string settings(unsigned short port) const {
    return "[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:" + std::to_string(port) +
           "\"\n\n[camera.0]\nname = \"Face on\"\ncamera = \"test-pattern\"\n";
  }

  void boot(unsigned short port) {
    brivane::testing::write_text(dir_ / "config.toml", settings(port));
    state_ = SystemState::create(dir_ / "config.toml").first;
    sender_.emplace(BusSender("system", bus_.first, brivane::bus::make_flag()).with_skp_id(state_->brivane_id()));
    for (auto& r : brivane::actors::resolve_actors(*state_->config().snapshot()))
      brivane::actors::start_actor(r.card_key, r.actor, state_, bus_.first);
  }

  // Moves the web server to another port as a settings save does, and
  // waits for the outcome: the old server is stopped on this thread and the
  // new one started from it.
  bool move_to(unsigned short port, const std::string& request_id) {
    auto section = state_->config().snapshot()->webserver.at("0");
    section.bind = "127.0.0.1:" + std::to_string(port);
    sys::handle_config_command(LocalEvent(LocalEvent::ConfigCommand{request_id, act::UpsertWebserver{"0", section}}),
                               state_, bus_.first, *sender_, waits_);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      sys::restart::restart_closed(state_, bus_.first, *sender_);
      waits_.finish_done(state_, bus_.first, *sender_);
      for (auto read = bus_.second.try_recv(); read.msg; read = bus_.second.try_recv()) {
        const auto* local = read.msg->as_local();
        if (local == nullptr || local->card != "system") continue;
        const auto* outcome = local->event.get_if<brivane::bus::events::ConfigOutcome>();
        if (outcome && outcome->request_id == request_id) return !outcome->error;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  brivane::testing::TempDir dir_{"brivane-web-stop"};
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> bus_ = brivane::bus::make_queue();
  std::shared_ptr<SystemState> state_;
  std::optional<BusSender> sender_;
  sys::StopWaits waits_;
};

TEST_F(WebStop, TwoHundredRestartsWithClientsLiveViewsAndSlowWorkInFlight) {
  constexpr int kRounds = 200;
  const auto cpu = one_processor();
  ASSERT_TRUE(cpu);

  unsigned short port = free_port();
  // The settings thread: it starts every server, so the server's threads
  // share its processor.
  bool booted = false;
  int live_answers = 0;
  std::vector<std::string> failures;
  std::thread commands([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
    boot(port);
    booted = true;
    for (int round = 0; round < kRounds; ++round) {
      // Asked once more after an answer, this would fail the round on an
      // answer from another program that took the port meanwhile (see
      // below) and has moved on since.
      const auto until = std::chrono::steady_clock::now() + 20s;
      bool up = answers(port);
      while (!up && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
        up = answers(port);
      }
      if (!up) {
        failures.push_back("round " + std::to_string(round) + ": no server on port " + std::to_string(port));
        return;
      }
      // Open sockets of both kinds, a live view waiting for frames, and
      // slow work in flight: a settings save waiting for its outcome on
      // the bus (nothing answers it here) and a camera listing in the pool.
      // A port that was free when it was picked can be taken by another
      // program on the machine (another test) before the server binds it;
      // the server then tries again, and what answered meanwhile may be the
      // other program, gone the next moment. A socket that cannot connect
      // waits for the server and tries again.
      std::unique_ptr<brivane::testing::WsClient> skp, ui;
      for (const auto give_up = std::chrono::steady_clock::now() + 20s;;) {
        try {
          skp = std::make_unique<brivane::testing::WsClient>(port, "/skp");
          ui = std::make_unique<brivane::testing::WsClient>(port, "/api/ws");
          break;
        } catch (const std::exception& e) {
          if (std::chrono::steady_clock::now() >= give_up) {
            failures.push_back("round " + std::to_string(round) + ": no socket on port " + std::to_string(port) +
                               ": " + e.what());
            return;
          }
          std::this_thread::sleep_for(20ms);
          while (!answers(port) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(2ms);
        }
      }
      auto live = std::make_unique<LiveViewer>(port);
      RawClient save(port);
      const std::string body = state_->config().snapshot()->serialize_json();
      save.send("POST /api/settings?scope=camera.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
      RawClient listing(port);
      listing.send(get("/api/cameras"));
      if (round % 8 == 0) std::this_thread::sleep_for(100ms);  // frames reach the waiting view

      const unsigned short next = free_port();
      if (!move_to(next, "r" + std::to_string(round))) {
        failures.push_back("round " + std::to_string(round) + ": the move to port " + std::to_string(next) +
                           " had no outcome");
        return;
      }
      port = next;
      live_answers += live->answers();
    }
  });
  commands.join();
  EXPECT_TRUE(booted);
  EXPECT_EQ(failures, std::vector<std::string>{});
  // The views were served while they waited.
  EXPECT_GT(live_answers, 0);
}

}  // namespace
