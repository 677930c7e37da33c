#pragma once
// The driver's view of an open device link: the client's Transport plus
// what the driver needs to cancel, time-stamp, name and release it.
// Implemented by the Bluetooth LE transport (ble::BleTransport).

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "quenby/client.hpp"
#include "quenby/error.hpp"
#include "skelder/driver/util.hpp"

namespace quenby::driver {

// The flag that makes a blocking read or write give up; a shared atomic
// boolean (copies share it).
using CancelFlag = skelder::driver::util::Stop;

class BleLink : public client::Transport {
 public:
  virtual std::string name() const = 0;
  virtual std::string address() const = 0;
  // Disconnects the device within a short limit; the link is unusable
  // afterwards, whatever the outcome.
  virtual std::expected<void, error::Error> release() = 0;
  // Installs (or, with none, removes) the flag that interrupts a blocking
  // read or write as soon as it is set.
  virtual void set_cancel(std::optional<CancelFlag> flag) = 0;
  // When the notification that read returned last arrived, if known.
  virtual std::optional<std::chrono::system_clock::time_point> received_at() const = 0;
};

}  // namespace quenby::driver
