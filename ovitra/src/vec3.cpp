/*
 * Writes a Vec3 as text, each component in the shortest form that reads back as the same double.
 */
#include "ovitra/vec3.hpp"

#include <charconv>
#include <string>

namespace ovitra {
namespace {

std::string number(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buf, res.ptr);
}

}  // namespace

std::string describe(const Vec3& v) {
  return "Vec3 { x: " + number(v.x) + ", y: " + number(v.y) + ", z: " + number(v.z) + " }";
}

}  // namespace ovitra
