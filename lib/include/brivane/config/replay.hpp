#pragma once
// The camera clip settings: the settings document's `replay` table.
//
// The TOML table and the JSON object use the same keys and rules. Reading
// checks no range: an out-of-range value is kept as read and written back
// unchanged, `error` reports it, and each user holds it to its range.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "brivane/codec_ext.hpp"
#include "skelder/config.hpp"

namespace brivane::config {

// The largest `keep_shots`, and the largest roll and replay start in seconds.
inline constexpr std::uint32_t kKeepShotsMax = 1000;
inline constexpr double kRollMaxS = 10.0;
inline constexpr double kReplayStartMaxS = 10.0;

struct ReplaySection {
  std::uint32_t keep_shots = 20;       // clip folders kept on disk, newest first (1 to 1000)
  double pre_roll_s = 4.0;             // clip before the estimated impact (0 to 10 s)
  double post_roll_s = 1.5;            // clip after the launch monitor's report (0 to 10 s)
  double start_before_impact_s = 2.0;  // where a replay opens, before the impact (0 to 10 s)
  std::optional<std::string> clip_dir;  // unset or blank: the default clip folder
  bool shot_cards = true;               // false: no video on the dashboard's shot cards

  // True exactly when every field holds its default, compared exactly: a NaN
  // is never the default, and a `clip_dir` set to an empty text is not unset.
  // The settings writers leave the whole table out while this holds.
  bool is_default() const;

  // The first value out of range, tested in the order keep_shots, pre_roll_s,
  // post_roll_s, start_before_impact_s ("keep_shots 0 is outside 1 to 1000",
  // "post_roll_s 12.5 is outside 0 to 10 s"); none when all are valid.
  std::optional<std::string> error() const;

  // The values as their users hold them to range: `keep_shots` to 1 to 1000
  // (0 counts as 1); each roll to 0 to 10 s, a value that is not finite
  // counting as 0; the replay start to 0 to 10 s, not finite counting as 2.
  std::uint32_t held_keep_shots() const;
  double held_pre_roll_s() const;
  double held_post_roll_s() const;
  double held_start_before_impact_s() const;

  bool operator==(const ReplaySection&) const = default;
};

}  // namespace brivane::config

namespace skelder::json {

// The three seconds are written as null when they are not finite (JSON has
// no NaN or infinity) and null reads back as NaN, so that settings JSON the
// hub wrote always reads back.
template <>
struct RecordInfo<brivane::config::ReplaySection> {
  using T = brivane::config::ReplaySection;
  using Seconds = brivane::codecs::F64OrNan;
  static constexpr std::string_view name = "ReplaySection";
  static constexpr auto fields = field_list(
      field<Def, Always>("keep_shots", &T::keep_shots),
      field<Def, Always, Seconds>("pre_roll_s", &T::pre_roll_s),
      field<Def, Always, Seconds>("post_roll_s", &T::post_roll_s),
      field<Def, Always, Seconds>("start_before_impact_s", &T::start_before_impact_s),
      field<Opt, OmitNone>("clip_dir", &T::clip_dir),
      field<Def, OmitIfDefaultOf<&T::shot_cards>>("shot_cards", &T::shot_cards)
  );
};

}  // namespace skelder::json
