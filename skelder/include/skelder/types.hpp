/*
 * Defines plain value records for a shot's data and, beside them, the compile-time tables that
 * give these records their JSON form. A record's RecordInfo pairs a key with a member pointer, a
 * rule for reading, a rule for writing and, where the default does not fit, a codec for the value.
 * An enumeration's EnumInfo holds its texts in enumerator order. A new record member therefore
 * needs a second edit in the field list, and a new enumerator one at the same place in the text
 * array. Optional members keep "no value" apart from a real zero.
 */
#pragma once
// The value records that shots are made of: club codes and the other
// enumerations, shot keys, launch, club delivery, face impact, positions,
// flight results and raw device frames.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skelder/codec.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/lenient.hpp"
#include "skelder/units.hpp"

namespace skelder::types {

using units::Distance;
using units::Velocity;

// --- Enumerations -----------------------------------------------------------------

// The 33 clubs in bag order.
enum class Club : std::uint8_t {
  // The position here pairs a club with its code in EnumInfo<types::Club>::texts, which stands in
  // the same order: Driver is 0 and "DR", Hybrid1 is 10 and "1H", Iron7 is 25 and "7I", Putter is
  // 32 and "PT". Inserting or moving a club here without the same change there shifts the code of
  // the clubs after it.
  Driver, MiniDriver, Wood2, Wood3, Wood4, Wood5, Wood6, Wood7, Wood8, Wood9,
  Hybrid1, Hybrid2, Hybrid3, Hybrid4, Hybrid5, Hybrid6, Hybrid7, Hybrid8, Hybrid9,
  Iron1, Iron2, Iron3, Iron4, Iron5, Iron6, Iron7, Iron8, Iron9,
  PitchingWedge, GapWedge, SandWedge, LobWedge, Putter,
};

// These small enumerations follow the same rule as Club: the order of the enumerators is the order
// of the texts in their EnumInfo.
enum class Mode : std::uint8_t { Full, Chipping, Putting };
enum class Handedness : std::uint8_t { Right, Left };
enum class Source : std::uint8_t { Measured, Virtual };
enum class Basis : std::uint8_t { Tracked, Modeled };
enum class Severity : std::uint8_t { Warn, Error, Critical };
enum class Sex : std::uint8_t { Male, Female };
enum class RawDir : std::uint8_t { Rx, Tx };

// The error of reading a club code from plain text.
struct UnknownClub {
  std::string text;
  std::string to_string() const;
};

// Exactly one of the 33 codes, byte for byte.
std::expected<Club, UnknownClub> club_from_str(std::string_view text);

// --- Shot keys and measurements ---------------------------------------------------

struct ShotKey {
  std::string shot_id;
  // Unsigned 32-bit, so a count that passes 4294967295 wraps to 0 and would then sort before the
  // earlier shots of the same id.
  std::uint32_t shot_number = 0;
  bool operator==(const ShotKey&) const = default;
  // Compares members in declaration order: shot_id by its bytes first, then shot_number. ("a", 9)
  // comes before ("b", 1), and ("a", 2) before ("a", 10), but the id "10" comes before "9" because
  // ids are text. Swapping the two members would change the order of sorted containers keyed by
  // this type.
  auto operator<=>(const ShotKey&) const = default;
};

// Declared ahead because Launch::fill_assumed takes a flight by reference, while the full
// definition has to wait until AssumedLaunch is complete, which it holds by value in an optional.
struct FlightResult;

// The measured launch. Lateral values are positive right of the target line;
// a positive spin axis curves the ball right.
struct Launch {
  // An empty member means no reading and differs from a reading of 0, so test for presence before
  // using a value.
  std::optional<Velocity> launch_speed;
  std::optional<double> launch_azimuth;
  std::optional<double> launch_elevation;
  std::optional<std::int32_t> backspin_rpm;
  std::optional<std::int32_t> sidespin_rpm;
  std::optional<std::int32_t> total_spin_rpm;
  // The axis with total_spin_rpm describes the same spin as backspin_rpm with sidespin_rpm. A
  // launch may hold either pair, both or only part of one, so code that needs the components
  // should ask spin_components() instead of reading the two members directly.
  std::optional<double> spin_axis;

  // An absent value equals only another absent one, never 0. A NaN in one of the double members
  // makes a launch unequal even to its own copy.
  bool operator==(const Launch&) const = default;

