/*
 * Decodes what the device reports about a shot: flight, club and spin results, speed profiles,
 * tracking state, radar points and text. The fixed records check their minimum length once and
 * then read by absolute offset without further checks, so a field added further back needs that
 * minimum to cover it. Numbers arrive as scaled integers, and some records carry their own divisor
 * for polynomial or speed values. The records with a variable number of entries take only as many
 * as the payload really holds.
 */
#include <algorithm>

#include "fields.hpp"
#include "morvel/protocol/shot.hpp"
#include "text.hpp"

namespace morvel::protocol {

using namespace morvel::fields;

namespace {

template <std::size_t N>
void read_vec(ByteView p, std::size_t at, double divisor, std::array<double, N>& out) {
  // Each element takes three bytes, so N comes from the target array and fixes how much is read:
  // three values cover 9 bytes. Changing an array's size in the header therefore changes which
  // bytes are decoded.
  for (std::size_t i = 0; i < N; ++i) out[i] = i24s(p, at + 3 * i, divisor);
}

std::unexpected<WireError> too_short(std::string_view kind, std::size_t need, ByteView p) {
  return std::unexpected(WireError::payload_too_short(kind, need, p.size()));
}

}  // namespace

std::expected<FlightResult, WireError> FlightResult::decode(ByteView p) {
  if (p.size() < kMinLen) return too_short("FlightResult", kMinLen, p);
  FlightResult r;
  r.total = i24(p, 1);
  // A divisor of 1000 means thousandths: a raw 45250 becomes 45.25. The spin rates below are taken
  // as whole numbers.
  r.track_time = i24s(p, 4, 1000);
  read_vec(p, 7, 1000, r.start_position);
  r.launch_speed = i24s(p, 16, 1000);
  r.launch_azimuth = i24s(p, 19, 1000);
  r.launch_elevation = i24s(p, 22, 1000);
  r.carry_distance = i24s(p, 25, 1000);
  r.flight_time = i24s(p, 28, 1000);
  r.max_height = i24s(p, 31, 1000);
  read_vec(p, 34, 1000, r.landing_position);
  r.backspin_rpm = i24(p, 43);
  r.sidespin_rpm = i24(p, 46);
  r.riflespin_rpm = i24(p, 49);
  for (std::size_t i = 0; i < 3; ++i) r.landing_spin_rpm[i] = i24(p, 52 + 3 * i);
  read_vec(p, 61, 1000, r.landing_velocity);
  r.total_distance = i24s(p, 70, 1000);
  r.roll_distance = i24s(p, 73, 1000);
  read_vec(p, 76, 1000, r.final_position);
  r.clubhead_speed = i24s(p, 85, 1000);
  r.club_strike_direction = i24s(p, 88, 1000);
  r.club_attack_angle = i24s(p, 91, 1000);
  r.clubhead_speed_post = i24s(p, 94, 1000);
  r.club_swing_plane_tilt = i24s(p, 97, 1000);
  r.club_swing_plane_rotation = i24s(p, 100, 1000);
  r.club_effective_loft = i24s(p, 103, 1000);
  r.club_face_angle = i24s(p, 106, 1000);
  r.poly_scale = i24(p, 109);
  // The divisor comes from the payload. Zero is replaced by 1.0, which leaves the coefficients
  // unscaled where a division would give infinities or NaN; poly_scale itself keeps the received
  // value.
  const double divisor = r.poly_scale == 0 ? 1.0 : static_cast<double>(r.poly_scale);
  read_vec(p, 112, divisor, r.poly_x);
  read_vec(p, 127, divisor, r.poly_y);
  read_vec(p, 142, divisor, r.poly_z);
  return r;
}

std::expected<FlightResultV1, WireError> FlightResultV1::decode(ByteView p) {
  if (p.size() < kMinLen) return too_short("FlightResultV1", kMinLen, p);
  FlightResultV1 r;
  r.total = i24(p, 1);
  r.club_velocity = i24s(p, 4, 1000);
  r.ball_velocity = i24s(p, 7, 1000);
  r.flight_time = i24s(p, 10, 1000);
  r.distance = i24s(p, 13, 1000);
  r.height = i24s(p, 16, 1000);
  r.lateral = i24s(p, 19, 1000);
  r.elevation = i24s(p, 22, 1000);
  r.azimuth = i24s(p, 25, 1000);
  r.tracked_time = i24s(p, 28, 1000);
  // Millionths, unlike its neighbours: a raw 250000 becomes 0.25.
  r.drag = i24s(p, 31, 1000000);
  r.backspin_rpm = i24(p, 34);
  r.sidespin_rpm = i24(p, 37);
  r.acceleration = i24s(p, 40, 1000);
  r.club_strike_direction = i24s(p, 43, 1000);
  r.poly_scale = i24(p, 46);
  // Negative scales also fall back to 1.0 here, whereas FlightResult divides by them.
  const double divisor = r.poly_scale >= 1 ? static_cast<double>(r.poly_scale) : 1.0;
  read_vec(p, 49, divisor, r.poly_x);
  read_vec(p, 64, divisor, r.poly_y);
  read_vec(p, 79, divisor, r.poly_z);
  return r;
}

std::expected<ClubResult, WireError> ClubResult::decode(ByteView p) {
  if (p.size() < kMinLen) return too_short("ClubResult", kMinLen, p);
  ClubResult r;
  r.num_club_prc_points = u8(p, 1);
  r.flags = i24(p, 2);
  // Most values here are hundredths, but the smash factor, dispersion correction, offset and
  // height are thousandths.
  r.pre_club_speed = i24s(p, 5, 100);
  r.post_club_speed = i24s(p, 8, 100);
  r.strike_direction = i24s(p, 11, 100);
  r.attack_angle = i24s(p, 14, 100);
  r.face_angle = i24s(p, 17, 100);
  r.dynamic_loft = i24s(p, 20, 100);
  r.smash_factor = i24s(p, 23, 1000);
  r.dispersion_correction = i24s(p, 26, 1000);
  r.swing_plane_horizontal = i24s(p, 29, 100);
  r.swing_plane_vertical = i24s(p, 32, 100);
  r.club_azimuth = i24s(p, 35, 100);
  r.club_elevation = i24s(p, 38, 100);
  r.club_offset = i24s(p, 41, 1000);
  r.club_height = i24s(p, 44, 1000);
  r.poly_scale = i24(p, 47);
  const double divisor = r.poly_scale == 0 ? 1.0 : static_cast<double>(r.poly_scale);
  // Each row is three coefficients in 9 bytes. The space from 50 up to the next field at 158 holds
  // 12 rows, so poly_coeffs cannot have more without overlapping it.
  for (std::size_t j = 0; j < r.poly_coeffs.size(); ++j) read_vec(p, 50 + 9 * j, divisor, r.poly_coeffs[j]);
  r.pre_impact_time = i24s(p, 158, 100);
  r.post_impact_time = i24s(p, 161, 100);
  r.club_to_ball_time = i24s(p, 164, 100);
  return r;
}

std::expected<SpinResult, WireError> SpinResult::decode(ByteView p) {
  if (p.size() < kMinLen) return too_short("SpinResult", kMinLen, p);
  SpinResult r;
  r.version = u8(p, 0);
  for (std::size_t g = 0; g < 5; ++g) {
    for (std::size_t k = 0; k < 3; ++k) {
      // Five groups of three elements, 7 bytes each, so a group spans 21. The last one (g = 4, k =
      // 2) starts at 1 + 84 + 14 = 99 and ends just before the field at 106.
      const std::size_t at = 1 + 21 * g + 7 * k;
      r.antenna_data[g][k] = AntennaElement{i16(p, at), i24s(p, at + 2, 1000), i16(p, at + 5)};
    }
  }
  r.pm_spin_raw = i16(p, 106);
  r.pm_spin_final = i16(p, 108);
  r.pm_spin_confidence = i16(p, 110);
  r.lift_spin = i16(p, 112);
  r.spin_validate_expected = i16(p, 114);
  r.spin_validate_low = i16(p, 116);
  r.spin_validate_high = i16(p, 118);
  r.spin_validate_scaling = i16(p, 120);
  r.spin_method = u8(p, 122);
  r.spin_flags = i24(p, 123);
  r.launch_spin = i16(p, 126);
  r.am_spin = i16(p, 128);
  r.pm_spin = i16(p, 130);
  r.spin_axis = i16s(p, 132, 10);
  r.aod_spin = i16(p, 134);
  r.pll_spin = i16(p, 136);
  return r;
}

std::expected<SpeedProfile, WireError> SpeedProfile::decode(ByteView p) {
  SpeedProfile r;
  // A payload without the full 12-byte header is not an error: it yields the flags if byte 1
  // exists, else 0, and no speeds.
  if (p.size() < 12) {
    r.flags = p.size() >= 2 ? p[1] : 0;
    return r;
  }
  r.flags = u8(p, 1);
  r.num_pre = u8(p, 2);
  r.num_post = u8(p, 3);
  r.scale_factor = i24(p, 4);
  r.time_interval = f40(p, 7);
  const double divisor = r.scale_factor == 0 ? 1.0 : static_cast<double>(r.scale_factor);
  // The count follows from the payload's length, not from num_pre and num_post, so those two may
  // disagree with speeds.size(). An odd last byte is dropped: 17 bytes give two speeds.
  const std::size_t n = (p.size() - 12) / 2;
  r.speeds.reserve(n);
  for (std::size_t i = 0; i < n; ++i) r.speeds.push_back(i16s(p, 12 + 2 * i, divisor));
  return r;
}

std::expected<TrackingStatus, WireError> TrackingStatus::decode(ByteView p) {
  if (p.size() < kMinLen) return too_short("TrackingStatus", kMinLen, p);
  TrackingStatus r;
  r.state = u8(p, 1);
  r.flags = u8(p, 2);
  // Indexes and calibration values are read unsigned, while the baseline and track measures
  // further down are signed. Bytes between the listed offsets are not decoded.
  r.pre_trig_buf_start = u24(p, 22);
  r.club_impact_idx = u24(p, 25);
  r.trigger_idx = u24(p, 28);
  r.radar_cal1 = u24(p, 32);
  r.radar_cal2 = u24(p, 35);
  r.radar_cal_avr = u16(p, 38);
  r.processing_iteration = u8(p, 47);
  r.result_quality = u8(p, 48);
  r.detection_subtype = u8(p, 51);
  r.prc_tracking_count = u8(p, 54);
  r.radar_measurement = u16(p, 56);
  r.trigger_flags = u8(p, 59);
  r.event_counter = u16(p, 62);
  r.radar_baseline = i24(p, 67);
  for (std::size_t i = 0; i < 3; ++i) r.track_measure[i] = i24(p, 70 + 3 * i);
  r.track_measure4 = u16(p, 80);
  return r;
}

namespace {

// Expects a slice of exactly one point, so offsets count from the point's start. The last of the
// six pk values begins at 57, which makes a point 60 bytes long.
PrcPoint prc_point(ByteView p) {
  PrcPoint q;
  q.index = i16(p, 0);
  q.peak = i16(p, 2);
  q.snr = i24(p, 4);
  q.buf_idx = i16(p, 7);
  q.flags = u8(p, 9);
  q.time = i24(p, 10);
  q.n = i24s(p, 13, 100000);
  q.az = i16s(p, 16, 100);
  q.el = i16s(p, 18, 100);
  q.vel = i24s(p, 20, 100);
  q.dist = i24s(p, 23, 1000);
  q.sync_idx = i24(p, 26);
  q.sync_buf = i24(p, 29);
  q.az1 = i16s(p, 32, 100);
  q.az2 = i16s(p, 34, 100);
  q.az3 = i16s(p, 36, 100);
  q.el1 = i16s(p, 38, 100);
  q.el2 = i16s(p, 40, 100);
  for (std::size_t i = 0; i < 6; ++i) q.pk[i] = pk(p, 42 + 3 * i);
  return q;
}

// Close to PrcPoint but not the same layout: buf_ofs at 2 shifts the fields after it, and there
// are additional ones. The last pk value begins at 73, so a point is 76 bytes.
ClubPrcPoint club_prc_point(ByteView p) {
  ClubPrcPoint q;
  q.index = i16(p, 0);
  q.buf_ofs = i16(p, 2);
  q.peak = i16(p, 4);
  q.snr = i24(p, 6);
  q.buf_idx = i16(p, 9);
  q.time = i24(p, 11);
  q.n = i24s(p, 14, 100000);
  q.az = i16s(p, 17, 100);
  q.el = i16s(p, 19, 100);
  q.vel = i24s(p, 21, 100);
  q.vel2 = i24s(p, 24, 100);
  q.dist = i24s(p, 27, 1000);
  q.f30 = i24s(p, 30, 1000);
  q.f33 = i24s(p, 33, 1000);
  q.version = u8(p, 38);
  q.f39 = i24(p, 39);
  q.f42 = i24(p, 42);
  q.f45 = i24s(p, 45, 1000);
  q.az1 = i16s(p, 48, 100);
  q.az2 = i16s(p, 50, 100);
  q.az3 = i16s(p, 52, 100);
  q.el1 = i16s(p, 54, 100);
  q.el2 = i16s(p, 56, 100);
  for (std::size_t i = 0; i < 6; ++i) q.pk[i] = pk(p, 58 + 3 * i);
  return q;
}

}  // namespace

std::expected<PrcData, WireError> PrcData::decode(ByteView p) {
  if (p.size() < 4) return too_short("PrcData", 4, p);
  PrcData r;
  r.sequence = i16(p, 1);
  // Byte 0 must fit the sequence, the count byte and whole 60-byte points: 3, 63, 123 and so on.
  // With any other value the record still succeeds, with its sequence but no points.
  const std::uint8_t byte_count = p[0];
  if (byte_count > 2 && byte_count % 60 == 3) {
    const std::size_t announced = p[3];
    // The announced count is capped by the complete points present: 4 announced in a payload of
    // 134 bytes gives (134 - 4) / 60 = 2. Without the cap, subspan would reach past the end.
    const std::size_t n = std::min(announced, (p.size() - 4) / PrcPoint::kSize);
    r.points.reserve(announced);
    for (std::size_t i = 0; i < n; ++i) r.points.push_back(prc_point(p.subspan(4 + i * PrcPoint::kSize, PrcPoint::kSize)));
  }
  return r;
}

std::expected<ClubPrc, WireError> ClubPrc::decode(ByteView p) {
  ClubPrc r;
  // A byte 0 of 75 or less cannot cover one 76-byte point. Like an empty payload, it gives a
  // record without points, not an error. Returning here also keeps p.size() - 1 below from
  // wrapping around.
  if (p.empty() || p[0] <= 75) return r;
  // Whole points only: 152 announces 2, and a byte can never announce more than 3.
  const std::size_t announced = p[0] / ClubPrcPoint::kSize;
  const std::size_t n = std::min(announced, (p.size() - 1) / ClubPrcPoint::kSize);
  r.points.reserve(announced);
  for (std::size_t i = 0; i < n; ++i) {
    r.points.push_back(club_prc_point(p.subspan(1 + i * ClubPrcPoint::kSize, ClubPrcPoint::kSize)));
  }
  return r;
}

Bytes ClubPrc::encode_request(std::uint16_t arg) {
  // Parentheses give 77 zero bytes; braces would make a list of two. The argument goes into bytes
  // 1 and 2, high byte first, and the rest stays zero.
  Bytes out(77, 0);
  out[0] = 0x4C;
  out[1] = static_cast<std::uint8_t>(arg >> 8);
  out[2] = static_cast<std::uint8_t>(arg);
  return out;
}

std::expected<ShotText, WireError> ShotText::decode(ByteView p) {
  // Before "::" the name text finds the namespace, not the member of the same name that the three
  // checks below search.
  return ShotText{text::from_utf8_lossy(text::trim_control(p))};
}

// These checks look for a case-sensitive substring anywhere in the text, so one text can satisfy
// more than one of them.
bool ShotText::is_trigger() const { return text.find("BALL TRIGGER") != std::string::npos; }
bool ShotText::is_processed() const { return text.find("PROCESSED") != std::string::npos; }
bool ShotText::is_idle() const { return text.find("IDLE") != std::string::npos; }

}  // namespace morvel::protocol
