#pragma once
// The swing metrics table's model: the swing positions a table shows, the
// metrics' labels, how a measured value is written and worded, how a grade
// colours it and words it, the texts of a norm band and of a cell's tooltip,
// the table's rows, and how a heading is split over two lines. Every value
// text of the camera pages goes through `fixed`.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/grades.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::ui::cameras {

inline constexpr Rgb kValueText = 0xE6EDF5;
inline constexpr Rgb kMutedText = 0x94A2B6;
inline constexpr Rgb kTileFill = 0x151D2A;
inline constexpr const char* kNoValue = kNoNumber;  // "—"

// The six swing positions in order: their report key and label.
struct SwingPosition {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<SwingPosition, 6> kPositions{{
    {"address", "Address"},
    {"arm_parallel_back", "Lead arm back"},
    {"top", "Top"},
    {"arm_parallel_down", "Lead arm down"},
    {"impact", "Impact"},
    {"finish", "Finish"},
}};
// The positions shown in a table (or notes) `width` wide: all six from 560
// on, else address, top, impact and finish. Indices into kPositions.
std::vector<std::size_t> shown_positions(float width);
// A report metric's value (and centimetres) at position `index`.
std::optional<double> at_position(const records::SwingPositions& values, std::size_t index);

// The display label of a metric ("hip_turn" is "Hip turn"); an unknown id
// with its underscores as blanks and its first letter upper-cased.
std::string metric_label(std::string_view id);

// A value in its unit: "42°", "7% torso", or with centimetres "5.0 in" /
// "12.7 cm"; two decimals for any other unit; "—" for a value that is not finite.
std::string metric_text(std::string_view unit, double value, std::optional<double> cm, bool imperial);

// A value written out, the optional small word after it and its colour.
struct WrittenValue {
  std::string text = kNoValue;
  std::optional<std::string> word{};
  Rgb colour = kValueText;
  bool operator==(const WrittenValue&) const = default;
};

// The value as shown: the sway, head-height and hip-depth metrics without
// their sign and with a direction word (none for a value that reads as
// zero); every other metric signed and without a word.
WrittenValue metric_shown(std::string_view id, std::string_view unit, double value, std::optional<double> cm,
                   bool imperial);
// The value with its grade: the grade's fit colour and the grade's word
// (turn metrics open or closed, other metrics the direction word off their
// band); `metric_shown` without a grade.
WrittenValue graded_shown(std::string_view id, std::string_view unit, double value, std::optional<double> cm, bool imperial,
                   const records::MetricGrade* grade);

// The colour of a fit.
Rgb fit_colour(records::Fit fit);

// A band in its unit: "38–45°", "2.1–3.4 in", "0.80–1.20 s", "0.9–1.1".
std::string band_text(double low, double high, std::string_view unit, bool imperial);
// A cell's tooltip: the reference with the band (or the fade and draw
// bands), the shown value with its word, the grade's word; " · " between.
std::string band_tip(records::ReferenceKind reference, const records::MetricGrade& grade, const WrittenValue& shown,
                     bool imperial);

// One metric at one shown position.
struct Cell {
  std::optional<records::MetricGrade> grade{};
  WrittenValue shown{};   // as the table writes it: coloured by the grade
  WrittenValue graded{};  // with the grade's own word
  bool operator==(const Cell&) const = default;
};
struct MetricRow {
  std::string id;
  std::string label;
  std::vector<Cell> cells;  // one per shown position
  bool operator==(const MetricRow&) const = default;
};
// The report's metrics with a value at some shown position, in the report's
// order, graded against `grades` when given.
std::vector<MetricRow> metric_rows(const records::SwingReportFile& report, const records::ReferenceGrades* grades,
                                   const std::vector<std::size_t>& positions, bool imperial);

// The table's columns for width `width` and `n` positions: the label
// column's width and each position column's width.
struct TableColumns {
  float label = 0;
  float cell = 0;
};
TableColumns table_columns(float width, std::size_t n);

// A heading upper-cased on one line when it fits `width`, else split at its
// last blank into two lines; `measure` gives a text's width.
std::vector<std::string> heading_lines(std::string_view text, float width,
                                       const std::function<float(std::string_view)>& measure);

}  // namespace brivane::ui::cameras
