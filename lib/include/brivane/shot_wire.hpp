#pragma once
// The reader shape of a stored shot. It knows every key of the current
// layout and of the older ones: the launch and the device's flight values in
// one `ball` block, or the device's flight alone under `flight`; the flight
// model's values in a `derived` block; the practice block under `group`, the
// hand under `handed`, the source under `provenance` and the launch monitor
// under `actor`. `ShotData::from_wire` turns it into the current record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brivane/record_alias.hpp"
#include "brivane/shot.hpp"
#include "skelder/codec.hpp"

namespace brivane::records {

using skelder::types::Handedness;
using skelder::units::Velocity;

// A launch with the device's flight values beside it, as older layouts kept
// them in one block.
struct LaunchWire {
  std::optional<Velocity> launch_speed;
  std::optional<double> launch_azimuth;
  std::optional<double> launch_elevation;
  std::optional<std::int32_t> backspin_rpm;
  std::optional<std::int32_t> sidespin_rpm;
  std::optional<std::int32_t> total_spin_rpm;
  std::optional<double> spin_axis;
  std::optional<Distance> carry_distance;
  std::optional<Distance> carry_offline;
  std::optional<Distance> total_distance;
  std::optional<Distance> total_offline;
  std::optional<Distance> roll_distance;
  std::optional<Distance> max_height;
  std::optional<double> flight_time;    // seconds
  std::optional<double> descent_angle;  // degrees

  // The launch part alone.
  Launch to_launch() const;
  // The flight values as a modeled flight result.
  FlightResult to_flight() const;

  bool operator==(const LaunchWire&) const = default;
};

struct ShotDataWire {
  std::string actor;
  std::uint32_t shot_number = 0;
  std::optional<LaunchWire> launch;  // also read as `ball`
  std::optional<FlightResult> flight;
  std::optional<ClubData> club;
  std::optional<FaceImpact> impact;
  std::optional<DerivedFlight> derived;
  std::optional<ShotMetrics> metrics;
  std::optional<std::string> shot_id;
  std::optional<Club> club_selected;
  std::optional<std::string> block;  // also read as `group`
  std::optional<Handedness> handed;
  std::optional<GolferTurn> turn;
  ShotVideos video;
  std::string from;
  std::optional<std::string> card;
  std::optional<Source> source;  // also read as `provenance`
  std::vector<Flight> flights;
  std::optional<FlightPath> path;
  std::optional<GameStroke> stroke;
  std::optional<std::string> from_name;
  std::optional<std::string> golfer_name;
  bool operator==(const ShotDataWire&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

// The launch's own keys (read as the launch reader reads them) sit beside
// the flight values in the same object.
template <>
struct RecordInfo<brivane::records::LaunchWire> {
  using T = brivane::records::LaunchWire;
  static constexpr std::string_view name = "LaunchWire";
  static constexpr auto fields = cat_fields(
      field_list(
          field<Opt, OmitNone>("carry_distance", &T::carry_distance),
          field<Opt, OmitNone>("carry_offline", &T::carry_offline),
          field<Opt, OmitNone>("total_distance", &T::total_distance),
          field<Opt, OmitNone>("total_offline", &T::total_offline),
          field<Opt, OmitNone>("roll_distance", &T::roll_distance),
          field<Opt, OmitNone>("max_height", &T::max_height),
          field<Opt, OmitNone>("flight_time", &T::flight_time),
          field<Opt, OmitNone>("descent_angle", &T::descent_angle)
      ),
      launch_fields<T>());
};

template <>
struct RecordInfo<brivane::records::ShotDataWire> {
  using T = brivane::records::ShotDataWire;
  static constexpr std::string_view name = "ShotDataWire";
  static constexpr auto fields = field_list(
      field<Def, Always>("actor", &T::actor),
      field<Req, Always>("shot_number", &T::shot_number),
      brivane::codecs::aliased<Opt, OmitNone>("launch", "ball", &T::launch),
      field<Opt, OmitNone>("flight", &T::flight),
      field<Opt, OmitNone>("club", &T::club),
      field<Opt, OmitNone>("impact", &T::impact),
      field<Opt, OmitNone>("derived", &T::derived),
      field<Opt, OmitNone>("metrics", &T::metrics),
      field<Opt, OmitNone>("shot_id", &T::shot_id),
      field<Opt, OmitNone>("club_selected", &T::club_selected),
      brivane::codecs::aliased<Opt, OmitNone>("block", "group", &T::block),
      field<Opt, OmitNone>("handed", &T::handed),
      field<Opt, OmitNone>("turn", &T::turn),
      field<Def, OmitEmpty>("video", &T::video),
      field<Def, OmitEmpty>("from", &T::from),
      field<Opt, OmitNone>("card", &T::card),
      brivane::codecs::aliased<Opt, OmitNone>("source", "provenance", &T::source),
      field<Def, OmitEmpty>("flights", &T::flights),
      field<Opt, OmitNone>("path", &T::path),
      field<Opt, OmitNone>("stroke", &T::stroke),
      field<Opt, OmitNone>("from_name", &T::from_name),
      field<Opt, OmitNone>("golfer_name", &T::golfer_name)
  );
};

}  // namespace skelder::json
