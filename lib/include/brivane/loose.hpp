#pragma once
// Loose readings of clubs, hands and units, as users, settings files and other
// programs write them, and the club classes of the swing grades' norms.
//
// The bus protocol's own readers are strict (a club only from its exact code,
// a distance only from a number with a unit suffix); these helpers accept the
// looser forms. None of them fails: an unrecognised input gives no club or
// hand, or a fixed fallback unit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/codec.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace brivane::records {

using skelder::types::Club;
using skelder::types::Handedness;
using skelder::units::Distance;
using skelder::units::Velocity;

// The text without the white space at either end, every Unicode white-space
// character counting (tab to carriage return, blank, U+0085, no-break space,
// U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F
// and U+3000). Bytes that are not valid UTF-8 are never white space.
std::string_view trim_white(std::string_view text);

// Club helpers.
struct ClubExt {
  // A club from loosely written text: trimmed, upper-cased, then matched by
  // its length against the accepted spellings ("7i", "w3", "52", "driver",
  // "mini driver", ...). Anything else gives none.
  static std::optional<Club> from_code(std::string_view text);

  // The club's code in GSPro's letter-first form ("W3", "H5", "I7"); the mini
  // driver takes the driver's code.
  static std::string_view gspro_code(Club club);
};

// A hand from its code: "rh" or "lh" in any ASCII letter case, untrimmed.
std::optional<Handedness> hand_from_code(std::string_view text);

struct DistanceExt {
  // The unit name matched exactly: "feet", "yards", "meters", "centimeters",
  // "millimeters"; every other name gives inches. The number is kept as given.
  static Distance from_value_and_unit(double value, std::string_view unit);
};

struct VelocityExt {
  // "mph", "fps" and "kph" matched exactly; every other name gives metres per
  // second. The number is kept as given.
  static Velocity from_value_and_unit(double value, std::string_view unit);
};

// The club classes of the swing grades' norms.
enum class ClubClass : std::uint8_t { Driver, MidIron, Wedge };

}  // namespace brivane::records

namespace skelder::json {

template <>
struct EnumInfo<brivane::records::ClubClass> {
  static constexpr std::string_view name = "ClubClass";
  static constexpr std::array<std::string_view, 3> texts{"driver", "mid_iron", "wedge"};
};

}  // namespace skelder::json
