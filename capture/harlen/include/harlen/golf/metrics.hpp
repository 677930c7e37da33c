#pragma once
// The swing metrics: their catalogue, the records that carry them (values at
// the key positions, per-frame series, the body scale), and their
// measurement on the smoothed bodies at the swing's events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "harlen/golf/body.hpp"
#include "harlen/golf/smoothing.hpp"

namespace harlen::golf {

enum class Unit : std::uint8_t { degrees, torso, ratio };

enum class MetricId : std::uint8_t {
  hip_sway, chest_sway, sway_gap, head_lateral, head_vertical, pelvis_lift, lateral_spine_tilt, shoulder_tilt,
  hip_tilt, lead_arm_angle, stance_width, hip_width_proxy, hip_turn, shoulder_turn, spine_forward_bend,
  loss_of_posture, early_extension, lead_knee_flex, trail_knee_flex, trail_elbow_angle, hand_height, hand_depth,
};
inline constexpr std::size_t kMetricCount = 22;

struct MetricInfo {
  std::string_view name;   // snake case, as in JSON
  std::string_view debug;  // CamelCase, as in error texts
  std::string_view label;  // display wording
  std::optional<View> view;
  Unit unit;
};

const MetricInfo& info(MetricId id);
std::optional<MetricId> metric_from_text(std::string_view s);
std::string_view to_text(MetricId id);
std::string_view to_text(Unit u);
std::optional<Unit> unit_from_text(std::string_view s);

// The six key positions of a swing, in their order.
enum class SwingPosition : std::uint8_t { address, arm_parallel_back, top, arm_parallel_down, impact, finish };
inline constexpr std::array<SwingPosition, 6> kSwingPositions{
    SwingPosition::address, SwingPosition::arm_parallel_back, SwingPosition::top,
    SwingPosition::arm_parallel_down, SwingPosition::impact, SwingPosition::finish};
std::string_view to_text(SwingPosition p);

template <class T>
struct Positions {
  std::optional<T> address;
  std::optional<T> arm_parallel_back;
  std::optional<T> top;
  std::optional<T> arm_parallel_down;
  std::optional<T> impact;
  std::optional<T> finish;

  std::optional<T>& at(SwingPosition p) { return const_cast<std::optional<T>&>(std::as_const(*this).at(p)); }
  const std::optional<T>& at(SwingPosition p) const {
    switch (p) {
      case SwingPosition::address: return address;
      case SwingPosition::arm_parallel_back: return arm_parallel_back;
      case SwingPosition::top: return top;
      case SwingPosition::arm_parallel_down: return arm_parallel_down;
      case SwingPosition::impact: return impact;
      case SwingPosition::finish: break;
    }
    return finish;
  }
  bool operator==(const Positions&) const = default;
};

struct Metric {
  MetricId id = MetricId::hip_sway;
  std::optional<View> view;
  Unit unit = Unit::torso;
  Positions<double> values;
  std::optional<Positions<double>> cm;
  float confidence = 0.0f;
  bool operator==(const Metric&) const = default;
};

struct MetricSeries {
  MetricId id = MetricId::hip_sway;
  Unit unit = Unit::torso;
  std::vector<std::optional<double>> values;  // one per frame
  bool operator==(const MetricSeries&) const = default;
};

struct Series {
  std::vector<std::uint64_t> t_ns;
  std::vector<MetricSeries> metrics;

  const MetricSeries* metric(MetricId id) const;
  // The nearest frame time's index; a tie goes to the earlier frame.
  std::optional<std::size_t> frame_at(std::uint64_t t_ns) const;
  std::optional<double> value_at(MetricId id, std::uint64_t t_ns) const;
  bool operator==(const Series&) const = default;
};

struct BodyScale {
  double torso_px = 0.0;
  std::optional<double> upright_px;
  std::optional<double> cm_per_px;

  static std::optional<BodyScale> measure(const Frames& frames, std::optional<std::size_t> address,
                                          std::optional<double> height_cm);
  bool operator==(const BodyScale&) const = default;
};

// The tilt (degrees, positive with the trail point lower) and, when the
// segment looks shorter than in the reference body, its turn away from the
// camera, of the segment from keypoint a (lead) to b (trail).
std::optional<std::pair<double, std::optional<double>>> line_pose(const Body& body, const Body& reference,
                                                                  std::size_t a, std::size_t b);

// Rounded to 4 decimals, halves away from zero, never -0.
double round4(double v);

struct Measured {
  std::vector<Metric> metrics;
  Series series;
};

// The metrics of the view's table at the event frames, and every metric at
// every frame.
Measured measure(const Frames& frames, const Positions<std::size_t>& positions, std::optional<View> view,
                 Handed handed, const BodyScale& scale);

}  // namespace harlen::golf
