#pragma once
// The R10's Bluetooth LE link over a Bluetooth LE central: finding and
// connecting the device, the set-up of its characteristics, and the
// background relay thread ("dunmere-ble") that alone touches the central
// once the link is up. The owner reads notifications from an unbounded queue
// and writes through a bounded one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "brivane/ble/central.hpp"
#include "dunmere/client.hpp"
#include "dunmere/error.hpp"

namespace dunmere::central {

using namespace std::chrono_literals;
using brivane::ble::Bytes;
using error::IoError;

inline const brivane::ble::Uuid kNotifyUuid = brivane::ble::Uuid::from("6a4e2810-667b-11e3-949a-0800200c9a66");
inline const brivane::ble::Uuid kWriteUuid = brivane::ble::Uuid::from("6a4e2820-667b-11e3-949a-0800200c9a66");
inline constexpr std::string_view kDeviceName = "Approach R10";
inline constexpr std::uint16_t kCompanyId = 0x0087;
inline constexpr std::size_t kWriteQueue = 32;
inline constexpr std::string_view kThreadName = "dunmere-ble";
inline constexpr std::string_view kLinkEnded = "BLE background thread exited";
// The link's end when the device went (BlueZ's Connected became false, or
// the notification stream ended otherwise).
inline constexpr std::string_view kDeviceGone = "the R10 disconnected (its notification stream ended)";

// The link's time limits; tests shorten them.
struct Timing {
  std::chrono::milliseconds poll = 100ms;          // stop flag cadence
  std::chrono::milliseconds scan_window = 10s;     // auto-connect
  std::chrono::milliseconds address_scan = 5s;     // connect by address
  std::chrono::milliseconds stop_limit = 3s;       // scan stop, disconnects
  std::chrono::milliseconds worker_stop = 4s;      // waiting for the relay thread
};

// Makes the central for one attempt (BlueZ in the hub, a fake in tests);
// its failure's text becomes a Runtime error.
using CentralFactory = std::function<std::expected<brivane::ble::CentralPtr, std::string>()>;

class CentralError {
 public:
  struct Central {
    brivane::ble::Error error;
    bool operator==(const Central&) const = default;
  };
  struct NoAdapter {
    bool operator==(const NoAdapter&) const = default;
  };
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };
  struct CharacteristicNotFound {
    std::string short_name;  // "6A4E2810" or "6A4E2820"
    bool operator==(const CharacteristicNotFound&) const = default;
  };
  struct Runtime {
    std::string text;
    bool operator==(const Runtime&) const = default;
  };
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  struct Canceled {
    bool operator==(const Canceled&) const = default;
  };
  using Variant = std::variant<Central, NoAdapter, NotFound, CharacteristicNotFound, Runtime, Io, Canceled>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  CentralError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  std::string to_string() const;
  // The central's text for Central, the I/O error's for Io; none otherwise.
  std::optional<std::string> cause() const;
  bool operator==(const CentralError&) const = default;

 private:
  Variant value_;
};

// Whether a stop was asked for; an empty one never stops.
using StopFn = std::function<bool()>;

// The background thread: its job gets the worker's own stop flag.
class Worker {
 public:
  Worker() = default;
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) noexcept = default;
  ~Worker();

  static std::expected<Worker, IoError> spawn(std::string name,
                                              std::function<void(const std::atomic<bool>& stop)> job);
  // True when the thread is known to have ended; false when it was left
  // running (detached) after the timeout.
  bool stop(std::chrono::milliseconds timeout);

 private:
  struct State {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
  std::optional<std::thread> thread_;
};

// What the owner and the relay thread share.
struct LinkState {
  std::mutex mutex;
  std::condition_variable wake;  // the relay: a write or an ending
  std::condition_variable room;  // writers: room in the write queue
  std::deque<Bytes> notifications;
  bool notifications_closed = false;  // the relay has ended
  bool receiver_gone = false;         // the transport was destroyed
  struct WriteCmd {
    bool is_register = false;
    Bytes bytes;
  };
  std::deque<WriteCmd> writes;
  bool writes_closed = false;  // the relay takes no more writes
  bool stream_ended = false;   // the central's notification stream ended: the link ends
};

// The three characteristics of the link.
struct Chars {
  brivane::ble::Characteristic notify;
  brivane::ble::Characteristic reg;
  brivane::ble::Characteristic outbound;
};

std::string peripheral_address(const brivane::ble::Peripheral& p);
std::expected<Chars, CentralError> find_characteristics(const brivane::ble::Peripheral& p);

// Waits for an operation, started by `start` only when no stop is asked,
// looking at the stop at least every poll.
template <class T>
std::expected<T, CentralError> cancelable(const StopFn& stopped,
                                          const std::function<brivane::ble::Pending<brivane::ble::Result<T>>()>& start,
                                          std::chrono::milliseconds poll = 100ms);

class CentralTransport : public client::Transport {
 public:
  CentralTransport(CentralTransport&&) noexcept = default;
  CentralTransport& operator=(CentralTransport&&) noexcept = default;
  ~CentralTransport() override;

  // Finishes the set-up of a connected peripheral and starts the relay.
  static std::expected<CentralTransport, CentralError> start_background(brivane::ble::CentralPtr central,
                                                                        brivane::ble::PeripheralPtr peripheral,
                                                                        std::string address, const StopFn& stopped,
                                                                        const Timing& timing);

  // Scans for the first R10 and links it.
  static std::expected<CentralTransport, CentralError> auto_connect_with(
      const CentralFactory& factory, const StopFn& stopped, const std::function<void(std::string)>& status,
      const Timing& timing = {});
  static std::expected<CentralTransport, CentralError> auto_connect(const CentralFactory& factory,
                                                                    const Timing& timing = {});
  // Links the peripheral with this address text (any case).
  static std::expected<CentralTransport, CentralError> connect(const CentralFactory& factory, std::string_view address,
                                                               const Timing& timing = {});

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override;
  std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, IoError> write_register(std::span<const std::uint8_t> bytes) override;

  // Stops the relay; true when its thread ended within the limit.
  bool stop_worker();
  const std::string& address() const { return address_; }

 private:
  CentralTransport() = default;
  std::expected<void, IoError> queue(bool is_register, std::span<const std::uint8_t> bytes);

  std::shared_ptr<LinkState> link_;
  Worker worker_;
  std::string address_;
  Timing timing_;
};

// Whether a peripheral looks like an R10: its name exactly, else the
// company identifier in its manufacturer data.
bool is_r10(const std::optional<brivane::ble::PeripheralProperties>& props);

// ---- template ----

template <class T>
std::expected<T, CentralError> cancelable(const StopFn& stopped,
                                          const std::function<brivane::ble::Pending<brivane::ble::Result<T>>()>& start,
                                          std::chrono::milliseconds poll) {
  if (stopped && stopped()) return std::unexpected(CentralError::Canceled{});
  auto pending = start();
  for (;;) {
    if (pending.wait_for(stopped ? std::chrono::steady_clock::duration(poll) : std::chrono::hours(24))) break;
    if (stopped && stopped()) return std::unexpected(CentralError::Canceled{});
  }
  auto r = pending.get();
  if (!r) return std::unexpected(CentralError::Central{r.error()});
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

}  // namespace dunmere::central
