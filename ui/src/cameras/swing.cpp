/*
 * Turns the raw measurements of a swing report into the labelled, coloured texts of the metrics
 * table. metric_rows walks the metrics and the chosen positions, writes each value through
 * metric_shown and graded_shown, and attaches the matching grade. Signed metrics are written as a
 * size plus a word for the direction, which sign_word selects. The other functions write the
 * reference bands and size the table's columns and headings.
 */
#include "brivane/ui/cameras/swing.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "brivane/ui/shots/last_shot.hpp"
#include "brivane/ui/shots/values.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::ui::cameras {

// Returns indexes into the positions; narrow tables leave out 1 and 3, the two arm-parallel ones.
std::vector<std::size_t> shown_positions(float width) {
  if (width >= 560) return {0, 1, 2, 3, 4, 5};
  return {0, 2, 4, 5};
}

// The numbering must match the order of kPositions, because metric_rows uses one index for both
// the value and the grade's key.
std::optional<double> at_position(const records::SwingPositions& v, std::size_t index) {
  switch (index) {
    case 0: return v.address;
    case 1: return v.arm_parallel_back;
    case 2: return v.top;
    case 3: return v.arm_parallel_down;
    case 4: return v.impact;
    case 5: return v.finish;
    default: return std::nullopt;
  }
}

