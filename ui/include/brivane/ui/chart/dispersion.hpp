#pragma once
// The dispersion chart's scene: the shots seen from above, each a dot where
// it landed (carry) or came to rest (total), the target line up the middle,
// distance rings around the tee, a lateral scale, a covariance oval per
// group of shots and the focused shot's path. World x is the lateral offset
// (negative left of the target line), world y the distance along it, both
// in yards or metres; screen coordinates are relative to the chart origin.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/ui/chart/geometry.hpp"
#include "brivane/ui/chart/shots.hpp"
#include "brivane/ui/helpers.hpp"

namespace brivane::ui::chart::dispersion {

using WorldPoint = std::pair<double, double>;  // (lateral, along the line)

struct Ends {
  std::optional<WorldPoint> landing;
  std::optional<WorldPoint> rest;
  std::vector<WorldPoint> roll;  // along the ground, landing to rest
};
Ends ends(const ShotRow& row, bool metric);
// The row has the end the chart plots.
bool plottable(const ShotRow& row, bool carry);

struct Request {
  std::span<const ShotRow> rows;  // as the hub sent them
  std::span<const std::size_t> members;  // ascending
  std::span<const std::string> device_ids;
  std::optional<std::size_t> focus;
  ShotFilter filter;
  const ShotGroups* groups = nullptr;
  bool recent = false;
  float width = 0;
  float height = 0;
  bool metric = false;
  bool carry = false;  // landing points, else rest points
  bool p95 = false;    // 95 % ovals, else 2σ
};

struct ScenePoint {
  enum Kind : std::uint8_t { Background = 0, Set = 1, Focus = 2 };
  std::size_t row = 0;
  Point at;
  double world_x = 0;
  Rgb color = 0;
  Kind kind = Background;
};

struct Oval {
  std::vector<Point> outline;  // 48 points
  std::optional<std::string> name;  // the device; none for the one all-shots oval
  Ellipse ellipse;
  Point centre;
  Rgb color = 0;
};

struct Ring {
  std::vector<Point> arc;
  std::optional<std::pair<std::string, float>> label;  // text, screen y at the side edge
};

struct LateralTick {
  float at = 0;
  std::string label;
  bool operator==(const LateralTick&) const = default;
};

struct Scene {
  std::vector<Ring> rings;
  std::vector<LateralTick> ticks;
  std::vector<ScenePoint> points;  // background, then set, then focus
  std::vector<Point> roll;
  std::vector<Oval> ovals;
  std::optional<std::pair<Curve, Curve>> curves;  // the focused flight and ground
  Rect plot;
  Projection projection;
  std::uint64_t count = 0;  // member rows given
  bool carry = false;
  bool p95 = false;

  // A set or focus point (the chart has something to show for the set).
  bool shows_set() const;
};

Scene build_scene(const Request& request);

struct DrawOn {
  std::vector<Point> path;
  bool reached = false;  // at the plotted end: landing for carry, rest for total
  static std::optional<DrawOn> make(const Scene& scene, float progress);
};

struct PointHit {
  std::size_t row = 0;
};
struct OvalHit {
  std::size_t index = 0;
};
using Hit = std::variant<std::monostate, PointHit, OvalHit>;
Hit hit(const Scene& scene, Point pointer);

// The ellipse's share of a normal pattern, k 2 or 2.448.
double oval_k(bool p95);

std::string tooltip(const ShotRow& row, const std::optional<std::string>& label, bool metric,
                    std::optional<double> offline);
std::string oval_tooltip(const Oval& oval, const std::optional<std::string>& label, bool metric, bool carry, bool p95);

// The key of the scene: the members, the size in whole pixels and the flags.
struct Key {
  MembersKey members;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool metric = false;
  bool carry = false;
  bool p95 = false;
  bool operator==(const Key&) const = default;
};

}  // namespace brivane::ui::chart::dispersion

namespace brivane::ui {
using DispersionKey = chart::dispersion::Key;
}
