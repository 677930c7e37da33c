/*
 * Checks the geometry that turns shot rows into two charts: a side view of the flight and a top
 * view of where shots land and stop. Small builders make rows that hold either bare distances or a
 * sampled path, and wrap them in a request of fixed pixel size, so expected positions can be
 * worked out by hand. The scene that build_scene returns is read directly, then handed to hit
 * testing and to the replay step. Members, focus and hit results are indices into the request's
 * rows, so the order in which a test adds rows matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "brivane/ui/chart/dispersion.hpp"
#include "brivane/ui/chart/flight.hpp"

namespace brivane::ui::chart {
namespace {

using skelder::units::Distance;

SetInfo set_of(std::string id, std::uint32_t session) {
  SetInfo s;
  s.id = std::move(id);
  s.session = session;
  return s;
}

// Fills the measured flight and leaves the derived one unset, so a scene built from this row has
// distances but no path to trace.
ShotRow measured(double carry_yd, std::optional<double> total_yd = {}, std::optional<double> apex_ft = {},
                 std::string device = "mevo.0") {
  ShotRow r;
  r.key = std::move(device);
  r.launch = records::Launch{};
  records::FlightResult f;
  f.carry_distance = Distance::Yards(carry_yd);
  // A distance that is not given stays unset rather than zero, which lets a test tell "not
  // measured" from a real 0.
  if (total_yd) f.total_distance = Distance::Yards(*total_yd);
  if (apex_ft) f.max_height = Distance::Feet(*apex_ft);
  r.flight = f;
  return r;
}

// A traced shot: flight up to `land_s` (carry `carry_m` straight out,
// apex `apex_m`), then a roll to `end_s`.
ShotRow traced(double carry_m, double apex_m, double land_s, double end_s, double lateral_m = 0) {
  ShotRow r;
  r.key = "mevo.0";
  r.launch = records::Launch{};
  records::FlightPath p;
  const int n = 20;
  for (int k = 0; k <= n; ++k) {
    const double u = static_cast<double>(k) / n;
    // Each point is time, distance, height, lateral. The height is a parabola, zero at both ends:
    // at k = 10, u is 0.5 and 4 × apex × 0.25 gives exactly the apex. The lateral offset grows
    // evenly to its full value at landing.
    p.flight.push_back({u * land_s, u * carry_m, 4 * apex_m * u * (1 - u), lateral_m * u});
  }
  for (int k = 0; k <= 4; ++k) {
    const double u = k / 4.0;
    // The roll adds 10 m to the carry, so a 150 m carry rests at 160 m. Its first point repeats
    // the landing point in time and place, which keeps flight and ground joined.
    p.ground.push_back({land_s + u * (end_s - land_s), carry_m + u * 10, 0, lateral_m});
  }
  records::DerivedFlight d;
  d.path = p;
  r.derived = d;
  return r;
}

// The default 600 × 260 size gives the plot rectangle (34, 28) to (586, 244) that the tests below
// rely on; another size moves the expected pixels.
flight::Request flight_request(const ShotRows& rows, const std::vector<std::size_t>& members, std::size_t focus,
                               bool metric = false, float w = 600, float h = 260) {
  flight::Request req;
  req.rows = rows;
  req.members = members;
  req.focus = focus;
  req.width = w;
  req.height = h;
  req.metric = metric;
  return req;
}

TEST(FlightScene, MeasuredShotWithoutPathGetsGroundMarksAndExtents) {
  const ShotRows rows{measured(150, 158, 30)};
  const std::vector<std::size_t> members{0};
  const auto scene = flight::build_scene(flight_request(rows, members, 0));
  EXPECT_EQ(scene.projection.x.d1, 175);  // ceil(158 × 1.06 / 25) × 25
  EXPECT_EQ(scene.projection.y.d1, 40);   // ceil(30 × 1.15 / 20) × 20
  EXPECT_TRUE(scene.traces.empty());
  // The carry mark comes first and the total second; the checks below index them in that order.
  ASSERT_EQ(scene.ground_marks.size(), 2u);
  EXPECT_EQ(scene.ground_marks[0].kind, flight::GroundMark::Carry);
  EXPECT_FLOAT_EQ(scene.ground_marks[0].at.x, scene.projection.x.map(150));
  EXPECT_FLOAT_EQ(scene.ground_marks[1].at.x, scene.projection.x.map(158));
  EXPECT_EQ(scene.ground_marks[1].role, flight::Role::Focus);
  ASSERT_TRUE(scene.marks.carry && scene.marks.total);
  EXPECT_EQ(scene.marks.carry->text, "150");
  EXPECT_EQ(scene.marks.total->text, "158");
  // With no path there is no point on a curve to label, so the apex label is absent although the
  // measured 30 ft still reaches the readings.
  EXPECT_FALSE(scene.marks.apex);
  ASSERT_TRUE(scene.readings);
  EXPECT_EQ(scene.readings->apex, 30);
  EXPECT_EQ(scene.count, 1u);
  EXPECT_EQ(scene.plot, (Rect{{34, 28}, {586, 244}}));

  // A focus that is neither a member nor an auto-chip shot is not drawn.
  const auto outside = flight::build_scene(flight_request(rows, {}, 0));
  EXPECT_FALSE(outside.readings);
  EXPECT_TRUE(outside.ground_marks.empty());
}

TEST(FlightScene, StepsAndMinimumsByUnitsAndShotKind) {
  // Metric heights step by 10 from a minimum of 10; imperial by 20 from 30.
  const ShotRows flat{measured(100)};
  const std::vector<std::size_t> one{0};
  // This row has no apex, so nothing raises the height axis above its minimum. The imperial
  // minimum of 30 is not a multiple of its step of 20, so it is applied without rounding.
  EXPECT_EQ(flight::build_scene(flight_request(flat, one, 0, true)).projection.y.d1, 10);
  EXPECT_EQ(flight::build_scene(flight_request(flat, one, 0, false)).projection.y.d1, 30);

  // Putts only: distance steps of 5 from a minimum of 10.
  ShotRow putt;
  putt.key = "mevo.0";
  putt.launch = records::Launch{};
  records::DerivedFlight d;
  // One flight point and three ground points make a shot that rolls without flying. The ball stops
  // at 3 m, far below the 10 m minimum of the axis.
  d.path = records::FlightPath{{{0, 0, 0, 0}}, {{0, 0, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}}};
  putt.derived = d;
  const auto rolls = flight::build_scene(flight_request({putt}, one, 0, true));
  EXPECT_EQ(rolls.projection.x.d1, 10);
  ASSERT_EQ(rolls.traces.size(), 1u);
  EXPECT_TRUE(rolls.traces[0].roll_only);
  EXPECT_EQ(rolls.traces[0].ends.size(), 1u);  // the rest point only
  EXPECT_FALSE(rolls.marks.apex);
  EXPECT_FALSE(rolls.marks.carry);
  ASSERT_TRUE(rolls.marks.total);
  EXPECT_EQ(rolls.marks.total->text, "3");

  // 600 plot pixels over 300 yards: 2 pixels a yard, the step doubles once.
  const auto wide = flight::build_scene(flight_request({measured(280)}, one, 0, false, 648, 260));
  // 280 × 1.06 is 296.8, which rounds up to 300 in steps of 25.
  EXPECT_EQ(wide.projection.x.d1, 300);
  ASSERT_GE(wide.x_ticks.size(), 2u);
  EXPECT_EQ(wide.x_ticks[1].label, "50");
  // A 25 yard step would put ticks 50 pixels apart; doubled to 50 yards they are 100 apart, giving
  // 0, 50 and so on up to 300.
  EXPECT_EQ(wide.x_ticks.size(), 7u);
}

TEST(FlightScene, FocusedPathMarksApexRoomAndReplay) {
  // Lands after 4 s of a 5 s path (80 %), apex 28 m.
  const ShotRows rows{traced(150, 28, 4, 5)};
  const std::vector<std::size_t> one{0};
  const auto scene = flight::build_scene(flight_request(rows, one, 0, true));
  ASSERT_EQ(scene.traces.size(), 1u);
  const auto& t = scene.traces[0];
  EXPECT_EQ(t.role, flight::Role::Focus);
  EXPECT_EQ(t.ends.size(), 2u);
  ASSERT_TRUE(scene.marks.apex && scene.marks.carry && scene.marks.total);
  EXPECT_EQ(scene.marks.apex->text, "28 m");
  EXPECT_EQ(scene.marks.carry->text, "150");
  // The 150 m carry plus the builder's 10 m of roll.
  EXPECT_EQ(scene.marks.total->text, "160");
  EXPECT_DOUBLE_EQ(scene.marks.carry->time, 4);
  // 35 pixels stay free above the apex.
  EXPECT_GE(scene.marks.apex->at.y - scene.plot.min.y, 35 - 0.01);

  // Progress is a share of the whole path's time: 0.5 × 5 s is 2.5 s, before the landing at 4 s,
  // so the flight is cut part way and no ground is drawn yet.
  const auto half = flight::DrawOn::make(scene, 0.5f);
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ(half->t, 2.5);
  EXPECT_TRUE(half->ground.empty());
  ASSERT_FALSE(half->flight.empty());
  EXPECT_LT(half->flight.back().x, t.flight.points.back().x);
  EXPECT_GT(half->flight.back().x, t.flight.points.front().x);
  const auto done = flight::DrawOn::make(scene, 1.0f);
  // At full progress the replay must equal the static trace point for point, or the picture would
  // jump when the replay ends.
  EXPECT_EQ(done->flight, t.flight.points);
  EXPECT_EQ(done->ground, t.ground.points);
}

TEST(FlightScene, RecentShotsAreCappedAndNeverHovered) {
  ShotRows rows;
  for (int i = 0; i < 250; ++i) {
    // These rows fill indices 0 to 249, 50 more than the cap of 200 recent shots. They belong to
    // s1, while the focus and the member added below belong to s2.
    rows.push_back(measured(100 + i % 50));
    rows.back().block = "s1";
    rows.back().shot_number = static_cast<std::uint32_t>(i + 1);
  }
  rows.push_back(traced(120, 20, 4, 5));  // 250: the focus
  rows.back().block = "s2";
  rows.push_back(traced(140, 25, 4, 5, 3));  // 251: a set member
  rows.back().block = "s2";
  ShotGroups groups;
  groups.sets = {set_of("s1", 1), set_of("s2", 1)};
  groups.session = 1;
  const std::vector<std::size_t> members{250, 251};
  auto req = flight_request(rows, members, 250);
  req.groups = &groups;
  req.recent = true;
  const auto scene = flight::build_scene(req);
  std::vector<std::size_t> recent;
  for (const auto& m : scene.ground_marks)
    if (m.role == flight::Role::Recent) recent.push_back(m.row);
  // std::unique drops adjacent repeats, so a shot with several marks in a row counts once against
  // the cap.
  recent.erase(std::unique(recent.begin(), recent.end()), recent.end());
  ASSERT_EQ(recent.size(), 200u);
  // The cap drops the oldest shots: of rows 0 to 249 the last 200 remain, starting at 50.
  EXPECT_EQ(recent.front(), 50u);

  ASSERT_EQ(scene.traces.size(), 2u);
  // The member is row 251 and the focus row 250, yet the member's trace comes first, so the traces
  // do not follow row order.
  const auto& member = scene.traces[0];
  EXPECT_EQ(member.role, flight::Role::Set);
  // The landing point within 8 pixels wins even over a closer line.
  const Point land = member.ends[0];
  EXPECT_EQ(flight::hit(scene, {land.x + 6, land.y}), 251u);
  // A recent mark is never hovered.
  const auto& faint = std::ranges::find_if(scene.ground_marks, [](auto& m) { return m.role == flight::Role::Recent; });
  // The check asks only that the faint shot itself is not returned; a nearby member or focus may
  // still be found there.
  EXPECT_NE(flight::hit(scene, faint->at), faint->row);
  // Along the member's line, away from any end.
  const Point mid = member.flight.points[member.flight.points.size() / 2];
  EXPECT_EQ(flight::hit(scene, {mid.x, mid.y + 3}), 251u);
}

TEST(FlightScene, MarksAvoidEachOtherAndTooltipsPreferDerived) {
  flight::Marks marks;
  marks.carry = flight::Mark{"150", {300, 200}, 0};
  marks.total = flight::Mark{"152", {304, 200}, 0};
  marks.apex = flight::Mark{"30 ft", {302, 180}, 0};
  // A fixed 8 × 16 pixels per character replaces real font metrics. "150" measures 24 × 16, and
  // padding of 3 at each side and 1 above and below makes the 30 × 18 box.
  const auto measure = [](const std::string& text) { return Point{8.0f * static_cast<float>(text.size()), 16}; };
  const auto boxes = flight::layout_marks(marks, Rect{{34, 28}, {586, 244}}, measure);
  ASSERT_TRUE(boxes.carry && boxes.total && boxes.apex);
  // The total box is 30 × 18 around (304, 193); the carry box moved up by 23.
  EXPECT_FLOAT_EQ(boxes.total->min.y, 184);
  // The shift of 23 is the box height of 18 plus a gap of 5, so the carry box ends at 179, just
  // above the total box's top at 184.
  EXPECT_FLOAT_EQ(boxes.carry->min.y, 184 - 23);
  // The apex box sits 5 above the higher top.
  EXPECT_FLOAT_EQ(boxes.apex->max.y, 184 - 23 - 5);
  // A box past the plot's right edge is moved back inside.
  flight::Marks edge;
  // Centred on 584, the 30 pixel box would reach 599; it has to move left by 13 to end at 586.
  edge.total = flight::Mark{"158", {584, 200}, 0};
  EXPECT_FLOAT_EQ(flight::layout_marks(edge, Rect{{34, 28}, {586, 244}}, measure).total->max.x, 586);

  ShotRow row = measured(150, 158, 30);
  row.shot_number = 12;
  row.club_selected = Club::Iron7;
  records::DerivedFlight d;
  // 140 m is 153 yards, so the tooltip shows whether the derived carry replaces the measured 150.
  // Total and apex have no derived value here and come from the measured flight.
  d.carry_distance = Distance::Meters(140);
  row.derived = d;
  EXPECT_EQ(flight::tooltip(row, "Mevo", false), "#12 · Mevo · 7I\ncarry 153 yd · total 158 yd · apex 30 ft");
  // An empty row drops the device, club and distance parts together with their separators, leaving
  // just the number.
  EXPECT_EQ(flight::tooltip(ShotRow{}, std::nullopt, true), "#0");
}

// With carry set the chart places a shot at its landing point, otherwise at its resting point. The
// 300 × 260 size fixes the plot at (30, 6) to (290, 244).
dispersion::Request dispersion_request(const ShotRows& rows, const std::vector<std::size_t>& members,
                                       std::optional<std::size_t> focus, bool carry = true) {
  dispersion::Request req;
  req.rows = rows;
  req.members = members;
  req.focus = focus;
  req.width = 300;
  req.height = 260;
  req.carry = carry;
  return req;
}

ShotRow landing(double carry_yd, double offline_yd, std::string device = "mevo.0") {
  ShotRow r = measured(carry_yd, {}, {}, std::move(device));
  r.flight->carry_offline = Distance::Yards(offline_yd);
  return r;
}

TEST(DispersionScene, EndsFromDistancesOrTrace) {
  auto e = dispersion::ends(landing(200, 10), false);
  ASSERT_TRUE(e.landing);
  EXPECT_DOUBLE_EQ(e.landing->first, 10);
  // Carry is the straight line to the landing point, so the downrange part is the other side of a
  // right triangle: 200 long and 10 offline leaves about 199.75.
  EXPECT_DOUBLE_EQ(e.landing->second, std::sqrt(200.0 * 200 - 100));
  EXPECT_FALSE(e.rest);
  // An offline distance greater than the carry would put a negative number under the root (25 −
  // 64); downrange becomes 0 and the offline value is kept.
  e = dispersion::ends(landing(5, 8), false);
  EXPECT_EQ(*e.landing, (dispersion::WorldPoint{8, 0}));

  // A trace of one flight and one ground point is no path: the distances count.
  ShotRow short_trace = landing(100, 0);
  records::DerivedFlight d;
  // Were this trace used, the landing would be about 1 m out instead of the measured 100 yards.
  d.path = records::FlightPath{{{0, 1, 1, 1}}, {{1, 2, 0, 2}}};
  short_trace.derived = d;
  EXPECT_DOUBLE_EQ(dispersion::ends(short_trace, false).landing->second, 100);

  // Trace points stay metres in the metric view and become yards otherwise.
  const ShotRow t = traced(100, 20, 4, 5, 2);
  EXPECT_DOUBLE_EQ(dispersion::ends(t, true).landing->second, 100);
  EXPECT_NEAR(dispersion::ends(t, false).landing->second, 109.36, 0.01);
  EXPECT_EQ(dispersion::ends(t, true).roll.size(), 5u);
  EXPECT_TRUE(dispersion::plottable(t, false));
  // This row has a landing but no resting point, so it cannot be placed when the resting point is
  // asked for.
  EXPECT_FALSE(dispersion::plottable(landing(100, 0), false));
}

TEST(DispersionScene, ViewExtentsAndFarShots) {
  // Nothing to plot: 15 wide and 50 deep, widened to the plot's shape.
  const auto empty = dispersion::build_scene(dispersion_request({}, {}, std::nullopt));
  EXPECT_FALSE(empty.shows_set());
  EXPECT_EQ(empty.plot, (Rect{{30, 6}, {290, 244}}));
  EXPECT_GE(empty.projection.x.d1, 15 - 1e-9);
  EXPECT_GE(empty.projection.y.d1, 50 - 1e-9);
  // Fitting the plot's shape may enlarge one axis but not both: at least one keeps its minimum.
  // The 1e-9 allows for rounding.
  EXPECT_TRUE(empty.projection.x.d1 == 15 || std::abs(empty.projection.y.d1 - 50) < 1e-9);

  // A shot 3000 yards out is drawn but does not widen the view.
  const ShotRows rows{landing(150, 5), landing(3000, 0)};
  const std::vector<std::size_t> members{0, 1};
  const auto far = dispersion::build_scene(dispersion_request(rows, members, 0));
  EXPECT_LE(far.projection.y.d1, 2175);
  EXPECT_EQ(far.points.size(), 2u);
  // Rings: the lateral ticks leave out 0 and show absolute values.
  for (const auto& tick : far.ticks) {
    EXPECT_NE(tick.label, "0");
    EXPECT_EQ(tick.label.find('-'), std::string::npos);
  }
  for (const auto& ring : far.rings) {
    // 49 points make 48 line segments along the arc.
    EXPECT_EQ(ring.arc.size(), 49u);
    if (ring.label) {
      // A labelled ring has a radius greater than the view's sideways extent; the label text is
      // parsed back to a number to check that.
      EXPECT_GT(std::stod(ring.label->first), far.projection.x.d1);
    }
  }
}

// The focused shot is a dot, a path and part of the view only when it
// belongs in the chart: an auto-chip shot or one of the set's members.
TEST(DispersionScene, AFocusedShotOutsideTheSetIsNotDrawn) {
  // The third shot carries 300 m, about 328 yards, while the others stay near 160. If it counted
  // towards the view, the depth could not stay below 300 in either unit.
  const ShotRows rows{landing(150, 5), landing(160, -5), traced(300, 20, 5, 7, 40)};
  auto focus_dots = [](const dispersion::Scene& scene) {
    return std::ranges::count(scene.points, dispersion::ScenePoint::Focus, &dispersion::ScenePoint::kind);
  };
  const auto outside = dispersion::build_scene(dispersion_request(rows, {0, 1}, 2));
  EXPECT_EQ(focus_dots(outside), 0);
  EXPECT_FALSE(outside.curves);
  EXPECT_TRUE(outside.roll.empty());
  EXPECT_LT(outside.projection.y.d1, 300);  // the set alone sets the view
  const auto member = dispersion::build_scene(dispersion_request(rows, {0, 1, 2}, 2));
  EXPECT_EQ(focus_dots(member), 1);
  EXPECT_TRUE(member.curves);
}

TEST(DispersionScene, OvalsPerDeviceAndHits) {
  ShotRows rows;
  std::vector<std::size_t> members;
  for (int i = 0; i < 6; ++i) {
    // The two devices alternate, so even rows are mevo.0 and odd rows r10.0. Row 11, the focus
    // used below, is the last r10.0 shot.
    rows.push_back(landing(150 + i * 3, -6 + i * 2.5, "mevo.0"));
    rows.push_back(landing(140 + i * 2, 4 - i * 1.5, "r10.0"));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) members.push_back(i);
  const std::vector<std::string> ids{"mevo.0", "r10.0"};
  auto req = dispersion_request(rows, members, 11);
  req.device_ids = ids;
  const auto two = dispersion::build_scene(req);
  ASSERT_EQ(two.ovals.size(), 2u);
  EXPECT_EQ(two.ovals[0].name, "mevo.0");
  EXPECT_EQ(two.ovals[0].color, 0x34D378u);
  EXPECT_EQ(two.ovals[1].color, 0x9EC4FFu);
  // Six shots per device add up to twelve, so the focused shot is counted in its device's oval
  // too.
  EXPECT_EQ(two.ovals[0].ellipse.count + two.ovals[1].ellipse.count, 12u);
  EXPECT_EQ(two.ovals[0].outline.size(), 48u);
  req.filter.device = "mevo.0";
  const auto one = dispersion::build_scene(req);
  ASSERT_EQ(one.ovals.size(), 1u);
  // With a single device left the oval needs no name, but it keeps the colour it had beside the
  // other one.
  EXPECT_FALSE(one.ovals[0].name);
  EXPECT_EQ(one.ovals[0].color, 0x34D378u);

  // A dot inside an oval wins; the oval's inside away from dots gives the oval.
  const auto& dot = two.points[3];
  const auto h = dispersion::hit(two, dot.at);
  ASSERT_TRUE(std::holds_alternative<dispersion::PointHit>(h));
  EXPECT_EQ(std::get<dispersion::PointHit>(h).row, dot.row);
  // The corner (0, 0) lies outside the plot and away from dots and ovals, so the result holds
  // neither.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(dispersion::hit(two, {0, 0})));
  // A background dot is never hit; the ovals around it are, the last drawn first.
  dispersion::Scene drawn;
  drawn.points.push_back({7, {50, 50}, 0, 0, dispersion::ScenePoint::Background});
  drawn.ovals.resize(2);
  drawn.ovals[0].outline = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  drawn.ovals[1].outline = {{40, 40}, {60, 40}, {60, 60}, {40, 60}};
  // The point (50, 50) is on the background dot and inside both squares; (20, 20) is inside the
  // larger one alone.
  const auto o = dispersion::hit(drawn, {50, 50});
  ASSERT_TRUE(std::holds_alternative<dispersion::OvalHit>(o));
  EXPECT_EQ(std::get<dispersion::OvalHit>(o).index, 1u);
  EXPECT_EQ(std::get<dispersion::OvalHit>(dispersion::hit(drawn, {20, 20})).index, 0u);

  EXPECT_EQ(dispersion::tooltip(rows[0], std::nullopt, false, -6.04), "#0\ncarry 150 yd · offline -6.0 yd");
  dispersion::Oval oval;
  // The values are chosen to show rounding: 152.6 prints as 153, −1.26 as −1.3, 8.04 as 8.0 and
  // 2.46 as 2.5. For a normal pattern in two dimensions, the share inside 2σ is 1 − e^(−2), about
  // 0.865, not the 95 % known from one dimension.
  oval.ellipse = Ellipse{-1.26, 152.6, 8.04, 2.46, 0.3, 6};
  EXPECT_EQ(dispersion::oval_tooltip(oval, "Mevo", false, true, false),
            "Mevo · 6 shots\nmean landing 153 yd · offline -1.3 yd\n2σ ellipse, about 86 % of a normal pattern: 8.0 × "
            "2.5 yd semi-axes");
  EXPECT_NE(dispersion::oval_tooltip(oval, std::nullopt, true, false, true).find("95 % ellipse, about 95 %"),
            std::string::npos);
}

TEST(DispersionScene, BackgroundDotsAreNotHitAndReplayReachesTheEnd) {
  ShotRows rows{landing(100, -10), traced(140, 25, 4, 5, 3)};
  rows[0].block = "s1";
  // The auto-chip key lets this row be drawn as the focus although the member list is empty.
  rows[1].key = "autochip";
  ShotGroups groups;
  groups.sets = {set_of("s1", 0)};
  auto req = dispersion_request(rows, {}, 1, true);
  req.groups = &groups;
  req.recent = true;
  const auto scene = dispersion::build_scene(req);
  // An auto-chip focus shows outside the set, but gets no oval.
  ASSERT_EQ(scene.points.size(), 2u);
  EXPECT_EQ(scene.points[0].kind, dispersion::ScenePoint::Background);
  EXPECT_EQ(scene.points[1].kind, dispersion::ScenePoint::Focus);
  EXPECT_TRUE(scene.ovals.empty());
  EXPECT_FALSE(std::holds_alternative<dispersion::PointHit>(dispersion::hit(scene, scene.points[0].at)));
  ASSERT_TRUE(scene.curves);

  // Carry mode: reached at landing, while the ball still rolls.
  const auto early = dispersion::DrawOn::make(scene, 0.7f);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->reached);
  // The path lasts 5 s and lands at 4 s. Progress 0.7 is 3.5 s, still in the air; 0.81 is 4.05 s,
  // just after landing, so the drawn path already holds some roll beyond the flight's points.
  const auto landed = dispersion::DrawOn::make(scene, 0.81f);
  EXPECT_TRUE(landed->reached);
  EXPECT_GT(landed->path.size(), scene.curves->first.points.size());
  auto total = req;
  total.carry = false;
  const auto rest = dispersion::build_scene(total);
  // With the resting point as the goal, the same 4.05 s is too early, and the dot is reached only
  // when the roll ends at 5 s.
  EXPECT_FALSE(dispersion::DrawOn::make(rest, 0.81f)->reached);
  EXPECT_TRUE(dispersion::DrawOn::make(rest, 1.0f)->reached);
}

}  // namespace
}  // namespace brivane::ui::chart
