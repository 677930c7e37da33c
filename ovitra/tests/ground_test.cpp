// The ground: hops, slide and roll until the ball rests, the limits, and
// the contact integrator's building blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ovitra/aero.hpp"
#include "ovitra/contact.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"

namespace {

using namespace ovitra;

// Puts balls on a surface with settle and checks the bounces, slides and rolls it returns against
// mechanics worked out by hand. A landing state first bounces, then either hops again or stays
// down, where it slides until the slip is gone and rolls to rest. Surfaces come from presets or
// from custom, the air from Tour or one of two small models defined here. check_result holds what
// must be true of a whole result, so several settle tests pass theirs through it. Further tests
// call hops_die_out, lock_rolling and contact_step directly.
constexpr double kR = 0.021335;
constexpr double kK = 0.4;
constexpr double kG = 9.80665;

// Spin z of -v / kR cancels the forward speed at the contact point, so the ball starts without
// slip: 1.83 m/s needs -85.8 rad/s. Backspin is therefore positive z. spin_y turns about the
// vertical through the contact and adds no slip.
BallState rolling(double v, double spin_y = 0) { return BallState{0, {0, 0, 0}, {v, 0, 0}, {0, spin_y, -v / kR}}; }

Surface custom(double e, double rr, double plowing, double friction = 0.2) {
  return Surface{.restitution = Restitution::fixed(e),
                 .roll_speed_scale = std::nullopt,
                 .friction = friction,
                 .rolling_resistance = rr,
                 .contact_angle_scale = 1,
                 .pivot_arm = 0.001,
                 .impact_loss = 0,
                 .plowing = plowing};
}

// No air at all.
class Airless final : public AeroModel {
 public:
  // Gravity is no part of this value: the 200 bounces in Limits need the ball to fall although
  // this returns zero.
  Vec3 acceleration(const BallState&, double) const override { return {}; }
  Vec3 spin_after(const BallState& s, double) const override { return s.spin; }
  double radius_m() const override { return kR; }
  double inertia_factor() const override { return kK; }
};

// Drag and lift of a tour ball plus a steady push along +x.
class Pushed final : public AeroModel {
 public:
  Vec3 acceleration(const BallState& s, double h) const override { return tour_.acceleration(s, h) + Vec3{20, 0, 0}; }
  Vec3 spin_after(const BallState& s, double t) const override { return tour_.spin_after(s, t); }
  double radius_m() const override { return kR; }
  double inertia_factor() const override { return kK; }