  // (back spin, side spin): the stored components, else derived from the
  // total and the axis.
  std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> spin_components() const;
  // Derives missing spin values in place from the ones present.
  void complete_spin();
  // Fills absent values from a modeled flight's assumed launch.
  void fill_assumed(const FlightResult& flight);
};

// The launch values a modeled flight assumed; the same fields as Launch.
struct AssumedLaunch {
  // The member names must stay those of Launch, since launch_fields() names them through &L:: for
  // both types; a renamed member here stops the build.
  std::optional<Velocity> launch_speed;
  std::optional<double> launch_azimuth;
  std::optional<double> launch_elevation;
  std::optional<std::int32_t> backspin_rpm;
  std::optional<std::int32_t> sidespin_rpm;
  std::optional<std::int32_t> total_spin_rpm;
  std::optional<double> spin_axis;

  bool operator==(const AssumedLaunch&) const = default;
  bool is_empty() const;
};

// Has to be true for an empty optional as well as for an assumed launch without values:
// OmitEmptyAssumed dereferences its argument as soon as this gives false.
bool assumed_is_empty(const std::optional<AssumedLaunch>& a);

struct ClubData {
  std::optional<Velocity> club_speed;
  std::optional<Velocity> club_speed_post;
  // Angles are bare doubles with no unit in the type, unlike the speeds and distances; shot_limits
  // judges path, attack angle, face angle and dynamic loft in degrees.
  std::optional<double> path;
  std::optional<double> attack_angle;
  std::optional<double> face_angle;
  std::optional<double> dynamic_loft;
  std::optional<double> smash_factor;
  std::optional<double> swing_plane_horizontal;
  std::optional<double> swing_plane_vertical;
  std::optional<Distance> club_offset;
  std::optional<Distance> club_height;
  std::optional<double> spin_loft;
  std::optional<Distance> low_point_distance;

  bool operator==(const ClubData&) const = default;
};

// The two distances are independent, so one may be present without the other. A record with
// neither is still a value, and differs from an absent std::optional<FaceImpact>.
struct FaceImpact {
  std::optional<Distance> lateral;
  std::optional<Distance> vertical;
  bool operator==(const FaceImpact&) const = default;
};

// A point in the coordinates of the game that sends it: three distances in
// the order received.
struct Position {
  // Equality compares the parts index by index, so the same three distances in another order are a
  // different position.
  std::array<Distance, 3> parts;
  bool operator==(const Position&) const = default;
};

struct FlightResult {
  // A flight built in code counts as tracked unless the builder says otherwise, so a modeled one
  // must set this explicitly.
  Basis basis = Basis::Tracked;
  std::optional<std::string> model;
  std::optional<Distance> carry_distance;
  std::optional<Distance> carry_offline;
  std::optional<Distance> total_distance;
  std::optional<Distance> total_offline;
  std::optional<Distance> roll_distance;
  std::optional<Distance> max_height;
  std::optional<double> flight_time;
  std::optional<double> descent_angle;
  // Empty and "present but holding nothing" are unequal in memory, yet both are left out when
  // written. A flight with an AssumedLaunch{} here therefore does not compare equal to itself
  // after being written and read back.
  std::optional<AssumedLaunch> assumed;

  bool operator==(const FlightResult&) const = default;
};

// --- Raw device frames ------------------------------------------------------------

struct RawFrame {
  RawDir dir = RawDir::Rx;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> timestamp;
  std::optional<std::string> label;
  // Goes into JSON as text through HexBytes, two digits a byte: in the form of hex::encode the
  // bytes 0x0a 0xff are "0aff", so a frame's text is twice as long as its data.
  std::vector<std::uint8_t> data;
  std::optional<ShotKey> key;

  // Takes the three members whose fields are marked Req; timestamp, label and key are not among
  // the parameters.
  static RawFrame make(RawDir dir, std::uint64_t seq, std::vector<std::uint8_t> data);
  bool operator==(const RawFrame&) const = default;
};

}  // namespace skelder::types

namespace skelder::hex {
// Two lower-case digits per byte, high half first.
std::string encode(const std::vector<std::uint8_t>& bytes);
// Pairs of hexadecimal digits (either case); nothing for an odd length or a
// character that is no hexadecimal digit.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
}  // namespace skelder::hex

// --- Reading and writing ------------------------------------------------------------

namespace skelder::json {

template <>
struct Codec<units::Distance> {
  static Result<units::Distance> read(const Value& v);
  // Inside the specialization, Codec alone means Codec<units::Distance>, so the helper is handed
  // this very type and the form is defined once, in the Value overload. Velocity and GolferId do
  // the same.
  static Result<units::Distance> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, const units::Distance& d);
};

template <>
struct Codec<units::Velocity> {
  static Result<units::Velocity> read(const Value& v);
  static Result<units::Velocity> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, const units::Velocity& d);
};

