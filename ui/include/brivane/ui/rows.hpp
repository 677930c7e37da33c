#pragma once
// One shot as the dashboard holds it: the values of a stored shot that the
// shot list, the charts and the replay need, in the hub's units, with its
// clip entries and the key of the card or actor that sent it; and the list
// operations that put clip entries and analysis marks on the rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/units.hpp"
#include "brivane/shot.hpp"

namespace brivane::ui {

using skelder::types::ShotKey;
using skelder::types::Club;
using skelder::types::Handedness;

struct ShotRow {
  std::optional<records::Launch> launch;
  std::optional<records::FlightResult> flight;
  std::optional<records::ClubData> club;
  std::optional<records::DerivedFlight> derived;
  std::optional<records::FaceImpact> impact;
  std::string key;      // the shot's card key, else its sender's actor id
  std::string shot_id;  // empty when the shot has none
  records::ShotVideos video;
  std::optional<std::string> block;
  std::optional<std::string> golfer;
  std::uint32_t shot_number = 0;
  bool finished = false;
  std::optional<Handedness> handedness;
  std::optional<Club> club_selected;

  static ShotRow from_shot(records::ShotData shot);

  // A copy with its values in the given system.
  ShotRow to_unit_system(config::UnitSystem units) const;

  // A placeholder opened by a trigger: no measurement yet.
  bool is_placeholder() const { return !launch && !flight && !club; }

  bool operator==(const ShotRow&) const = default;
};

using ShotRows = std::vector<ShotRow>;

// Each gives true when it changed something; `stamp_video` when a row matched.
bool stamp_video(ShotRows& rows, std::span<const ShotKey> keys, const records::ShotVideo& video);
bool remove_video(ShotRows& rows, std::span<const ShotKey> keys);
bool mark_pose(ShotRows& rows, std::span<const ShotKey> keys, std::string_view camera, std::uint16_t rotation);
bool mark_swing(ShotRows& rows, std::span<const ShotKey> keys, std::string_view camera);
bool forget_analysis(ShotRows& rows, std::string_view shot_id, std::string_view camera);

}  // namespace brivane::ui