 private:
  Tour tour_{1.225};
};

TEST(GroundSettle, RollFromTheStimpSpeedMatchesTheGreenSpeed) {
  const Tour tour;
  Surface scaled = Surface::green();
  scaled.roll_speed_scale = 2.5;
  struct Case {
    std::string name;
    Surface surface;
  };
  const Case cases[] = {{"fairway", Surface::fairway()},
                        {"green", Surface::green()},
                        {"green at 12 ft", Surface::green().with_stimp(12)},
                        {"fairway at 4 ft", Surface::fairway().with_stimp(4)},
                        {"speed scale", scaled}};
  for (const auto& c : cases) {
    // 1.83 m/s is the start speed behind stimp_feet, so the full roll in metres must equal that
    // reading times 0.3048. This ties the stepwise integration to the separately computed green
    // speed.
    const GroundResult r = c.surface.settle(rolling(1.83), tour);
    EXPECT_EQ(r.end, GroundEnd::AtRest) << c.name;
    EXPECT_NEAR(r.final_state.pos.x, c.surface.stimp_feet() * 0.3048, 1e-4) << c.name;
    EXPECT_EQ(r.final_state.vel, (Vec3{0, 0, 0})) << c.name;
    ASSERT_EQ(r.impacts.size(), 1u) << c.name;
    EXPECT_EQ(r.points.front().phase, GroundPhase::Roll) << c.name;
    EXPECT_EQ(r.points.back().phase, GroundPhase::Roll) << c.name;
  }
}

TEST(GroundSettle, RollOnFairwayFromOneMetrePerSecond) {
  const GroundResult r = Surface::fairway().settle(rolling(1), Tour());
  EXPECT_EQ(r.end, GroundEnd::AtRest);
  EXPECT_EQ(r.final_state.vel, (Vec3{0, 0, 0}));
  EXPECT_EQ(r.points.back().phase, GroundPhase::Roll);
  // 1.4 x the integral of v / (mu g + plowing v) from 0 to 1.
  const double a = 0.0955 * kG;
  // p is plowing times the start speed of 1 m/s over mu g: 0.36 / 0.9365 = 0.384. The integral is
  // then a / 0.36^2 x (p - ln(1 + p)) = 0.427 m. The factor 1.4 is 1 + kK, because the resistance
  // must also take the energy held in the spin, which gives 0.598 m.
  const double p = 0.36 / a;
  EXPECT_NEAR(r.final_state.pos.x, a / (0.36 * 0.36) * (p - std::log1p(p)) * 1.4, 1e-4);
}

// The invariants of every ground result.
void check_result(const GroundResult& r, const std::string& name) {
  // An ASSERT in this helper returns from the helper alone, not from the test that called it. Both
  // vectors must hold something before back() is read below.
  ASSERT_FALSE(r.points.empty()) << name;
  ASSERT_FALSE(r.impacts.empty()) << name;
  EXPECT_EQ(r.points.back().state, r.final_state) << name;
  std::vector<double> impact_times;
  for (std::size_t i = 0; i < r.impacts.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(r.impacts[i].t, r.impacts[i - 1].t) << name;
    }
    impact_times.push_back(r.impacts[i].t);
  }
  const auto is_take_off = [&](double t) {
    for (double x : impact_times) {
      if (x == t) return true;
    }
    return false;
  };
  bool on_ground = false;
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    const GroundPoint& p = r.points[i];
    if (p.phase == GroundPhase::Air) {
      EXPECT_FALSE(on_ground) << name << " point " << i;
      EXPECT_GE(p.state.pos.y, -1e-9) << name << " point " << i;
    } else {
      // The first contact point still holds the velocity of the last bounce, which may point
      // slightly upward, so height 0 is demanded from the second contact point on.
      if (!on_ground) {
        // The first contact point is where the last bounce left the ball.
        EXPECT_EQ(p.state.t, r.impacts.back().t) << name;
        EXPECT_EQ(p.state.vel, r.impacts.back().vel_out) << name;
        EXPECT_EQ(p.state.spin, r.impacts.back().spin_out) << name;
      } else {
        EXPECT_EQ(p.state.pos.y, 0) << name << " point " << i;
      }
      on_ground = true;
    }
    if (i == 0) continue;
    const GroundPoint& q = r.points[i - 1];
    EXPECT_GE(p.state.t, q.state.t) << name << " point " << i;
    if (q.phase == GroundPhase::Roll) {
      EXPECT_EQ(p.phase, GroundPhase::Roll) << name << " point " << i;
    }
    const bool last = i + 1 == r.points.size();
    const bool new_hop = p.phase == GroundPhase::Air && is_take_off(p.state.t);
    // Points of one phase lie at least 0.01 s apart. Exempt are the last point, which marks the
    // end whenever it comes, and a take-off, which may follow soon after the last sample of the
    // previous hop.
    if (p.phase == q.phase && !last && !new_hop) {
      EXPECT_GE(p.state.t - q.state.t, 0.01 - 1e-9) << name << " point " << i;
    }
  }
}