std::string metric_label(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kLabels{{
      {"hip_turn", "Hip turn"},
      {"shoulder_turn", "Shoulder turn"},
      {"hip_sway", "Hip sway"},
      {"head_lateral", "Head sway"},
      {"head_vertical", "Head height"},
      {"hand_height", "Hand height"},
      {"stance_width", "Stance width"},
      {"shoulder_tilt", "Shoulder tilt"},
      {"lateral_spine_tilt", "Side bend"},
      {"spine_forward_bend", "Forward bend"},
      {"early_extension", "Hip depth"},
      {"lead_arm_angle", "Lead elbow"},
      {"lead_knee_flex", "Lead knee flex"},
      {"trail_knee_flex", "Trail knee flex"},
      {"trail_elbow_angle", "Trail elbow"},
  }};
  for (const auto& [key, label] : kLabels) {
    if (key == id) return std::string(label);
  }
  // An id without an entry is made readable: "wrist_angle" becomes "Wrist angle".
  std::string out(id);
  std::ranges::replace(out, '_', ' ');
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Lengths measured in torsos are written in real units when centimetres are known: 5.08 cm reads
// "5.1 cm" or "2.0 in". Without them 0.12 reads "12% torso". Units not named here get two
// decimals.
std::string metric_text(std::string_view unit, double value, std::optional<double> cm, bool imperial) {
  if (!std::isfinite(value) || (cm && !std::isfinite(*cm))) return kNoValue;
  if (unit == "degrees") return fixed(value, 0) + "\u00B0";
  if (unit == "torso") {
    if (!cm) return fixed(value * 100, 0) + "% torso";
    return imperial ? fixed(*cm / 2.54, 1) + " in" : fixed(*cm, 1) + " cm";
  }
  return fixed(value, 2);
}

namespace {

using SignWord = std::optional<std::string> (*)(double);

// The word for the sign of a signed metric; null for the others.
SignWord sign_word(std::string_view id) {
  if (id == "hip_sway" || id == "head_lateral") return &shots::target;
  if (id == "head_vertical") return &shots::rise;
  if (id == "early_extension") return &shots::ball;
  return nullptr;
}

}  // namespace

// For signed metrics the minus sign gives way to a word, so value and centimetres are both made
// positive, while the word is still chosen from the original sign.
WrittenValue metric_shown(std::string_view id, std::string_view unit, double value, std::optional<double> cm,
                   bool imperial) {
  const SignWord word_of = sign_word(id);
  if (word_of == nullptr) return WrittenValue{.text = metric_text(unit, value, cm, imperial)};
  if (cm) cm = std::abs(*cm);
  WrittenValue out{.text = metric_text(unit, std::abs(value), cm, imperial)};
  // The written text decides: a value that rounds to "0.0 cm" has no digit from 1 to 9 and gets no
  // direction.
  if (out.text.find_first_of("123456789") != std::string::npos) out.word = word_of(value);
  return out;
}

// Like metric_shown, but with the grade's colour and, for metrics without a sign word, a word
// taken from the grade. Signed metrics return early to keep their own word.
WrittenValue graded_shown(std::string_view id, std::string_view unit, double value, std::optional<double> cm, bool imperial,
                   const records::MetricGrade* grade) {
  WrittenValue out = metric_shown(id, unit, value, cm, imperial);
  if (grade == nullptr) return out;
  out.colour = fit_colour(grade->fit);
  if (sign_word(id) != nullptr) return out;
  if (id == "hip_turn" || id == "shoulder_turn") {
    // The sign comes from the grade's value, not from the measured one passed in. Exactly zero
    // gets no word.
    out.word = grade->value > 0   ? std::optional<std::string>("Open")
               : grade->value < 0 ? std::optional<std::string>("Closed")
                                  : std::nullopt;
  } else if (grade->fit == records::Fit::Both || !grade->direction) {
    out.word.reset();
  } else {
    out.word = shots::direction(*grade->direction);
  }
  return out;
}

Rgb fit_colour(records::Fit fit) {
  switch (fit) {
    case records::Fit::Both: return 0x40C8D2;
    case records::Fit::Fade: return 0x78AAFF;
    case records::Fit::Draw: return 0x34D378;
    case records::Fit::Near: return 0xF7C948;
    case records::Fit::Far: return 0xF35B63;
  }
  return kValueText;
}

// Bands in inches are converted for metric users: 1 to 2 reads "2.5–5.1 cm". Units not named here
// are written with one decimal and no unit.
std::string band_text(double low, double high, std::string_view unit, bool imperial) {
  constexpr const char* kDash = "\u2013";
  if (unit == "inches") {
    if (imperial) return fixed(low, 1) + kDash + fixed(high, 1) + " in";
    return fixed(low * 2.54, 1) + kDash + fixed(high * 2.54, 1) + " cm";
  }
  if (unit == "degrees") return fixed(low, 0) + kDash + fixed(high, 0) + "\u00B0";
  if (unit == "seconds") return fixed(low, 2) + kDash + fixed(high, 2) + " s";
  return fixed(low, 1) + kDash + fixed(high, 1);
}

// Reads like "Amateur 30–40° · 38° Open".
std::string band_tip(records::ReferenceKind reference, const records::MetricGrade& grade, const WrittenValue& shown,
                     bool imperial) {
  using skelder::textfmt::concat;
  constexpr std::string_view kSep = " \u00B7 ";
  std::string out = reference == records::ReferenceKind::Amateur ? "Amateur" : "Tour";
  // Separate bands for fade and draw replace the common one, and one of them is enough for that.
  if (grade.fade || grade.draw) {
    if (grade.fade) out += concat({kSep, "fade ", band_text((*grade.fade)[0], (*grade.fade)[1], grade.unit, imperial)});
    if (grade.draw) out += concat({kSep, "draw ", band_text((*grade.draw)[0], (*grade.draw)[1], grade.unit, imperial)});
  } else {
    out += concat({" ", band_text(grade.low, grade.high, grade.unit, imperial)});
  }
  out += concat({kSep, shown.text});
  if (shown.word) out += concat({" ", *shown.word});
  if (grade.word) out += concat({kSep, *grade.word});
  return out;
}

// Each row gets one cell per requested position, empty where there is no value, so that cell k
// belongs to positions[k]. swing_notes depends on this.
std::vector<MetricRow> metric_rows(const records::SwingReportFile& report, const records::ReferenceGrades* grades,
                                   const std::vector<std::size_t>& positions, bool imperial) {
  std::vector<MetricRow> rows;
  for (const auto& metric : report.metrics) {
    MetricRow row{metric.id, metric_label(metric.id), {}};
    bool any = false;
    for (const std::size_t p : positions) {
      Cell cell;
      if (const auto value = at_position(metric.values, p)) {
        any = true;
        const std::optional<double> cm = metric.cm ? at_position(*metric.cm, p) : std::nullopt;
        const records::MetricGrade* grade = grades ? grades->grade(metric.id, kPositions[p].key) : nullptr;
        if (grade != nullptr) cell.grade = *grade;
        // Both forms of the value are kept: this one has the sign word at most, while the graded
        // one may take its word from the grade. They share the grade's colour.
        cell.shown = metric_shown(metric.id, metric.unit, *value, cm, imperial);
        if (grade != nullptr) cell.shown.colour = fit_colour(grade->fit);
        cell.graded = graded_shown(metric.id, metric.unit, *value, cm, imperial, grade);
      }
      row.cells.push_back(std::move(cell));
    }
    // A metric without a value at any of the shown positions is left out, even if it has one at a
    // position not shown.
    if (any) rows.push_back(std::move(row));
  }
  return rows;
}

// The label takes a larger share of narrow tables and at least 100. A width of 800 with six cells
// gives a label of 176 and cells of 104.
TableColumns table_columns(float width, std::size_t n) {
  TableColumns c;
  c.label = std::max(width < 560 ? width * 0.27f : width * 0.22f, 100.0f);
  c.cell = std::max((width - c.label) / static_cast<float>(std::max<std::size_t>(n, 1)), 1.0f);
  return c;
}

// Measures the text in capitals, since that is how it is returned. A heading that is too wide is
// split once, at its last blank, and the two parts are not measured again; without a blank it
// stays whole.
std::vector<std::string> heading_lines(std::string_view text, float width,
                                       const std::function<float(std::string_view)>& measure) {
  std::string caps(text);
  for (char& ch : caps) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto blank = caps.rfind(' ');
  if (measure(caps) <= width || blank == std::string::npos) return {caps};
  return {caps.substr(0, blank), caps.substr(blank + 1)};
}

}  // namespace brivane::ui::cameras
