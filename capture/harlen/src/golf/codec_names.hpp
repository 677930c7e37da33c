#pragma once
// The JSON names of the swing analysis enumerations, shared by its readers
// and writers.

#include <array>
#include <string_view>

#include "harlen/golf/body.hpp"
#include "harlen/golf/events.hpp"
#include "harlen/golf/metrics.hpp"
#include "skelder/codec.hpp"

namespace skelder::json {

template <>
struct EnumInfo<harlen::golf::View> {
  static constexpr std::string_view name = "View";
  static constexpr std::array<std::string_view, 2> texts{"face_on", "down_the_line"};
};
template <>
struct EnumInfo<harlen::golf::Handed> {
  static constexpr std::string_view name = "Handed";
  static constexpr std::array<std::string_view, 2> texts{"right", "left"};
};
template <>
struct EnumInfo<harlen::golf::ImpactSource> {
  static constexpr std::string_view name = "ImpactSource";
  static constexpr std::array<std::string_view, 3> texts{"given", "refined", "estimated"};
};
template <>
struct EnumInfo<harlen::golf::Unit> {
  static constexpr std::string_view name = "Unit";
  static constexpr std::array<std::string_view, 3> texts{"degrees", "torso", "ratio"};
};
template <>
struct EnumInfo<harlen::golf::MetricId> {
  static constexpr std::string_view name = "MetricId";
  static constexpr std::array<std::string_view, 22> texts{
      "hip_sway",          "chest_sway",      "sway_gap",       "head_lateral",     "head_vertical",
      "pelvis_lift",       "lateral_spine_tilt", "shoulder_tilt", "hip_tilt",        "lead_arm_angle",
      "stance_width",      "hip_width_proxy", "hip_turn",       "shoulder_turn",    "spine_forward_bend",
      "loss_of_posture",   "early_extension", "lead_knee_flex", "trail_knee_flex",  "trail_elbow_angle",
      "hand_height",       "hand_depth"};
};

}  // namespace skelder::json
