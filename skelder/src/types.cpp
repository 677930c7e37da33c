/*
 * Completes launch data from what is known, converts bytes to and from hexadecimal, and reads and
 * writes units, golfer ids, positions and assumed launches as JSON. Launch works on optional
 * fields and leaves those already set alone: complete_spin derives the spin components from total
 * and axis or the reverse, while fill_assumed copies in the values a flight result was computed
 * with. Readers of JSON strings check the type first, then pass the text to a parser and turn its
 * failure into a JSON error.
 */
#include "skelder/types.hpp"

#include <cmath>
#include <limits>

#include "skelder/textfmt.hpp"

namespace skelder::types {

std::string UnknownClub::to_string() const { return "unknown club code: " + textfmt::quoted(text); }

std::expected<Club, UnknownClub> club_from_str(std::string_view text) {
  // Text of any other length is refused before the lookup; the error keeps the input as given.
  if (text.size() == 2) {
    if (auto c = json::enum_from_text<Club>(text)) return *c;
  }
  return std::unexpected(UnknownClub{std::string(text)});
}

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Rounds half away from zero and saturates to the 32-bit range; NaN gives 0.
std::int32_t spin_value(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // The limits are compared as doubles before the cast, because casting an out-of-range double is
  // undefined. So 3e9 gives 2147483647, while 2.5 gives 3 and -2.5 gives -3.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

template <class T>
void fill(std::optional<T>& target, const std::optional<T>& from) {
  // A set target stays even when it holds 0; only absence is filled.
  if (!target) target = from;
}

}  // namespace

// Returns the components without changing the launch. If either one is set, both are passed on as
// they are, one perhaps absent. Otherwise they come from total and axis: 3000 rpm at 10 degrees
// gives 2954 backspin and 521 sidespin.
std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> Launch::spin_components() const {
  if (backspin_rpm || sidespin_rpm) return {backspin_rpm, sidespin_rpm};
  if (!total_spin_rpm) return {std::nullopt, std::nullopt};
  const double total = *total_spin_rpm;
  if (spin_axis && std::isfinite(*spin_axis)) {
    const double a = *spin_axis * kDegToRad;
    return {spin_value(total * std::cos(a)), spin_value(total * std::sin(a))};
  }
  // Without a usable axis the whole total counts as backspin, and sidespin stays unknown rather
  // than 0.
  return {*total_spin_rpm, std::nullopt};
}

// Stores derived values in the launch, and unlike spin_components does not take a total without an
// axis for backspin. A total beside even one component is left as it stands.
void Launch::complete_spin() {
  if (total_spin_rpm) {
    if (backspin_rpm || sidespin_rpm) return;
    const double total = *total_spin_rpm;
    if (spin_axis) {
      const double a = *spin_axis * kDegToRad;
      backspin_rpm = spin_value(total * std::cos(a));
      sidespin_rpm = spin_value(total * std::sin(a));
    } else if (*total_spin_rpm == 0) {
      backspin_rpm = 0;
      sidespin_rpm = 0;
    }
    return;
  }
  // Both components are needed here: 3000 backspin and 4000 sidespin give a total of 5000 and an
  // axis of about 53.13 degrees.
  if (backspin_rpm && sidespin_rpm && !spin_axis) {
    const double b = *backspin_rpm;
    const double s = *sidespin_rpm;
    total_spin_rpm = spin_value(std::hypot(b, s));
    // Without spin there is no direction; atan2(0, 0) would give 0, which reads like a real axis.
    if (*total_spin_rpm != 0) spin_axis = std::atan2(s, b) * kRadToDeg;
  }
}

// Does nothing for a tracked flight. Filling goes field by field, so measured and assumed values
// can end up side by side in one launch.
void Launch::fill_assumed(const FlightResult& flight) {
  if (!flight.assumed || flight.basis == Basis::Tracked) return;
  const AssumedLaunch& a = *flight.assumed;
  fill(launch_speed, a.launch_speed);
  fill(launch_azimuth, a.launch_azimuth);
  fill(launch_elevation, a.launch_elevation);
  fill(backspin_rpm, a.backspin_rpm);
  fill(sidespin_rpm, a.sidespin_rpm);
  fill(total_spin_rpm, a.total_spin_rpm);
  fill(spin_axis, a.spin_axis);
}

// A field added to AssumedLaunch must be added here and in fill_assumed too; otherwise
// NonEmptyAssumed::read refuses an object that sets that field alone.
bool AssumedLaunch::is_empty() const {
  return !launch_speed && !launch_azimuth && !launch_elevation && !backspin_rpm && !sidespin_rpm && !total_spin_rpm &&
         !spin_axis;
}

bool assumed_is_empty(const std::optional<AssumedLaunch>& a) { return !a || a->is_empty(); }

RawFrame RawFrame::make(RawDir dir, std::uint64_t seq, std::vector<std::uint8_t> data) {
  RawFrame f;
  f.dir = dir;
  f.seq = seq;
  f.data = std::move(data);
  return f;
}

}  // namespace skelder::types