template <>
struct Codec<types::GolferId> {
  static Result<types::GolferId> read(const Value& v);
  static Result<types::GolferId> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, const types::GolferId& g);
};

template <>
struct Codec<types::Position> {
  static Result<types::Position> read(const Value& v);
  // Has a definition of its own instead of the inline forwarding its neighbours use, so a change
  // to the accepted form must be checked against both overloads.
  static Result<types::Position> read(TextIn& in);
  static void write(Writer& w, const types::Position& p);
};

// A raw frame's payload as hexadecimal text.
struct HexBytes {
  // Not a Codec specialization but a codec named by the "data" field of RawFrame, so the
  // hexadecimal form applies there and does not change how other byte vectors are handled.
  static Result<std::vector<std::uint8_t>> read(const Value& v);
  static Result<std::vector<std::uint8_t>> read(TextIn& in) { return read_text_via_value<HexBytes>(in); }
  static void write(Writer& w, const std::vector<std::uint8_t>& bytes);
};

// An assumed launch that holds no value does not count as one.
struct NonEmptyAssumed {
  // The reading half of the rule that an empty assumed launch is none; OmitEmptyAssumed is the
  // writing half. The "assumed" field of FlightResult names both, and they need to agree on what
  // empty means.
  static Result<types::AssumedLaunch> read(const Value& v);
  static Result<types::AssumedLaunch> read(TextIn& in) { return read_text_via_value<NonEmptyAssumed>(in); }
  static void write(Writer& w, const types::AssumedLaunch& a);
};

// Writes a flight's assumed launch only when it holds a value.
struct OmitEmptyAssumed {
  // Gives the value type inside the optional, whatever M is, because this writer serves assumed
  // launches only.
  template <class M>
  using inner = types::AssumedLaunch;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    // The test must come before the key is written: returning after w.key() would leave a key
    // without a value, which is not valid JSON.
    if (types::assumed_is_empty(m)) return;
    w.key(key);
    C::write(w, *m);
  }
};

template <>
struct EnumInfo<types::Club> {
  static constexpr std::string_view name = "Club";
  // The explicit size guards one way only: a 34th text does not compile, but a missing one leaves
  // an empty string at the end without any error, and a text dropped from the middle also shifts
  // those after it.
  static constexpr std::array<std::string_view, 33> texts{
      "DR", "MD", "2W", "3W", "4W", "5W", "6W", "7W", "8W", "9W", "1H", "2H", "3H", "4H", "5H", "6H", "7H",
      "8H", "9H", "1I", "2I", "3I", "4I", "5I", "6I", "7I", "8I", "9I", "PW", "GW", "SW", "LW", "PT"};
};
template <>
struct EnumInfo<types::Mode> {
  static constexpr std::string_view name = "Mode";
  static constexpr std::array<std::string_view, 3> texts{"full", "chipping", "putting"};
};
template <>
struct EnumInfo<types::Handedness> {
  static constexpr std::string_view name = "Handedness";
  static constexpr std::array<std::string_view, 2> texts{"rh", "lh"};
};
template <>
struct EnumInfo<types::Source> {
  static constexpr std::string_view name = "Source";
  static constexpr std::array<std::string_view, 2> texts{"measured", "virtual"};
};
template <>
struct EnumInfo<types::Basis> {
  static constexpr std::string_view name = "Basis";
  static constexpr std::array<std::string_view, 2> texts{"tracked", "modeled"};
};
template <>
struct EnumInfo<types::Severity> {
  static constexpr std::string_view name = "Severity";
  static constexpr std::array<std::string_view, 3> texts{"warn", "error", "critical"};
};
template <>
struct EnumInfo<types::Sex> {
  static constexpr std::string_view name = "Sex";
  static constexpr std::array<std::string_view, 2> texts{"male", "female"};
};
template <>
struct EnumInfo<types::RawDir> {
  static constexpr std::string_view name = "RawDir";
  static constexpr std::array<std::string_view, 2> texts{"rx", "tx"};
};

template <>
struct RecordInfo<types::ShotKey> {
  using T = types::ShotKey;
  static constexpr std::string_view name = "ShotKey";
  // The strings are the keys of the JSON form and are independent of the member names, so a member
  // can be renamed here without changing the data, while changing a string breaks documents
  // already written.
  static constexpr auto fields = field_list(
      field<Req, Always>("shot_id", &T::shot_id),
      field<Req, Always>("shot_number", &T::shot_number)
  );
};

