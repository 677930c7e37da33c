/*
 * Tests a WebActor first as a plain object (when new settings call for a restart, how its address
 * is written, what the settings resolve to) and then as a live server on a loopback port. The live
 * tests share a fixture that starts the actor on a queue of its own and watch it through captured
 * log lines, card statuses read from that queue, and HTTP calls. The actor works on its own
 * thread, so each live test waits for a log line before it relies on the server's state. Teardown
 * stops the actor and joins the thread, however the test ended.
 */
#include "brivane/app/actors/web/web_actor.hpp"

#include <system_error>

#include <gtest/gtest.h>

#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/bus/message.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::web::WebActor;
using brivane::records::ActorStatus;
using brivane::testing::WebFixture;
namespace bhttp = boost::beast::http;

// The values go into the text unescaped, so neither may hold a quote or a backslash.
std::string settings_binding(const std::string& bind, const std::string& name = "Web") {
  return "[webserver.0]\nname = \"" + name + "\"\nbind = \"" + bind + "\"\n";
}

// A free loopback port (nothing listens once this returns).
skelder::net::SocketAddr loopback(unsigned short port) { return skelder::net::SocketAddr::loopback_v4(port); }

// A listener on a free loopback port, holding it.
skelder::net::TcpListener listener() {
  // Port 0 lets the OS pick a free port; port_of() reads back which one it was.
  auto l = skelder::net::TcpListener::bind(loopback(0));
  // ASSERT macros only work in functions that return void, so a failed bind throws instead, and
  // gtest reports that as a failure of the running test.
  if (!l) throw std::system_error(l.error());
  return std::move(*l);
}
unsigned short port_of(const skelder::net::TcpListener& l) { return l.local()->port(); }

// The temporary listener lives until the result is computed, so the port is read before the socket
// closes.
unsigned short free_port() { return port_of(listener()); }

TEST(WebActorReconfigure, RestartsOnlyWhenTheBindChanges) {
  struct Case {
    const char* what;
    std::string settings;
    std::string card;
    bool restart;
  };
  const std::vector<Case> cases{
      {"renamed only", settings_binding("127.0.0.1:5880", "Other"), "webserver.0", false},
      {"address changed", settings_binding("0.0.0.0:5880"), "webserver.0", true},
      {"port changed", settings_binding("127.0.0.1:5881"), "webserver.0", true},
      {"no such section", settings_binding("127.0.0.1:5880"), "webserver.7", true},
      {"no prefix reads section 0", settings_binding("127.0.0.1:5880"), "web", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebFixture f(c.settings.c_str());
    WebActor actor(loopback(5880));
    // The sender carries the card key, which is how a case picks the section that is read.
    brivane::bus::BusSender tx(c.card, f.web->bus, nullptr);
    EXPECT_EQ(actor.reconfigure(f.system, tx), c.restart);
  }
  // The id is what follows the dot, even when that is empty. A key without a dot falls back to 0,
  // as the last case above relies on.
  EXPECT_EQ(brivane::actors::web::web_section_id("webserver.12"), "12");
  EXPECT_EQ(brivane::actors::web::web_section_id("webserver."), "");
  EXPECT_EQ(brivane::actors::web::web_section_id("webserver"), "0");
}

// The card's `bind` row writes the address as the settings do (the log
// lines use the same text).
TEST(WebActorAddress, TheBindRowIsTheSettingsText) {
  WebFixture f;
  // From text to address and back: the IPv6 brackets, port 0 and the scope in %2 must all survive
  // the round trip.
  for (const char* text : {"127.0.0.1:5880", "0.0.0.0:0", "[::1]:5880", "[::]:80", "[fe80::1%2]:5880"}) {
    SCOPED_TRACE(text);
    const auto address = skelder::net::SocketAddr::parse(text);
    ASSERT_TRUE(address);
    const brivane::actors::web::WebState state("webserver.0", *address, f.system, f.web->bus, {});
    EXPECT_EQ(brivane::actors::web::web_rows(state, ActorStatus::Connected).at("bind"), text);
  }
}

TEST(WebActorResolve, TheWebServerSectionGetsTheWebActor) {
  WebFixture f(settings_binding("127.0.0.1:5880").c_str());
  const auto actors = brivane::actors::resolve_actors(*f.system->config().snapshot());
  ASSERT_EQ(actors.size(), 1U);
  EXPECT_EQ(actors[0].card_key, "webserver.0");
  // The resolver hands out actors by a common base, so the cast both proves the type and gives
  // access to bind().
  const auto* web = dynamic_cast<const WebActor*>(actors[0].actor.get());
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->bind(), loopback(5880));
  // No wait on stopping goes together with being replaceable meanwhile: a new start need not hold
  // back until the old thread has ended.
  EXPECT_EQ(web->stop_wait(), 0ms);
  EXPECT_TRUE(web->replaceable_while_stopping());
}

