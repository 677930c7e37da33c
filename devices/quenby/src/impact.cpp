/*
 * Fills a table of optional distances in millimetres, one slot per club, which the client adds to
 * vertical impact readings.
 */
#include "quenby/impact.hpp"

namespace quenby::impact {

// The putter gets no value, so its vertical impact readings are cleared, not shifted.
ImpactCalibration::ImpactCalibration() {
  const auto set = [this](std::initializer_list<Club::Value> clubs, double mm) {
    for (Club c : clubs) mm_[c.index()] = mm;
  };
  set({Club::Dr}, 15);
  set({Club::W3, Club::W5, Club::W7}, 9);
  set({Club::H3, Club::H4, Club::H5}, 8);
  set({Club::I3, Club::I4, Club::I5, Club::I6, Club::I7, Club::I8, Club::I9, Club::PW}, 19);
  set({Club::GW, Club::SW}, 21);
  set({Club::LW}, 24);
}

ImpactCalibration ImpactCalibration::empty() {
  ImpactCalibration c;
  // Needed because the constructor has already filled in the defaults.
  c.mm_.fill(std::nullopt);
  return c;
}

}  // namespace quenby::impact
