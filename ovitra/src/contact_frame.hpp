#pragma once
// One ball on one ground plane: what every contact step of a settle shares,
// worked out once.

#include "ovitra/aero.hpp"
#include "ovitra/contact.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra::detail {

class ContactFrame {
 public:
  ContactFrame(const GroundPlane& plane, const AeroModel& model);

  // `contact_step` with this frame's plane and ball.
  ContactStep step(const BallState& state, double dt, double rest_speed, double slip_tolerance) const;

  const Vec3& normal() const { return n_; }
  const Vec3& slope() const { return slope_; }

 private:
  const Surface& surface_;
  double radius_;
  double inv_radius_;
  double k_;
  double g_;
  Vec3 n_;
  double normal_force_;  // N = g n.y
  Vec3 slope_;           // g_t
  double slope_len_;
  double pivot_rate_;    // pivot arm x N / (k R^2)
  Vec3 slope_roll_;      // g_t / (1 + k)
  double slope_roll_len_;
  double rolling_share_;  // k / (1 + k)
  double inv_one_k_;      // 1 / (1 + k)
  double resistance_;     // N x rolling resistance
  double friction_;       // F = friction x N
  double slip_rate_;      // (1 + k) / k x F
  bool flat_;
};

}  // namespace ovitra::detail
