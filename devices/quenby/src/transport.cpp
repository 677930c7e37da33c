/*
 * Carries the device link over Bluetooth LE, with blocking calls on top of asynchronous
 * operations. Handlers called by the Bluetooth library fill a queue in the shared LinkState under
 * its mutex, and read() takes one notification at a time from it. Writes and characteristic reads
 * go through io_op(), which waits with a limit and an optional cancel flag. In LinkState,
 * pump_done means nothing more will be queued, closed means the link is unusable, and gone means
 * the device itself has disconnected.
 */
#include "quenby/transport.hpp"

#include <algorithm>
#include <thread>

#include "quenby/protocol.hpp"

namespace quenby::transport {

namespace {

using error::IoError;
using error::IoKind;

class SteadyClock : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }

  // Returns true if canceled and false once the time is up. With a flag it sleeps in slices of at
  // most kCancelPoll, which bounds how late a stop is noticed.
  bool pause(Duration d, const CancelFlag* cancel) override {
    const auto until = now() + d;
    for (;;) {
      if (cancel && cancel->is_stopped()) return true;
      const auto left = until - now();
      if (left <= Duration::zero()) return false;
      std::this_thread::sleep_for(cancel ? std::min<Duration>(left, kCancelPoll) : left);
    }
  }

  ble::WaitOutcome wait(const std::function<bool()>& ready,
                        const std::function<bool(std::chrono::steady_clock::time_point)>& block_until,
                        std::optional<Duration> limit, const CancelFlag* cancel) override {
    const auto start = now();
    for (;;) {
      // Readiness is tested first, so an operation that has completed counts as done even if the
      // flag is set or the limit has passed.
      if (ready()) return ble::WaitOutcome::Ready;
      if (cancel && cancel->is_stopped()) return ble::WaitOutcome::Canceled;
      const auto t = now();
      if (limit && t - start >= *limit) return ble::WaitOutcome::TimedOut;
      // Without a flag nothing needs polling, so the hour is just a long slice; the loop starts
      // another when it ends.
      auto until = t + (cancel ? Duration(kCancelPoll) : Duration(std::chrono::hours(1)));
      if (limit) until = std::min(until, start + *limit);
      if (block_until(until)) return ble::WaitOutcome::Ready;
    }
  }
};

IoError io_error(IoKind kind, std::string_view label, std::string_view what) {
  return IoError{kind, std::string(label) + std::string(what)};
}

}  // namespace

Clock& steady() {
  static SteadyClock clock;
  return clock;
}

error::Error labelled(std::string_view label, const ble::Error& e) {
  // The fixed text replaces the library's own message, whatever that says.
  if (e.permission_denied()) {
    return error::Error::bluetooth(std::string(label) + ": Bluetooth permission denied for this application");
  }
  return error::Error::bluetooth(std::string(label) + ": " + e.message);
}

void release_peripheral(Clock& clock, ble::Peripheral& peripheral, Duration limit) {
  (void)await(clock, peripheral.disconnect(), limit, nullptr);
}

// --- The pump -------------------------------------------------------------------------

ble::NotificationHandler notification_handler(std::shared_ptr<LinkState> state) {
  const ble::Uuid event = ble::Uuid::from(protocol::kEventChar);
  return [state = std::move(state), event](const ble::Notification& n) {
    if (n.uuid != event) return;
    // Taken before the lock, so waiting for a reader does not shift the arrival time.
    const auto at = std::chrono::system_clock::now();
    std::lock_guard lock(state->mutex);
    // Nothing may be added after the end, or a read() that has already returned 0 would be
    // followed by data.
    if (!state->pump_done) state->queue.emplace_back(n.value, at);
  };
}

// The end of the stream closes the link but does not set gone: the device may still be connected,
// so the destructor still asks for a disconnect.
ble::EndHandler end_handler(std::shared_ptr<LinkState> state) {
  return [state = std::move(state)] {
    std::lock_guard lock(state->mutex);
    if (state->pump_done) return;
    state->pump_done = true;
    state->closed = true;
  };
}

ble::EventHandler event_handler(std::shared_ptr<LinkState> state, std::string peripheral_id) {
  return [state = std::move(state), id = std::move(peripheral_id)](const ble::CentralEvent& e) {
    if (e.kind != ble::CentralEvent::Kind::DeviceDisconnected || e.peripheral_id != id) return;
    // Also after the notification stream ended: the device is gone either
    // way, and needs no disconnect request.
    std::lock_guard lock(state->mutex);
    state->pump_done = true;
    state->gone = true;
    state->closed = true;
  };
}

// --- The link ---------------------------------------------------------------------------

BleTransport::BleTransport(Parts parts)
    : clock_(parts.clock ? parts.clock : &steady()),
      central_(std::move(parts.central)),
      adapter_(std::move(parts.adapter)),
      peripheral_(std::move(parts.peripheral)),
      state_(std::move(parts.state)),
      pump_(std::move(parts.pump)),
      name_(std::move(parts.name)),
      address_(std::move(parts.address)) {}