TEST(GroundSettle, ResultsHoldTogether) {
  const Tour tour;
  struct Case {
    std::string name;
    BallState landing;
  };
  const Case landings[] = {
      {"drive", {7.34, {259, 0, 0}, {21.6, -18.8, 0}, {0, 0, 210}}},
      {"sliced drive", {6.7, {222, 0, 36}, {20, -17.5, 3}, {-3, -70, 200}}},
      {"wedge", {5.64, {120, 0, 0}, {15.2, -17.6, 0}, {0, 0, 777}}},
      {"chip", {2.04, {28, 0, 0}, {9, -6, 0}, {0, 0, 300}}},
      {"vertical drop", {1, {0, 0, 0}, {0, -12, 0}, {0, 0, 0}}},
      {"skid without spin", {0, {0, 0, 0}, {8, -0.2, 0}, {0, 0, 0}}},
      {"low hop", {0, {0, 0, 0}, {3, -0.7, 1}, {0, 0, 0}}},
      {"backspun skid", {0, {0, 0, 0}, {1, 0, 0}, {0, 0, 300}}},
  };
  for (const Surface& surface : {Surface::fairway(), Surface::green(), Surface::firm_green()}) {
    for (const auto& c : landings) {
      const GroundResult r = surface.settle(c.landing, tour);
      EXPECT_EQ(r.end, GroundEnd::AtRest) << c.name;
      check_result(r, c.name);
    }
  }
}

TEST(GroundSettle, SmallBouncesMakeNoHop) {
  // Leaving at less than sqrt(2 g 0.005) = 0.313 m/s upward.
  const BallState landing{0, {}, {1.5, -0.35, 0}, {0, 0, 0}};
  // Checks the premise first: about half of 0.35 m/s comes back up, well inside 0.1 to 0.313.
  // Without this, a changed surface could let the test pass with no rebound or fail for a real
  // hop.
  const BallState off = impact(landing, GroundPlane{Surface::green(), {0, 1, 0}}, Tour());
  ASSERT_GT(off.vel.y, 0.1);
  ASSERT_LT(off.vel.y, std::sqrt(2 * kG * 0.005));
  const GroundResult r = Surface::green().settle(landing, Tour());
  EXPECT_EQ(r.impacts.size(), 1u);
  for (const auto& p : r.points) EXPECT_NE(p.phase, GroundPhase::Air);
  EXPECT_EQ(r.points.front().phase, GroundPhase::Slide);
  EXPECT_EQ(r.points.back().phase, GroundPhase::Roll);
}

TEST(GroundSettle, BackspinDrawsTheBallBack) {
  // The contact point slips forward at 1 + 300 x kR = 7.4 m/s. Friction works against that until
  // the ball rolls, which without plowing would be at (1 - 0.4 x 6.4) / 1.4 = -1.1 m/s, so it
  // comes to rest behind its start.
  const GroundResult r = Surface::fairway().settle(BallState{0, {}, {1, 0, 0}, {0, 0, 300}}, Tour());
  EXPECT_EQ(r.end, GroundEnd::AtRest);
  EXPECT_LT(r.final_state.pos.x, 0);
}

TEST(GroundSettle, HopsOfAVerticalDrop) {
  // e = 0.5: take-offs at about 5, 2.5, 1.25 and 0.62 m/s; the fifth bounce
  // stays under the least hop.
  const GroundResult r = custom(0.5, 0.05, 0.2).settle(BallState{0, {}, {0, -10, 0}, {}}, Tour());
  ASSERT_EQ(r.impacts.size(), 5u);
  double up = 5;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(r.impacts[i].vel_out.y, up, 0.02 * up) << i;
    EXPECT_NEAR(r.impacts[i + 1].t - r.impacts[i].t, 2 * r.impacts[i].vel_out.y / kG, 0.02) << i;
    EXPECT_NEAR(r.impacts[i + 1].pos.y, 0, 1e-9) << i;
    up /= 2;
  }
  // Without air the fifth take-off would be 10 / 32 = 0.3125 m/s, just under the limit of 0.3132;
  // drag lowers it further.
  EXPECT_LT(r.impacts[4].vel_out.y, std::sqrt(2 * kG * 0.005));
  EXPECT_EQ(r.points.front().phase, GroundPhase::Air);
  EXPECT_EQ(r.end, GroundEnd::AtRest);
  check_result(r, "drop");
}

