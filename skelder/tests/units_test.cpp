/*
 * Pins how lengths and speeds are written as text, read back, compared and converted. Most tests
 * run a table of cases through one loop, and reading cases assert success before they look into
 * the result, since a refused text has no value to look at. Texts that read well are written out
 * again, which shows that a value keeps its unit and that the spelling is brought to one form.
 * Conversions are compared exactly, without a tolerance, so even a change in the order of the
 * arithmetic can fail a test.
 */
#include "skelder/units.hpp"
#include "brivane/testing/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using skelder::units::Distance;
using skelder::units::DistanceUnit;
using skelder::units::Velocity;
using skelder::units::VelocityUnit;

using brivane::testing::kInf;
using brivane::testing::kNaN;

// Numbers come out in plain digits whatever their size: 1e21 yards is a 1 with 21 zeros, and 1e-7
// metres is 0.0000001m. Negative zero keeps its sign, and values that are not finite still carry
// their suffix.
TEST(UnitsText, WritesShortestPlainNumberAndSuffix) {
  const struct {
    Distance d;
    std::string text;
  } distances[] = {
      {Distance::Feet(7), "7ft"},
      {Distance::Meters(180.5), "180.5m"},
      {Distance::Meters(-7.6), "-7.6m"},
      {Distance::Meters(-0.0), "-0m"},
      {Distance::Inches(0.25), "0.25in"},
      {Distance::Centimeters(3), "3cm"},
      {Distance::Millimeters(12), "12mm"},
      {Distance::Yards(1e21), "1" + std::string(21, '0') + "yd"},
      {Distance::Meters(1e-7), "0.0000001m"},
      {Distance::Meters(kNaN), "NaNm"},
      {Distance::Feet(kInf), "infft"},
      {Distance::Feet(-kInf), "-infft"},
  };
  for (const auto& c : distances) EXPECT_EQ(c.d.to_string(), c.text);

  EXPECT_EQ(Velocity::MetersPerSecond(67.2).to_string(), "67.2mps");
  EXPECT_EQ(Velocity::MilesPerHour(150).to_string(), "150mph");
  EXPECT_EQ(Velocity::FeetPerSecond(-1.5).to_string(), "-1.5fps");
  EXPECT_EQ(Velocity::KilometersPerHour(kNaN).to_string(), "NaNkph");
}

