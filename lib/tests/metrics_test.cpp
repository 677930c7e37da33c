// Derived shot metrics and the summary statistics of the shot views.

#include "brivane/metrics.hpp"
#include "brivane/testing/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using brivane::records::ShotMetrics;
using brivane::records::Stats;
using skelder::types::ClubData;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::units::Distance;

using brivane::testing::kNaN;
using brivane::testing::kInf;

Launch spin(std::optional<int> back, std::optional<int> side) {
  Launch l;
  l.backspin_rpm = back;
  l.sidespin_rpm = side;
  return l;
}

TEST(MetricsCompute, SpinFromComponents) {
  struct Case {
    const char* name;
    Launch launch;
    std::optional<std::int32_t> total;
    std::optional<double> axis;
  };
  // These two launches have both components but also one figure of their own. Either figure is
  // enough to stop both derived values.
  Launch with_axis = spin(3000, 500);
  with_axis.spin_axis = 2.0;
  Launch with_total = spin(3000, 500);
  with_total.total_spin_rpm = 3100;
  // The total is the length of the two components: the root of 3000² + 500² is 3041.38, stored as
  // 3041. The axis is the angle whose tangent is 500 / 3000, about 9.46 degrees, with the sign of
  // the side spin. With both at 0 there is a total of 0 but no axis. Two of the largest 32-bit
  // values give about 3.04e9, which does not fit and is held at the largest value.
  const Case cases[] = {
      {"back and side", spin(3000, 500), 3041, 9.462322208025617},
      {"left side spin", spin(3000, -500), 3041, -9.462322208025617},
      {"no spin at all", spin(0, 0), 0, std::nullopt},
      {"only back spin", spin(3000, std::nullopt), std::nullopt, std::nullopt},
      {"only side spin", spin(std::nullopt, 200), std::nullopt, std::nullopt},
      {"own axis, no total", with_axis, std::nullopt, std::nullopt},
      {"own total", with_total, std::nullopt, std::nullopt},
      {"saturated total", spin(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()),
       std::numeric_limits<std::int32_t>::max(), 45.0},
  };
  for (const auto& c : cases) {
    // compute returns nothing when it has no value to give, so an absent result and an absent
    // field count alike here.
    auto m = ShotMetrics::compute(c.launch, std::nullopt, std::nullopt);
    const auto total = m ? m->total_spin_rpm : std::nullopt;
    const auto axis = m ? m->spin_axis : std::nullopt;
    EXPECT_EQ(total, c.total) << c.name;
    EXPECT_EQ(axis, c.axis) << c.name;
  }
}

