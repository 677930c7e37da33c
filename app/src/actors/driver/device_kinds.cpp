/*
 * Describes four device kinds to the driver layer, each as a `DriverInfo` with its identity, role,
 * initial telemetry and shot source. The first three ignore the section and give the same answer
 * each time, with limits for raw frame capture; the trackball sets no capture and takes its fixed
 * flag from the section.
 */
#include "brivane/app/actors/driver/device_kinds.hpp"

namespace brivane::actors::driver {

// Judges by the first two characters of the label, case included: "EC01" is bulk, "ec01" is not,
// and neither is a frame without a label.
bool mevo_bulk_frame(const skelder::types::RawFrame& frame) {
  if (!frame.label) return false;
  const std::string_view label = *frame.label;
  return label.starts_with("D9") || label.starts_with("EC") || label.starts_with("EE");
}

skelder::driver::DriverInfo Kind<morvel::driver::Mevo>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "FlightScope";
  info.driver = "morvel";
  info.name = "FlightScope Mevo+ / Xi";
  info.roles = {"launch_monitor"};
  info.telemetry = {
      {"temp_c", "unknown"}, {"external_power", "unknown"}, {"tilt", "unknown"}, {"roll", "unknown"},
  };
  info.transport = "flightscope-tcp";
  skelder::driver::RawCapture wire;
  // A plain function without state, so the pointer stays valid however long the info is kept.
  wire.is_bulk = &mevo_bulk_frame;
  wire.idle_frames = 8;
  wire.shot_frames = 256;
  wire.shot_bulk_bytes = 131072;
  wire.text_payload = false;
  info.wire = wire;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = false;
  return info;
}

skelder::driver::DriverInfo Kind<quenby::driver::Omni>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "Invant";
  info.driver = "quenby";
  info.name = "Square Golf Omni";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"device_state", "unknown"}, {"zero_spin_discards", "0"}};
  info.transport = "square-ble";
  skelder::driver::RawCapture wire;
  wire.idle_frames = 64;
  wire.shot_frames = 64;
  // No `is_bulk` test is set for this device, and the bulk allowance is zero to go with it.
  wire.shot_bulk_bytes = 0;
  wire.text_payload = false;
  info.wire = wire;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds the Bluetooth link
  return info;
}

skelder::driver::DriverInfo Kind<pennick::driver::ExPutt>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "exputt";
  info.name = "ExPutt RG";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"device_state", "unknown"}};
  info.transport = "exputt-wifi";
  skelder::driver::RawCapture wire;
  wire.idle_frames = 64;
  wire.shot_frames = 64;
  wire.shot_bulk_bytes = 0;
  // Unlike the other two captures here, this one marks its payload as text.
  wire.text_payload = true;
  info.wire = wire;
  // Only this kind sets a mode; the others leave the default of `DriverInfo`.
  info.mode = skelder::types::Mode::Putting;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds the device's one connection
  return info;
}

}  // namespace brivane::actors::driver

namespace brivane::actors::driver {

skelder::driver::DriverInfo Kind<rolvast::driver::Rolvast>::info(const Section& section) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "kestrom";
  info.driver = "rolvast";
  info.name = "rolvast trackball";
  info.roles = {"launch_monitor"};
  info.telemetry = {
      {"synthetic", "true"}, {"input", "none"}, {"cpi", "unknown"}, {"profile", "none"}, {"handed", "unknown"},
  };
  // Shots from this kind are marked virtual where the other three say measured.
  info.source = skelder::types::Source::Virtual;
  // Follows the user's setting, so the flag can differ between two cards of this kind.
  info.fixed_flag = section.driver.detector.grab;
  return info;
}

}  // namespace brivane::actors::driver
