#pragma once
// The contact integrator: one step of a ball on the ground plane, sliding
// with its contact point slipping or rolling without slip.

#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/rk4.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

struct ContactStep {
  BallState state;
  GroundPhase phase = GroundPhase::Slide;  // Slide or Roll
  bool locked = false;                     // the step ended rolling, or at rest
};

// The constant data of one slide step.
struct Patch {
  Vec3 normal;         // unit normal n
  Vec3 slope;          // g_t: gravity along the plane
  double friction;     // F: friction deceleration, friction x normal force per unit mass
  double radius;       // R
  double inertia;      // k
  Vec3 pivot;          // p: deceleration of the spin about the normal
  double plowing;      // 1/s

  // u = v_t + w x (-R n): the velocity of the ball's surface at the contact.
  Vec3 slip(const ContactState& s) const;
  double slip_speed(const ContactState& s) const { return length(slip(s)); }
  // One step with the friction direction fixed at `dir`.
  ContactState slide_fixed(const ContactState& s, double t, double dt, const Vec3& dir) const;
  // One step with the friction direction following the slip, `fallback`
  // where the slip vanishes.
  ContactState slide_turning(const ContactState& s, double t, double dt, const Vec3& fallback) const;
};

// Velocity and spin with the contact point's slip removed.
struct Rolling {
  Vec3 vel;
  Vec3 spin;
};
Rolling lock_rolling(const Vec3& normal, const Vec3& spin, const Vec3& vel, double radius, double inertia);

// One step of at most `dt` of a ball touching the plane.
ContactStep contact_step(const GroundPlane& plane, const BallState& state, const AeroModel& model, double dt,
                         double rest_speed, double slip_tolerance);

}  // namespace ovitra
