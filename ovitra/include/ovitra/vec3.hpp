#pragma once
// The physics library's 3-vector and the ball state that every integrator
// carries. SI units throughout: x downrange along the target line, y up, z
// across the target line (positive to the right); the ground is y = 0.

#include <cmath>
#include <string>

namespace ovitra {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;

  constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
  constexpr Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  constexpr Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  constexpr bool operator==(const Vec3&) const = default;
};

constexpr Vec3 operator*(double s, const Vec3& v) { return v * s; }
constexpr double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3& v) { return std::sqrt(dot(v, v)); }
inline bool is_finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The diagnostic text form: `Vec3 { x: 1, y: 2.5, z: -0 }`, every number in
// its shortest round-trip form.
std::string describe(const Vec3& v);

// Time (s), position (m), velocity (m/s) and angular velocity (rad/s, the
// spin axis by the right-hand rule). Backspin of a ball flying along +x is
// spin along +z.
struct BallState {
  double t = 0;
  Vec3 pos;
  Vec3 vel;
  Vec3 spin;
  constexpr bool operator==(const BallState&) const = default;
};

// Up, away from the ground: y is the height.
inline constexpr Vec3 kUp{0, 1, 0};

}  // namespace ovitra
