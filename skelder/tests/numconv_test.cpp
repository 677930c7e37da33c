// The number texts of skelder::num against the standard library's own
// std::to_chars and std::from_chars: the browser build has only ours, so
// ours must give the very same texts and values.

#include "skelder/numconv.hpp"
#include "brivane/testing/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The portable texts: the browser build has only those, so they must be the
// standard library's very texts and values.
namespace num = skelder::num::portable;

// Forwards a value, with an optional format and precision, to the portable writer. The longest
// texts here are fixed ones of tiny values, up to 327 characters with the sign, so 400 is enough.
// to_chars adds no terminating zero, hence the string is built from the range up to r.ptr. EXPECT
// is used because ASSERT can't return from a function with a result.
template <class... A>
std::string ours(A... args) {
  char buf[400];
  auto r = num::to_chars(buf, buf + sizeof buf, args...);
  EXPECT_EQ(r.ec, std::errc{});
  return std::string(buf, r.ptr);
}

template <class... A>
std::string standard(A... args) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, args...);
  EXPECT_EQ(r.ec, std::errc{});
  return std::string(buf, r.ptr);
}

// Values where shortest texts are easy to get wrong: powers of two (the gap
// below is half the gap above), the ends of the range, subnormals, values
// that need all 17 digits, and exact decimal ties.
std::vector<double> hard_doubles() {
  constexpr double kMax = std::numeric_limits<double>::max();
  // Some entries are ties at the precisions used below: 0.25 lies exactly between 0.2 and 0.3 at
  // one decimal, and 9.5 and 99.5 at none, where rounding up also adds a digit.
  std::vector<double> v = {0.0,     -0.0,    1.0,    -1.0,    0.1,      0.2,     0.3,      1.0 / 3,
                           2.0 / 3, 100.0,   1e5,    1e-5,    1e16,     1e17,    1e21,     1e22,
                           1e23,    123456.0, 0.001, 0.0001,  5e-324,   -5e-324, 2.2250738585072014e-308,
                           2.2250738585072009e-308, kMax,   -kMax,  9007199254740993.0, 4.35,   2.675,
                           1.005,   0.5,     0.25,   1.5,     299792458.0, 6.02214076e23, 1.7976931348623157e308,
                           9.5,     99.5,    0.95,   123456789012345680000.0, 1e-7, 8.41e21, 5e-310};
  // Starts at the smallest subnormal, 2 to the power -1074, and crosses into the normal range at
  // -1022. The step of 7 gives 300 values.
  for (int e = -1074; e <= 1023; e += 7) v.push_back(std::ldexp(1.0, e));
  for (int e = -30; e <= 30; ++e) v.push_back(std::pow(10.0, e));
  return v;
}

std::vector<double> random_doubles(std::size_t n) {
  // The fixed seed and the engine's standardised sequence give the same values on each run, so a
  // failure can be repeated.
  std::mt19937_64 rng(20261227);
  std::vector<double> v;
  // A pass adds one or two values, so the result may hold one more than n.
  while (v.size() < n) {
    // Random bits spread the values over the whole exponent range, which a uniform range of
    // numbers would not. About 1 in 2048 patterns is an infinity or NaN and is dropped.
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) v.push_back(d);
    // Numbers as instruments give them, too: a few decimals.
    v.push_back(static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0);
  }
  return v;
}

TEST(NumberText, ShortestTextsAreTheStandardLibrarysForEveryFormat) {
  auto values = hard_doubles();
  auto more = random_doubles(20000);
  values.insert(values.end(), more.begin(), more.end());
  for (double v : values) {
    ASSERT_EQ(ours(v), standard(v)) << std::bit_cast<std::uint64_t>(v);
    ASSERT_EQ(ours(v, std::chars_format::scientific), standard(v, std::chars_format::scientific)) << v;
    ASSERT_EQ(ours(v, std::chars_format::fixed), standard(v, std::chars_format::fixed)) << v;
    ASSERT_EQ(ours(v, std::chars_format::general), standard(v, std::chars_format::general)) << v;
    // And the text reads back exactly, by both readers.
    const auto text = ours(v);
    double back = 1, theirs = 2;
    ASSERT_EQ(num::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc{});
    std::from_chars(text.data(), text.data() + text.size(), theirs);
    // Bits are compared because -0.0 == 0.0 holds, so a lost sign would otherwise go unseen.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(theirs), std::bit_cast<std::uint64_t>(v)) << text;
  }
}

