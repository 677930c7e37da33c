// The Pureplay cards, Connect and the Accessory link: their descriptions and
// their actors' makers. This is the one unit that compiles these kinds'
// DriverActor and device session runner.
#include "brivane/app/actors/driver/kinds/pureplay.hpp"
#include "brivane/app/actors/driver/kinds/pureplay_accessory.hpp"

#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"

namespace brivane::actors {

namespace driver {

// Assigns no roles, where the accessory below lists launch_monitor: Sink adds a shot_count row
// only for an info that has that role.
skelder::driver::DriverInfo Kind<pureplay::connect::Connect>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "pureplay";
  info.name = "Pureplay Connect";
  // The "error" row has to be declared for a card error to reach the announced actor record:
  // Sink::status republishes on an error change only when this list has the row, and "none" is the
  // text it reads as no error.
  info.telemetry = {
      {"error", "none"}, {"ready_state", "unknown"}, {"strict_mode", "off"}, {"club", "none"}, {"handed", "none"},
  };
  info.transport = "pureplay-tcp";
  info.wire = text_capture(0);
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

skelder::driver::DriverInfo Kind<pureplay::accessory::Accessory>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "Pureplay";
  info.driver = "pureplay_accessory";
  info.name = "Pureplay";
  info.roles = {"game", "launch_monitor"};
  info.namespaces = {"pureplay"};
  // These are the values before the device reports anything; missed_events is a count, so it
  // starts at "0" and not at "none".
  info.telemetry = {
      {"pairing", "none"}, {"error", "none"},    {"name", "none"},     {"club", "none"},         {"handed", "none"},
      {"hole", "none"},    {"blockers", "none"}, {"club_out", "none"}, {"missed_events", "0"}, {"pureplay", "unknown"},
  };
  info.transport = "pureplay-ws";
  // Only text_payload is set, so the frame and byte limits keep the defaults of RawCapture. With
  // it set, Sink::raw_frame keeps a payload as text if it is valid UTF-8 and as binary otherwise.
  skelder::driver::RawCapture wire;
  wire.text_payload = true;
  info.wire = wire;
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

}  // namespace driver

std::shared_ptr<Actor> make_pureplay_actor(config::outputs::PureplaySection section) {
  using D = pureplay::connect::Connect;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_pureplay_accessory_actor(config::outputs::PureplayAccessorySection section) {
  using D = pureplay::accessory::Accessory;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
