// The dashboard socket on a loopback server: the snapshot and the live feed,
// per-connection replies, dashboard commands and a dashboard that falls
// behind.

#include <utility>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/ui_socket.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/testing/log_capture.hpp"
#include "../src/actors/web/queued.hpp"
#include "skelder/codec.hpp"
#include "web_fixture.hpp"
#include "ws_client.hpp"

namespace {

namespace ui_socket = brivane::actors::web::ui_socket;
namespace events = brivane::bus::events;
using brivane::bus::BusMsg;
using brivane::records::UiMessage;
using brivane::records::UiSnapshot;
using brivane::testing::LogCapture;
using brivane::testing::WebFixture;
using brivane::testing::WsClient;
using skelder::message::SkpMessage;

constexpr const char* kUiSocketSettings = R"([skp]
actor_id = "hub"

[webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mock_monitor.0]
actor_id = "mon-a"
)";

SkpMessage alert(std::string text) {
  return SkpMessage::make("mon-a", skelder::kinds::BusAlert{skelder::types::Severity::Warn, std::move(text)});
}

SkpMessage reply(std::string ref) {
  return SkpMessage::make("mon-a", skelder::kinds::BusReply::success("hub", "golfer.select", std::move(ref)));
}

UiMessage parse(const std::optional<std::string>& text) {
  EXPECT_TRUE(text) << "no frame";
  auto m = skelder::json::from_text<UiMessage>(text.value_or(""));
  EXPECT_TRUE(m) << (m ? "" : m.error().message) << " in " << text.value_or("");
  return m ? *m : UiMessage{};
}

// The `skp` message of a frame (fails on another kind of frame).
SkpMessage skp_of(const std::optional<std::string>& text) {
  auto m = parse(text);
  const auto* skp = std::get_if<SkpMessage>(&m);
  EXPECT_TRUE(skp) << text.value_or("");
  return skp ? *skp : SkpMessage{};
}

class UiSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<brivane::actors::web::http::Router>();
    ASSERT_TRUE(router->upgrade("/api/ws", [state = f_.web](brivane::actors::web::http::Upgrade up) {
      ui_socket::upgrade(state, std::move(up));
    }));
    ASSERT_TRUE(router->upgrade("/skp", [state = f_.web](brivane::actors::web::http::Upgrade up) {
      brivane::actors::web::ws::ws_upgrade(state, std::move(up));
    }));
    f_.serve(router);
  }

  // A connected dashboard, past its snapshot.
  std::unique_ptr<WsClient> dashboard(int receive_buffer = 0) {
    const auto before = f_.web->websockets.load();
    auto c = std::make_unique<WsClient>(f_.port(), "/api/ws", receive_buffer);
    EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(c->read())));
    EXPECT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == before + 1; }));
    return c;
  }

  void feed(SkpMessage m) { ui_socket::follow(*f_.web, BusMsg::own(std::move(m))); }

  // Profiles of 60 kB on the feed, for dashboards that do not read (their
  // sockets stay open as long as the test): the size of the snapshot they
  // make, some 6 MB, two of which fit a client's share.
  std::size_t large_snapshot() {
    f_.web->socket_limits.write_time = std::chrono::seconds(300);
    for (int i = 0; i < 100; ++i) {
      feed(SkpMessage::make("mon-a", skelder::kinds::GolferProfile::make(
                                         skelder::types::GolferId::from_str("mon-a.g" + std::to_string(i)).value(),
                                         std::string(60'000, 'n'))));
    }
    return WsClient(f_.port(), "/api/ws").read().value_or("").size();
  }

  // Bus messages put by the server, waiting until `count` have come.
  std::vector<brivane::bus::MsgPtr> bus_messages(std::size_t count) {
    std::vector<brivane::bus::MsgPtr> out;
    WebFixture::wait_until([&] {
      for (auto& m : f_.drain()) {
        const auto* local = m->as_local();
        if (local && std::holds_alternative<events::CardStatus>(local->event.variant())) continue;
        out.push_back(m);
      }
      return out.size() >= count;
    });
    return out;
  }

  WebFixture f_{kUiSocketSettings, "brivane-ui-socket"};
};

TEST_F(UiSocket, SnapshotFirstThenLiveMessagesAndTheConnectionIsCounted) {
  LogCapture log(ui_socket::kLogTarget);
  feed(SkpMessage::make("mon-a", skelder::kinds::BusActor::make("Monitor", 2.0)));

  auto client = std::make_unique<WsClient>(f_.port(), "/api/ws");
  auto first = parse(client->read());
  ASSERT_TRUE(std::holds_alternative<UiSnapshot>(first));
  const auto& snap = std::get<UiSnapshot>(first);
  EXPECT_EQ(snap.actor_id, "hub");
  EXPECT_EQ(snap.card_keys.at("mon-a"), "mock_monitor.0");
  ASSERT_EQ(snap.states.size(), 1u);
  EXPECT_EQ(snap.states[0].from, "mon-a");
  EXPECT_EQ(snap.config_generation, 0u);
  ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 1; }));

  // The web card's status shows the connection.
  EXPECT_TRUE(WebFixture::wait_until([&] {
    for (auto& m : f_.drain()) {
      const auto* local = m->as_local();
      if (!local || local->card != "webserver.0") continue;
      if (const auto* s = std::get_if<events::CardStatus>(&local->event.variant())) {
        if (s->telemetry.at("websockets") == "1") return true;
      }
    }
    return false;
  }));

  // shot.raw is never forwarded; the next message is.
  feed(SkpMessage::make("mon-a", skelder::types::RawFrame::make(skelder::types::RawDir::Rx, 1, {1, 2, 3})));
  feed(alert("live"));
  EXPECT_EQ(skp_of(client->read()), alert("live"));

  const auto connected = log.lines();
  ASSERT_FALSE(connected.empty());
  EXPECT_TRUE(connected[0].starts_with("info ui socket: ui.")) << connected[0];
  EXPECT_TRUE(connected[0].ends_with(": connected")) << connected[0];

  client->close();
  EXPECT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 0; }));
  EXPECT_TRUE(WebFixture::wait_until([&] { return log.contains(": disconnected"); }));
}