TEST(NumberText, FloatsAndPrecisionsAndSpecialValues) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(f)) continue;
    // A float needs its own shortest text: 0.1F must give 0.1, not the longer digits of the double
    // it converts to.
    ASSERT_EQ(ours(f), standard(f)) << f;
    ASSERT_EQ(ours(f, std::chars_format::scientific), standard(f, std::chars_format::scientific)) << f;
    ASSERT_EQ(ours(f, std::chars_format::fixed), standard(f, std::chars_format::fixed)) << f;
  }
  for (float f : {0.1F, 1.0F / 3, 16777217.0F, 3.4028235e38F, 1e-45F, -0.0F}) EXPECT_EQ(ours(f), standard(f));
  for (double v : hard_doubles()) {
    // At 30 digits the exact binary value shows: 0.1 in fixed form becomes
    // 0.100000000000000005551115123126, so padding the shortest text with zeros would fail.
    for (int p : {0, 1, 3, 6, 17, 30}) {
      for (auto format : {std::chars_format::fixed, std::chars_format::scientific, std::chars_format::general}) {
        // Larger values get no fixed text with a precision here; their shortest fixed texts are
        // compared in the test above.
        if (format == std::chars_format::fixed && std::fabs(v) > 1e30) continue;
        ASSERT_EQ(ours(v, format, p), standard(v, format, p)) << v << " " << p;
      }
    }
  }
  using brivane::testing::kInf;
  using brivane::testing::kNaN;
  for (double v : {kInf, -kInf, kNaN, -kNaN}) {
    EXPECT_EQ(ours(v), standard(v));
    EXPECT_EQ(ours(v, std::chars_format::scientific), standard(v, std::chars_format::scientific));
    EXPECT_EQ(ours(v, std::chars_format::fixed, 2), standard(v, std::chars_format::fixed, 2));
  }
}

TEST(NumberText, ATooSmallBufferIsRefusedWithoutWritingPastIt) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  // 1234.5 needs six characters and the range offers three. The fourth byte lies outside the range
  // and must keep its x; what the first three hold is left open.
  auto r = num::to_chars(buf, buf + 3, 1234.5);
  EXPECT_EQ(r.ec, std::errc::value_too_large);
  EXPECT_EQ(r.ptr, buf + 3);
  EXPECT_EQ(buf[3], 'x');
}

TEST(NumberText, ReadingMatchesTheStandardLibraryOnEveryKindOfText) {
  const std::vector<std::string> texts = {
      "0",     "-0",     "1",      "1.5",   ".5",     "5.",    "-.5e3",  "1e",     "1e+",      "1e+5x",
      "1E-5",  "+1",     " 1",     "-",     ".",      "",      "e5",     "inf",    "-Infinity", "INFx",
      "nan",   "-nan",   "nan(0x1)", "nan(abc)", "nan(", "1e400", "-1e400", "1e-400", "4.9e-324", "2.4e-324",
      "1e-310", "0e999", "0.000000000000000000000000000001e-330", "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791", "0x10", "1.2.3", "00012", "1_000"};
  for (auto format : {std::chars_format::general, std::chars_format::fixed, std::chars_format::scientific}) {
    for (const auto& t : texts) {
      // from_chars leaves its output alone when it fails, so both start at 42 and the bit
      // comparison also covers refused texts.
      double a = 42, b = 42;
      const auto ra = num::from_chars(t.data(), t.data() + t.size(), a, format);
      const auto rb = std::from_chars(t.data(), t.data() + t.size(), b, format);
      EXPECT_EQ(ra.ec, rb.ec) << t;
      // The end position matters as much as the value: in general format 1e+5x stops before the x,
      // and 1e+ stops after the 1, since an exponent without digits isn't part of the number.
      EXPECT_EQ(ra.ptr - t.data(), rb.ptr - t.data()) << t;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << t;
      // Floats are read separately because their range is smaller: 1e-310 fits a subnormal double
      // but is far below the smallest float.
      float fa = 42, fb = 42;
      const auto rfa = num::from_chars(t.data(), t.data() + t.size(), fa, format);
      const auto rfb = std::from_chars(t.data(), t.data() + t.size(), fb, format);
      EXPECT_EQ(rfa.ec, rfb.ec) << t;
      EXPECT_EQ(rfa.ptr, rfb.ptr) << t;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fa), std::bit_cast<std::uint32_t>(fb)) << t;
    }
  }
}

}  // namespace
