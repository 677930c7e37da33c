#include "brivane/app/actors/web/ws.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/actors/web/ui_feed.hpp"
#include "brivane/app/state/state.hpp"
#include "frame_cache.hpp"
#include "queued.hpp"
#include "shot_gate.hpp"
#include "socket_core.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::ws {

namespace {

using skelder::message::SkpMessage;
using Text = detail::FrameCache<bus::BusMsg>::Text;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

std::optional<std::string> json_of(const SkpMessage& msg) {
  auto text = msg.to_json();
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Each message's JSON text, leaving out any that has none.
http::Texts texts_of(const std::vector<SkpMessage>& messages) {
  http::Texts texts;
  texts.reserve(messages.size());
  for (const auto& m : messages) {
    if (auto text = json_of(m)) texts.push_back(std::make_shared<const std::string>(std::move(*text)));
  }
  return texts;
}

// The JSON text of a bus message's protocol message, written once for every
// peer that sends it.
Text frame_text(const bus::MsgPtr& msg, const SkpMessage& skp) {
  static detail::FrameCache<bus::BusMsg> cache(detail::kFrameCacheBytes);
  return cache.text(msg, [&skp](const bus::BusMsg&) { return json_of(skp); });
}

// One peer connection. Every member is touched on the socket's strand only.
class Connection final : public detail::SocketCore {
 public:
  Connection(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state, bool listen_only)
      : SocketCore(std::move(ws), state, state->websockets, logger()), listen_only_(listen_only) {}

  void start() override {
    peer_ = next_peer_id();
    label_ = "skp: peer";
    greet([self = self<Connection>()](bool sent) { self->greeted(sent); });
  }

 private:
  // Sends what the receiver holds, up to a batch's worth in one write, and
  // waits on the bus only when nothing is there: a shot's messages that came
  // while the last write was under way go out together.
  void send_next() override { send_batch({}); }

  void send_batch(http::Texts batch) {
    std::size_t bytes = 0;
    for (const auto& text : batch) bytes += text->size();
    while (!ended_ && batch.size() < detail::kBatchMessages && bytes < detail::kBatchBytes) {
      auto read = rx_->try_recv();
      if (read.status == bus::QueueRead::Status::Empty) break;
      if (!take(std::move(read), batch)) break;
      if (!batch.empty()) bytes += batch.back()->size();
    }
    if (ended_) return;
    if (behind_) return greet_again(std::move(batch));
    if (!batch.empty()) {
      http::send_texts(ws_, std::move(batch), [self = self<Connection>()](bool ok) { self->sent(ok); });
      return;
    }
    receive(strand_, *rx_, [self = self<Connection>()](bus::QueueRead r) {
      if (self->ended_) return;
      if (r.status == bus::QueueRead::Status::Empty) {  // cancelled
        self->end();
        return;
      }
      http::Texts first;
      if (self->take(std::move(r), first)) {
        self->send_batch(std::move(first));
      } else if (!self->ended_) {
        self->greet_again(std::move(first));
      }
    });
  }

  // Subscribes to the bus and sends the greeting, then calls `done` with
  // whether it was sent. Subscribed before the greeting is built: whatever
  // is published meanwhile follows the greeting. A greeting that finds no
  // room waits for it (send_queued), subscribed again when it is made.
  void greet(std::function<void(bool)> done) {
    send_queued(
        [this] {
          subscribe();
          return detail::queued(texts_of(greeting(*state_)), place_);
        },
        std::move(done));
  }

  // The peer fell behind the bus: what it read before goes out, then the
  // greeting again.
  void greet_again(http::Texts batch) {
    behind_ = false;
    auto resume = [self = self<Connection>()](bool ok) {
      if (!ok) return self->sent(false);
      self->greet([self](bool sent) { self->sent(sent); });
    };
    if (batch.empty()) return resume(true);
    http::send_texts(ws_, std::move(batch), std::move(resume));
  }

  void stop_receiving() override {
    if (rx_) rx_->cancel();
  }

  void status_changed() override { emit_status(records::ActorStatus::Connected, *state_); }

  std::string share_name() const override { return fmt::format("the /skp peer {}", peer_); }

  // Adds what one read of the bus gives this peer to the batch; false when
  // the batch is to go out as it is (a peer that fell behind, `behind_`,
  // gets the greeting again after it) or the connection ended (the bus
  // closed).
  bool take(bus::QueueRead read, http::Texts& batch) {
    if (read.status != bus::QueueRead::Status::Msg) {  // closed
      end();
      return false;
    }
    if (read.lost > 0) {
      if (tells("fell behind", true))
        logger()->warn("skp: peer fell {} messages behind, greeting it again", read.lost);
      behind_ = true;
      return false;
    }
    const SkpMessage* msg = outbound(*read.msg, peer_);
    if (!msg) return true;
    if (auto text = frame_text(read.msg, *msg)) batch.push_back(std::move(text));
    return true;
  }

  void on_text(const std::string& text) override {
    if (listen_only_) {
      logger()->debug("skp: ignored a message from a page of another site");
      return;
    }
    auto outcome = inbound(*state_->system, text, peer_);
    if (auto* publish = std::get_if<Publish>(&outcome)) {
      const auto& msg = publish->msg.as_skp()->msg;
      if (!speaks_for(msg.from)) return;
      if (shots_.refuses(msg, *state_)) return;
      if (!holds(msg, publish->msg.as_skp()->bytes)) return;
      // An actor that withdraws its announcement leaves: its place is free.
      const auto* removal = msg.body.get_if<skelder::message::StateRemoval>();
      std::optional<std::string> leaves;
      if (removal && removal->kind == skelder::message::StateKind::BusActor) leaves = msg.from;
      put(std::make_shared<const bus::BusMsg>(std::move(publish->msg)));
      if (leaves) state_->peer_actors.withdraw(peer_, *leaves);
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

  // A peer that echoed own messages is no relay loop once it is gone. The
  // actors it spoke for are gone with it (their open shots too), unless
  // another connection speaks for them.
  // What they held leaves the bus state at once, whatever becomes of the
  // message that tells the other readers.
  void left() override {
    state_->link_closed(peer_);
    if (const auto run = state_->peer_actors.end_give_way(peer_)) gave_way(*run);
    for (auto& actor : state_->peer_actors.close(peer_)) {
      if (tells("actors left")) logger()->info("skp: actor {} left with its connection, forgotten", actor);
      ui_socket::forget_actor(*state_, actor);
      state_->bus.put(std::make_shared<const bus::BusMsg>(
          bus::BusMsg::local(state_->card_key, bus::LocalEvent::ActorGone{std::move(actor)})));
    }
  }

  // Whether the peer may speak for this actor: a connection speaks for at
  // most kMaxPeerActors actors at a time, so that one peer cannot fill the
  // hub with actors; messages of any further sender are dropped until one
  // of its actors is forgotten.
  bool speaks_for(const std::string& from) {
    switch (state_->peer_actors.speak(peer_, from, kMaxPeerActors)) {
      case PeerActors::Speak::Already:
        return true;
      case PeerActors::Speak::Taken:
        senders_capped_ = false;
        return true;
      case PeerActors::Speak::Refused:
        break;
    }
    if (!senders_capped_) {
      senders_capped_ = true;
      logger()->warn("skp: peer speaks for more than {} actors; dropping the messages of {} and any further actor",
                     kMaxPeerActors, from);
    }
    return false;
  }

  // Whether the state the message sets (if it is a state message) may go
  // into the bus state: the connection, the actor and all peers together
  // stay within kPeerStateBounds; past them new states are dropped, with
  // one warning for the connection and the actor (PeerActors::Holding).
  bool holds(const SkpMessage& msg, std::size_t bytes) {
    const auto key = msg.state_key();
    if (!key) return true;
    const bool removal = msg.body.is<skelder::message::StateRemoval>();
    const auto holding = state_->peer_actors.hold_state(peer_, *key, removal, bytes, kPeerStateBounds);
    if (holding.ended) gave_way(*holding.ended);
    if (!holding.gave_way.empty()) give_way(holding, msg.from);
    if (holding) return true;
    if (holding.warn) {
      const auto& b = kPeerStateBounds;
      logger()->warn(
          "skp: peer {} holds as many states in the hub as it may (at most {} states and {} bytes a connection, {} "
          "and {} an actor, {} and {} of all peers); dropping the states of {} and of any further actor that go "
          "past it",
          peer_, b.peer_states, b.peer_bytes, b.actor_states, b.actor_bytes, b.total_states, b.total_bytes, msg.from);
    }
    return false;
  }

  // The states that gave way to a newcomer's first ones leave the bus state
  // (and every reader's view) before the newcomer's state comes. One
  // warning for each run of give-ways of a holder, and its count once it
  // ends.
  void give_way(const PeerActors::Holding& holding, const std::string& newcomer) {
    if (holding.began) {
      logger()->warn("skp: the bus state holds as many peers' states as it may; {} state(s) of {} gave way to the "
                     "first states of {}; further ones of it are counted",
                     holding.began->states, holder_name(holding.began->holder), newcomer);
    }
    for (const auto& key : holding.gave_way) {
      auto removal = SkpMessage::make(key.actor, skelder::message::StateRemoval{key.kind, key.id});
      const std::size_t bytes = json_of(removal).transform(bus::peer_message_bytes).value_or(0);
      put(std::make_shared<const bus::BusMsg>(bus::BusMsg::from_peer(peer_, std::move(removal), bytes)));
    }
  }

  static std::string holder_name(bus::PeerId holder) {
    return holder == 0 ? std::string("connections that closed") : fmt::format("the /skp peer {}", holder);
  }

  static void gave_way(const PeerActors::GiveWayRun& run) {
    logger()->info("skp: {} state(s) of {} gave way to newcomers' first states in all", run.states,
                   holder_name(run.holder));
  }

  // A receiver of what a peer is sent: bus-protocol messages but raw frames.
  void subscribe() {
    rx_.emplace(state_->bus.subscribe());
    rx_->only((bus::Interest::any_skp() - bus::Interest::skp<skelder::types::RawFrame>()).bits());
  }

  std::optional<bus::QueueReceiver> rx_;
  bus::PeerId peer_ = 0;
  bool listen_only_ = false;
  ShotGate shots_;
  bool senders_capped_ = false;  // the bound was warned of since the last place taken
  bool behind_ = false;          // fell behind the bus: to be greeted again
};

std::atomic<bus::PeerId> g_next_peer{1};

}  // namespace

bus::PeerId next_peer_id() { return g_next_peer.fetch_add(1, std::memory_order_relaxed); }

void ws_upgrade(std::shared_ptr<WebState> state, http::Upgrade upgrade) {
  detail::accept_socket(std::move(state), std::move(upgrade), kMaxPeerMessage, &handle_ws);
}

void handle_ws(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only) {
  detail::run_connection(std::move(socket), std::move(state), listen_only,
                         [](std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> st,
                            bool listen) -> std::shared_ptr<detail::SocketCore> {
                           return std::make_shared<Connection>(std::move(ws), std::move(st), listen);
                         });
}

std::vector<SkpMessage> greeting(const WebState& state) {
  // The own actors' states only, copied out of the bus state (which may
  // hold thousands of peers' states): the own actors are known before its
  // lock is taken, as the application state's locks are never taken under it.
  std::set<std::string, std::less<>> own;
  for (auto& [actor, card] : state.system->card_keys()) own.insert(actor);
  if (auto hub = state.system->brivane_id(); state.system->card_of_actor(hub)) own.insert(std::move(hub));
  std::vector<SkpMessage> held;
  {
    std::lock_guard lock(state.bus_state_mutex);
    for (const auto& [key, msg] : state.bus_state.states()) {
      if (own.contains(key.actor)) held.push_back(msg);
    }
  }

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
  // A `shot.raw` whose payload does not read is kept as a message of unknown
  // kind; it is dropped all the same.
  if (msg->kind() == "shot.raw") return Ignore{};
  if (system.card_of_actor(msg->from) || system.is_card_key(msg->from)) return OwnActor{msg->from};
  return Publish{bus::BusMsg::from_peer(peer, std::move(*msg), bus::peer_message_bytes(text))};
}

}  // namespace brivane::actors::web::ws