TEST_F(UiSocket, EachDashboardGetsOnlyItsOwnReplies) {
  auto a = dashboard();
  auto b = dashboard();
  // The same dashboard ref from both, with a `from` the hub rewrites.
  const std::string select = R"({"skp":{"kind":"golfer.select","from":"ui","ref":"ui-1"}})";
  a->send(select);
  b->send(select);

  auto sent = bus_messages(2);
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::string> refs;
  for (const auto& m : sent) {
    const auto* skp = m->as_skp();
    ASSERT_TRUE(skp);
    EXPECT_FALSE(skp->peer);
    EXPECT_EQ(skp->msg.from, "hub");
    const auto* body = skp->msg.body.get_if<skelder::kinds::GolferSelect>();
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->ref.starts_with("ui.")) << body->ref;
    EXPECT_TRUE(body->ref.ends_with(":ui-1")) << body->ref;
    EXPECT_EQ(body->ref.size(), std::string("ui.01234567:ui-1").size());
    refs.push_back(body->ref);
  }
  ASSERT_NE(refs[0], refs[1]);

  for (const auto& r : refs) feed(reply(r));
  feed(reply("ui.12345678:x"));  // another, gone connection's
  feed(reply("sel-1"));
  feed(reply("ui.x"));
  feed(alert("end"));

  for (auto* c : {a.get(), b.get()}) {
    EXPECT_EQ(skp_of(c->read()), reply("ui-1"));
    EXPECT_EQ(skp_of(c->read()), reply("sel-1"));
    EXPECT_EQ(skp_of(c->read()), reply("ui.x"));
    EXPECT_EQ(skp_of(c->read()), alert("end"));
  }
}

