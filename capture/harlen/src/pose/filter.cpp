/*
 * Smooths a value over time with a One Euro filter, a low-pass filter whose cutoff rises with
 * speed, so slow movement is steadied and fast movement lags less.
 */
#include "harlen/pose/filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace harlen::pose::filter {

double OneEuroState::apply(double value, double t) {
  const double dt = t - t_prev;
  if (primed && std::isfinite(value) && dt > 0.0 && std::isfinite(dt)) {
    const auto alpha = [dt](double fc) { return 1.0 / (1.0 + (1.0 / (2.0 * std::numbers::pi * std::max(fc, 0.000001))) / dt); };
    const double dx = (value - x_prev) / dt;
    const double dx_hat = dx_prev + alpha(d_cutoff) * (dx - dx_prev);
    const double fc = min_cutoff + beta * std::abs(dx_hat);
    const double x_hat = x_prev + alpha(fc) * (value - x_prev);
    t_prev = t;
    x_prev = x_hat;
    dx_prev = dx_hat;
    return x_hat;
  }
  // A first value, a non-finite one or a time that doesn't advance restarts the filter here.
  primed = std::isfinite(value);
  t_prev = t;
  x_prev = value;
  dx_prev = 0.0;
  return value;
}

}  // namespace harlen::pose::filter