// The suffixes mm and cm also end in m, so they have to be tried before it: taken as metres, "5mm"
// would leave "5m", which is no number.
TEST(UnitsDistanceRead, AcceptsNumbersAndSuffixes) {
  const struct {
    std::string input;
    Distance expected;
    // What to_string gives after the reading. It differs from the input where that has a plus
    // sign, an exponent, leading zeros or white space, as "007m" becomes "7m".
    std::string canonical;
  } cases[] = {
      {"1e3m", Distance::Meters(1000), "1000m"},
      {"5.0ft", Distance::Feet(5), "5ft"},
      {"+7ft", Distance::Feet(7), "7ft"},
      {"5mm", Distance::Millimeters(5), "5mm"},
      {"5cm", Distance::Centimeters(5), "5cm"},
      {"3in", Distance::Inches(3), "3in"},
      {"2yd", Distance::Yards(2), "2yd"},
      {".5m", Distance::Meters(0.5), "0.5m"},
      {"5.m", Distance::Meters(5), "5m"},
      {"-7.6m", Distance::Meters(-7.6), "-7.6m"},
      {"1E-2m", Distance::Meters(0.01), "0.01m"},
      {"2.5e+1yd", Distance::Yards(25), "25yd"},
      {"007m", Distance::Meters(7), "7m"},
      // White space around the text and between number and suffix.
      {" \t7 ft\n", Distance::Feet(7), "7ft"},
      {"\u00a0\u30007\u2003m\u2029", Distance::Meters(7), "7m"},
      {"\u0085 8yd \u202f", Distance::Yards(8), "8yd"},
      {"-INFINITYft", Distance::Feet(-kInf), "-infft"},
      {"Infm", Distance::Meters(kInf), "infm"},
      // Beyond the range: infinity, or zero, without error.
      {"1e400m", Distance::Meters(kInf), "infm"},
      {"-1e400m", Distance::Meters(-kInf), "-infm"},
      {"0.001e312m", Distance::Meters(kInf), "infm"},
      {"0.0001e312m", Distance::Meters(1e308), "1" + std::string(308, '0') + "m"},
      {"1e99999999999999999999m", Distance::Meters(kInf), "infm"},
      {"1e-400m", Distance::Meters(0), "0m"},
      {"1000e-330m", Distance::Meters(0), "0m"},
      {"123e-99999999999999999999m", Distance::Meters(0), "0m"},
      {"0e999999m", Distance::Meters(0), "0m"},
      // Where the first significant digit sits decides, not the exponent alone.
      {"0." + std::string(400, '0') + "1e10m", Distance::Meters(0), "0m"},
      {"1" + std::string(400, '0') + "e-50m", Distance::Meters(kInf), "infm"},
  };
  // The rows near the limits turn on the size of the whole number. 0.001e312 is 1e309, above the
  // largest double (about 1.8e308), and reads as infinity, while 0.0001e312 is 1e308 and still
  // fits. A 1 after 400 zeros behind the point stands for 1e-401; times 1e10 it is 1e-391, far
  // below the smallest double, and reads as 0 in spite of its positive exponent.
  for (const auto& c : cases) {
    const auto d = Distance::from_str(c.input);
    ASSERT_TRUE(d.has_value()) << c.input << ": " << d.error().message;
    EXPECT_EQ(*d, c.expected) << c.input;
    EXPECT_EQ(d->to_string(), c.canonical) << c.input;
  }

  // NaN is kept out of the table because it is not equal to itself, so the comparison with an
  // expected value there would fail.
  const auto nan = Distance::from_str("nanm");
  ASSERT_TRUE(nan.has_value());
  EXPECT_EQ(nan->unit, DistanceUnit::Meters);
  EXPECT_TRUE(std::isnan(nan->value));
  EXPECT_EQ(nan->to_string(), "NaNm");

  // Negative zero equals zero, so the table could not tell a lost sign; signbit can. A negative
  // number too small for a double has to keep its sign too.
  const auto negative_zero = Distance::from_str("-0m");
  ASSERT_TRUE(negative_zero.has_value());
  EXPECT_TRUE(std::signbit(negative_zero->value));
  EXPECT_EQ(negative_zero->to_string(), "-0m");
  const auto underflow = Distance::from_str("-1e-400m");
  ASSERT_TRUE(underflow.has_value());
  EXPECT_TRUE(underflow->value == 0 && std::signbit(underflow->value));
}

// The caller passes the text with its quotes and any escapes already in place, as the message
// shows it.
std::string suffix_error(const std::string& quoted) {
  return "invalid distance " + quoted + ": expected number with suffix (ft, in, m, cm, yd, mm)";
}
std::string number_error(const std::string& quoted) { return "invalid number in distance: " + quoted; }

