/*
 * Checks how measured values are graded against bands of center and spread. A value is converted
 * to the band's unit and expressed as z, its distance from the center in standard deviations; fit,
 * side, direction and wording follow from that. Single values go through grade_value, a Tempo
 * through grade_tempo and a whole SwingReport through grade_report, which also looks at the
 * confidence of the events. GradeContext selects the bands and carries the body scale used for
 * distances.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "harlen/golf/grading.hpp"
#include "harlen/golf/report.hpp"

using namespace harlen::golf;

namespace {

// Dereferences the built-in table without a check, so these tests need that table to load.
const Norms& norms() { return *Norms::builtin(); }

// Only the club is set. The reference stays at its default, which the phrases ending in "than
// tour" below depend on.
GradeContext tour_driver() {
  GradeContext c;
  c.club = ClubClass::Driver;
  return c;
}

}  // namespace

TEST(GolfGrading, ConfidenceFinitenessAndTurnPositions) {
  GradeContext c = tour_driver();
  c.min_confidence = 0.5f;
  // Captures c by reference, so the minimum confidence set above applies to each call.
  auto g = [&](double v, float conf, Position p = Position::top) {
    return norms().grade_value(MetricId::shoulder_tilt, p, v, Unit::degrees, std::nullopt, conf, c);
  };
  EXPECT_FALSE(g(NAN, 1.0f));
  EXPECT_FALSE(g(-38, 0.4f));
  // The minimum is inclusive: 0.5 against a minimum of 0.5 is graded, 0.4 is not.
  EXPECT_TRUE(g(-38, 0.5f));
  // Hip turn is refused at the top although value, unit and confidence are fine; the next test
  // grades the same metric at impact.
  EXPECT_FALSE(norms().grade_value(MetricId::hip_turn, Position::top, -40, Unit::degrees, std::nullopt, 1, c));
  // Wrong unit given for the metric.
  EXPECT_FALSE(norms().grade_value(MetricId::hip_sway, Position::impact, 0.1, Unit::degrees, std::nullopt, 1, c));
  EXPECT_FALSE(norms().grade_value(MetricId::shoulder_tilt, Position::top, -38, Unit::torso, std::nullopt, 1, c));
}

TEST(GolfGrading, HipTurnAtImpactIsShapeLinked) {
  auto g = norms().grade_value(MetricId::hip_turn, Position::impact, -44, Unit::degrees, std::nullopt, 0.9f,
                               tour_driver());
  ASSERT_TRUE(g);
  // The sign of the turn is dropped before grading, so -44 is compared as 44.
  EXPECT_EQ(g->value, 44);
  // With center 38 and SD 5, z is (44 - 38) / 5 = 1.2. The shape offset of 3 puts the fade center
  // at 41 and the draw center at 35, giving (44 - 41) / 5 = 0.6 and (44 - 35) / 5 = 1.8. Only the
  // fade distance is within one SD, so the fit is Fade although the plain z is outside.
  EXPECT_NEAR(g->z, 1.2, 1e-12);
  EXPECT_EQ(g->fade, (Range{41, 5}));
  EXPECT_EQ(g->draw, (Range{35, 5}));
  EXPECT_NEAR(*g->z_fade, 0.6, 1e-12);
  EXPECT_NEAR(*g->z_draw, 1.8, 1e-12);
  EXPECT_EQ(g->fit, Fit::Fade);
  EXPECT_EQ(g->side, Side::High);
  EXPECT_EQ(g->direction, Direction::open);
  EXPECT_FALSE(g->miss);
  EXPECT_EQ(g->fit_word(), "Hip turn more open: fade side");
  EXPECT_FLOAT_EQ(g->confidence, 0.9f);
  // The amateur bands are too wide for their center to say which way.
  GradeContext am = tour_driver();
  am.reference = Reference::amateur;
  EXPECT_FALSE(norms().grade_value(MetricId::hip_turn, Position::impact, 20, Unit::degrees, std::nullopt, 1, am));
  am.club = ClubClass::MidIron;
  EXPECT_FALSE(norms().grade_value(MetricId::hip_turn, Position::impact, 20, Unit::degrees, std::nullopt, 1, am));
}

TEST(GolfGrading, HipSwayNearWithItsMiss) {
  // 6.9 inches measured directly as centimetres.
  auto g = norms().grade_value(MetricId::hip_sway, Position::impact, 0.5, Unit::torso, 6.9 * 2.54, 1,
                               tour_driver());
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->z, 1.45, 1e-9);
  // For this metric the draw band is the higher one, so a high value is closer to draw. Both
  // distances exceed one SD, but 1.075 is still close enough for Near.
  EXPECT_NEAR(*g->z_fade, 1.825, 1e-9);
  EXPECT_NEAR(*g->z_draw, 1.075, 1e-9);
  EXPECT_EQ(g->fit, Fit::Near);
  EXPECT_EQ(g->side, Side::High);
  EXPECT_EQ(g->direction, Direction::toward);
  ASSERT_TRUE(g->miss);
  EXPECT_EQ(g->scale, ScaleKind::measured);
  EXPECT_EQ(g->fit_word(), "Hip sway further toward the target than tour: slide, blocks");
}

TEST(GolfGrading, DownswingTimeAndTempo) {
  const GradeContext c = tour_driver();
  // The ratio is passed separately from the two durations, and the grade uses it as given: the
  // backswing below is three times the downswing even where the ratio says 4.5.
  auto grades = [&](std::uint64_t down_ns, double ratio) {
    return norms().grade_tempo(Tempo{3 * down_ns, down_ns, ratio}, c);
  };
  auto one_sd = grades(200'000'000, 3.0);
  ASSERT_EQ(one_sd.size(), 2u);
  EXPECT_EQ(one_sd[0].measure, Measure{TempoMeasure::tempo_ratio});
  EXPECT_EQ(one_sd[0].fit, Fit::Both);
  EXPECT_EQ(one_sd[0].side, Side::On);
  EXPECT_EQ(one_sd[1].fit, Fit::Both);
  // The results fit a center of 250 ms and an SD of 50 ms: 200 ms gives -1 and 140 ms gives -2.2.
  // Exactly one SD still counts as inside the band.
  EXPECT_NEAR(one_sd[1].z, -1.0, 1e-9);
  EXPECT_FALSE(one_sd[1].fit_word());
  // 2.2 SD low, but the band has no low miss: fine, on the low side.
  auto low = grades(140'000'000, 3.0)[1];
  EXPECT_NEAR(low.z, -2.2, 1e-9);
  EXPECT_EQ(low.fit, Fit::Both);
  EXPECT_EQ(low.side, Side::Low);
  EXPECT_FALSE(low.direction);
  // Slow: far, with the high miss.
  auto slow = grades(400'000'000, 4.5);
  EXPECT_EQ(slow[0].fit, Fit::Far);
  EXPECT_EQ(slow[0].fit_word(), "Tempo more than tour: slow backswing");
  EXPECT_EQ(slow[1].fit_word(), "Downswing time more than tour: slow downswing, loss of speed");
  // A NaN ratio cannot be graded, so one result is left instead of the usual two.
  EXPECT_TRUE(norms().grade_tempo(Tempo{0, 0, NAN}, c).size() == 1);
}

TEST(GolfGrading, DistanceScales) {
  GradeContext c = tour_driver();
  // Centimetres win over any scale.
  c.scale = BodyScale{200, 400, 0.1};
  // 12.7 cm is 5 inches. Going through the scale would have given about 0.79 inches, so the result
  // shows which source was used.
  auto cm = norms().grade_value(MetricId::head_vertical, Position::top, 0.1, Unit::torso, 12.7, 1, c);
  ASSERT_TRUE(cm);
  EXPECT_NEAR(cm->value, 5.0, 1e-12);
  EXPECT_EQ(cm->scale, ScaleKind::measured);
  // The scale's cm_per_px: 200 * 0.1 * 0.1 / 2.54.
  auto px = norms().grade_value(MetricId::head_vertical, Position::top, 0.1, Unit::torso, std::nullopt, 1, c);
  EXPECT_NEAR(px->value, 2.0 / 2.54, 1e-12);
  // An assumed height.
  c.scale = BodyScale{200, 400, std::nullopt};
  auto male = norms().grade_value(MetricId::head_vertical, Position::top, 0.1, Unit::torso, std::nullopt, 1, c);
  ASSERT_TRUE(male);
  // 0.1 of a 200 px torso is 20 px. With 400 px upright standing for 50.976 cm, that is 2.5488 cm,
  // or about 1.0035 inches.
  EXPECT_NEAR(male->value, 50.976 / 400 * 20 / 2.54, 1e-12);
  EXPECT_NEAR(male->value, 1.0035, 1e-4);
  EXPECT_EQ(male->scale, ScaleKind::assumed);
  c.sex = Sex::Female;
  auto female = norms().grade_value(MetricId::pelvis_lift, Position::top, 0.1, Unit::torso, std::nullopt, 1, c);
  EXPECT_NEAR(female->value, 47.232 / 400 * 20 / 2.54, 1e-12);
  // The smaller body constant comes from the sex in the context, and the band found is one for
  // women, not a substitute.
  EXPECT_FALSE(female->sex_fallback);
  c.scale.reset();
  EXPECT_FALSE(norms().grade_value(MetricId::head_vertical, Position::top, 0.1, Unit::torso, std::nullopt, 1, c));
  // With no cm_per_px the conversion has to divide by the upright length, so a length of zero
  // gives no grade.
  c.scale = BodyScale{200, 0.0, std::nullopt};
  EXPECT_FALSE(norms().grade_value(MetricId::head_vertical, Position::top, 0.1, Unit::torso, std::nullopt, 1, c));
}

TEST(GolfGrading, BandShapesAndCenters) {
  // A personal shape-linked band without sub-bands gives nothing.
  auto personal = Norms::from_json(
      R"({"version":1,"bands":[{"metric":"hip_sway","position":"impact","sex":"male","reference":"personal",)"
      R"("center":4,"sd":2,"unit":"inches","shape_offset":1,"sd_source":"proxy","confidence":"low"},)"
      R"({"metric":"hip_sway","position":"top","sex":"male","reference":"personal",)"
      R"("center":4,"sd":2,"unit":"inches","shape_offset":1,"fade":{"center":6,"sd":1},)"
      R"("sd_source":"proxy","confidence":"low","high":{"direction":"toward","tends_to":"slide"}}]})");
  ASSERT_TRUE(personal) << personal.error().message();
  GradeContext c;
  c.reference = Reference::personal;
  // The value sits exactly on the center of 4 inches and is still refused, because the band has a
  // shape offset but neither a fade nor a draw band.
  EXPECT_FALSE(personal->grade_value(MetricId::hip_sway, Position::impact, 0, Unit::torso, 4 * 2.54, 1, c));
  // Only an explicit fade band: inside it, near it, far from it.
  for (auto [inches, fit] : {std::pair{6.5, Fit::Fade}, {7.5, Fit::Near}, {9.5, Fit::Far}}) {
    auto g = personal->grade_value(MetricId::hip_sway, Position::top, 0, Unit::torso, inches * 2.54, 1, c);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->fit, fit) << inches;
    EXPECT_FALSE(g->draw);
    EXPECT_EQ(g->miss.has_value(), fit != Fit::Fade);
  }
  EXPECT_EQ(personal->grade_value(MetricId::hip_sway, Position::top, 0, Unit::torso, 8.5 * 2.54, 1, c)->fit_word(),
            "Hip sway further toward the target than usual: slide");
  // Exactly on the center of a plain band.
  auto on = norms().grade_value(MetricId::shoulder_tilt, Position::top, -38, Unit::degrees, std::nullopt, 1,
                                tour_driver());
  ASSERT_TRUE(on);
  EXPECT_EQ(on->fit, Fit::Both);
  EXPECT_EQ(on->side, Side::On);
  EXPECT_FALSE(on->direction);
  // Inside the band but off center: the side's direction, no word.
  auto in = norms().grade_value(MetricId::shoulder_tilt, Position::top, -36, Unit::degrees, std::nullopt, 1,
                                tour_driver());
  EXPECT_EQ(in->fit, Fit::Both);
  EXPECT_EQ(in->side, Side::On);
  EXPECT_FALSE(in->fit_word());
}

TEST(GolfGrading, TurnWordsAndReports) {
  // Shoulder turn at impact, driver: 30 +- 5, offset 3, low miss closed.
  auto g = norms().grade_value(MetricId::shoulder_turn, Position::impact, 15, Unit::degrees, std::nullopt, 1,
                               tour_driver());
  ASSERT_TRUE(g);
  // The sub-band centers are 33 and 27, so even the nearer one is (15 - 27) / 5 = -2.4 SD away,
  // which is already Far.
  EXPECT_EQ(g->fit, Fit::Far);
  EXPECT_EQ(g->fit_word(), "Shoulder turn less open than tour: shoulders behind, push or hook");

  SwingReport r;
  r.scale = BodyScale{100, 100, std::nullopt};
  Metric sway{MetricId::hip_sway, View::face_on, Unit::torso, {}, std::nullopt, 1};
  sway.values.top = 0.0;
  sway.values.impact = 0.1;
  sway.values.address = 0.3;  // no band at address
  Metric arm{MetricId::lead_arm_angle, View::face_on, Unit::degrees, {}, std::nullopt, 1};
  arm.values.top = 170;
  r.metrics = {arm, sway};
  // The address event is present with full confidence, so the missing grade at address comes from
  // the missing band and not from the event.
  r.events.address = SwingEvent{0, 0, 1.0f};
  r.events.top = SwingEvent{1'000'000'000, 30, 0.9f};
  r.events.impact = SwingEvent{1'300'000'000, 39, 0.8f};
  auto grades = norms().grade_report(r, tour_driver());
  // The lead arm angle has no band and adds nothing; both grades come from the sway.
  ASSERT_EQ(grades.size(), 2u);
  EXPECT_EQ(grades[0].position, Position::top);
  EXPECT_EQ(grades[1].position, Position::impact);
  EXPECT_EQ(grades[1].scale, ScaleKind::assumed);
  // Sway holds values at single moments and none for the swing as a whole.
  EXPECT_FALSE(norms().grade(sway, Position::swing, tour_driver()));
}

// A position whose event was not found, or not with the confidence graded
// values need, is not graded: the values there are no moment of a swing.
TEST(GolfGrading, OnlyPositionsWhoseEventWasFoundAreGraded) {
  SwingReport r;
  r.scale = BodyScale{100, 100, std::nullopt};
  Metric sway{MetricId::hip_sway, View::face_on, Unit::torso, {}, std::nullopt, 1};
  sway.values.top = 0.0;
  sway.values.impact = 0.1;
  r.metrics = {sway};
  auto ctx = tour_driver();
  ctx.min_confidence = 0.5f;
  auto positions = [&](const SwingReport& report) {
    std::vector<Position> out;
    for (const auto& g : norms().grade_report(report, ctx)) out.push_back(g.position);
    return out;
  };
  // Each row gives the two event confidences and the positions that must survive the 0.5 minimum.
  // Exactly 0.5 passes and 0.49 does not, while NaN is treated like an event that was not found.
  struct Case {
    std::optional<float> top, impact;  // the events' confidences; none: not found
    std::vector<Position> graded;
  } cases[] = {
      {1.0f, 1.0f, {Position::top, Position::impact}},
      {0.5f, 0.5f, {Position::top, Position::impact}},
      {0.0f, 7.5e-7f, {}},  // a golfer standing still
      {0.9f, 0.49f, {Position::top}},
      {std::nullopt, 1.0f, {Position::impact}},
      {NAN, 1.0f, {Position::impact}},
  };
  for (const auto& c : cases) {
    auto report = r;
    if (c.top) report.events.top = SwingEvent{1'000'000'000, 30, *c.top};
    if (c.impact) report.events.impact = SwingEvent{1'300'000'000, 39, *c.impact};
    // In a failure message -1 stands for an event that was left out.
    EXPECT_EQ(positions(report), c.graded) << c.top.value_or(-1) << " " << c.impact.value_or(-1);
  }

  // The tempo needs its takeaway, top and impact so.
  SwingEvents events;
  events.takeaway = SwingEvent{500'000'000, 15, 0.9f};
  events.top = SwingEvent{1'000'000'000, 30, 0.9f};
  events.impact = SwingEvent{1'300'000'000, 39, 0.9f};
  EXPECT_TRUE(tempo_found(events, 0.5f));
  for (auto event : {&SwingEvents::takeaway, &SwingEvents::top, &SwingEvents::impact}) {
    // A fresh copy per round keeps the other two events strong, so each refusal is due to one
    // event alone.
    auto weak = events;
    (weak.*event)->confidence = 0.2f;
    EXPECT_FALSE(tempo_found(weak, 0.5f));
    (weak.*event).reset();
    EXPECT_FALSE(tempo_found(weak, 0.5f));
  }
}
