#pragma once
// A dashboard over a fake hub: an HTTP client that records every request and
// answers from a table (requests it has no answer for are held for the test
// to answer), and a socket connector whose receiver replays fixed events.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/messages.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/socket.hpp"
#include "skelder/codec.hpp"
#include "ws_server.hpp"

namespace brivane::ui::testing {

using namespace brivane::ui::net;

// The dashboard socket to `url` once it is open (frames sent before it
// opens are dropped), with a quiet receiver; none when it does not open.
inline std::optional<WsHandles> open_socket(const std::string& url) {
  auto h = start_ws(url);
  if (!h) return std::nullopt;
  for (int i = 0; i < 500; ++i) {
    auto e = h->receiver.try_next();
    if (e && e->kind == WsEvent::Kind::Opened) break;
    if (e) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WsHandles{std::move(h->sender), WsReceiver::preloaded({})};
}

class TableHttp : public HttpClient {
 public:
  struct Held {
    HttpRequest request;
    HttpCallback done;
  };
  // "GET /api/status" (no query) to the answer.
  std::map<std::string, HttpResponse> table;
  std::vector<HttpRequest> requests;
  std::vector<Held> held;

  void fetch(HttpRequest request, HttpCallback done) override {
    requests.push_back(request);
    auto it = table.find(key_of(request));
    if (it != table.end()) {
      done(it->second);
    } else {
      held.push_back(Held{std::move(request), std::move(done)});
    }
  }
  static std::string key_of(const HttpRequest& r) {
    std::string path = r.url.substr(base_url().size());
    return r.method + " " + path.substr(0, path.find('?'));
  }
  // Every request as "METHOD /path?query".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.method + " " + r.url.substr(base_url().size()));
    return out;
  }
  std::size_t count(const std::string& key) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += key_of(r) == key;
    return n;
  }
  // Answers and forgets the oldest held request with that key (with these
  // headers).
  void answer(const std::string& key, unsigned status, std::string body, Headers headers = {}) {
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (key_of(it->request) != key) continue;
      auto done = std::move(it->done);
      held.erase(it);
      done(HttpResponse{status, status < 400 ? "OK" : "Bad Request", std::move(headers), std::move(body)});
      return;
    }
    ADD_FAILURE() << "no held request " << key;
  }
  // The newest request with that key.
  const HttpRequest* last(const std::string& key) const {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (key_of(*it) == key) return &*it;
    }
    return nullptr;
  }
  void set(const std::string& key, unsigned status, std::string body) {
    table[key] = HttpResponse{status, status < 400 ? "OK" : "Bad Request", {}, std::move(body)};
  }
};

template <class T>
std::string json(const T& v) {
  return skelder::json::to_json(v);
}

inline WsEvent text_event(const records::UiMessage& m) { return WsEvent{WsEvent::Kind::Text, json(m)}; }

struct AppHarness {
  std::shared_ptr<TableHttp> http = std::make_shared<TableHttp>();
  std::shared_ptr<HubApi> hub = std::make_shared<HubApi>(http, new_pending(), [] {});
  // What the next successful connect replays.
  std::vector<WsEvent> socket_events;
  bool connect_ok = true;
  int connects = 0;
  std::unique_ptr<BrivaneApp> app;

  AppHarness() {
    app = BrivaneApp::create(hub, prefs::PrefsFile(std::nullopt), [this]() -> std::optional<WsHandles> {
      ++connects;
      if (!connect_ok) return std::nullopt;
      return WsHandles{idle_sender(), WsReceiver::preloaded(std::move(socket_events))};
    });
  }

  // A sender whose connection never opens: what it is given is dropped.
  static WsSender idle_sender() {
    auto h = start_ws("ws://127.0.0.1:" + std::to_string(refused_port()) + "/api/ws");
    return std::move(h->sender);
  }

  frame::FrameOutput step(double now_s = 1.0) { return frame::begin(*app, {now_s, false}); }
  // The hub answers the start-up settings with `doc` and its status says
  // cameras are supported; two frames take them (at 1.0 and 1.1 s).
  void start_with_cameras(const config::BrivaneConfig& doc) {
    http->answer("GET /api/settings", 200, json(doc));
    records::StatusResponse status;
    status.cameras_supported = true;
    http->set("GET /api/status", 200, json(status));
    step(1.0);
    step(1.1);
  }

  void handle(records::UiMessage m) { handle_ui_message(*app, std::move(m)); }
  void skp(std::string from, skelder::message::SkpBody body) {
    handle(skelder::message::SkpMessage::make(std::move(from), std::move(body)));
  }
  void local(std::string card, records::UiLocalEvent ev) { handle(records::UiLocal{std::move(card), std::move(ev)}); }
};

struct AppFixture : ::testing::Test, AppHarness {};

}  // namespace brivane::ui::testing
