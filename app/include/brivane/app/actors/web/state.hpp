#pragma once
// The shared state of one run of the web server, and the small tools every
// part of the server uses with it: the guarded tables, the dashboard feed,
// the web command references and the wait for an answer on the bus.
//
// One `WebState` is built by each run of the server and shared (reference
// counted) by the router's handlers, the background tasks and every socket
// connection. Nothing in it is persisted: a new run starts from an empty
// shot history, an empty block store, a fresh card table and zero counters.
//
// Lock order: `blocks` before `shots`. Every lock is held for a short
// stretch that never waits on anything (no bus wait, no socket, no timer).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/app/bus/broadcast.hpp"
#include "brivane/app/bus/shares.hpp"
#include "brivane/app/actors/web/blocks.hpp"
#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/executor.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"
#include "brivane/app/actors/web/store/stored_shot.hpp"
#include "brivane/app/actors/web/told_run.hpp"
#include "brivane/ui_messages.hpp"
#include "skelder/bus.hpp"
#include "skelder/net.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::state {
class SystemState;
}

namespace spdlog {
class logger;
}  // namespace spdlog

namespace brivane::actors::web {

class BlockingPool;

// A value behind a read-write lock: `read` and `write` run a function on it
// under the shared or the exclusive lock and give back what it returns.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(static_cast<const T&>(value_));
  }
  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // The lock itself, for the two places that hold two tables at once.
  std::shared_mutex& mutex() const { return mutex_; }
  // The value; only with `mutex()` held.
  T& unlocked() { return value_; }
  const T& unlocked() const { return value_; }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

// The dashboard feed: a broadcast of shared, immutable dashboard messages.
using UiPtr = std::shared_ptr<const records::UiMessage>;
using UiSender = bus::BroadcastSender<records::UiMessage>;
using UiReceiver = bus::BroadcastReceiver<records::UiMessage>;
using UiRead = bus::BroadcastRead<records::UiMessage>;
inline constexpr std::size_t kUiFeedCapacity = 1024;
// What peers' messages on the feed may hold together (as on the bus).
inline constexpr std::size_t kUiFeedBytes = bus::kBusBytes;

// The shot history: oldest first.
using ShotHistory = std::deque<store::StoredShot>;
inline constexpr std::size_t kHistoryLength = 1000;

// What peers' states may hold in the bus state: so many states and so many
// bytes (of the messages as they weigh on the bus, `peer_message_bytes`)
// one connection, one actor whichever connections speak for it, and all
// peers together (no bound in all unless given).
struct StateBounds {
  std::size_t peer_states = 0;
  std::size_t peer_bytes = 0;
  std::size_t actor_states = 0;
  std::size_t actor_bytes = 0;
  std::size_t total_states = std::numeric_limits<std::size_t>::max();
  std::size_t total_bytes = std::numeric_limits<std::size_t>::max();
  // An actor's first states (an announcement and a few profiles) find room
  // in all while another connection holds more: where the bound of all
  // peers alone refuses them, the states of the connection that holds the
  // most give way, never an announcement.
  std::size_t first_states = 0;
  std::size_t first_bytes = 0;
};

// The actors each `/skp` connection speaks for now: an actor's place on a
// connection is taken by its first message there and given back when the
// actor is forgotten (silent, withdrawn, or its connection closed). Beside
// them, the states peers put in the bus state, with their weights, by actor
// (the actor's, whichever connection set them, kept while any connection
// speaks for it) and by the connection that set each last, so that an
// actor, a connection and all peers together hold no more than their
// bounds there.
class PeerActors {
 public:
  enum class Speak : std::uint8_t {
    Already,  // the connection speaks for the actor
    Taken,    // it does now, in a new place
    Refused,  // it speaks for `most` others already
  };
  Speak speak(bus::PeerId peer, std::string_view actor, std::size_t most);
  // Whether a state message may go on the bus, and whether its refusal is
  // to be warned of: the first refusal of its connection and of its actor
  // (so that neither a peer nor an actor handed from socket to socket is
  // warned of more than once).
  // The give-ways of one holder in a row: the connection whose states gave
  // way (0: connections that closed, whose actors another speaks for), and
  // how many of them.
  struct GiveWayRun {
    bus::PeerId holder = 0;
    std::size_t states = 0;
  };
  struct Holding {
    bool held = true;
    bool warn = false;
    // The states that gave way to it (StateBounds::first_states).
    std::vector<skelder::message::StateKey> gave_way;
    // A run of give-ways of one holder began with these (to be warned of,
    // naming the holder), or the last one ended (to be told with its count).
    std::optional<GiveWayRun> began;
    std::optional<GiveWayRun> ended;
    explicit operator bool() const { return held; }
  };
  // Whether a state message of an actor the connection speaks for may go
  // on the bus: one that withdraws a state always (what it withdraws is
  // given back), one that sets a state (new, or again with another weight)
  // when the connection, the actor and all peers stay within their bounds;
  // then it is counted, for the connection until another sets it. A
  // withdrawn announcement gives back every state of its actor.
  Holding hold_state(bus::PeerId peer, const skelder::message::StateKey& key, bool removal, std::size_t bytes,
                     const StateBounds& bounds);
  // The actor was forgotten: no connection speaks for it any more.
  void forget(std::string_view actor);
  // Whether a connection speaks for the actor.
  bool spoken_for(std::string_view actor) const;
  // The connection withdrew the actor.
  void withdraw(bus::PeerId peer, std::string_view actor);
  // The connection closed: the actors it spoke for that no other connection
  // speaks for, in byte order. Their states stay counted until they are
  // forgotten; those of actors another connection speaks for stay the
  // actors'.
  std::vector<std::string> close(bus::PeerId peer);
  // Ends the run of give-ways of the connection, if one is under way (it
  // closed): the run, to be told with its count.
  std::optional<GiveWayRun> end_give_way(bus::PeerId peer);

