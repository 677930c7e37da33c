#pragma once
// One measured value placed against its norm band: how far from the center,
// inside the band or its fade or draw band, near or far, on which side, and
// the word the camera pane writes after the metric's name.

#include <optional>
#include <string>

#include "brivane/grades.hpp"
#include "harlen/golf/events.hpp"
#include "harlen/golf/metrics.hpp"
#include "harlen/golf/norms.hpp"

namespace harlen::golf {

using brivane::records::Fit;
using brivane::records::Side;

struct GradeInput {
  std::optional<double> cm;
  double value = 0.0;
  float confidence = 0.0f;
  Measure measure = MetricId::hip_sway;
  std::optional<Unit> unit;  // none: the caller does not say
  Position position = Position::address;
};

struct GradeContext {
  std::optional<BodyScale> scale;  // none: a graded report's own scale
  float min_confidence = 0.0f;
  Sex sex = Sex::Male;
  std::optional<ClubClass> club;
  Reference reference = Reference::tour;
};

// How a distance was put into inches.
enum class ScaleKind : std::uint8_t { as_measured, measured, assumed };

struct Grade {
  double value = 0.0;  // in the band's unit
  Range band;
  double z = 0.0;
  std::optional<Range> fade;
  std::optional<Range> draw;
  std::optional<double> z_fade;
  std::optional<double> z_draw;
  Fit fit = Fit::Both;
  Side side = Side::On;
  std::optional<Direction> direction;
  std::optional<Miss> miss;
  float confidence = 0.0f;
  Measure measure = MetricId::hip_sway;
  Position position = Position::address;
  Reference reference = Reference::tour;
  NormUnit unit = NormUnit::inches;
  SdSource sd_source = SdSource::proxy;
  Confidence band_confidence = Confidence::medium;
  ScaleKind scale = ScaleKind::as_measured;
  bool club_fallback = false;
  bool sex_fallback = false;

  // None for a value that fits its band.
  std::optional<std::string> fit_word() const;
  bool operator==(const Grade&) const = default;
};

// The measure's display wording.
std::string_view label(const Measure& m);

// Whether the swing's event at the position was found with at least the
// confidence that graded values need. A position whose event was not (a
// golfer standing still, the wrists lost in the downswing) gets no grade:
// what was measured there is not that moment of a swing.
bool event_found(const SwingEvents& events, SwingPosition position, float min_confidence);
// The same for the tempo's events: the takeaway, the top and impact.
bool tempo_found(const SwingEvents& events, float min_confidence);

}  // namespace harlen::golf
