// The tour ball's coefficients, its drag and lift, the wind variants and the
// spin decay.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "ovitra/aero.hpp"
#include "ovitra/air.hpp"

namespace {

using namespace ovitra;

TEST(TourCoefficients, WorkedValues) {
  struct Case {
    double s, cd, cl;
  };
  // At S = 0.027 the lift bump is at its peak of 0.0185, on top of 0.0595 from the exponential
  // term. The tolerance of 5e-7 is half a unit in the sixth decimal listed.
  const Case cases[] = {
      {0, 0.1, 0},
      {0.027, 0.141016, 0.078},
      {0.05, 0.169931, 0.102345},
      {0.1, 0.219294, 0.175506},
      {0.2, 0.284364, 0.265212},
      {0.3, 0.325333, 0.311062},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(tour::drag_coefficient(c.s), c.cd, 5e-7) << "S = " << c.s;
    EXPECT_NEAR(tour::lift_coefficient(c.s), c.cl, 5e-7) << "S = " << c.s;
  }
  // Exact equality: a ball without spin must get the base drag and no trace of lift.
  EXPECT_EQ(tour::drag_coefficient(0), 0.1);
  EXPECT_EQ(tour::lift_coefficient(0), 0);
  // Drag rises toward 0.1 + 1.69 x 0.24 for large S; the bump is gone there.
  EXPECT_NEAR(tour::drag_coefficient(1e9), 0.5056, 1e-6);
  EXPECT_NEAR(tour::lift_coefficient(10), 0.359, 1e-12);
}

TEST(TourCoefficients, MatchTheWrittenFormulas) {
  // Evaluated with reciprocals, and the lift bump left out where it is too
  // small to count: the same numbers as the formulas as written.
  for (int i = 0; i <= 100000; ++i) {
    // Covers S from 0 to 0.4, dense enough to cross the point where the bump is dropped.
    const double s = i * 4e-6;
    const double u4 = std::pow(s / 0.027, 4);
    const double cl = 0.359 * (1 - std::exp(-s / 0.149)) + 0.0185 * u4 * std::exp(1 - u4);
    const double cd = 0.1 + 1.69 * s / (1 + s / 0.24);
    ASSERT_NEAR(tour::lift_coefficient(s), cl, 1e-15 * cl + 2e-16) << s;  // 1 - exp cancels near 0
    ASSERT_NEAR(tour::drag_coefficient(s), cd, 1e-15 * cd) << s;
  }
}

TEST(TourCoefficients, DynamicScale) {
  // The scale turns a coefficient into an acceleration: at 70 m/s a drag coefficient of 0.1 slows
  // the ball by about 9.34 m/s^2.
  EXPECT_NEAR(tour::dynamic_scale(1.225, 70), 93.4417, 5e-5);
  EXPECT_NEAR(tour::kArea, std::numbers::pi * tour::kRadius * tour::kRadius, 1e-18);
}

TEST(Tour, Constants) {
  const Tour tour;
  // Reads the constants through the base class, so the virtual functions are what is tested.
  const AeroModel& model = tour;
  EXPECT_EQ(model.radius_m(), 0.021335);
  EXPECT_EQ(model.inertia_factor(), 0.4);
  EXPECT_EQ(model.gravity(), 9.80665);
  EXPECT_EQ(tour.air_density, 1.225);
  EXPECT_TRUE(std::holds_alternative<Wind::None>(tour.wind.kind));
}

// A ball 10 m up at time 0; the tests below pass the matching height of 10 to acceleration.
BallState flying(Vec3 vel, Vec3 spin) { return BallState{0, {0, 10, 0}, vel, spin}; }

TEST(TourAcceleration, NoAirSpeedMeansNoForce) {
  const Tour still(1.225);
  EXPECT_EQ(still.acceleration(flying({0, 0, 0}, {0, 0, 300}), 10), (Vec3{0, 0, 0}));
  // 5e-11 m/s is not zero but must count as no air speed, with an exact zero result despite the
  // spin.
  EXPECT_EQ(still.acceleration(flying({0, 5e-11, 0}, {0, 0, 300}), 10), (Vec3{0, 0, 0}));
  // Drifting with the wind.
  const Tour windy(Wind{Wind::Uniform{{3, 7, -1}}}, 1.225);
  EXPECT_EQ(windy.acceleration(flying({3, 0, -1}, {10, 0, 300}), 10), (Vec3{0, 0, 0}));
}

TEST(TourAcceleration, ZeroSpinIsDragAlone) {
  const Tour tour(1.225);
  const Vec3 a = tour.acceleration(flying({70, 0, 0}, {0, 0, 0}), 10);
  EXPECT_NEAR(a.x, -0.1 * 93.4417, 1e-4);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.z, 0);
}

