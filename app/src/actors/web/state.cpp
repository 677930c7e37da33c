/*
 * Keeps what the web server's connections share: runs of log lines, the peers marked by own_back,
 * the books on actors and their states, and the waits on the bus. PeerActors charges a state to
 * the connection that set it last and keeps sums per connection, per actor and overall under one
 * mutex, which its private helpers expect to be held. hold_state admits or refuses a state by
 * those sums, and at the overall bound make_room may take states from the largest holder. BusWait
 * puts a receive and a timer on one strand, and the first to finish ends the wait.
 */
#include "brivane/app/actors/web/state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/state/config_file.hpp"

namespace brivane::actors::web {

// The call that makes a run fixes its logger and level; later calls for the same kind and event
// get that run as it is.
std::shared_ptr<ToldRun> WebState::socket_lines(std::string_view kind, std::string_view event,
                                                const std::shared_ptr<spdlog::logger>& logger, bool warnings) {
  // Eight of a run are told one by one: the sockets an ordinary hub opens
  // at once (dashboards, monitors, a simulator) are all told.
  constexpr std::size_t kEach = 8;
  // The zero byte keeps the names apart: without it "ab" with "c" and "a" with "bc" would share a
  // run.
  const std::string key = std::string(kind) + '\0' + std::string(event);
  const std::lock_guard lock(socket_lines_mutex);
  auto& run = socket_lines_by_event[key];
  if (!run) {
    run = ToldRun::make(kEach, [logger, kind = std::string(kind), event = std::string(event), warnings](
                                   const skelder::source_queue::RunLoss& lines, std::uint64_t untold) {
      logger->log(warnings ? spdlog::level::warn : spdlog::level::info,
                  "{}: {} more {}, not told one by one: {} until none for 5 s", kind, untold, event,
                  lines.text("socket(s)"));
    });
  }
  return run;
}

// shares is made from the member bus, not the parameter moved from, so bus must stay declared
// before shares.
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

// A time at or before the start gives 0 instead of wrapping to a huge unsigned number; part
// milliseconds are cut, so 1.9 ms gives 1.
std::uint64_t WebState::now_ms_at(std::chrono::steady_clock::time_point now) const {
  if (now <= started) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// True only when the peer was not marked yet; link_closed takes the mark off, and relay_loop holds
// while at least one is left.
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

void PeerActors::count(const Slot& slot, const Held& held) {
  states_ += 1;
  bytes_ += held.bytes;
  // at() throws for an unknown connection, so the peer's entry must exist first; hold_state makes
  // it at its start.
  auto& p = peers_.at(held.peer);
  p.states += 1;
  p.bytes += held.bytes;
  if (slot.first == skelder::message::StateKind::BusActor) p.announcements += 1;
}

// Undoes count. The actor's own byte sum and its map entry are left to the caller, as in count.
void PeerActors::give_back(const Slot& slot, const Held& held) {
  states_ -= 1;
  bytes_ -= held.bytes;
  if (const auto p = peers_.find(held.peer); p != peers_.end()) {
    p->second.states -= 1;
    p->second.bytes -= held.bytes;
    if (slot.first == skelder::message::StateKind::BusActor) p->second.announcements -= 1;
  }
}

void PeerActors::drop(Actors::iterator it) {
  for (const auto& [slot, held] : it->second.states) give_back(slot, held);
  actors_.erase(it);
}

// The limit is for new actors only: with most at 2 and two held, a third is refused while those
// two still get Already.
PeerActors::Speak PeerActors::speak(bus::PeerId peer, std::string_view actor, std::size_t most) {
  std::lock_guard lock(mutex_);
  auto& p = peers_[peer];
  if (p.actors.contains(actor)) return Speak::Already;
  if (p.actors.size() >= most) return Speak::Refused;
  take_place(p, actor);
  return Speak::Taken;
}

// Books one state set or removed by a connection, which takes a place for the actor without the
// limit speak applies. A refusal leaves an older version of the state booked as it was.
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
  const auto slot = Slot{key.kind, key.id};
  const auto held = actor.states.find(slot);
  const std::size_t was = held == actor.states.end() ? 0 : held->second.bytes;
  if (removal) {
    if (held != actor.states.end()) {
      // The weight goes back to whoever set the state, and before the erase, which ends the entry
      // read here.
      give_back(slot, held->second);
      actor.bytes -= was;
      actor.states.erase(held);
    }
    return {};
  }
  const bool adds = held == actor.states.end();
  // The connection takes the state over unless it set it last.
  const bool mine = !adds && held->second.peer == peer;
  // Replacing 100 bytes by 150 adds 50 to the actor and the total. The connection's sum grows by
  // 50 if it set the state last, but by one state and the full 150 if another did.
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
    // connection that holds the most gives way.
    const bool own_bound = (heavy && (actor_bytes > bounds.actor_bytes || peer_bytes > bounds.peer_bytes)) ||
                           (many && (actor_states > bounds.actor_states || peer_states > bounds.peer_states));
    const bool first = actor_states <= bounds.first_states && actor_bytes <= bounds.first_bytes;
    // The order of the tests matters: make_room removes states of others, so it runs only when
    // nothing else refuses. It skips the newcomer's actor, so held and the sums worked out above
    // stay right.
    if (own_bound || !first ||
        !make_room(peer, key.actor, adds ? 1 : 0, bytes > was ? bytes - was : 0, bounds, holding)) {
      // One warning covers both: a second actor refused on a warned connection stays silent, as
      // does a warned actor on another connection.
      const bool warn = !p.warned && !actor.warned;
      p.warned = true;
      actor.warned = true;
      // What gave way before room was found short is gone all the same.
      holding.held = false;
      holding.warn = warn;
      return holding;
    }
  } else if (giving_ && (adds || bytes > was)) {
    // Room in all again: the run of give-ways is over.
    holding.ended = std::exchange(giving_, std::nullopt);
  }
  if (!adds) {
    // The old weight may belong to another connection; count below charges the new one to this
    // peer.
    give_back(slot, held->second);
    actor.states.erase(held);
  }
  actor.states.emplace(slot, Held{bytes, peer});
  actor.bytes = actor_bytes;
  count(slot, Held{bytes, peer});
  return holding;
}

