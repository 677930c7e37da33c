#include "brivane/loose.hpp"

#include <cstddef>

#include "skelder/utf8.hpp"

namespace brivane::records {
namespace {

using skelder::units::DistanceUnit;
using skelder::units::VelocityUnit;

// The Unicode White_Space property.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The white character that ends at `end` (exclusive), as its byte length; 0
// when the text does not end in one.
std::size_t white_before(std::string_view s, std::size_t end) {
  // A UTF-8 sequence is at most four bytes: try each possible start.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const std::size_t start = end - len;
    if (const auto d = skelder::utf8::decode(s, start); d && d->len == len) return is_white(d->cp) ? len : 0;
  }
  return 0;
}

constexpr Club wood(char d) { return static_cast<Club>(static_cast<int>(Club::Wood2) + (d - '2')); }
constexpr Club hybrid(char d) { return static_cast<Club>(static_cast<int>(Club::Hybrid1) + (d - '1')); }
constexpr Club iron(char d) { return static_cast<Club>(static_cast<int>(Club::Iron1) + (d - '1')); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The two-character spellings (already upper-cased).
std::optional<Club> two_chars(std::string_view s) {
  struct Fixed {
    std::string_view text;
    Club club;
  };
  static constexpr Fixed kFixed[] = {
      {"DR", Club::Driver},        {"1W", Club::Driver},        {"W1", Club::Driver},
      {"MD", Club::MiniDriver},    {"PW", Club::PitchingWedge}, {"46", Club::PitchingWedge},
      {"48", Club::PitchingWedge}, {"GW", Club::GapWedge},      {"AW", Club::GapWedge},
      {"UW", Club::GapWedge},      {"50", Club::GapWedge},      {"52", Club::GapWedge},
      {"SW", Club::SandWedge},     {"54", Club::SandWedge},     {"56", Club::SandWedge},
      {"LW", Club::LobWedge},      {"58", Club::LobWedge},      {"60", Club::LobWedge},
      {"62", Club::LobWedge},      {"64", Club::LobWedge},      {"PT", Club::Putter},
  };
  for (const auto& f : kFixed) {
    if (f.text == s) return f.club;
  }
  // The code (digit first) and the letter-first form.
  char digit = 0;
  char letter = 0;
  if (is_digit(s[0])) {
    digit = s[0], letter = s[1];
  } else if (is_digit(s[1])) {
    letter = s[0], digit = s[1];
  } else {
    return std::nullopt;
  }
  if (letter == 'W' && digit >= '2') return wood(digit);
  if (letter == 'H' && digit >= '1') return hybrid(digit);
  if (letter == 'I' && digit >= '1') return iron(digit);
  return std::nullopt;
}

// Upper-cases the text as full Unicode case mapping does, as far as it can
// matter here: every accepted spelling is ASCII, and the only characters
// outside ASCII whose upper case is wholly ASCII and could take part in one
// are the dotless i (-> I) and the long s (-> S). ß and the Latin ligatures
// also map to ASCII, but to letters no accepted spelling holds (SS, FF, FI,
// FL, ST), and every other character keeps a byte outside ASCII. Such texts
// give none.
std::optional<std::string> upper_for_clubs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
      ++i;
      continue;
    }
    const auto d = skelder::utf8::decode(s, i);
    if (!d) return std::nullopt;
    if (d->cp == 0x0131) {
      out += 'I';
    } else if (d->cp == 0x017F) {
      out += 'S';
    } else {
      return std::nullopt;
    }
    i += d->len;
  }
  return out;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = skelder::utf8::decode(text, begin);
    if (!d || !is_white(d->cp)) break;
    begin += d->len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = white_before(text, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::optional<Club> ClubExt::from_code(std::string_view text) {
  const auto upper = upper_for_clubs(trim_white(text));
  if (!upper) return std::nullopt;
  const std::string_view s = *upper;
  switch (s.size()) {
    case 1:
      switch (s[0]) {
        case 'D': return Club::Driver;
        case 'A': return Club::GapWedge;
        case 'S': return Club::SandWedge;
        case 'L': return Club::LobWedge;
        case 'P': return Club::Putter;
        default: return std::nullopt;
      }
    case 2:
      return two_chars(s);
    case 3:
      if (is_digit(s[0]) && is_digit(s[1]) && s[2] == 'W') return two_chars(s.substr(0, 2));
      if (s[0] >= '1' && s[0] <= '9' && s.substr(1) == "HY") return hybrid(s[0]);
      if (s == "ULW") return Club::LobWedge;
      return std::nullopt;
    case 4:
      if (s == "MINI") return Club::MiniDriver;
      return std::nullopt;
    case 6:
      if (s == "DRIVER") return Club::Driver;
      if (s == "PUTTER") return Club::Putter;
      return std::nullopt;
    case 10:
      if (s == "MINIDRIVER") return Club::MiniDriver;
      return std::nullopt;
    case 11:
      if (s == "MINI DRIVER") return Club::MiniDriver;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::string_view ClubExt::gspro_code(Club club) {
  static constexpr std::array<std::string_view, 33> kCodes{
      "DR", "DR", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9", "H1", "H2", "H3", "H4", "H5", "H6", "H7",
      "H8", "H9", "I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "PW", "GW", "SW", "LW", "PT"};
  const auto i = static_cast<std::size_t>(club);
  return i < kCodes.size() ? kCodes[i] : std::string_view{};
}

std::optional<Handedness> hand_from_code(std::string_view text) {
  auto equals_ci = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  if (equals_ci(text, "rh")) return Handedness::Right;
  if (equals_ci(text, "lh")) return Handedness::Left;
  return std::nullopt;
}

Distance DistanceExt::from_value_and_unit(double value, std::string_view unit) {
  DistanceUnit u = DistanceUnit::Inches;
  if (unit == "feet") {
    u = DistanceUnit::Feet;
  } else if (unit == "yards") {
    u = DistanceUnit::Yards;
  } else if (unit == "meters") {
    u = DistanceUnit::Meters;
  } else if (unit == "centimeters") {
    u = DistanceUnit::Centimeters;
  } else if (unit == "millimeters") {
    u = DistanceUnit::Millimeters;
  }
  return Distance{u, value};
}

Velocity VelocityExt::from_value_and_unit(double value, std::string_view unit) {
  VelocityUnit u = VelocityUnit::MetersPerSecond;
  if (unit == "mph") {
    u = VelocityUnit::MilesPerHour;
  } else if (unit == "fps") {
    u = VelocityUnit::FeetPerSecond;
  } else if (unit == "kph") {
    u = VelocityUnit::KilometersPerHour;
  }
  return Velocity{u, value};
}

}  // namespace brivane::records
