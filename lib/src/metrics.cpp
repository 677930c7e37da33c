/*
 * Derives extra shot figures from launch, flight and club data, and summarises lists of numbers.
 * ShotMetrics::compute fills what its inputs allow and gives nothing when no field was filled.
 * Both Stats::of overloads drop non-finite values, then share of_finite for the sorting and the
 * arithmetic.
 */
#include "brivane/metrics.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::records {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Half the largest finite double: two values up to this add without overflow.
constexpr double kHalfMax = 8.988465674311579e307;

std::optional<double> finite(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

std::optional<double> finite_meters(const std::optional<Distance>& d) {
  if (!d) return std::nullopt;
  const double m = d->as_meters();
  if (!std::isfinite(m)) return std::nullopt;
  return m;
}

// Ascending, -0.0 before +0.0; the values are finite.
bool total_less(double a, double b) {
  if (a < b) return true;
  if (b < a) return false;
  return std::signbit(a) && !std::signbit(b);
}

// Sorts the caller's vector in place. The values must be finite already, since a NaN would break
// the ordering std::sort relies on.
std::optional<Stats> of_finite(std::vector<double>& v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end(), total_less);
  Stats s;
  s.count = v.size();
  s.min = v.front();
  s.max = v.back();
  // Starting at -0.0 lets a list of negative zeros sum to -0.0; a +0.0 start would lose the sign.
  double sum = -0.0;
  for (double x : v) sum += x;
  const double n = static_cast<double>(s.count);
  s.mean = sum / n;
  const std::size_t mid = s.count / 2;
  if (s.count % 2 == 1) {
    s.median = v[mid];
  } else {
    const double a = v[mid - 1];
    const double b = v[mid];
    // For 1, 2, 3, 4 the middle pair is 2 and 3, giving 2.5. Very large values are halved before
    // adding so that the sum can't overflow; the others are added first, because halving a tiny
    // value could lose its last bit.
    s.median = (std::fabs(a) <= kHalfMax && std::fabs(b) <= kHalfMax) ? (a + b) * 0.5 : a * 0.5 + b * 0.5;
  }
  // The divisor is n - 1, which would be zero for a single value. For 1, 2, 3 the squares sum to 2
  // and the deviation is 1.
  if (s.count >= 2) {
    double sq = 0.0;
    for (double x : v) sq += (x - s.mean) * (x - s.mean);
    s.std_dev = std::sqrt(sq / (n - 1.0));
  }
  return s;
}

}  // namespace

std::optional<ShotMetrics> ShotMetrics::compute(const std::optional<Launch>& launch,
                                                const std::optional<FlightResult>& flight,
                                                const std::optional<ClubData>& club) {
  ShotMetrics m;

  // Spin from the components, for a launch that reported neither a total nor an axis.
  if (launch && !launch->total_spin_rpm && !launch->spin_axis) {
    // A scratch Launch receives just the two components, so complete_spin works without touching
    // the caller's launch.
    Launch spin;
    spin.backspin_rpm = launch->backspin_rpm;
    spin.sidespin_rpm = launch->sidespin_rpm;
    spin.complete_spin();
    m.total_spin_rpm = spin.total_spin_rpm;
    m.spin_axis = finite(spin.spin_axis);
  }

  // Curve: how far the carry lands off the line of the launch direction.
  if (launch && flight) {
    const auto offline = finite_meters(flight->carry_offline);
    const auto carry = finite_meters(flight->carry_distance);
    const auto azimuth = finite(launch->launch_azimuth);
    if (offline && carry && azimuth && std::fabs(*azimuth) < 90.0) {
      // With a carry of 200 m at 2 degrees the launch line is about 6.98 m off, so landing 10 m
      // offline leaves a curve of about 3.02 m.
      const double curve = *offline - *carry * std::tan(*azimuth * kDegToRad);
      if (std::isfinite(curve)) m.curve = Distance::Meters(curve);
    }
  }

  if (club) {
    const auto face = finite(club->face_angle);
    const auto path = finite(club->path);
    if (face && path) m.face_to_path = *face - *path;
    // A spin loft already in the club data is not derived again. Otherwise a loft of 20 with an
    // attack of -4 gives 24.
    if (!club->spin_loft) {
      const auto loft = finite(club->dynamic_loft);
      const auto attack = finite(club->attack_angle);
      if (loft && attack) m.spin_loft = *loft - *attack;
    }
  }

  if (m.is_empty()) return std::nullopt;
  return m;
}

bool ShotMetrics::is_empty() const { return !total_spin_rpm && !spin_axis && !face_to_path && !spin_loft && !curve; }

std::optional<Stats> Stats::of(std::vector<double> values) {
  std::erase_if(values, [](double x) { return !std::isfinite(x); });
  return of_finite(values);
}

std::optional<Stats> Stats::of(std::span<const double> values) {
  std::vector<double> kept;
  kept.reserve(values.size());
  for (double x : values) {
    if (std::isfinite(x)) kept.push_back(x);
  }
  return of_finite(kept);
}

}  // namespace brivane::records