  // What peers' states hold in all: states and bytes.
  std::pair<std::size_t, std::size_t> held() const;

 private:
  // One state: its weight and the connection that set it last (0 once that
  // connection closed).
  struct Held {
    std::size_t bytes = 0;
    bus::PeerId peer = 0;
  };
  // The states of one actor, by kind and record id.
  struct Actor {
    std::map<std::pair<skelder::message::StateKind, std::optional<std::string>>, Held> states;  // by Slot
    std::size_t bytes = 0;
    bool warned = false;  // a refusal of its states was warned of
  };
  // A connection (0: the connections that closed, for the states they set
  // of actors another connection speaks for).
  struct Peer {
    std::set<std::string, std::less<>> actors;  // the actors it speaks for
    std::size_t states = 0;                     // of the states it set last
    std::size_t announcements = 0;              // of them
    std::size_t bytes = 0;
    bool warned = false;
  };
  using Actors = std::map<std::string, Actor, std::less<>>;
  using Slot = std::pair<skelder::message::StateKind, std::optional<std::string>>;

  // Counts a state for its connection and the totals, or takes it off.
  void count(const Slot& slot, const Held& held);
  void give_back(const Slot& slot, const Held& held);
  // Forgets the actor's states.
  void drop(Actors::iterator it);
  // The connection speaks for the actor from now on, or no more.
  void take_place(Peer& peer, std::string_view actor);
  void give_place(Peer& peer, std::string_view actor);
  // Takes states off until `states` more states and `bytes` more bytes
  // fit in all, each of the connection that holds the most while it holds
  // more than the newcomer's connection `peer` (with the state it adds),
  // of an actor other than `newcomer`, and no announcement; false when
  // they cannot be made to fit (that connection holds announcements only).
  bool make_room(bus::PeerId peer, std::string_view newcomer, std::size_t states, std::size_t bytes,
                 const StateBounds& bounds, Holding& holding);
  // Counts a give-way of the holder in its run (one that begins ends the
  // run before it).
  void gave_way(bus::PeerId holder, Holding& holding);

  mutable std::mutex mutex_;
  Actors actors_;
  std::map<bus::PeerId, Peer> peers_;
  // How many connections speak for each actor that one speaks for.
  std::map<std::string, std::size_t, std::less<>> speakers_;
  std::size_t states_ = 0;  // in all
  std::size_t bytes_ = 0;
  std::optional<GiveWayRun> giving_;  // the run of give-ways under way
};

// Refused saves of the settings (routes/settings.cpp). A run of them
// (until none came for 5 s) is told by its first refusal and by the first
// of each other reason, up to 8 reasons a minute, then once more with its
// count.
struct SettingsRefusals {
  std::mutex mutex;
  skelder::source_queue::QuietRun run{std::chrono::seconds(5)};
  std::set<std::string, std::less<>> told;         // the reasons told since `told_since`
  std::chrono::steady_clock::time_point told_since;  // a minute's reasons told
  bool watched = false;                            // an alarm will end the run
};

struct WebState {
  // Builds the state of a run that starts now: the card table from the
  // given rows, an empty history, block store and bus state, the counters
  // at zero, a new dashboard feed whose first receiver is dropped at once.
  WebState(std::string card_key, skelder::net::SocketAddr bind, std::shared_ptr<state::SystemState> system,
           bus::QueueSender bus, CardTable cards);
  WebState(const WebState&) = delete;
  WebState& operator=(const WebState&) = delete;

  const std::string card_key;  // "webserver." and the section id
  const std::chrono::steady_clock::time_point started;
  const skelder::net::SocketAddr bind;  // the address the server listens on
  const std::shared_ptr<state::SystemState> system;
  bus::QueueSender bus;  // every message the server publishes goes here straight
  UiSender ui_tx;        // the dashboard feed
  // The shares of the bus of the sockets' peers, who put what they send
  // through them.
  const std::shared_ptr<bus::Shares> shares;

  Guarded<CardTable> statuses;  // the card status table
  Guarded<ShotHistory> shots;   // the shot history
  Guarded<blocks::BlockStore> blocks;  // practice blocks and the history's raw-frame total

