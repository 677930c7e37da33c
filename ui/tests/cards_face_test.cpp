/*
 * Checks how an impact on a club face is classified, drawn and worded. A club maps to a face
 * family, whose control points are flattened into an outline and cut into triangles; covered area
 * is compared rather than vertex lists, so the tests do not depend on how the cuts run. Impacts in
 * millimetres, positive towards the toe and upwards, become screen points or short texts. The last
 * test feeds rows from with_impact to FacePanel::make, which combines family, readout, focus label
 * and dots.
 */
#include "brivane/ui/shots/face.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brivane::ui {
namespace {

using skelder::units::Distance;
using Words = std::pair<std::string, std::string>;

// Shoelace formula with j one point behind i, starting at the last point to close the ring. The
// result is signed, positive for counterclockwise with y up, so callers take its absolute value.
// For an empty span j wraps around, but the loop does not run and the area is 0.
double area_of(std::span<const Vec2f> p) {
  double a = 0;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += double(p[j].x) * p[i].y - double(p[i].x) * p[j].y;
  return a / 2;
}

ShotRow with_impact(std::optional<Distance> lateral, std::optional<Distance> vertical, std::uint32_t number,
                    std::string device = "mevo.0") {
  ShotRow r;
  r.shot_number = number;
  r.key = std::move(device);
  r.impact = records::FaceImpact{lateral, vertical};
  return r;
}

TEST(CardsFace, ClubsPickTheirFamily) {
  EXPECT_EQ(face_family(Club::Driver), FaceFamily::Driver);
  EXPECT_EQ(face_family(Club::MiniDriver), FaceFamily::Driver);
  EXPECT_EQ(face_family(Club::Wood5), FaceFamily::Wood);
  EXPECT_EQ(face_family(Club::Hybrid1), FaceFamily::Hybrid);
  EXPECT_EQ(face_family(Club::PitchingWedge), FaceFamily::Iron);
  EXPECT_EQ(face_family(Club::LobWedge), FaceFamily::Wedge);
  EXPECT_EQ(face_family(Club::Putter), FaceFamily::Putter);
  // Both counts have the form 3n + 1, a start point and three more per cubic segment: 15 segments
  // here, 9 for the driver. The 13-point square below has 4.
  EXPECT_EQ(face_controls(FaceFamily::Putter).size(), 46u);
  EXPECT_EQ(face_controls(FaceFamily::Driver).size(), 28u);
}

TEST(CardsFace, OutlinesFlattenAndTriangulateWhole) {
  // A straight segment takes one step; the chain's closing point is not repeated.
  const std::vector<Vec2f> square{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
  const auto flat = flatten(square, 10);
  EXPECT_EQ(flat, (std::vector<Vec2f>{{0, 0}, {3, 0}, {3, 3}, {0, 3}}));
  EXPECT_TRUE(triangulate(std::vector<Vec2f>{{0, 0}, {1, 1}}).empty());
  for (int f = 0; f < 6; ++f) {
    const auto family = static_cast<FaceFamily>(f);
    for (float scale : {1.0f, 3.5f}) {
      const auto outline = face_outline(family, scale);
      EXPECT_EQ(outline, face_outline(family, scale));  // cached
      const auto& pts = outline->points;
      ASSERT_GT(pts.size(), 20u);
      // The triangles cover the polygon exactly: their areas add up to its area.
      double covered = 0;
      for (const auto& t : outline->triangles) {
        // Taking each absolute value keeps opposite windings from cancelling, so an overlap pushes
        // the sum above the outline's area and a gap leaves it below.
        covered += std::abs(area_of(std::vector<Vec2f>{pts[t[0]], pts[t[1]], pts[t[2]]}));
      }
      EXPECT_NEAR(covered, std::abs(area_of(pts)), std::abs(area_of(pts)) * 1e-4) << f << " " << scale;
    }
  }
  // A concave polygon given clockwise.
  const std::vector<Vec2f> notch{{0, 0}, {0, 4}, {2, 2}, {4, 4}, {4, 0}};
  const auto tris = triangulate(notch);
  // Five vertices give 5 - 2 = 3 triangles. The 4 x 4 square has area 16 and the notch in its top
  // edge 4 x 2 / 2 = 4, which leaves the 12 expected below.
  EXPECT_EQ(tris.size(), 3u);
  double covered = 0;
  for (const auto& t : tris) covered += std::abs(area_of(std::vector<Vec2f>{notch[t[0]], notch[t[1]], notch[t[2]]}));
  EXPECT_NEAR(covered, 12, 1e-6);
}

TEST(CardsFace, GeometryAndMarks) {
  const Geometry& g = face_geometry(FaceFamily::Putter);
  EXPECT_FLOAT_EQ(g.min_x, -52);
  EXPECT_FLOAT_EQ(g.max_x, 52);
  EXPECT_FLOAT_EQ(g.centre_x_lo, -52);
  EXPECT_FLOAT_EQ(g.centre_x_hi, 52);
  EXPECT_FLOAT_EQ(g.centre_y_lo, -12);
  EXPECT_FLOAT_EQ(g.centre_y_hi, 12);
  // Two screen units per millimetre around (100, 50), with x mirrored by the -1. The impact (10,
  // 5) lands at 100 - 2 x 10 = 80 and, as screen y grows downwards, at 50 - 2 x 5 = 40.
  const FaceMapping map{2, {100, 50}, -1, FaceFamily::Putter};
  const Box box{0, 0, 200, 100};
  // Right-handed: a toe impact is drawn left of centre.
  Mark m = mark_at(map, box, 10, 5);
  EXPECT_EQ(m.point, (Vec2f{80, 40}));
  EXPECT_TRUE(m.on_face);
  // Far off the face: clamped into the box, off the face.
  m = mark_at(map, box, 200, 0);
  EXPECT_EQ(m.point, (Vec2f{0, 50}));
  EXPECT_FALSE(m.on_face);
  m = mark_at(FaceMapping{2, {100, 50}, 1, FaceFamily::Putter}, box, 10, -5);
  EXPECT_EQ(m.point, (Vec2f{120, 60}));
}

TEST(CardsFace, WordsAndPanel) {
  // The word is chosen after rounding: -0.4 becomes 0 and gets neither "high" nor "low".
  EXPECT_EQ(impact_words(11.6, -0.4), Words("12 toe", "0"));
  EXPECT_EQ(impact_words(-3.2, 3), Words("3 heel", "3 high"));
  EXPECT_EQ(impact_words(std::nullopt, -7.5), Words("-", "8 low"));
  EXPECT_EQ(impact_mm(records::FaceImpact{Distance::Inches(1), Distance::Meters(NAN)}), (ImpactMm{25.4, std::nullopt}));
  EXPECT_FALSE(has_impact(ShotRow{}));

  ShotRows rows{with_impact(Distance::Millimeters(0.3), Distance::Millimeters(-0.4), 1),
                with_impact(Distance::Millimeters(12), Distance::Millimeters(-3), 2, "r10.0"),
                with_impact(Distance::Millimeters(5), std::nullopt, 3),
                with_impact(Distance::Millimeters(-20), Distance::Millimeters(4), 4)};
  rows[0].club_selected = Club::Wood5;
  rows[1].club_selected = Club::Iron7;
  const std::vector<std::size_t> set{0, 1, 2};
  const std::vector<std::string> devices{"mevo.0", "r10.0"};
  Cards cards;
  cards["r10.0"].row.name = "Garage R10";
  FacePanel p = FacePanel::make(rows, set, 0, Club::Driver, Handedness::Left, devices, std::nullopt, true, cards, {});
  // The focused shot's own 5 wood wins over the fallback driver.
  EXPECT_EQ(p.family, FaceFamily::Wood);
  EXPECT_TRUE(p.left_handed);
  EXPECT_EQ(p.readout, "0 \u00b7 0");
  EXPECT_EQ(p.focus_label, "#1 \u00b7 mevo.0 \u00b7 5W\n0 mm \u00b7 0 mm");
  // Only set members with both values become dots, in the device's colour.
  ASSERT_EQ(p.dots.size(), 1u);
  EXPECT_EQ(p.dots[0].row, 1u);
  EXPECT_EQ(p.dots[0].colour, 0x9EC4FFu);
  EXPECT_EQ(p.dots[0].label, "#2 \u00b7 Garage R10 \u00b7 7I\n12 mm toe \u00b7 3 mm low");
  // With a device filter the dots are green; a lateral-only focus reads one word.
  p = FacePanel::make(rows, set, 2, std::nullopt, std::nullopt, devices, "mevo.0", false, cards, {});
  EXPECT_EQ(p.dots[0].colour, 0x34D378u);
  EXPECT_EQ(p.readout, "5 toe");
  EXPECT_FALSE(p.left_handed);
  EXPECT_EQ(p.focus_label, "#3\n5 mm toe");
  // No focus among the set: the fallback club's face and "-".
  p = FacePanel::make(rows, set, 3, Club::Putter, std::nullopt, devices, std::nullopt, false, cards, {});
  EXPECT_EQ(p.readout, "-");
  EXPECT_FALSE(p.focused);
  EXPECT_EQ(p.family, FaceFamily::Putter);
  // Row 0 is a dot now that it is not the focus, next to row 1. Row 2 still lacks a vertical value
  // and row 3 is outside the set.
  EXPECT_EQ(p.dots.size(), 2u);
}

}  // namespace
}  // namespace brivane::ui
