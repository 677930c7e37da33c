#include "brivane/app/actors/web/state.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/state/config_file.hpp"

namespace brivane::actors::web {

WebState::WebState(std::string card_key_, skelder::net::SocketAddr bind_,
                   std::shared_ptr<state::SystemState> system_, bus::QueueSender bus_, CardTable cards)
    : card_key(std::move(card_key_)),
      started(std::chrono::steady_clock::now()),
      bind(bind_),
      system(std::move(system_)),
      bus(std::move(bus_)),
      // The receiver made with the feed goes at once: each connection
      // subscribes its own.
      ui_tx(bus::make_broadcast<records::UiMessage>(kUiFeedCapacity, kUiFeedBytes).first),
      shares(bus::Shares::make(bus)),
      statuses(std::move(cards)),
      requests(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::uint64_t WebState::now_ms() const { return now_ms_at(std::chrono::steady_clock::now()); }

std::uint64_t WebState::now_ms_at(std::chrono::steady_clock::time_point now) const {
  if (now <= started) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool WebState::own_back(bus::PeerId peer) {
  std::lock_guard lock(own_back_mutex);
  return own_back_peers.insert(peer).second;
}

void WebState::link_closed(bus::PeerId peer) {
  std::lock_guard lock(own_back_mutex);
  own_back_peers.erase(peer);
}

bool WebState::relay_loop() const {
  std::lock_guard lock(own_back_mutex);
  return !own_back_peers.empty();
}

// --- PeerActors --------------------------------------------------------------

void PeerActors::give_back(const Held& held) {
  states_ -= 1;
  bytes_ -= held.bytes;
  if (const auto p = peers_.find(held.peer); p != peers_.end()) {
    p->second.states -= 1;
    p->second.bytes -= held.bytes;
  }
}

void PeerActors::drop(Actors::iterator it) {
  for (const auto& [slot, held] : it->second.states) give_back(held);
  actors_.erase(it);
}

PeerActors::Speak PeerActors::speak(bus::PeerId peer, std::string_view actor, std::size_t most) {
  std::lock_guard lock(mutex_);
  auto& p = peers_[peer];
  if (p.actors.contains(actor)) return Speak::Already;
  if (p.actors.size() >= most) return Speak::Refused;
  take_place(p, actor);
  return Speak::Taken;
}

PeerActors::Holding PeerActors::hold_state(bus::PeerId peer, const skelder::message::StateKey& key, bool removal, std::size_t bytes,
                            const StateBounds& bounds) {
  std::lock_guard lock(mutex_);
  auto& p = peers_[peer];
  if (!p.actors.contains(key.actor)) take_place(p, key.actor);
  auto it = actors_.find(key.actor);
  if (removal && key.kind == skelder::message::StateKind::BusActor) {
    // The bus state forgets every state of the actor with its announcement,
    // and the connection gives its place back.
    if (it != actors_.end()) drop(it);
    give_place(p, key.actor);
    return {};
  }
  if (it == actors_.end()) it = actors_.emplace(key.actor, Actor{}).first;
  Actor& actor = it->second;
  const auto slot = std::pair{key.kind, key.id};
  const auto held = actor.states.find(slot);
  const std::size_t was = held == actor.states.end() ? 0 : held->second.bytes;
  if (removal) {
    if (held != actor.states.end()) {
      give_back(held->second);
      actor.bytes -= was;
      actor.states.erase(held);
    }
    return {};
  }
  const bool adds = held == actor.states.end();
  // The connection takes the state over unless it set it last.
  const bool mine = !adds && held->second.peer == peer;
  const std::size_t peer_states = p.states + (mine ? 0 : 1);
  const std::size_t peer_bytes = p.bytes - (mine ? was : 0) + bytes;
  const std::size_t actor_states = actor.states.size() + (adds ? 1 : 0);
  const std::size_t actor_bytes = actor.bytes - was + bytes;
  const std::size_t total_states = states_ + (adds ? 1 : 0);
  const std::size_t total_bytes = bytes_ - was + bytes;
  // A state that shrinks or keeps its weight always passes.
  const bool heavy = bytes > was && (actor_bytes > bounds.actor_bytes || peer_bytes > bounds.peer_bytes ||
                                     total_bytes > bounds.total_bytes);
  const bool many = adds && (actor_states > bounds.actor_states || peer_states > bounds.peer_states ||
                             total_states > bounds.total_states);
  Holding holding;
  if (heavy || many) {
    // Only the bound of all peers refuses an actor's first states: the
    // largest holders give way.
    const bool own_bound = (heavy && (actor_bytes > bounds.actor_bytes || peer_bytes > bounds.peer_bytes)) ||
                           (many && (actor_states > bounds.actor_states || peer_states > bounds.peer_states));
    const bool first = actor_states <= bounds.first_states && actor_bytes <= bounds.first_bytes;
    if (own_bound || !first ||
        !make_room(key.actor, adds ? 1 : 0, bytes > was ? bytes - was : 0, bounds, holding)) {
      const bool warn = !p.warned && !actor.warned;
      p.warned = true;
      actor.warned = true;
      // What gave way before room was found short is gone all the same.
      return {false, warn, std::move(holding.gave_way), holding.warn_gave_way};
    }
  }
  if (!adds) give_back(held->second);
  actor.states.insert_or_assign(slot, Held{bytes, peer});
  actor.bytes = actor_bytes;
  p.states += 1;
  p.bytes += bytes;
  states_ += 1;
  bytes_ += bytes;
  return holding;
}

bool PeerActors::make_room(std::string_view newcomer, std::size_t states, std::size_t bytes,
                           const StateBounds& bounds, Holding& holding) {
  while (states_ + states > bounds.total_states || bytes_ + bytes > bounds.total_bytes) {
    // The largest holder by what is short: by count, or by bytes.
    const bool by_count = states_ + states > bounds.total_states;
    Actors::iterator largest = actors_.end();
    for (auto it = actors_.begin(); it != actors_.end(); ++it) {
      if (it->first == newcomer || it->second.states.empty()) continue;
      if (largest == actors_.end() || (by_count ? it->second.states.size() > largest->second.states.size()
                                                : it->second.bytes > largest->second.bytes)) {
        largest = it;
      }
    }
    if (largest == actors_.end()) return false;
    Actor& holder = largest->second;
    // Its announcement goes last: the state it set last in key order first.
    auto gone = std::prev(holder.states.end());
    if (gone->first.first == skelder::message::StateKind::BusActor && holder.states.size() > 1) {
      gone = std::prev(gone);
    }
    holding.gave_way.push_back(skelder::message::StateKey{gone->first.first, largest->first, gone->first.second});
    if (!holder.warned_gave_way) {
      holder.warned_gave_way = true;
      holding.warn_gave_way = true;
    }
    give_back(gone->second);
    holder.bytes -= gone->second.bytes;
    holder.states.erase(gone);
  }
  return true;
}

bool PeerActors::spoken_for(std::string_view actor) const {
  std::lock_guard lock(mutex_);
  return speakers_.contains(actor);
}

void PeerActors::take_place(Peer& peer, std::string_view actor) {
  peer.actors.emplace(actor);
  if (const auto it = speakers_.find(actor); it != speakers_.end()) {
    it->second += 1;
  } else {
    speakers_.emplace(actor, 1);
  }
}

void PeerActors::give_place(Peer& peer, std::string_view actor) {
  const auto it = peer.actors.find(actor);
  if (it == peer.actors.end()) return;
  peer.actors.erase(it);
  if (const auto s = speakers_.find(actor); s != speakers_.end() && --s->second == 0) speakers_.erase(s);
}

void PeerActors::forget(std::string_view actor) {
  std::lock_guard lock(mutex_);
  if (const auto it = actors_.find(actor); it != actors_.end()) drop(it);
  for (auto& [peer, p] : peers_) {
    give_place(p, actor);
  }
}

void PeerActors::withdraw(bus::PeerId peer, std::string_view actor) {
  std::lock_guard lock(mutex_);
  const auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  give_place(found->second, actor);
}

std::vector<std::string> PeerActors::close(bus::PeerId peer) {
  std::lock_guard lock(mutex_);
  const auto found = peers_.find(peer);
  if (found == peers_.end()) return {};
  const auto actors = found->second.actors;
  for (const auto& actor : actors) give_place(found->second, actor);
  peers_.erase(found);
  std::vector<std::string> alone;
  for (const auto& actor : actors) {
    // What it set stays the actor's, no connection's.
    if (const auto it = actors_.find(actor); it != actors_.end()) {
      for (auto& [slot, held] : it->second.states) {
        if (held.peer == peer) held.peer = 0;
      }
    }
    if (!speakers_.contains(actor)) alone.push_back(actor);
  }
  return alone;
}

std::pair<std::size_t, std::size_t> PeerActors::held() const {
  std::lock_guard lock(mutex_);
  return {states_, bytes_};
}

std::string web_ref() { return fmt::format("web-{:08x}", state::generate_id()); }

// --- Waits on the bus --------------------------------------------------------
//
// The only unit that instantiates the bus's asynchronous receives for the
// web server.

namespace asio = boost::asio;

namespace {

class BusWait : public std::enable_shared_from_this<BusWait> {
 public:
  BusWait(const asio::any_io_executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
          std::function<void(WaitEnd)> done)
      : strand_(asio::make_strand(executor)),
        timer_(strand_),
        rx_(std::move(rx)),
        match_(std::move(match)),
        done_(std::move(done)) {}

  void start(std::chrono::nanoseconds limit) {
    asio::dispatch(strand_, [self = shared_from_this(), limit] {
      self->timer_.expires_after(limit);
      self->timer_.async_wait([self](const boost::system::error_code& ec) {
        if (!ec) self->finish(WaitEnd::TimedOut);
      });
      self->read();
    });
  }

 private:
  void read() {
    if (!done_) return;
    rx_.async_recv(asio::bind_executor(strand_, [self = shared_from_this()](bus::QueueRead r) {
      if (!self->done_) return;
      switch (r.status) {
        case bus::QueueRead::Status::Closed:
          self->finish(WaitEnd::Closed);
          return;
        case bus::QueueRead::Status::Empty:  // cancelled
          return;
        case bus::QueueRead::Status::Msg:
          if (self->match_(*r.msg)) {
            self->finish(WaitEnd::Answered);
            return;
          }
          self->read();
          return;
      }
    }));
  }

  void finish(WaitEnd end) {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    timer_.cancel();
    rx_.cancel();
    done(end);
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  bus::QueueReceiver rx_;
  std::function<bool(const bus::BusMsg&)> match_;
  std::function<void(WaitEnd)> done_;
};

}  // namespace

void await_bus_message(const Executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
                       std::chrono::nanoseconds limit, std::function<void(WaitEnd)> done) {
  auto wait = std::make_shared<BusWait>(asio_executor(executor), std::move(rx), std::move(match), std::move(done));
  wait->start(limit);
}

void receive(const Executor& executor, bus::QueueReceiver& rx, std::move_only_function<void(bus::QueueRead)> done) {
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

void receive(const Executor& executor, UiReceiver& rx, std::move_only_function<void(UiRead)> done) {
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

}  // namespace brivane::actors::web
