#pragma once
// A bounded broadcast ring of shared, immutable values of one type: the
// hub's bus (bus/queue.hpp) and the dashboard feed of the web server.
//
// - Any number of sending ends (`BroadcastSender`, copyable) and receiving ends
//   (`BroadcastReceiver`, move-only, made from a sending end), usable from any
//   thread. All of them see the messages in one common order.
// - A receiving end gets every message put after it was made, and none put
//   before. Every reader holds the same immutable message; nothing is copied
//   per reader.
// - Putting never waits. The ring keeps the newest `capacity` messages; when
//   it is full the oldest is overwritten whether or not everyone read it.
//   Putting fails only when no receiving end exists, and the message is then
//   dropped.
// - A message may weigh some bytes (`BroadcastBytes<T>`, or given with the
//   put); a ring made with a byte bound also lets go of its oldest messages,
//   read or not, while the newest ones together weigh more than the bound
//   (the newest message stays whatever it weighs). While it holds messages
//   of some weight it lets go of every message that each receiving end has
//   read, so what a flood of heavy messages leaves behind goes as soon as
//   the readers have caught up.
// - A receiving end whose unread messages were overwritten skips to the
//   oldest message still held; that read carries the number lost.
// - A read reports closed once every sending end is gone and nothing unread
//   remains.
// - A receiving end may narrow what it takes to some topics (`only`): every
//   message has topics (`BroadcastTopics<T>`, all of them unless the type
//   says otherwise), and a message with none of the receiving end's topics
//   is passed over as if read at once: it neither wakes the reader nor is
//   handed to it. It may also narrow what wakes it: a message it takes but
//   that does not wake it waits for the reader's next read, which comes with
//   the next message that wakes it or when the reader's own wait ends. A
//   waiting reader that would soon lose messages is woken by any put all
//   the same: once it has half the ring unread, or once the ring holds more
//   than half its byte bound and the reader keeps the oldest of them.
//
// - A receiving end may keep some of the topics it takes (`keep`): a message
//   of them that the ring lets go of before this end read it is kept for it
//   alone, up to kKeptMessages messages weighing kKeptBytes, and read before
//   anything the ring still holds; only past those bounds is it lost.
// - A receiving end may set the pace of some senders (`pace`): `paced` says
//   up to which message every such end has read, counting one that waits
//   for a message that wakes it as having read all. Senders that put only
//   while few of their messages lie beyond it (bus/shares.hpp) can never
//   make a pacing reader fall behind.
//
// Reading: `try_recv` never waits, `recv_for` waits on the calling thread,
// and `async_recv` (defined in bus/async.hpp) completes on a Boost.Asio
// executor. A receiving end is read by one thread or task at a time.
//
// Waking: a put wakes only the receiving ends that have something to read
// then, and it wakes them after the queue's lock is let go. `enqueue`
// leaves the wake-ups to its caller, who puts under a lock of its own and
// wakes the readers once that lock is let go too. A thread that puts
// several messages in one go may hold its wake-ups (`BroadcastHold`) and
// wake each reader once, after the last of them. A held wake-up keeps no
// reader from anyone else: a put of another thread still wakes it at once,
// and `cancel` still ends its pending receive at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "skelder/source_queue.hpp"

namespace brivane::bus {

// Every topic: what a receiving end takes unless it was narrowed.
inline constexpr std::uint64_t kAllTopics = ~std::uint64_t{0};

// The topics of one message (never none); a message type whose readers
// choose by topic specialises it. Asked once per put, before the queue's
// lock is taken.
template <class T>
struct BroadcastTopics {
  static constexpr std::uint64_t of(const T& /*msg*/) { return kAllTopics; }
};

// What one message weighs against a ring's byte bound; nothing unless the
// type says otherwise. Asked once per put, before the queue's lock is taken.
template <class T>
struct BroadcastBytes {
  static constexpr std::size_t of(const T& /*msg*/) { return 0; }
};

// Where one message comes from, for what a receiving end keeps of each
// source (0 for the ring's own, and for every message unless the type says
// otherwise). Asked when a message is kept.
template <class T>
struct BroadcastSource {
  static constexpr std::uint64_t of(const T& /*msg*/) { return 0; }
};

// A ring without byte bound.
inline constexpr std::size_t kNoByteBound = ~std::size_t{0};

// What one receiving end keeps at most of the messages the ring let go of
// before it read them (`BroadcastReceiver::keep`): so many messages, of so
// many bytes (as they weigh on the ring). Past that, the source that has
// the most of them kept (`BroadcastSource`) loses its oldest kept message
// to a message of a source that has fewer (by more than one), and any
// other message is lost as any reader loses what it is too far behind
// for: one source that floods what a reader keeps never costs a source
// that sends little its messages.
inline constexpr std::size_t kKeptMessages = 4096;
inline constexpr std::size_t kKeptBytes = 8 * 1024 * 1024;

// One read of a receiving end.
template <class T>
struct BroadcastRead {
  enum class Status : std::uint8_t {
    Msg,    // `msg` holds the next message
    Empty,  // nothing new yet (or the wait timed out or was cancelled)
    Closed, // every sending end is gone and nothing unread remains
  };
  Status status = Status::Empty;
  std::shared_ptr<const T> msg;
  // With Msg (or Closed): how many messages were overwritten unread just
  // before it.
  std::uint64_t lost = 0;

  static BroadcastRead empty() { return {}; }
  static BroadcastRead closed() { return {Status::Closed, nullptr, 0}; }
};

namespace detail {

template <class T>
struct Core;
template <class T>
struct Cursor;

// One pending asynchronous receive, whatever the ring carries: what the
// executor's bookkeeping needs of it.
class WaiterBase {
 public:
  virtual ~WaiterBase() = default;
  // Drops the waiting party without completing it (its executor is going
  // away).
  virtual void abandon() = 0;

