/*
 * Turns a wind setting into the air velocity at a position and height, and into diagnostic text,
 * by visiting whichever kind of wind it holds.
 */
#include "ovitra/air.hpp"

#include <cmath>
#include <string>
#include <type_traits>

namespace ovitra {

Vec3 wind_at(const Wind& wind, const Vec3& pos, double height) {
  return std::visit(
      [&](const auto& w) -> Vec3 {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, Wind::None>) {
          return {};
        } else if constexpr (std::is_same_v<W, Wind::Uniform>) {
          return {w.velocity.x, 0, w.velocity.z};
        } else if constexpr (std::is_same_v<W, Wind::PowerLaw>) {
          const Vec3& u = w.at_10m;
          const double speed = std::hypot(u.x, u.z);
          if (speed > 0.1) {
            // The exponent falls with the wind speed and reaches 0 at about
            // 66.7 m/s; from there on the wind is the same at every height.
            const double alpha = std::fmax(0.37 - 0.0881 * std::log(speed), 0.0);
            // Heights below the reference ground count as 0. With 5 m/s at 10 m the exponent is
            // 0.37 - 0.0881 * 1.609 = 0.228, so at 20 m the factor is 2^0.228 = 1.17 and the wind
            // 5.9 m/s.
            const double f = std::pow(std::fmax(height, 0.0) / 10, alpha);
            return {u.x * f, 0, u.z * f};
          }
          // Near calm the logarithm would run off towards minus infinity, so the 10 m wind is used
          // unchanged at every height.
          return {u.x, 0, u.z};
        } else {
          if (!w.field) return {};
          return w.field->at(pos, height);
        }
      },
      wind.kind);
}

std::string describe(const Wind& wind) {
  return std::visit(
      [](const auto& w) -> std::string {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, Wind::None>) {
          return "None";
        } else if constexpr (std::is_same_v<W, Wind::Uniform>) {
          return "Uniform(" + describe(w.velocity) + ")";
        } else if constexpr (std::is_same_v<W, Wind::PowerLaw>) {
          return "PowerLaw { at_10m: " + describe(w.at_10m) + " }";
        } else {
          return "Custom(..)";
        }
      },
      wind.kind);
}

}  // namespace ovitra