// A `/skp` peer's replies are routed as the hub's own are, also those that
// lack a field (read as a message of unknown kind): to the dashboard whose
// tag they carry, without it, and to none when no live dashboard has it.
TEST_F(UiSocket, RepliesFromABusPeerReachOnlyTheirDashboard) {
  auto a = dashboard();
  auto b = dashboard();
  WsClient peer(f_.port(), "/skp");
  ASSERT_TRUE(peer.read());  // the greeting's bus.sync
  a->send(R"({"skp":{"kind":"golfer.select","from":"ui","ref":"ui-1"}})");
  auto sent = bus_messages(1);
  ASSERT_EQ(sent.size(), 1u);
  const std::string tagged = sent[0]->as_skp()->msg.body.get_if<skelder::kinds::GolferSelect>()->ref;

  const auto peer_reply = [](const std::string& ref, bool whole) {
    nlohmann::json j{{"kind", "bus.reply"}, {"from", "peerZ"}, {"to", "hub"}, {"ref", ref}, {"ok", true}};
    if (whole) j["command"] = "golfer.select";
    return j.dump();
  };
  for (const bool whole : {false, true}) {
    peer.send(peer_reply("ui.12345678:x", whole));  // no live dashboard's
    peer.send(peer_reply(tagged, whole));
  }
  peer.send(R"({"kind":"x.note","from":"peerZ","text":"end"})");
  // The state updater's part: what the peer put on the bus reaches the feed.
  for (const auto& m : bus_messages(5)) ui_socket::follow(*f_.web, *m);

  const auto next = [](WsClient& c) {
    const auto text = c.read();
    EXPECT_TRUE(text);
    return nlohmann::json::parse(text.value_or("{}"), nullptr, false).value("skp", nlohmann::json::object());
  };
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a reply that reads" : "a reply without its command");
    const auto got = next(*a);
    EXPECT_EQ(got.value("kind", ""), "bus.reply");
    EXPECT_EQ(got.value("from", ""), "peerZ");
    EXPECT_EQ(got.value("ref", ""), "ui-1");
  }
  EXPECT_EQ(next(*a).value("text", ""), "end");
  EXPECT_EQ(next(*b).value("text", ""), "end");
}

TEST_F(UiSocket, CommandsAndIgnoredFrames) {
  LogCapture log(ui_socket::kLogTarget);
  auto client = dashboard();
  client->send("not json");
  client->send(R"({"skp":{"kind":"bus.sync","from":"ui"}})");
  client->send_binary("\x01\x02");
  client->send(R"({"local":{"cmd":"grouping","mode":"by_club"}})");
  client->send(R"({"local":{"cmd":"clear_history"}})");
  client->send(R"({"skp":{"kind":"practice.new_block","from":"ui","ref":"b-1","new_session":true}})");

  auto sent = bus_messages(3);
  ASSERT_EQ(sent.size(), 3u);

  const auto* grouping = sent[0]->as_local();
  ASSERT_TRUE(grouping);
  EXPECT_EQ(grouping->card, "webserver.0");
  const auto* command = std::get_if<events::ConfigCommand>(&grouping->event.variant());
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->request_id);
  const auto* action = std::get_if<brivane::config::action::SetShotGrouping>(command->action.get());
  ASSERT_TRUE(action);
  EXPECT_EQ(action->grouping, brivane::records::ShotGrouping::ByClub);

  const auto* clear = sent[1]->as_local();
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->card, "webserver.0");
  EXPECT_TRUE(std::holds_alternative<events::ClearShotHistory>(clear->event.variant()));

  const auto* block = sent[2]->as_skp();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->msg.from, "hub");
  const auto* body = block->msg.body.get_if<skelder::kinds::PracticeNewBlock>();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->ref.ends_with(":b-1"));
  EXPECT_TRUE(body->new_session);

  EXPECT_TRUE(log.contains("debug ui socket: ignored not json"));
  EXPECT_TRUE(log.contains("debug ui socket: ignored bus.sync"));
  EXPECT_EQ(f_.web->websockets.load(), 1u);
}

