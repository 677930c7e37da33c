#pragma once
// The hub's in-process bus: the per-actor handles `BusSender` and
// `BusReceiver` on the broadcast queue, and `Beats`, the hub-wide table of
// each own actor's latest `bus.actor` that the web server re-publishes as
// the actors' heartbeat.
//
// Nothing here waits on the bus: sending never blocks and never reports
// whether anyone read the message, and `BusReceiver::poll` returns at once.
// Threads that have nothing else to do may wait in `recv_for`; Boost.Asio
// tasks await `async_recv` (include brivane/app/bus/async.hpp for it).
//
// Log lines go to the target "brivane::bus".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/bus/events.hpp"
#include "brivane/app/bus/interest.hpp"
#include "brivane/app/bus/message.hpp"
#include "brivane/app/bus/queue.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::bus {

inline constexpr std::string_view kLogTarget = "brivane::bus";

// A shared flag: an actor's stop flag, or a sender's muted flag. Once set it
// stays set. Setting it wakes the readers that wait on the bus in
// `BusReceiver::recv_for` (those of every receiver made with the flag), so
// that a reader waiting on the bus sees its stop at once.
class SharedFlag {
 public:
  bool load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
  void store(bool value, std::memory_order order = std::memory_order_seq_cst);
  const std::atomic<bool>& value() const { return value_; }

  // Wakes the ring's waiting readers whenever the flag is set.
  void watch(QueueWaker waker);

 private:
  std::atomic<bool> value_{false};
  std::mutex mutex_;
  std::vector<QueueWaker> watched_;
};
using Flag = std::shared_ptr<SharedFlag>;

// A new flag, not set.
Flag make_flag();

// How often the lag of one reader is said at most.
inline constexpr std::chrono::seconds kLagSayEvery{1};

// The lags of one reader as they are said: the first at once, those that
// follow within kLagSayEvery of the last one said summed and said with the
// reader's first read once that time is over. A reader that falls behind
// again and again says so once a second, with the count of the second.
class LagNotes {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts `lost` messages (none is fine) at `now`; the sum to say now, if
  // one is to be said.
  std::optional<std::uint64_t> note(std::uint64_t lost, Clock::time_point now);
  // Whether some lost messages were not said yet.
  bool unsaid() const { return unsaid_ > 0; }

 private:
  std::uint64_t unsaid_ = 0;
  std::optional<Clock::time_point> said_;
};

// One read of a `BusReceiver`.
struct BusPoll {
  enum class Status : std::uint8_t {
    Msg,    // `msg` holds the message
    Empty,  // nothing new yet (a wait that timed out or was cancelled too)
    Closed, // the actor was asked to stop, or the bus closed
  };
  Status status = Status::Empty;
  MsgPtr msg;  // with Msg only

  static BusPoll message(MsgPtr m) { return {Status::Msg, std::move(m)}; }
  static BusPoll empty() { return {}; }
  static BusPoll closed() { return {Status::Closed, nullptr}; }

  bool is_msg() const { return status == Status::Msg; }
  bool is_empty() const { return status == Status::Empty; }
  bool is_closed() const { return status == Status::Closed; }
};

// What `Beats` asks of the application state about the hub's actors.
class ActorDirectory {
 public:
  virtual ~ActorDirectory() = default;
  // The id belongs to one of this hub's cards and that card's actor runs
  // (the hub's own, auto-chip and simulation ids always do).
  virtual bool is_live_local(std::string_view actor_id) const = 0;
  // The card key of the card with this bus actor id.
  virtual std::optional<std::string> card_of_actor(std::string_view actor_id) const = 0;
};

// The latest `bus.actor` of each of the hub's own actors, as their senders
// sent it, and the bus id each card announced last.
//
// One lock guards the table. A `bus.actor` or its removal sent through a
// sender that carries the table changes the table and takes its place on
// the bus under that lock, and so do the records that `beat` and
// `send_again` repeat: the bus holds them in the order of the table's
// changes, so no reader sees a repeated `bus.actor` after a newer one of the
// same actor or after its removal. Only the puts' places are taken under
// the lock: the readers are woken once it is let go, the `ActorDirectory`
// is asked before it is taken, and other messages never take it. Lock
// order: this lock, then the queue's. Never take it while holding a lock of
// the application state.
class Beats {
 public:
  Beats() = default;
  Beats(const Beats&) = delete;
  Beats& operator=(const Beats&) = delete;

  // The heartbeat: drops every record whose actor is no longer live, puts
  // each remaining one on the queue (straight, not through a sender) and
  // returns how many it put.
  std::size_t beat(const QueueSender& tx, const ActorDirectory& actors);

  // Puts again the records of live output cards (on `bus.sync`); removes
  // nothing.
  void send_again(const QueueSender& tx, const ActorDirectory& actors);

  // Forgets the card and the record of the id it announced; that id, or
  // none (and no change) for a card without an entry.
  std::optional<std::string> forget_card(std::string_view card);

  // The bus id of the card's latest `bus.actor`.
  std::optional<std::string> actor_of_card(std::string_view card) const;

  // The stored `bus.actor` of an actor.
  std::optional<SkpMessage> record(std::string_view actor) const;
  // The number of records.
  std::size_t size() const;

 private:
  friend class BusSender;

  // Puts one message sent by `card`; a `bus.actor` or its removal updates
  // the table and takes its place on the bus under the lock.
  void send_through(const QueueSender& tx, std::string_view card, MsgPtr msg);
  // The records as they are now.
  std::vector<std::pair<std::string, MsgPtr>> entries() const;

