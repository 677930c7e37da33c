#pragma once
// A small channel between threads: any number of senders, one receiver.
//
// A channel has a capacity. With room for N > 0 values a send waits only
// while N values are queued. With capacity 0 it is a rendezvous: a send waits
// until the receiver has taken that very value.
//
// Each side notices when the other is gone. A receive reports
// `Disconnected` once every sender is gone and nothing is queued, which is
// how a receiver learns that a worker thread ended without sending. A send
// fails, handing the value back, once the receiver is gone; values still
// queued when the receiver goes are destroyed at once, so that something
// like an open connection is released rather than kept by a queue nobody
// reads.
//
// Senders are copyable, the receiver is move-only; a side that was moved
// from may only be destroyed or assigned to.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace skelder::channel {

enum class RecvError {
  Timeout,       // nothing arrived in time; senders remain
  Disconnected,  // every sender is gone and nothing is queued
};

// A failed send gives the value back to the caller.
template <class T>
struct SendError {
  T value;
};

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable readable;  // a value arrived or the senders left
  std::condition_variable writable;  // room, a value taken, or receiver left
  std::deque<std::pair<std::uint64_t, T>> queue;  // (ticket, value)
  const std::size_t capacity;
  std::uint64_t pushed = 0;  // tickets handed out
  std::uint64_t taken = 0;   // values the receiver took (in ticket order)
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value, waiting while the channel is full; on a rendezvous
  // channel waits until the receiver took it. Fails, giving the value back,
  // when the receiver is gone (also when it goes during the wait and before
  // it took the value).
  std::expected<void, SendError<T>> send(T value) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    const std::size_t room = s.capacity == 0 ? 1 : s.capacity;
    s.writable.wait(lock, [&] { return !s.receiver_alive || s.queue.size() < room; });
    if (!s.receiver_alive) {
      return std::unexpected(SendError<T>{std::move(value)});
    }
    const std::uint64_t ticket = s.pushed++;
    s.queue.emplace_back(ticket, std::move(value));
    s.readable.notify_one();
    if (s.capacity > 0) {
      return {};
    }
    s.writable.wait(lock, [&] { return !s.receiver_alive || s.taken > ticket; });
    if (s.taken > ticket) {
      return {};
    }
    // The receiver left before taking it: the value is still queued.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
      if (it->first == ticket) {
        T back = std::move(it->second);
        s.queue.erase(it);
        return std::unexpected(SendError<T>{std::move(back)});
      }
    }
    return {};  // not reached: an untaken value stays queued
  }

  // Queues the value only if that needs no waiting; on a rendezvous channel
  // this never succeeds. Fails, giving the value back, when the channel is
  // full or the receiver is gone.
  std::expected<void, SendError<T>> try_send(T value) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (!s.receiver_alive || s.capacity == 0 || s.queue.size() >= s.capacity) {
      return std::unexpected(SendError<T>{std::move(value)});
    }
    s.queue.emplace_back(s.pushed++, std::move(value));
    s.readable.notify_one();
    return {};
  }

  // True while the receiver exists.
  bool receiver_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make(std::size_t capacity);

  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void release() noexcept {
    if (!state_) {
      return;
    }
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->readable.notify_all();
      }
    }
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Waits for the next value; Disconnected once every sender is gone and
  // nothing is left.
  std::expected<T, RecvError> recv() {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.readable.wait(lock, [&] { return !s.queue.empty() || s.senders == 0; });
    return take(lock);
  }

  // As recv, but gives up with Timeout after the duration.
  template <class Rep, class Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!s.readable.wait_for(lock, timeout, [&] { return !s.queue.empty() || s.senders == 0; })) {
      return std::unexpected(RecvError::Timeout);
    }
    return take(lock);
  }

  // Takes a queued value without waiting; Timeout when none is queued.
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make(std::size_t capacity);

  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  std::expected<T, RecvError> take(std::unique_lock<std::mutex>&) {
    auto& s = *state_;
    if (s.queue.empty()) {
      return std::unexpected(s.senders == 0 ? RecvError::Disconnected : RecvError::Timeout);
    }
    T value = std::move(s.queue.front().second);
    s.queue.pop_front();
    ++s.taken;
    s.writable.notify_all();
    return value;
  }

  void release() noexcept {
    if (!state_) {
      return;
    }
    std::deque<std::pair<std::uint64_t, T>> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      // Values of waiting rendezvous senders go back to them; buffered values
      // have nobody left to read them.
      if (state_->capacity > 0) {
        dropped.swap(state_->queue);
      }
      state_->writable.notify_all();
    }
    state_.reset();
    // `dropped` is destroyed here, outside the lock.
  }

  std::shared_ptr<detail::State<T>> state_;
};

// A new channel with room for `capacity` values; 0 makes a rendezvous.
template <class T>
std::pair<Sender<T>, Receiver<T>> make(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace skelder::channel
