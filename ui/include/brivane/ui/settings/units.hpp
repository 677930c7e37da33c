#pragma once
// The choice of a distance field's unit.

#include <span>
#include <string>
#include <string_view>

namespace brivane::ui {

struct UnitChoice {
  std::string_view label;  // "in"
  std::string_view word;   // "inches", as stored
};
// in, ft, yd, m, cm.
std::span<const UnitChoice> distance_units();
// A click on a unit: stores its word and reports the change.
void pick_unit(std::string& current, bool& changed, const UnitChoice& choice);

}  // namespace brivane::ui
