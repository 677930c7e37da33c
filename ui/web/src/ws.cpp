// The dashboard socket in the browser: the browser's own WebSocket
// (emscripten/websocket.h), its events queued for the frame loop.

#include <emscripten/websocket.h>

#include <deque>
#include <string>

#include "brivane/ui/ws.hpp"

namespace brivane::ui::net {

struct WsShared {
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  std::size_t max_frame = 0;
  bool open = false;
  bool failed = false;  // an error was queued
  WsEvents events;

  void push(WsEvent::Kind kind, std::string data = {}) {
    if (kind == WsEvent::Kind::Error) failed = true;
    events.push(WsEvent{kind, std::move(data)});
  }

  ~WsShared() {
    if (socket > 0) {
      // Deleting drops the callbacks, which point here.
      emscripten_websocket_close(socket, 1000, "");
      emscripten_websocket_delete(socket);
    }
  }
};

namespace {

WsShared* shared_of(void* user) { return static_cast<WsShared*>(user); }

EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent*, void* user) {
  shared_of(user)->open = true;
  shared_of(user)->push(WsEvent::Kind::Opened);
  return EM_TRUE;
}

EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
  WsShared* s = shared_of(user);
  // A text frame arrives with a terminating zero byte of its own.
  std::size_t size = e->numBytes;
  if (e->isText && size > 0) --size;
  if (size > s->max_frame) {
    s->push(WsEvent::Kind::Error, "the hub sent a message larger than the limit");
    s->open = false;
    emscripten_websocket_close(s->socket, 1009, "message too big");
    return EM_TRUE;
  }
  s->push(e->isText ? WsEvent::Kind::Text : WsEvent::Kind::Binary,
          std::string(reinterpret_cast<const char*>(e->data), size));
  return EM_TRUE;
}

EM_BOOL on_error(int, const EmscriptenWebSocketErrorEvent*, void* user) {
  shared_of(user)->push(WsEvent::Kind::Error, "the connection to the hub failed");
  return EM_TRUE;
}

EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
  WsShared* s = shared_of(user);
  s->open = false;
  // A hub that goes away without closing (code 1006) ends the connection as
  // a failure, as the native client reports it: an error, then the close.
  if (!e->wasClean && !s->failed) s->push(WsEvent::Kind::Error, "the connection to the hub was lost");
  s->push(WsEvent::Kind::Closed);
  return EM_TRUE;
}

}  // namespace

void WsSender::send_text(std::string text) const {
  if (!s_->open) return;
  emscripten_websocket_send_utf8_text(s_->socket, text.c_str());
}

std::expected<WsHandles, std::string> start_ws(const std::string& url, const WsOptions& options) {
  if (!url.starts_with("ws://") && !url.starts_with("wss://")) return std::unexpected("unsupported URL: " + url);
  if (!emscripten_websocket_is_supported()) return std::unexpected(std::string("this browser has no WebSocket"));
  EmscriptenWebSocketCreateAttributes attr;
  emscripten_websocket_init_create_attributes(&attr);
  attr.url = url.c_str();
  attr.protocols = nullptr;
  attr.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attr);
  if (socket <= 0) return std::unexpected("cannot open a WebSocket to " + url);
  auto shared = std::make_shared<WsShared>();
  shared->socket = socket;
  shared->max_frame = options.max_frame;
  emscripten_websocket_set_onopen_callback(socket, shared.get(), on_open);
  emscripten_websocket_set_onmessage_callback(socket, shared.get(), on_message);
  emscripten_websocket_set_onerror_callback(socket, shared.get(), on_error);
  emscripten_websocket_set_onclose_callback(socket, shared.get(), on_close);
  std::shared_ptr<WsEvents> events(shared, &shared->events);
  return WsHandles{WsSender(std::move(shared)), WsReceiver(std::move(events))};
}

}  // namespace brivane::ui::net
