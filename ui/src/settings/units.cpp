/*
 * Offers a fixed list of distance units and puts the word of the picked one into the caller's
 * string.
 */
#include "brivane/ui/settings/units.hpp"

#include <array>

namespace brivane::ui {
namespace {

constexpr std::array<UnitChoice, 5> kUnits{{
    {"in", "inches"}, {"ft", "feet"}, {"yd", "yards"}, {"m", "meters"}, {"cm", "centimeters"}}};

}  // namespace

std::span<const UnitChoice> distance_units() { return kUnits; }

// The flag is raised even when the picked unit was already set.
void pick_unit(std::string& current, bool& changed, const UnitChoice& choice) {
  current = std::string(choice.word);
  changed = true;
}

}  // namespace brivane::ui
