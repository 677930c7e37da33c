#pragma once
// The flight chart's scene: the side view of the focused shot and its set,
// distance along the ground to the right and height upwards, with every
// curve already in screen coordinates relative to the chart's origin. The
// scene is built once per change of its key; hovering, the replay cut and
// the tooltip are the per-frame work.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brivane/ui/chart/geometry.hpp"
#include "brivane/ui/chart/shots.hpp"
#include "brivane/ui/helpers.hpp"

namespace brivane::ui::chart::flight {

enum class Role : std::uint8_t { Recent = 0, Set = 1, Focus = 2 };

struct Request {
  std::span<const ShotRow> rows;        // as the hub sent them, each reading in its own unit
  std::span<const std::size_t> members;  // ascending
  std::span<const std::string> device_ids;
  std::optional<std::size_t> focus;
  ShotFilter filter;
  float width = 0;
  float height = 0;
  const ShotGroups* groups = nullptr;
  bool recent = false;  // the faint recent shots of the latest session
  bool metric = false;
};

struct Tick {
  float at = 0;
  std::string label;
  bool operator==(const Tick&) const = default;
};

struct Trace {
  Curve flight;
  Curve ground;
  std::vector<Point> ends;  // landing (unless a roll), then rest
  std::size_t row = 0;
  Rect bounds;
  Rgb color = 0;
  bool roll_only = false;
  Role role = Role::Set;
};

struct GroundMark {
  enum Kind : std::uint8_t { Carry = 0, Total = 1 };
  std::size_t row = 0;
  Point at;
  Role role = Role::Set;
  Kind kind = Carry;
};

struct Mark {
  std::string text;
  Point at;     // the anchor
  double time = 0;  // seconds after which it shows
  bool operator==(const Mark&) const = default;
};

struct Marks {
  std::optional<Mark> apex, carry, total;
};

struct Scene {
  std::optional<Readings> readings;  // the focused shot's, when it is drawn
  std::vector<Tick> x_ticks, y_ticks;
  std::vector<Trace> traces;  // recent, then set, then the focus
  std::vector<GroundMark> ground_marks;
  Marks marks;
  Rect plot;
  Projection projection;
  std::uint64_t count = 0;  // member rows given

  const Trace* focus_trace() const;
};

Scene build_scene(const Request& request);

// The set or focus shot under the pointer (relative to the origin): its
// end points within 8 pixels, else its lines within 5.
std::optional<std::size_t> hit(const Scene& scene, Point pointer);

// The focused path drawn so far during its replay.
struct DrawOn {
  std::vector<Point> flight;
  std::vector<Point> ground;
  double t = 0;
  // None without a focus trace; `progress` runs from 0 to 1.
  static std::optional<DrawOn> make(const Scene& scene, float progress);
};

// The label boxes of the focused shot's marks (text at the box's top-left
// corner + (3, 1)), kept inside the plot's sides: a total label close to
// the carry label pushes the carry label up, and the apex label moves
// above both when it would touch either.
struct MarkBoxes {
  std::optional<Rect> apex, carry, total;
};
// `measure` gives a mark text's size.
MarkBoxes layout_marks(const Marks& marks, Rect plot, const std::function<Point(const std::string&)>& measure);

// "#12 · Mevo · 7I" and "carry 150 yd · total 158 yd · apex 30 ft".
std::string tooltip(const ShotRow& row, const std::optional<std::string>& label, bool metric);

}  // namespace brivane::ui::chart::flight
