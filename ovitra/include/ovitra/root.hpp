#pragma once
// The bracketed root finder shared by the landing test and the ground model:
// regula falsi with the Illinois modification.

#include <cmath>
#include <cstddef>

namespace ovitra {

inline constexpr double kRootTolerance = 1e-12;
inline constexpr std::size_t kRootTrials = 200;

// [lo, hi] with f(lo) > 0 and f(hi) <= 0, and those two values.
struct Bracket {
  double lo;
  double f_lo;
  double hi;
  double f_hi;
};

// A root of `f` inside the bracket, starting from `guess` (the midpoint when
// the guess lies outside). A trial point is the answer only when |f| there is
// at most `tolerance`; when the bracket cannot shrink any more, or after
// `max_trials` trials, the answer is the bracket's hi end, the side where f
// is at most 0. At most `max_trials` evaluations of `f`.
template <class F>
double find_root(F&& f, Bracket b, double guess, double tolerance = kRootTolerance,
                 std::size_t max_trials = kRootTrials) {
  double lo = b.lo;
  double hi = b.hi;
  double f_lo = b.f_lo;
  double f_hi = b.f_hi;
  int last_move = 0;  // +1: the last trial replaced lo; -1: it replaced hi
  double x = guess;
  for (std::size_t trial = 0; trial < max_trials; ++trial) {
    if (!(x >= lo && x <= hi)) x = lo + (hi - lo) / 2;
    const double fx = f(x);
    if (std::fabs(fx) <= tolerance) return x;
    if (fx > 0) {
      lo = x;
      f_lo = fx;
      if (last_move == 1) f_hi /= 2;
      last_move = 1;
    } else {
      hi = x;
      f_hi = fx;
      if (last_move == -1) f_lo /= 2;
      last_move = -1;
    }
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi)) return hi;
    x = mid;
    if (f_lo > f_hi) {
      const double secant = lo + f_lo / (f_lo - f_hi) * (hi - lo);
      if (secant > lo && secant < hi) x = secant;
    }
  }
  return hi;
}

// Clamps into [lo, hi]; NaN stays NaN (and the root finder then starts from
// the midpoint).
inline double clamp_guess(double g, double lo, double hi) {
  if (g < lo) return lo;
  if (g > hi) return hi;
  return g;
}

}  // namespace ovitra
