#pragma once
// The club-face impact view's model: the face outlines of the six club
// families (cubic Bézier chains in millimetres from the face centre, x
// toward the toe, y upward), their flattening and triangulation, where an
// impact lands on the screen and whether it is on the face, the impact
// wording, and the panel of one focused shot with the other shots' marks.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brivane/ui/cards.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/cards_layout.hpp"
#include "brivane/ui/shots/range.hpp"

namespace brivane::ui {

enum class FaceFamily : std::uint8_t { Driver, Wood, Hybrid, Iron, Wedge, Putter };
FaceFamily face_family(Club club);

struct Vec2f {
  float x = 0, y = 0;
  bool operator==(const Vec2f&) const = default;
};

// The family's control points: the first of each segment is the last of the
// previous one, and the last equals the first.
std::span<const Vec2f> face_controls(FaceFamily family);

// The cubic Bézier point of four control points at t.
Vec2f bezier(std::span<const Vec2f> p, float t);
// The polyline of a Bézier chain: each segment in steps fitted to its bend
// at `scale` pixels per mm; the closing point is not repeated.
std::vector<Vec2f> flatten(std::span<const Vec2f> controls, float scale);
// Ear clipping; vertex index triples into `polygon`.
std::vector<std::array<std::uint32_t, 3>> triangulate(std::span<const Vec2f> polygon);

struct Geometry {
  std::vector<Vec2f> outline;  // flattened at scale 4
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float centre_x_lo = 0, centre_x_hi = 0;  // where the outline crosses y = 0
  float centre_y_lo = 0, centre_y_hi = 0;  // where it crosses x = 0

  static Geometry measure(FaceFamily family);
};
// Measured once for all families on first use.
const Geometry& face_geometry(FaceFamily family);

// The outline at one pixel scale with its triangles, cached per thread.
struct Outline {
  std::vector<Vec2f> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};
std::shared_ptr<const Outline> face_outline(FaceFamily family, float scale);

// An impact in mm; a value that is missing or not finite is absent.
struct ImpactMm {
  std::optional<double> lateral;
  std::optional<double> vertical;
  bool operator==(const ImpactMm&) const = default;
};
ImpactMm impact_mm(const std::optional<records::FaceImpact>& impact);
bool has_impact(const ShotRow& row);
// ("12 toe", "3 high"): "-" when absent, "0" when it rounds to 0.
std::pair<std::string, std::string> impact_words(std::optional<double> lateral, std::optional<double> vertical);

// How a panel places millimetres on the screen.
struct FaceMapping {
  float scale = 1;  // pixels per mm
  Vec2f centre;     // the face centre on the screen
  float mirror = 1;  // -1 puts the toe on the left (right-handed)
  FaceFamily family = FaceFamily::Iron;
};
struct Mark {
  Vec2f point;
  bool on_face = false;
};
Mark mark_at(const FaceMapping& map, const Box& clamp, double lateral, double vertical);

struct Dot {
  std::string label;  // hover text
  std::size_t row = 0;
  double lateral = 0;
  double vertical = 0;
  Rgb colour = 0;
};

struct FacePanel {
  ImpactMm focus;  // the focused shot's impact; both absent without one
  std::optional<std::size_t> focused;
  std::string focus_label;
  std::vector<Dot> dots;
  std::string readout;
  bool left_handed = false;
  FaceFamily family = FaceFamily::Iron;

  // The panel of the set's shots around the focused one. `device_name`
  // gives a device's shown name (used when `name_devices`).
  static FacePanel make(std::span<const ShotRow> rows, std::span<const std::size_t> set,
                        std::optional<std::size_t> focused, std::optional<Club> fallback_club,
                        std::optional<Handedness> fallback_hand, const std::vector<std::string>& device_ids,
                        const std::optional<std::string>& device_filter, bool name_devices, const Cards& cards,
                        const NameMap& actor_names);
};

}  // namespace brivane::ui