  // The latest state message of each key seen on the bus.
  mutable std::mutex bus_state_mutex;
  skelder::bus::BusState bus_state;

  // The run of lines of `event` ("connected", "disconnected", "fell
  // behind") of the sockets of one kind ("skp", "ui socket"): a few told
  // one by one, the rest counted (told_run.hpp), `logger` telling the
  // count, as a warning when the lines are warnings.
  std::shared_ptr<ToldRun> socket_lines(std::string_view kind, std::string_view event,
                                        const std::shared_ptr<spdlog::logger>& logger, bool warnings);

  std::mutex socket_lines_mutex;
  std::map<std::string, std::shared_ptr<ToldRun>, std::less<>> socket_lines_by_event;

  std::atomic<std::uint64_t> ui_seq{0};      // settings outcomes forwarded to dashboards
  // Messages put on the dashboard feed so far (ui_feed.cpp): a snapshot
  // made while the count did not move holds what each of them carried.
  std::atomic<std::uint64_t> ui_published{0};
  std::atomic<std::uint64_t> websockets{0};  // open socket connections of both endpoints
  // Requests that reached the routes (shared with the counting layer).
  const std::shared_ptr<std::atomic<std::uint64_t>> requests;
  std::atomic<std::uint32_t> chip_seq{0};  // auto-chip shot numbers of this run

  mutable std::mutex reconnects_mutex;
  std::set<std::string> reconnects;  // card keys with a reconnect in flight

  mutable std::mutex own_back_mutex;
  std::set<bus::PeerId> own_back_peers;  // `/skp` peers that sent this hub's own messages back

  PeerActors peer_actors;  // the actors each `/skp` connection speaks for
  SettingsRefusals settings_refusals;

  // What each socket connection may cost: the times, and the message size
  // of the bus socket (the dashboard socket's commands are smaller still,
  // ui_socket.cpp).
  http::SocketLimits socket_limits;

  // The server's runtime, for work that follows up a request or a socket,
  // and the pool where blocking calls run. Set by the server before it
  // serves; tests that use no runtime leave them empty.
  Executor executor;
  std::shared_ptr<BlockingPool> blocking;

  // Whole milliseconds since the state was built, saturating.
  std::uint64_t now_ms() const;
  std::uint64_t now_ms_at(std::chrono::steady_clock::time_point now) const;

  // Adds the peer to `own_back_peers`; true when it was not there yet.
  bool own_back(bus::PeerId peer);
  // Removes the peer from `own_back_peers`.
  void link_closed(bus::PeerId peer);
  bool relay_loop() const;
};

// A new web command reference: "web-" and eight hexadecimal digits of a new
// settings id.
std::string web_ref();

// How a wait for an answer on the bus ended.
enum class WaitEnd : std::uint8_t {
  Answered,  // a message gave the answer
  TimedOut,  // the time limit passed first
  Closed,    // the bus closed first
};

// Waits for an answer on the bus: reads `rx` until `match` gives an answer
// for a message, the time limit passes or the bus closes, then calls `done`
// once, on `executor`, with how the wait ended and the answer (absent unless
// the end is Answered). A receiver that fell behind goes on with the oldest
// message it still holds. The receiver must have been subscribed before the
// command it waits for was sent.
template <class Answer>
void await_bus(const Executor& executor, bus::QueueReceiver rx,
               std::function<std::optional<Answer>(const bus::BusMsg&)> match, std::chrono::nanoseconds limit,
               std::function<void(WaitEnd, std::optional<Answer>)> done);

// The same wait with the answer kept by `match` itself: it returns true for
// the message that answers.
void await_bus_message(const Executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
                       std::chrono::nanoseconds limit, std::function<void(WaitEnd)> done);

// Calls `done` once, on `executor`, with the next read of the receiver: a
// message, Closed, or Empty when the receive was cancelled. The receiver
// must outlive the call.
void receive(const Executor& executor, bus::QueueReceiver& rx, std::move_only_function<void(bus::QueueRead)> done);
void receive(const Executor& executor, UiReceiver& rx, std::move_only_function<void(UiRead)> done);

// --- Definitions --------------------------------------------------------------

template <class Answer>
void await_bus(const Executor& executor, bus::QueueReceiver rx,
               std::function<std::optional<Answer>(const bus::BusMsg&)> match, std::chrono::nanoseconds limit,
               std::function<void(WaitEnd, std::optional<Answer>)> done) {
  auto answer = std::make_shared<std::optional<Answer>>();
  await_bus_message(
      executor, std::move(rx),
      [answer, match = std::move(match)](const bus::BusMsg& msg) {
        *answer = match(msg);
        return answer->has_value();
      },
      limit,
      [answer, done = std::move(done)](WaitEnd end) {
        done(end, end == WaitEnd::Answered ? std::move(*answer) : std::nullopt);
      });
}

}  // namespace brivane::actors::web
