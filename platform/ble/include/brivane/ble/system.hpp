#pragma once
// The machine's Bluetooth LE central, as every Bluetooth client of the
// process reaches it: BlueZ on the system bus, unless another factory was
// put in its place (tests, or another platform's stack).

#include <functional>

#include "brivane/ble/central.hpp"

namespace brivane::ble {

using CentralFactory = std::function<Result<CentralPtr>()>;

// A central from the installed factory, else BlueZ on the system bus.
Result<CentralPtr> open_system_central();

// Puts `factory` in place of the platform's central for the whole process;
// an empty factory brings BlueZ back.
void set_system_central(CentralFactory factory);

}  // namespace brivane::ble
