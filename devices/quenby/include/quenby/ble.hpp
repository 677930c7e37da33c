#pragma once
// Finding and connecting an Omni over Bluetooth LE: from no Bluetooth state
// to a connected, subscribed BleTransport, in a fixed sequence of
// time-limited steps that a cancel flag can interrupt, undoing what was done
// when a step fails or is canceled. One adapter handle is kept between
// attempts, so an attempt after a canceled or failed scan or connect skips
// the Bluetooth initialisation.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brivane/ble/system.hpp"
#include "quenby/transport.hpp"

namespace quenby::ble {

namespace central = brivane::ble;
using transport::BleTransport;
using transport::CancelFlag;
using transport::Canceled;
using transport::Clock;

// Makes the platform's Bluetooth LE central.
using central::CentralFactory;

// An adapter with the central it came from.
struct Scanner {
  central::CentralPtr central;
  central::AdapterPtr adapter;
  explicit operator bool() const { return adapter != nullptr; }
};

// What the connect procedure works with: the central, the clock, and the
// adapter handle parked between attempts. The process has one (`shared`);
// tests make their own.
class Env {
 public:
  Env(CentralFactory factory, Clock& clock) : factory_(std::move(factory)), clock_(&clock) {}

  // The process's: the machine's central (brivane::ble::open_system_central)
  // and the steady clock.
  static Env& shared();

  Clock& clock() { return *clock_; }
  central::Result<central::CentralPtr> make_central();
  void set_factory(CentralFactory factory);

  // Takes the parked adapter, leaving none.
  Scanner take_parked();
  // Parks the adapter unless one is parked already (then it is dropped).
  void park(Scanner scanner);
  bool has_parked();

 private:
  std::mutex mutex_;
  CentralFactory factory_;
  Clock* clock_;
  Scanner parked_;
};


// A connected link, canceled, or the error.
using Outcome = std::expected<std::unique_ptr<BleTransport>, std::variant<Canceled, error::Error>>;

// With a pin, the device whose address or Square Golf name the pin gives
// (trimmed, any ASCII case); without, the first Square Golf device found.
Outcome connect_cancelable(Env& env, const std::optional<std::string>& pin, const CancelFlag& cancel);
Outcome connect_cancelable(const std::optional<std::string>& pin, const CancelFlag& cancel);
// Never canceled: a canceled outcome is the error "connect canceled".
std::expected<std::unique_ptr<BleTransport>, error::Error> connect(Env& env, const std::optional<std::string>& pin);
std::expected<std::unique_ptr<BleTransport>, error::Error> connect(const std::optional<std::string>& pin);

// Whether the device is the one the pin asks for: its address text, or the
// Square Golf name in its local name, equals the trimmed pin ignoring ASCII
// case. The raw local name itself is never compared.
bool matches_pin(std::string_view pin, std::string_view address, std::string_view local_name);

// The device's Square Golf name, if it advertises one within the window
// (a zero window makes one query).
transport::Step<std::optional<std::string>> read_advertised_name(Clock& clock, central::Peripheral& peripheral,
                                                                 transport::Duration window,
                                                                 const CancelFlag* cancel);

// The address text of a peripheral: its advertised address, or, when that
// is all zero, the central's address of it.
std::string address_text(const central::PeripheralProperties& properties, const central::Peripheral& peripheral);

}  // namespace quenby::ble
