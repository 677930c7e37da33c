/*
 * Computes the swing metrics from body keypoints, both at the key swing positions and as a series
 * over the frames. BodyScale::measure comes first, because its torso length in pixels is the unit
 * for distances. measure then asks table for the definitions that suit the camera view and runs
 * each one twice: once for the positions, with a confidence and perhaps centimetres, and once for
 * the frames. Relative metrics compare a body with the one at address and are left out when that
 * is unknown. The static kInfo table supplies names, labels, views and units throughout.
 */
#include "harlen/golf/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace harlen::golf {

namespace {

// Rows must stay in the order of MetricId, because info() indexes by the enum value and
// metric_from_text turns a row number back into an id. The columns are the text name, the name
// used in error messages, the label, the view and the unit; an empty view marks a metric that
// table offers whatever the view.
constexpr std::array<MetricInfo, kMetricCount> kInfo{{
    {"hip_sway", "HipSway", "Hip sway", View::face_on, Unit::torso},
    {"chest_sway", "ChestSway", "Chest sway", View::face_on, Unit::torso},
    {"sway_gap", "SwayGap", "Sway gap", View::face_on, Unit::torso},
    {"head_lateral", "HeadLateral", "Head shift", View::face_on, Unit::torso},
    {"head_vertical", "HeadVertical", "Head height", std::nullopt, Unit::torso},
    {"pelvis_lift", "PelvisLift", "Pelvis lift", std::nullopt, Unit::torso},
    {"lateral_spine_tilt", "LateralSpineTilt", "Lateral spine tilt", View::face_on, Unit::degrees},
    {"shoulder_tilt", "ShoulderTilt", "Shoulder tilt", View::face_on, Unit::degrees},
    {"hip_tilt", "HipTilt", "Hip tilt", View::face_on, Unit::degrees},
    {"lead_arm_angle", "LeadArmAngle", "Lead arm", View::face_on, Unit::degrees},
    {"stance_width", "StanceWidth", "Stance width", View::face_on, Unit::ratio},
    {"hip_width_proxy", "HipWidthProxy", "Hip width", View::face_on, Unit::ratio},
    {"hip_turn", "HipTurn", "Hip turn", View::face_on, Unit::degrees},
    {"shoulder_turn", "ShoulderTurn", "Shoulder turn", View::face_on, Unit::degrees},
    {"spine_forward_bend", "SpineForwardBend", "Forward bend", View::down_the_line, Unit::degrees},
    {"loss_of_posture", "LossOfPosture", "Loss of posture", View::down_the_line, Unit::degrees},
    {"early_extension", "EarlyExtension", "Early extension", View::down_the_line, Unit::torso},
    {"lead_knee_flex", "LeadKneeFlex", "Lead knee flex", View::down_the_line, Unit::degrees},
    {"trail_knee_flex", "TrailKneeFlex", "Trail knee flex", View::down_the_line, Unit::degrees},
    {"trail_elbow_angle", "TrailElbowAngle", "Trail elbow", View::down_the_line, Unit::degrees},
    {"hand_height", "HandHeight", "Hand height", View::down_the_line, Unit::torso},
    {"hand_depth", "HandDepth", "Hand depth", View::down_the_line, Unit::torso},
}};

using P = SwingPosition;
using Value = std::function<std::optional<double>(const Body&, const Body&)>;

// One metric's recipe. The keypoints serve only to average a confidence and must be kept in step
// with what value reads. With relative set, the second body passed to value is the address body
// and the metric is not reported at address itself.
struct Def {
  MetricId id;
  std::vector<SwingPosition> positions;
  std::vector<std::size_t> keypoints;
  bool relative;
  Value value;
};

// The sign s is 1 for right-handed and -1 for left-handed players, and tp is the torso length that
// distances are divided by. The lambdas capture by value because they outlive this call inside the
// returned definitions.
std::vector<Def> table(std::optional<View> view, double s, double tp) {
  // Sideways travel since the reference, in torso lengths. A pelvis going from x 500 to 530 with a
  // torso of 200 gives 0.15, or -0.15 with the sign reversed.
  auto shift = [tp](auto part, double sign) -> Value {
    return [=](const Body& b, const Body& r) -> std::optional<double> {
      auto p = std::invoke(part, b);
      auto q = std::invoke(part, r);
      if (!p || !q) return std::nullopt;
      return (p->x - q->x) * sign / tp;
    };
  };
  // Image y grows downward, so the reference comes first to make upward movement positive: from
  // 300 to 290 with a torso of 200 is 0.05.
  auto rise = [tp](auto part) -> Value {
    return [=](const Body& b, const Body& r) -> std::optional<double> {
      auto p = std::invoke(part, b);
      auto q = std::invoke(part, r);
      if (!p || !q) return std::nullopt;
      return (q->y - p->y) / tp;
    };
  };
  auto tilt = [](std::size_t a, std::size_t c) -> Value {
    return [=](const Body& b, const Body& r) -> std::optional<double> {
      auto lp = line_pose(b, r, a, c);
      if (!lp) return std::nullopt;
      return lp->first;
    };
  };
  // The angle may be empty even when line_pose succeeds, and that emptiness is passed on as no
  // value.
  auto turn = [](std::size_t a, std::size_t c) -> Value {
    return [=](const Body& b, const Body& r) -> std::optional<double> {
      auto lp = line_pose(b, r, a, c);
      if (!lp) return std::nullopt;
      return lp->second;
    };
  };
  const std::vector<std::size_t> hips{kp::left_hip, kp::right_hip}, shoulders{kp::left_shoulder, kp::right_shoulder},
      torso{kp::left_hip, kp::right_hip, kp::left_shoulder, kp::right_shoulder}, head{kp::head};
  Def head_vertical{MetricId::head_vertical, {P::top, P::impact}, head, true, rise(&Body::head)};
  Def pelvis_lift{MetricId::pelvis_lift, {P::top, P::impact}, hips, true, rise(&Body::pelvis)};
  // Without a known view only the two vertical movements are offered, since they do not depend on
  // where the camera stands.
  if (!view) return {head_vertical, pelvis_lift};
  const std::vector<P> four{P::arm_parallel_back, P::top, P::arm_parallel_down, P::impact};
  if (*view == View::face_on) {
    return {
        {MetricId::hip_sway, four, hips, true, shift(&Body::pelvis, s)},
        {MetricId::chest_sway, four, shoulders, true, shift(&Body::shoulders, s)},
        {MetricId::sway_gap, {P::address, P::arm_parallel_back, P::top, P::arm_parallel_down, P::impact}, torso, false,
         [=](const Body& b, const Body&) -> std::optional<double> {
           auto sh = b.shoulders();
           auto p = b.pelvis();
           if (!sh || !p) return std::nullopt;
           // Positive when the shoulders are ahead of the pelvis in the direction that s makes
           // positive. Both points come from the same frame, so no address is needed.
           return (sh->x - p->x) * s / tp;
         }},
        {MetricId::head_lateral, four, head, true, shift(&Body::head, s)},
        head_vertical,
        pelvis_lift,
        {MetricId::lateral_spine_tilt,
         {P::address, P::arm_parallel_back, P::top, P::arm_parallel_down, P::impact, P::finish}, torso, false,
         [=](const Body& b, const Body&) { return b.spine_tilt(-s); }},
        {MetricId::shoulder_tilt, {P::address, P::top, P::impact}, shoulders, false,
         tilt(kp::left_shoulder, kp::right_shoulder)},
        {MetricId::hip_tilt, {P::address, P::top, P::impact}, hips, false, tilt(kp::left_hip, kp::right_hip)},
        {MetricId::lead_arm_angle, {P::address, P::top, P::impact},
         {kp::left_shoulder, kp::left_elbow, kp::left_wrist}, false,
         [](const Body& b, const Body&) { return b.elbow(true); }},
        {MetricId::stance_width, {P::address}, {kp::left_ankle, kp::right_ankle, kp::left_shoulder, kp::right_shoulder},
         false,
         [](const Body& b, const Body&) -> std::optional<double> {
           auto feet = b.width(kp::left_ankle, kp::right_ankle);
           auto sh = b.width(kp::left_shoulder, kp::right_shoulder);
           // Written as a negated comparison so that a NaN width is refused along with a tiny one.
           if (!feet || !sh || !(*sh > 1e-6)) return std::nullopt;
           return *feet / *sh;
         }},
        {MetricId::hip_width_proxy, {P::top, P::impact, P::finish}, hips, true,
         [](const Body& b, const Body& r) -> std::optional<double> {
           auto w = b.width(kp::left_hip, kp::right_hip);
           auto rw = r.width(kp::left_hip, kp::right_hip);
           if (!w || !rw || !(*rw > 1e-6)) return std::nullopt;
           const double v = *w / *rw;
           // Turning can only narrow the hips as seen by the camera, so a width above the one at
           // address is dropped as a bad measurement. Widths of 60 against 80 give 0.75, while 85
           // against 80 gives nothing.
           if (v > 1.0) return std::nullopt;
           return v;
         }},
        {MetricId::hip_turn, four, hips, true, turn(kp::left_hip, kp::right_hip)},
        {MetricId::shoulder_turn, four, shoulders, true, turn(kp::left_shoulder, kp::right_shoulder)},
    };
  }
  auto trail_and_hands = [](const Body& b) -> std::optional<std::pair<Point, Point>> {
    auto tr = b.point(kp::right_shoulder);
    auto h = b.hands();
    if (!tr || !h) return std::nullopt;
    return std::pair{*tr, *h};
  };
  const std::vector<std::size_t> hand_kp{kp::right_shoulder, kp::left_wrist, kp::right_wrist};
  return {
      head_vertical,
      pelvis_lift,
      {MetricId::spine_forward_bend, {P::address, P::arm_parallel_back, P::top, P::arm_parallel_down, P::impact},
       torso, false, [=](const Body& b, const Body&) { return b.spine_tilt(s); }},
      {MetricId::loss_of_posture, four, torso, true,
       [=](const Body& b, const Body& r) -> std::optional<double> {
         auto x = b.spine_tilt(s);
         auto y = r.spine_tilt(s);
         if (!x || !y) return std::nullopt;
         // The change of spine tilt since address, in degrees; both tilts use the same sign, so an
         // unchanged posture gives 0.
         return *x - *y;
       }},
      {MetricId::early_extension, four, hips, true, shift(&Body::pelvis, s)},
      {MetricId::lead_knee_flex, {P::address, P::top, P::impact, P::finish},
       {kp::left_hip, kp::left_knee, kp::left_ankle}, false,
       [](const Body& b, const Body&) { return b.knee_flex(true); }},
      {MetricId::trail_knee_flex, {P::address, P::top, P::impact, P::finish},
       {kp::right_hip, kp::right_knee, kp::right_ankle}, false,
       [](const Body& b, const Body&) { return b.knee_flex(false); }},
      {MetricId::trail_elbow_angle, {P::address, P::top, P::impact}, {kp::right_shoulder, kp::right_elbow, kp::right_wrist},
       false, [](const Body& b, const Body&) { return b.elbow(false); }},
      {MetricId::hand_height, {P::top}, hand_kp, false,
       [=](const Body& b, const Body&) -> std::optional<double> {
         auto th = trail_and_hands(b);
         if (!th) return std::nullopt;
         // Positive when the hands are above the right shoulder, because image y grows downward.
         return (th->first.y - th->second.y) / tp;
       }},
      {MetricId::hand_depth, {P::top}, hand_kp, false,
       [=](const Body& b, const Body&) -> std::optional<double> {
         auto th = trail_and_hands(b);
         if (!th) return std::nullopt;
         // The sign is the reverse of the one early_extension uses. For a right-handed player with
         // the hands at x 440, the shoulder at 480 and a torso of 200, this is -40 * -1 / 200 =
         // 0.2.
         return (th->second.x - th->first.x) * (-s) / tp;
       }},
  };
}

}  // namespace