TEST(MetricsCompute, CurveAgainstTheLaunchDirection) {
  auto flight = [](Distance offline, Distance carry) {
    FlightResult f;
    f.carry_offline = offline;
    f.carry_distance = carry;
    return f;
  };
  auto azimuth = [](std::optional<double> a) {
    Launch l;
    l.launch_azimuth = a;
    return l;
  };
  struct Case {
    const char* name;
    Launch launch;
    FlightResult flight;
    std::optional<double> curve_m;
  };
  // The sideways distance of a straight ball: 150 m of carry at 2 degrees, about 5.24 m. A ball
  // that lands there has not curved.
  const double carry_tan2 = 150.0 * std::tan(2.0 * 0.017453292519943295);
  FlightResult no_offline;
  no_offline.carry_distance = Distance::Meters(150);
  // Curve is carry offline minus carry times the tangent of the azimuth: 10 - 150 * tan(2°) = 10 -
  // 5.238 = 4.762 m. Yards are turned into metres, 0.9144 for each. At 90 and -90 degrees the
  // tangent has no usable value, and a NaN or infinite input leaves no finite result, so these
  // rows give no curve.
  const Case cases[] = {
      {"metres", azimuth(2), flight(Distance::Meters(10), Distance::Meters(150)), 4.761884576237841},
      {"yards", azimuth(2), flight(Distance::Yards(10), Distance::Yards(150)),
       10 * 0.9144 - 150 * 0.9144 * std::tan(2.0 * 0.017453292519943295)},
      {"on the launch line", azimuth(2), flight(Distance::Meters(carry_tan2), Distance::Meters(150)), 0.0},
      {"azimuth 90", azimuth(90), flight(Distance::Meters(10), Distance::Meters(150)), std::nullopt},
      {"azimuth -90", azimuth(-90), flight(Distance::Meters(10), Distance::Meters(150)), std::nullopt},
      {"no azimuth", azimuth(std::nullopt), flight(Distance::Meters(10), Distance::Meters(150)), std::nullopt},
      {"NaN azimuth", azimuth(kNaN), flight(Distance::Meters(10), Distance::Meters(150)), std::nullopt},
      {"no carry offline", azimuth(2), no_offline, std::nullopt},
      {"infinite carry", azimuth(2), flight(Distance::Meters(10), Distance::Meters(kInf)), std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = ShotMetrics::compute(c.launch, c.flight, std::nullopt);
    if (!c.curve_m) {
      EXPECT_TRUE(!m || !m->curve) << c.name;
      continue;
    }
    ASSERT_TRUE(m && m->curve) << c.name;
    EXPECT_EQ(m->curve->unit, skelder::units::DistanceUnit::Meters) << c.name;
    EXPECT_NEAR(m->curve->value, *c.curve_m, 1e-12) << c.name;
  }
  // The worked figure exactly.
  auto m = ShotMetrics::compute(azimuth(2), flight(Distance::Meters(10), Distance::Meters(150)), std::nullopt);
  EXPECT_EQ(m->curve->value, 4.761884576237841);
}

TEST(MetricsCompute, ClubValuesAndAbsentInputs) {
  ClubData club;
  club.face_angle = 2;
  club.path = -3;
  club.dynamic_loft = 15;
  club.attack_angle = -4;
  // Both values are differences: face 2 less path -3 is 5, and loft 15 less attack angle -4 is 19.
  auto m = ShotMetrics::compute(std::nullopt, std::nullopt, club);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->face_to_path, 5.0);
  EXPECT_EQ(m->spin_loft, 19.0);
  EXPECT_FALSE(m->total_spin_rpm || m->spin_axis || m->curve);

  // A reading that carries its own spin loft gets none derived.
  club.spin_loft = 18;
  m = ShotMetrics::compute(std::nullopt, std::nullopt, club);
  EXPECT_EQ(m->face_to_path, 5.0);
  EXPECT_FALSE(m->spin_loft);

  // Non-finite club values give nothing.
  ClubData bad;
  bad.face_angle = kNaN;
  bad.path = 1;
  bad.dynamic_loft = kInf;
  bad.attack_angle = 1;
  // Each pair has one good and one non-finite value; the difference is then non-finite too, and
  // with both dropped nothing is left to return.
  EXPECT_FALSE(ShotMetrics::compute(std::nullopt, std::nullopt, bad));

  // No launch: no spin and no curve, even with a flight and a club.
  FlightResult f;
  f.carry_offline = Distance::Meters(10);
  f.carry_distance = Distance::Meters(150);
  // club still has its own spin loft, so face to path alone keeps this result present.
  m = ShotMetrics::compute(std::nullopt, f, club);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->curve);
  EXPECT_FALSE(m->total_spin_rpm);

  EXPECT_FALSE(ShotMetrics::compute(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(ShotMetrics::compute(Launch{}, FlightResult{}, ClubData{}));
}

TEST(MetricsCompute, IsEmpty) {
  EXPECT_TRUE(ShotMetrics{}.is_empty());
  ShotMetrics only_curve;
  // Zero is a value: only absent fields make the record empty.
  only_curve.curve = Distance::Meters(0);
  EXPECT_FALSE(only_curve.is_empty());
  ShotMetrics only_total;
  only_total.total_spin_rpm = 0;
  EXPECT_FALSE(only_total.is_empty());
}

TEST(MetricsJson, WritesPresentValuesInOrderAndReadsBack) {
  ShotMetrics m;
  EXPECT_EQ(skelder::json::to_json(m), "{}");
  // The fields are set in the reverse of the expected order, so the text shows that the writer's
  // order is fixed.
  m.curve = Distance::Meters(-1.5);
  m.spin_loft = 19;
  m.face_to_path = 5;
  m.spin_axis = 9.5;
  m.total_spin_rpm = 3041;
  const std::string text = skelder::json::to_json(m);
  EXPECT_EQ(text, R"({"total_spin_rpm":3041,"spin_axis":9.5,"face_to_path":5.0,"spin_loft":19.0,"curve":"-1.5m"})");
  auto back = skelder::json::from_text<ShotMetrics>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

TEST(MetricsJson, ReadingRules) {
  struct Case {
    const char* input;
    const char* error;  // empty: reads
  };
  // Unknown keys are skipped and null reads as absent, but a known key given twice is refused. A
  // curve needs text with a unit suffix; neither 3 nor "3" will do.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"curve":"3yd","other":1})", ""},
      {R"({"spin_axis":null})", ""},
      {R"({"curve":3})", "invalid type: integer `3`, expected a string"},
      {R"({"curve":"3"})", "invalid distance \"3\": expected number with suffix (ft, in, m, cm, yd, mm)"},
      {R"({"spin_loft":1,"spin_loft":2})", "duplicate field `spin_loft`"},
      {R"({"total_spin_rpm":1.5})", "invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& c : cases) {
    auto r = skelder::json::from_text<ShotMetrics>(c.input);
    if (std::string(c.error).empty()) {
      // The streamed part runs only when the check fails, so error() is not called on a good
      // result.
      EXPECT_TRUE(r) << c.input << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().message, c.error) << c.input;
    }
  }
  auto r = skelder::json::from_text<ShotMetrics>(R"({"curve":"3yd"})");
  EXPECT_EQ(r->curve, Distance::Yards(3));
}

TEST(MetricsStats, SummaryFigures) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::size_t count;
    double min, max, mean, median;
    std::optional<double> sd;
  };
  // The deviation divides by count - 1: for 1 to 4 the squares add up to 5, and the root of 5 / 3
  // is 1.291. One value therefore has none. For the huge pair the sum overflows, so the mean is
  // infinite, while the median still has to come out as 1.25e308 and so cannot be a plain sum
  // halved.
  const Case cases[] = {
      {"three", {3, 1, 2}, 3, 1, 3, 2, 2, 1.0},
      {"four", {1, 2, 3, 4}, 4, 1, 4, 2.5, 2.5, 1.2909944487358056},
      {"single", {5}, 1, 5, 5, 5, 5, std::nullopt},
      {"NaN and infinities dropped", {kNaN, 4, kInf, 2, -kInf}, 2, 2, 4, 3, 3, std::sqrt(2.0)},
      {"huge pair", {1e308, 1.5e308}, 2, 1e308, 1.5e308, kInf, 1.25e308, std::nullopt},
  };
  for (const auto& c : cases) {
    for (int form = 0; form < 2; ++form) {
      auto s = form == 0 ? Stats::of(c.values) : Stats::of(std::span<const double>(c.values));
      ASSERT_TRUE(s) << c.name;
      EXPECT_EQ(s->count, c.count) << c.name;
      EXPECT_EQ(s->min, c.min) << c.name;
      EXPECT_EQ(s->max, c.max) << c.name;
      EXPECT_EQ(s->mean, c.mean) << c.name;
      EXPECT_EQ(s->median, c.median) << c.name;
      // Deviations from an infinite mean give no usable figure, so the nullopt in that row is a
      // filler and is not compared.
      if (std::string(c.name) != "huge pair") {
        EXPECT_EQ(s->std_dev, c.sd) << c.name;
      }
    }
  }
}

TEST(MetricsStats, NoFiniteValueGivesNothing) {
  EXPECT_FALSE(Stats::of(std::vector<double>{}));
  EXPECT_FALSE(Stats::of(std::vector<double>{kNaN, kInf, -kInf}));
  const std::vector<double> only_nan{kNaN};
  EXPECT_FALSE(Stats::of(std::span<const double>(only_nan)));
}

TEST(MetricsStats, NegativeZeroSortsFirstAndSumStartsAtNegativeZero) {
  // 0.0 and -0.0 compare equal, so the order needs a rule that looks at the sign, and the checks
  // use signbit.
  auto s = Stats::of(std::vector<double>{0.0, -0.0});
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::signbit(s->min));
  EXPECT_FALSE(std::signbit(s->max));
  // 0.0 + -0.0 is 0.0, so a sum started at 0.0 would lose the sign; it has to start at -0.0.
  auto z = Stats::of(std::vector<double>{-0.0});
  EXPECT_TRUE(std::signbit(z->mean));
  EXPECT_TRUE(std::signbit(z->median));
}

}  // namespace