  // False once completed or abandoned: the queue then reads nothing for it.
  bool pending() const { return pending_.load(std::memory_order_acquire); }

 protected:
  std::atomic<bool> pending_{true};
};

// `complete` hands the read to the waiting party (never running it inside
// the call) and does nothing when that already happened or the waiting
// party is gone.
template <class T>
class Waiter : public WaiterBase {
 public:
  virtual void complete(BroadcastRead<T> read) = 0;

  // A hold is to read for it when it is released; under its queue's lock.
  bool held = false;
};

template <class T>
using Completion = std::pair<std::shared_ptr<Waiter<T>>, BroadcastRead<T>>;

// A pending receive whose wake-up a hold keeps: the receive stays pending
// on its queue meanwhile, and the hold reads for it when it is released,
// unless it was completed or cancelled by then.
template <class T>
struct HeldWake {
  std::shared_ptr<Core<T>> core;
  std::shared_ptr<Waiter<T>> waiter;
};

}  // namespace detail

template <class T>
class BroadcastReceiver;
template <class T>
class BroadcastSender;

// Wakes the readers waiting in `recv_for` on one ring, so that each looks
// at its flag (`recv_for`'s `until`) again. Holds no end of the ring: it
// neither keeps the ring open nor alive, and does nothing once it is gone.
template <class T>
class BroadcastWaker {
 public:
  BroadcastWaker() = default;

  void wake() const;
  // Whether both wake the same ring's readers.
  bool same_ring(const BroadcastWaker& other) const {
    return !core_.owner_before(other.core_) && !other.core_.owner_before(core_);
  }
  bool expired() const { return core_.expired(); }

 private:
  friend class BroadcastSender<T>;
  friend class BroadcastReceiver<T>;
  explicit BroadcastWaker(std::weak_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

  std::weak_ptr<detail::Core<T>> core_;
};

// What puts leave to do once every lock is let go: waking the readers that
// have something to read now and letting go of the messages pushed out of
// the ring. Done by `run`, or at destruction, once.
template <class T>
class BroadcastWakeups {
 public:
  BroadcastWakeups() = default;
  BroadcastWakeups(const BroadcastWakeups&) = delete;
  BroadcastWakeups& operator=(const BroadcastWakeups&) = delete;
  BroadcastWakeups(BroadcastWakeups&& other) noexcept;
  BroadcastWakeups& operator=(BroadcastWakeups&& other) noexcept;
  ~BroadcastWakeups() { run(); }

  // Wakes the readers; later calls do nothing until more is added.
  void run();
  // Takes over another put's wake-ups, to be done with these.
  void add(BroadcastWakeups&& other);

  // Whether a reader is to be woken (the messages let go aside).
  bool wakes() const { return !ready_.empty() || !sleepers_.empty() || !held_.empty(); }

  // Puts `msg` among the messages let go, to be released with the rest.
  void let_go(std::shared_ptr<const T>&& msg);

 private:
  friend class BroadcastSender<T>;

  // Reads for the held receives still pending and completes them.
  void complete_held();

  std::vector<detail::Completion<T>> ready_;                   // pending receives and their reads
  std::vector<detail::HeldWake<T>> held_;                      // pending receives a hold wakes
  std::vector<std::shared_ptr<std::condition_variable>> sleepers_;  // readers waiting in recv_for
  std::shared_ptr<const T> evicted_;  // pushed out by a put
  std::vector<std::shared_ptr<const T>> more_evicted_;
};

// While it lives, the wake-ups of every put the calling thread makes (to
// any ring of this type, heartbeats and closes too) wait in it, and they
// run, each reader woken once, when it is released or ends. A thread that
// puts a batch of messages so wakes their readers after the last one: a
// reader woken by the first would often take the thread's core while it
// still has the rest to put. Holds nest: an inner one hands its wake-ups to
// the outer one.
//
// Hold only around puts that wait for nothing: the readers get the held
// messages only when the hold ends, so a thread must release it before
// anything that may wait (a socket read or write, a connect, a sleep, a
// lock another thread may hold long). What others put is not held up: a
// reader whose wake-up is held stays waiting on its queue, so a put of
// another thread wakes it at once (the hold then wakes it no more), and
// cancelling its receive ends it with Empty at once.
template <class T>
class BroadcastHold {
 public:
  BroadcastHold() : outer_(std::exchange(current(), this)) {}
  BroadcastHold(const BroadcastHold&) = delete;
  BroadcastHold& operator=(const BroadcastHold&) = delete;
  ~BroadcastHold() { release(); }

  // Runs (or hands on) the wake-ups held so far and holds no more.
  void release();

 private:
  friend class BroadcastWakeups<T>;
  friend class BroadcastSender<T>;
  static BroadcastHold*& current() {
    static thread_local BroadcastHold* held = nullptr;
    return held;
  }

  BroadcastWakeups<T> wakeups_;
  BroadcastHold* outer_;
  bool holding_ = true;
};

template <class T>
class BroadcastSender {
 public:
  BroadcastSender(const BroadcastSender& other);
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(const BroadcastSender& other);
  BroadcastSender& operator=(BroadcastSender&& other) noexcept;
  ~BroadcastSender();

  // Puts the message for every receiving end; false (the message dropped)
  // when there is none. Never waits for a reader. The message weighs
  // `bytes`, or what `BroadcastBytes<T>` says.
  bool put(std::shared_ptr<const T> msg) const;
  bool put(std::shared_ptr<const T> msg, std::size_t bytes) const;

