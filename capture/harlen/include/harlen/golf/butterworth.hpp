#pragma once
// Zero-phase Butterworth low-pass of one series.

#include <cstdint>
#include <expected>
#include <vector>

#include "harlen/error.hpp"

namespace harlen::golf {

// Filters forward and backward (second-order sections from the bilinear
// transform with a pre-warped cutoff), with odd reflection at both ends and
// steady-state initial conditions. The design is checked first: order 1 to 8,
// a finite sample rate and 0 < cutoff < half of it. A series of fewer than 2
// samples comes back unchanged.
std::expected<std::vector<double>, Error> filtfilt(const std::vector<double>& x, std::uint32_t order, double cutoff_hz,
                                                   double fs_hz);

}  // namespace harlen::golf
