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
// - A receiving end whose unread messages were overwritten skips to the
//   oldest message still held; that read carries the number lost.
// - A read reports closed once every sending end is gone and nothing unread
//   remains.
//
// Reading: `try_recv` never waits, `recv_for` waits on the calling thread,
// and `async_recv` (defined in bus/async.hpp) completes on a Boost.Asio
// executor. A receiving end is read by one thread or task at a time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brivane::bus {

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
  // With Msg: how many messages were overwritten unread just before it.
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

// `complete` hands the read to the waiting party (never running it on the
// calling thread) and does nothing when that already happened or the
// waiting party is gone.
template <class T>
class Waiter : public WaiterBase {
 public:
  virtual void complete(BroadcastRead<T> read) = 0;
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastSender {
 public:
  BroadcastSender(const BroadcastSender& other);
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(const BroadcastSender& other);
  BroadcastSender& operator=(BroadcastSender&& other) noexcept;
  ~BroadcastSender();

  // Puts the message for every receiving end; false (the message dropped)
  // when there is none. Never waits for a reader.
  bool put(std::shared_ptr<const T> msg) const;

  // A new receiving end that starts after the newest message.
  BroadcastReceiver<T> subscribe() const;

  std::size_t receiver_count() const;
  std::size_t capacity() const;

 private:
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> make_broadcast(std::size_t capacity);
  explicit BroadcastSender(std::shared_ptr<detail::Core<T>> core);
  void release() noexcept;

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

  // The next message without waiting.
  BroadcastRead<T> try_recv();

  // The next message, waiting for one at most `timeout`; Empty when none
  // came in time.
  BroadcastRead<T> recv_for(std::chrono::nanoseconds timeout);

  // Waits asynchronously; completes with `void(BroadcastRead)` on the handler's
  // associated executor (the system executor when it has none): at once
  // when a message or the close is waiting, else when a message is put or
  // the queue closes. Never completes on the calling thread or before the
  // initiation returns. A pending receive completes with Empty when
  // `cancel` is called, when the receiver is destroyed, or when another
  // receive is started; its handler is destroyed without being called when
  // its execution context shuts down. Defined in bus/async.hpp.
  template <class Token>
  auto async_recv(Token&& token);

  // Completes a pending asynchronous receive with Empty.
  void cancel();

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

// A new queue with room for `capacity` messages (at least 1), its first
// sending end and its first receiving end.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity);

// --- Definitions --------------------------------------------------------------

namespace detail {

// One receiving end's place in the ring.
template <class T>
struct Cursor {
  // The sequence number of the next message to read. Written under
  // Core::mutex; read without it on the empty fast path.
  std::atomic<std::uint64_t> next{0};
  // The pending asynchronous receive, under Core::mutex.
  std::shared_ptr<Waiter<T>> waiter;
};

template <class T>
struct Core {
  explicit Core(std::size_t capacity) : ring(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;  // a message was put or the queue closed
  std::vector<std::shared_ptr<const T>> ring;          // message n sits at n % size
  // The number of messages put so far; written under the mutex.
  std::atomic<std::uint64_t> tail{0};
  // Every sending end is gone; written under the mutex.
  std::atomic<bool> closed{false};
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::size_t blocked = 0;         // threads waiting in recv_for
  std::vector<Cursor<T>*> waiting;    // cursors with a pending asynchronous receive
};

namespace broadcast_impl {

// Reads the next message for a cursor; the caller holds the mutex.
template <class T>
BroadcastRead<T> read_locked(Core<T>& core, Cursor<T>& cursor) {
  const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
  const std::uint64_t size = core.ring.size();
  const std::uint64_t oldest = tail > size ? tail - size : 0;
  std::uint64_t next = cursor.next.load(std::memory_order_relaxed);
  std::uint64_t lost = 0;
  if (next < oldest) {
    lost = oldest - next;
    next = oldest;
  }
  if (next == tail) {
    return core.senders == 0 ? BroadcastRead<T>::closed() : BroadcastRead<T>::empty();
  }
  cursor.next.store(next + 1, std::memory_order_relaxed);
  return BroadcastRead<T>{BroadcastRead<T>::Status::Msg, core.ring[next % size], lost};
}

template <class T>
using Completion = std::pair<std::shared_ptr<Waiter<T>>, BroadcastRead<T>>;

// Reads for every pending asynchronous receive that has something to read
// now; the caller holds the mutex and completes them after releasing it.
template <class T>
std::vector<Completion<T>> take_ready_waiters(Core<T>& core) {
  std::vector<Completion<T>> ready;
  if (core.waiting.empty()) {
    return ready;
  }
  ready.reserve(core.waiting.size());
  std::erase_if(core.waiting, [&](Cursor<T>* c) {
    if (!c->waiter->pending()) {
      // Its context went away: leave its messages to the next read.
      c->waiter = nullptr;
      return true;
    }
    BroadcastRead<T> r = read_locked(core, *c);
    if (r.status == BroadcastRead<T>::Status::Empty) {
      return false;
    }
    ready.emplace_back(std::move(c->waiter), std::move(r));
    c->waiter = nullptr;
    return true;
  });
  return ready;
}

template <class T>
void complete_all(std::vector<Completion<T>>& ready) {
  for (auto& [waiter, read] : ready) {
    waiter->complete(std::move(read));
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
  std::vector<detail::broadcast_impl::Completion<T>> ready;
  bool wake = false;
  {
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) {
      core_->closed.store(true, std::memory_order_release);
      ready = detail::broadcast_impl::take_ready_waiters(*core_);
      wake = core_->blocked > 0;
    }
  }
  if (wake) {
    core_->readable.notify_all();
  }
  detail::broadcast_impl::complete_all(ready);
  core_.reset();
}

template <class T>
bool BroadcastSender<T>::put(std::shared_ptr<const T> msg) const {
  if (!core_) {
    return false;
  }
  auto& core = *core_;
  std::shared_ptr<const T> evicted;  // released after the lock
  std::vector<detail::broadcast_impl::Completion<T>> ready;
  bool wake = false;
  {
    std::lock_guard lock(core.mutex);
    if (core.receivers == 0) {
      return false;
    }
    const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
    std::shared_ptr<const T>& slot = core.ring[tail % core.ring.size()];
    evicted = std::exchange(slot, std::move(msg));
    core.tail.store(tail + 1, std::memory_order_release);
    ready = detail::broadcast_impl::take_ready_waiters(core);
    wake = core.blocked > 0;
  }
  if (wake) {
    core.readable.notify_all();
  }
  detail::broadcast_impl::complete_all(ready);
  return true;
}

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
  auto cursor = std::make_unique<detail::Cursor<T>>();
  std::lock_guard lock(core_->mutex);
  ++core_->receivers;
  cursor->next.store(core_->tail.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return BroadcastReceiver<T>(core_, std::move(cursor));
}

template <class T>
std::size_t BroadcastSender<T>::receiver_count() const {
  std::lock_guard lock(core_->mutex);
  return core_->receivers;
}

template <class T>
std::size_t BroadcastSender<T>::capacity() const { return core_->ring.size(); }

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
  }
  if (pending) {
    pending->complete(BroadcastRead<T>::empty());
  }
  core_.reset();
  cursor_.reset();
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
BroadcastRead<T> BroadcastReceiver<T>::recv_for(std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A year is "for ever" here and keeps the deadline from overflowing.
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365);
  timeout = std::clamp(timeout, std::chrono::nanoseconds::zero(), kLongest);
  const auto deadline = Clock::now() + timeout;
  auto& core = *core_;
  std::unique_lock lock(core.mutex);
  for (;;) {
    BroadcastRead<T> r = detail::broadcast_impl::read_locked(core, *cursor_);
    if (r.status != BroadcastRead<T>::Status::Empty || Clock::now() >= deadline) {
      return r;
    }
    ++core.blocked;
    core.readable.wait_until(lock, deadline);
    --core.blocked;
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
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity) {
  auto core = std::make_shared<detail::Core<T>>(std::max<std::size_t>(capacity, 1));
  core->senders = 1;
  BroadcastSender<T> tx(core);
  BroadcastReceiver<T> rx = tx.subscribe();
  return {std::move(tx), std::move(rx)};
}

}  // namespace brivane::bus
