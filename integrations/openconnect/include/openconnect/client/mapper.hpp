#pragma once
// Turns an output shot into the Open Connect shot message, converting the
// bus's unit-carrying values into miles per hour, yards and millimetres.

#include "openconnect/client/api.hpp"
#include "openconnect/client/shot.hpp"

namespace brivane::openconnect::client::mapper {

// Absent values are written as 0; the carry is left out without the own
// flight's carry. TotalSpin and SpinAxis are always computed from the back-
// and side-spin components, never copied from the launch.
api::GsProMessage map_shot(const shot::OutputShot& shot);

}  // namespace brivane::openconnect::client::mapper
