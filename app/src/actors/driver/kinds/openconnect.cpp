// The Open Connect cards, the server and the client: their descriptions and
// their actors' makers. This is the one unit that compiles these kinds'
// DriverActor and device session runner.
#include "brivane/app/actors/driver/kinds/openconnect_server.hpp"
#include "brivane/app/actors/driver/kinds/openconnect_client.hpp"

#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"

namespace brivane::actors {

namespace driver {

skelder::driver::DriverInfo Kind<openconnect::server::session::Server>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "openconnect_server";
  info.name = "Open Connect";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"ball_detected", "unknown"}};
  info.transport = "openconnect-json";
  info.wire = text_capture(16);
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds its listening port
  return info;
}

skelder::driver::DriverInfo Kind<openconnect::client::session::Client>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "openconnect_client";
  info.name = "Open Connect";
  info.telemetry = {
      {"monitor_ready", "unknown"}, {"response", "none"}, {"club", "none"}, {"handed", "none"}, {"error", "none"},
  };
  info.transport = "openconnect-tcp";
  info.wire = text_capture(0);
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

}  // namespace driver

std::shared_ptr<Actor> make_openconnect_server_actor(config::outputs::OpenConnectServerSection section) {
  using D = openconnect::server::session::Server;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_openconnect_client_actor(config::outputs::OpenConnectClientSection section) {
  using D = openconnect::client::session::Client;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
