/*
 * Builds the description of the mock launch monitor's card; the section isn't read, so every
 * configuration gets the same driver, name, roles and starting telemetry.
 */
#include "brivane/app/actors/driver/kinds.hpp"

namespace brivane::actors::driver {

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

}  // namespace brivane::actors::driver
