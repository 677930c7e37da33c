#pragma once
// A small Bluetooth LE central: adapters, scanning, peripherals with their
// advertised properties, connections, GATT discovery, reads, writes and
// notifications.
//
// Every operation that talks to the radio returns a Pending result at once;
// the caller decides how long to wait and whether a stop flag abandons the
// wait (see wait() in pending.hpp). An abandoned operation runs on inside the
// central and its result is dropped. Notifications and adapter events are
// delivered to handlers on the central's own thread; a handler must not block
// and must not wait on a Pending of the same central.
//
// Implementations: bluez::open (bluez.hpp) over BlueZ's D-Bus API, and
// fake::FakeCentral (fake_central.hpp) for tests.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ble/pending.hpp"

namespace brivane::ble {

using Bytes = std::vector<std::uint8_t>;

// What went wrong in the central. Only the kind tells errors apart; the
// message is the central's own text.
enum class ErrorKind {
  Failed,            // anything not listed below
  PermissionDenied,  // the program may not use Bluetooth
  NotConnected,      // the peripheral is not (or no longer) connected
  NotFound,          // no such adapter, peripheral or characteristic
  NotSupported,      // the operation or property is not offered
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string message;

  bool permission_denied() const { return kind == ErrorKind::PermissionDenied; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// A 128-bit UUID, bytes in the order they are written.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // "6a4e2810-667b-11e3-949a-0800200c9a66", any case; none when malformed.
  static std::optional<Uuid> parse(std::string_view text);
  // A literal known to be well formed; aborts otherwise.
  static Uuid from(std::string_view text);
  // A 16-bit SIG UUID on the Bluetooth base UUID.
  static Uuid from_short(std::uint16_t value);
  // Lower case, 8-4-4-4-12.
  std::string to_string() const;

  auto operator<=>(const Uuid&) const = default;
};

// A 48-bit device address, most significant byte first (as written).
struct Address {
  std::array<std::uint8_t, 6> bytes{};

  // "AA:BB:CC:DD:EE:FF", any case; none when malformed.
  static std::optional<Address> parse(std::string_view text);
  // Upper case, colon separated, 17 characters.
  std::string to_string() const;
  bool is_zero() const;

  auto operator<=>(const Address&) const = default;
};

enum class AdapterState { Unknown, PoweredOn, PoweredOff };

// What a peripheral advertises, as far as the central knows it.
struct PeripheralProperties {
  Address address;
  std::optional<std::string> local_name;
  // Manufacturer-specific data by Bluetooth company identifier.
  std::map<std::uint16_t, Bytes> manufacturer_data;
  std::vector<Uuid> services;
  std::optional<std::int16_t> rssi;
  bool connected = false;

  bool operator==(const PeripheralProperties&) const = default;
};

// GATT characteristic property flags.
namespace props {
inline constexpr std::uint32_t broadcast = 0x01;
inline constexpr std::uint32_t read = 0x02;
inline constexpr std::uint32_t write_without_response = 0x04;
inline constexpr std::uint32_t write = 0x08;
inline constexpr std::uint32_t notify = 0x10;
inline constexpr std::uint32_t indicate = 0x20;
inline constexpr std::uint32_t authenticated_signed_writes = 0x40;
inline constexpr std::uint32_t extended_properties = 0x80;
}  // namespace props

struct Characteristic {
  Uuid uuid;
  Uuid service_uuid;
  std::uint32_t properties = 0;  // props:: flags
  std::vector<Uuid> descriptors;
  // The central's own name for this characteristic (a D-Bus object path for
  // BlueZ); tells apart two characteristics with the same UUID.
  std::string handle;

  bool has(std::uint32_t flag) const { return (properties & flag) != 0; }
  bool operator==(const Characteristic&) const = default;
};

enum class WriteType { WithResponse, WithoutResponse };

struct Notification {
  Uuid uuid;  // the notifying characteristic
  Bytes value;
};

// What an adapter tells about its peripherals.
struct CentralEvent {
  enum class Kind { DeviceDiscovered, DeviceUpdated, DeviceConnected, DeviceDisconnected };
  Kind kind = Kind::DeviceUpdated;
  std::string peripheral_id;  // Peripheral::id()
};

// Keeps a handler registered; destroying or resetting it unregisters the
// handler, after which the handler is never called again (also when it is
// running on another thread at that moment: the reset waits for it, unless it
// is called from inside the handler itself).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::move(o.cancel_);
      o.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

using NotificationHandler = std::function<void(const Notification&)>;
// Called once when the notification stream ends (the connection went).
using EndHandler = std::function<void()>;
using EventHandler = std::function<void(const CentralEvent&)>;

class Peripheral {
 public:
  virtual ~Peripheral() = default;

  // Stable for as long as the central knows the peripheral.
  virtual std::string id() const = 0;
  // The device address (also for a peripheral whose advertisement carries none).
  virtual Address address() const = 0;

  // The advertised properties; none when the central has none.
  virtual Pending<Result<std::optional<PeripheralProperties>>> properties() = 0;

  virtual Pending<Result<void>> connect() = 0;
  virtual Pending<Result<void>> disconnect() = 0;
  virtual Pending<Result<bool>> is_connected() = 0;

  // Finds the services and their characteristics of a connected peripheral.
  virtual Pending<Result<void>> discover_services() = 0;
  // The characteristics found by the last discovery, in a stable order
  // (by service, then by characteristic); empty before any.
  virtual std::vector<Characteristic> characteristics() const = 0;

  virtual Pending<Result<Bytes>> read(const Characteristic& c) = 0;
  // One characteristic write with exactly these bytes; completes when done
  // (for a write without response: when handed to the controller).
  virtual Pending<Result<void>> write(const Characteristic& c, const Bytes& value, WriteType type) = 0;
  // Turns notifications (or indications) of the characteristic on or off.
  virtual Pending<Result<void>> subscribe(const Characteristic& c) = 0;
  virtual Pending<Result<void>> unsubscribe(const Characteristic& c) = 0;

  // Opens a stream of the peripheral's notifications (of every subscribed
  // characteristic). `on_end` runs once when the connection ends or the
  // central goes; nothing is delivered after it.
  virtual Result<Subscription> notifications(NotificationHandler on_notification, EndHandler on_end) = 0;
};

using PeripheralPtr = std::shared_ptr<Peripheral>;

class Adapter {
 public:
  virtual ~Adapter() = default;

  // "hci0" and the like.
  virtual std::string id() const = 0;
  virtual Pending<Result<AdapterState>> state() = 0;

  // Scans for every advertising peripheral (no filter).
  virtual Pending<Result<void>> start_scan() = 0;
  virtual Pending<Result<void>> stop_scan() = 0;

  // The peripherals the adapter knows (seen while scanning, paired or
  // connected), in a stable order.
  virtual Pending<Result<std::vector<PeripheralPtr>>> peripherals() = 0;

  // The adapter's events: peripherals discovered, updated, connected and
  // disconnected.
  virtual Result<Subscription> events(EventHandler on_event) = 0;
};

using AdapterPtr = std::shared_ptr<Adapter>;

// The entry point: one per process or per test.
class Central {
 public:
  virtual ~Central() = default;
  virtual Pending<Result<std::vector<AdapterPtr>>> adapters() = 0;
};

using CentralPtr = std::shared_ptr<Central>;

// Whether `c` is among `chars`, first match in order by UUID.
const Characteristic* find_characteristic(const std::vector<Characteristic>& chars, const Uuid& uuid);

}  // namespace brivane::ble
