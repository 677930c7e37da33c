/*
 * Takes a ball from its landing to the end of its run on level ground. settle alternates impact
 * with a hop flown by the flight kernel, and hop_landing finds where each hop comes down. Once a
 * bounce is too low, or hops_die_out reports that hopping would sustain itself, the ball goes to a
 * ContactFrame that slides and rolls it. One end time and one step budget cover both air and
 * ground, so either part can end the run. landing stands apart: it finds the ground crossing
 * between two given states.
 */
#include "ovitra/ground.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include "contact_frame.hpp"
#include "flight_kernel.hpp"
#include "ovitra/contact.hpp"
#include "ovitra/rk4.hpp"
#include "ovitra/root.hpp"

namespace ovitra {
namespace {

constexpr double kSampleEvery = 0.01;  // s between kept ground points
// Added-up steps can fall just short of a sample time or the end time; without the slack that
// would cost an extra step.
constexpr double kTimeSlack = 1e-9;    // s

double lerp(double a, double b, double r) { return r * b + (1 - r) * a; }
Vec3 lerp(const Vec3& a, const Vec3& b, double r) { return {lerp(a.x, b.x, r), lerp(a.y, b.y, r), lerp(a.z, b.z, r)}; }

// Cubic Hermite interpolation over one step of length h, at fraction s.
double hermite(double p0, double v0, double p1, double v1, double h, double s) {
  if (s == 1) return p1;
  const double s2 = s * s;
  const double s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * h * v0 + (3 * s2 - 2 * s3) * p1 + (s3 - s2) * h * v1;
}

// Its derivative with respect to time.
double hermite_rate(double p0, double v0, double p1, double v1, double h, double s) {
  const double s2 = s * s;
  return ((6 * s2 - 6 * s) * p0 + (3 * s2 - 4 * s + 1) * h * v0 + (6 * s - 6 * s2) * p1 + (3 * s2 - 2 * s) * h * v1) /
         h;
}

// Kinetic energy per unit mass, travel plus rotation.
double energy(const BallState& s, double k, double radius) {
  return dot(s.vel, s.vel) / 2 + (k * radius * radius / 2) * dot(s.spin, s.spin);
}

// The number of integration steps one settle may take: twice what its time
// limit allows at its largest step, and a margin for the shortened steps
// around the end of a slide. A largest step that is not positive cannot
// advance the time at all.
std::uint64_t step_budget(const GroundPhysics& physics) {
  constexpr std::uint64_t kMargin = 1000;
  if (!(physics.max_step > 0)) return kMargin;
  const double steps = physics.max_time / physics.max_step;
  // A limit of 10 s in steps of 0.5 s gives 2 * 20 + 1000 = 1040. The range test comes before the
  // cast, so the conversion cannot overflow, and NaN falls through to the margin alone.
  if (steps >= 0 && steps < 5e6) return 2 * static_cast<std::uint64_t>(std::ceil(steps)) + kMargin;
  if (steps >= 5e6) return 10'000'000 + kMargin;
  return kMargin;
}

bool is_finite(const BallState& s) {
  return std::isfinite(s.t) && ovitra::is_finite(s.pos) && ovitra::is_finite(s.vel) && ovitra::is_finite(s.spin);
}

// Where one hop step of length h crosses the ground, if it does.
std::optional<BallState> hop_landing(const BallState& from, const rk4::PosVel& to, double h, double g) {
  const double y0 = from.pos.y;
  const double vy0 = from.vel.y;
  const double y1 = to.pos.y;
  const double vy1 = to.vel.y;
  const auto height = [&](double tau) { return hermite(y0, vy0, y1, vy1, h, tau / h); };
  double prev_s = 0;
  double prev_y = y0;
  // Checking every eighth of the step also catches a path that dips below ground and is back up by
  // the end. The start is not tested, because a hop takes off from about ground height.
  for (int i = 1; i <= 8; ++i) {
    const double s = i / 8.0;
    const double y = hermite(y0, vy0, y1, vy1, h, s);
    if (y <= 0) {
      // First guess: when a ball thrown from this height at this speed would
      // come down under gravity alone.
      const double y_up = std::max(y0, 0.0);
      const double root = std::sqrt(vy0 * vy0 + 2 * g * y_up);
      double guess = 0;
      if (vy0 >= 0) {
        guess = (vy0 + root) / g;
      } else if (y_up > 0) {
        // The same root as above, rearranged so that a falling ball adds two magnitudes instead of
        // subtracting nearly equal ones. From 1 m at -3 m/s with g = 10 it gives 2 / (5.385 + 3) =
        // 0.239 s.
        guess = 2 * y_up / (root - vy0);
      }
      const double lo = prev_s * h;
      const double hi = s * h;
      const double tau = find_root(height, Bracket{lo, prev_y, hi, y}, clamp_guess(guess, lo, hi));
      const double f = tau / h;
      BallState land;
      land.t = from.t + tau;
      land.pos = {hermite(from.pos.x, from.vel.x, to.pos.x, to.vel.x, h, f), hermite(y0, vy0, y1, vy1, h, f),
                  hermite(from.pos.z, from.vel.z, to.pos.z, to.vel.z, h, f)};
      land.vel = {hermite_rate(from.pos.x, from.vel.x, to.pos.x, to.vel.x, h, f), hermite_rate(y0, vy0, y1, vy1, h, f),
                  hermite_rate(from.pos.z, from.vel.z, to.pos.z, to.vel.z, h, f)};
      // A hop is flown with its take-off spin held, so it lands with the same spin.
      land.spin = from.spin;
      return land;
    }
    prev_s = s;
    prev_y = y;
  }
  return std::nullopt;
}

}  // namespace

// Interpolates every part of the state linearly to the crossing. Heights of 0.2 and -0.3 m first
// test non-positive at r = 0.5, and the root between 0.375 and 0.5 is 0.4. A start below ground
// gives nothing.
std::optional<BallState> landing(const BallState& prev, const BallState& next) {
  const double a = prev.pos.y;
  const double b = next.pos.y;
  if (a < 0) return std::nullopt;
  const auto height = [&](double r) { return r == 1 ? b : lerp(a, b, r); };
  double prev_r = 0;
  double prev_y = a;
  for (int i = 1; i <= 8; ++i) {
    const double r = i / 8.0;
    const double y = height(r);
    if (y <= 0) {
      const double guess = a > b ? a / (a - b) : 0;
      const double root = find_root(height, Bracket{prev_r, prev_y, r, y}, clamp_guess(guess, prev_r, r));
      BallState land{lerp(prev.t, next.t, root), lerp(prev.pos, next.pos, root), lerp(prev.vel, next.vel, root),
                     lerp(prev.spin, next.spin, root)};
      // The root solve can leave a small residue in the height; the landing is put exactly on the
      // ground.
      land.pos.y = 0;
      return land;
    }
    prev_r = r;
    prev_y = y;
  }
  return std::nullopt;
}

BallState impact(const BallState& state, const GroundPlane& plane, const AeroModel& model) {
  const Surface& surface = plane.surface;
  const Vec3 n = plane.normal / length(plane.normal);
  const Vec3& v = state.vel;
  const Vec3& w = state.spin;
  const double speed = length(v);
  const double vn = dot(v, n);
  // A ball not moving into the plane is returned untouched. A zero speed also leaves here, so the
  // division by speed further down has a positive divisor.
  if (!(vn < -1e-12 * speed)) return state;
  const Vec3 vt = v - n * vn;
  const double tangential = length(vt);
  const Vec3 t_dir = tangential > 0 ? vt / tangential : Vec3{};
  const double normal_speed = -vn;
  // The face of the pitch mark the ball runs into.
  const double theta = surface.contact_angle(tangential, normal_speed);
  // The normal is tipped back against the travel, which makes the hit harder. At 30 m/s forward,
  // 20 m/s down and an angle of 0.2 rad, the ball meets the face at 25.6 m/s instead of 20.
  const Vec3 face = n * std::cos(theta) - t_dir * std::sin(theta);
  const double un = dot(v, face);
  if (!(un < 0)) return state;
  const double e = surface.restitution.at(std::fabs(un));
  // Per unit mass: enough to cancel the approach and send the ball back at e times it. Approaching
  // at 10 m/s with e = 0.3 gives 13, and so 3 m/s outward.
  const double jn = -un * (1 + e);
  const double radius = model.radius_m();
  const double k = model.inertia_factor();
  const double inertia = k * radius * radius;
  const Vec3 r = face * -radius;
  const Vec3 c = (v - face * un) + cross(w, r);
  const double c_len = length(c);
  Vec3 jt{};
  if (c_len > 0) {
    // Friction up to the amount that stops the slip.
    const double stop = k / (1 + k) * c_len;
    double amount = std::min(surface.friction * jn, stop);
    if (std::isnan(amount)) amount = surface.friction * jn;
    jt = c * (-amount / c_len);
  }
  const Vec3 v_out = v + face * jn + jt;
  Vec3 w_out = w + cross(r, jt) / inertia;
  const double m = dot(w_out, n);
  const double limit = jn * surface.pivot_arm / inertia;
  // Pivot friction can take away the spin about the normal but not reverse it, hence the cap at
  // its present size.
  w_out -= n * ((m < 0 ? -1.0 : 1.0) * std::min(limit, std::fabs(m)));
  // The steeper the hit, the larger the share of the loss that applies. With a loss of 0.2, a
  // normal speed of 20 and a total of 50 m/s, the factor is 0.8^0.4 = 0.915; a vertical hit would
  // keep 0.8.
  const double loss = std::pow(std::max(1 - surface.impact_loss, 0.0), normal_speed / speed);
  BallState out = state;
  out.vel = v_out * loss;
  out.spin = w_out * loss;
  return out;
}

// A hop can gain speed in the air, from wind for example, and then bounce on without end. Hops die
// out if the flight gained next to nothing, or if the bounce lost the gain plus the energy of a
// minimum hop. Losing 0.5 and gaining 0.2 leaves 0.3, which passes against 9.81 * 0.01 = 0.098.
bool hops_die_out(const BallState& before, const BallState& take_off, const BallState& next_landing,
                  const AeroModel& model, double min_hop_height) {
  const double off2 = dot(take_off.vel, take_off.vel);
  const double gain = (dot(next_landing.vel, next_landing.vel) - off2) / 2;
  if (gain <= 1e-9 * off2) return true;
  const double k = model.inertia_factor();
  const double radius = model.radius_m();
  return energy(before, k, radius) - energy(take_off, k, radius) - gain >= model.gravity() * min_hop_height;
}

GroundResult GroundPhysics::settle(const BallState& landing_state, const AeroModel& model) const {
  GroundResult out;
  out.points.reserve(256);
  const double g = model.gravity();
  const Vec3 gravity{0, -g, 0};
  const GroundPlane plane{surface, kUp};
  const double t_end = landing_state.t + max_time;
  std::uint64_t budget = step_budget(*this);
  const auto record = [&](const BallState& in, const BallState& off) {
    return ImpactRecord{surface, in.t, in.pos, kUp, in.vel, off.vel, in.spin, off.spin};
  };
  // Moves the result out, so nothing may touch it afterwards; every use is a return.
  const auto finish = [&](const BallState& last, GroundPhase phase, GroundEnd end) {
    out.points.push_back({last, phase});
    out.final_state = last;
    out.end = end;
    return std::move(out);
  };

  BallState current = landing_state;
  BallState take_off;
  for (;;) {
    take_off = impact(current, plane, model);
    const double rise = take_off.vel.y;
    // The height reached is rise² / 2g: 1 m/s gives about 5 cm. A NaN rise also ends the hopping.
    if (!(rise > 0 && rise * rise >= 2 * g * min_hop_height)) break;
    if (!(out.impacts.size() + 1 < max_impacts)) {
      out.impacts.push_back(record(current, take_off));
      return finish(take_off, GroundPhase::Air, GroundEnd::ImpactLimit);
    }
    // A hop: fly it until it comes down again, with gravity, drag and lift
    // and the take-off spin held.
    const std::size_t hop_start = out.points.size();
    out.points.push_back({take_off, GroundPhase::Air});
    BallState s = take_off;
    double next_sample = take_off.t + kSampleEvery;
    bool timed_out = false;
    const std::optional<BallState> down = detail::with_flight(model, gravity, [&](auto& accel) {
      accel.hold(take_off.spin);
      for (;;) {
        if (t_end - s.t <= kTimeSlack || budget == 0 || !is_finite(s)) {
          timed_out = true;
          return std::optional<BallState>{};
        }
        --budget;
        const double h = std::min(max_step, t_end - s.t);
        const rk4::PosVel next = detail::flight_step(s.pos, s.vel, s.t, h, accel);
        // Tested before the step is taken over, so s stays at the last state above ground.
        if (auto land = hop_landing(s, next, h, g)) return land;
        s.t += h;
        s.pos = next.pos;
        s.vel = next.vel;
        if (s.t >= next_sample - kTimeSlack) {
          out.points.push_back({s, GroundPhase::Air});
          next_sample += kSampleEvery;
        }
      }
    });
    if (timed_out) {
      out.impacts.push_back(record(current, take_off));
      if (out.points.back().state == s) {
        out.points.pop_back();  // just kept as a sample: keep it once
      }
      return finish(s, GroundPhase::Air, GroundEnd::TimeLimit);
    }
    if (!hops_die_out(current, take_off, *down, model, min_hop_height)) {
      // The hop just flown is discarded with its points, and the ball goes to the ground from the
      // take-off that began it.
      out.points.resize(hop_start);
      break;
    }
    out.impacts.push_back(record(current, take_off));
    current = *down;
  }

  // On the ground from the take-off state: slide, then roll.
  BallState s = take_off;
  const double radius = model.radius_m();
  // Vertical speed is left out, since a small remaining rise is not slip. Within the tolerance the
  // ball starts out rolling, and the last impact record shows the locked state.
  const Vec3 slip = Vec3{s.vel.x, 0, s.vel.z} + cross(s.spin, kUp * -radius);
  if (length(slip) <= slip_tolerance) {
    const Rolling r = lock_rolling(kUp, s.spin, s.vel, radius, model.inertia_factor());
    s.vel = r.vel;
    s.spin = r.spin;
  }
  out.impacts.push_back(record(current, s));
  // Empty until the first step, so that step's starting point is kept whatever its phase.
  std::optional<GroundPhase> phase;
  double next_sample = s.t;
  const detail::ContactFrame frame(plane, model);
  // Whether the surface holds a ball that stopped against the slope's pull
  // (on the flat plane: whenever the rolling resistance is not negative).
  const bool holds = g * surface.rolling_resistance >= length(frame.slope());
  for (;;) {
    if (t_end - s.t <= kTimeSlack || budget == 0 || !is_finite(s)) {
      return finish(s, phase.value_or(GroundPhase::Roll), GroundEnd::TimeLimit);
    }
    --budget;
    const double dt = std::min(max_step, t_end - s.t);
    const ContactStep step = frame.step(s, dt, rest_speed, slip_tolerance);
    // The point kept is the state before the step, labelled with the phase the step found for it.
    // A change of phase is kept even between sample times.
    if (s.t >= next_sample - kTimeSlack || phase != step.phase) {
      out.points.push_back({s, step.phase});
      next_sample = s.t + kSampleEvery;
    }
    BallState next = step.state;
    if (next.pos.y != 0) {
      // Back onto the plane.
      next.pos.y = 0;
      next.vel.y = 0;
      // Clearing the height and vertical speed can leave a locked spin out of step with the
      // velocity, so it is rebuilt, keeping the part about the vertical.
      if (step.locked) next.spin = cross(kUp, next.vel) / radius + kUp * next.spin.y;
    }
    phase = step.phase;
    s = next;
    // The exact comparison works because a stopping step sets the velocity to zero outright.
    if (step.phase == GroundPhase::Roll && s.vel == Vec3{} && holds) {
      return finish(s, GroundPhase::Roll, GroundEnd::AtRest);
    }
  }
}

}  // namespace ovitra
