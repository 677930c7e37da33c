#pragma once
// Screen points and rectangles of the dashboard's models (the charts, the
// skeleton over a picture): x to the right, y downwards.

namespace brivane::ui {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  Point min;
  Point max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool contains(Point p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  Rect grown(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
  Rect moved(Point by) const { return {{min.x + by.x, min.y + by.y}, {max.x + by.x, max.y + by.y}}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace brivane::ui
