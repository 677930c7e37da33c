#pragma once
// The connected Bluetooth LE link to one Omni (BleTransport), and the
// bounded, cancellable steps every Bluetooth operation of the library goes
// through.
//
// The central (brivane::ble) answers every radio operation with a pending
// result; each step here waits for one on the calling thread, under a time
// limit and, where the step is cancellable, a cancel flag looked at every
// 100 ms. Notifications of the event characteristic arrive on the central's
// own thread and go into an unbounded queue that read() drains without
// blocking.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "brivane/ble/central.hpp"
#include "quenby/error.hpp"
#include "quenby/link.hpp"

namespace quenby::transport {

namespace ble = brivane::ble;
using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using driver::CancelFlag;

// How often a cancellable step looks at its cancel flag.
inline constexpr auto kCancelPoll = 100ms;
// The limit of a characteristic read or write, and of a drop's disconnect.
inline constexpr auto kIoLimit = 5s;

// The time the Bluetooth steps are measured and paused by.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  // Pauses for the duration; with a flag, gives up as soon as it is seen
  // set (at once, then every kCancelPoll). True when canceled.
  virtual bool pause(Duration d, const CancelFlag* cancel) = 0;
  // Waits until `ready()`, the limit passes (none: no limit) or the flag is
  // seen set. `block_until` waits for readiness until an instant of the
  // steady clock and tells whether it came.
  virtual ble::WaitOutcome wait(const std::function<bool()>& ready,
                                const std::function<bool(std::chrono::steady_clock::time_point)>& block_until,
                                std::optional<Duration> limit, const CancelFlag* cancel) = 0;
};

// The steady clock of the process.
Clock& steady();

// Waits for a pending result of the central.
template <class R>
ble::WaitOutcome await(Clock& clock, const ble::Pending<R>& p, std::optional<Duration> limit,
                       const CancelFlag* cancel) {
  return clock.wait([&] { return p.ready(); },
                    [&](std::chrono::steady_clock::time_point until) { return p.wait_until(until); }, limit, cancel);
}

// A step ended by its cancel flag.
struct Canceled {
  bool operator==(const Canceled&) const = default;
};

// The outcome of a Bluetooth step: its value, canceled, or the library error.
template <class T>
using Step = std::expected<T, std::variant<Canceled, error::Error>>;

// The library error of a failed central operation under a label:
// "<label>: Bluetooth permission denied for this application" or
// "<label>: <the central's text>".
error::Error labelled(std::string_view label, const ble::Error& e);

// A time-limited step: the value, "<label>: timed out", the labelled
// central error, or canceled (only with a flag).
template <class T>
Step<T> op(Clock& clock, std::string_view label, Duration limit, ble::Pending<ble::Result<T>> p,
           const CancelFlag* cancel = nullptr) {
  switch (await(clock, p, limit, cancel)) {
    case ble::WaitOutcome::Canceled: return std::unexpected(Canceled{});
    case ble::WaitOutcome::TimedOut:
      return std::unexpected(error::Error::bluetooth(std::string(label) + ": timed out"));
    case ble::WaitOutcome::Ready: break;
  }
  auto r = p.get();
  if (!r) return std::unexpected(labelled(label, r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// Asks the central to disconnect the peripheral and waits at most the
// limit; the outcome is ignored.
void release_peripheral(Clock& clock, ble::Peripheral& peripheral, Duration limit);

// What the link shares with the central's notification and event handlers.
struct LinkState {
  std::mutex mutex;
  std::deque<std::pair<ble::Bytes, std::chrono::system_clock::time_point>> queue;
  bool pump_done = false;  // no more notifications will come
  bool closed = false;     // no further I/O on the link
  bool gone = false;       // the central reported the device disconnected
};

// The notification pump: the handlers that fill the queue, kept registered
// by their subscriptions.
struct Pump {
  ble::Subscription notifications;
  ble::Subscription events;
};

// Handlers of the pump for a link: notifications of the event
// characteristic are queued with their arrival time; the end of the stream,
// or the adapter's report that this peripheral disconnected, ends the pump.
ble::NotificationHandler notification_handler(std::shared_ptr<LinkState> state);
ble::EndHandler end_handler(std::shared_ptr<LinkState> state);
ble::EventHandler event_handler(std::shared_ptr<LinkState> state, std::string peripheral_id);

class BleTransport : public driver::BleLink {
 public:
  struct Parts {
    Clock* clock = nullptr;
    ble::CentralPtr central;  // kept while the adapter is in use
    ble::AdapterPtr adapter;
    ble::PeripheralPtr peripheral;
    std::shared_ptr<LinkState> state;
    Pump pump;
    std::string name;
    std::string address;
  };

  explicit BleTransport(Parts parts);
  BleTransport(const BleTransport&) = delete;
  BleTransport& operator=(const BleTransport&) = delete;
  // Stops the pump and, unless released or gone, disconnects (5 s).
  ~BleTransport() override;

  // Transport
  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buffer) override;
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<ble::Bytes, error::IoError> read_characteristic(std::string_view uuid) override;

  // BleLink
  std::string name() const override { return name_; }
  std::string address() const override { return address_; }
  std::expected<void, error::Error> release() override { return disconnect_within(3s); }
  void set_cancel(std::optional<CancelFlag> flag) override { cancel_ = std::move(flag); }
  std::optional<std::chrono::system_clock::time_point> received_at() const override { return last_arrival_; }

  std::expected<void, error::Error> disconnect() { return disconnect_within(5s); }
  std::expected<void, error::Error> disconnect_within(std::chrono::seconds limit);
  bool is_connected();
  // The discovered characteristic with the UUID, or "characteristic not found".
  std::expected<ble::Characteristic, error::IoError> characteristic(const ble::Uuid& uuid) const;

  bool released() const { return released_; }
  bool closed() const;
  bool gone() const;

 private:
  // A read or write under the 5-second limit and the link's cancel flag.
  template <class T>
  std::expected<T, error::IoError> io_op(std::string_view label, ble::Pending<ble::Result<T>> p);
  std::expected<void, error::IoError> usable() const;
  void stop_pump();

  Clock* clock_;
  ble::CentralPtr central_;
  ble::AdapterPtr adapter_;
  ble::PeripheralPtr peripheral_;
  std::shared_ptr<LinkState> state_;
  Pump pump_;
  std::optional<CancelFlag> cancel_;
  std::string name_;
  std::string address_;
  std::optional<std::chrono::system_clock::time_point> last_arrival_;
  bool released_ = false;
};

}  // namespace quenby::transport
