/*
 * Opens the system's Bluetooth central, through the factory given to set_system_central() if there
 * is one and through BlueZ otherwise.
 */
#include "brivane/ble/system.hpp"

#include <mutex>
#include <utility>

#include "brivane/ble/bluez.hpp"

namespace brivane::ble {

namespace {

std::mutex& factory_mutex() {
  static std::mutex m;
  return m;
}

CentralFactory& factory_slot() {
  static CentralFactory factory;
  return factory;
}

}  // namespace

Result<CentralPtr> open_system_central() {
  CentralFactory factory;
  {
    std::lock_guard lock(factory_mutex());
    // Copied so that the factory runs without the lock held.
    factory = factory_slot();
  }
  if (factory) return factory();
  return bluez::open();
}

void set_system_central(CentralFactory factory) {
  std::lock_guard lock(factory_mutex());
  factory_slot() = std::move(factory);
}

}  // namespace brivane::ble
