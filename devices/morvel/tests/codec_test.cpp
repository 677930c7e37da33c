// The field codecs: INT16, INT24, FLOAT40 readers and the writers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.hpp"
#include "morvel/codec.hpp"

namespace {

using morvel::Bytes;
using morvel::WireError;
using morvel::testing::hex;
using morvel::testing::hex_of;

std::string float40_hex(double v) {
  Bytes out;
  morvel::write_float40(out, v);
  return hex_of(out);
}

// The five bytes are a signed 16-bit exponent and a signed 24-bit mantissa, big-endian, with value
// = mantissa / 2^23 * 2^exponent. For -2.5 the exponent is 2 and B0 00 00 is -0.625, and -0.625 *
// 4 = -2.5. The mantissa's magnitude is kept from 0.5 up to below 1, so -1.0 is C0 00 00 with
// exponent 1. For 0.1 the digits after 66 66 66 are cut off, not rounded.
TEST(MorvelCodecFloat40, WritesNormalisedTruncatedForm) {
  const struct {
    double value;
    const char* bytes;
  } cases[] = {
      {1.0, "00 01 40 00 00"},   {-1.0, "00 01 C0 00 00"}, {0.5, "00 00 40 00 00"},
      {-2.5, "00 02 B0 00 00"},  {100.0, "00 07 64 00 00"}, {0.1, "FF FD 66 66 66"},
      {0.0, "00 00 00 00 00"},   {-0.0, "00 00 00 00 00"}, {30.0, "00 05 78 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(float40_hex(c.value), c.bytes) << c.value;
  // NaN and infinities go through the same bit mapping: exponent field 1025.
  EXPECT_EQ(float40_hex(std::numeric_limits<double>::infinity()), "04 01 40 00 00");
  EXPECT_EQ(float40_hex(-std::numeric_limits<double>::infinity()), "04 01 C0 00 00");
  // Only the exponent and the top mantissa byte are compared, as the lower bits depend on the
  // NaN's payload.
  EXPECT_EQ(float40_hex(std::numeric_limits<double>::quiet_NaN()).substr(0, 8), "04 01 60");
}

// The reader also takes forms the writer does not produce: a zero mantissa with a non-zero
// exponent is 0, and FF FF 80 00 00 is -1 * 2^-1 = -0.5. The smallest exponent underflows to 0.
TEST(MorvelCodecFloat40, Reads) {
  const struct {
    const char* bytes;
    double value;
  } cases[] = {
      {"FF FD 66 66 66", 0.09999999403953552}, {"00 05 00 00 00", 0.0},  {"FF FF 80 00 00", -0.5},
      {"00 01 40 00 00", 1.0},                 {"00 07 64 00 00", 100.0}, {"80 00 00 00 01", 0.0},
  };
  for (const auto& c : cases) {
    auto v = morvel::read_float40(hex(c.bytes), 0);
    ASSERT_TRUE(v) << c.bytes;
    EXPECT_EQ(*v, c.value) << c.bytes;
  }
  // A huge exponent overflows to infinity rather than misbehaving.
  EXPECT_TRUE(std::isinf(*morvel::read_float40(hex("7F FF 40 00 00"), 0)));
}

TEST(MorvelCodecFloat40, RoundTripKeepsTwentyThreeBits) {
  for (double v : {1.0, -1.0, 3.14159265358979, -1234.5678, 1e-30, 6.02e23, 42.187}) {
    Bytes out;
    morvel::write_float40(out, v);
    const double back = *morvel::read_float40(out, 0);
    EXPECT_LE(std::fabs(back), std::fabs(v)) << v;  // truncated toward zero
    // A normalised mantissa is at least 2^22 units and truncation loses less than one, so the
    // relative error stays below 2^-22.
    EXPECT_NEAR(back, v, std::fabs(v) * std::ldexp(1.0, -22)) << v;
  }
}

TEST(MorvelCodecInt, ReadsSignedValues) {
  EXPECT_EQ(*morvel::read_int24(hex("FF FF FF"), 0), -1);
  EXPECT_EQ(*morvel::read_int24(hex("80 00 00"), 0), -8388608);
  EXPECT_EQ(*morvel::read_int24(hex("7F FF FF"), 0), 8388607);
  // Offset 1 skips the leading 00; FF 9C is 65436 - 65536 = -100.
  EXPECT_EQ(*morvel::read_int16(hex("00 FF 9C"), 1), -100);
  EXPECT_EQ(*morvel::read_int16(hex("7F FF"), 0), 32767);
  EXPECT_EQ(*morvel::read_int24_scaled(hex("00 03 E8"), 0, 1000), 1.0);
  EXPECT_EQ(*morvel::read_int16_scaled(hex("FF 9C"), 0, 10), -10.0);
  // A true division: 1/10 is not 1 * 0.1.
  EXPECT_EQ(*morvel::read_int24_scaled(hex("00 00 03"), 0, 10), 3.0 / 10.0);
}

// The needed size in the error is offset plus field width, not the number of bytes lacking:
// FLOAT40 at 7 needs 7 + 5 = 12, and INT24 at 100 needs 103.
TEST(MorvelCodecInt, ShortPayloadErrors) {
  const Bytes ten(10, 0);
  struct Case {
    std::expected<double, WireError> result;
    const char* kind;
    std::size_t need;
  };
  // Brings the integer results to the table's one type and passes an error on unchanged.
  const auto as_double = [](auto r) -> std::expected<double, WireError> {
    if (!r) return std::unexpected(r.error());
    return static_cast<double>(*r);
  };
  const Case cases[] = {
      {morvel::read_float40(ten, 7), "FLOAT40", 12},
      {as_double(morvel::read_int16(ten, 9)), "INT16", 11},
      {as_double(morvel::read_int24(ten, 8)), "INT24", 11},
      {morvel::read_int16_scaled(ten, 10, 1), "INT16", 12},
      {morvel::read_int24_scaled(ten, 100, 1), "INT24", 103},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.kind;
    EXPECT_EQ(c.result.error(), WireError::payload_too_short(c.kind, c.need, 10)) << c.kind;
  }
  EXPECT_EQ(morvel::read_float40(ten, 7).error().to_string(), "payload too short for FLOAT40: need 12 bytes, got 10");
  // A field that ends exactly at the end of the payload is read.
  EXPECT_TRUE(morvel::read_float40(ten, 5));
  // The last offsets that fit in ten bytes: 8 + 2 here and 7 + 3 below.
  EXPECT_TRUE(morvel::read_int16(ten, 8));
  EXPECT_TRUE(morvel::read_int24(ten, 7));
}

TEST(MorvelCodecWrite, IntegersBigEndian) {
  Bytes out;
  morvel::write_int24(out, -1);
  // 16777221 is 0x1000005, of which the low three bytes 00 00 05 remain.
  morvel::write_int24(out, 16777221);  // bit 24 set: dropped
  morvel::write_int16(out, -2);
  morvel::write_uint16(out, 0x1234);
  morvel::write_uint32(out, 0x01020304);
  // Each writer appends to the same buffer, so this also checks their order and widths: 3 + 3 + 2
  // + 2 + 4 = 14 bytes.
  EXPECT_EQ(hex_of(out), "FF FF FF 00 00 05 FF FE 12 34 01 02 03 04");
}

}  // namespace