TEST(GroundSettle, AHopThatGainsEnergyIsTakenBack) {
  // Pushed along in the air, the hop would come down faster than it left.
  const Pushed pushed;
  const BallState drop{0, {}, {0, -3, 0}, {}};
  // The bounce costs 4.5 - 3.645 = 0.855 J/kg, while the push adds about 11 m/s or 60 J/kg during
  // the 0.55 s hop. The hop is therefore dropped with its points and its landing, and the first
  // contact point keeps the 2.7 m/s upward.
  const GroundResult r = custom(0.9, 0.05, 0.2).settle(drop, pushed);
  ASSERT_EQ(r.impacts.size(), 1u);
  for (const auto& p : r.points) EXPECT_NE(p.phase, GroundPhase::Air);
  EXPECT_NEAR(r.points.front().state.vel.y, 2.7, 1e-9);
  check_result(r, "pushed");
}

TEST(HopsDieOut, Acceptance) {
  const Tour tour;
  const BallState before{0, {}, {0, -3, 0}, {}};
  const BallState off{0, {}, {0, 2.7, 0}, {}};
  // Landing slower than it left: always a hop.
  EXPECT_TRUE(hops_die_out(before, off, BallState{1, {}, {0, -2.6, 0}, {}}, tour, 0.005));
  EXPECT_TRUE(hops_die_out(before, off, BallState{1, {}, {0, -2.7, 0}, {}}, tour, 0.005));
  // Faster: only when the bounce took more than the air gave, by g x 5 mm.
  const double lost = 4.5 - 0.5 * 2.7 * 2.7;
  const auto landing_with_gain = [](double gain) {
    return BallState{1, {}, {0, -std::sqrt(2.7 * 2.7 + 2 * gain), 0}, {}};
  };
  EXPECT_TRUE(hops_die_out(before, off, landing_with_gain(lost - kG * 0.005 - 1e-9), tour, 0.005));
  EXPECT_FALSE(hops_die_out(before, off, landing_with_gain(lost - kG * 0.005 + 1e-9), tour, 0.005));
  // Spin energy counts.
  const BallState spinning{0, {}, {0, -3, 0}, {0, 0, 1000}};
  // 0.4 x kR^2 / 2 x 1000^2 gives 91 J/kg of spin, which off no longer has, so a gain of 1.855 is
  // far below the loss.
  EXPECT_TRUE(hops_die_out(spinning, off, landing_with_gain(lost + 1), tour, 0.005));
}

