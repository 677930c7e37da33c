#pragma once
// Per-club impact calibration of the Omni: how far the face centre lies
// below the bottom edge of the dot on the club-face sticker, in millimetres.
// The device's vertical impact reading plus the selected club's offset gives
// the face impact; a club without an entry gives no vertical impact.

#include <array>
#include <optional>

#include "quenby/club.hpp"

namespace quenby::impact {

using club::Club;

class ImpactCalibration {
 public:
  // The built-in table (as `defaults`).
  ImpactCalibration();

  // Driver 15; woods 9; hybrids 8; irons and PW 19; GW and SW 21; LW 24;
  // none for the putter.
  static ImpactCalibration defaults() { return ImpactCalibration(); }
  static ImpactCalibration empty();

  std::optional<double> dot_bottom_to_face_center_mm(Club club) const { return mm_[club.index()]; }
  // Sets the club's offset, or removes its entry when given none.
  void set_dot_bottom_to_face_center_mm(Club club, std::optional<double> mm) { mm_[club.index()] = mm; }

  bool operator==(const ImpactCalibration&) const = default;

 private:
  std::array<std::optional<double>, Club::kCount> mm_{};
};

}  // namespace quenby::impact
