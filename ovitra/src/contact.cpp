/*
 * Advances a ball touching a plane by one time step, either sliding or rolling. ContactFrame::step
 * measures the slip at the contact point and picks the case: no slip means rolling, anything more
 * goes through the Patch slides. When a slide uses up its slip, lock_rolling matches spin to
 * velocity, so that the next step starts as rolling. Forces are per unit mass throughout, so they
 * read as accelerations. The returned state's time says how far the step really got, which need
 * not be dt.
 */
#include "ovitra/contact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "contact_frame.hpp"
#include "ovitra/root.hpp"

namespace ovitra {
namespace {

// Slips and speeds up to this size count as zero, which also keeps them from being used as
// divisors for a direction.
constexpr double kTiny = 1e-9;

Vec3 unit(const Vec3& v) { return v / length(v); }

double sign(double v) { return v < 0 ? -1.0 : 1.0; }

// The larger of two numbers, the other one when one is NaN.
double larger(double a, double b) { return (a > b || std::isnan(b)) ? a : b; }

ContactState contact_of(const BallState& s) { return {s.pos, s.vel, s.spin}; }

// The spin with its part along n removed when that part changed sign from
// `before`: the ground's torque only slows spin about the normal.
Vec3 without_reversed_normal(const Vec3& spin, const Vec3& n, double before) {
  const double now = dot(spin, n);
  if (now * before < 0) return spin - n * now;
  return spin;
}

// The result of a slide: the state, the time it used, and whether the slip
// ended in it.
struct Slide {
  ContactState state;
  double duration;
  bool locked;
};

// A slide with the friction direction fixed at the slip direction at the
// start: until the slip ends (closed form without plowing, a root solve of
// the reversed slip with it), or for `dt`.
Slide fixed_slide(const Patch& patch, const ContactState& s, double t, double dt) {
  const Vec3 u = patch.slip(s);
  const double u_len = length(u);
  if (u_len <= kTiny) return {s, 0, true};
  const Vec3 dir = u / u_len;
  // Friction acts on the slip twice, through the velocity and through the spin. With an inertia
  // factor of 0.4 the slip closes at 1.4 / 0.4 = 3.5 times the friction: 1 part from velocity, 2.5
  // from spin.
  const double rate = (1 + patch.inertia) / patch.inertia * patch.friction;
  if (!(patch.plowing > 0)) {
    const double decel = rate - dot(dir, patch.slope);
    // When the slope drives the slip at least as hard as friction closes it, the slip has no end
    // and the slide fills the whole step.
    const double t_stop = decel > 0 ? u_len / decel : std::numeric_limits<double>::infinity();
    const double h = std::min(dt, t_stop);
    return {patch.slide_fixed(s, t, h, dir), h, dt >= t_stop};
  }
  const ContactState end = patch.slide_fixed(s, t, dt, dir);
  // Measured along the starting direction, so a slip that passed through zero shows up as negative
  // instead of as a new positive length.
  const double slip_end = dot(patch.slip(end), dir);
  if (slip_end > kTiny) return {end, dt, false};
  if (slip_end >= 0) return {end, dt, true};
  if (!(slip_end < 0)) return {end, dt, false};  // NaN: nothing to solve
  // The slip reversed inside the step: redo it to the time it crossed 0.
  const auto along = [&](double tau) { return dot(patch.slip(patch.slide_fixed(s, t, tau, dir)), dir); };
  const Vec3 vt = s.vel - patch.normal * dot(s.vel, patch.normal);
  const double initial = rate - dot(dir, patch.slope) + patch.plowing * dot(vt, dir);
  const double guess = initial > 0 ? u_len / initial : dt;
  // The slip is positive at 0 and negative at dt, so the bracket holds a sign change.
  const double tau = find_root(along, Bracket{0, u_len, dt, slip_end}, clamp_guess(guess, 0, dt));
  return {patch.slide_fixed(s, t, tau, dir), tau, true};
}

}  // namespace

// The velocity of the ball's surface where it touches the plane: tangential travel plus the spin's
// contribution at -radius along the normal. Spin about the normal adds nothing to it.
Vec3 Patch::slip(const ContactState& s) const {
  const Vec3 vt = s.vel - normal * dot(s.vel, normal);
  return vt + cross(s.spin, normal * -radius);
}

ContactState Patch::slide_fixed(const ContactState& s, double t, double dt, const Vec3& dir) const {
  const double plow = plowing > 0 ? plowing : 0;
  const Vec3 accel = slope - dir * friction;
  const Vec3 spin_rate = pivot + cross(normal, dir) * (friction / (inertia * radius));
  return rk4::step_state(s, t, dt, [&](const ContactState& c) {
    return ContactState{c.vel, accel - c.vel * plow, spin_rate};
  });
}

// Unlike slide_fixed, this finds the friction direction anew at every stage, since slope and
// plowing can turn the slip. The fallback stands in when a stage lands on zero slip, where no
// direction exists.
ContactState Patch::slide_turning(const ContactState& s, double t, double dt, const Vec3& fallback) const {
  const double spin_gain = friction / (inertia * radius);
  return rk4::step_state(s, t, dt, [&](const ContactState& c) {
    const Vec3 u = slip(c);
    const double u_len = length(u);
    const Vec3 dir = u_len > kTiny ? u / u_len : fallback;
    return ContactState{c.vel, slope - dir * friction - c.vel * plowing, pivot + cross(normal, dir) * spin_gain};
  });
}

// Removes the slip in one go, split between velocity and spin by the inertia factor. At 0.4 and a
// slip of 7 m/s the velocity gives up 2 m/s and the spin makes up the other 5. Motion along the
// normal and spin about it stay as they were.
Rolling lock_rolling(const Vec3& normal, const Vec3& spin, const Vec3& vel, double radius, double inertia) {
  const Vec3 vt = vel - normal * dot(vel, normal);
  const Vec3 u = vt + cross(spin, normal * -radius);
  return {vel - u * (inertia / (1 + inertia)), spin + cross(normal, u) / ((1 + inertia) * radius)};
}

ContactStep contact_step(const GroundPlane& plane, const BallState& state, const AeroModel& model, double dt,
                         double rest_speed, double slip_tolerance) {
  return detail::ContactFrame(plane, model).step(state, dt, rest_speed, slip_tolerance);
}

namespace detail {

// The frame keeps a reference to the plane's surface, which must outlive it. Members initialise in
// the order the class declares them, and several here read earlier ones, so that order matters.
ContactFrame::ContactFrame(const GroundPlane& plane, const AeroModel& model)
    : surface_(plane.surface),
      radius_(model.radius_m()),
      inv_radius_(1 / radius_),
      k_(model.inertia_factor()),
      g_(model.gravity()),
      n_(plane.normal == kUp ? kUp : unit(plane.normal)),
      normal_force_(g_ * n_.y),
      flat_(n_ == kUp) {
  const Vec3 gravity{0, -g_, 0};
  // Gravity with its part along the normal removed: the pull down the slope, zero on level ground.
  slope_ = gravity - n_ * dot(gravity, n_);
  slope_len_ = length(slope_);
  pivot_rate_ = surface_.pivot_arm * normal_force_ / (k_ * radius_ * radius_);
  // A rolling ball has to gain spin along with speed, so the slope accelerates it by only 1 / (1 +
  // k) of the pull.
  slope_roll_ = slope_ / (1 + k_);
  slope_roll_len_ = length(slope_roll_);
  rolling_share_ = k_ / (1 + k_);
  inv_one_k_ = 1 / (1 + k_);
  resistance_ = normal_force_ * surface_.rolling_resistance;
  friction_ = surface_.friction * normal_force_;
  slip_rate_ = (1 + k_) / k_ * friction_;
}

ContactStep ContactFrame::step(const BallState& state, double dt, double rest_speed, double slip_tolerance) const {
  const Surface& surface = surface_;
  const Vec3& n = n_;
  const double radius = radius_;
  const double k = k_;
  const Vec3 vt = state.vel - n * dot(state.vel, n);
  const Vec3 u = vt + cross(state.spin, n * -radius);
  const double u_len = length(u);
  const double wn = dot(state.spin, n);
  // Turns against the present spin about the normal; with no such spin there is nothing to oppose.
  const Vec3 pivot = wn != 0 ? n * (-sign(wn) * pivot_rate_) : Vec3{};
  const ContactState start = contact_of(state);

  if (u_len <= kTiny) {
    // Rolling.
    const Vec3& slope_roll = slope_roll_;
    const Vec3 v_roll = vt - u * rolling_share_;
    const double speed = length(v_roll);
    // A ball at rest takes the downhill direction, so that resistance is weighed against the
    // slope's pull; on level ground the direction is zero.
    const Vec3 dir = speed > kTiny ? v_roll / speed
                     : slope_roll_len_ > 0 ? slope_roll / slope_roll_len_
                                           : Vec3{};
    const bool scaled = surface.roll_speed_scale.has_value();
    // Resistance grows exponentially with speed: at a speed equal to the scale it is e = 2.72
    // times its base value. A ratio that is not finite leaves it unscaled.
    const auto growth = [&](double v) {
      if (!scaled) return 1.0;
      const double x = v / *surface.roll_speed_scale;
      return std::isfinite(x) ? std::exp(x) : 1.0;
    };
    const double plowing = surface.plowing;
    const double decel = (plowing * speed + resistance_ * growth(speed)) * inv_one_k_ - dot(dir, slope_roll);
    const bool held = speed <= kTiny && slope_len_ <= surface.rolling_resistance * g_ * n.y;
    if (held || (decel >= 0 && speed <= larger(dt * decel, rest_speed))) {
      // It stops inside this step: at uniform deceleration, in closed form.
      const double t_stop = decel > 0 ? speed / decel : 0;
      const Vec3 lateral = slope_roll - dir * dot(dir, slope_roll);
      BallState out = state;
      out.pos = state.pos + v_roll * (t_stop / 2) + lateral * (t_stop * t_stop / 2);
      out.vel = {};
      double spin_n = wn + dot(pivot, n) * t_stop;
      if (spin_n * wn < 0) spin_n = 0;
      out.spin = n * spin_n;
      out.t = state.t + t_stop;
      return {out, GroundPhase::Roll, true};
    }
    const double inv_radius = inv_radius_;
    const double inv_one_k = inv_one_k_;
    const double resistance = resistance_;
    ContactState next = rk4::step_state(start, state.t, dt, [&](const ContactState& c) {
      const double v = length(c.vel);
      const bool moving = v > kTiny;
      const Vec3 d = moving ? c.vel * (1 / v) : dir;
      const double sp = moving ? v : 0;
      const double f = scaled ? growth(sp) : 1.0;
      const Vec3 accel = slope_roll - d * ((plowing * sp + resistance * f) * inv_one_k);
      return ContactState{c.vel, accel, cross(n, accel) * inv_radius + pivot};
    });
    double spin_n = dot(next.spin, n);
    if (spin_n * wn < 0) spin_n = 0;
    // Rebuilding the spin from the velocity clears the integration's rounding, which could
    // otherwise grow into a slip and send the next step to the sliding case.
    next.spin = cross(n, next.vel) * inv_radius + n * spin_n;
    return {BallState{state.t + dt, next.pos, next.vel, next.spin}, GroundPhase::Roll, true};
  }

  // Sliding.
  const Patch patch{n, slope_, friction_, radius, k, pivot, surface.plowing};
  const double rate = slip_rate_;
  const double slope_len = slope_len_;
  const double tol = larger(slip_tolerance, 1e-6);
  const Vec3 dir = u / u_len;
  Slide slide{start, dt, false};
  // On level ground without plowing nothing turns the slip, so its direction is constant and the
  // fixed slide below is enough.
  if (!flat_ || surface.plowing != 0) {
    if (u_len <= tol) {
      slide = fixed_slide(patch, start, state.t, dt);
    } else {
      // An upper limit on how fast the slip can change: plowing at the highest speed reachable in
      // this step, plus friction and slope at full strength.
      const double bound = ((patch.friction + slope_len) * dt + length(vt)) * surface.plowing + rate + slope_len;
      if (dt * bound < u_len - tol) {
        // The slip cannot end inside this step.
        slide = {patch.slide_turning(start, state.t, dt, dir), dt, false};
      } else {
        // With plowing the step is cut to the earliest moment the slip could reach zero. A slip of
        // 0.02 m/s and a bound of 40 m/s² give 0.5 ms.
        const double h = surface.plowing > 0 ? std::min(dt, u_len / bound) : dt;
        const ContactState end = patch.slide_turning(start, state.t, h, dir);
        const double end_slip = patch.slip_speed(end);
        if (end_slip <= tol) {
          // Find where the slip falls to the tolerance and let the fixed
          // slide finish the step from there.
          const auto excess = [&](double tau) {
            return patch.slip_speed(patch.slide_turning(start, state.t, tau, dir)) - tol;
          };
          const double closing = rate - dot(dir, slope_);
          const double guess = closing > 0 ? (u_len - tol) / closing : h;
          const double tau = find_root(excess, Bracket{0, u_len - tol, h, end_slip - tol}, clamp_guess(guess, 0, h));
          const ContactState mid = patch.slide_turning(start, state.t, tau, dir);
          const Slide rest = fixed_slide(patch, mid, state.t + tau, h - tau);
          slide = {rest.state, tau + rest.duration, rest.locked};
        } else {
          slide = {end, h, false};
        }
      }
    }
  } else {
    slide = fixed_slide(patch, start, state.t, dt);
  }
  ContactState out = slide.state;
  // Done before locking, because lock_rolling leaves the spin about the normal alone and would
  // carry a reversed one on.
  out.spin = without_reversed_normal(out.spin, n, wn);
  if (slide.locked) {
    const Rolling r = lock_rolling(n, out.spin, out.vel, radius, k);
    out.vel = r.vel;
    out.spin = r.spin;
  }
  return {BallState{state.t + slide.duration, out.pos, out.vel, out.spin}, GroundPhase::Slide, slide.locked};
}

}  // namespace detail
}  // namespace ovitra