TEST(TourAcceleration, RifleSpinIsDragAlone) {
  const Tour tour(1.225);
  const Vec3 v{30, 40, 0};  // 50 m/s
  // A unit vector along the flight times 200 rad/s. With the axis parallel to the velocity there
  // is no direction for lift, yet the spin still raises the drag through the spin parameter. The
  // components 30 / 50 and 40 / 50 give the factors 0.6 and 0.8 below.
  const Vec3 spin = v / 50 * 200;
  const Vec3 a = tour.acceleration(flying(v, spin), 10);
  const double s = tour::spin_parameter(200, 50);
  const double drag = tour::drag_coefficient(s) * tour::dynamic_scale(1.225, 50);
  EXPECT_NEAR(a.x, -drag * 0.6, 1e-12);
  EXPECT_NEAR(a.y, -drag * 0.8, 1e-12);
  EXPECT_EQ(a.z, 0);
}

// Lift acts along spin x velocity: (0, 0, 300) x (70, 0, 0) points to +y. The spin is 300 rad/s in
// each case, the tilted one included, so one spin parameter, one drag and one lift serve the whole
// table.
TEST(TourAcceleration, LiftDirections) {
  const Tour tour(1.225);
  const double q = tour::dynamic_scale(1.225, 70);
  const double s = tour::spin_parameter(300, 70);
  const double drag = -tour::drag_coefficient(s) * q;
  const double lift = tour::lift_coefficient(s) * q;
  struct Case {
    const char* name;
    Vec3 spin;
    Vec3 expected;
  };
  const Case cases[] = {
      {"backspin lifts", {0, 0, 300}, {drag, lift, 0}},
      {"topspin pushes down", {0, 0, -300}, {drag, -lift, 0}},
      {"spin along -y (positive sidespin) pushes right", {0, -300, 0}, {drag, 0, lift}},
      {"spin along +y pushes left", {0, 300, 0}, {drag, 0, -lift}},
      // Full strength whatever the angle between axis and flight.
      {"tilted axis", {0, -300 * std::sin(0.3), 300 * std::cos(0.3)}, {drag, lift * std::cos(0.3), lift * std::sin(0.3)}},
  };
  for (const auto& c : cases) {
    const Vec3 a = tour.acceleration(flying({70, 0, 0}, c.spin), 10);
    EXPECT_NEAR(a.x, c.expected.x, 1e-9) << c.name;
    EXPECT_NEAR(a.y, c.expected.y, 1e-9) << c.name;
    EXPECT_NEAR(a.z, c.expected.z, 1e-9) << c.name;
  }
}

// The coefficients depend on spin and speed but not on density, so doubling the density doubles
// each component.
TEST(TourAcceleration, DensityScalesLinearly) {
  const BallState s = flying({50, -10, 3}, {5, -40, 250});
  const Vec3 a1 = Tour(1.0).acceleration(s, 10);
  const Vec3 a2 = Tour(2.0).acceleration(s, 10);
  EXPECT_NEAR(a2.x, 2 * a1.x, 1e-12);
  EXPECT_NEAR(a2.y, 2 * a1.y, 1e-12);
  EXPECT_NEAR(a2.z, 2 * a1.z, 1e-12);
}

TEST(TourAcceleration, NonFiniteInputsFlowThrough) {
  const Tour tour(1.225);
  const double nan = std::nan("");
  EXPECT_TRUE(std::isnan(tour.acceleration(flying({nan, 0, 0}, {0, 0, 300}), 10).x));
  // A NaN spin skips lift but its spin parameter poisons drag.
  const Vec3 a = tour.acceleration(flying({70, 0, 0}, {0, 0, nan}), 10);
  EXPECT_TRUE(std::isnan(a.x));
}

// Two winds that differ in their vertical part alone must give identical accelerations, and
// wind_at itself must return a vertical part of 0.
TEST(TourWind, UniformIgnoresVertical) {
  const Tour a(Wind{Wind::Uniform{{3, 5, 0}}}, 1.225);
  const Tour b(Wind{Wind::Uniform{{3, 0, 0}}}, 1.225);
  const BallState s = flying({40, 10, 2}, {0, -20, 280});
  EXPECT_EQ(a.acceleration(s, 10), b.acceleration(s, 10));
  EXPECT_EQ(wind_at(Wind{Wind::Uniform{{3, 5, -2}}}, {}, 50), (Vec3{3, 0, -2}));
}