TEST(GroundSettle, Limits) {
  const Tour tour;
  // Bounce count: the last bounce is recorded and the ball ends in the air.
  for (std::uint64_t limit : {0u, 1u, 3u}) {
    GroundPhysics physics = GroundPhysics::of(custom(0.9, 0.05, 0.2));
    physics.max_impacts = limit;
    const GroundResult r = physics.settle(BallState{0, {}, {0, -10, 0}, {}}, tour);
    EXPECT_EQ(r.end, GroundEnd::ImpactLimit) << limit;
    // A limit of 0 still yields one impact, the landing, and the ball ends with the velocity of
    // that bounce, not flown any further.
    EXPECT_EQ(r.impacts.size(), std::max<std::uint64_t>(limit, 1)) << limit;
    EXPECT_EQ(r.points.back().phase, GroundPhase::Air) << limit;
    EXPECT_EQ(r.final_state.vel, r.impacts.back().vel_out) << limit;
  }
  // The default: 200 bounces of a ball that keeps its energy.
  const GroundResult lively = custom(1.0, 0.05, 0.2, 0).settle(BallState{0, {}, {0, -1, 0}, {}}, Airless());
  // Friction 0, e = 1 and no air keep the ball at 1 m/s. A hop lasts 0.204 s, so 200 bounces take
  // about 41 s and the count is reached well before the 120 s limit.
  EXPECT_EQ(lively.end, GroundEnd::ImpactLimit);
  EXPECT_EQ(lively.impacts.size(), 200u);

  // Time: a very long roll is cut at 120 s.
  const GroundResult endless = custom(0.5, 0, 0).settle(rolling(1), tour);
  EXPECT_EQ(endless.end, GroundEnd::TimeLimit);
  EXPECT_NEAR(endless.final_state.t, 120, 1e-9);
  EXPECT_NEAR(endless.final_state.pos.x, 120, 1e-6);
  EXPECT_EQ(endless.points.back().phase, GroundPhase::Roll);
  EXPECT_NEAR(static_cast<double>(endless.points.size()), 12001, 2);
  check_result(endless, "endless roll");

  // Time, in the air.
  GroundPhysics short_time = GroundPhysics::of(custom(0.5, 0.05, 0.2));
  // max_time counts from the landing, not from zero: a ball landing at t = 2 is cut at 2.3. By
  // then it has risen about 5 x 0.3 - g x 0.3^2 / 2 = 1.06 m.
  short_time.max_time = 0.3;
  const GroundResult hop = short_time.settle(BallState{2, {}, {0, -10, 0}, {}}, tour);
  EXPECT_EQ(hop.end, GroundEnd::TimeLimit);
  EXPECT_EQ(hop.impacts.size(), 1u);
  EXPECT_NEAR(hop.final_state.t, 2.3, 1e-9);
  EXPECT_GT(hop.final_state.pos.y, 1);
  EXPECT_EQ(hop.points.back().phase, GroundPhase::Air);
  EXPECT_GT(hop.points.back().state.t, hop.points[hop.points.size() - 2].state.t);
  check_result(hop, "cut hop");
}

TEST(GroundSettle, SpinAboutTheVerticalRunsDownSteadily) {
  // Pivot arm times weight is the braking moment; divided by the moment of inertia, both per unit
  // mass, it gives 53.9 rad/s^2. The 30 rad/s are gone after 0.56 s and the 40 rad/s after 0.74 s.
  const double rate = 0.001 * kG / (kK * kR * kR);
  struct Case {
    const char* name;
    BallState landing;
  };
  const Case cases[] = {
      {"rolling", rolling(1.83, 30)},
      {"rolling, other way", rolling(1.83, -30)},
      {"sliding", BallState{0, {}, {3, 0, 0}, {0, -40, 0}}},
  };
  for (const auto& c : cases) {
    const GroundResult r = Surface::green().settle(c.landing, Tour());
    const double w0 = c.landing.spin.y;
    for (const auto& p : r.points) {
      // Clamped at zero from either side, since the braking may stop the spin but not turn it
      // round. p.state.t is elapsed time because the landings start at 0.
      const double expected = w0 > 0 ? std::max(w0 - rate * p.state.t, 0.0) : std::min(w0 + rate * p.state.t, 0.0);
      EXPECT_NEAR(p.state.spin.y, expected, 1e-9) << c.name << " at " << p.state.t;
    }
    EXPECT_EQ(r.final_state.spin.y, 0) << c.name;
  }
}

TEST(GroundSettle, EndsOnAnyInput) {
  const Tour tour;
  const double nan = std::nan("");
  const BallState odd[] = {
      {nan, {}, {1, -1, 0}, {}},
      {0, {nan, 0, 0}, {1, -1, 0}, {}},
      {0, {}, {nan, -1, 0}, {}},
      {0, {}, {INFINITY, -1, 0}, {}},
      {0, {}, {1, -1, 0}, {0, 0, INFINITY}},
      {0, {}, {1e200, -1e200, 0}, {}},
  };
  for (const auto& s : odd) {
    const GroundResult r = Surface::fairway().settle(s, tour);
    ASSERT_FALSE(r.points.empty());
    const BallState& last = r.points.back().state;
    // Compares bytes because NaN is unequal to itself, so == would fail on states that are the
    // same.
    EXPECT_EQ(std::memcmp(&last, &r.final_state, sizeof last), 0) << describe(s.vel);
  }
  // A step that cannot advance the time.
  GroundPhysics stuck = GroundPhysics::of(Surface::fairway());
  stuck.max_step = 0;
  // With no progress in time the loop must give up and report TimeLimit instead of running for
  // ever.
  EXPECT_EQ(stuck.settle(rolling(1), tour).end, GroundEnd::TimeLimit);
  stuck.max_step = nan;
  EXPECT_EQ(stuck.settle(BallState{0, {}, {0, -10, 0}, {}}, tour).end, GroundEnd::TimeLimit);
}

