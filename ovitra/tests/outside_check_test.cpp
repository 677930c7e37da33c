// The flight checked from outside: the same equations of motion integrated
// by SciPy's adaptive solver at tight tolerances, with the spin decaying
// continuously, must give our carry, apex, flight time and offline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "brivane/testing/python.hpp"
#include "ovitra/aero.hpp"
#include "ovitra/trajectory.hpp"

namespace {

using namespace ovitra;

// Flies four shots twice, once with simulate_flight and once in a Python script that integrates
// the same motion with SciPy, and compares carry, apex, flight time and offline. Each case becomes
// one JSON line through json_line, the script prints four numbers per line, and the test pairs
// them up by position. The script holds its own radius, mass, area, drag and lift curves and spin
// decay, so a change to the model behind Tour has to be made there as well or the results drift
// apart.
constexpr std::string_view kScript = R"PY(import json, math, sys
import numpy as np
from scipy.integrate import solve_ivp

R = 0.021335
MASS = 0.04593
AREA = 0.0014299971341046563
G = 9.80665

def coefficients(s):
    cd = 0.1 + 1.69 * s / (1 + s / 0.24)
    u = s / 0.027
    cl = 0.359 * (1 - math.exp(-s / 0.149)) + 0.0185 * u ** 4 * math.exp(1 - u ** 4)
    return cd, cl

def shot(p):
    v = p["speed_mph"] * 0.44704
    a = math.radians(p["vertical_deg"])
    b = math.radians(p["horizontal_deg"])
    back = p["backspin_rpm"] * math.pi / 30
    side = p["sidespin_rpm"] * math.pi / 30
    rho = p["air_density"]
    vel0 = [v * math.cos(a) * math.cos(b), v * math.sin(a), v * math.cos(a) * math.sin(b)]
    spin0 = np.array([-back * math.sin(b), -side, back * math.cos(b)])

    def rhs(t, y):
        vel = y[3:]
        w = spin0 * math.exp(-0.04 * t)
        speed = np.linalg.norm(vel)
        wn = np.linalg.norm(w)
        cd, cl = coefficients(abs(R * wn / speed))
        q = rho * 0.5 * speed * speed * AREA / MASS
        acc = -cd * q * vel / speed
        if wn > 0:
            c = np.cross(w / wn, vel / speed)
            if np.linalg.norm(c) > 0:
                acc = acc + cl * q * c / np.linalg.norm(c)
        acc[1] -= G
        return np.concatenate([vel, acc])

    def ground(t, y):
        return y[1]
    ground.terminal = True
    ground.direction = -1

    def top(t, y):
        return y[4]
    top.direction = -1

    sol = solve_ivp(rhs, (0, 60), [0, 0, 0] + vel0, method="DOP853", rtol=1e-11, atol=1e-11,
                    events=(ground, top))
    land = sol.y_events[0][0]
    tops = sol.y_events[1]
    apex = max(y[1] for y in tops) if len(tops) else 0.0
    return math.hypot(land[0], land[2]), apex, sol.t_events[0][0], land[2]

with open(sys.argv[1]) as f:
    for line in f:
        print(" ".join(repr(x) for x in shot(json.loads(line))))
)PY";

struct Case {
  const char* name;
  LaunchParams launch;
  double air_density;
};

std::string json_line(const Case& c) {
  char buf[256];
  // %.17g writes enough digits for a double to be read back unchanged, so both sides start from
  // the same launch. The longest text is 106 characters of labels plus 6 x 24 for the numbers,
  // 250, which fits the buffer. Inputs must be finite: printf would write nan, which json.loads
  // rejects.
  std::snprintf(buf, sizeof buf,
                R"({"speed_mph": %.17g, "vertical_deg": %.17g, "horizontal_deg": %.17g, "backspin_rpm": %.17g, )"
                R"("sidespin_rpm": %.17g, "air_density": %.17g})",
                c.launch.speed_mph, c.launch.vertical_deg, c.launch.horizontal_deg, c.launch.backspin_rpm,
                c.launch.sidespin_rpm, c.air_density);
  return buf;
}

TEST(FlightOutsideCheck, FlightAgreesWithScipy) {
  const Case cases[] = {
      {"drive with a draw", {167, 10.9, 1.5, 2686, -350}, 1.225},
      {"seven iron at altitude", {120, 16.3, 0, 7097, 0}, 1.0},
      {"wedge with a fade", {102, 24.2, -1, 9304, 600}, 1.225},
      {"chip", {40, 30, 0, 3000, 0}, 1.225},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(json_line(c));
  const auto run = brivane::testing::run_python(kScript, lines);
  ASSERT_EQ(run.status, 0) << run.output;
  const auto out = run.lines();
  // Output is matched to cases by index, so a missing or extra line must stop the test.
  ASSERT_EQ(out.size(), std::size(cases)) << run.output;
  double worst = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const FlightSummary ours = simulate_flight(c.launch, Tour(c.air_density));
    std::istringstream in(out[i]);
    double carry = 0, apex = 0, time = 0, offline = 0;
    // The order must be that of the tuple returned by shot in the script.
    ASSERT_TRUE(in >> carry >> apex >> time >> offline) << out[i];
    const struct {
      const char* what;
      double ours, theirs;
    } values[] = {
        {"carry", ours.carry, carry},
        {"apex", ours.apex, apex},
        {"flight time", ours.flight_time, time},
        {"offline", ours.offline, offline},
    };
    for (const auto& v : values) {
      // With no side angle and no sidespin the sideways distance is exactly 0, where a relative
      // error would divide by zero, so ours has to be 0 too.
      if (v.theirs == 0) {
        EXPECT_EQ(v.ours, 0) << c.name << " " << v.what;  // a straight shot
        continue;
      }
      const double rel = std::fabs(v.ours - v.theirs) / std::fabs(v.theirs);
      worst = std::max(worst, rel);
      // Half a percent leaves room for the different stepping and spin handling; for a 200 m carry
      // that is 1 m.
      EXPECT_LE(rel, 0.005) << c.name << " " << v.what << ": ours " << v.ours << ", SciPy " << v.theirs;
    }
  }
  RecordProperty("worst_relative_difference", std::to_string(worst));
  std::printf("worst relative difference from SciPy: %.3g\n", worst);
}

}  // namespace
