#pragma once
// The body-tracking settings: the settings document's `body_tracking` table.
//
// The TOML table and the JSON object use the same keys and rules. A table is
// read through `BodyTrackingRaw`, which also takes two keys of older layouts
// (`enabled`, `golfer_height`) that are never written. Reading checks no
// range: an out-of-range number is kept as read and written back unchanged,
// `error` reports it, and every user applies `in_effect`.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "brivane/codec_ext.hpp"
#include "brivane/config/body_tracking_values.hpp"
#include "brivane/config/read_through.hpp"
#include "skelder/config.hpp"

namespace brivane::config {

// The bounds of the values' ranges.
inline constexpr double kSmoothingMinHz = 0.1;
inline constexpr double kSmoothingMaxHz = 10.0;
inline constexpr std::uint32_t kDetectEveryMax = 60;

struct BodyTrackingSection {
  BodyTrackingMode mode = BodyTrackingMode::Off;
  PoseModel model = PoseModel::RtmposeM;
  double min_score = 0.3;          // keypoints scoring below it are not drawn (0 to 1)
  double smoothing = 1.0;          // One Euro cutoff at rest, Hz; 0: no filter (else 0.1 to 10)
  std::uint32_t detect_every = 10;  // frames between fresh looks for the golfer (1 to 60)
  bool show_skeleton = true;        // false: no skeleton over live views, clips and replay
  // The golfer's height (cm) as an older layout held it. Only reading fills
  // it; the settings document's reader empties it again at once.
  std::optional<double> golfer_height;

  // True exactly when every written field holds its default, compared
  // exactly; `golfer_height` is not looked at. The settings writers leave
  // the whole table out while this holds.
  bool is_default() const;

  // The first value out of range, tested in the order min_score, smoothing,
  // detect_every ("min_score 1.5 is outside 0 to 1"); none when all are valid.
  std::optional<std::string> error() const;

  // A copy in which each number out of range is replaced by its default,
  // each by itself, and `golfer_height` is empty.
  BodyTrackingSection in_effect() const;

  bool operator==(const BodyTrackingSection&) const = default;
};

// What reading a table fills before it becomes a section.
struct BodyTrackingRaw {
  std::optional<BodyTrackingMode> mode;
  std::optional<bool> enabled;  // older layouts: true without `mode` means historical
  PoseModel model = PoseModel::RtmposeM;
  // Absent, or null in JSON: the default. A null is no number, so it never
  // reads as NaN (the writer's null for a number that is not finite reads
  // back as the default, the value in effect for it).
  std::optional<double> min_score;
  std::optional<double> smoothing;
  std::uint32_t detect_every = 10;
  std::optional<double> golfer_height;
  bool show_skeleton = true;

  // The section: `mode` when given, else historical for `enabled` true and
  // off otherwise.
  BodyTrackingSection finish() &&;

  bool operator==(const BodyTrackingRaw&) const = default;
};

}  // namespace brivane::config

namespace skelder::json {

// The written fields, in order, each left out at its default. The two
// numbers are written as null when not finite; reading (through
// `BodyTrackingRaw`) takes a null for an absent number.
template <>
struct RecordInfo<brivane::config::BodyTrackingSection> {
  using T = brivane::config::BodyTrackingSection;
  static constexpr std::string_view name = "BodyTrackingSection";
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::mode>>("mode", &T::mode),
      field<Def, OmitIfDefaultOf<&T::model>>("model", &T::model),
      field<Def, OmitIfDefaultOf<&T::min_score>>("min_score", &T::min_score),
      field<Def, OmitIfDefaultOf<&T::smoothing>>("smoothing", &T::smoothing),
      field<Def, OmitIfDefaultOf<&T::detect_every>>("detect_every", &T::detect_every),
      field<Def, OmitIfDefaultOf<&T::show_skeleton>>("show_skeleton", &T::show_skeleton)
  );
};

template <>
struct RecordInfo<brivane::config::BodyTrackingRaw> {
  using T = brivane::config::BodyTrackingRaw;
  static constexpr std::string_view name = "BodyTrackingRaw";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("mode", &T::mode),
      field<Opt, OmitNone>("enabled", &T::enabled),
      field<Def, Always>("model", &T::model),
      field<Opt, OmitNone>("min_score", &T::min_score),
      field<Opt, OmitNone>("smoothing", &T::smoothing),
      field<Def, Always>("detect_every", &T::detect_every),
      field<Opt, OmitNone>("golfer_height", &T::golfer_height),
      field<Def, Always>("show_skeleton", &T::show_skeleton)
  );
};

// Read through `BodyTrackingRaw` (a value that is no table is refused as
// "struct BodyTrackingRaw"), written by the section's own fields.
template <>
struct Codec<brivane::config::BodyTrackingSection>
    : brivane::codecs::ReadThrough<brivane::config::BodyTrackingSection, brivane::config::BodyTrackingRaw> {};

}  // namespace skelder::json