// Launch and AssumedLaunch share their fields and form.
template <class L>
constexpr auto launch_fields() {
  // A template because a pointer to a member of Launch cannot be used on an AssumedLaunch; each
  // instantiation takes the pointers from its own type while keys and rules stay identical.
  return field_list(
      field<Opt, OmitNone>("launch_speed", &L::launch_speed),
      field<Opt, OmitNone>("launch_azimuth", &L::launch_azimuth),
      field<Opt, OmitNone>("launch_elevation", &L::launch_elevation),
      field<Opt, OmitNone>("backspin_rpm", &L::backspin_rpm),
      field<Opt, OmitNone>("sidespin_rpm", &L::sidespin_rpm),
      field<Opt, OmitNone>("total_spin_rpm", &L::total_spin_rpm),
      field<Opt, OmitNone>("spin_axis", &L::spin_axis)
  );
}

template <>
struct RecordInfo<types::Launch> {
  static constexpr std::string_view name = "Launch";
  static constexpr auto fields = launch_fields<types::Launch>();
};

template <>
struct RecordInfo<types::AssumedLaunch> {
  static constexpr std::string_view name = "AssumedLaunch";
  static constexpr auto fields = launch_fields<types::AssumedLaunch>();
};

template <>
struct RecordInfo<types::ClubData> {
  using T = types::ClubData;
  static constexpr std::string_view name = "ClubData";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("club_speed", &T::club_speed),
      field<Opt, OmitNone>("club_speed_post", &T::club_speed_post),
      field<Opt, OmitNone>("path", &T::path),
      field<Opt, OmitNone>("attack_angle", &T::attack_angle),
      field<Opt, OmitNone>("face_angle", &T::face_angle),
      field<Opt, OmitNone>("dynamic_loft", &T::dynamic_loft),
      field<Opt, OmitNone>("smash_factor", &T::smash_factor),
      field<Opt, OmitNone>("swing_plane_horizontal", &T::swing_plane_horizontal),
      field<Opt, OmitNone>("swing_plane_vertical", &T::swing_plane_vertical),
      field<Opt, OmitNone>("club_offset", &T::club_offset),
      field<Opt, OmitNone>("club_height", &T::club_height),
      field<Opt, OmitNone>("spin_loft", &T::spin_loft),
      field<Opt, OmitNone>("low_point_distance", &T::low_point_distance)
  );
};

template <>
struct RecordInfo<types::FaceImpact> {
  using T = types::FaceImpact;
  static constexpr std::string_view name = "FaceImpact";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("lateral", &T::lateral),
      field<Opt, OmitNone>("vertical", &T::vertical)
  );
};

template <>
struct RecordInfo<types::FlightResult> {
  using T = types::FlightResult;
  static constexpr std::string_view name = "FlightResult";
  // Only "basis" is marked Req and Always. "assumed" names its own writer and codec, so that an
  // assumed launch without values is left out instead of appearing as an empty object.
  static constexpr auto fields = field_list(
      field<Req, Always>("basis", &T::basis),
      field<Opt, OmitNone>("model", &T::model),
      field<Opt, OmitNone>("carry_distance", &T::carry_distance),
      field<Opt, OmitNone>("carry_offline", &T::carry_offline),
      field<Opt, OmitNone>("total_distance", &T::total_distance),
      field<Opt, OmitNone>("total_offline", &T::total_offline),
      field<Opt, OmitNone>("roll_distance", &T::roll_distance),
      field<Opt, OmitNone>("max_height", &T::max_height),
      field<Opt, OmitNone>("flight_time", &T::flight_time),
      field<Opt, OmitNone>("descent_angle", &T::descent_angle),
      field<lenient::LOpt, OmitEmptyAssumed, NonEmptyAssumed>("assumed", &T::assumed)
  );
};

template <>
struct RecordInfo<types::RawFrame> {
  using T = types::RawFrame;
  static constexpr std::string_view name = "RawFrame";
  // The frame's essentials, dir, seq and data, are Req, while the extras use lenient::LOpt where
  // the shot records mostly use Opt. Changing one for the other changes how a document's value is
  // read, not how it is written.
  static constexpr auto fields = field_list(
      field<Req, Always>("dir", &T::dir),
      field<Req, Always>("seq", &T::seq),
      field<lenient::LOpt, OmitNone>("timestamp", &T::timestamp),
      field<lenient::LOpt, OmitNone>("label", &T::label),
      field<Req, Always, HexBytes>("data", &T::data),
      field<lenient::LOpt, OmitNone>("key", &T::key)
  );
};

}  // namespace skelder::json

namespace skelder::types {
using json::to_text;
// Copies the code into a string the caller owns. Being in the namespace of Club, it is found by an
// unqualified to_string(club) from other namespaces too.
inline std::string to_string(Club c) { return std::string(json::to_text(c)); }
}  // namespace skelder::types
