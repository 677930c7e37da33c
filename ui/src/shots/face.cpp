/*
 * Turns impact positions in millimetres into what a club-face panel draws. A club picks a family,
 * the family picks a closed chain of cubic Bezier controls, and flatten and triangulate turn that
 * chain into a filled outline, cached per thread and scale. One coordinate frame runs through the
 * code: x is lateral with toe positive, y is vertical with high positive, and mark_at is where y
 * is flipped and x mirrored for the screen. FacePanel::make gathers family, hand, focused impact,
 * dots and readout from the rows.
 */
#include "brivane/ui/shots/face.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "brivane/ui/shots/filter.hpp"

namespace brivane::ui {
namespace {

// The outlines, drawn with the hosel on the negative-x side.
constexpr Vec2f kDriver[28] = {
    {-48.266f, -15.986f}, {-44.194f, -22.503f}, {-37.446f, -26.885f}, {-29.836f, -27.955f},
    {-20.812f, -29.223f}, {-8.731f, -30.275f}, {3.341f, -30.275f}, {25.332f, -30.275f},
    {58.341f, -26.802f}, {58.341f, -2.155f}, {58.341f, 13.264f}, {45.317f, 30.345f},
    {5.341f, 30.345f}, {-6.868f, 30.345f}, {-31.524f, 28.642f}, {-49.553f, 20.615f},
    {-51.83f, 19.601f}, {-54.506f, 20.419f}, {-55.827f, 22.533f}, {-58.062f, 26.11f},
    {-60.298f, 29.687f}, {-62.533f, 33.264f}, {-66.49f, 30.791f}, {-70.448f, 28.318f},
    {-74.405f, 25.845f}, {-65.692f, 11.901f}, {-56.979f, -2.042f}, {-48.266f, -15.986f}};
// Nine cubic curves in 28 points: each curve takes four points and shares its last with the next
// one's first, so the count is 3 * 9 + 1. The last point repeats the first, which closes the
// outline; flatten relies on both.
constexpr Vec2f kWood[28] = {
    {-42.074f, -10.677f}, {-38.854f, -15.635f}, {-33.605f, -18.914f}, {-27.738f, -19.635f},
    {-11.844f, -21.586f}, {2.39f, -21.638f}, {5.015f, -21.638f}, {14.922f, -21.638f},
    {49.015f, -20.933f}, {49.015f, -0.535f}, {49.015f, 9.84f}, {40.188f, 22.165f},
    {12.015f, 22.165f}, {-3.459f, 22.165f}, {-25.867f, 18.531f}, {-39.381f, 13.613f},
    {-41.349f, 12.896f}, {-43.552f, 13.634f}, {-44.694f, 15.391f}, {-47.857f, 20.261f},
    {-51.019f, 25.131f}, {-54.182f, 30.001f}, {-57.537f, 27.822f}, {-60.891f, 25.644f},
    {-64.246f, 23.465f}, {-56.855f, 12.084f}, {-49.465f, 0.704f}, {-42.074f, -10.677f}};
constexpr Vec2f kHybrid[28] = {
    {-37.774f, -12.951f}, {-35.758f, -16.307f}, {-32.231f, -18.468f}, {-28.326f, -18.741f},
    {-9.304f, -20.072f}, {7.891f, -20.119f}, {11.129f, -20.119f}, {16.53f, -20.119f},
    {45.629f, -19.997f}, {45.629f, -1.641f}, {45.629f, 5.887f}, {40.786f, 21.359f},
    {18.129f, 21.359f}, {5.932f, 21.359f}, {-24.264f, 17.156f}, {-35.771f, 13.638f},
    {-37.747f, 13.034f}, {-39.88f, 13.853f}, {-40.944f, 15.624f}, {-43.431f, 19.762f},
    {-45.917f, 23.901f}, {-48.404f, 28.039f}, {-51.833f, 25.979f}, {-55.261f, 23.919f},
    {-58.69f, 21.859f}, {-51.718f, 10.256f}, {-44.746f, -1.348f}, {-37.774f, -12.951f}};
constexpr Vec2f kIron[28] = {
    {-30.915f, -16.851f}, {-29.71f, -19.167f}, {-27.316f, -20.619f}, {-24.706f, -20.619f},
    {21.931f, -20.619f}, {30.58f, -20.512f}, {35.946f, -16.319f}, {39.498f, -13.544f},
    {40.546f, -9.669f}, {40.546f, -6.819f}, {40.546f, -0.024f}, {34.582f, 27.697f},
    {20.046f, 26.681f}, {12.202f, 26.132f}, {-10.624f, 16.355f}, {-23.441f, 10.915f},
    {-26.803f, 9.487f}, {-30.698f, 10.886f}, {-32.385f, 14.126f}, {-36.16f, 21.379f},
    {-39.936f, 28.631f}, {-43.711f, 35.884f}, {-47.555f, 33.883f}, {-51.398f, 31.882f},
    {-55.242f, 29.881f}, {-47.133f, 14.304f}, {-39.024f, -1.274f}, {-30.915f, -16.851f}};
constexpr Vec2f kWedge[28] = {
    {-30.603f, -17.371f}, {-29.43f, -19.777f}, {-26.988f, -21.303f}, {-24.312f, -21.303f},
    {20.548f, -21.303f}, {27.382f, -21.932f}, {33.614f, -16.703f}, {39.035f, -12.154f},
    {39.314f, -7.101f}, {39.314f, -4.403f}, {39.314f, 10.736f}, {30.523f, 28.265f},
    {18.314f, 27.197f}, {9.255f, 26.405f}, {-16.27f, 14.161f}, {-21.23f, 11.634f},
    {-25.216f, 9.603f}, {-30.092f, 11.235f}, {-32.052f, 15.255f}, {-35.977f, 23.302f},
    {-39.902f, 31.349f}, {-43.827f, 39.396f}, {-47.722f, 37.496f}, {-51.616f, 35.597f},
    {-55.511f, 33.697f}, {-47.208f, 16.674f}, {-38.906f, -0.348f}, {-30.603f, -17.371f}};
// Fifteen curves in 3 * 15 + 1 points, with the same shared end points as the other families.
constexpr Vec2f kPutter[46] = {
    {-52.0f, -8.5f}, {-52.0f, -10.433f}, {-50.433f, -12.0f}, {-48.5f, -12.0f},
    {-16.167f, -12.0f}, {16.167f, -12.0f}, {48.5f, -12.0f}, {50.433f, -12.0f},
    {52.0f, -10.433f}, {52.0f, -8.5f}, {52.0f, -2.833f}, {52.0f, 2.833f},
    {52.0f, 8.5f}, {52.0f, 10.433f}, {50.433f, 12.0f}, {48.5f, 12.0f},
    {23.953f, 12.0f}, {-0.595f, 12.0f}, {-25.142f, 12.0f}, {-26.193f, 12.0f},
    {-27.131f, 12.657f}, {-27.491f, 13.645f}, {-29.721f, 19.772f}, {-31.951f, 25.899f},
    {-34.181f, 32.026f}, {-36.06f, 31.342f}, {-37.94f, 30.658f}, {-39.819f, 29.974f},
    {-38.045f, 25.101f}, {-36.272f, 20.228f}, {-34.498f, 15.355f}, {-34.219f, 14.589f},
    {-34.332f, 13.734f}, {-34.8f, 13.066f}, {-35.267f, 12.398f}, {-36.032f, 12.0f},
    {-36.847f, 12.0f}, {-40.731f, 12.0f}, {-44.616f, 12.0f}, {-48.5f, 12.0f},
    {-50.433f, 12.0f}, {-52.0f, 10.433f}, {-52.0f, 8.5f}, {-52.0f, 2.833f},
    {-52.0f, -2.833f}, {-52.0f, -8.5f}};

// Twice the signed area of the triangle o, a, b: positive when the path turns counter-clockwise
// with y up, zero when the points lie on one line. For (0, 0), (2, 0), (0, 3) it gives 6.
double cross_d(Vec2f o, Vec2f a, Vec2f b) {
  return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Expects a, b, c in positive-area order, which triangulate arranges. Points on an edge count as
// inside because the tests use >= 0.
bool inside_triangle(Vec2f p, Vec2f a, Vec2f b, Vec2f c) {
  return cross_d(a, b, p) >= 0 && cross_d(b, c, p) >= 0 && cross_d(c, a, p) >= 0;
}

// Even-odd rule.
bool inside_polygon(std::span<const Vec2f> poly, double x, double y) {
  bool in = false;
  // j trails i by one and starts at the last point, so the closing edge is tested too. An empty
  // span skips the loop, and the wrapped size() - 1 is then not used as an index.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
    // Flips for each edge that a ray from the point towards positive x crosses. The first test
    // passes only when the edge's ends lie on different sides of y, so yj - yi cannot be zero in
    // the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

double length_mm(const skelder::units::Distance& d) { return d.as_millimeters(); }

// Rounds before choosing the word, so -0.4 gives a bare zero without a side, while -12.6 becomes
// 13 with the negative word.
std::string side_part(double v, std::string_view positive, std::string_view negative, bool with_mm) {
  const double r = std::round(std::abs(v));
  if (r == 0) return with_mm ? "0 mm" : "0";
  return fmt::format("{}{} {}", r, with_mm ? " mm" : "", v > 0 ? positive : negative);
}

// An axis without a value is left off the second line, and a dash stands there when both are
// missing.
std::string hover_text(const ShotRow& row, const ImpactMm& at, bool name_devices, const Cards& cards,
                       const NameMap& actor_names) {
  std::string line1 = fmt::format("#{}", row.shot_number);
  if (name_devices) line1 += " \u00b7 " + device_display_name(row.key, cards, actor_names);
  if (row.club_selected) line1 += " \u00b7 " + to_string(*row.club_selected);
  std::string line2;
  if (at.lateral) line2 = side_part(*at.lateral, "toe", "heel", true);
  if (at.vertical) line2 += (line2.empty() ? "" : " \u00b7 ") + side_part(*at.vertical, "high", "low", true);
  if (line2.empty()) line2 = '-';
  return line1 + "\n" + line2;
}

}  // namespace

// The range tests compare enumerator values, so they depend on the order of Club and must run from
// the lowest bound up. Driver and MiniDriver are picked out before the wood range can claim them,
// and a club above PitchingWedge other than Putter becomes a wedge.
FaceFamily face_family(Club club) {
  const int c = static_cast<int>(club);
  if (club == Club::Driver || club == Club::MiniDriver) return FaceFamily::Driver;
  if (c <= static_cast<int>(Club::Wood9)) return FaceFamily::Wood;
  if (c <= static_cast<int>(Club::Hybrid9)) return FaceFamily::Hybrid;
  if (c <= static_cast<int>(Club::PitchingWedge)) return FaceFamily::Iron;
  if (club == Club::Putter) return FaceFamily::Putter;
  return FaceFamily::Wedge;
}

std::span<const Vec2f> face_controls(FaceFamily family) {
  switch (family) {
    case FaceFamily::Driver: return kDriver;
    case FaceFamily::Wood: return kWood;
    case FaceFamily::Hybrid: return kHybrid;
    case FaceFamily::Iron: return kIron;
    case FaceFamily::Wedge: return kWedge;
    case FaceFamily::Putter: return kPutter;
  }
  // Reached only by a value that matches none of the cases; the iron then stands in.
  return kIron;
}

// Weighs the controls by the cubic Bernstein polynomials, so t = 0 gives p[0] and t = 1 gives
// p[3]. p must hold at least four points.
Vec2f bezier(std::span<const Vec2f> p, float t) {
  const float u = 1 - t;
  const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return Vec2f{a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Returns points in the controls' own units; scale only sets how finely the curves are cut. Each
// curve adds its start but not its end, which the next curve supplies. The last end equals the
// first point, so a closed outline comes out without a duplicate.
std::vector<Vec2f> flatten(std::span<const Vec2f> controls, float scale) {
  std::vector<Vec2f> out;
  for (std::size_t s = 0; s + 3 < controls.size(); s += 3) {
    const auto p = controls.subspan(s, 4);
    // The second difference of three controls is zero when they are evenly spaced on a line and
    // grows as the curve bends away from its chord.
    auto bend = [](Vec2f a, Vec2f b, Vec2f c) { return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y); };
    const float d = std::max(bend(p[0], p[1], p[2]), bend(p[1], p[2], p[3]));
    // Enough steps to keep the chords within about 0.1 scaled units of the curve. The first driver
    // curve has d of about 3.42, so at scale 4 the root is about 10.1 and the curve gets 11 steps.
    const float steps = std::ceil(std::sqrt(d * scale * 0.75f / 0.1f));
    // A non-finite count must not reach the integer cast, so it becomes one step. The lower bound
    // keeps the start point of a straight curve, whose step count is 0.
    const int n = std::clamp(std::isfinite(steps) ? static_cast<int>(steps) : 1, 1, 64);
    for (int i = 0; i < n; ++i) out.push_back(bezier(p, static_cast<float>(i) / n));
  }
  return out;
}

// Ear clipping: cuts off one convex corner after another whose triangle holds no other remaining
// vertex. The triples are indices into the given points, so they must be used with that same
// array.
std::vector<std::array<std::uint32_t, 3>> triangulate(std::span<const Vec2f> polygon) {
  std::vector<std::array<std::uint32_t, 3>> out;
  if (polygon.size() < 3) return out;
  std::vector<std::uint32_t> idx(polygon.size());
  for (std::uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
  double area = 0;
  // The shoelace sum, twice the signed area. Reversing the indices when it is negative makes
  // convex corners show a positive turn below, whichever way the outline was drawn.
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    area += double(polygon[j].x) * polygon[i].y - double(polygon[i].x) * polygon[j].y;
  if (area < 0) std::ranges::reverse(idx);
  while (idx.size() > 3) {
    bool ear = false;
    for (std::size_t i = 0; i < idx.size() && idx.size() > 3;) {
      const std::size_t n = idx.size();
      const std::uint32_t a = idx[(i + n - 1) % n], b = idx[i], c = idx[(i + 1) % n];
      const Vec2f pa = polygon[a], pb = polygon[b], pc = polygon[c];
      const double turn = cross_d(pa, pb, pc);
      // A corner on a straight line, or a repeated point, covers no area and is dropped without a
      // triangle. i stays put because the next vertex has moved into its place.
      if (std::abs(turn) < 1e-9) {
        idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      bool clear = turn >= 0;
      for (std::size_t j = 0; clear && j < n; ++j) {
        const std::uint32_t v = idx[j];
        if (v == a || v == b || v == c) continue;
        const Vec2f p = polygon[v];
        // A vertex at the same position as a corner would count as inside through the >= 0 tests
        // and block the ear, so it is passed over.
        if (p == pa || p == pb || p == pc) continue;
        if (inside_triangle(p, pa, pb, pc)) clear = false;
      }
      if (clear) {
        out.push_back({a, b, c});
        idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
        ear = true;
        // Start again from the first vertex, since the cut changed the corners at both neighbours.
        break;
      }
      ++i;
    }
    // A full pass without an ear ends the work with the triangles found so far, so the outer loop
    // cannot run forever.
    if (!ear && idx.size() > 3) return out;
  }
  if (idx.size() == 3) out.push_back({idx[0], idx[1], idx[2]});
  return out;
}

Geometry Geometry::measure(FaceFamily family) {
  Geometry g;
  g.outline = flatten(face_controls(family), 4);
  if (g.outline.empty()) return g;
  g.min_x = g.max_x = g.outline[0].x;
  g.min_y = g.max_y = g.outline[0].y;
  for (const Vec2f& p : g.outline) {
    g.min_x = std::min(g.min_x, p.x);
    g.max_x = std::max(g.max_x, p.x);
    g.min_y = std::min(g.min_y, p.y);
    g.max_y = std::max(g.max_y, p.y);
  }
  // Where the edges cross one axis: `along` picks the coordinate that is 0
  // on the axis, the other is recorded.
  auto crossings = [&](bool y_axis, float& lo, float& hi) {
    bool any = false;
    lo = hi = 0;
    const auto& o = g.outline;
    for (std::size_t i = 0; i < o.size(); ++i) {
      // The modulo joins the last point to the first, as the outline holds no closing duplicate.
      const Vec2f a = o[i], b = o[(i + 1) % o.size()];
      const float ka = y_axis ? a.x : a.y, kb = y_axis ? b.x : b.y;
      const bool crosses = (ka < 0) != (kb < 0) || ka == 0 || kb == 0;
      // An edge parallel to the axis would divide by zero below. One lying on the axis is skipped
      // too, and its neighbours, which end at 0, record its ends.
      if (!crosses || ka == kb) continue;
      const float ra = y_axis ? a.y : a.x, rb = y_axis ? b.y : b.x;
      // Linear interpolation to the point where the coordinate is 0: the edge from (40, -6) to
      // (42, 2) meets the x axis at 40 + 6 * 2 / 8 = 41.5.
      const float r = ra + (0 - ka) * (rb - ra) / (kb - ka);
      if (!any) lo = hi = r;
      lo = std::min(lo, r);
      hi = std::max(hi, r);
      any = true;
    }
    if (!any || lo > hi) lo = hi = 0;
  };
  crossings(false, g.centre_x_lo, g.centre_x_hi);
  crossings(true, g.centre_y_lo, g.centre_y_hi);
  return g;
}

// Measured once, on first use, and kept for the program's life, so the reference stays valid. The
// enumerator values serve as array indices and must run from 0 to 5.
const Geometry& face_geometry(FaceFamily family) {
  static const std::array<Geometry, 6> all = [] {
    std::array<Geometry, 6> g;
    for (int i = 0; i < 6; ++i) g[i] = Geometry::measure(static_cast<FaceFamily>(i));
    return g;
  }();
  return all[static_cast<std::size_t>(family)];
}

// Each thread has its own cache, so no lock is needed. Callers share ownership, which keeps an
// outline alive after the cache has dropped it.
std::shared_ptr<const Outline> face_outline(FaceFamily family, float scale) {
  thread_local std::map<std::pair<FaceFamily, std::uint32_t>, std::shared_ptr<const Outline>> cache;
  // Bounds the memory when the scale keeps changing: at 65 entries the whole cache is emptied
  // before the lookup, and outlines are rebuilt on demand.
  if (cache.size() >= 65) cache.clear();
  // Keying by the bit pattern keeps the map's ordering valid even for a NaN scale, which would not
  // compare properly as a float.
  const auto key = std::pair(family, std::bit_cast<std::uint32_t>(scale));
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto o = std::make_shared<Outline>();
  o->points = flatten(face_controls(family), scale);
  o->triangles = triangulate(o->points);
  cache.emplace(key, o);
  return o;
}

// A non-finite length is treated like a missing one, so later code can round and compare without
// checking for NaN.
ImpactMm impact_mm(const std::optional<records::FaceImpact>& impact) {
  ImpactMm out;
  if (!impact) return out;
  auto mm = [](const std::optional<skelder::units::Distance>& d) -> std::optional<double> {
    if (!d) return std::nullopt;
    const double v = length_mm(*d);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  out.lateral = mm(impact->lateral);
  out.vertical = mm(impact->vertical);
  return out;
}

// One known axis is enough here, while a dot in FacePanel::make needs both.
bool has_impact(const ShotRow& row) {
  const ImpactMm m = impact_mm(row.impact);
  return m.lateral || m.vertical;
}

std::pair<std::string, std::string> impact_words(std::optional<double> lateral, std::optional<double> vertical) {
  return {lateral ? side_part(*lateral, "toe", "heel", false) : std::string("-"),
          vertical ? side_part(*vertical, "high", "low", false) : std::string("-")};
}

Mark mark_at(const FaceMapping& map, const Box& clamp, double lateral, double vertical) {
  Mark m;
  // With centre (100, 80), scale 3 and mirror -1, lateral 10 and vertical 5 land at (70, 65).
  // Vertical is subtracted because screen y grows downwards.
  const float x = map.centre.x + map.mirror * static_cast<float>(lateral) * map.scale;
  const float y = map.centre.y - static_cast<float>(vertical) * map.scale;
  // std::clamp requires a lower bound no greater than the upper one, so an inverted box collapses
  // to its x0 or y0.
  m.point = Vec2f{std::clamp(x, clamp.x0, std::max(clamp.x0, clamp.x1)), std::clamp(y, clamp.y0, std::max(clamp.y0, clamp.y1))};
  // Tested with the millimetre position before clamping, so a mark pulled to the edge of the box
  // still counts as off the face.
  m.on_face = inside_polygon(face_geometry(map.family).outline, lateral, vertical);
  return m;
}

FacePanel FacePanel::make(std::span<const ShotRow> rows, std::span<const std::size_t> set,
                          std::optional<std::size_t> focused, std::optional<Club> fallback_club,
                          std::optional<Handedness> fallback_hand, const std::vector<std::string>& device_ids,
                          const std::optional<std::string>& device_filter, bool name_devices, const Cards& cards,
                          const NameMap& actor_names) {
  FacePanel p;
  const ShotRow* focus_row = focused && *focused < rows.size() ? &rows[*focused] : nullptr;
  // The focused row decides club and hand even when it is outside `set`; its impact and label are
  // taken only when `set` contains it.
  std::optional<Club> club = focus_row && focus_row->club_selected ? focus_row->club_selected : fallback_club;
  p.family = club ? face_family(*club) : FaceFamily::Iron;
  const std::optional<Handedness> hand = focus_row && focus_row->handedness ? focus_row->handedness : fallback_hand;
  // An unknown hand compares unequal to Left, so left_handed stays false.
  p.left_handed = hand == Handedness::Left;
  if (focus_row != nullptr && std::ranges::find(set, *focused) != set.end()) {
    p.focus = impact_mm(focus_row->impact);
    p.focused = focused;
    p.focus_label = hover_text(*focus_row, p.focus, name_devices, cards, actor_names);
  }
  // Device colours are used only with several devices and no device filter; otherwise each dot
  // takes the first palette colour.
  const bool by_device = device_ids.size() >= 2 && !device_filter;
  for (std::size_t i : set) {
    // Indices past the rows are skipped, and so is the focused shot, which travels in p.focus
    // instead of as a dot.
    if (i >= rows.size() || (focused && i == *focused)) continue;
    const ImpactMm at = impact_mm(rows[i].impact);
    if (!at.lateral || !at.vertical) continue;
    const Rgb colour = by_device ? device_color(device_ids, rows[i].key) : kDevicePalette[0];
    p.dots.push_back(Dot{hover_text(rows[i], at, name_devices, cards, actor_names), i, *at.lateral, *at.vertical, colour});
  }
  const auto [lw, vw] = impact_words(p.focus.lateral, p.focus.vertical);
  // With a single known axis the readout holds just that part, so the dash impact_words gives for
  // the other one does not appear.
  if (p.focus.lateral && p.focus.vertical) {
    p.readout = lw + " \u00b7 " + vw;
  } else if (p.focus.lateral) {
    p.readout = lw;
  } else if (p.focus.vertical) {
    p.readout = vw;
  } else {
    p.readout = '-';
  }
  return p;
}

}  // namespace brivane::ui