// A web actor started on its own bus, with a reader of that bus.
class WebActorRun : public ::testing::Test {
 protected:
  // The actor sends to the queue made here, not to the fixture's bus, so reader_ sees what this
  // actor reports. port_ is kept for call() and for the expected log texts.
  void start(unsigned short port) {
    port_ = port;
    fixture_ = std::make_unique<WebFixture>(settings_binding("127.0.0.1:" + std::to_string(port)).c_str());
    auto [tx, rx] = brivane::bus::make_queue();
    reader_ = std::make_unique<brivane::bus::QueueReceiver>(std::move(rx));
    actor_ = std::make_shared<WebActor>(loopback(port));
    brivane::bus::BusSender sender("webserver.0", tx, nullptr);
    thread_ = actor_->start(fixture_->system, sender, sender.subscribe());
  }
  // Runs after a failed ASSERT too. The stop has to come before the join, since the thread serves
  // until told to end. A test that joined already leaves thread_ not joinable, and the join is
  // skipped.
  void TearDown() override {
    if (actor_) actor_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // The web card's statuses seen on the bus so far, in order.
  std::vector<brivane::bus::LocalEvent::CardStatus> statuses() {
    // Takes what has arrived without blocking. A message is gone from the queue once read, so
    // matches are kept in seen_, and a later call returns the whole history rather than only what
    // is new.
    for (auto r = reader_->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = reader_->try_recv()) {
      const auto* l = r.msg->as_local();
      if (l == nullptr || l->card != "webserver.0") continue;
      if (const auto* s = l->event.get_if<brivane::bus::LocalEvent::CardStatus>()) seen_.push_back(*s);
    }
    return seen_;
  }
  // Searches the whole history, so a status that was since replaced by another still counts. The
  // error row is looked up only once the status matches.
  bool saw(ActorStatus status, const std::string& error) {
    for (const auto& s : statuses()) {
      if (s.status == status && s.telemetry.at("error") == error) return true;
    }
    return false;
  }

  brivane::testing::ClientResponse call(bhttp::verb method, const std::string& target,
                                        std::map<std::string, std::string> headers = {}) {
    return brivane::testing::http_call(port_, method, target, std::move(headers));
  }

  unsigned short port_ = 0;
  // Declared ahead of the reader, the actor and the thread handle, so it is destroyed after them.
  std::unique_ptr<WebFixture> fixture_;
  std::unique_ptr<brivane::bus::QueueReceiver> reader_;
  std::shared_ptr<WebActor> actor_;
  skelder::thread::JoinHandle thread_;
  std::vector<brivane::bus::LocalEvent::CardStatus> seen_;
};

TEST_F(WebActorRun, ServesCountsRequestsAndStopsOnItsOwnThread) {
  // Set up before the start, so that the first log lines cannot be missed.
  brivane::testing::LogCapture log(brivane::actors::web::kWebLogTarget);
  start(free_port());
  const std::string listening = "info web server listening on 127.0.0.1:" + std::to_string(port_);
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains(listening); }));
  EXPECT_TRUE(saw(ActorStatus::Connected, "none"));
  EXPECT_EQ(statuses().front().telemetry.at("bind"), "127.0.0.1:" + std::to_string(port_));

  // The thread carries the card key.
  bool named = false;
  // On Linux this directory has one entry for each thread of the process, and its comm file holds
  // the thread's name followed by a newline, hence the prefix match.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    auto name = brivane::testing::read_text(task.path() / "comm");
    if (name.starts_with("webserver.0")) named = true;
  }
  EXPECT_TRUE(named);

  // A 404 is enough to show that requests are accepted and answered.
  EXPECT_EQ(call(bhttp::verb::get, "/nothing").result_int(), 404);
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  // The server's own origin is echoed back. A foreign one gets 403 on the preflight and on the
  // POST itself, so the refusal does not depend on the client sending a preflight first.
  const auto preflight =
      call(bhttp::verb::options, "/api/settings", {{"Origin", own}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_LT(preflight.result_int(), 300);
  EXPECT_EQ(preflight[bhttp::field::access_control_allow_origin], own);
  const auto foreign = call(bhttp::verb::options, "/api/settings",
                            {{"Origin", "http://example.test"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(foreign.result_int(), 403);
  const auto refused = call(bhttp::verb::post, "/api/settings", {{"Origin", "http://example.test"}});
  EXPECT_EQ(refused.result_int(), 403);

  actor_->stop();
  // Returning from the join shows that stop() ends the thread; the spent handle then keeps
  // TearDown from joining again.
  ASSERT_TRUE(thread_.join() == false);
  EXPECT_FALSE(thread_.joinable());
}

// The server keeps the threads of its io_context while idle (four, fewer on
// a machine with fewer cores), and a thread of the blocking pool only once
// slow work came.
TEST_F(WebActorRun, KeepsFewThreadsWhileIdle) {
  brivane::testing::LogCapture log(brivane::actors::web::kWebLogTarget);
  start(free_port());
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("web server listening on"); }));
  const auto count = [](std::string_view name) {
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      auto comm = brivane::testing::read_text(task.path() / "comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      // The whole name must match, or webserver.0 would count the threads of webserver.0:slo as
      // well.
      n += comm == name;
    }
    return n;
  };
  // hardware_concurrency() may return 0 when the number is unknown, which becomes 1 here; 2 cores
  // give 2 and 16 give 4.
  const std::size_t io = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
  // The runtime's threads name themselves as they start, which on a busy
  // machine may come after the first bind.
  EXPECT_TRUE(WebFixture::wait_until([&] { return count("webserver.0") == io; })) << count("webserver.0");
  EXPECT_EQ(count("webserver.0:slo"), 0u);  // the OS keeps 15 bytes of a name
  // This request is the slow work that brings up the first pool thread; the number of io threads
  // must stay the same.
  EXPECT_EQ(call(bhttp::verb::get, "/api/cameras").result_int(), 200);
  EXPECT_EQ(count("webserver.0:slo"), 1u);
  EXPECT_EQ(count("webserver.0"), io);
}

TEST_F(WebActorRun, RetriesABusyPortEveryThreeSecondsUntilItIsFree) {
  brivane::testing::LogCapture log(brivane::actors::web::kWebLogTarget);
  // Held by pointer so that reset() can free the port midway, while the actor is between attempts.
  auto holder = std::make_unique<skelder::net::TcpListener>(listener());
  start(port_of(*holder));
  const std::string failed = "warning web server: failed to bind 127.0.0.1:" + std::to_string(port_) + ": ";
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains(failed); }));
  EXPECT_TRUE(log.contains(", retrying in 3s"));
  ASSERT_TRUE(WebFixture::wait_until([&] { return saw(ActorStatus::Disconnected, "bind failed"); }));
  // The status report still reads connected meanwhile (its first one may
  // come after the first bind's failure).
  EXPECT_TRUE(WebFixture::wait_until([&] { return saw(ActorStatus::Connected, "none"); }, 10s));

  // With 3s between attempts, the 10s limit below leaves room for about three of them.
  holder.reset();
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("info web server listening on"); }, 10s));
  EXPECT_EQ(call(bhttp::verb::get, "/nothing").result_int(), 404);
}