  // Puts the messages, in order and with nothing between them, and wakes
  // nobody: the readers are woken by the returned wake-ups, which the caller
  // runs (or drops) once it has let go of its own lock. A message without
  // receiving end is dropped.
  BroadcastWakeups<T> enqueue(std::shared_ptr<const T> msg) const;
  BroadcastWakeups<T> enqueue(const std::vector<std::shared_ptr<const T>>& msgs) const;

  // As put, and gives the message's place in the ring's order (the count of
  // messages put before it); none when it was dropped.
  std::optional<std::uint64_t> put_numbered(std::shared_ptr<const T> msg, std::size_t bytes) const;

  // The place up to which every pacing receiving end (`pace`) has read: the
  // first message one of them has not, counting one that waits for a
  // message that wakes it as having read everything. The count of messages
  // put so far when no end paces.
  std::uint64_t paced() const;

  // A new receiving end that starts after the newest message.
  BroadcastReceiver<T> subscribe() const;
  // Wakes the ring's readers waiting in recv_for.
  BroadcastWaker<T> waker() const { return BroadcastWaker<T>(core_); }

  std::size_t receiver_count() const;
  std::size_t capacity() const;
  // What the messages the ring holds now weigh together.
  std::size_t held_bytes() const;

 private:
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> make_broadcast(std::size_t capacity,
                                                                            std::size_t byte_bound);
  explicit BroadcastSender(std::shared_ptr<detail::Core<T>> core);
  void release() noexcept;
  // Whether the calling thread holds its wake-ups.
  static bool holding() { return BroadcastHold<T>::current() != nullptr; }
  // Puts under the queue's lock; false without receiving end.
  bool insert(std::shared_ptr<const T>&& msg, std::uint64_t topics, std::size_t bytes,
              BroadcastWakeups<T>& wakeups) const;

  std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  BroadcastReceiver(BroadcastReceiver&& other) noexcept;
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept;
  // A pending asynchronous receive completes with Empty.
  ~BroadcastReceiver();

  // Takes from now on only the messages with one of the topics `takes` (all
  // of them: every message); the others pass it by. A waiting read is woken
  // only by a message with one of the topics `wakes` (or by the close).
  void only(std::uint64_t takes);
  void only(std::uint64_t takes, std::uint64_t wakes);

  // Keeps the messages of these topics (of those it takes) that the ring
  // lets go of before this end read them, within kKeptMessages and
  // kKeptBytes, and reads them first; none: keeps nothing, as at the start.
  void keep(std::uint64_t topics);

  // Makes this end one of those whose reading `paced` follows.
  void pace();

  // The next message without waiting.
  BroadcastRead<T> try_recv();

  // The next message, waiting for one at most `timeout`; Empty when none
  // came in time. With `until`, Empty also once it is set, when the
  // ring's waker wakes the waiting readers (or at once when it was set
  // already).
  BroadcastRead<T> recv_for(std::chrono::nanoseconds timeout, const std::atomic<bool>* until = nullptr);

  // Waits asynchronously; completes with `void(BroadcastRead)` on the handler's
  // associated executor (the system executor when it has none): at once
  // when a message or the close is waiting, else when a message is put or
  // the queue closes. Never completes inside the call, nor before the
  // initiation returns; completed from one of the executor's own threads
  // (a put there), it runs on that thread once its current handler returns. A pending receive completes with Empty when
  // `cancel` is called, when the receiver is destroyed, or when another
  // receive is started; its handler is destroyed without being called when
  // its execution context shuts down. Defined in bus/async.hpp.
  template <class Token>
  auto async_recv(Token&& token);

  // Completes a pending asynchronous receive with Empty.
  void cancel();

  // Wakes the ring's readers waiting in recv_for.
  BroadcastWaker<T> waker() const { return BroadcastWaker<T>(core_); }

  // Reads for the waiter at once when a message or the close is waiting,
  // else keeps it until one comes. Used by async_recv.
  void arm(std::shared_ptr<detail::Waiter<T>> waiter);

 private:
  friend class BroadcastSender<T>;
  BroadcastReceiver(std::shared_ptr<detail::Core<T>> core, std::unique_ptr<detail::Cursor<T>> cursor);
  void release() noexcept;

  std::shared_ptr<detail::Core<T>> core_;
  std::unique_ptr<detail::Cursor<T>> cursor_;
};

// A new queue with room for `capacity` messages (at least 1) weighing at
// most `byte_bound` together, its first sending end and its first
// receiving end.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity,
                                                                   std::size_t byte_bound = kNoByteBound);

// --- Definitions --------------------------------------------------------------

namespace detail {

// One receiving end's place in the ring.
template <class T>
struct Cursor {
  // The sequence number of the next message to read. Written under
  // Core::mutex; read without it on the empty fast path.
  std::atomic<std::uint64_t> next{0};
  // The topics it takes, and those of them that wake its reader; under
  // Core::mutex.
  std::uint64_t topics = kAllTopics;
  std::uint64_t wakes = kAllTopics;
  // Messages lost and not reported yet (they were followed by none that it
  // takes); under Core::mutex.
  std::uint64_t lost = 0;
  // The topics it keeps, and what it kept of them: messages the ring let go
  // of before it read them, oldest first, with their places and weights;
  // under Core::mutex.
  struct Kept {
    std::uint64_t seq;
    std::shared_ptr<const T> msg;
    std::size_t bytes;
    std::uint64_t source;
  };
  std::uint64_t keeps = 0;
  std::deque<Kept> kept;
  std::size_t kept_bytes = 0;
  std::unordered_map<std::uint64_t, std::size_t> kept_of;  // messages kept of each source that has some
  // The pending asynchronous receive, under Core::mutex.
  std::shared_ptr<Waiter<T>> waiter;
  // What a put notifies while the reader waits in recv_for. Shared, so
  // that a put may notify it after letting go of the lock, when the reader
  // may already have gone.
  const std::shared_ptr<std::condition_variable> wake = std::make_shared<std::condition_variable>();
};

template <class T>
struct Core {
  Core(std::size_t capacity, std::size_t byte_bound) : ring(capacity), byte_bound(byte_bound) {}

