#pragma once
// The Bluetooth LE central of Linux: BlueZ's D-Bus API (org.bluez Adapter1,
// Device1, GattService1, GattCharacteristic1 and the object manager) through
// sdbus-c++, with one connection and its event-loop thread per central.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "brivane/ble/central.hpp"

namespace brivane::ble::bluez {

struct Options {
  // None: the system bus; else a D-Bus address ("unix:path=...").
  std::optional<std::string> bus_address;
  // The bus name of the Bluetooth service.
  std::string service = "org.bluez";
};

// Connects to the bus and starts the event loop; the error's text when the
// bus cannot be reached.
std::expected<CentralPtr, Error> open(const Options& options = {});

}  // namespace brivane::ble::bluez
