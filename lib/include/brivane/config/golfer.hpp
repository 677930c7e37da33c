#pragma once
// One golfer of the settings' `golfers` list, and the older root-level
// `player` table of single-player settings.
//
// Both forms of the settings (the TOML file and the web API's JSON) use the
// same keys and rules. Reading checks no range, name or id and makes no ids;
// the rules over the whole golfers list run on the settings root afterwards.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "skelder/codec.hpp"
#include "skelder/types.hpp"

namespace brivane::config {

using skelder::types::Club;
using skelder::types::Handedness;
using skelder::types::Sex;

// The namespace of the hub's own golfer ids ("brivane.<uuid>").
inline constexpr std::string_view kOwnIdNamespace = "brivane";

struct GolferRecord {
  // Every golfer id that is this golfer: its own id first, then the ids of
  // linked game players. Held as given; well-formedness is judged later.
  std::vector<std::string> identifiers;
  std::string name;
  std::optional<Handedness> handed;
  std::vector<Club> bag;  // display order
  std::optional<Sex> sex;
  std::optional<double> height;  // centimetres

  // The first identifier whose text before the first dot is exactly
  // "brivane" and whose rest is not empty; none when no identifier qualifies.
  std::optional<std::string> own_id() const;

  bool operator==(const GolferRecord&) const = default;
};

// The older `player` table: only ever read. A missing `sex` reads as male.
struct PlayerSection {
  Sex sex = Sex::Male;
  std::optional<double> height;  // centimetres

  bool operator==(const PlayerSection&) const = default;
};

}  // namespace brivane::config

namespace skelder::json {

template <>
struct RecordInfo<brivane::config::GolferRecord> {
  using T = brivane::config::GolferRecord;
  static constexpr std::string_view name = "GolferRecord";
  static constexpr auto fields = field_list(
      field<Def, Always>("identifiers", &T::identifiers),
      field<Def, Always>("name", &T::name),
      field<Opt, OmitNone>("handed", &T::handed),
      field<Def, OmitEmpty>("bag", &T::bag),
      field<Opt, OmitNone>("sex", &T::sex),
      field<Opt, OmitNone>("height", &T::height)
  );
};

template <>
struct RecordInfo<brivane::config::PlayerSection> {
  using T = brivane::config::PlayerSection;
  static constexpr std::string_view name = "PlayerSection";
  static constexpr auto fields = field_list(
      field<Def, Always>("sex", &T::sex),
      field<Opt, OmitNone>("height", &T::height)
  );
};

}  // namespace skelder::json
