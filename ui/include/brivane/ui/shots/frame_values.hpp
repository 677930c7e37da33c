#pragma once
// The worded values the camera pages show in their tiles: the fixed-decimal
// number format, one tile's value, and the tempo and body-metric tiles of a
// set of swing reports.
//
// Stand-in: the Cameras tab's swing wording (grade colours, shared grades,
// the metric labels) is not in the dashboard yet; `tempo_values` and
// `metric_shown` here give its texts, without grade colours, until it is.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brivane/grades.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/helpers.hpp"

namespace brivane::ui::shots {

inline constexpr Rgb kValueText = 0xE6EDF5;
inline constexpr Rgb kMutedText = 0x94A2B6;
inline constexpr Rgb kTileFill = 0x151D2A;
inline constexpr const char* kNoValue = "\u2014";  // "—"

// The number with exactly `decimals` decimals; a result that reads as zero
// drops its minus sign (-0.04 with one decimal is "0.0").
std::string fixed(double value, int decimals);

// One tile: label, value text, optional word and colour.
struct FrameValue {
  std::optional<records::MetricGrade> grade{};
  std::string text{};
  std::string key{};  // the metric or tempo id it stands for
  std::string label{};
  std::optional<std::string> word{};
  Rgb colour = kValueText;
  bool operator==(const FrameValue&) const = default;
};

// One camera's report as the tiles use it.
struct Swing {
  const records::SwingReportFile* report = nullptr;
  std::optional<std::uint64_t> at_ns;             // the frame time its metrics are read at
  const records::ReferenceGrades* grades = nullptr;  // the chosen reference's grades
};

// Text and word of a body metric's value.
struct Shown {
  std::string text{};
  std::optional<std::string> word{};
  Rgb colour = kValueText;
  bool operator==(const Shown&) const = default;
};

// "42°", "12% torso", "3.1 in" / "7.9 cm", else two decimals; the signed
// sway metrics are written without their sign and get a direction word.
Shown metric_shown(const std::string& id, const std::string& unit, double value, std::optional<double> cm,
                   bool imperial);

// "Tempo" ("3.0 : 1"), "Backswing" and "Downswing" ("750 ms"), averaged
// over the reports that have tempo; "—" each without any.
std::vector<FrameValue> tempo_values(std::span<const Swing> swings);

}  // namespace brivane::ui::shots
