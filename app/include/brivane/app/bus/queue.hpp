#pragma once
// The bus queue: one bounded broadcast ring of shared messages.
//
// - Any number of sending ends (`QueueSender`, copyable) and receiving ends
//   (`QueueReceiver`, move-only, made from a sending end), usable from any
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

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "brivane/app/bus/message.hpp"

namespace brivane::bus {

// The room of the hub's bus.
inline constexpr std::size_t kBusCapacity = 1024;

// One read of a receiving end.
struct QueueRead {
  enum class Status : std::uint8_t {
    Msg,    // `msg` holds the next message
    Empty,  // nothing new yet (or the wait timed out or was cancelled)
    Closed, // every sending end is gone and nothing unread remains
  };
  Status status = Status::Empty;
  MsgPtr msg;
  // With Msg: how many messages were overwritten unread just before it.
  std::uint64_t lost = 0;

  static QueueRead empty() { return {}; }
  static QueueRead closed() { return {Status::Closed, nullptr, 0}; }
};

namespace detail {

struct Core;
struct Cursor;

// One pending asynchronous receive. `complete` hands the read to the
// waiting party (never running it on the calling thread) and does nothing
// when that already happened or the waiting party is gone.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void complete(QueueRead read) = 0;
  // Drops the waiting party without completing it (its executor is going
  // away).
  virtual void abandon() = 0;

  // False once completed or abandoned: the queue then reads nothing for it.
  bool pending() const { return pending_.load(std::memory_order_acquire); }

 protected:
  std::atomic<bool> pending_{true};
};

}  // namespace detail

class QueueReceiver;

class QueueSender {
 public:
  QueueSender(const QueueSender& other);
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(const QueueSender& other);
  QueueSender& operator=(QueueSender&& other) noexcept;
  ~QueueSender();

  // Puts the message for every receiving end; false (the message dropped)
  // when there is none. Never waits for a reader.
  bool put(MsgPtr msg) const;

  // A new receiving end that starts after the newest message.
  QueueReceiver subscribe() const;

  std::size_t receiver_count() const;
  std::size_t capacity() const;

 private:
  friend std::pair<QueueSender, QueueReceiver> make_queue(std::size_t capacity);
  explicit QueueSender(std::shared_ptr<detail::Core> core);
  void release() noexcept;

  std::shared_ptr<detail::Core> core_;
};

class QueueReceiver {
 public:
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  QueueReceiver(QueueReceiver&& other) noexcept;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept;
  // A pending asynchronous receive completes with Empty.
  ~QueueReceiver();

  // The next message without waiting.
  QueueRead try_recv();

  // The next message, waiting for one at most `timeout`; Empty when none
  // came in time.
  QueueRead recv_for(std::chrono::nanoseconds timeout);

  // Waits asynchronously; completes with `void(QueueRead)` on the handler's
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
  void arm(std::shared_ptr<detail::Waiter> waiter);

 private:
  friend class QueueSender;
  QueueReceiver(std::shared_ptr<detail::Core> core, std::unique_ptr<detail::Cursor> cursor);
  void release() noexcept;

  std::shared_ptr<detail::Core> core_;
  std::unique_ptr<detail::Cursor> cursor_;
};

// A new queue with room for `capacity` messages (at least 1), its first
// sending end and its first receiving end.
std::pair<QueueSender, QueueReceiver> make_queue(std::size_t capacity = kBusCapacity);

}  // namespace brivane::bus
