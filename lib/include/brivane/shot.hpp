#pragma once
// The stored shot: the hub's record of one shot as its shot history keeps
// it, with the flights other actors added, the flight model's path, the
// cameras' clips and the derived values. The same record in the same JSON
// form goes to the web API's shot list, the unit-conversion endpoint, the
// dashboard socket and the export line.
//
// Reading a stored shot always goes through its reader shape
// (`ShotDataWire`, shot_wire.hpp), which also takes the older layouts.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brivane/clips.hpp"
#include "brivane/codec_ext.hpp"
#include "brivane/config/units.hpp"
#include "brivane/metrics.hpp"
#include "brivane/record_alias.hpp"
#include "skelder/codec.hpp"
#include "skelder/kinds.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace brivane::records {

using skelder::kinds::GameStroke;
using skelder::kinds::GolferTurn;
using skelder::types::Club;
using skelder::types::FaceImpact;
using skelder::types::Source;

// One flight result of a shot with the actor that sent it. A flight whose
// `from` is the shot's own `from` is the launch monitor's own flight.
struct Flight {
  std::string from;
  FlightResult flight;
  bool operator==(const Flight&) const = default;
};

// [t, x, y, z]: seconds, then metres from the tee, x down range, y up, z to
// the right of the target line. A number that is not finite is written as
// null and read back as NaN.
using PathPoint = std::array<double, 4>;

// The flight model's ball path; never unit-converted.
struct FlightPath {
  std::vector<PathPoint> flight;  // in the air
  std::vector<PathPoint> ground;  // rolling after landing
  bool operator==(const FlightPath&) const = default;
};

// Derived flight values: the display projection's flight to show, and the
// `derived` block of older stored shots. Read from JSON, never written.
struct DerivedFlight {
  std::optional<Distance> carry_distance;
  std::optional<Distance> carry_offline;
  std::optional<Distance> max_height;
  std::optional<double> flight_time;    // seconds
  std::optional<double> descent_angle;  // degrees
  std::optional<Distance> roll_distance;
  std::optional<Distance> roll_offline;
  std::optional<Distance> total_distance;
  std::optional<Distance> total_offline;
  std::optional<FlightPath> path;
  bool replaces_measured = false;
  bool spin_estimated = false;  // the launch's back and side spin are the hub's estimate

  // No value, no path and both flags false.
  bool is_empty() const;

  // The distances in yards (heights in feet) or metres; the rest copied.
  DerivedFlight to_imperial() const;
  DerivedFlight to_metric() const;

  bool operator==(const DerivedFlight&) const = default;
};

// The status a card's actor reports.
enum class ActorStatus : std::uint8_t { Starting, Disconnected, Connected, Reconnecting };

std::string_view to_text(ActorStatus s);
std::ostream& operator<<(std::ostream& os, ActorStatus s);

struct ShotDataWire;
struct Shown;

// One stored shot. Members in the order of the JSON keys.
struct ShotData {
  std::uint32_t shot_number = 0;
  std::optional<Launch> launch;  // as the launch monitor measured it
  std::optional<ClubData> club;
  std::optional<FaceImpact> impact;
  std::optional<ShotMetrics> metrics;
  std::optional<std::string> shot_id;  // version-4 UUID text
  std::optional<std::string> block;    // id of the practice block
  std::optional<GolferTurn> turn;      // the golfer turn at the trigger
  std::optional<Club> club_selected;   // the club in play at the trigger
  ShotVideos video;                    // one clip per camera
  std::string from;                    // actor id of the launch monitor; may be empty
  std::optional<std::string> card;     // card key ("mevo.0") of one of the hub's own cards
  std::optional<std::string> from_name;    // a remote launch monitor's name
  std::optional<std::string> golfer_name;  // a game's name for the turn's golfer
  std::optional<Source> source;
  std::vector<Flight> flights;  // in arrival order
  std::optional<FlightPath> path;
  std::optional<GameStroke> stroke;

  // The current record from its reader shape, older layouts moved to their
  // current places.
  // (Named from_wire: `from` is the sender field.)
  static ShotData from_wire(ShotDataWire wire);

  // A copy with its distances and speeds in the units of `units`.
  ShotData to_unit_system(config::UnitSystem units) const;

  // The record that the views show.
  Shown shown() const;

  bool operator==(const ShotData&) const = default;
};

// The club of a shot: its own selected club, else its turn's club.
std::optional<Club> club_selected(const ShotData& shot);

