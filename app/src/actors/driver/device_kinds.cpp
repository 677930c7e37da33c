#include "brivane/app/actors/driver/device_kinds.hpp"

namespace brivane::actors::driver {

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

}  // namespace brivane::actors::driver
