#pragma once
// The wind the ball flies through.

#include <memory>
#include <string>
#include <variant>

#include "ovitra/vec3.hpp"

namespace ovitra {

// A wind that varies in space. Read from any thread; never changed.
class WindField {
 public:
  virtual ~WindField() = default;
  // The wind (m/s) at a ball position and height above the ground (m).
  virtual Vec3 at(const Vec3& pos, double height) const = 0;
};

struct Wind {
  // No wind.
  struct None {
    bool operator==(const None&) const = default;
  };
  // The same wind at every height; only its horizontal part (x, z) acts.
  struct Uniform {
    Vec3 velocity;
    bool operator==(const Uniform&) const = default;
  };
  // The wind measured at 10 m, scaled with height by a power law whose
  // exponent falls with the wind's speed; only x and z act.
  struct PowerLaw {
    Vec3 at_10m;
    bool operator==(const PowerLaw&) const = default;
  };
  // A field of the caller's; all three components of its answer act.
  struct Custom {
    std::shared_ptr<const WindField> field;
    bool operator==(const Custom&) const = default;
  };

  std::variant<None, Uniform, PowerLaw, Custom> kind;

  bool operator==(const Wind&) const = default;
};

// The wind vector acting on a ball at `pos`, `height` above the ground. A
// `Custom` wind without a field blows nothing.
Vec3 wind_at(const Wind& wind, const Vec3& pos, double height);

// The diagnostic text form: `None`, `Uniform(Vec3 { .. })`,
// `PowerLaw { at_10m: Vec3 { .. } }` or `Custom(..)`.
std::string describe(const Wind& wind);

}  // namespace ovitra
