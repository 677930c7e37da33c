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
namespace {

// The driver actor of the kind whose driver type is D, with the kind's hooks.
template <class D, class H = typename driver::Kind<D>::Hooks>
std::shared_ptr<Actor> make_driver_actor(typename driver::Kind<D>::Section section) {
  // D can't be deduced, because the section's type is looked up through Kind<D>, so each maker
  // below has to name its driver type. H falls back to Kind<D>::Hooks when it isn't given. The
  // concrete actor is returned as a shared_ptr<Actor>, which is all a caller of the makers sees.
  return std::make_shared<driver::DriverActor<D, H>>(std::move(section));
}

}  // namespace

// The section comes in by value and is moved on at each step, so a caller that still needs its own
// passes a copy.
std::shared_ptr<Actor> make_mock_monitor_actor(config::devices::MockMonitorSection section) {
  return make_driver_actor<skelder::mock::MockDriver>(std::move(section));
}

std::shared_ptr<Actor> make_mevo_actor(config::devices::MevoSection section) {
  return make_driver_actor<morvel::driver::Mevo>(std::move(section));
}

std::shared_ptr<Actor> make_r10_actor(config::devices::R10Section section) {
  return make_driver_actor<dunmere::driver::R10>(std::move(section));
}

// The section is named for Square and the driver type is Omni: the pairing is fixed here, and a
// section that doesn't convert to Kind<D>::Section fails to compile.
std::shared_ptr<Actor> make_square_actor(config::devices::SquareSection section) {
  return make_driver_actor<quenby::driver::Omni>(std::move(section));
}

std::shared_ptr<Actor> make_exputt_actor(config::devices::ExPuttSection section) {
  return make_driver_actor<pennick::driver::ExPutt>(std::move(section));
}

std::shared_ptr<Actor> make_trackball_actor(config::devices::TrackballSection section) {
  return make_driver_actor<rolvast::driver::Rolvast>(std::move(section));
}

// From here on the sections come from config::outputs instead of config::devices, but the actors
// are built the same way.
std::shared_ptr<Actor> make_openconnect_server_actor(config::outputs::OpenConnectServerSection section) {
  return make_driver_actor<openconnect::server::session::Server>(std::move(section));
}

std::shared_ptr<Actor> make_openconnect_client_actor(config::outputs::OpenConnectClientSection section) {
  return make_driver_actor<openconnect::client::session::Client>(std::move(section));
}

std::shared_ptr<Actor> make_pureplay_actor(config::outputs::PureplaySection section) {
  return make_driver_actor<pureplay::connect::Connect>(std::move(section));
}

std::shared_ptr<Actor> make_pureplay_accessory_actor(config::outputs::PureplayAccessorySection section) {
  return make_driver_actor<pureplay::accessory::Accessory>(std::move(section));
}

}  // namespace brivane::actors
