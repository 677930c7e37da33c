// The shot result records.

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.hpp"
#include "morvel/protocol.hpp"

namespace {

using morvel::Bytes;
using morvel::WireError;
using morvel::testing::ascii;
using morvel::testing::hex;
using morvel::testing::put16;
using morvel::testing::put24;
using namespace morvel::protocol;

// The shortest payload accepted is 167 bytes because the last field, club_to_ball_time, is a
// 24-bit value at offset 164 and so ends at 167. Both fields set here are hundredths: 4321 decodes
// to 43.21 and -77 to -0.77.
TEST(MorvelShotLengths, MinimumsAndExtraBytes) {
  EXPECT_EQ(ClubResult::decode(Bytes(166, 0)).error(), WireError::payload_too_short("ClubResult", 167, 166));
  EXPECT_EQ(ClubResult::decode(Bytes(166, 0)).error().to_string(),
            "payload too short for ClubResult: need 167 bytes, got 166");
  Bytes p(167, 0);
  put24(p, 5, 4321);
  put24(p, 164, -77);
  auto exact = ClubResult::decode(p);
  ASSERT_TRUE(exact);
  // The added bytes are 0xEE rather than zero, so a decoder that let anything past byte 166 reach
  // a field would make the two results differ. A longer payload must be accepted and its tail
  // ignored.
  p.resize(200, 0xEE);
  auto longer = ClubResult::decode(p);
  ASSERT_TRUE(longer);
  EXPECT_EQ(*exact, *longer);
  EXPECT_EQ(exact->pre_club_speed, 43.21);
  EXPECT_EQ(exact->club_to_ball_time, -0.77);
}

// Each value sits at one hand-computed offset in a zeroed payload, so a shifted field reads zero
// or a mix of neighbours. Arrays are probed past their first element, which checks the three-byte
// stride too: landing_position[2] at 40 puts element 0 at 34. The doubles are compared exactly, so
// the scaling must give the same double as the literal, as 42187 / 1000 does for 42.187.
TEST(MorvelShotFlight, FieldsAtTheirOffsets) {
  Bytes p(157, 0);
  // -8388608 and the 8388607 at offset 58 are the two ends of the signed 24-bit range, so sign
  // extension is checked at its limits.
  put24(p, 1, -8388608);
  put24(p, 16, 0x00A4CB);  // 42187 / 1000
  put24(p, 19, -1500);
  put24(p, 40, 2500);      // landing_position[2]
  put24(p, 43, 2650);
  put24(p, 46, -310);
  put24(p, 58, 8388607);   // landing_spin_rpm[2]
  put24(p, 64, -12000);    // landing_velocity[1]
  put24(p, 106, 1234);     // club_face_angle, the last fixed-scale field
  put24(p, 109, 0);        // poly_scale 0: divisor 1
  put24(p, 112, 7);
  put24(p, 154, -9);       // poly_z[4]
  auto r = FlightResult::decode(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total, -8388608);
  EXPECT_EQ(r->launch_speed, 42.187);
  EXPECT_EQ(r->launch_azimuth, -1.5);
  EXPECT_EQ(r->landing_position[2], 2.5);
  EXPECT_EQ(r->backspin_rpm, 2650);
  EXPECT_EQ(r->sidespin_rpm, -310);
  EXPECT_EQ(r->landing_spin_rpm[2], 8388607);
  EXPECT_EQ(r->landing_velocity[1], -12.0);
  EXPECT_EQ(r->club_face_angle, 1.234);
  // The record keeps the scale as sent. Zero is replaced by 1 only for the division, which is why
  // poly_x[0] comes out as 7.0.
  EXPECT_EQ(r->poly_scale, 0);
  EXPECT_EQ(r->poly_x[0], 7.0);
  EXPECT_EQ(r->poly_z[4], -9.0);
  EXPECT_EQ(FlightResult::decode(Bytes(156, 0)).error(), WireError::payload_too_short("FlightResult", 157, 156));
}

TEST(MorvelShotPoly, DivisorRules) {
  // Raw polynomial value 10 under each scale: FlightResult and ClubResult use
  // any non-zero scale, FlightResultV1 only a positive one.
  const struct {
    // A scale of -2 separates the two rules: 10 / -2 gives -5.0 in FlightResult and ClubResult,
    // while FlightResultV1 falls back to divisor 1 and keeps 10.0.
    std::int32_t scale;
    double flight, club, v1;
  } cases[] = {
      {0, 10.0, 10.0, 10.0},
      {-2, -5.0, -5.0, 10.0},
      {4, 2.5, 2.5, 2.5},
      {1, 10.0, 10.0, 10.0},
  };
  for (const auto& c : cases) {
    Bytes f(157, 0), k(167, 0), v(94, 0);
    put24(f, 109, c.scale);
    put24(f, 127, 10);
    put24(k, 47, c.scale);
    // Coefficient sets are three 24-bit values, nine bytes each, from offset 50. Set 11 starts at
    // 50 + 99 = 149 and its element 2 six bytes later, at 155.
    put24(k, 50 + 9 * 11 + 6, 10);  // coefficient set 11, element 2
    put24(v, 46, c.scale);
    put24(v, 91, 10);  // poly_z[4]
    EXPECT_EQ(FlightResult::decode(f)->poly_y[0], c.flight) << c.scale;
    EXPECT_EQ(ClubResult::decode(k)->poly_coeffs[11][2], c.club) << c.scale;
    EXPECT_EQ(FlightResultV1::decode(v)->poly_z[4], c.v1) << c.scale;
    // The stored scale stays -2 even in the row where V1 refuses to divide by it.
    EXPECT_EQ(FlightResultV1::decode(v)->poly_scale, c.scale);
  }
}

// The scales differ between neighbouring fields: ball_velocity and club_strike_direction are
// thousandths, drag is millionths (1500000 gives 1.5), and backspin_rpm is taken unscaled.
TEST(MorvelShotFlightV1, Fields) {
  Bytes p(94, 0);
  put24(p, 7, 67200);
  put24(p, 31, 1500000);
  put24(p, 34, 2600);
  put24(p, 43, -250);
  auto r = FlightResultV1::decode(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ball_velocity, 67.2);
  EXPECT_EQ(r->drag, 1.5);
  EXPECT_EQ(r->backspin_rpm, 2600);
  EXPECT_EQ(r->club_strike_direction, -0.25);
  EXPECT_EQ(FlightResultV1::decode(Bytes(93, 0)).error(), WireError::payload_too_short("FlightResultV1", 94, 93));
}

// An antenna element takes seven bytes, a 16-bit, a 24-bit and a 16-bit value, and three of them
// make a 21-byte group. The grid starts after the version byte, so group 4 begins at 1 + 4 * 21 =
// 85. Only the middle value is scaled, 2500 to 2.5.
TEST(MorvelShotSpin, AntennaGridAndTail) {
  Bytes p(138, 0);
  p[0] = 3;
  // Group 4, element 2 starts at 1 + 84 + 14 = 99.
  put16(p, 99, -1200);
  put24(p, 101, 2500);
  put16(p, 104, 17);
  put16(p, 132, -125);
  put24(p, 123, -2);
  put16(p, 136, 2999);
  auto r = SpinResult::decode(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, 3);
  EXPECT_EQ(r->antenna_data[4][2], (AntennaElement{-1200, 2.5, 17}));
  EXPECT_EQ(r->antenna_data[0][0], AntennaElement{});
  // spin_axis is in tenths, so -125 becomes -12.5, while spin_flags is a signed 24-bit value and
  // keeps its -2.
  EXPECT_EQ(r->spin_axis, -12.5);
  EXPECT_EQ(r->spin_flags, -2);
  EXPECT_EQ(r->pll_spin, 2999);
  EXPECT_EQ(SpinResult::decode(Bytes(137, 0)).error(), WireError::payload_too_short("SpinResult", 138, 137));
}

// Samples start at offset 12, two bytes each, so the 9 bytes left of 21 hold four samples and one
// spare byte. The value written at 18 is therefore speeds[3].
TEST(MorvelShotSpeedProfile, SamplesAndShortPayloads) {
  Bytes p(21, 0);
  p[1] = 9;
  p[2] = 2;
  p[3] = 2;
  put24(p, 4, 0);  // divisor 1
  p[7] = 0x12, p[8] = 0x34;  // exponent with a zero mantissa: 0.0
  put16(p, 12, 100);
  put16(p, 18, -3);
  auto r = SpeedProfile::decode(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->flags, 9);
  EXPECT_EQ(r->time_interval, 0.0);
  EXPECT_EQ(r->speeds, (std::vector<double>{100.0, 0.0, 0.0, -3.0}));  // odd trailing byte dropped

  // The 24-bit value at offset 4 divides the samples: the same raw 100 that read as 100.0 with
  // divisor 1 now reads as 1.0.
  put24(p, 4, 100);
  EXPECT_EQ(SpeedProfile::decode(p)->speeds[0], 1.0);

  // Eleven bytes are one short of the 12-byte header. Decoding still succeeds but keeps only the
  // flags from byte 1; the 01 01 that follows is not taken over. With one byte or none even the
  // flags are absent, and the result equals a default record.
  const auto shortp = SpeedProfile::decode(hex("00 07 01 01 00 00 00 00 00 00 00"));
  ASSERT_TRUE(shortp);
  EXPECT_EQ(*shortp, (SpeedProfile{7, 0, 0, 0, 0.0, {}}));
  EXPECT_EQ(*SpeedProfile::decode(hex("05")), SpeedProfile{});
  EXPECT_EQ(*SpeedProfile::decode({}), SpeedProfile{});
}

TEST(MorvelShotTracking, Fields) {
  // Filling with 0xEE instead of zero makes a field read from a wrong offset stand out, since
  // unset bytes cannot pass for a plausible zero.
  Bytes p(82, 0xEE);
  p[1] = 1;
  p[2] = 2;
  // Read as signed, 0xFFFFFF would be -1. radar_baseline at offset 67 has the same width but is
  // signed, so the two must not share one reader.
  put24(p, 22, 0xFFFFFF);  // unsigned
  put16(p, 38, 0xFFFF);
  put24(p, 67, -5);
  put24(p, 76, 9);
  put16(p, 80, 0x8001);
  auto r = TrackingStatus::decode(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, 1);
  EXPECT_EQ(r->pre_trig_buf_start, 0xFFFFFFu);
  EXPECT_EQ(r->radar_cal_avr, 0xFFFF);
  EXPECT_EQ(r->radar_baseline, -5);
  EXPECT_EQ(r->track_measure[2], 9);
  EXPECT_EQ(r->track_measure4, 0x8001);
  EXPECT_EQ(TrackingStatus::decode(Bytes(81, 0)).error(), WireError::payload_too_short("TrackingStatus", 82, 81));
}

TEST(MorvelShotPrc, PointCountsAndTruncation) {
  const auto payload = [](std::uint8_t byte_count, std::uint8_t points, std::size_t len) {
    Bytes p(len, 0);
    p[0] = byte_count;
    put16(p, 1, -7);
    p[3] = points;
    // The loop numbers the complete 60-byte points that fit after the four-byte header, from 1. A
    // length of 124 gets two points, a length of 4 gets none.
    for (std::size_t i = 0; 4 + 60 * i + 60 <= len; ++i) put16(p, 4 + 60 * i, static_cast<std::int32_t>(i + 1));
    return p;
  };
  const struct {
    std::uint8_t byte_count, points;
    std::size_t len, expect;
  } cases[] = {
      {62, 1, 64, 0},    // byte count not 3 modulo 60
      {63, 2, 64, 1},    // announced 2, one complete
      {63, 1, 124, 1},   // complete 2, announced 1
      {243, 4, 244, 4},  //
      {3, 5, 4, 0},      // 3 qualifies, but nothing follows
      {2, 1, 64, 0},     // not above 2
  };
  for (const auto& c : cases) {
    auto r = PrcData::decode(payload(c.byte_count, c.points, c.len));
    // An unusable byte count is not an error: the record decodes with its sequence and an empty
    // point list. Only a payload shorter than the four-byte header fails.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sequence, -7);
    ASSERT_EQ(r->points.size(), c.expect) << int(c.byte_count) << " " << c.len;
    for (std::size_t i = 0; i < c.expect; ++i) EXPECT_EQ(r->points[i].index, static_cast<std::int16_t>(i + 1));
  }
  EXPECT_EQ(PrcData::decode(Bytes(3, 0)).error(), WireError::payload_too_short("PrcData", 4, 3));
}

TEST(MorvelShotPrc, PointFields) {
  Bytes p(64, 0);
  p[0] = 63;
  p[3] = 1;
  // The point is built in its own buffer so that its offsets count from the point's start; it is
  // then copied in behind the four-byte header.
  Bytes pt(60, 0);
  put16(pt, 2, 321);
  put24(pt, 4, -99);
  pt[9] = 0x81;
  put24(pt, 13, 150000);
  put16(pt, 16, -250);
  put24(pt, 20, 6720);
  put24(pt, 23, 1234);
  put16(pt, 40, 1);
  put24(pt, 42, 8388607);
  put24(pt, 57, -8388608);
  std::copy(pt.begin(), pt.end(), p.begin() + 4);
  auto r = PrcData::decode(p);
  ASSERT_EQ(r->points.size(), 1u);
  const PrcPoint& q = r->points[0];
  EXPECT_EQ(q.peak, 321);
  EXPECT_EQ(q.snr, -99);
  EXPECT_EQ(q.flags, 0x81);
  EXPECT_EQ(q.n, 1.5);
  EXPECT_EQ(q.az, -2.5);
  EXPECT_EQ(q.vel, 67.2);
  EXPECT_EQ(q.dist, 1.234);
  EXPECT_EQ(q.el2, 0.01);
  // The factor is 10000 / 2^23, so the lowest raw value, -8388608, maps to exactly -10000.0 and
  // the highest falls just short of 10000.
  EXPECT_EQ(q.pk[0], 8388607 * 0.0011920928955078125);
  EXPECT_EQ(q.pk[5], -10000.0);
}

// The point count is the smaller of count / 76 and (length - 1) / 76, both rounded down. A count
// of 152 in 77 bytes gives one point, and 255 in 300 bytes gives three. Unlike PrcData, a count
// that is not an exact multiple is accepted.
TEST(MorvelShotClubPrc, PointCounts) {
  const struct {
    std::uint8_t count;
    std::size_t len, expect;
  } cases[] = {
      {152, 77, 1}, {75, 77, 0}, {76, 77, 1}, {76, 76, 0}, {228, 229, 3}, {255, 300, 3}, {152, 229, 2},
  };
  for (const auto& c : cases) {
    Bytes p(c.len, 0);
    p[0] = c.count;
    if (c.len >= 77) put16(p, 1 + 2, 44);  // first point's buf_ofs
    auto r = ClubPrc::decode(p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->points.size(), c.expect) << int(c.count) << " " << c.len;
    if (c.expect) {
      EXPECT_EQ(r->points[0].buf_ofs, 44);
    }
  }
  EXPECT_TRUE(ClubPrc::decode({})->points.empty());

  Bytes p(77, 0);
  p[0] = 76;
  put24(p, 1 + 30, -1000);
  p[1 + 38] = 2;
  put24(p, 1 + 45, 5);
  put24(p, 1 + 73, 1);
  // These two bytes lie between f33 and version. Setting them shows that neither neighbour takes
  // them in: f33 must stay 0.0 and version 2.
  p[1 + 36] = p[1 + 37] = 0xFF;  // not read
  const ClubPrcPoint q = ClubPrc::decode(p)->points.at(0);
  EXPECT_EQ(q.f30, -1.0);
  EXPECT_EQ(q.version, 2);
  EXPECT_EQ(q.f33, 0.0);
  EXPECT_EQ(q.f39, 0);
  EXPECT_EQ(q.f45, 0.005);
  EXPECT_EQ(q.pk[5], 0.0011920928955078125);

  // A request has the size of a one-point payload: the count byte 76 (0x4C), then 76 bytes. The
  // argument goes into the first two of those, high byte first, and the rest stay zero.
  const Bytes req = ClubPrc::encode_request(1);
  ASSERT_EQ(req.size(), 77u);
  EXPECT_EQ(req[0], 0x4C);
  EXPECT_EQ(req[1], 0x00);
  EXPECT_EQ(req[2], 0x01);
  EXPECT_TRUE(std::all_of(req.begin() + 3, req.end(), [](auto b) { return b == 0; }));
}

// Leading NULs and trailing line ends are stripped, but a leading space is kept. The trigger check
// tolerates that space and is case-sensitive, so the lower-case row matches nothing. A payload of
// control characters alone becomes an empty text, not an error.
TEST(MorvelShotText, TrimAndTests) {
  const struct {
    Bytes payload;
    const char* text;
    bool trigger, processed, idle;
  } cases[] = {
      {hex("00 00 42 41 4C 4C 20 54 52 49 47 47 45 52 0D 0A"), "BALL TRIGGER", true, false, false},
      {ascii(" BALL TRIGGER\r\n"), " BALL TRIGGER", true, false, false},
      {ascii("ball trigger"), "ball trigger", false, false, false},
      {ascii("SHOT 12 PROCESSED OK"), "SHOT 12 PROCESSED OK", false, true, false},
      {ascii("SYSTEM IDLE\n"), "SYSTEM IDLE", false, false, true},
      {hex("00 01 1F 0A"), "", false, false, false},
  };
  for (const auto& c : cases) {
    auto t = ShotText::decode(c.payload);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, c.text);
    EXPECT_EQ(t->is_trigger(), c.trigger) << c.text;
    EXPECT_EQ(t->is_processed(), c.processed) << c.text;
    EXPECT_EQ(t->is_idle(), c.idle) << c.text;
  }
}

}  // namespace