// The id is not range-checked. The reference points into a static table and stays valid for the
// whole run.
const MetricInfo& info(MetricId id) { return kInfo[static_cast<std::size_t>(id)]; }

std::optional<MetricId> metric_from_text(std::string_view s) {
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    if (kInfo[i].name == s) return static_cast<MetricId>(i);
  }
  return std::nullopt;
}

std::string_view to_text(MetricId id) { return info(id).name; }

std::string_view to_text(Unit u) {
  switch (u) {
    case Unit::degrees: return "degrees";
    case Unit::torso: return "torso";
    case Unit::ratio: break;
  }
  return "ratio";
}

std::optional<Unit> unit_from_text(std::string_view s) {
  if (s == "degrees") return Unit::degrees;
  if (s == "torso") return Unit::torso;
  if (s == "ratio") return Unit::ratio;
  return std::nullopt;
}

// The names follow the enum's order, and the first six Position texts in the norms code have to
// agree with them.
std::string_view to_text(SwingPosition p) {
  static constexpr std::array<std::string_view, 6> names{"address", "arm_parallel_back", "top",
                                                         "arm_parallel_down", "impact", "finish"};
  return names[static_cast<std::size_t>(p)];
}

const MetricSeries* Series::metric(MetricId id) const {
  for (const auto& m : metrics) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// The empty check comes first because there is no nearest frame to pick; measure leaves t_ns empty
// when no metric produced a series.
std::optional<std::size_t> Series::frame_at(std::uint64_t t) const {
  if (t_ns.empty()) return std::nullopt;
  return nearest_index(t_ns, t);
}

// An empty result can mean an unknown metric, no frames, or a frame where the metric had no value;
// callers cannot tell these apart.
std::optional<double> Series::value_at(MetricId id, std::uint64_t t) const {
  const MetricSeries* m = metric(id);
  auto i = frame_at(t);
  if (!m || !i || *i >= m->values.size()) return std::nullopt;
  return m->values[*i];
}

std::optional<BodyScale> BodyScale::measure(const Frames& frames, std::optional<std::size_t> address,
                                            std::optional<double> height_cm) {
  std::vector<double> torsos;
  for (const Body& b : frames.bodies) {
    if (auto t = b.torso()) torsos.push_back(*t);
  }
  if (torsos.empty()) return std::nullopt;
  std::sort(torsos.begin(), torsos.end());
  const std::size_t n = torsos.size();
  BodyScale s;
  // The median resists frames with a badly detected torso. It is only the fallback: a torso
  // visible at address replaces it below.
  s.torso_px = torsos[n / 2];
  if (address && *address < frames.bodies.size()) {
    if (auto t = frames.bodies[*address].torso()) s.torso_px = *t;
  }
  // A torso leaning toward or away from the camera looks shorter, so a length near the top of the
  // sorted list stands for the upright one. With 50 torsos that is index 45, which skips the few
  // longest as possible errors. The result is never less than torso_px.
  s.upright_px = std::max(s.torso_px, torsos[std::min(n - 1, 9 * n / 10)]);
  // Takes the upright torso as 0.288 of the height. A height of 180 cm and 200 px give 51.84 / 200
  // = 0.2592 cm per pixel. Without a usable height this stays empty, and grading falls back on an
  // assumed length.
  if (height_cm && std::isfinite(*height_cm) && *height_cm > 0.0) s.cm_per_px = 0.288 * *height_cm / *s.upright_px;
  return s;
}

// Splits the view of a line between two keypoints into a tilt and a turn, both in degrees, taking
// its width in the reference body as its true length. The turn has no sign and lies between 0 and
// 90, because dx is an absolute distance.
std::optional<std::pair<double, std::optional<double>>> line_pose(const Body& body, const Body& reference,
                                                                  std::size_t a, std::size_t b) {
  auto ref = reference.width(a, b);
  if (!ref || !std::isfinite(*ref) || !(*ref >= 1e-6)) return std::nullopt;
  const double l = *ref;
  auto pa = body.point(a);
  auto pb = body.point(b);
  if (!pa || !pb) return std::nullopt;
  const double dy = pb->y - pa->y;
  const double dx = std::abs(pa->x - pb->x);
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  // A line longer than its reference cannot be explained by turning, so only the plain slope is
  // returned. The small factor lets rounding through.
  if (std::hypot(dx, dy) > 1.000000001 * l) return std::pair{std::atan2(dy, dx) * kDegPerRad, std::optional<double>{}};
  const double t = std::asin(std::clamp(dy / l, -1.0, 1.0));
  // The horizontal extent the tilted line would have without a turn; what is missing from dx is
  // put down to turning. With l 100, dy 50 and dx 60 the tilt is 30 degrees, e is 86.6 and the
  // turn is acos(0.693), about 46 degrees.
  const double e = std::cos(t) * l;
  std::optional<double> turn;
  // A nearly vertical line has no horizontal extent to compare, so its turn stays empty. The cap
  // at 1 keeps rounding from giving acos an argument outside its domain.
  if (e >= 1e-6) turn = std::acos(std::min(dx / e, 1.0)) * kDegPerRad;
  return std::pair{t * kDegPerRad, turn};
}

double round4(double v) {
  const double r = std::round(v * 10000.0) / 10000.0;
  // Turns a negative zero into a plain one, so -0.00003 comes out as 0 and not as -0.
  return r == 0.0 ? 0.0 : r;
}

Measured measure(const Frames& frames, const Positions<std::size_t>& positions, std::optional<View> view,
                 Handed handed, const BodyScale& scale) {
  const double s = handed == Handed::left ? -1.0 : 1.0;
  const auto defs = table(view, s, scale.torso_px);
  const std::size_t n = frames.bodies.size();
  // Stays null when address was not found or its index lies outside the frames; relative metrics
  // then yield nothing.
  const Body* address = positions.address && *positions.address < n ? &frames.bodies[*positions.address] : nullptr;
  Measured out;
  for (const Def& d : defs) {
    Metric m;
    m.id = d.id;
    m.view = info(d.id).view;
    m.unit = info(d.id).unit;
    double score_sum = 0.0;
    std::size_t scores = 0;
    bool any = false;
    for (SwingPosition p : d.positions) {
      const auto& frame = positions.at(p);
      if (!frame || *frame >= n) continue;
      if (d.relative && (p == SwingPosition::address || !address)) continue;
      const Body& body = frames.bodies[*frame];
      // Without an address body, the metrics that are not relative use the body as its own
      // reference.
      const Body& ref = address ? *address : body;
      auto v = d.value(body, ref);
      if (!v || !std::isfinite(*v)) continue;
      m.values.at(p) = round4(*v);
      any = true;
      // Only positions that gave a value add to the confidence. Relative metrics count the address
      // body's keypoints too, since the value rests on both; address cannot be null here because
      // of the check above.
      for (std::size_t k : d.keypoints) {
        score_sum += body.score(k);
        ++scores;
        if (d.relative) {
          score_sum += address->score(k);
          ++scores;
        }
      }
    }
    if (!any) continue;
    m.confidence = static_cast<float>(score_sum / static_cast<double>(std::max<std::size_t>(scores, 1)));
    if (m.unit == Unit::torso && scale.cm_per_px) {
      Positions<double> cm;
      for (SwingPosition p : kSwingPositions) {
        // Computed from the already rounded value, so the centimetres agree with the number that
        // is reported.
        if (auto v = m.values.at(p)) cm.at(p) = *v * scale.torso_px * *scale.cm_per_px;
      }
      m.cm = cm;
    }
    out.metrics.push_back(std::move(m));
  }
  // The second pass covers all frames and ignores the positions list, so here a relative metric
  // also gets a value at the address frame.
  for (const Def& d : defs) {
    MetricSeries ms;
    ms.id = d.id;
    ms.unit = info(d.id).unit;
    // One slot per body, empty where there is no value, so that an index found in t_ns also fits
    // the values.
    ms.values.assign(n, std::nullopt);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (d.relative && !address) continue;
      const Body& body = frames.bodies[i];
      auto v = d.value(body, address ? *address : body);
      if (!v || !std::isfinite(*v)) continue;
      ms.values[i] = round4(*v);
      any = true;
    }
    if (any) out.series.metrics.push_back(std::move(ms));
  }
  if (!out.series.metrics.empty()) out.series.t_ns = frames.t_ns;
  return out;
}

}  // namespace harlen::golf
