#include "brivane/app/actors/web/ws.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/state/state.hpp"
#include "frame_cache.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::ws {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

using skelder::message::SkpMessage;
using Text = detail::FrameCache<bus::BusMsg>::Text;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

std::optional<std::string> json_of(const SkpMessage& msg) {
  auto text = msg.to_json();
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The JSON text of a bus message's protocol message, written once for every
// peer that sends it.
Text frame_text(const bus::MsgPtr& msg, const SkpMessage& skp) {
  static detail::FrameCache<bus::BusMsg> cache;
  return cache.text(msg, [&skp](const bus::BusMsg&) { return json_of(skp); });
}

// Sends the texts from `next` on, one frame each.
void send_texts(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<std::vector<Text>> texts, std::size_t next,
                std::function<void(bool)> done) {
  if (next == texts->size()) {
    asio::dispatch(socket->get_executor(), [done = std::move(done)] { done(true); });
    return;
  }
  auto& text = *(*texts)[next];
  socket->text(true);
  socket->async_write(asio::buffer(text), [socket, texts, next, done = std::move(done)](const beast::error_code& ec,
                                                                                      std::size_t) mutable {
    if (ec) {
      done(false);
      return;
    }
    send_texts(std::move(socket), std::move(texts), next + 1, std::move(done));
  });
}

// One peer connection. Every member is touched on the socket's strand only.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state, bool listen_only)
      : ws_(std::move(ws)), state_(std::move(state)), listen_only_(listen_only) {}

  void start() {
    peer_ = next_peer_id();
    // Subscribed before the greeting is built: whatever is published
    // meanwhile follows the greeting.
    rx_.emplace(state_->bus.subscribe());
    send_all(ws_, greeting(*state_), [self = shared_from_this()](bool sent) {
      if (!sent) {
        self->close_socket();
        return;
      }
      self->go_live();
    });
  }

 private:
  void go_live() {
    state_->websockets.fetch_add(1, std::memory_order_relaxed);
    emit_status(records::ActorStatus::Connected, *state_);
    logger()->info("skp: peer connected");
    live_ = true;
    send_next();
    read_next();
  }

  void send_next() {
    if (ended_) return;
    rx_->async_recv(asio::bind_executor(ws_->get_executor(), [self = shared_from_this()](bus::QueueRead read) {
      self->on_bus(std::move(read));
    }));
  }

  void on_bus(bus::QueueRead read) {
    if (ended_) return;
    if (read.status != bus::QueueRead::Status::Msg) {  // closed, or cancelled
      end();
      return;
    }
    auto sent = [self = shared_from_this()](bool ok) {
      if (self->ended_) return;
      if (!ok) {
        self->end();
        return;
      }
      self->send_next();
    };
    if (read.lost > 0) {
      logger()->warn("skp: peer fell {} messages behind, greeting it again", read.lost);
      rx_.emplace(state_->bus.subscribe());
      send_all(ws_, greeting(*state_), std::move(sent));
      return;
    }
    const SkpMessage* msg = outbound(*read.msg, peer_);
    if (!msg) {
      send_next();
      return;
    }
    auto text = frame_text(read.msg, *msg);
    if (!text) {
      send_next();
      return;
    }
    send_texts(ws_, std::make_shared<std::vector<Text>>(1, std::move(text)), 0, std::move(sent));
  }

  void read_next() {
    if (ended_) return;
    ws_->async_read(in_, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      if (self->ended_) return;
      if (ec) {
        self->end();
        return;
      }
      if (self->ws_->got_text()) self->on_frame(beast::buffers_to_string(self->in_.data()));
      self->in_.consume(self->in_.size());
      self->read_next();
    });
  }

  void on_frame(const std::string& text) {
    if (listen_only_) {
      logger()->debug("skp: ignored a message from a page of another site");
      return;
    }
    auto outcome = inbound(*state_->system, text, peer_);
    if (auto* publish = std::get_if<Publish>(&outcome)) {
      state_->bus.put(std::make_shared<const bus::BusMsg>(std::move(publish->msg)));
    } else if (const auto* own = std::get_if<OwnActor>(&outcome)) {
      if (state_->own_back(peer_)) {
        logger()->warn(
            "skp: peer sent this brivane's own actor {}'s messages back; dropping them (relay loop or copied "
            "settings)",
            own->from);
        emit_status(records::ActorStatus::Connected, *state_);
      }
    }
  }

  // The first loop to end stops the other and closes the connection.
  void end() {
    if (ended_) return;
    ended_ = true;
    rx_->cancel();
    close_socket();
    if (!live_) return;
    state_->websockets.fetch_sub(1, std::memory_order_relaxed);
    state_->link_closed(peer_);
    emit_status(records::ActorStatus::Connected, *state_);
    logger()->info("skp: peer disconnected");
  }

  void close_socket() {
    beast::error_code ec;
    beast::get_lowest_layer(*ws_).socket().close(ec);
  }

  std::shared_ptr<http::WebSocket> ws_;
  std::shared_ptr<WebState> state_;
  bus::PeerId peer_ = 0;
  std::optional<bus::QueueReceiver> rx_;
  beast::flat_buffer in_;
  bool listen_only_ = false;
  bool live_ = false;
  bool ended_ = false;
};

