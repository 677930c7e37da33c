// Loose club, hand and unit readings, and the club classes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brivane/loose.hpp"

namespace {

using namespace brivane::records;
using skelder::units::DistanceUnit;
using skelder::units::VelocityUnit;

// Turns a missing club into "none", so that one table can hold matches and refusals as plain text.
std::string shown(std::optional<Club> c) { return c ? skelder::types::to_string(*c) : "none"; }

TEST(LooseClub, FromCodeSpellings) {
  struct Case {
    std::string text;
    const char* club;
  };
  // A bare even loft from 46 to 64 names a wedge: 46 and 48 give PW, 50 and 52 GW, 54 and 56 SW,
  // and 58 to 64 LW. A w after it changes nothing, so 52w is GW, while 12W fails because 12 is no
  // such loft. Number and letter may swap (w3 is 3W), but not around the two-letter hy, so 5hy
  // reads and h5y does not.
  const Case cases[] = {
      // Blanks, case and the letter-first forms.
      {" 7i", "7I"}, {"7i ", "7I"}, {"\t7I\n", "7I"}, {"w3", "3W"}, {"W9", "9W"}, {"h1", "1H"}, {"I9", "9I"},
      {"1w", "DR"}, {"w1", "DR"}, {"dr", "DR"}, {"md", "MD"},
      // Unicode white space at either end, and never in the middle.
      {"\u00a07i\u3000", "7I"}, {"\u2028pw\u0085", "PW"}, {"mini\u00a0driver", "none"},
      // No wood 1 other than the driver, no club 0.
      {"0W", "none"}, {"W0", "none"}, {"0I", "none"}, {"H0", "none"}, {"1x", "none"}, {"ab", "none"},
      // Lofts and wedge letters.
      {"46", "PW"}, {"48", "PW"}, {"47", "none"}, {"50", "GW"}, {"52", "GW"}, {"aw", "GW"}, {"uw", "GW"},
      {"54", "SW"}, {"56", "SW"}, {"58", "LW"}, {"60", "LW"}, {"62", "LW"}, {"64", "LW"}, {"66", "none"},
      // Three characters.
      {"52w", "GW"}, {"46W", "PW"}, {"60W", "LW"}, {"12W", "none"}, {"47w", "none"}, {"5hy", "5H"},
      {"9HY", "9H"}, {"0hy", "none"}, {"h5y", "none"}, {"ulw", "LW"}, {"7iw", "none"},
      // Single letters.
      {"d", "DR"}, {"a", "GW"}, {"s", "SW"}, {"l", "LW"}, {"p", "PT"}, {"w", "none"}, {"i", "none"},
      // Words.
      {"putter", "PT"}, {"PT", "PT"}, {"putt", "none"}, {"Driver", "DR"}, {"mini", "MD"},
      {"minidriver", "MD"}, {"mini driver", "MD"}, {"mini  driver", "none"}, {"", "none"}, {"   ", "none"},
      // Characters whose upper case is an ASCII letter count as that letter.
      {"7\u0131", "7I"}, {"\u017fw", "SW"}, {"m\u0131n\u0131", "MD"}, {"7\u00ed", "none"},
      // Broken UTF-8 never matches and never trims.
      {"7i\xff", "none"}, {"\xc2 7i", "none"},
  };
  // The text is printed in quotes because some rows differ only in blanks.
  for (const auto& c : cases) EXPECT_EQ(shown(ClubExt::from_code(c.text)), c.club) << '"' << c.text << '"';
}

TEST(LooseClub, EveryCodeReadsBackAndGsproCodes) {
  const auto& codes = skelder::json::EnumInfo<Club>::texts;
  std::string gspro;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The texts stand in enumerator order, so an index into them casts straight to its club. A new
    // club has to take the same place in both.
    const auto club = static_cast<Club>(i);
    EXPECT_EQ(ClubExt::from_code(codes[i]), club) << codes[i];
    // The letter-first form reads back as the same club, except for the mini
    // driver, which takes the driver's code.
    EXPECT_EQ(ClubExt::from_code(ClubExt::gspro_code(club)), club == Club::MiniDriver ? Club::Driver : club);
    // Joined into one string, the codes are checked for order and number as well as spelling; DR
    // stands twice because the driver and the mini driver share it.
    gspro += std::string(ClubExt::gspro_code(club)) + " ";
  }
  EXPECT_EQ(gspro,
            "DR DR W2 W3 W4 W5 W6 W7 W8 W9 H1 H2 H3 H4 H5 H6 H7 H8 H9 I1 I2 I3 I4 I5 I6 I7 I8 I9 PW GW SW LW PT ");
}

