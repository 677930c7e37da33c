// The cards of the local inputs, the mock monitor and the trackball: their
// descriptions and their actors' makers. This is the one unit that compiles
// these kinds' DriverActor and device session runner.
#include "brivane/app/actors/driver/kinds/mock_actor.hpp"
#include "brivane/app/actors/driver/kinds/trackball.hpp"

#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"

namespace brivane::actors {

namespace driver {

// The mock's actor and runner, which the runner tests use as well.
template class Run<skelder::mock::MockDriver, MockHooks>;
template class DriverActor<skelder::mock::MockDriver, MockHooks>;

skelder::driver::DriverInfo Kind<skelder::mock::MockDriver>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "mock";
  info.name = "Mock launch monitor";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"radar_mode", "idle"}, {"tracking_mode", "unknown"}};
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;  // holds no device or port
  return info;
}

skelder::driver::DriverInfo Kind<rolvast::driver::Rolvast>::info(const Section& section) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "kestrom";
  info.driver = "rolvast";
  info.name = "rolvast trackball";
  info.roles = {"launch_monitor"};
  info.telemetry = {
      {"synthetic", "true"}, {"input", "none"}, {"cpi", "unknown"}, {"profile", "none"}, {"handed", "unknown"},
  };
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = section.driver.detector.grab;
  return info;
}

}  // namespace driver

std::shared_ptr<Actor> make_mock_monitor_actor(config::devices::MockMonitorSection section) {
  using D = skelder::mock::MockDriver;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_trackball_actor(config::devices::TrackballSection section) {
  using D = rolvast::driver::Rolvast;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