// There are two ways to fail. Without a known suffix the message lists the suffixes; with one,
// what stands before it must be a number. "7 km" ends in m, so "7 k" is tried as a number and the
// second message follows, and "5Cm" goes the same way because suffixes match by case. Both
// messages quote the text without its outer white space but keep the space inside, as in "1 2m".
TEST(UnitsDistanceRead, RefusesWithMessages) {
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {"", suffix_error(R"("")")},
      {" \t\u3000", suffix_error(R"("")")},
      {"7", suffix_error(R"("7")")},
      {"7FT", suffix_error(R"("7FT")")},
      {"7YD", suffix_error(R"("7YD")")},
      {"7M", suffix_error(R"("7M")")},
      {"7 feet", suffix_error(R"("7 feet")")},
      {"7 meters", suffix_error(R"("7 meters")")},
      {" 7 km ", number_error(R"("7 km")")},  // ends in m: metres
      {"m", number_error(R"("m")")},
      {" m ", number_error(R"("m")")},
      {"5Cm", number_error(R"("5Cm")")},
      {"5Mm", number_error(R"("5Mm")")},
      {"1 2m", number_error(R"("1 2m")")},
      {"  1 2m\t", number_error(R"("1 2m")")},
      {"1,5m", number_error(R"("1,5m")")},
      {"1_000m", number_error(R"("1_000m")")},
      {"0x10m", number_error(R"("0x10m")")},
      {"1..2m", number_error(R"("1..2m")")},
      {"1.2.3m", number_error(R"("1.2.3m")")},
      {".m", number_error(R"(".m")")},
      {"+m", number_error(R"("+m")")},
      {"--1m", number_error(R"("--1m")")},
      {"+-1m", number_error(R"("+-1m")")},
      {"e5m", number_error(R"("e5m")")},
      {"1em", number_error(R"("1em")")},
      {"1e+m", number_error(R"("1e+m")")},
      {"1e5.5m", number_error(R"("1e5.5m")")},
      {"infinm", number_error(R"("infinm")")},
      {"nan(1)m", number_error(R"("nan(1)m")")},
      {"\u0661m", number_error("\"\u0661m\"")},  // ARABIC-INDIC DIGIT ONE
      {"7\"m", number_error(R"("7\"m")")},
  };
  for (const auto& c : cases) {
    const auto d = Distance::from_str(c.input);
    ASSERT_FALSE(d.has_value()) << c.input << " read as " << *d;
    EXPECT_EQ(d.error().message, c.message) << c.input;
    EXPECT_EQ(d.error().to_string(), c.message);
  }
}

// The four speed suffixes have three letters each, so none is the tail of another and the order of
// trying them does not matter. "ps" is too short to hold one, while "mph" alone has its suffix and
// fails for want of a number.
TEST(UnitsVelocityRead, SuffixesAndMessages) {
  const struct {
    std::string input;
    Velocity expected;
  } ok[] = {
      {"67.2mps", Velocity::MetersPerSecond(67.2)},
      {"150mph", Velocity::MilesPerHour(150)},
      {" 30 kph ", Velocity::KilometersPerHour(30)},
      {"-4.5fps", Velocity::FeetPerSecond(-4.5)},
  };
  for (const auto& c : ok) {
    const auto v = Velocity::from_str(c.input);
    ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().message;
    EXPECT_EQ(*v, c.expected) << c.input;
  }

  const std::string expected_suffix = ": expected number with suffix (mph, mps, kph, fps)";
  const struct {
    std::string input;
    std::string message;
  } bad[] = {
      {"", "invalid velocity \"\"" + expected_suffix},
      {"m", "invalid velocity \"m\"" + expected_suffix},
      {"ps", "invalid velocity \"ps\"" + expected_suffix},
      {"10", "invalid velocity \"10\"" + expected_suffix},
      {"10MPH", "invalid velocity \"10MPH\"" + expected_suffix},
      {"10ms", "invalid velocity \"10ms\"" + expected_suffix},
      {"mph", "invalid number in velocity: \"mph\""},
      {" 1 0mph ", "invalid number in velocity: \"1 0mph\""},
  };
  for (const auto& c : bad) {
    const auto v = Velocity::from_str(c.input);
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_EQ(v.error().message, c.message) << c.input;
  }
}

// Equality does not convert: 1 metre and 100 centimetres differ. Within one unit the numbers
// compare as doubles do, so NaN differs from itself and the two zeros are equal.
TEST(UnitsEquality, SameUnitAndEqualNumber) {
  EXPECT_EQ(Distance::Feet(1), Distance::Feet(1));
  EXPECT_NE(Distance::Meters(1), Distance::Centimeters(100));
  EXPECT_NE(Distance::Meters(kNaN), Distance::Meters(kNaN));
  EXPECT_EQ(Distance::Meters(0.0), Distance::Meters(-0.0));
  EXPECT_NE(Velocity::MetersPerSecond(1), Velocity::MilesPerHour(1));
  EXPECT_NE(Velocity::MilesPerHour(kNaN), Velocity::MilesPerHour(kNaN));
}

