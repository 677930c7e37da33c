// The values no shot can have, judged in the units the bus values carry.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "skelder/shot_limits.hpp"

namespace {

namespace lim = skelder::shot_limits;
using skelder::units::Distance;
using skelder::units::Velocity;

// Each case yields either no fault or the text of the first one, with the value given in the unit
// of its range, whatever unit it was set in.
TEST(ShotLimits, FirstValueOutsideItsRangeByItsField) {
  struct Case {
    const char* name;
    // A function without arguments lets launches, clubs, impacts, flights and bus bodies share one
    // table; it runs only in the loop at the end, under the name of its case.
    std::function<std::optional<lim::Fault>()> judge;
    const char* fault;  // none: every value fits; ending in "...": its text's start
  };
  // Builds a judge from a plausible drive with one change applied. The change is captured by value
  // because the returned function outlives this call.
  const auto launch = [](auto change) {
    return [change] {
      skelder::types::Launch l;
      l.launch_speed = Velocity::MilesPerHour(150);
      l.launch_elevation = 12;
      l.launch_azimuth = -2;
      l.backspin_rpm = 3000;
      l.sidespin_rpm = -300;
      // Agrees with the parts: the root of 3000² + 300² is about 3015, and the axis is the arc
      // tangent of -300 / 3000, about -5.7 degrees.
      l.total_spin_rpm = 3015;
      l.spin_axis = -5.7;
      // Comes after the defaults so that the change overrides them.
      change(l);
      return lim::first_fault(l);
    };
  };
  const Case cases[] = {
      {"a drive", launch([](auto&) {}), nullptr},
      {"ends of the ranges", launch([](auto& l) {
         // The bounds themselves are allowed. The fields are judged one by one, not against each
         // other: spins of -30000 and 30000 would make a total of about 42426, yet 30000 passes.
         l.launch_speed = Velocity::MilesPerHour(300);
         l.launch_elevation = -45;
         l.launch_azimuth = 90;
         l.backspin_rpm = -30000;
         l.sidespin_rpm = 30000;
         l.total_spin_rpm = 30000;
         l.spin_axis = 180;
       }), nullptr},
      {"no values", [] { return lim::first_fault(skelder::types::Launch{}); }, nullptr},
      {"not a number is no value", launch([](auto& l) { l.launch_elevation = NAN; }), nullptr},
      {"negative speed", launch([](auto& l) { l.launch_speed = Velocity::MilesPerHour(-150); }),
       "launch_speed -150 mph is outside 0 to 300 mph"},
      {"speed in m/s", launch([](auto& l) { l.launch_speed = Velocity::MetersPerSecond(135); }),
       "launch_speed 301.9..."},
      {"speed in m/s, below", launch([](auto& l) { l.launch_speed = Velocity::MetersPerSecond(134); }), nullptr},
      {"huge speed", launch([](auto& l) { l.launch_speed = Velocity::MilesPerHour(1e308); }),
       "launch_speed 1e+308 mph is outside 0 to 300 mph"},
      {"m/s past what mph can hold", launch([](auto& l) { l.launch_speed = Velocity::MetersPerSecond(1e308); }),
       "launch_speed inf mph is outside 0 to 300 mph"},
      {"infinite angle", launch([](auto& l) { l.launch_elevation = -INFINITY; }),
       "launch_elevation -inf deg is outside -45 to 90 deg"},
      {"straight down", launch([](auto& l) { l.launch_elevation = -90; }),
       "launch_elevation -90 deg is outside -45 to 90 deg"},
      {"turned twice", launch([](auto& l) { l.launch_azimuth = 720; }),
       "launch_azimuth 720 deg is outside -90 to 90 deg"},
      {"spin at the 32-bit bound", launch([](auto& l) { l.backspin_rpm = 2147483647; }),
       "backspin_rpm 2147483647 rpm is outside -30000 to 30000 rpm"},
      {"side spin", launch([](auto& l) { l.sidespin_rpm = -30001; }),
       "sidespin_rpm -30001 rpm is outside -30000 to 30000 rpm"},
      {"negative total", launch([](auto& l) { l.total_spin_rpm = -1; }),
       "total_spin_rpm -1 rpm is outside 0 to 30000 rpm"},
      {"axis", launch([](auto& l) { l.spin_axis = 1e308; }), "spin_axis 1e+308 deg is outside -180 to 180 deg"},
      {"the first of two", launch([](auto& l) {
         // Both values are out of range, and only the azimuth, the earlier field, is reported.
         l.launch_azimuth = 100;
         l.spin_axis = 200;
       }), "launch_azimuth 100 deg is outside -90 to 90 deg"},
      {"club", [] {
         skelder::types::ClubData c;
         c.club_speed = Velocity::MilesPerHour(105);
         // 500 km/h is about 310.69 mph; only the start of the text is compared, so the last
         // converted digits do not matter.
         c.club_speed_post = Velocity::KilometersPerHour(500);
         return lim::first_fault(c);
       }, "club_speed_post 310.6..."},
      {"club angle", [] {
         skelder::types::ClubData c;
         c.dynamic_loft = 95;
         return lim::first_fault(c);
       }, "dynamic_loft 95 deg is outside -90 to 90 deg"},
      {"impact in inches", [] {
         skelder::types::FaceImpact i;
         // 5 inches are 127 mm, past the bound of 100 mm, although the bare number 5 would fit.
         i.vertical = Distance::Inches(5);
         return lim::first_fault(i);
       }, "impact.vertical 127 mm is outside -100 to 100 mm"},
      {"carry in metres", [] {
         skelder::types::FlightResult f;
         // The number 1000 would fit as yards, but as metres it is about 1093.6 yards.
         f.carry_distance = Distance::Meters(1000);
         return lim::first_fault(f);
       }, "carry_distance 1093.6132983377079 yd is outside 0 to 1000 yd"},
      {"carry in metres past yards", [] {
         skelder::types::FlightResult f;
         // A finite number of metres, but times 1.0936 it passes the largest double, about
         // 1.798e308, and becomes infinite; it has to be reported as a fault all the same.
         f.carry_distance = Distance::Meters(1.7e308);
         return lim::first_fault(f);
       }, "carry_distance inf yd is outside 0 to 1000 yd"},
      {"a whole shot, launch first", [] {
         // The launch and the impact are both out of range, so the result shows which part is
         // judged first. Parts the shot lacks are passed as nullopt.
         skelder::types::Launch l;
         l.launch_speed = Velocity::MilesPerHour(-1);
         skelder::types::FaceImpact i;
         i.lateral = Distance::Millimeters(101);
         return lim::first_fault(l, std::nullopt, i, std::nullopt);
       }, "launch_speed -1 mph is outside 0 to 300 mph"},
      {"a whole shot, its impact", [] {
         // The launch and club are present but empty, so the search has to go on past them to the
         // impact.
         skelder::types::FaceImpact i;
         i.lateral = Distance::Millimeters(101);
         return lim::first_fault(skelder::types::Launch{}, skelder::types::ClubData{}, i, std::nullopt);
       }, "impact.lateral 101 mm is outside -100 to 100 mm"},
  };
  // The same judged through the bus bodies that carry them.
  const auto body = [](skelder::message::SkpBody b) { return [b] { return lim::first_fault(b); }; };
  // Left at its defaults: the bodies that fit show that the key causes no fault.
  skelder::types::ShotKey key;
  skelder::types::ClubData slow_club;
  slow_club.club_speed = Velocity::MilesPerHour(-3);
  skelder::types::FaceImpact toe;
  toe.lateral = Distance::Millimeters(-140);
  skelder::types::FlightResult long_carry;
  long_carry.carry_distance = Distance::Yards(1001);
  skelder::types::Launch fast;
  // Over 0.44704 m/s to the mph this overflows to infinity, as in the direct case above.
  fast.launch_speed = Velocity::MetersPerSecond(1e308);
  const Case bodies[] = {
      {"shot.launch", body(skelder::kinds::ShotLaunch{key, fast}), "launch_speed inf mph is outside 0 to 300 mph"},
      {"shot.club", body(skelder::kinds::ShotClub{key, slow_club}), "club_speed -3 mph is outside 0 to 250 mph"},
      {"shot.impact", body(skelder::kinds::ShotImpact{key, toe}), "impact.lateral -140 mm is outside -100 to 100 mm"},
      {"shot.flight", body(skelder::kinds::ShotFlight{key, long_carry}),
       "carry_distance 1001 yd is outside 0 to 1000 yd"},
      {"shot.launch that fits", body(skelder::kinds::ShotLaunch{key, skelder::types::Launch{}}), nullptr},
      {"another body", body(skelder::kinds::ShotTrigger{key, std::nullopt}), nullptr},
  };
  // Pointers into the two arrays, which live until the test ends, let one loop run both without
  // copying the functions.
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  for (const Case& c : bodies) all.push_back(&c);
  for (const Case* each : all) {
    const Case& c = *each;
    // Adds the name of the case to a failure inside this round of the loop.
    SCOPED_TRACE(c.name);
    const auto fault = c.judge();
    if (!c.fault) {
      // The streamed text is evaluated only when the check fails, which is when there is a fault
      // to read; otherwise it would read an empty optional.
      EXPECT_FALSE(fault.has_value()) << fault->to_string();
    } else {
      // Ends the whole test, not just this case, because the fault is read below.
      ASSERT_TRUE(fault.has_value());
      const std::string_view want = c.fault;
      if (want.ends_with("...")) {
        // Drops the three dots and compares the rest as a prefix: "301.9..." accepts 301.98 and
        // what follows.
        EXPECT_TRUE(fault->to_string().starts_with(want.substr(0, want.size() - 3))) << fault->to_string();
      } else {
        EXPECT_EQ(fault->to_string(), want);
      }
    }
  }
}

}  // namespace