namespace skelder::hex {

std::string encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 0xF]);
  }
  return s;
}

// Takes digits in either case, so decoding and encoding again may change the case. Empty text
// gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // An even length also keeps text[i + 1] in range in the loop below.
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace skelder::hex

namespace skelder::json {

// A bare JSON number is refused, because the unit comes from the suffix: "10yd" can be read, 10
// cannot.
Result<units::Distance> Codec<units::Distance>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto d = units::Distance::from_str(v.get_ref<const std::string&>());
  if (!d) return std::unexpected(custom_error(d.error().to_string()));
  return *d;
}

void Codec<units::Distance>::write(Writer& w, const units::Distance& d) { w.string(d.to_string()); }

Result<units::Velocity> Codec<units::Velocity>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto s = units::Velocity::from_str(v.get_ref<const std::string&>());
  if (!s) return std::unexpected(custom_error(s.error().to_string()));
  return *s;
}

void Codec<units::Velocity>::write(Writer& w, const units::Velocity& s) { w.string(s.to_string()); }

Result<types::GolferId> Codec<types::GolferId>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto g = types::GolferId::from_str(v.get_ref<const std::string&>());
  if (!g) return std::unexpected(custom_error(g.error().to_string()));
  return *g;
}

void Codec<types::GolferId>::write(Writer& w, const types::GolferId& g) { w.string(g.text()); }

namespace {
constexpr std::string_view kPositionExpected = "an array of length 3";
}

Result<types::Position> Codec<types::Position>::read(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, kPositionExpected));
  // The length is checked before any element is read, so a wrong count is reported ahead of a bad
  // distance.
  if (v.size() != 3) {
    return std::unexpected(v.size() < 3 ? invalid_length(v.size(), kPositionExpected)
                                        : invalid_length(v.size(), "fewer elements in array"));
  }
  auto a = Codec<units::Distance>::read(v[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = Codec<units::Distance>::read(v[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  auto c = Codec<units::Distance>::read(v[2]);
  if (!c) return std::unexpected(std::move(c.error()));
  return types::Position{{*a, *b, *c}};
}

Result<types::Position> Codec<types::Position>::read(TextIn& in) {
  // Anything but an array goes through the reader above, which supplies the type error.
  if (in.peek() != '[') return read_text_via_value<Codec>(in);
  // The elements are read one by one so that an error names its index.
  auto parts = Codec<std::vector<units::Distance>>::read(in);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Counted only after the elements were read, so here a bad distance is reported ahead of a wrong
  // length.
  if (parts->size() != 3) {
    return std::unexpected(in.locate(parts->size() < 3 ? invalid_length(parts->size(), kPositionExpected)
                                                        : invalid_length(parts->size(), "fewer elements in array")));
  }
  return types::Position{{(*parts)[0], (*parts)[1], (*parts)[2]}};
}

void Codec<types::Position>::write(Writer& w, const types::Position& p) {
  w.begin_array();
  for (const auto& d : p.parts) Codec<units::Distance>::write(w, d);
  w.end_array();
}

Result<std::vector<std::uint8_t>> HexBytes::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto bytes = hex::decode(v.get_ref<const std::string&>());
  // An odd length and a character that is no hex digit both arrive as nullopt, so one message
  // covers the two.
  if (!bytes) return std::unexpected(custom_error("data is not an even number of hexadecimal digits"));
  return std::move(*bytes);
}

void HexBytes::write(Writer& w, const std::vector<std::uint8_t>& bytes) { w.string(hex::encode(bytes)); }

Result<types::AssumedLaunch> NonEmptyAssumed::read(const Value& v) {
  auto a = Codec<types::AssumedLaunch>::read(v);
  if (!a) return a;
  // An object that parses but sets no field is an error, not an empty value.
  if (a->is_empty()) return std::unexpected(custom_error("no assumed value"));
  return a;
}

// Makes no such check: an empty value has to be left out before the call if the output is to be
// read back.
void NonEmptyAssumed::write(Writer& w, const types::AssumedLaunch& a) { Codec<types::AssumedLaunch>::write(w, a); }

}  // namespace skelder::json
