#pragma once
// The mock monitor's driver actor and device session runner, compiled once
// in src/actors/driver/kinds/local.cpp; the runner's tests drive them too.

#include "brivane/app/actors/driver/driver_actor.hpp"
#include "brivane/app/actors/driver/kinds/mock.hpp"
#include "brivane/app/actors/driver/run.hpp"

namespace brivane::actors::driver {

extern template class Run<skelder::mock::MockDriver, MockHooks>;
extern template class DriverActor<skelder::mock::MockDriver, MockHooks>;

}  // namespace brivane::actors::driver
