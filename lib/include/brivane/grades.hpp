#pragma once
// The grades of one camera's clip of a shot: each body metric and tempo
// measure graded against norm bands, once per reference (tour, amateur).
//
// A number that is not finite is written as null; reading takes that null
// back as NaN where the grade requires the number and as none where it is
// optional, so every written grade reads back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/codec_ext.hpp"
#include "brivane/loose.hpp"
#include "skelder/codec.hpp"
#include "skelder/types.hpp"

namespace brivane::records {

using skelder::types::Sex;

// How a value fits its bands.
enum class Fit : std::uint8_t {
  Both,  // inside the band, or inside both the fade and the draw band
  Fade,  // inside the fade band only
  Draw,  // inside the draw band only
  Near,  // outside, within 2 standard deviations of the nearer band
  Far,
};

// Where a value lies against its band.
enum class Side : std::uint8_t { Low, High, On };

// The norms graded against.
enum class ReferenceKind : std::uint8_t { Tour, Amateur };

// [low, high] of a band.
using Band = std::array<double, 2>;

// The grade of one metric at one swing position.
struct MetricGrade {
  std::string id;
  std::string position;  // as in the swing report; "swing" for tempo measures
  double value = 0.0;    // in the band's unit
  std::string unit;
  double low = 0.0;   // center minus one standard deviation
  double high = 0.0;  // center plus one standard deviation
  std::optional<Band> fade;
  std::optional<Band> draw;
  double z = 0.0;  // standard deviations from the band's center
  std::optional<double> z_fade;
  std::optional<double> z_draw;
  Fit fit = Fit::Both;
  Side side = Side::On;
  std::optional<std::string> direction;  // the word for the side; none on the center
  std::optional<std::string> word;       // shown after the metric's name when off its band
  bool proxy_sd = false;       // standard deviation borrowed from the nearest published spread
  bool assumed_scale = false;  // a length put into inches with an assumed height
  bool club_fallback = false;  // graded against another club class's band
  bool sex_fallback = false;   // graded against the other sex's band
  float confidence = 0.0f;     // the metric's keypoint confidence

  bool operator==(const MetricGrade&) const = default;
};

// The grades against one reference.
struct ReferenceGrades {
  ReferenceKind reference = ReferenceKind::Tour;
  std::vector<MetricGrade> grades;  // body metrics
  std::vector<MetricGrade> tempo;   // tempo measures

  // The first grade of `id` at `position`: among the body metrics, else
  // among the tempo measures; none when neither has it.
  const MetricGrade* grade(std::string_view id, std::string_view position) const;

  bool operator==(const ReferenceGrades&) const = default;
};

// The grades of one camera's clip of a shot.
struct BodyGrades {
  std::string shot_id;
  std::string camera;  // the camera's card key
  std::optional<ClubClass> club_class;
  Sex sex = Sex::Male;
  Handedness hand = Handedness::Right;
  std::vector<ReferenceGrades> references;

  // The first entry for `kind`, or none.
  const ReferenceGrades* reference(ReferenceKind kind) const;

  bool operator==(const BodyGrades&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

template <>
struct EnumInfo<brivane::records::Fit> {
  static constexpr std::string_view name = "Fit";
  static constexpr std::array<std::string_view, 5> texts{"both", "fade", "draw", "near", "far"};
};

template <>
struct EnumInfo<brivane::records::Side> {
  static constexpr std::string_view name = "Side";
  static constexpr std::array<std::string_view, 3> texts{"low", "high", "on"};
};

template <>
struct EnumInfo<brivane::records::ReferenceKind> {
  static constexpr std::string_view name = "ReferenceKind";
  static constexpr std::array<std::string_view, 2> texts{"tour", "amateur"};
};

template <>
struct RecordInfo<brivane::records::MetricGrade> {
  using T = brivane::records::MetricGrade;
  using Num = brivane::codecs::F64OrNan;
  using BandCodec = brivane::codecs::ArrayOf<Num, 2>;
  static constexpr std::string_view name = "MetricGrade";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("position", &T::position),
      field<Req, Always, Num>("value", &T::value),
      field<Req, Always>("unit", &T::unit),
      field<Req, Always, Num>("low", &T::low),
      field<Req, Always, Num>("high", &T::high),
      field<Opt, OmitNone, BandCodec>("fade", &T::fade),
      field<Opt, OmitNone, BandCodec>("draw", &T::draw),
      field<Req, Always, Num>("z", &T::z),
      field<Opt, OmitNone>("z_fade", &T::z_fade),
      field<Opt, OmitNone>("z_draw", &T::z_draw),
      field<Req, Always>("fit", &T::fit),
      field<Req, Always>("side", &T::side),
      field<Opt, OmitNone>("direction", &T::direction),
      field<Opt, OmitNone>("word", &T::word),
      field<Def, OmitDefault>("proxy_sd", &T::proxy_sd),
      field<Def, OmitDefault>("assumed_scale", &T::assumed_scale),
      field<Def, OmitDefault>("club_fallback", &T::club_fallback),
      field<Def, OmitDefault>("sex_fallback", &T::sex_fallback),
      field<Req, Always, brivane::codecs::F32OrNan>("confidence", &T::confidence)
  );
};

template <>
struct RecordInfo<brivane::records::ReferenceGrades> {
  using T = brivane::records::ReferenceGrades;
  static constexpr std::string_view name = "ReferenceGrades";
  static constexpr auto fields = field_list(
      field<Req, Always>("reference", &T::reference),
      field<Def, Always>("grades", &T::grades),
      field<Def, Always>("tempo", &T::tempo)
  );
};

template <>
struct RecordInfo<brivane::records::BodyGrades> {
  using T = brivane::records::BodyGrades;
  static constexpr std::string_view name = "BodyGrades";
  static constexpr auto fields = field_list(
      field<Req, Always>("shot_id", &T::shot_id),
      field<Req, Always>("camera", &T::camera),
      field<Opt, OmitNone>("club_class", &T::club_class),
      field<Req, Always>("sex", &T::sex),
      field<Req, Always>("hand", &T::hand),
      field<Def, Always>("references", &T::references)
  );
};

}  // namespace skelder::json
