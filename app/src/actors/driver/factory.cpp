// The makers of the driver cards' actors, one per kind.
#include <memory>
#include <utility>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "skelder/mock.hpp"

namespace brivane::actors {

std::shared_ptr<Actor> make_mock_monitor_actor(config::devices::MockMonitorSection section) {
  return std::make_shared<driver::DriverActor<skelder::mock::MockDriver, driver::MockHooks>>(std::move(section));
}

}  // namespace brivane::actors
