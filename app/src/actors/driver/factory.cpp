// The makers of the driver cards' actors, one per kind.
#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"
#include "brivane/app/actors/driver/device_kinds.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/driver/link_kinds.hpp"
#include "skelder/mock.hpp"

namespace brivane::actors {

std::shared_ptr<Actor> make_mock_monitor_actor(config::devices::MockMonitorSection section) {
  return std::make_shared<driver::DriverActor<skelder::mock::MockDriver, driver::MockHooks>>(std::move(section));
}

std::shared_ptr<Actor> make_mevo_actor(config::devices::MevoSection section) {
  using D = morvel::driver::Mevo;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_openconnect_server_actor(config::outputs::OpenConnectServerSection section) {
  using D = openconnect::server::session::Server;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_openconnect_client_actor(config::outputs::OpenConnectClientSection section) {
  using D = openconnect::client::session::Client;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

std::shared_ptr<Actor> make_pureplay_actor(config::outputs::PureplaySection section) {
  using D = pureplay::connect::Connect;
  return std::make_shared<driver::DriverActor<D, driver::Kind<D>::Hooks>>(std::move(section));
}

}  // namespace brivane::actors