// Every pair of units has its own factor, applied once; a length is never
// taken through metres.
TEST(UnitsConvert, EachPairItsOwnFactor) {
  using Get = double (Distance::*)() const;
  // The order here is the column order of the table below. A further getter needs a further
  // expected value in each row and a higher loop bound.
  const Get as[] = {&Distance::as_meters, &Distance::as_yards, &Distance::as_feet, &Distance::as_inches,
                    &Distance::as_millimeters};
  // Chosen so that one division and two divisions give different results for
  // some pairs (centimetres to yards, millimetres to yards, yards to inches).
  ASSERT_NE(1.1 / 91.44, 1.1 / 100 / 0.9144);
  ASSERT_NE(12.345 / 914.4, 12.345 / 1000 / 0.9144);
  ASSERT_NE(99.9 * 36, 99.9 * 0.9144 / 0.0254);
  for (double x : {1.1, 12.345, 99.9}) {
    // Rows ft, in, m, cm, yd, mm; columns m, yd, ft, in, mm.
    const struct {
      Distance d;
      // Write an expected value as the one operation the conversion should do. An equivalent
      // formula can differ in the last bit, and the comparison is exact.
      double expected[5];
    } rows[] = {
        {Distance::Feet(x), {x * 0.3048, x / 3, x, x * 12, x * 304.8}},
        {Distance::Inches(x), {x * 0.0254, x / 36, x / 12, x, x * 25.4}},
        {Distance::Meters(x), {x, x / 0.9144, x / 0.3048, x / 0.0254, x * 1000}},
        {Distance::Centimeters(x), {x / 100, x / 91.44, x / 30.48, x / 2.54, x * 10}},
        {Distance::Yards(x), {x * 0.9144, x, x * 3, x * 36, x * 914.4}},
        {Distance::Millimeters(x), {x / 1000, x / 914.4, x / 304.8, x / 25.4, x}},
    };
    for (const auto& row : rows) {
      for (int i = 0; i < 5; ++i) EXPECT_EQ((row.d.*as[i])(), row.expected[i]) << row.d << " column " << i;
    }

    EXPECT_EQ(Velocity::MilesPerHour(x).as_mps(), x * 0.44704);
    EXPECT_EQ(Velocity::FeetPerSecond(x).as_mps(), x * 0.3048);
    EXPECT_EQ(Velocity::KilometersPerHour(x).as_mps(), x / 3.6);
    EXPECT_EQ(Velocity::MetersPerSecond(x).as_mph(), x / 0.44704);
    // Speeds, unlike lengths, do go through a common unit: feet per second and kilometres per hour
    // become metres per second first and miles per hour second, and the formulas keep those two
    // steps in that order.
    EXPECT_EQ(Velocity::FeetPerSecond(x).as_mph(), x * 0.3048 / 0.44704);
    EXPECT_EQ(Velocity::KilometersPerHour(x).as_mph(), x / 3.6 / 0.44704);
  }
  EXPECT_EQ(Distance::Centimeters(100).as_meters(), 1.0);
}

// Asking for a value in its own unit must hand it back untouched. Bits are compared because a
// comparison of doubles would fail for NaN and would miss a changed sign on zero.
TEST(UnitsConvert, OwnUnitKeepsTheBits) {
  const double payload_nan = std::bit_cast<double>(0x7ff8000000001234ULL);
  for (double v : {payload_nan, -0.0, 0.1, -kInf}) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Distance::Meters(v).as_meters()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Distance::Yards(v).as_yards()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Distance::Feet(v).as_feet()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Distance::Inches(v).as_inches()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Distance::Millimeters(v).as_millimeters()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Velocity::MetersPerSecond(v).as_mps()), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Velocity::MilesPerHour(v).as_mph()), bits);
  }
}

}  // namespace
