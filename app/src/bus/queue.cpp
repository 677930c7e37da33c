#include "brivane/app/bus/queue.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace brivane::bus {

namespace detail {

// One receiving end's place in the ring.
struct Cursor {
  // The sequence number of the next message to read. Written under
  // Core::mutex; read without it on the empty fast path.
  std::atomic<std::uint64_t> next{0};
  // The pending asynchronous receive, under Core::mutex.
  std::shared_ptr<Waiter> waiter;
};

struct Core {
  explicit Core(std::size_t capacity) : ring(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;  // a message was put or the queue closed
  std::vector<MsgPtr> ring;          // message n sits at n % size
  // The number of messages put so far; written under the mutex.
  std::atomic<std::uint64_t> tail{0};
  // Every sending end is gone; written under the mutex.
  std::atomic<bool> closed{false};
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::size_t blocked = 0;         // threads waiting in recv_for
  std::vector<Cursor*> waiting;    // cursors with a pending asynchronous receive
};

namespace {

// Reads the next message for a cursor; the caller holds the mutex.
QueueRead read_locked(Core& core, Cursor& cursor) {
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
    return core.senders == 0 ? QueueRead::closed() : QueueRead::empty();
  }
  cursor.next.store(next + 1, std::memory_order_relaxed);
  return QueueRead{QueueRead::Status::Msg, core.ring[next % size], lost};
}

using Completion = std::pair<std::shared_ptr<Waiter>, QueueRead>;

// Reads for every pending asynchronous receive that has something to read
// now; the caller holds the mutex and completes them after releasing it.
std::vector<Completion> take_ready_waiters(Core& core) {
  std::vector<Completion> ready;
  if (core.waiting.empty()) {
    return ready;
  }
  ready.reserve(core.waiting.size());
  std::erase_if(core.waiting, [&](Cursor* c) {
    if (!c->waiter->pending()) {
      // Its context went away: leave its messages to the next read.
      c->waiter = nullptr;
      return true;
    }
    QueueRead r = read_locked(core, *c);
    if (r.status == QueueRead::Status::Empty) {
      return false;
    }
    ready.emplace_back(std::move(c->waiter), std::move(r));
    c->waiter = nullptr;
    return true;
  });
  return ready;
}

void complete_all(std::vector<Completion>& ready) {
  for (auto& [waiter, read] : ready) {
    waiter->complete(std::move(read));
  }
}

// Takes the cursor's pending asynchronous receive out; the caller holds the
// mutex.
std::shared_ptr<Waiter> take_waiter(Core& core, Cursor& cursor) {
  if (!cursor.waiter) {
    return nullptr;
  }
  std::erase(core.waiting, &cursor);
  return std::exchange(cursor.waiter, nullptr);
}

}  // namespace

}  // namespace detail

// --- Sending ends -------------------------------------------------------------