// A flight result with its distances in yards (max height in feet) or
// metres; the rest copied.
FlightResult flight_imperial(const FlightResult& flight);
FlightResult flight_metric(const FlightResult& flight);

// The display projection of a stored shot.
struct Shown {
  std::optional<Launch> launch;          // with values filled from a modeled flight's assumed launch
  std::optional<FlightResult> flight;    // the flight the shot's own device measured
  std::optional<DerivedFlight> derived;  // the flight to show
  std::optional<ShotMetrics> metrics;
  bool operator==(const Shown&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

// A list of path points.
using PathPointList = brivane::codecs::ListOf<brivane::codecs::ArrayOf<brivane::codecs::F64OrNan, 4>>;

template <>
struct EnumInfo<brivane::records::ActorStatus> {
  static constexpr std::string_view name = "ActorStatus";
  static constexpr std::array<std::string_view, 4> texts{"starting", "disconnected", "connected", "reconnecting"};
};

template <>
struct RecordInfo<brivane::records::Flight> {
  using T = brivane::records::Flight;
  static constexpr std::string_view name = "Flight";
  static constexpr auto fields = field_list(
      field<Req, Always>("from", &T::from),
      field<Req, Always>("flight", &T::flight)
  );
};

template <>
struct RecordInfo<brivane::records::FlightPath> {
  using T = brivane::records::FlightPath;
  static constexpr std::string_view name = "FlightPath";
  static constexpr auto fields = field_list(
      field<Req, Always, PathPointList>("flight", &T::flight),
      field<Def, OmitEmpty, PathPointList>("ground", &T::ground)
  );
};

template <>
struct RecordInfo<brivane::records::DerivedFlight> {
  using T = brivane::records::DerivedFlight;
  static constexpr std::string_view name = "DerivedFlight";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("carry_distance", &T::carry_distance),
      field<Opt, OmitNone>("carry_offline", &T::carry_offline),
      field<Opt, OmitNone>("max_height", &T::max_height),
      field<Opt, OmitNone>("flight_time", &T::flight_time),
      field<Opt, OmitNone>("descent_angle", &T::descent_angle),
      field<Opt, OmitNone>("roll_distance", &T::roll_distance),
      field<Opt, OmitNone>("roll_offline", &T::roll_offline),
      field<Opt, OmitNone>("total_distance", &T::total_distance),
      field<Opt, OmitNone>("total_offline", &T::total_offline),
      field<Opt, OmitNone>("path", &T::path),
      field<Def, OmitDefault>("replaces_measured", &T::replaces_measured),
      field<Def, OmitDefault>("spin_estimated", &T::spin_estimated)
  );
};

// The written form of a stored shot. Its reading goes through the reader
// shape (see the codec below), never through these fields.
template <>
struct RecordInfo<brivane::records::ShotData> {
  using T = brivane::records::ShotData;
  static constexpr std::string_view name = "ShotData";
  static constexpr auto fields = field_list(
      field<Req, Always>("shot_number", &T::shot_number),
      field<Opt, OmitNone>("launch", &T::launch),
      field<Opt, OmitNone>("club", &T::club),
      field<Opt, OmitNone>("impact", &T::impact),
      field<Opt, OmitNone>("metrics", &T::metrics),
      field<Opt, OmitNone>("shot_id", &T::shot_id),
      field<Opt, OmitNone>("block", &T::block),
      field<Opt, OmitNone>("turn", &T::turn),
      field<Opt, OmitNone>("club_selected", &T::club_selected),
      field<Def, OmitEmpty>("video", &T::video),
      field<Def, OmitEmpty>("from", &T::from),
      field<Opt, OmitNone>("card", &T::card),
      field<Opt, OmitNone>("from_name", &T::from_name),
      field<Opt, OmitNone>("golfer_name", &T::golfer_name),
      field<Opt, OmitNone>("source", &T::source),
      field<Def, OmitEmpty>("flights", &T::flights),
      field<Opt, OmitNone>("path", &T::path),
      field<Opt, OmitNone>("stroke", &T::stroke)
  );
};

// A stored shot is read as its reader shape `ShotDataWire` and converted
// with `ShotData::from_wire`; written by the fields above.
template <>
struct Codec<brivane::records::ShotData> {
  static Result<brivane::records::ShotData> read(const Value& v);
  static Result<brivane::records::ShotData> read(TextIn& in);
  static void write(Writer& w, const brivane::records::ShotData& s) { brivane::codecs::write_record(w, s); }
};

}  // namespace skelder::json
