/*
 * Holds ready-made ground types and the formulas that tie their rolling resistance to a stimpmeter
 * reading. stimp_feet goes from resistance to distance, in closed form without plowing and through
 * stimp_distance_plowing otherwise. with_stimp goes the other way, by one division or by bisecting
 * that same function. Both directions share speed_term and the roll factor, so a change to the
 * distance formula has to be made in both. settle passes the surface and the landing state on to
 * GroundPhysics.
 */
#include "ovitra/surface.hpp"

#include <cmath>
#include <limits>

#include "ovitra/ground.hpp"

namespace ovitra {
namespace {

constexpr double kG = kStandardGravity;  // the stimpmeter's g, not the ball model's
// Must stay twice kG: with_stimp takes its upper bound from this one, while the distance it
// bisects uses kG.
constexpr double kTwoG = 19.6133;
constexpr double kRollFactor = 1.4;       // 1 + the inertia factor 0.4
constexpr double kV0Squared = 3.3489;     // 1.83^2
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twice the integral of v exp(-v / c) dv from 0 to 1.83: the speed term of
// the roll without plowing (1.83^2 without a speed scale).
double speed_term(const std::optional<double>& scale) {
  if (!scale) return kV0Squared;
  const double c = *scale;
  if (c == 0 || std::isnan(c)) return kNaN;
  const double d = kStimpReleaseSpeed / c;
  if (d == 0) return kV0Squared;
  // For small d the closed form below subtracts nearly equal numbers, so its series is used; c^2
  // d^2 is 1.83^2, which leaves 2 x 3.3489 = 6.6978 in front.
  if (std::fabs(d) < 0.01) {
    return 6.6978 * (0.5 + d * (-1.0 / 3 + d * (1.0 / 8 + d * (-1.0 / 30 + d * (1.0 / 144 + d * (-1.0 / 840))))));
  }
  return 2 * c * c * (1 - (1 + d) * std::exp(-d));
}

}  // namespace

// A fixed coefficient ignores the speed. The curve falls from 0.51 at rest through 0.2253 at 10 to
// 0.1212 at 20, then steps to 0.12. A NaN speed fails the comparison and also gives 0.12.
double Restitution::at(double normal_speed) const {
  if (const auto* f = std::get_if<Fixed>(&kind)) return f->coefficient;
  const double s = normal_speed;
  if (s <= 20) return 0.000903 * s * s - 0.0375 * s + 0.51;
  return 0.12;
}

Surface Surface::fairway() {
  return Surface{.restitution = Restitution::speed_dependent(),
                 .roll_speed_scale = std::nullopt,
                 .friction = 0.18,
                 .rolling_resistance = 0.0955,
                 .contact_angle_scale = 1.05,
                 .pivot_arm = 0.001,
                 .impact_loss = 0,
                 .plowing = 0.36};
}

Surface Surface::green() {
  return Surface{.restitution = Restitution::speed_dependent(),
                 .roll_speed_scale = std::nullopt,
                 .friction = 0.22,
                 .rolling_resistance = 0.0509,
                 .contact_angle_scale = 1.1,
                 .pivot_arm = 0.001,
                 .impact_loss = 0,
                 .plowing = 0.2};
}

// Has the rolling resistance and plowing of green(), so stimp_feet() gives the same reading;
// friction and contact angle scale differ.
Surface Surface::firm_green() {
  return Surface{.restitution = Restitution::speed_dependent(),
                 .roll_speed_scale = std::nullopt,
                 .friction = 0.17,
                 .rolling_resistance = 0.0509,
                 .contact_angle_scale = 1.0,
                 .pivot_arm = 0.001,
                 .impact_loss = 0,
                 .plowing = 0.2};
}

double Surface::stimp_feet() const {
  if (plowing != 0) return stimp_distance_plowing(rolling_resistance) / kFootM;
  return speed_term(roll_speed_scale) * kRollFactor / (rolling_resistance * kTwoG) / kFootM;
}

// Distance in metres for a trial resistance mu, which with_stimp varies while the member stays as
// it is. It integrates v / (plowing v + a growth) over the speed from 0 to 1.83. For green(), a is
// 0.499 and p is 0.733, which gives about 3.20 m or 10.5 ft.
double Surface::stimp_distance_plowing(double mu) const {
  const double a = mu * kG;
  if (roll_speed_scale) {
    const double c = *roll_speed_scale;
    if (c == 0 || std::isnan(c)) return kNaN;
    // Without resistance the integrand is the constant 1 / plowing; the sum below would start with
    // 0 / 0 at v = 0.
    if (a == 0) return kStimpReleaseSpeed / plowing * kRollFactor;
    // Composite Simpson's rule on 256 intervals of v / a(v).
    constexpr int kIntervals = 256;
    const double width = kStimpReleaseSpeed / kIntervals;
    double sum = 0;
    for (int i = 0; i <= kIntervals; ++i) {
      const double v = i * width;
      double growth = std::exp(v / c);
      if (!std::isfinite(growth)) growth = 1;
      // Simpson weights run 1, 4, 2, ..., 4, 1, which needs an even number of intervals.
      const double weight = (i == 0 || i == kIntervals) ? 1 : (i % 2 == 1 ? 4 : 2);
      sum += weight * (v / (plowing * v + a * growth));
    }
    return sum * width / 3 * kRollFactor;
  }
  if (a == 0) return kStimpReleaseSpeed / plowing * kRollFactor;
  const double p = kStimpReleaseSpeed * plowing / a;
  if (p < 0.01) {
    // (a / plowing^2) (p - ln(1 + p)) by its series, written with the p^2
    // taken out so that no plowing of 0 divides: a p^2 / plowing^2 = 1.83^2 / a.
    const double series =
        0.5 + p * (-1.0 / 3 + p * (1.0 / 4 + p * (-1.0 / 5 + p * (1.0 / 6 + p * (-1.0 / 7 + p * (1.0 / 8 + p * (-1.0 / 9)))))));
    return kV0Squared / a * series * kRollFactor;
  }
  return (a / (plowing * plowing)) * (p - std::log1p(p)) * kRollFactor;
}

// Returns a copy in which at most rolling_resistance differs. A distance that is not positive and
// finite, or that the surface cannot reach, gives the copy back unchanged, with no other signal.
Surface Surface::with_stimp(double feet) const {
  const double x = feet * kFootM;
  const bool wanted_ok = std::isfinite(x) && x > 0;
  Surface out = *this;
  if (plowing == 0) {
    const double b = speed_term(roll_speed_scale);
    if (wanted_ok && std::isfinite(b)) out.rolling_resistance = b * kRollFactor / (x * kTwoG);
    return out;
  }
  // The roll with no rolling resistance at all is the longest there is.
  if (!wanted_ok || std::isnan(plowing) || x >= kStimpReleaseSpeed * kRollFactor / plowing) return out;
  const double b = speed_term(roll_speed_scale);
  if (roll_speed_scale && (*roll_speed_scale == 0 || std::isnan(b))) return out;
  // Distance falls as the coefficient rises. At 0 the roll is longer than x, by the check above,
  // and at hi plowing makes it no longer than x, so the answer lies between. For green() at 10 ft,
  // hi starts near 0.0784.
  double lo = 0;
  double hi = b * kRollFactor / (kTwoG * x);  // the coefficient that gives x without plowing
  if (!std::isfinite(hi)) return out;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    // Stops once no double lies strictly between the two ends.
    if (!(mid > lo && mid < hi)) break;
    if (stimp_distance_plowing(mid) > x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  out.rolling_resistance = hi;
  return out;
}

// Angle in radians, capped at the angle between the impact and the normal. On fairway(), 20 along
// and 20 into the ground give steep = 2.25, an exponential near 0, and 1.05 x atan(0.4) = 0.40,
// below the cap of 0.785.
double Surface::contact_angle(double tangential, double normal) const {
  if (tangential <= 0.01) return 0;
  const double from_normal = std::atan2(tangential, normal);
  const double from_ground = std::atan2(normal, tangential);
  const double steep = from_ground / 0.3490658503988659;  // 20 degrees
  const double angle =
      contact_angle_scale * std::atan((1 - std::exp(-(steep * steep * steep))) * tangential / 50);
  if (std::isnan(angle)) return from_normal;
  return angle < from_normal ? angle : from_normal;
}

GroundResult Surface::settle(const BallState& landing, const AeroModel& model) const {
  return GroundPhysics::of(*this).settle(landing, model);
}

}  // namespace ovitra