  struct Slot {
    std::shared_ptr<const T> msg;
    std::uint64_t topics = kAllTopics;
    std::size_t bytes = 0;
  };

  std::mutex mutex;
  std::vector<Slot> ring;  // message n sits at n % size
  const std::size_t byte_bound;
  // The number of messages put so far; written under the mutex.
  std::atomic<std::uint64_t> tail{0};
  // The sequence number of the oldest message held (`tail` when none is),
  // and what the messages held weigh; under the mutex.
  std::uint64_t head = 0;
  std::size_t held_bytes = 0;
  // Every sending end is gone; written under the mutex.
  std::atomic<bool> closed{false};
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::vector<Cursor<T>*> waiting;   // cursors with a pending asynchronous receive
  std::vector<Cursor<T>*> sleeping;  // cursors whose reader waits in recv_for
  std::vector<Cursor<T>*> choosy;    // cursors narrowed to some topics
  std::vector<Cursor<T>*> keepers;   // cursors that keep some topics
  std::vector<Cursor<T>*> pacers;    // cursors that set the pace
  std::vector<Cursor<T>*> cursors;   // every receiving end's
};

template <class T>
std::uint64_t topics_of(const std::shared_ptr<const T>& msg) {
  return msg ? BroadcastTopics<T>::of(*msg) : kAllTopics;
}

namespace broadcast_impl {

// Reads the next message for a cursor, passing over the ones of other
// topics; the caller holds the mutex.
template <class T>
BroadcastRead<T> read_locked(Core<T>& core, Cursor<T>& cursor) {
  // What it kept is older than anything the ring holds.
  if (!cursor.kept.empty()) {
    typename Cursor<T>::Kept kept = std::move(cursor.kept.front());
    cursor.kept.pop_front();
    cursor.kept_bytes -= kept.bytes;
    if (--cursor.kept_of[kept.source] == 0) cursor.kept_of.erase(kept.source);
    return BroadcastRead<T>{BroadcastRead<T>::Status::Msg, std::move(kept.msg), std::exchange(cursor.lost, 0)};
  }
  const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
  const std::uint64_t size = core.ring.size();
  const std::uint64_t oldest = core.head;
  std::uint64_t next = cursor.next.load(std::memory_order_relaxed);
  if (next < oldest) {
    cursor.lost += oldest - next;
    next = oldest;
  }
  while (next < tail && (core.ring[next % size].topics & cursor.topics) == 0) {
    ++next;
  }
  if (next == tail) {
    cursor.next.store(next, std::memory_order_relaxed);
    if (core.senders != 0) {
      return BroadcastRead<T>::empty();
    }
    return BroadcastRead<T>{BroadcastRead<T>::Status::Closed, nullptr, std::exchange(cursor.lost, 0)};
  }
  cursor.next.store(next + 1, std::memory_order_relaxed);
  return BroadcastRead<T>{BroadcastRead<T>::Status::Msg, core.ring[next % size].msg, std::exchange(cursor.lost, 0)};
}

// The ring lets go of message `seq` (its slot): a keeping cursor that has
// not read it passes it, keeping it when it is of a topic it keeps and
// there is room, else counting it lost when it takes it. So a keeping
// cursor is never behind the oldest message held. The caller holds the
// mutex.
template <class T>
void keep_unread(Cursor<T>& cursor, std::uint64_t seq, const typename Core<T>::Slot& slot) {
  const std::uint64_t next = cursor.next.load(std::memory_order_relaxed);
  if (next > seq) return;
  cursor.lost += seq - next;
  cursor.next.store(seq + 1, std::memory_order_relaxed);
  if ((slot.topics & cursor.topics) == 0 || !slot.msg) return;
  if ((slot.topics & cursor.keeps) == 0 || slot.bytes > kKeptBytes) {
    ++cursor.lost;
    return;
  }
  const std::uint64_t source = BroadcastSource<T>::of(*slot.msg);
  while (cursor.kept.size() >= kKeptMessages || slot.bytes > kKeptBytes - cursor.kept_bytes) {
    // Full: the source that loses by the rule of every bound (the one that
    // holds the most, counting this message with its own source's; of
    // equals, this message's own) loses its oldest; when that is this
    // message's source, it loses this one.
    using Holder = skelder::source_queue::Holder<std::uint64_t>;
    const auto own = cursor.kept_of.find(source);
    const Holder pushing{(own == cursor.kept_of.end() ? 0 : own->second) + 1, 0, true, 0};
    auto most = cursor.kept_of.end();
    Holder loser_holder = pushing;
    for (auto it = cursor.kept_of.begin(); it != cursor.kept_of.end(); ++it) {
      if (it == own) continue;
      const Holder holder{it->second, 0, false, 0};
      if (skelder::source_queue::loses_before(holder, loser_holder)) {
        most = it;
        loser_holder = holder;
      }
    }
    if (most == cursor.kept_of.end()) {
      ++cursor.lost;
      return;
    }
    const std::uint64_t loser = most->first;
    const auto oldest = std::find_if(cursor.kept.begin(), cursor.kept.end(),
                                     [&](const typename Cursor<T>::Kept& k) { return k.source == loser; });
    cursor.kept_bytes -= oldest->bytes;
    cursor.kept.erase(oldest);
    if (--most->second == 0) cursor.kept_of.erase(most);
    ++cursor.lost;
  }
  cursor.kept.push_back(typename Cursor<T>::Kept{seq, slot.msg, slot.bytes, source});
  cursor.kept_bytes += slot.bytes;
  ++cursor.kept_of[source];
}

// Lets go of the oldest message held; the caller holds the mutex.
template <class T>
void drop_oldest(Core<T>& core, BroadcastWakeups<T>& wakeups) {
  auto& slot = core.ring[core.head % core.ring.size()];
  for (Cursor<T>* c : core.keepers) keep_unread(*c, core.head, slot);
  core.held_bytes -= slot.bytes;
  slot.bytes = 0;
  if (slot.msg) wakeups.let_go(std::move(slot.msg));
  slot.msg = nullptr;
  ++core.head;
}

// Lets go of the messages that every receiving end has read; the caller
// holds the mutex.
template <class T>
void drop_read(Core<T>& core, BroadcastWakeups<T>& wakeups) {
  std::uint64_t read = core.tail.load(std::memory_order_relaxed);
  for (const Cursor<T>* c : core.cursors) {
    read = std::min(read, c->next.load(std::memory_order_relaxed));
  }
  while (core.head < read) {
    drop_oldest(core, wakeups);
  }
}

// Whether a waiting reader is to be woken by a put that does not wake it, so
// that waiting never costs it messages: half the ring is unread, or the ring
// holds more than half its byte bound and the reader keeps the oldest of
// them from being let go. The caller holds the mutex.
template <class T>
bool falling_behind(const Core<T>& core, const Cursor<T>& cursor) {
  if (!cursor.kept.empty()) return true;
  const std::uint64_t next = cursor.next.load(std::memory_order_relaxed);
  if (core.tail.load(std::memory_order_relaxed) - next >= core.ring.size() / 2) return true;
  return core.byte_bound != kNoByteBound && core.held_bytes > core.byte_bound / 2 && next <= core.head;
}

// Reads for every pending asynchronous receive that has something to read
// now and is woken by the topics put (every one at the close); the caller
// holds the mutex and completes them after releasing it. When the calling
// thread holds its wake-ups (`holding`), the receives stay pending and go
// to `held` instead, each once: they are read for when the hold ends.
template <class T>
void take_ready_waiters(const std::shared_ptr<Core<T>>& shared, std::uint64_t put, bool closing, bool holding,
                        std::vector<Completion<T>>& ready, std::vector<HeldWake<T>>& held) {
  Core<T>& core = *shared;
  if (core.waiting.empty()) {
    return;
  }
  std::erase_if(core.waiting, [&](Cursor<T>* c) {
    if (!closing && (c->wakes & put) == 0 && !falling_behind(core, *c)) {
      return false;
    }
    if (!c->waiter->pending()) {
      // Its context went away: leave its messages to the next read.
      c->waiter = nullptr;
      return true;
    }
    if (holding) {
      if (!c->waiter->held) {
        c->waiter->held = true;
        held.push_back(HeldWake<T>{shared, c->waiter});
      }
      return false;
    }
    BroadcastRead<T> r = read_locked(core, *c);
    if (r.status == BroadcastRead<T>::Status::Empty) {
      return false;
    }
    ready.emplace_back(std::move(c->waiter), std::move(r));
    c->waiter = nullptr;
    return true;
  });
}

// The readers waiting in recv_for with something to read now that the
// topics put wake, or that are falling behind (all of them when `all`); the
// caller holds the mutex and notifies them after releasing it.
template <class T>
void take_sleepers(Core<T>& core, std::uint64_t put, bool all,
                   std::vector<std::shared_ptr<std::condition_variable>>& out) {
  const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
  for (Cursor<T>* c : core.sleeping) {
    if (all || (((c->wakes & put) != 0 || falling_behind(core, *c)) && c->next.load(std::memory_order_relaxed) != tail)) {
      out.push_back(c->wake);
    }
  }
}

// Takes the cursor's pending asynchronous receive out; the caller holds the
// mutex.
template <class T>
std::shared_ptr<Waiter<T>> take_waiter(Core<T>& core, Cursor<T>& cursor) {
  if (!cursor.waiter) {
    return nullptr;
  }
  std::erase(core.waiting, &cursor);
  return std::exchange(cursor.waiter, nullptr);
}

}  // namespace broadcast_impl

}  // namespace detail

// --- Wake-ups -----------------------------------------------------------------

template <class T>
BroadcastWakeups<T>::BroadcastWakeups(BroadcastWakeups&& other) noexcept
    : ready_(std::exchange(other.ready_, {})),
      held_(std::exchange(other.held_, {})),
      sleepers_(std::exchange(other.sleepers_, {})),
      evicted_(std::move(other.evicted_)),
      more_evicted_(std::exchange(other.more_evicted_, {})) {}

template <class T>
BroadcastWakeups<T>& BroadcastWakeups<T>::operator=(BroadcastWakeups&& other) noexcept {
  if (this != &other) {
    run();
    ready_ = std::exchange(other.ready_, {});
    held_ = std::exchange(other.held_, {});
    sleepers_ = std::exchange(other.sleepers_, {});
    evicted_ = std::move(other.evicted_);
    more_evicted_ = std::exchange(other.more_evicted_, {});
  }
  return *this;
}

template <class T>
void BroadcastWakeups<T>::run() {
  if (BroadcastHold<T>* held = BroadcastHold<T>::current(); held != nullptr && &held->wakeups_ != this) {
    held->wakeups_.add(std::move(*this));
    return;
  }
  auto sleepers = std::exchange(sleepers_, {});
  for (auto it = sleepers.begin(); it != sleepers.end(); ++it) {
    // Several puts may each have found the same reader waiting: it is
    // woken once, in the order the readers were first found.
    if (std::find(sleepers.begin(), it, *it) != it) continue;
    (*it)->notify_one();
  }
  auto ready = std::exchange(ready_, {});
  for (auto& [waiter, read] : ready) {
    waiter->complete(std::move(read));
  }
  complete_held();
  evicted_.reset();
  more_evicted_.clear();
}

template <class T>
void BroadcastWakeups<T>::complete_held() {
  auto held = std::exchange(held_, {});
  std::vector<detail::Completion<T>> ready;
  for (std::size_t i = 0; i < held.size();) {
    // The run of receives on one queue is read for under one lock.
    detail::Core<T>& core = *held[i].core;
    std::lock_guard lock(core.mutex);
    for (; i < held.size() && held[i].core.get() == &core; ++i) {
      const auto& waiter = held[i].waiter;
      waiter->held = false;
      // Gone from the queue: completed by another put, cancelled, or its
      // receiving end dropped.
      const auto it = std::find_if(core.waiting.begin(), core.waiting.end(),
                                   [&](const detail::Cursor<T>* c) { return c->waiter == waiter; });
      if (it == core.waiting.end()) continue;
      detail::Cursor<T>& cursor = **it;
      if (waiter->pending()) {
        BroadcastRead<T> r = detail::broadcast_impl::read_locked(core, cursor);
        if (r.status == BroadcastRead<T>::Status::Empty) continue;
        ready.emplace_back(std::move(cursor.waiter), std::move(r));
      }
      cursor.waiter = nullptr;
      core.waiting.erase(it);
    }
  }
  for (auto& [waiter, read] : ready) {
    waiter->complete(std::move(read));
  }
}

template <class T>
void BroadcastWakeups<T>::let_go(std::shared_ptr<const T>&& msg) {
  if (evicted_) {
    more_evicted_.push_back(std::move(msg));
  } else {
    evicted_ = std::move(msg);
  }
}

template <class T>
void BroadcastWakeups<T>::add(BroadcastWakeups&& other) {
  if (this == &other) {
    return;
  }
  auto take = [](auto& into, auto& from) {
    if (into.empty()) {
      into = std::exchange(from, {});
      return;
    }
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  };
  take(ready_, other.ready_);
  take(held_, other.held_);
  take(sleepers_, other.sleepers_);
  take(more_evicted_, other.more_evicted_);
  if (other.evicted_) {
    more_evicted_.push_back(std::move(other.evicted_));
  }
}

template <class T>
void BroadcastHold<T>::release() {
  if (!holding_) return;
  holding_ = false;
  current() = outer_;
  if (outer_ != nullptr) {
    outer_->wakeups_.add(std::move(wakeups_));
  } else {
    wakeups_.run();
  }
}

template <class T>
void BroadcastWaker<T>::wake() const {
  const auto core = core_.lock();
  if (!core) return;
  std::vector<std::shared_ptr<std::condition_variable>> sleepers;
  {
    std::lock_guard lock(core->mutex);
    detail::broadcast_impl::take_sleepers(*core, kAllTopics, true, sleepers);
  }
  for (const auto& sleeper : sleepers) sleeper->notify_one();
}

// --- Sending ends -------------------------------------------------------------

template <class T>
BroadcastSender<T>::BroadcastSender(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

template <class T>
BroadcastSender<T>::BroadcastSender(const BroadcastSender& other) : core_(other.core_) {
  if (core_) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
}

template <class T>
BroadcastSender<T>& BroadcastSender<T>::operator=(const BroadcastSender& other) {
  if (this != &other) {
    BroadcastSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

template <class T>
BroadcastSender<T>& BroadcastSender<T>::operator=(BroadcastSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

template <class T>
BroadcastSender<T>::~BroadcastSender() { release(); }

template <class T>
void BroadcastSender<T>::release() noexcept {
  if (!core_) {
    return;
  }
  BroadcastWakeups<T> wakeups;
  {
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) {
      core_->closed.store(true, std::memory_order_release);
      detail::broadcast_impl::take_ready_waiters(core_, kAllTopics, true, holding(), wakeups.ready_, wakeups.held_);
      detail::broadcast_impl::take_sleepers(*core_, kAllTopics, true, wakeups.sleepers_);
    }
  }
  wakeups.run();
  core_.reset();
}

template <class T>
bool BroadcastSender<T>::insert(std::shared_ptr<const T>&& msg, std::uint64_t topics, std::size_t bytes,
                                BroadcastWakeups<T>& wakeups) const {
  auto& core = *core_;
  if (core.receivers == 0) {
    return false;
  }
  // Nothing of weight held, nothing to look for: the readers' places are
  // looked at only while a message of some weight is held.
  if (core.held_bytes != 0) {
    detail::broadcast_impl::drop_read(core, wakeups);
  }
  const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
  if (tail - core.head == core.ring.size()) {
    detail::broadcast_impl::drop_oldest(core, wakeups);
  }
  auto& slot = core.ring[tail % core.ring.size()];
  slot.msg = std::move(msg);
  slot.topics = topics;
  slot.bytes = bytes;
  core.held_bytes += bytes;
  core.tail.store(tail + 1, std::memory_order_release);
  while (core.held_bytes > core.byte_bound && core.head < tail) {
    detail::broadcast_impl::drop_oldest(core, wakeups);
  }
  // A reader with nothing unread that does not take the message is past it
  // at once: nothing wakes it, and it cannot fall behind on it.
  for (detail::Cursor<T>* c : core.choosy) {
    if ((c->topics & topics) == 0 && c->next.load(std::memory_order_relaxed) == tail) {
      c->next.store(tail + 1, std::memory_order_relaxed);
    }
  }
  return true;
}

template <class T>
bool BroadcastSender<T>::put(std::shared_ptr<const T> msg) const {
  const std::size_t bytes = msg ? BroadcastBytes<T>::of(*msg) : 0;
  return put(std::move(msg), bytes);
}

template <class T>
bool BroadcastSender<T>::put(std::shared_ptr<const T> msg, std::size_t bytes) const {
  return put_numbered(std::move(msg), bytes).has_value();
}

template <class T>
BroadcastWakeups<T> BroadcastSender<T>::enqueue(std::shared_ptr<const T> msg) const {
  BroadcastWakeups<T> wakeups;
  if (!core_) {
    return wakeups;
  }
  const std::uint64_t topics = detail::topics_of(msg);
  const std::size_t bytes = msg ? BroadcastBytes<T>::of(*msg) : 0;
  std::lock_guard lock(core_->mutex);
  if (insert(std::move(msg), topics, bytes, wakeups)) {
    detail::broadcast_impl::take_ready_waiters(core_, topics, false, holding(), wakeups.ready_, wakeups.held_);
    detail::broadcast_impl::take_sleepers(*core_, topics, false, wakeups.sleepers_);
  }
  return wakeups;
}

template <class T>
BroadcastWakeups<T> BroadcastSender<T>::enqueue(const std::vector<std::shared_ptr<const T>>& msgs) const {
  BroadcastWakeups<T> wakeups;
  if (!core_ || msgs.empty()) {
    return wakeups;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> each;
  each.reserve(msgs.size());
  std::uint64_t topics = 0;
  for (const auto& msg : msgs) {
    each.emplace_back(detail::topics_of(msg), msg ? BroadcastBytes<T>::of(*msg) : 0);
    topics |= each.back().first;
  }
  std::lock_guard lock(core_->mutex);
  bool any = false;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    any = insert(std::shared_ptr<const T>(msgs[i]), each[i].first, each[i].second, wakeups) || any;
  }
  if (any) {
    detail::broadcast_impl::take_ready_waiters(core_, topics, false, holding(), wakeups.ready_, wakeups.held_);
    detail::broadcast_impl::take_sleepers(*core_, topics, false, wakeups.sleepers_);
  }
  return wakeups;
}

template <class T>
std::optional<std::uint64_t> BroadcastSender<T>::put_numbered(std::shared_ptr<const T> msg, std::size_t bytes) const {
  if (!core_) {
    return std::nullopt;
  }
  const std::uint64_t topics = detail::topics_of(msg);
  BroadcastWakeups<T> wakeups;
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(core_->mutex);
    seq = core_->tail.load(std::memory_order_relaxed);
    if (!insert(std::move(msg), topics, bytes, wakeups)) {
      return std::nullopt;
    }
    detail::broadcast_impl::take_ready_waiters(core_, topics, false, holding(), wakeups.ready_, wakeups.held_);
    detail::broadcast_impl::take_sleepers(*core_, topics, false, wakeups.sleepers_);
  }
  wakeups.run();
  return seq;
}

template <class T>
std::uint64_t BroadcastSender<T>::paced() const {
  std::lock_guard lock(core_->mutex);
  const std::uint64_t tail = core_->tail.load(std::memory_order_relaxed);
  std::uint64_t paced = tail;
  for (const detail::Cursor<T>* c : core_->pacers) {
    std::uint64_t at = c->next.load(std::memory_order_relaxed);
    if (!c->kept.empty()) {
      at = c->kept.front().seq;
    } else if (c->waiter && !c->waiter->held) {
      // Waiting: nothing that wakes it is unread (or it would have been
      // completed), and what else is, is read at its next turn or wakes it
      // once it falls behind. One whose wake-up a putting thread holds
      // has read only up to its place, until that hold ends.
      at = tail;
    } else if (std::find(core_->sleeping.begin(), core_->sleeping.end(), c) != core_->sleeping.end() &&
               !detail::broadcast_impl::falling_behind(*core_, *c)) {
      // Asleep in recv_for: as far as the first message that wakes it,
      // which it reads once the wake-up it was sent lets it run.
      at = tail;
      for (std::uint64_t seq = c->next.load(std::memory_order_relaxed); seq < tail; ++seq) {
        if ((core_->ring[seq % core_->ring.size()].topics & c->wakes) != 0) {
          at = seq;
          break;
        }
      }
    }
    paced = std::min(paced, at);
  }
  return paced;
}

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
  auto cursor = std::make_unique<detail::Cursor<T>>();
  std::lock_guard lock(core_->mutex);
  ++core_->receivers;
  cursor->next.store(core_->tail.load(std::memory_order_relaxed), std::memory_order_relaxed);
  core_->cursors.push_back(cursor.get());
  return BroadcastReceiver<T>(core_, std::move(cursor));
}

template <class T>
std::size_t BroadcastSender<T>::receiver_count() const {
  std::lock_guard lock(core_->mutex);
  return core_->receivers;
}

template <class T>
std::size_t BroadcastSender<T>::capacity() const { return core_->ring.size(); }

template <class T>
std::size_t BroadcastSender<T>::held_bytes() const {
  std::lock_guard lock(core_->mutex);
  return core_->held_bytes;
}

// --- Receiving ends -----------------------------------------------------------

template <class T>
BroadcastReceiver<T>::BroadcastReceiver(std::shared_ptr<detail::Core<T>> core, std::unique_ptr<detail::Cursor<T>> cursor)
    : core_(std::move(core)), cursor_(std::move(cursor)) {}

template <class T>
BroadcastReceiver<T>::BroadcastReceiver(BroadcastReceiver&& other) noexcept = default;

template <class T>
BroadcastReceiver<T>& BroadcastReceiver<T>::operator=(BroadcastReceiver&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
    cursor_ = std::move(other.cursor_);
  }
  return *this;
}

template <class T>
BroadcastReceiver<T>::~BroadcastReceiver() { release(); }

template <class T>
void BroadcastReceiver<T>::release() noexcept {
  if (!core_) {
    return;
  }
  std::shared_ptr<detail::Waiter<T>> pending;
  {
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
    pending = detail::broadcast_impl::take_waiter(*core_, *cursor_);
    std::erase(core_->choosy, cursor_.get());
    std::erase(core_->keepers, cursor_.get());
    std::erase(core_->pacers, cursor_.get());
    std::erase(core_->cursors, cursor_.get());
  }
  if (pending) {
    pending->complete(BroadcastRead<T>::empty());
  }
  core_.reset();
  cursor_.reset();
}

template <class T>
void BroadcastReceiver<T>::only(std::uint64_t takes) {
  only(takes, takes);
}

template <class T>
void BroadcastReceiver<T>::only(std::uint64_t takes, std::uint64_t wakes) {
  std::lock_guard lock(core_->mutex);
  cursor_->topics = takes;
  cursor_->wakes = wakes & takes;
  std::erase(core_->choosy, cursor_.get());
  if (takes != kAllTopics) {
    core_->choosy.push_back(cursor_.get());
  }
}

template <class T>
void BroadcastReceiver<T>::keep(std::uint64_t topics) {
  std::lock_guard lock(core_->mutex);
  cursor_->keeps = topics;
  std::erase(core_->keepers, cursor_.get());
  if (topics != 0) {
    core_->keepers.push_back(cursor_.get());
  }
}

template <class T>
void BroadcastReceiver<T>::pace() {
  std::lock_guard lock(core_->mutex);
  if (std::find(core_->pacers.begin(), core_->pacers.end(), cursor_.get()) == core_->pacers.end()) {
    core_->pacers.push_back(cursor_.get());
  }
}

template <class T>
BroadcastRead<T> BroadcastReceiver<T>::try_recv() {
  auto& core = *core_;
  // Nothing new and still open: no need for the lock.
  if (cursor_->next.load(std::memory_order_relaxed) == core.tail.load(std::memory_order_acquire) &&
      !core.closed.load(std::memory_order_acquire)) {
    return BroadcastRead<T>::empty();
  }
  std::lock_guard lock(core.mutex);
  return detail::broadcast_impl::read_locked(core, *cursor_);
}

template <class T>
BroadcastRead<T> BroadcastReceiver<T>::recv_for(std::chrono::nanoseconds timeout, const std::atomic<bool>* until) {
  // A year is "for ever" here and keeps the deadline from overflowing.
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365);
  timeout = std::clamp(timeout, std::chrono::nanoseconds::zero(), kLongest);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto& core = *core_;
  detail::Cursor<T>* const cursor = cursor_.get();
  std::unique_lock lock(core.mutex);
  // The wait's own answer says when the deadline passed: an idle reader
  // reads the clock once a wait.
  bool timed_out = false;
  for (;;) {
    BroadcastRead<T> r = detail::broadcast_impl::read_locked(core, *cursor);
    if (r.status != BroadcastRead<T>::Status::Empty || timed_out) {
      return r;
    }
    // Looked at under the lock that the waker takes: a flag set after this
    // look finds the reader among the sleeping.
    if (until != nullptr && until->load(std::memory_order_acquire)) {
      return r;
    }
    core.sleeping.push_back(cursor);
    timed_out = cursor->wake->wait_until(lock, deadline) == std::cv_status::timeout;
    std::erase(core.sleeping, cursor);
  }
}