TEST(LockRolling, RemovesTheSlipAndKeepsTheMomentAboutTheContact) {
  struct Case {
    Vec3 n, spin, vel;
  };
  const Case cases[] = {
      {{0, 1, 0}, {0, 0, 0}, {3, 0, 0}},
      {{0, 1, 0}, {0, 0, 300}, {1, 0, 0.5}},
      {{0, 1, 0}, {20, -40, -50}, {2, 0.3, -1}},
      {Vec3{0.2, 1, -0.1} / length(Vec3{0.2, 1, -0.1}), {5, 5, 5}, {1, 0, 2}},
  };
  for (const auto& c : cases) {
    const Rolling r = lock_rolling(c.n, c.spin, c.vel, kR, kK);
    const Patch patch{c.n, {}, 0, kR, kK, {}, 0};
    EXPECT_NEAR(patch.slip_speed({{}, r.vel, r.spin}), 0, 1e-12) << describe(c.vel);
    // Angular momentum per unit mass about the contact point: R n x v + k R^2 w.
    const Vec3 before = cross(c.n * kR, c.vel) + c.spin * (kK * kR * kR);
    // The contact force passes through the contact point and so has no moment about it; whatever
    // friction removes the slip, this sum has to stay the same.
    const Vec3 after = cross(c.n * kR, r.vel) + r.spin * (kK * kR * kR);
    EXPECT_NEAR(length(after - before), 0, 1e-12) << describe(c.vel);
  }
}

TEST(ContactStep, SlidingBallLocksAtFiveSevenths) {
  // Flat ground without plowing: a skidding ball without spin starts to roll
  // at v / (1 + k) after |u| / ((1 + k) / k x F).
  const Tour tour;
  const GroundPlane plane{custom(0.5, 0.05, 0, 0.2), {0, 1, 0}};
  const BallState s{1, {}, {2, 0, 0}, {}};
  const ContactStep step = contact_step(plane, s, tour, 10, 0.01, 0.01);
  EXPECT_EQ(step.phase, GroundPhase::Slide);
  EXPECT_TRUE(step.locked);
  // Slip starts at 2 m/s and falls at 3.5 x 0.2 x g = 6.86 m/s^2, so it ends after 0.291 s. The
  // step was allowed 10 s but must stop at that instant, because the ball rolls from there on.
  const double t_lock = 2 / (1.4 / 0.4 * 0.2 * kG);
  EXPECT_NEAR(step.state.t, 1 + t_lock, 1e-12);
  EXPECT_NEAR(step.state.vel.x, 2 / 1.4, 1e-12);
  EXPECT_NEAR(step.state.spin.z, -2 / 1.4 / kR, 1e-9);
  EXPECT_NEAR(step.state.pos.x, (2 + 2 / 1.4) / 2 * t_lock, 1e-12);
  // A step too short to end the slip.
  const ContactStep early = contact_step(plane, s, tour, t_lock / 2, 0.01, 0.01);
  EXPECT_FALSE(early.locked);
  EXPECT_NEAR(early.state.t, 1 + t_lock / 2, 1e-15);
  // Then rolling.
  const ContactStep next = contact_step(plane, step.state, tour, 0.001, 0.01, 0.01);
  EXPECT_EQ(next.phase, GroundPhase::Roll);
}