// The pump stops first, so no handler runs during the disconnect. A released link or a departed
// device needs no request.
BleTransport::~BleTransport() {
  stop_pump();
  if (released_ || gone()) return;
  release_peripheral(*clock_, *peripheral_, kIoLimit);
}

void BleTransport::stop_pump() {
  // Unregistering waits for a handler that is running, outside our lock.
  pump_.notifications.reset();
  // The handlers lock the same mutex, so unregistering while holding it would deadlock.
  pump_.events.reset();
  std::lock_guard lock(state_->mutex);
  // Also covers a stream whose end handler never ran; read() then returns 0 after the queue is
  // empty instead of reporting would-block for good.
  state_->pump_done = true;
}

bool BleTransport::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

bool BleTransport::gone() const {
  std::lock_guard lock(state_->mutex);
  return state_->gone;
}

// Checked before writes and characteristic reads. read() does not call it, so notifications queued
// before a loss can still be fetched.
std::expected<void, IoError> BleTransport::usable() const {
  if (released_ || closed()) return std::unexpected(IoError{IoKind::NotConnected, "device disconnected"});
  return {};
}

template <class T>
std::expected<T, IoError> BleTransport::io_op(std::string_view label, ble::Pending<ble::Result<T>> p) {
  const CancelFlag* cancel = cancel_ ? &*cancel_ : nullptr;
  switch (await(*clock_, p, Duration(kIoLimit), cancel)) {
    case ble::WaitOutcome::TimedOut: return std::unexpected(io_error(IoKind::TimedOut, label, ": timed out"));
    case ble::WaitOutcome::Canceled: return std::unexpected(io_error(IoKind::Interrupted, label, ": canceled"));
    case ble::WaitOutcome::Ready: break;
  }
  // The result may be taken only after Ready; the other outcomes have returned above with the
  // operation unfinished.
  auto r = p.get();
  if (!r) return std::unexpected(io_error(IoKind::Other, label, ": " + r.error().message));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

std::expected<ble::Characteristic, IoError> BleTransport::characteristic(const ble::Uuid& uuid) const {
  const auto all = peripheral_->characteristics();
  if (const auto* c = ble::find_characteristic(all, uuid)) return *c;
  return std::unexpected(IoError{IoKind::NotFound, "characteristic not found"});
}

std::expected<ble::Bytes, IoError> BleTransport::read_characteristic(std::string_view uuid) {
  if (auto u = usable(); !u) return std::unexpected(std::move(u.error()));
  const auto parsed = ble::Uuid::parse(uuid);
  if (!parsed) return std::unexpected(IoError{IoKind::NotFound, "characteristic not found"});
  auto c = characteristic(*parsed);
  if (!c) return std::unexpected(std::move(c.error()));
  return io_op("read", peripheral_->read(*c));
}

std::expected<void, IoError> BleTransport::write(std::span<const std::uint8_t> bytes) {
  if (auto u = usable(); !u) return u;
  static const ble::Uuid command = ble::Uuid::from(protocol::kCommandChar);
  auto c = characteristic(command);
  if (!c) return std::unexpected(std::move(c.error()));
  return io_op("write", peripheral_->write(*c, ble::Bytes(bytes.begin(), bytes.end()), ble::WriteType::WithResponse));
}

// An empty queue gives would-block while the link is up and 0 once the pump is done. A
// notification longer than the buffer is cut and the rest dropped: 100 bytes read into 64 lose 36.
std::expected<std::size_t, IoError> BleTransport::read(std::span<std::uint8_t> buffer) {
  std::pair<ble::Bytes, std::chrono::system_clock::time_point> item;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) {
      if (state_->pump_done) return 0;
      return std::unexpected(IoError::would_block("no notification"));
    }
    item = std::move(state_->queue.front());
    state_->queue.pop_front();
  }
  last_arrival_ = item.second;
  const std::size_t n = std::min(buffer.size(), item.first.size());
  std::copy_n(item.first.begin(), n, buffer.begin());
  return n;
}

// The link counts as released even when the request fails, so a second call returns success
// without any Bluetooth traffic.
std::expected<void, error::Error> BleTransport::disconnect_within(std::chrono::seconds limit) {
  if (released_) return {};
  std::expected<void, error::Error> outcome;
  if (!gone()) {
    auto r = op(*clock_, "disconnect", limit, peripheral_->disconnect());
    if (!r) outcome = std::unexpected(std::get<error::Error>(std::move(r.error())));
  }
  released_ = true;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  stop_pump();
  return outcome;
}

// A timeout or an error of the query counts as not connected.
bool BleTransport::is_connected() {
  if (released_ || closed()) return false;
  auto p = peripheral_->is_connected();
  if (await(*clock_, p, Duration(kIoLimit), nullptr) != ble::WaitOutcome::Ready) return false;
  auto r = p.get();
  return r && *r;
}

}  // namespace quenby::transport
