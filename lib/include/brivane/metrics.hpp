#pragma once
// Values the hub derives from a shot's launch, flight and club readings, and
// the summary statistics of the shot views.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "skelder/codec.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace brivane::records {

using skelder::types::ClubData;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::units::Distance;

// Derived shot values. Signs: a positive spin axis is tilted right and
// curves the ball right, a positive face to path is a face right of the
// club path, a positive curve bends right.
struct ShotMetrics {
  std::optional<std::int32_t> total_spin_rpm;
  std::optional<double> spin_axis;      // degrees
  std::optional<double> face_to_path;   // degrees
  std::optional<double> spin_loft;      // degrees
  std::optional<Distance> curve;        // metres when computed here

  // The values that can be derived from what the device did not report;
  // none when nothing could be derived.
  static std::optional<ShotMetrics> compute(const std::optional<Launch>& launch,
                                            const std::optional<FlightResult>& flight,
                                            const std::optional<ClubData>& club);

  bool is_empty() const;
  bool operator==(const ShotMetrics&) const = default;
};

// Summary of a list of numbers; only finite values count.
struct Stats {
  std::size_t count = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double median = 0;
  std::optional<double> std_dev;  // sample standard deviation; none for one value

  // Filters the list in place. None when no finite value remains.
  static std::optional<Stats> of(std::vector<double> values);
  // Collects the finite values into a new list first.
  static std::optional<Stats> of(std::span<const double> values);

  bool operator==(const Stats&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

template <>
struct RecordInfo<brivane::records::ShotMetrics> {
  using T = brivane::records::ShotMetrics;
  static constexpr std::string_view name = "ShotMetrics";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("total_spin_rpm", &T::total_spin_rpm),
      field<Opt, OmitNone>("spin_axis", &T::spin_axis),
      field<Opt, OmitNone>("face_to_path", &T::face_to_path),
      field<Opt, OmitNone>("spin_loft", &T::spin_loft),
      field<Opt, OmitNone>("curve", &T::curve)
  );
};

}  // namespace skelder::json