TEST(LooseClub, TrimWhite) {
  EXPECT_EQ(trim_white(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_white("\u2000\u200a\u205fx\u202f\u1680"), "x");
  EXPECT_EQ(trim_white("\u200bx"), "\u200bx");  // zero-width space is no white space
  EXPECT_EQ(trim_white("\u3000\u3000"), "");
  // The space goes, then the stray byte stops the trimming.
  EXPECT_EQ(trim_white("x\x80 "), "x\x80");
  // These are the first two of the three bytes of U+3000, which is trimmed when whole.
  EXPECT_EQ(trim_white("\xe3\x80"), "\xe3\x80");  // a cut-off sequence stays
}

TEST(LooseHand, FromCode) {
  // Unlike the club codes, hand codes are not trimmed: a blank at either end makes them fail. Case
  // is ignored for the two ASCII letters, and U+0280, a small capital R, does not count as one.
  const std::vector<std::pair<std::string, std::optional<Handedness>>> cases = {
      {"rh", Handedness::Right}, {"RH", Handedness::Right}, {"Rh", Handedness::Right}, {"LH", Handedness::Left},
      {"lH", Handedness::Left},  {" rh", std::nullopt},     {"rh ", std::nullopt},     {"r", std::nullopt},
      {"", std::nullopt},        {"right", std::nullopt},   {"\u0280h", std::nullopt},
  };
  for (const auto& [text, hand] : cases) EXPECT_EQ(hand_from_code(text), hand) << '"' << text << '"';
}

TEST(LooseUnits, FromValueAndUnit) {
  // Unit names must match exactly, with their case and without blanks. A name that does not match
  // falls back to inches rather than failing, so 3.0 with "Feet" becomes 3 inches.
  const std::vector<std::pair<std::string, DistanceUnit>> distances = {
      {"feet", DistanceUnit::Feet},        {"yards", DistanceUnit::Yards},
      {"meters", DistanceUnit::Meters},    {"centimeters", DistanceUnit::Centimeters},
      {"millimeters", DistanceUnit::Millimeters}, {"inches", DistanceUnit::Inches},
      {"Feet", DistanceUnit::Inches},      {"m", DistanceUnit::Inches},
      {"", DistanceUnit::Inches},          {" feet", DistanceUnit::Inches},
  };
  for (const auto& [name, unit] : distances) {
    const auto d = DistanceExt::from_value_and_unit(3.0, name);
    EXPECT_EQ(d.unit, unit) << name;
    EXPECT_EQ(d.value, 3.0) << name;
  }
  EXPECT_EQ(DistanceExt::from_value_and_unit(3.0, "Feet").to_string(), "3in");

  // Speeds follow the same rule with metres per second as the fallback: 40 with MPH in capitals
  // reads as 40mps.
  const std::vector<std::pair<std::string, VelocityUnit>> speeds = {
      {"mph", VelocityUnit::MilesPerHour}, {"fps", VelocityUnit::FeetPerSecond},
      {"kph", VelocityUnit::KilometersPerHour}, {"mps", VelocityUnit::MetersPerSecond},
      {"MPH", VelocityUnit::MetersPerSecond}, {"km/h", VelocityUnit::MetersPerSecond},
  };
  for (const auto& [name, unit] : speeds) {
    const auto v = VelocityExt::from_value_and_unit(40.0, name);
    EXPECT_EQ(v.unit, unit) << name;
    EXPECT_EQ(v.value, 40.0) << name;
  }
  EXPECT_EQ(VelocityExt::from_value_and_unit(40.0, "MPH").to_string(), "40mps");
  // The number is never converted.
  EXPECT_EQ(VelocityExt::from_value_and_unit(-0.5, "kph").value, -0.5);
}

TEST(LooseClubClass, JsonTexts) {
  namespace json = skelder::json;
  EXPECT_EQ(json::to_json(ClubClass::Driver), R"("driver")");
  EXPECT_EQ(json::to_json(ClubClass::MidIron), R"("mid_iron")");
  EXPECT_EQ(json::to_json(ClubClass::Wedge), R"("wedge")");
  EXPECT_EQ(json::from_text<ClubClass>(R"("mid_iron")"), ClubClass::MidIron);
  // Variant texts match exactly: a capital, a hyphen in place of the underscore and empty text are
  // refused.
  for (const char* bad : {R"("Driver")", R"("mid-iron")", R"("")"}) {
    const auto r = json::from_text<ClubClass>(bad);
    ASSERT_FALSE(r) << bad;
    // Cuts the JSON quotes off both ends, since the message shows the bare text: "mid-iron" is 10
    // characters with its quotes, and 8 remain.
    const std::string text = std::string(bad).substr(1, std::string(bad).size() - 2);
    EXPECT_EQ(r.error().message, "unknown variant `" + text + "`, expected one of `driver`, `mid_iron`, `wedge`");
  }
}

}  // namespace