// The port stays held to the end, so any attempt after the stop would fail as well and log a
// second line.
TEST_F(WebActorRun, AStopWhileWaitingToRetryEndsAtOnce) {
  brivane::testing::LogCapture log(brivane::actors::web::kWebLogTarget);
  const auto holder = listener();
  start(port_of(holder));
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("failed to bind"); }));
  actor_->stop();
  thread_.join();
  std::size_t attempts = 0;
  for (const auto& l : log.lines()) attempts += l.find("failed to bind") != std::string::npos ? 1 : 0;
  EXPECT_EQ(attempts, 1U);
}

// Nothing calls stop() between the two starts, so the second start alone has to end the first
// thread.
TEST_F(WebActorRun, ASecondStartShutsTheFirstServerDown) {
  brivane::testing::LogCapture log(brivane::actors::web::kWebLogTarget);
  start(free_port());
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("web server listening on"); }));
  brivane::bus::BusSender sender("webserver.0", fixture_->web->bus, nullptr);
  auto second = actor_->start(fixture_->system, sender, sender.subscribe());
  // Polled rather than joined, so a first server that kept running fails the test instead of
  // hanging it here.
  ASSERT_TRUE(WebFixture::wait_until([&] { return thread_.is_finished(); }));
  actor_->stop();
  // This handle is local and unknown to TearDown, so it is joined here, after the stop.
  second.join();
}

}  // namespace
