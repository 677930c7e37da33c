// The cards of the Bluetooth LE launch monitors, the R10 and the Omni: their
// descriptions and their actors' makers. This is the one unit that compiles
// these kinds' DriverActor and device session runner.
#include "brivane/app/actors/driver/kinds/r10.hpp"
#include "brivane/app/actors/driver/kinds/square.hpp"

#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"

namespace brivane::actors {

namespace driver {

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
  wire.shot_bulk_bytes = 0;
  wire.text_payload = false;
  info.wire = wire;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds the Bluetooth link
  return info;
}

}  // namespace driver

std::shared_ptr<Actor> make_r10_actor(config::devices::R10Section section) {
  using D = dunmere::driver::R10;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_square_actor(config::devices::SquareSection section) {
  using D = quenby::driver::Omni;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
