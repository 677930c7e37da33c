// The cards of the WiFi launch monitors, the radar and the ExPutt: their
// descriptions and their actors' makers. This is the one unit that compiles
// these kinds' DriverActor and device session runner.
#include "brivane/app/actors/driver/kinds/mevo.hpp"
#include "brivane/app/actors/driver/kinds/exputt.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"

namespace brivane::actors {

namespace driver {

// Tells bulk frames by the first two characters of the label, case-sensitively: "D9 x" is bulk,
// "d9 x" and "E9" are not. A label shorter than two characters never matches.
bool mevo_bulk_frame(const skelder::types::RawFrame& frame) {
  // Has to come before the dereference below, since the label is optional; a frame without one
  // counts as not bulk.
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
  // Sink::raw_frame classifies a frame before it moves the label into the record, so this test
  // still finds the label in place.
  wire.is_bulk = &mevo_bulk_frame;
  wire.idle_frames = 8;
  wire.shot_frames = 256;
  // 128 × 1024 bytes. The ExPutt below sets 0 and names no bulk test.
  wire.shot_bulk_bytes = 131072;
  wire.text_payload = false;
  info.wire = wire;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = false;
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
  // Asks for text records; a payload that isn't valid UTF-8 is still kept as binary by
  // Sink::raw_frame.
  wire.text_payload = true;
  info.wire = wire;
  // A mode set here wins over the sink's turn mode in Sink::shot_mode, so each shot opened on this
  // card is recorded as putting.
  info.mode = skelder::types::Mode::Putting;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds the device's one connection
  return info;
}

}  // namespace driver

std::shared_ptr<Actor> make_mevo_actor(config::devices::MevoSection section) {
  using D = morvel::driver::Mevo;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_exputt_actor(config::devices::ExPuttSection section) {
  using D = pennick::driver::ExPutt;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