// Takes one state per round until the new one fits. On false, the states already taken stay gone
// and are listed in gave_way.
bool PeerActors::make_room(bus::PeerId peer, std::string_view newcomer, std::size_t states, std::size_t bytes,
                           const StateBounds& bounds, Holding& holding) {
  // Counted with the newcomer's state: a connection that holds 3 and adds 1 has 4, so only a
  // holder of 5 or more gives way.
  const std::size_t theirs = peers_[peer].states + states;
  while (states_ + states > bounds.total_states || bytes_ + bytes > bounds.total_bytes) {
    // The connection that holds the most states (of those as many, the one
    // with the most that may give way: all but announcements), when it
    // holds more than the newcomer's and some of them may give way.
    const auto givable = [](const Peer& h) { return h.states - h.announcements; };
    auto holder = peers_.end();
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
      const Peer& h = it->second;
      if (it->first == peer) continue;
      if (holder == peers_.end() || h.states > holder->second.states ||
          (h.states == holder->second.states && givable(h) > givable(holder->second))) {
        holder = it;
      }
    }
    if (holder == peers_.end() || holder->second.states <= theirs || givable(holder->second) == 0) return false;
    // Of its actors (all actors, for the connections that closed) the one
    // that holds the most gives the state it set last in key order.
    const bus::PeerId id = holder->first;
    Actors::iterator from = actors_.end();
    std::map<Slot, Held>::iterator gone;
    const auto consider = [&](Actors::iterator a) {
      if (a == actors_.end() || a->first == newcomer) return;
      // On a tie the actor seen first stays the choice.
      if (from != actors_.end() && a->second.states.size() <= from->second.states.size()) return;
      for (auto s = a->second.states.rbegin(); s != a->second.states.rend(); ++s) {
        if (s->second.peer != id || s->first.first == skelder::message::StateKind::BusActor) continue;
        from = a;
        // A reverse iterator's base is one past its element, so prev gives the forward iterator
        // that erase needs.
        gone = std::prev(s.base());
        return;
      }
    };
    if (id == 0) {
      // close moves states to id 0 but no actor names, so all actors have to be searched.
      for (auto a = actors_.begin(); a != actors_.end(); ++a) consider(a);
    } else {
      for (const auto& name : holder->second.actors) consider(actors_.find(name));
    }
    // Its givable states are all of the newcomer's own actor.
    if (from == actors_.end()) return false;
    // The key is copied out now because the erase below ends the entry gone points to.
    holding.gave_way.push_back(skelder::message::StateKey{gone->first.first, from->first, gone->first.second});
    gave_way(id, holding);
    give_back(gone->first, gone->second);
    from->second.bytes -= gone->second.bytes;
    from->second.states.erase(gone);
  }
  return true;
}