TEST_F(UiSocket, APageOfAnotherSiteMayListenButNotCommand) {
  WsClient page(f_.port(), "/api/ws", 0, "http://elsewhere.test");
  EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(page.read())));
  page.send(R"({"local":{"cmd":"clear_history"}})");
  // The hub's own page commands as before.
  WsClient own(f_.port(), "/api/ws", 0, "http://127.0.0.1:" + std::to_string(f_.port()));
  EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(own.read())));
  own.send(R"({"local":{"cmd":"grouping","mode":"by_set"}})");
  const auto sent = bus_messages(1);
  ASSERT_EQ(sent.size(), 1u);
  const auto* local = sent[0]->as_local();
  ASSERT_TRUE(local);
  EXPECT_TRUE(std::holds_alternative<events::ConfigCommand>(local->event.variant()));
  // The foreign page still hears the feed.
  feed(SkpMessage::make("mon", skelder::kinds::BusSync{}));
  EXPECT_TRUE(std::holds_alternative<SkpMessage>(parse(page.read())));
}

TEST_F(UiSocket, ADashboardThatStopsReadingFallsBehindAlone) {
  LogCapture log(ui_socket::kLogTarget);
  auto slow = dashboard(4096);
  auto quick = dashboard();

  // Large messages, so the slow dashboard's socket fills and its receiver
  // then falls more than the feed's room behind. The quick one is never
  // more than a batch behind.
  constexpr int kMessages = 4000;
  constexpr int kBatch = 64;
  const std::string filler(4096, 'x');
  std::atomic<int> got{0};
  std::atomic<bool> quick_ok{true};
  std::thread reader([&] {
    for (int i = 0; i < kMessages; ++i) {
      auto text = quick->read();
      std::optional<UiMessage> m;
      if (text) {
        if (auto r = skelder::json::from_text<UiMessage>(*text)) m = std::move(*r);
      }
      const auto* skp = m ? std::get_if<SkpMessage>(&*m) : nullptr;
      const auto* body = skp ? skp->body.get_if<skelder::kinds::BusAlert>() : nullptr;
      if (!body || !body->message.starts_with(std::to_string(i) + ":")) {
        quick_ok = false;
        return;
      }
      got = i + 1;
    }
  });
  for (int i = 0; i < kMessages && quick_ok; ++i) {
    if (i % kBatch == 0 && !WebFixture::wait_until([&] { return got.load() >= i - kBatch || !quick_ok; })) {
      ADD_FAILURE() << "the quick dashboard stalled at " << got.load();
      break;
    }
    feed(alert(std::to_string(i) + ":" + filler));
  }
  reader.join();
  EXPECT_TRUE(quick_ok);
  EXPECT_EQ(got.load(), kMessages);

  // The slow one reads what its socket held, then a new snapshot.
  bool resynced = false;
  for (int i = 0; i < kMessages && !resynced; ++i) {
    auto m = parse(slow->read());
    resynced = std::holds_alternative<UiSnapshot>(m);
  }
  ASSERT_TRUE(resynced);
  EXPECT_TRUE(log.contains("messages behind, sending a snapshot"));
  feed(alert("after"));
  EXPECT_EQ(skp_of(slow->read()), alert("after"));
  EXPECT_EQ(f_.web->websockets.load(), 2u);
}

