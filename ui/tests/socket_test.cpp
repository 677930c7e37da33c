#include "brivane/ui/socket.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "brivane/testing/log_capture.hpp"
#include "brivane/ui/base_url.hpp"
#include "skelder/codec.hpp"
#include "ws_server.hpp"

namespace brivane::ui::net {
namespace {

std::string clear_history_text() {
  records::UiMessage m = records::UiLocal{"hub", records::ClearShotHistoryEvent{}};
  return skelder::json::to_json(m);
}

TEST(SocketUrl, FromTheBase) {
  EXPECT_EQ(socket_url(std::string(kDefaultBaseUrl)), "ws://127.0.0.1:5880/api/ws");
  EXPECT_EQ(socket_url("https://hub:1"), "wss://hub:1/api/ws");
}

TEST(Poll, StopsAfterACloseAndSkipsWhatYieldsNoItem) {
  brivane::testing::LogCapture log(kNetLog);
  using K = WsEvent::Kind;
  auto rx = WsReceiver::preloaded({{K::Opened, ""},
                                   {K::Text, clear_history_text()},
                                   {K::Text, "{\"nonsense\":1}"},
                                   {K::Binary, "\x01"},
                                   {K::Ping, ""},
                                   {K::Text, clear_history_text()},
                                   {K::Error, "reset by peer"},
                                   {K::Closed, ""},
                                   {K::Text, clear_history_text()}});
  auto first = poll_ws(rx);
  EXPECT_EQ(first.taken, 8u);
  ASSERT_EQ(first.items.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<WsOpened>(first.items[0]));
  EXPECT_TRUE(std::holds_alternative<WsReceived>(first.items[1]));
  EXPECT_TRUE(std::holds_alternative<WsReceived>(first.items[2]));
  EXPECT_EQ(std::get<WsError>(first.items[3]).text, "reset by peer");
  EXPECT_TRUE(std::holds_alternative<WsClosed>(first.items[4]));
  EXPECT_TRUE(log.contains("UI socket: unreadable message: "));
  EXPECT_TRUE(log.contains("WebSocket error: reset by peer"));
  EXPECT_TRUE(log.contains("WebSocket closed"));
  EXPECT_TRUE(log.contains("WebSocket opened"));

  auto second = poll_ws(rx);
  EXPECT_EQ(second.taken, 1u);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WsReceived>(second.items[0]));
  EXPECT_EQ(poll_ws(rx).taken, 0u);
}

TEST(Commands, ReferencesCountUpAndOnlyTheirMembersAreSet) {
  // The counter is process-wide: other tests in this process may have used it.
  auto a = select_command(skelder::types::Club::Iron7);
  auto b = new_block_command(std::nullopt, true);
  auto c = select_command(skelder::types::Mode::Putting);
  auto g = select_command(*skelder::types::GolferId::from_str("brivane.ann"));
  const auto& am = std::get<skelder::message::SkpMessage>(a);
  EXPECT_EQ(am.from, "ui");
  const std::string ra = am.body.get_if<skelder::kinds::GolferSelect>()->ref;
  const std::uint64_t first = std::stoull(ra);
  auto ref = [&](std::uint64_t k) { return std::to_string(first + k); };
  EXPECT_EQ(skelder::json::to_json(a),
            R"({"skp":{"kind":"golfer.select","from":"ui","ref":")" + ra + R"(","club":"7I"}})");
  EXPECT_EQ(skelder::json::to_json(b),
            R"({"skp":{"kind":"practice.new_block","from":"ui","ref":")" + ref(1) + R"(","new_session":true}})");
  EXPECT_EQ(std::get<skelder::message::SkpMessage>(c).body.get_if<skelder::kinds::GolferSelect>()->ref, ref(2));
  EXPECT_EQ(skelder::json::to_json(g),
            R"({"skp":{"kind":"golfer.select","from":"ui","ref":")" + ref(3) + R"(","golfer":"brivane.ann"}})");
  auto d = new_block_command(*skelder::types::GolferId::from_str("brivane.ann"), false);
  EXPECT_NE(skelder::json::to_json(d).find(R"("golfer":"brivane.ann")"), std::string::npos);
}

// Polls until a close arrives.
std::vector<WsPollEvent> drain_to_close(const WsReceiver& rx) {
  std::vector<WsPollEvent> all;
  for (;;) {
    auto p = poll_ws(rx);
    for (auto& i : p.items) all.push_back(std::move(i));
    if (!all.empty() && std::holds_alternative<WsClosed>(all.back())) return all;
    std::this_thread::yield();
  }
}

TEST(Socket, ReceivesMessagesAndSendsCommands) {
  TestWsServer server({{true, clear_history_text()}, {false, "\x02\x03"}, {true, "not json"}});
  auto handles = start_ws(server.url());
  ASSERT_TRUE(handles) << handles.error();
  send_command(handles->sender, select_command(skelder::types::Club::Driver));
  // The command waits until the socket is open, or is dropped: send again
  // once it is known to be open.
  std::vector<WsPollEvent> seen;
  while (seen.empty()) {
    for (auto& i : poll_ws(handles->receiver).items) seen.push_back(std::move(i));
    std::this_thread::yield();
  }
  ASSERT_TRUE(std::holds_alternative<WsOpened>(seen[0]));
  send_command(handles->sender, new_block_command(std::nullopt, false));
  auto got = server.received.get_future().get();
  EXPECT_NE(got.find("\"kind\":\"practice.new_block\""), std::string::npos) << got;

  for (auto& i : drain_to_close(handles->receiver)) seen.push_back(std::move(i));
  std::size_t received = 0;
  for (const auto& i : seen) {
    if (const auto* r = std::get_if<WsReceived>(&i)) {
      ++received;
      EXPECT_TRUE(std::holds_alternative<records::UiLocal>(r->message));
    }
  }
  EXPECT_EQ(received, 1u);
}

TEST(Socket, AFrameOverTheLimitEndsTheConnection) {
  TestWsServer server({}, 4096);
  auto handles = start_ws(server.url(), WsOptions{1024});
  ASSERT_TRUE(handles);
  while (poll_ws(handles->receiver).items.empty()) std::this_thread::yield();
  send_command(handles->sender, select_command(skelder::types::Mode::Full));
  server.received.get_future().get();
  auto events = drain_to_close(handles->receiver);
  bool error = false;
  for (const auto& e : events) error = error || std::holds_alternative<WsError>(e);
  EXPECT_TRUE(error);
}

TEST(Socket, ARefusedPortReportsAnErrorThenClosed) {
  const unsigned short port = refused_port();
  auto handles = start_ws("ws://127.0.0.1:" + std::to_string(port) + "/api/ws");
  ASSERT_TRUE(handles);
  auto events = drain_to_close(handles->receiver);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<WsError>(events[0]));
  EXPECT_FALSE(start_ws("wss://127.0.0.1:1/api/ws"));
}

}  // namespace
}  // namespace brivane::ui::net