TEST(ContactStep, SlideWithPlowingLocks) {
  const Tour tour;
  const GroundPlane plane{Surface::fairway(), {0, 1, 0}};
  const Patch probe{{0, 1, 0}, {}, 0, kR, kK, {}, 0};
  for (const BallState& start : {BallState{0, {}, {2, 0, 0}, {}}, BallState{0, {}, {1, 0, 0.3}, {0, 0, 400}}}) {
    BallState s = start;
    double slip = probe.slip_speed({s.pos, s.vel, s.spin});
    int steps = 0;
    bool locked = false;
    // The cap keeps a slide that does not lock from hanging the test. A step may be shorter than
    // 0.001 s when the slip ends inside it.
    while (!locked && steps < 10000) {
      const ContactStep c = contact_step(plane, s, tour, 0.001, 0.01, 0.01);
      EXPECT_EQ(c.phase, GroundPhase::Slide);
      EXPECT_GT(c.state.t, s.t);
      EXPECT_LE(c.state.t, s.t + 0.001 + 1e-15);
      const double now = probe.slip_speed({c.state.pos, c.state.vel, c.state.spin});
      EXPECT_LT(now, slip);
      slip = now;
      locked = c.locked;
      s = c.state;
      ++steps;
    }
    EXPECT_TRUE(locked);
    EXPECT_LT(slip, 1e-12);
  }
  // Plowing takes some speed on top of the five sevenths.
  BallState s{0, {}, {2, 0, 0}, {}};
  for (int i = 0; i < 10000; ++i) {
    const ContactStep c = contact_step(plane, s, tour, 0.001, 0.01, 0.01);
    s = c.state;
    if (c.locked) break;
  }
  EXPECT_LT(s.vel.x, 2 / 1.4);
  EXPECT_GT(s.vel.x, 0.9 * 2 / 1.4);
}

TEST(ContactStep, Slopes) {
  const Tour tour;
  const Surface s = custom(0.5, 0.05, 0.2);
  const auto tilted = [](double deg) {
    const double a = deg * M_PI / 180;
    return Vec3{std::sin(a), std::cos(a), 0};  // falling toward +x
  };
  const BallState still{0, {}, {0, 0, 0}, {0, 0, 0}};
  // Gentle: the rolling resistance holds the ball.
  const ContactStep held = contact_step(GroundPlane{s, tilted(2)}, still, tour, 0.001, 0.01, 0.01);
  EXPECT_EQ(held.phase, GroundPhase::Roll);
  EXPECT_EQ(held.state.vel, (Vec3{0, 0, 0}));
  EXPECT_EQ(held.state.t, 0);
  // Steep: it starts to roll down the slope.
  const ContactStep rolls = contact_step(GroundPlane{s, tilted(10)}, still, tour, 0.001, 0.01, 0.01);
  EXPECT_EQ(rolls.phase, GroundPhase::Roll);
  EXPECT_GT(rolls.state.vel.x, 0);
  const double a = std::sin(10 * M_PI / 180) * kG;
  const double resist = 0.05 * kG * std::cos(10 * M_PI / 180);
  // (1.703 - 0.483) / 1.4 x 0.001 = 0.00087 m/s. Plowing grows with speed and is still far below
  // the 1e-6 margin.
  EXPECT_NEAR(length(rolls.state.vel), (a - resist) / 1.4 * 0.001, 1e-6);
  // Sliding on a slope ends locked too.
  BallState slide{0, {}, {2, 0, 0}, {}};
  bool locked = false;
  for (int i = 0; i < 5000 && !locked; ++i) {
    const ContactStep c = contact_step(GroundPlane{s, tilted(5)}, slide, tour, 0.001, 0.01, 0.01);
    locked = c.locked;
    slide = c.state;
  }
  EXPECT_TRUE(locked);
}

}  // namespace