template <class T>
void BroadcastReceiver<T>::cancel() {
  std::shared_ptr<detail::Waiter<T>> pending;
  {
    std::lock_guard lock(core_->mutex);
    pending = detail::broadcast_impl::take_waiter(*core_, *cursor_);
  }
  if (pending) {
    pending->complete(BroadcastRead<T>::empty());
  }
}

template <class T>
void BroadcastReceiver<T>::arm(std::shared_ptr<detail::Waiter<T>> waiter) {
  BroadcastRead<T> now;
  std::shared_ptr<detail::Waiter<T>> superseded;
  {
    std::lock_guard lock(core_->mutex);
    now = detail::broadcast_impl::read_locked(*core_, *cursor_);
    if (now.status == BroadcastRead<T>::Status::Empty) {
      superseded = std::exchange(cursor_->waiter, waiter);
      if (!superseded) {
        core_->waiting.push_back(cursor_.get());
      }
      waiter = nullptr;
    }
  }
  if (superseded) {
    superseded->complete(BroadcastRead<T>::empty());
  }
  if (waiter) {
    waiter->complete(std::move(now));
  }
}

template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity, std::size_t byte_bound) {
  auto core = std::make_shared<detail::Core<T>>(std::max<std::size_t>(capacity, 1), byte_bound);
  core->senders = 1;
  BroadcastSender<T> tx(core);
  BroadcastReceiver<T> rx = tx.subscribe();
  return {std::move(tx), std::move(rx)};
}

}  // namespace brivane::bus