QueueSender::QueueSender(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

QueueSender::QueueSender(const QueueSender& other) : core_(other.core_) {
  if (core_) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
}

QueueSender& QueueSender::operator=(const QueueSender& other) {
  if (this != &other) {
    QueueSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

QueueSender& QueueSender::operator=(QueueSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

QueueSender::~QueueSender() { release(); }

void QueueSender::release() noexcept {
  if (!core_) {
    return;
  }
  std::vector<detail::Completion> ready;
  bool wake = false;
  {
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) {
      core_->closed.store(true, std::memory_order_release);
      ready = detail::take_ready_waiters(*core_);
      wake = core_->blocked > 0;
    }
  }
  if (wake) {
    core_->readable.notify_all();
  }
  detail::complete_all(ready);
  core_.reset();
}

bool QueueSender::put(MsgPtr msg) const {
  if (!core_) {
    return false;
  }
  auto& core = *core_;
  MsgPtr evicted;  // released after the lock
  std::vector<detail::Completion> ready;
  bool wake = false;
  {
    std::lock_guard lock(core.mutex);
    if (core.receivers == 0) {
      return false;
    }
    const std::uint64_t tail = core.tail.load(std::memory_order_relaxed);
    MsgPtr& slot = core.ring[tail % core.ring.size()];
    evicted = std::exchange(slot, std::move(msg));
    core.tail.store(tail + 1, std::memory_order_release);
    ready = detail::take_ready_waiters(core);
    wake = core.blocked > 0;
  }
  if (wake) {
    core.readable.notify_all();
  }
  detail::complete_all(ready);
  return true;
}

QueueReceiver QueueSender::subscribe() const {
  auto cursor = std::make_unique<detail::Cursor>();
  std::lock_guard lock(core_->mutex);
  ++core_->receivers;
  cursor->next.store(core_->tail.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return QueueReceiver(core_, std::move(cursor));
}

std::size_t QueueSender::receiver_count() const {
  std::lock_guard lock(core_->mutex);
  return core_->receivers;
}

std::size_t QueueSender::capacity() const { return core_->ring.size(); }

// --- Receiving ends -----------------------------------------------------------

QueueReceiver::QueueReceiver(std::shared_ptr<detail::Core> core, std::unique_ptr<detail::Cursor> cursor)
    : core_(std::move(core)), cursor_(std::move(cursor)) {}

QueueReceiver::QueueReceiver(QueueReceiver&& other) noexcept = default;

QueueReceiver& QueueReceiver::operator=(QueueReceiver&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
    cursor_ = std::move(other.cursor_);
  }
  return *this;
}

QueueReceiver::~QueueReceiver() { release(); }

void QueueReceiver::release() noexcept {
  if (!core_) {
    return;
  }
  std::shared_ptr<detail::Waiter> pending;
  {
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
    pending = detail::take_waiter(*core_, *cursor_);
  }
  if (pending) {
    pending->complete(QueueRead::empty());
  }
  core_.reset();
  cursor_.reset();
}

QueueRead QueueReceiver::try_recv() {
  auto& core = *core_;
  // Nothing new and still open: no need for the lock.
  if (cursor_->next.load(std::memory_order_relaxed) == core.tail.load(std::memory_order_acquire) &&
      !core.closed.load(std::memory_order_acquire)) {
    return QueueRead::empty();
  }
  std::lock_guard lock(core.mutex);
  return detail::read_locked(core, *cursor_);
}

QueueRead QueueReceiver::recv_for(std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A year is "for ever" here and keeps the deadline from overflowing.
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365);
  timeout = std::clamp(timeout, std::chrono::nanoseconds::zero(), kLongest);
  const auto deadline = Clock::now() + timeout;
  auto& core = *core_;
  std::unique_lock lock(core.mutex);
  for (;;) {
    QueueRead r = detail::read_locked(core, *cursor_);
    if (r.status != QueueRead::Status::Empty || Clock::now() >= deadline) {
      return r;
    }
    ++core.blocked;
    core.readable.wait_until(lock, deadline);
    --core.blocked;
  }
}

void QueueReceiver::cancel() {
  std::shared_ptr<detail::Waiter> pending;
  {
    std::lock_guard lock(core_->mutex);
    pending = detail::take_waiter(*core_, *cursor_);
  }
  if (pending) {
    pending->complete(QueueRead::empty());
  }
}

void QueueReceiver::arm(std::shared_ptr<detail::Waiter> waiter) {
  QueueRead now;
  std::shared_ptr<detail::Waiter> superseded;
  {
    std::lock_guard lock(core_->mutex);
    now = detail::read_locked(*core_, *cursor_);
    if (now.status == QueueRead::Status::Empty) {
      superseded = std::exchange(cursor_->waiter, waiter);
      if (!superseded) {
        core_->waiting.push_back(cursor_.get());
      }
      waiter = nullptr;
    }
  }
  if (superseded) {
    superseded->complete(QueueRead::empty());
  }
  if (waiter) {
    waiter->complete(std::move(now));
  }
}

std::pair<QueueSender, QueueReceiver> make_queue(std::size_t capacity) {
  auto core = std::make_shared<detail::Core>(std::max<std::size_t>(capacity, 1));
  core->senders = 1;
  QueueSender tx(core);
  QueueReceiver rx = tx.subscribe();
  return {std::move(tx), std::move(rx)};
}

}  // namespace brivane::bus
