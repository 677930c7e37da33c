#pragma once
// Ball flight and ground physics: everything at once.

#include "ovitra/aero.hpp"
#include "ovitra/air.hpp"
#include "ovitra/contact.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/rk4.hpp"
#include "ovitra/root.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/trajectory.hpp"
#include "ovitra/vec3.hpp"