  mutable std::mutex mutex_;
  std::map<std::string, MsgPtr, std::less<>> records_;     // bus actor id -> its `bus.actor`
  std::map<std::string, std::string, std::less<>> cards_;  // card key -> bus actor id
};

class BusReceiver;

namespace detail {
// A receiver's name in its lag warnings, and its lags as they are said.
struct ReaderLag {
  std::string name;
  LagNotes notes;
};
}  // namespace detail

// An actor's sending handle. Copies (and `for_card` senders) share the
// stop flag, the muted flag and the `Beats` table; each holds its own
// sending end of the queue. No operation reports a failure: a muted sender
// or a bus without receivers drops the message.
class BusSender {
 public:
  // A sender without bus id and table, with a new muted flag. A null `stop`
  // gets a new flag.
  BusSender(std::string card, QueueSender queue, Flag stop);

  BusSender with_skp_id(std::string skp_id) &&;
  BusSender with_skp_id(std::string skp_id) const&;
  BusSender with_beats(std::shared_ptr<Beats> beats) &&;
  BusSender with_beats(std::shared_ptr<Beats> beats) const&;

  // A sender on the same bus with another identity, sharing the flags and
  // the table.
  BusSender for_card(std::string card, std::optional<std::string> skp_id) const;

  // A receiver that starts after the newest message and shares the stop
  // flag. Its lag warnings name this sender's card key as the reader, or
  // `reader` when given.
  BusReceiver subscribe() const;
  BusReceiver subscribe_as(std::string reader) const;

  // Publishes the body from this sender's bus id; without one, logs it at
  // debug level and drops it.
  void skp(skelder::message::SkpBody body) const;
  // Publishes a `golfer.turn` with its cause; dropped silently without a
  // bus id.
  void skp_caused(skelder::kinds::GolferTurn turn, std::optional<std::string> cause) const;
  // Publishes a local event from this sender's card.
  void local(LocalEvent event) const;
  // Puts any message on the bus (after the muted check and the table
  // update).
  void send(BusMsg msg) const;
  void send(MsgPtr msg) const;

  const std::string& card() const { return card_; }
  const std::optional<std::string>& skp_id() const { return skp_id_; }
  const QueueSender& queue() const { return queue_; }
  const Flag& stop_flag() const { return stop_; }
  const Flag& muted_flag() const { return muted_; }
  const std::shared_ptr<Beats>& beats() const { return beats_; }
  bool is_muted() const { return muted_->load(std::memory_order_relaxed); }

 private:
  std::string card_;
  std::optional<std::string> skp_id_;
  QueueSender queue_;
  Flag stop_;
  Flag muted_;
  std::shared_ptr<Beats> beats_;
};

// An actor's receiving handle: closed once its stop flag is set, even with
// messages unread. Move-only; read by one thread or task at a time.
class BusReceiver {
 public:
  // A null `stop` gets a new flag. `reader` names the receiver in its lag
  // warnings.
  BusReceiver(QueueReceiver queue, Flag stop, std::string reader = {});

  // The next message without waiting. A lag is logged as a warning with
  // the number lost and the reader's name (at most once every
  // kLagSayEvery, LagNotes), and reading goes on with the oldest message
  // held.
  BusPoll poll();

  // As poll, but waits up to `timeout` for a message; Empty when none came.
  // A stop flag set while waiting ends the wait at once (Closed).
  BusPoll recv_for(std::chrono::nanoseconds timeout);

  // As poll, awaited: completes with `void(BusPoll)` on the handler's
  // associated executor, at once when a message is waiting (or the stop
  // flag is set, or the bus closed), else when the next message is put or
  // the bus closes. A stop flag set while waiting is seen when it wakes;
  // `cancel` (or destroying the receiver) completes it with Empty at once.
  // Defined in brivane/app/bus/async.hpp.
  template <class Token>
  auto async_recv(Token&& token);

  // Completes a pending async_recv with Empty.
  void cancel() { queue_.cancel(); }

  // From now on takes only these kinds of message; the others pass the
  // receiver by without waking its reader. With `wakes`, only those of them
  // wake a waiting read: the rest wait for the reader's next read (a reader
  // that polls, or whose wait ends by itself, reads them then).
  void only(Interest takes) { queue_.only(takes.bits()); }
  void only(Interest takes, Interest wakes) { queue_.only(takes.bits(), wakes.bits()); }

  // Keeps these kinds of message (of those it takes) when the ring lets go
  // of them before this receiver read them, up to kKeptMessages, and reads
  // them first: a flood of other messages never costs it one of them.
  void keep(Interest kinds) { queue_.keep(kinds.bits()); }
  // Makes this receiver one of the bus's pacing readers: outside sources
  // put no faster than it reads (bus/shares.hpp).
  void pace() { queue_.pace(); }

  bool is_shutdown() const { return stop_->load(std::memory_order_relaxed); }

  const Flag& stop_flag() const { return stop_; }
  const std::string& reader() const { return reader_->name; }

 private:
  QueueReceiver queue_;
  Flag stop_;
  std::shared_ptr<detail::ReaderLag> reader_;
};

namespace detail {
// Logs a lag of `lost` messages of the named reader ("bus: lagged, dropped
// N events (reader NAME)"; without a name the text ends after "events").
void log_lagged(std::uint64_t lost, std::string_view reader);
// The receiver's view of a queue read: Closed once `stop` is set, a lag
// noted under the reader's name and logged as its notes say.
BusPoll to_poll(QueueRead read, const SharedFlag& stop, ReaderLag& reader);
}  // namespace detail

}  // namespace brivane::bus
