/*
 * Turns swing measurements into grades against the bands that Norms holds. The public entry points
 * all end in grade_input, which looks up a band, converts the value to that band's unit, counts
 * its distance from the centre in standard deviations and settles fit, side and miss. An empty
 * result means the value could not be graded, not that it was poor. grade_report first drops
 * positions whose swing event is absent or below the minimum confidence. Grade::fit_word later
 * puts a finished grade into words.
 */
#include "harlen/golf/grading.hpp"

#include <cmath>

#include "harlen/golf/report.hpp"

namespace harlen::golf {

namespace {

// The tiny excess over 1 and 2 keeps a value lying exactly on a limit inside it when the division
// rounds up, so a z of 1.0000000001 still counts as inside.
constexpr double kInside = 1.000000001;
constexpr double kNear = 2.000000001;

// line_pose yields these two angles without a sign, so grade_input has to treat them apart from
// the other metrics.
bool is_turn(const Measure& m) {
  const auto* id = std::get_if<MetricId>(&m);
  return id && (*id == MetricId::hip_turn || *id == MetricId::shoulder_turn);
}

// The value in the band's unit, with how a distance was scaled.
std::optional<std::pair<double, ScaleKind>> in_band_unit(const GradeInput& in, const Band& band,
                                                         const GradeContext& ctx) {
  if (const auto* t = std::get_if<TempoMeasure>(&in.measure)) {
    const NormUnit want = *t == TempoMeasure::tempo_ratio ? NormUnit::ratio : NormUnit::seconds;
    if (band.unit != want) return std::nullopt;
    return std::pair{in.value, ScaleKind::as_measured};
  }
  const MetricId id = std::get<MetricId>(in.measure);
  const Unit own = info(id).unit;
  // A missing unit is taken to be the metric's own; a different one is refused, not converted.
  if (in.unit && *in.unit != own) return std::nullopt;
  if (own == Unit::degrees || own == Unit::ratio) {
    if (band.unit != (own == Unit::degrees ? NormUnit::degrees : NormUnit::ratio)) return std::nullopt;
    return std::pair{in.value, ScaleKind::as_measured};
  }
  if (band.unit != NormUnit::inches) return std::nullopt;
  // A length in centimetres given with the value wins over one worked out from the body scale.
  if (in.cm) return std::pair{*in.cm / 2.54, ScaleKind::measured};
  if (!ctx.scale) return std::nullopt;
  const BodyScale& s = *ctx.scale;
  if (s.cm_per_px) return std::pair{s.torso_px * in.value * *s.cm_per_px / 2.54, ScaleKind::measured};
  if (s.upright_px && *s.upright_px > 0.0) {
    // Stands where BodyScale::measure has 0.288 times the height, so the two numbers equal heights
    // of 164 and 177 cm. An unset sex takes the larger one.
    const double assumed = ctx.sex == Sex::Female ? 47.232 : 50.976;
    // Centimetres per pixel, times the distance in pixels, then to inches. With 50.976, an upright
    // torso of 240 px, a torso of 200 px and a value of 0.1, that is 0.2124 * 20 = 4.248 cm, or
    // about 1.67 inches.
    return std::pair{(assumed / *s.upright_px) * (s.torso_px * in.value) / 2.54, ScaleKind::assumed};
  }
  return std::nullopt;
}

}  // namespace

std::string_view label(const Measure& m) {
  if (const auto* id = std::get_if<MetricId>(&m)) return info(*id).label;
  return std::get<TempoMeasure>(m) == TempoMeasure::tempo_ratio ? "Tempo" : "Downswing time";
}

std::optional<Grade> Norms::grade_input(const GradeInput& in, const GradeContext& ctx) const {
  if (!std::isfinite(in.value)) return std::nullopt;
  if (ctx.min_confidence > in.confidence) return std::nullopt;
  // Turns are graded at impact alone; at other positions they are measured but get no grade.
  if (is_turn(in.measure) && in.position != Position::impact) return std::nullopt;
  auto hit = band(BandKey{in.measure, in.position, ctx.reference, ctx.club, ctx.sex});
  // check() guarantees a finite centre and a positive sd, which the divisions below rely on. A
  // matching band with grade off ends the attempt; no other band is tried.
  if (!hit || !hit->band->grade || hit->band->check()) return std::nullopt;
  const Band& b = *hit->band;
  auto conv = in_band_unit(in, b, ctx);
  if (!conv || !std::isfinite(conv->first)) return std::nullopt;
  double value = conv->first;
  if (is_turn(in.measure)) {
    // The turn has to borrow its sign from the centre, which makes sense only if two sds do not
    // reach across zero. With centre -40 and sd 8, 16 is within 40, so a value of 30 becomes -30
    // and z is 1.25.
    if (2 * b.sd > std::abs(b.center)) return std::nullopt;
    value = std::copysign(std::abs(value), b.center);
  }
  Grade g;
  g.value = value;
  g.band = Range{b.center, b.sd};
  g.z = (value - b.center) / b.sd;
  auto [fade, draw] = b.sub_bands();
  g.fade = fade;
  g.draw = draw;
  if (fade) g.z_fade = (value - fade->center) / fade->sd;
  if (draw) g.z_draw = (value - draw->center) / draw->sd;

  bool settled = false;  // inside both: no side, no direction
  // Fade and draw bands may overlap. With centre 0, offset 1 and sd 2 they sit around 1 and -1, so
  // 0.5 gives z_fade -0.25 and z_draw 0.75 and fits both.
  if (b.shape_offset && draw) {
    const bool in_fade = fade && std::abs(*g.z_fade) <= kInside;
    const bool in_draw = std::abs(*g.z_draw) <= kInside;
    if (in_fade && in_draw) {
      g.fit = Fit::Both;
      settled = true;
    } else if (in_fade) {
      g.fit = Fit::Fade;
    } else if (in_draw) {
      g.fit = Fit::Draw;
    } else {
      // Outside both bands, the nearer one decides between Near and Far.
      double m = std::abs(*g.z_draw);
      if (fade) m = std::min(m, std::abs(*g.z_fade));
      g.fit = m <= kNear ? Fit::Near : Fit::Far;
    }
  } else if (b.shape_offset) {
    // Reached for a personal band that has an offset but no fade or draw of its own, since
    // sub_bands derives none for it.
    if (!fade) return std::nullopt;
    const double zf = std::abs(*g.z_fade);
    g.fit = zf <= kInside ? Fit::Fade : zf <= kNear ? Fit::Near : Fit::Far;
  } else {
    const double z = std::abs(g.z);
    if (z <= kInside) {
      g.fit = Fit::Both;
      settled = true;
    } else {
      g.fit = z <= kNear ? Fit::Near : Fit::Far;
    }
  }
  if (settled) {
    g.side = Side::On;
  } else {
    // The side is taken from the main centre, even when the fit was decided by a sub-band.
    g.side = value > b.center ? Side::High : value < b.center ? Side::Low : Side::On;
    // The mixed branches produce a temporary copy, which the const reference keeps alive to the
    // end of this block.
    const std::optional<Miss>& miss = g.side == Side::High ? b.high : g.side == Side::Low ? b.low : std::nullopt;
    const bool off = g.fit == Fit::Near || g.fit == Fit::Far;
    if (g.side != Side::On && miss) {
      g.direction = miss->direction;
      if (off) g.miss = miss;
    } else if (off) {
      // A value off the band on a side with no recorded miss has nothing to report, so it counts
      // as fitting. Near and Far therefore leave here with both a direction and a miss.
      g.fit = Fit::Both;
    }
  }
  g.confidence = in.confidence;
  g.measure = in.measure;
  g.position = in.position;
  g.reference = b.reference;
  g.unit = b.unit;
  g.sd_source = b.sd_source;
  g.band_confidence = b.confidence;
  g.scale = conv->second;
  g.club_fallback = hit->club_fallback;
  g.sex_fallback = hit->sex_fallback;
  return g;
}

std::optional<Grade> Norms::grade_value(MetricId id, Position position, double value, std::optional<Unit> unit,
                                        std::optional<double> cm, float confidence, const GradeContext& ctx) const {
  return grade_input(GradeInput{cm, value, confidence, id, unit, position}, ctx);
}

std::optional<Grade> Norms::grade(const Metric& metric, Position position, const GradeContext& ctx) const {
  // The whole-swing position has no SwingPosition counterpart. The cast below depends on both
  // enums listing the other six in the same order.
  if (position == Position::swing) return std::nullopt;
  const auto sp = static_cast<SwingPosition>(static_cast<std::uint8_t>(position));
  const auto& v = metric.values.at(sp);
  if (!v) return std::nullopt;
  std::optional<double> cm;
  if (metric.cm) cm = metric.cm->at(sp);
  return grade_value(metric.id, position, *v, metric.unit, cm, metric.confidence, ctx);
}

bool event_found(const SwingEvents& events, SwingPosition position, float min_confidence) {
  const std::optional<SwingEvent>* event = nullptr;
  switch (position) {
    case SwingPosition::address: event = &events.address; break;
    case SwingPosition::arm_parallel_back: event = &events.arm_parallel_back; break;
    case SwingPosition::top: event = &events.top; break;
    case SwingPosition::arm_parallel_down: event = &events.arm_parallel_down; break;
    case SwingPosition::impact: event = &events.impact; break;
    case SwingPosition::finish: event = &events.finish; break;
  }
  // As a value's own confidence: graded from the minimum up (NaN is not).
  return event && *event && (*event)->confidence >= min_confidence;
}

// grade_tempo does not look at the events itself and passes full confidence, so this test belongs
// before it.
bool tempo_found(const SwingEvents& events, float min_confidence) {
  return events.takeaway && events.takeaway->confidence >= min_confidence &&
         event_found(events, SwingPosition::top, min_confidence) &&
         event_found(events, SwingPosition::impact, min_confidence);
}

std::vector<Grade> Norms::grade_report(const SwingReport& report, const GradeContext& ctx) const {
  GradeContext c = ctx;
  // A scale set by the caller takes precedence over the one stored in the report.
  if (!c.scale) c.scale = report.scale;
  std::vector<Grade> out;
  for (const Metric& m : report.metrics) {
    for (SwingPosition p : kSwingPositions) {
      if (!event_found(report.events, p, c.min_confidence)) continue;
      if (auto g = grade(m, position_of(p), c)) out.push_back(std::move(*g));
    }
  }
  return out;
}

std::vector<Grade> Norms::grade_tempo(const Tempo& tempo, const GradeContext& ctx) const {
  std::vector<Grade> out;
  if (auto g = grade_input(GradeInput{std::nullopt, tempo.ratio, 1.0f, TempoMeasure::tempo_ratio, std::nullopt,
                                      Position::swing},
                           ctx)) {
    out.push_back(std::move(*g));
  }
  // The band is in seconds, so 250000000 ns is graded as 0.25.
  if (auto g = grade_input(GradeInput{std::nullopt, static_cast<double>(tempo.downswing_ns) / 1e9, 1.0f,
                                      TempoMeasure::downswing_time, std::nullopt, Position::swing},
                           ctx)) {
    out.push_back(std::move(*g));
  }
  return out;
}

std::optional<std::string> Grade::fit_word() const {
  if (fit == Fit::Both) return std::nullopt;
  std::string w(label(measure));
  if (direction) {
    w += ' ';
    // A quotient between 0 and 1 means the same sign as the centre but a smaller size. With centre
    // -40 and value -30 it is 0.75, so Direction::open reads "less closed" instead of "more open".
    // A zero centre gives no such quotient and keeps the "more" wording.
    const double q = value / band.center;
    const bool smaller = q > 0.0 && q < 1.0;
    switch (*direction) {
      case Direction::open: w += smaller ? "less closed" : "more open"; break;
      case Direction::closed: w += smaller ? "less open" : "more closed"; break;
      case Direction::toward: w += "further toward the target"; break;
      case Direction::away: w += "further away from the target"; break;
      case Direction::up: w += "higher"; break;
      case Direction::down: w += "lower"; break;
      case Direction::toward_ball: w += "further toward the ball"; break;
      case Direction::back: w += "further back"; break;
      case Direction::more: w += "more"; break;
      case Direction::less: w += "less"; break;
    }
  }
  switch (fit) {
    case Fit::Fade: w += ": fade side"; break;
    case Fit::Draw: w += ": draw side"; break;
    case Fit::Near:
    case Fit::Far:
      w += " than ";
      w += reference == Reference::tour ? "tour" : reference == Reference::amateur ? "amateurs" : "usual";
      if (miss) {
        w += ": ";
        w += miss->tends_to;
      }
      break;
    case Fit::Both: break;
  }
  return w;
}

}  // namespace harlen::golf