TEST(TourWind, PowerLaw) {
  const auto at = [](Vec3 at_10m, double h) { return wind_at(Wind{Wind::PowerLaw{at_10m}}, {0, h, 0}, h); };
  // At most 0.1 m/s: full strength at every height.
  for (double h : {-5.0, 0.0, 3.0, 10.0, 40.0}) {
    // The horizontal speed is hypot(0.06, 0.08) = 0.1, right at the limit. The vertical 7 must not
    // count towards it, or the wind would fall under the power law and vanish on the ground.
    EXPECT_EQ(at({0.06, 7, 0.08}, h), (Vec3{0.06, 0, 0.08})) << h;
  }
  // A moderate wind: as measured at 10 m, stronger above, none on the ground.
  const Vec3 u{4, 1, -3};
  EXPECT_NEAR(at(u, 10).x, 4, 1e-15);
  EXPECT_NEAR(at(u, 10).z, -3, 1e-15);
  EXPECT_EQ(at(u, 10).y, 0);
  // The exponent uses the horizontal speed hypot(4, 3) = 5 and leaves out the vertical 1. It comes
  // to about 0.228, so at 40 m the x part is 4 x 4^0.228, about 5.49.
  const double alpha = 0.37 - 0.0881 * std::log(5.0);
  EXPECT_NEAR(at(u, 40).x, 4 * std::pow(4.0, alpha), 1e-12);
  EXPECT_GT(at(u, 40).x, 4);
  EXPECT_EQ(at(u, 0), (Vec3{0, 0, 0}));
  EXPECT_EQ(at(u, -2), (Vec3{0, 0, 0}));
  // From about 66.7 m/s the exponent is 0: the same at every height.
  for (double h : {-1.0, 0.0, 10.0, 200.0}) {
    EXPECT_EQ(at({70, 0, 0}, h), (Vec3{70, 0, 0})) << h;
  }
}

// A constant wind with a vertical part that records its last arguments. The records are mutable
// because at() is const, and the height starts at -1 so that a call can be told from none.
class Swirl final : public WindField {
 public:
  mutable Vec3 seen_pos;
  mutable double seen_height = -1;
  Vec3 at(const Vec3& pos, double height) const override {
    seen_pos = pos;
    seen_height = height;
    return {1, 2, 3};
  }
};

TEST(TourWind, CustomFieldActsInFull) {
  // The test keeps its own pointer to the field to read the recorded arguments after wind_at has
  // run.
  auto field = std::make_shared<Swirl>();
  const Wind wind{Wind::Custom{field}};
  // Unlike in the uniform and power-law winds, the vertical 2 must come through.
  EXPECT_EQ(wind_at(wind, {5, 6, 7}, 6), (Vec3{1, 2, 3}));
  EXPECT_EQ(field->seen_pos, (Vec3{5, 6, 7}));
  EXPECT_EQ(field->seen_height, 6);
  // The ball moving with the field's wind feels nothing.
  const Tour tour(wind, 1.225);
  EXPECT_EQ(tour.acceleration(BallState{0, {5, 6, 7}, {1, 2, 3}, {0, 0, 100}}, 6), (Vec3{0, 0, 0}));
  // A custom wind without a field counts as calm.
  EXPECT_EQ(wind_at(Wind{Wind::Custom{nullptr}}, {}, 1), (Vec3{0, 0, 0}));
}

TEST(Tour, SpinDecay) {
  const Tour tour;
  // The state's own time of 3 must not matter: the decay depends on the elapsed time passed in.
  const BallState s{3, {}, {}, {10, -20, 300}};
  EXPECT_EQ(tour.spin_after(s, 0), s.spin);
  // The decay rate is 0.04 per second, so 25 s shrink each component by exp(-1), 300 to about
  // 110.4, and the axis keeps its direction.
  const Vec3 w = tour.spin_after(s, 25);
  EXPECT_NEAR(w.x, 10 * std::exp(-1.0), 1e-14);
  EXPECT_NEAR(w.y, -20 * std::exp(-1.0), 1e-14);
  EXPECT_NEAR(w.z, 300 * std::exp(-1.0), 1e-12);
}

TEST(DescribeText, TextForms) {
  // Whole numbers print without a decimal point, and negative zero keeps its sign.
  EXPECT_EQ(describe(Vec3{1, 2.5, -0.0}), "Vec3 { x: 1, y: 2.5, z: -0 }");
  EXPECT_EQ(describe(Wind{}), "None");
  EXPECT_EQ(describe(Wind{Wind::Uniform{{1, 0, 2}}}), "Uniform(Vec3 { x: 1, y: 0, z: 2 })");
  EXPECT_EQ(describe(Wind{Wind::PowerLaw{{0.1, 0, 0}}}), "PowerLaw { at_10m: Vec3 { x: 0.1, y: 0, z: 0 } }");
  // A custom field has no text of its own, so a fixed placeholder stands for it.
  EXPECT_EQ(describe(Wind{Wind::Custom{std::make_shared<Swirl>()}}), "Custom(..)");
}

}  // namespace
