#pragma once
// Small values of the driver contract: what a connected device says it is,
// the outcome of one session step, and what the host tells a driver about a
// failure before it reconnects.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace skelder::driver {

// A monotonic instant, as the host's clock gives it.
using Instant = std::chrono::steady_clock::time_point;

// What a connected device says it is. A plain value, compared field by field.
struct DeviceIdentity {
  // The device's own identifier (serial, network or Bluetooth address, or a
  // name made from them); always present.
  std::string device;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> firmware;
  // A display label that overrides the one made from maker and model (the
  // identity's "label" field; label() is the label to show).
  std::optional<std::string> label_override;

  // An identity of the device text alone.
  explicit DeviceIdentity(std::string device_id) : device(std::move(device_id)) {}

  // The identity with one field set, replacing an earlier value.
  [[nodiscard]] DeviceIdentity with_manufacturer(std::string text) &&;
  [[nodiscard]] DeviceIdentity with_model(std::string text) &&;
  [[nodiscard]] DeviceIdentity with_firmware(std::string text) &&;
  [[nodiscard]] DeviceIdentity with_label(std::string text) &&;
  [[nodiscard]] DeviceIdentity with_manufacturer(std::string text) const&;
  [[nodiscard]] DeviceIdentity with_model(std::string text) const&;
  [[nodiscard]] DeviceIdentity with_firmware(std::string text) const&;
  [[nodiscard]] DeviceIdentity with_label(std::string text) const&;

  // The label override if set; else manufacturer and model, those present,
  // joined by one space; else the device text.
  std::string label() const;

  // DeviceIdentity { device: "x", manufacturer: Some("y"), model: None, ... }
  // with every text quoted as textfmt::quoted does.
  std::string debug_string() const;

  bool operator==(const DeviceIdentity&) const = default;
};

// The result of one session step.
enum class Activity {
  Busy,  // the step did work: step again at once
  Idle,  // nothing to do: the host pauses before the next step
};

// "busy", "idle".
std::string_view to_text(Activity activity);

// What the host tells a driver about the failure it just saw, before the
// next connect. The error is borrowed for the length of the call.
template <class E>
struct RetryInfo {
  // When the host saw the failure.
  Instant at;
  // How long the session that just ended had been connected; nothing when
  // the failure was a connect that did not succeed.
  std::optional<std::chrono::nanoseconds> uptime;
  // The connect error or the error that ended the session.
  const E& error;
  // Failed connects in a row since the last session: 1 at the first, 2 at
  // the second, ...; 0 after a session ended.
  std::uint64_t failures = 0;
};

}  // namespace skelder::driver