// Dashboards that never read share one snapshot while nothing moves on the
// feed: what is queued for them is that one text. Once the feed moves, a
// new dashboard's snapshot is a text of its own, within what one client may
// have queued: a dashboard of a client whose share is taken waits for room,
// while one of another client gets its snapshot at once, and the waiting one
// gets its snapshot once the others have gone.
TEST_F(UiSocket, UnreadDashboardsShareASnapshotAndWaitForRoom) {
  namespace detail = brivane::actors::web::detail;
  using namespace std::chrono_literals;
  const auto size = large_snapshot();
  ASSERT_GT(size, 5'000'000u);
  ASSERT_LT(2 * size, detail::kClientQueuedBytes);
  ASSERT_GT(3 * size, detail::kClientQueuedBytes);
  const auto& queued = detail::queued_for_clients();
  const auto sending = [](WsClient& c) { return WebFixture::wait_until([&] { return c.waiting_bytes() > 0; }); };

  std::vector<std::unique_ptr<WsClient>> unread;
  for (int i = 0; i < 10; ++i) {
    unread.push_back(std::make_unique<WsClient>(f_.port(), "/api/ws", 4096));
    ASSERT_TRUE(sending(*unread.back()));
  }
  EXPECT_EQ(queued.held_by("127.0.0.1"), size);
  feed(alert("moved"));
  unread.push_back(std::make_unique<WsClient>(f_.port(), "/api/ws", 4096));
  ASSERT_TRUE(sending(*unread.back()));
  EXPECT_EQ(queued.held_by("127.0.0.1"), 2 * size);

  // No text of the feed's new count exists yet, so the new dashboard of
  // this client has nothing to share and no room for a text of its own.
  feed(alert("moved again"));
  WsClient waiting(f_.port(), "/api/ws");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(waiting.waiting_bytes(), 0u);
  // Another client's dashboard gets its snapshot at once; that text is held
  // by its client, and the waiting dashboard may share it once it looks
  // again, which takes nothing of this client's share.
  WsClient other(f_.port(), "/api/ws", 0, {}, "127.0.0.2");
  EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(other.read())));
  EXPECT_EQ(queued.held_by("127.0.0.1"), 2 * size);

  unread.clear();
  EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(waiting.read())));
  EXPECT_TRUE(WebFixture::wait_until([&] { return queued.held() == 0; }));
}

// Dashboards of several clients that never read fill what the hub may
// queue for its clients: a new dashboard of a client that holds less gets
// its snapshot at once, as the client that holds the most loses the place
// of its oldest unread one; the others stay unread.
TEST_F(UiSocket, ANewDashboardFindsRoomBesideUnreadOnesOfSeveralClients) {
  namespace detail = brivane::actors::web::detail;
  using namespace std::chrono_literals;
  LogCapture log(ui_socket::kLogTarget);
  const auto size = large_snapshot();
  ASSERT_GT(size, 5'000'000u);
  ASSERT_LT(2 * size, detail::kClientQueuedBytes);
  const auto& queued = detail::queued_for_clients();
  // Three dashboards from each of enough clients to fill the total, each
  // after the feed moved (a snapshot of its own); the third of a client
  // waits for its share. Until the total is full, each is sent at once.
  const int clients = static_cast<int>(detail::kQueuedBytes / (2 * size)) + 1;
  std::vector<std::unique_ptr<WsClient>> unread;
  for (int c = 0; c < clients; ++c) {
    const std::string from = "127.0.0." + std::to_string(c + 2);
    for (int d = 0; d < 3; ++d) {
      feed(alert("moved"));
      const bool fits = d < 2 && queued.held() + size <= detail::kQueuedBytes;
      unread.push_back(std::make_unique<WsClient>(f_.port(), "/api/ws", 4096, std::string(), from));
      if (fits) {
        ASSERT_TRUE(WebFixture::wait_until([&] { return unread.back()->waiting_bytes() > 0; }));
      }
    }
  }
  // The user's dashboards, one after the other, each after the feed moved.
  for (int user = 0; user < 2; ++user) {
    feed(alert("moved"));
    WsClient dashboard(f_.port(), "/api/ws");
    EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(dashboard.read())));
  }
  EXPECT_TRUE(log.contains("holds the most of what the hub has queued"));
  EXPECT_LE(queued.held(), detail::kQueuedBytes);
  unread.clear();
  EXPECT_TRUE(WebFixture::wait_until([&] { return queued.held() == 0; }));
}

