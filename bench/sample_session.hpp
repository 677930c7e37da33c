/*
 * Fills shots one by one from a single seeded generator local to the function, so a longer session
 * begins with the same shots as a shorter one. The shot's index, not the generator, decides which
 * shots get a second flight or a path. Every draw moves the same seed on, so adding, removing or
 * reordering one changes the values drawn after it.
 */
#pragma once
// The benchmarks' stand-in session of stored shots: the same shots every
// run (a fixed pseudo-random sequence).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brivane/shot.hpp"

namespace bench {

using namespace brivane::records;
using skelder::types::AssumedLaunch;
using skelder::types::Basis;
using skelder::units::Velocity;

// A session: the device's tracked flight on every shot, the flight model's
// modeled flight on most, a path on some, a chip now and then.
inline std::vector<ShotData> sample_session(std::size_t count) {
  std::vector<ShotData> shots;
  shots.reserve(count);
  std::uint32_t seed = 12345;
  // Steps the seed modulo 2^32 and keeps its upper 24 bits, as the low bits of such a generator
  // repeat soon; divided by 2^24 they give a value from lo up to, but not reaching, hi.
  auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
  };
  for (std::size_t i = 0; i < count; ++i) {
    ShotData s;
    s.shot_id = "shot-" + std::to_string(i);
    s.shot_number = static_cast<std::uint32_t>(i + 1);
    s.from = "3f9a0c1d2e4b5a67";
    s.card = i % 25 == 0 ? "autochip" : "mevo.0";
    Launch l;
    l.launch_speed = Velocity::MetersPerSecond(next(30, 75));
    l.launch_azimuth = next(-4, 4);
    l.launch_elevation = next(8, 25);
    l.backspin_rpm = static_cast<std::int32_t>(next(2000, 8000));
    l.sidespin_rpm = static_cast<std::int32_t>(next(-900, 900));
    s.launch = l;
    ClubData c;
    c.club_speed = Velocity::MilesPerHour(next(70, 115));
    c.face_angle = next(-3, 3);
    c.path = next(-4, 4);
    c.dynamic_loft = next(10, 40);
    c.attack_angle = next(-5, 3);
    s.club = c;
    FlightResult own;
    own.basis = Basis::Tracked;
    own.carry_distance = Distance::Yards(next(100, 280));
    own.carry_offline = Distance::Yards(next(-20, 20));
    own.max_height = Distance::Feet(next(40, 120));
    own.flight_time = next(4, 7);
    // Must go in first: bench/shot_views.cpp reads `flights.front()` of every shot as its own
    // flight.
    s.flights.push_back({s.from, own});
    // Indexes 3, 7, 11 and so on keep the tracked flight alone.
    if (i % 4 != 3) {
      FlightResult model;
      model.basis = Basis::Modeled;
      model.model = "brivane";
      model.carry_distance = Distance::Meters(own.carry_distance->as_meters() + next(-2, 2));
      model.carry_offline = Distance::Meters(next(-15, 15));
      model.total_distance = Distance::Meters(model.carry_distance->value + next(5, 30));
      model.total_offline = Distance::Meters(next(-20, 20));
      model.roll_distance = Distance::Meters(next(5, 30));
      model.descent_angle = next(30, 50);
      AssumedLaunch a;
      a.total_spin_rpm = static_cast<std::int32_t>(next(2000, 8000));
      model.assumed = a;
      s.flights.push_back({"simulation", model});
    }
    if (i % 3 == 0) {
      FlightPath p;
      for (int k = 0; k < 60; ++k) p.flight.push_back({k * 0.1, k * 2.0, next(0, 30), next(-5, 5)});
      // Carries on where the flight points stop: those end at 5.9 and 118, these run from 6 and
      // 120 to 6.9 and 129.
      for (int k = 0; k < 10; ++k) p.ground.push_back({6 + k * 0.1, 120 + k * 1.0, 0, next(-5, 5)});
      s.path = std::move(p);
    }
    shots.push_back(std::move(s));
  }
  return shots;
}

}  // namespace bench