std::atomic<bus::PeerId> g_next_peer{1};

}  // namespace

bus::PeerId next_peer_id() { return g_next_peer.fetch_add(1, std::memory_order_relaxed); }

void ws_upgrade(std::shared_ptr<WebState> state, http::Upgrade upgrade) {
  const bool listen_only = http::from_other_origin(upgrade.request);
  http::accept_websocket(std::move(upgrade), [state = std::move(state), listen_only](
                                                 beast::error_code ec, std::shared_ptr<http::WebSocket> ws) {
    if (!ec && ws) handle_ws(std::move(ws), state, listen_only);
  });
}

void handle_ws(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only) {
  auto connection = std::make_shared<Connection>(socket, std::move(state), listen_only);
  asio::dispatch(socket->get_executor(), [connection] { connection->start(); });
}

std::vector<SkpMessage> greeting(const WebState& state) {
  std::vector<SkpMessage> held;
  {
    std::lock_guard lock(state.bus_state_mutex);
    held.reserve(state.bus_state.states().size());
    for (const auto& [key, msg] : state.bus_state.states()) held.push_back(msg);
  }
  // The own actors' states only; the application state's locks are taken
  // after the bus state's lock was let go.
  std::erase_if(held, [&](const SkpMessage& m) { return !state.system->card_of_actor(m.from); });

  std::vector<const SkpMessage*> actors;
  for (const auto& m : held) {
    if (m.body.is<skelder::kinds::BusActor>()) actors.push_back(&m);
  }
  std::stable_sort(actors.begin(), actors.end(),
                   [](const SkpMessage* a, const SkpMessage* b) { return a->from < b->from; });

  std::vector<SkpMessage> out;
  out.reserve(held.size() + 1);
  for (const SkpMessage* actor : actors) {
    out.push_back(*actor);
    for (const auto& m : held) {
      if (m.from == actor->from && !m.body.is<skelder::kinds::BusActor>()) out.push_back(m);
    }
  }
  out.push_back(SkpMessage::make(state.system->brivane_id(), skelder::kinds::BusSync{}));
  return out;
}

void send_all(std::shared_ptr<http::WebSocket> socket, std::vector<SkpMessage> messages,
              std::function<void(bool)> done) {
  auto texts = std::make_shared<std::vector<Text>>();
  texts->reserve(messages.size());
  for (const auto& m : messages) {
    if (auto text = json_of(m)) texts->push_back(std::make_shared<const std::string>(std::move(*text)));
  }
  send_texts(std::move(socket), std::move(texts), 0, std::move(done));
}

const SkpMessage* outbound(const bus::BusMsg& msg, bus::PeerId peer) {
  const auto* skp = msg.as_skp();
  if (!skp) return nullptr;
  if (skp->peer == peer) return nullptr;
  if (skp->msg.body.is<skelder::types::RawFrame>()) return nullptr;
  return &skp->msg;
}

Inbound inbound(const state::SystemState& system, std::string_view text, bus::PeerId peer) {
  auto msg = SkpMessage::parse(text);
  if (!msg) {
    logger()->debug("skp: not an SKP message ({}): {}", msg.error().to_string(), text);
    return Ignore{};
  }
  if (msg->body.is<skelder::types::RawFrame>()) return Ignore{};
  if (system.card_of_actor(msg->from) || system.is_card_key(msg->from)) return OwnActor{msg->from};
  return Publish{bus::BusMsg::from_peer(peer, std::move(*msg))};
}

}  // namespace brivane::actors::web::ws
