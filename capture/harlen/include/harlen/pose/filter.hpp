#pragma once
// The One Euro filter of one value, for smoothing from frame to frame: the
// tracker's and the live worker's keypoint coordinates and the live
// posture's angles each run on one.

#include "harlen/pose/runtime.hpp"

namespace harlen::pose::filter {

struct OneEuroState {
  bool primed = false;  // a previous sample is held
  double t_prev = 0.0;  // seconds
  double x_prev = 0.0;
  double dx_prev = 0.0;
  double min_cutoff = 0.0;
  double beta = 0.0;
  double d_cutoff = 0.0;

  static OneEuroState with(const OneEuroParams& p) { return {false, 0.0, 0.0, 0.0, p.min_cutoff, p.beta, p.d_cutoff}; }
  // The filtered value of a sample at `t` seconds. A first sample, one not
  // later than the previous one or one that is not finite is passed through
  // and (re)primes the state; a non-finite one unprimes it.
  double apply(double value, double t);
};

}  // namespace harlen::pose::filter