// A run lasts while the same holder gives way. If holder 3 gave 2 states in earlier calls and now
// 5 gives one, ended is 3 with 2 and began is 5 with 1; a later state from 5 only raises the count
// in giving_.
void PeerActors::gave_way(bus::PeerId holder, Holding& holding) {
  if (!giving_ || giving_->holder != holder) {
    if (giving_) holding.ended = giving_;
    giving_ = GiveWayRun{holder, 0};
    holding.began = GiveWayRun{holder, 0};
  }
  giving_->states += 1;
  if (holding.began) holding.began->states += 1;
}

std::optional<PeerActors::GiveWayRun> PeerActors::end_give_way(bus::PeerId peer) {
  std::lock_guard lock(mutex_);
  if (!giving_ || giving_->holder != peer) return std::nullopt;
  return std::exchange(giving_, std::nullopt);
}

bool PeerActors::spoken_for(std::string_view actor) const {
  std::lock_guard lock(mutex_);
  return speakers_.contains(actor);
}

// The caller must have checked that the connection lacks the actor: a second call would raise the
// speaker count twice, while give_place lowers it once.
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
  // The entry goes at zero, so finding a name in speakers_ means that some connection still speaks
  // for it.
  if (const auto s = speakers_.find(actor); s != speakers_.end() && --s->second == 0) speakers_.erase(s);
}

// Drops the actor's states and its place on every connection, whereas withdraw gives back one
// connection's place and leaves the states.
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
  // A copy, because give_place erases from the set and goes on using the name after the erase.
  const auto actors = found->second.actors;
  for (const auto& actor : actors) give_place(found->second, actor);
  peers_.erase(found);
  std::vector<std::string> alone;
  Peer& closed = peers_[0];
  for (const auto& actor : actors) {
    // What it set stays the actor's, of the connections that closed.
    if (const auto it = actors_.find(actor); it != actors_.end()) {
      for (auto& [slot, held] : it->second.states) {
        if (held.peer != peer) continue;
        // Only the owner changes: the state is still held, so the overall sums and the actor's
        // bytes stay as they are.
        held.peer = 0;
        closed.states += 1;
        closed.bytes += held.bytes;
        if (slot.first == skelder::message::StateKind::BusActor) closed.announcements += 1;
      }
    }
    // With two connections speaking for an actor, closing the first does not list it; closing the
    // second does.
    if (!speakers_.contains(actor)) alone.push_back(actor);
  }
  return alone;
}

std::pair<std::size_t, std::size_t> PeerActors::held() const {
  std::lock_guard lock(mutex_);
  return {states_, bytes_};
}

// The id is padded to eight hex digits: 255 gives web-000000ff.
std::string web_ref() { return fmt::format("web-{:08x}", state::generate_id()); }

// --- Waits on the bus --------------------------------------------------------
//
// The only unit that instantiates the bus's asynchronous receives for the
// web server.

namespace asio = boost::asio;

namespace {

// Waits for the first message that matches, within a time limit. Its pending handlers keep it
// alive, and an empty done_ means that it is over.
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
      // The timer is armed before the first read, so that a read which finishes the wait finds it
      // there to cancel.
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
    // Bound to the strand, so a message and the timeout cannot be handled at the same time.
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
    // A std::function moved from is in an unspecified state, so it is cleared by hand. That comes
    // before the cancels and the call, so handlers that still arrive find the wait over.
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

// The caller gets no handle: the wait ends by a match, the closing of the queue or the limit.
void await_bus_message(const Executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
                       std::chrono::nanoseconds limit, std::function<void(WaitEnd)> done) {
  auto wait = std::make_shared<BusWait>(asio_executor(executor), std::move(rx), std::move(match), std::move(done));
  wait->start(limit);
}

// done runs through the given executor, so a connection passes its strand to stay on it. The
// receiver is only borrowed, whereas await_bus_message takes its own.
void receive(const Executor& executor, bus::QueueReceiver& rx, std::move_only_function<void(bus::QueueRead)> done) {
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

void receive(const Executor& executor, UiReceiver& rx, std::move_only_function<void(UiRead)> done) {
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

}  // namespace brivane::actors::web