// A new dashboard that opens while an unread one of another client is
// sent the same snapshot gets a snapshot of its own: when that client
// loses its place to a newcomer, only its dashboard is closed, never the
// new one.
TEST_F(UiSocket, ADashboardIsNeverClosedForAnotherClientHoldingTheMost) {
  namespace detail = brivane::actors::web::detail;
  LogCapture log(ui_socket::kLogTarget);
  const auto size = large_snapshot();
  const auto& queued = detail::queued_for_clients();
  feed(alert("moved"));
  WsClient first(f_.port(), "/api/ws", 4096, std::string(), "127.0.0.2");
  ASSERT_TRUE(WebFixture::wait_until([&] { return first.waiting_bytes() > 0; }));
  // Nothing moved: the same snapshot would do, but it is the other client's.
  WsClient user(f_.port(), "/api/ws", 4096, std::string(), "127.0.0.3");
  ASSERT_TRUE(WebFixture::wait_until([&] { return user.waiting_bytes() > 0; }));
  // Unread dashboards of other clients until one finds the total full.
  std::vector<std::unique_ptr<WsClient>> unread;
  for (int c = 4; c < 64 && !log.contains("holds the most of what the hub has queued"); ++c) {
    feed(alert("moved"));
    const bool fits = queued.held() + size <= detail::kQueuedBytes;
    unread.push_back(std::make_unique<WsClient>(f_.port(), "/api/ws", 4096, std::string(), "127.0.0." + std::to_string(c)));
    if (fits) {
      ASSERT_TRUE(WebFixture::wait_until([&] { return unread.back()->waiting_bytes() > 0; }));
    } else {
      ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("holds the most of what the hub has queued"); }));
    }
  }
  EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(user.read())));
  unread.clear();
  EXPECT_TRUE(WebFixture::wait_until([&] { return queued.held() == 0; }));
}

// Three never-reading dashboards from each of many clients, which take
// every byte the hub may queue for its clients and leave more waiting than
// it can ever hold: the user's new dashboard, of a client that has nothing
// queued, gets its snapshot each time and stays open, whatever order the
// unread ones came in and however slowly their closed connections end.
TEST_F(UiSocket, ANewDashboardGetsItsSnapshotBesideUnreadOnesOfManyClients) {
  namespace detail = brivane::actors::web::detail;
  using namespace std::chrono_literals;
  const auto size = large_snapshot();
  ASSERT_GT(size, 5'000'000u);
  const auto& queued = detail::queued_for_clients();
  for (const int clients : {24, 100}) {
    std::vector<std::unique_ptr<WsClient>> unread;
    for (int c = 0; c < clients; ++c) {
      const std::string from = "127.0.0." + std::to_string(c + 2);
      feed(alert("moved"));
      for (int d = 0; d < 3; ++d) unread.push_back(std::make_unique<WsClient>(f_.port(), "/api/ws", 4096, std::string(), from));
    }
    for (int user = 0; user < 3; ++user) {
      feed(alert("moved"));
      WsClient dashboard(f_.port(), "/api/ws");
      EXPECT_TRUE(std::holds_alternative<UiSnapshot>(parse(dashboard.read(60s)))) << clients << " clients, try " << user;
      feed(alert("open"));
      EXPECT_EQ(skp_of(dashboard.read(60s)), alert("open")) << clients << " clients, try " << user;
    }
    EXPECT_LE(queued.held(), detail::kQueuedBytes);
    unread.clear();
    EXPECT_TRUE(WebFixture::wait_until([&] { return queued.held() == 0; }));
  }
}

TEST(UiSocketFilter, RepliesForThisConnectionLoseTheTag) {
  const std::string tag = "ui.0a1b2c3d:";
  auto shared = [](SkpMessage m) { return std::make_shared<const UiMessage>(std::move(m)); };

  auto own = ui_socket::for_connection(shared(reply(tag + "ui-1")), tag);
  ASSERT_TRUE(own);
  EXPECT_EQ(**own, UiMessage(reply("ui-1")));

  for (const std::string ref : {"sel-1", "ui.x", "ui.0a1b2c3d"}) {
    auto msg = shared(reply(ref));
    auto out = ui_socket::for_connection(msg, tag);
    ASSERT_TRUE(out) << ref;
    EXPECT_EQ(out->get(), msg.get()) << ref;  // the same shared value
  }
  EXPECT_FALSE(ui_socket::for_connection(shared(reply("ui.12345678:x")), tag));
  EXPECT_FALSE(ui_socket::for_connection(shared(reply("ui.:")), tag));

  const auto t = ui_socket::connection_tag();
  EXPECT_EQ(t.size(), 12u);
  EXPECT_TRUE(t.starts_with("ui.") && t.ends_with(":")) << t;
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef", 3), 11u) << t;
}

}  // namespace
