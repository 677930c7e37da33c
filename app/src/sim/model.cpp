/*
 * Fills in flight values that a shot's own measurements lack, by simulating the launch with the
 * ovitra library. model refuses an invalid environment, works out the air density and picks one of
 * two routes: a ball that rolls from the start, or one that flies and then runs out. Both simulate
 * first, fit the path to the measurements, then collect a DerivedFlight that finish turns into the
 * result. Force mode fits to no measurements and marks the derived values as replacing them. A
 * path that cannot be fitted is left out, while the numbers are still delivered.
 */
#include "brivane/app/sim/model.hpp"

#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "brivane/app/version.hpp"
#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/trajectory.hpp"
#include "sim/log.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::sim {
namespace {

using config::SimMode;
using config::SimSurface;
using records::DerivedFlight;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::types::Mode;
using skelder::units::Distance;

// The physics library's version, as the model name quotes it.
constexpr std::string_view kOvitraVersion = "0.0.9";

// The key of the last invalid-environment warning, shared by every caller.
std::mutex warned_mutex;
// Touched only under warned_mutex. Empty when the last environment checked was valid, or before
// the first check.
std::optional<std::string> warned_environment;

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

ovitra::Surface surface_of(SimSurface s) {
  switch (s) {
    case SimSurface::Fairway: return ovitra::Surface::fairway();
    case SimSurface::Green: return ovitra::Surface::green();
    case SimSurface::FirmGreen: return ovitra::Surface::firm_green();
  }
  return ovitra::Surface::fairway();
}

std::nullopt_t not_simulated(std::string_view reason) {
  log()->debug("not simulated: {}", reason);
  return std::nullopt;
}

bool measured_zero(const std::optional<double>& v) { return v && *v == 0; }

// The flight result that carries the derived values; none when it has none.
std::optional<FlightResult> flight_of(const DerivedFlight& d, std::string_view name) {
  FlightResult f;
  f.basis = skelder::types::Basis::Modeled;
  f.model = std::string(name);
  f.carry_distance = d.carry_distance;
  f.carry_offline = d.carry_offline;
  f.total_distance = d.total_distance;
  f.total_offline = d.total_offline;
  f.roll_distance = d.roll_distance;
  f.max_height = d.max_height;
  f.flight_time = d.flight_time;
  f.descent_angle = d.descent_angle;
  if (!f.carry_distance && !f.carry_offline && !f.total_distance && !f.total_offline && !f.roll_distance &&
      !f.max_height && !f.flight_time && !f.descent_angle)
    return std::nullopt;
  return f;
}

ModeledShot finish(DerivedFlight derived, std::string_view name) {
  ModeledShot shot;
  shot.flight = flight_of(derived, name);
  shot.path = derived.path;
  shot.derived = std::move(derived);
  return shot;
}

// The first evidence present decides: the measured apex, then the launch angle, then the absence
// of any spin reading. An apex of 0.005 m makes a ground ball even at a launch angle of 12 deg,
// while an apex of 2 m rules one out even at 0 deg. A NaN apex or angle gives false.
bool is_ground_ball(const Launch& launch, const std::optional<FlightResult>& own) {
  if (own && own->max_height) {
    const double h = own->max_height->as_meters();
    return std::isfinite(h) && std::fabs(h) <= 0.01;
  }
  if (launch.launch_elevation) {
    const double e = *launch.launch_elevation;
    return e > -90 && e <= 0.5;
  }
  return !launch.backspin_rpm && !launch.sidespin_rpm && !launch.total_spin_rpm;
}

std::optional<ModeledShot> derive_ground_ball(const config::SimulationSection& section, const Launch& launch,
                                              const std::optional<FlightResult>& own,
                                              std::optional<Mode> shot_type, double density,
                                              std::string_view name) {
  SimSurface preset = section.surface;
  // A putt on the fairway preset rolls on a green instead; either green preset stands as
  // configured.
  if (shot_type == Mode::Putting && preset == SimSurface::Fairway) preset = SimSurface::Green;
  const ovitra::Surface surface = surface_of(preset);

  if (!launch.launch_speed || !launch.launch_azimuth) return not_simulated("ground ball speed or direction missing");
  const double v = launch.launch_speed->as_mps();
  if (!finite_positive(v)) return not_simulated("ground ball speed not finite and positive");
  const double azimuth = *launch.launch_azimuth;
  if (!std::isfinite(azimuth) || std::fabs(azimuth) >= 90)
    return not_simulated("ground ball direction outside -90 to 90 deg");

  const double a = azimuth * std::numbers::pi / 180;
  // The ball starts at the origin, level and without spin. Azimuth 0 runs along x and a positive
  // one leans toward positive z.
  const ovitra::BallState start{0, {0, 0, 0}, {v * std::cos(a), 0, v * std::sin(a)}, {0, 0, 0}};
  const ovitra::Tour ball(density);
  const ovitra::GroundResult ground = surface.settle(start, ball);
  const bool complete = ground.end == ovitra::GroundEnd::AtRest && ovitra::is_finite(ground.final_state.pos);
  const FullPath path = FullPath::make({PathPoint{0, 0, 0, 0}}, ground, complete);

  const bool force = section.mode == SimMode::Force;
  const Measured measured = force ? Measured{} : Measured::from_shot(own, azimuth);
  std::expected<FullPath, std::string> fitted = std::unexpected(std::string());
  // anchor_path cannot serve here, since a single-point flight at the origin has no carry to
  // divide by. Its checks on total and roll are therefore repeated, and fit_ground is called
  // directly.
  if (measured.total && !finite_positive(*measured.total)) {
    fitted = std::unexpected("measured total not finite and positive");
  } else if (measured.roll && !std::isfinite(*measured.roll)) {
    fitted = std::unexpected("measured roll not finite");
  } else {
    GroundAnchor anchor;
    if (!path.ground.empty()) anchor.direction = std::atan2(path.ground.back().z, path.ground.back().x);
    auto ground_fit = fit_ground(path, measured, anchor);
    if (ground_fit) {
      fitted = FullPath{path.flight, std::move(ground_fit->ground), std::move(ground_fit->marks)};
    } else {
      fitted = std::unexpected(std::move(ground_fit.error()));
    }
  }
  const std::optional<FullPath> fit = finite_path(std::move(fitted));

  DerivedFlight d;
  // A ground ball has no flight, so these four are derived as zero unless a zero was already
  // measured; a non-zero reading still gets a derived zero.
  if (!measured_zero(measured.carry)) d.carry_distance = Distance::Meters(0);
  if (!measured_zero(measured.carry_offline)) d.carry_offline = Distance::Meters(0);
  if (!measured_zero(measured.apex)) d.max_height = Distance::Meters(0);
  if (!measured_zero(measured.flight_time)) d.flight_time = 0.0;
  if (complete) {
    const ovitra::Vec3& rest = ground.final_state.pos;
    // With no carry, roll and total are the same distance, so a measured roll stands in for a
    // missing total. A measured total of 5 m beside a roll of 4 m yields a derived roll of 5 m.
    const double total = measured.total ? *measured.total
                         : measured.roll ? *measured.roll
                                         : std::hypot(rest.x, rest.z);
    if (!(measured.roll && *measured.roll == total)) d.roll_distance = Distance::Meters(total);
    if (!measured.total && finite_positive(total)) d.total_distance = Distance::Meters(total);
    const double side = fit && !fit->ground.empty() ? fit->ground.back().z : rest.z;
    d.roll_offline = Distance::Meters(side);
    d.total_offline = Distance::Meters(side);
  }
  if (fit) d.path = fit->decimated();
  d.replaces_measured = force;
  return finish(std::move(d), name);
}

std::optional<ModeledShot> derive_with_error(const config::SimulationSection& section, const Launch& launch,
                                             const std::optional<FlightResult>& own, double density,
                                             std::string_view name) {
  auto [back, side] = launch.spin_components();
  // Backspin with a total but no sidespin is taken as zero sidespin, so the shot is not refused as
  // incomplete.
  if (back && !side && launch.total_spin_rpm) side = 0;
  if (!launch.launch_azimuth || !launch.launch_elevation || !launch.launch_speed || !back || !side)
    return not_simulated("launch data incomplete");
  const double speed = launch.launch_speed->as_mph();
  const double elevation = *launch.launch_elevation;
  const double azimuth = *launch.launch_azimuth;
  if (!std::isfinite(speed) || !std::isfinite(elevation) || !std::isfinite(azimuth))
    return not_simulated("launch data not finite");
  // Two zeros count as a missing reading, not as a ball that flies without spin.
  if (*back == 0 && *side == 0) return not_simulated("no spin reading");
  if (speed <= 0) return not_simulated("ball speed not positive");
  if (elevation <= 0 || elevation >= 90) return not_simulated("launch angle outside 0 to 90 deg");
  if (std::fabs(azimuth) >= 90) return not_simulated("launch direction outside -90 to 90 deg");

  // Speed goes in as mph here, while derive_ground_ball builds its start state in m/s.
  const ovitra::LaunchParams params{speed, elevation, azimuth, static_cast<double>(*back),
                                    static_cast<double>(*side)};
  const ovitra::ShotResult shot = ovitra::simulate_shot(params, ovitra::Tour(density), surface_of(section.surface));
  const ovitra::FlightSummary& sim = shot.flight;
  if (!finite_positive(sim.flight_time) || sim.points.size() < 2 || !std::isfinite(sim.carry) ||
      !std::isfinite(sim.apex) || !std::isfinite(sim.offline) || !std::isfinite(sim.descent_angle))
    return not_simulated("degenerate flight");

  // A ball that never came to rest has no final position, so roll, total and the side of the rest
  // point are derived only when this holds.
  const bool complete = shot.ground.end == ovitra::GroundEnd::AtRest && std::isfinite(shot.total) &&
                        std::isfinite(shot.ground.final_state.pos.z);
  const FullPath path = FullPath::from_shot(shot, complete);

  const bool force = section.mode == SimMode::Force;
  Measured measured = force ? Measured{} : Measured::from_shot(own, launch.launch_azimuth);
  // check_measured refuses a zero carry or flight time, which would cost the whole path, so such
  // zeros become gaps and are derived instead. A zero apex cannot reach this point, because
  // is_ground_ball claims it.
  if (measured.carry == 0.0) measured.carry.reset();
  if (measured.flight_time == 0.0) measured.flight_time.reset();

  const std::optional<FullPath> fit = finite_path(anchor_path(path, measured));

  DerivedFlight d;
  if (!measured.carry) d.carry_distance = Distance::Meters(sim.carry);
  // The fitted landing comes first, because scaling the carry also scales the sideways distance.
  if (!measured.carry_offline)
    d.carry_offline = Distance::Meters(fit && !fit->flight.empty() ? fit->flight.back().z : sim.offline);
  if (!measured.apex) d.max_height = Distance::Meters(sim.apex);
  if (!measured.flight_time) d.flight_time = sim.flight_time;
  if (!measured.descent_angle) d.descent_angle = sim.descent_angle;
  if (complete) {
    const double carry = measured.carry.value_or(sim.carry);
    const double roll = shot.total - sim.carry;
    const double offline = measured.carry_offline ? *measured.carry_offline : d.carry_offline->as_meters();
    // Measured and simulated parts are combined so that carry plus roll gives the total. A
    // simulated carry of 195 and total of 205 mean a roll of 10; with a measured carry of 200 the
    // derived total is 210, and with a measured total of 212 the derived roll is 12.
    if (!measured.roll) d.roll_distance = Distance::Meters(measured.total ? *measured.total - carry : roll);
    if (!measured.total) {
      const double total = carry + measured.roll.value_or(roll);
      if (finite_positive(total)) d.total_distance = Distance::Meters(total);
    }
    // With a measured offline but no fitted path, the simulated rest belongs to a different
    // landing, so the side of the rest point stays unset.
    std::optional<double> rest_side;
    if (fit && !fit->ground.empty()) {
      rest_side = fit->ground.back().z;
    } else if (!measured.carry_offline) {
      rest_side = shot.ground.final_state.pos.z;
    }
    if (rest_side) {
      d.roll_offline = Distance::Meters(*rest_side - offline);
      if (!measured.total_offline) d.total_offline = Distance::Meters(*rest_side);
    }
  }
  if (fit) d.path = fit->decimated();
  d.replaces_measured = force;
  if (d.is_empty()) return std::nullopt;
  return finish(std::move(d), name);
}

std::string signed_one(double v) {
  if (v == 0) v = 0;  // no sign of its own for a negative zero
  return fmt::format("{:+.1f}", v);
}

}  // namespace

std::string model_name() {
  std::string name = "brivane ";
  name += kHubVersion;
  name += " (ovitra ";
  name += kOvitraVersion;
  name += ")";
  return name;
}

// Scales sea-level density by the standard-atmosphere pressure ratio, then corrects for the actual
// temperature. 0 m at 15 deg C gives 1.225 kg/m3, and 1000 m at the same temperature about 1.087.
// Altitudes below zero count as zero.
double air_density(double altitude_m, double temperature_c) {
  const double h = std::max(altitude_m, 0.0);
  return 1.225 * std::pow(1 + (-0.0065 * h) / 288.15, 5.2559) * 288.15 / (temperature_c + 273.15);
}

// Returns true for every invalid environment, but logs only when the altitude and temperature pair
// differs from the last one warned about. A valid section clears that memory, so the same bad pair
// warns again later. Two bad pairs checked in turn warn each time, as one key is held.
bool warn_invalid_environment(const config::SimulationSection& section) {
  const std::optional<std::string> error = section.environment_error();
  if (!error) {
    std::lock_guard lock(warned_mutex);
    warned_environment.reset();
    return false;
  }
  std::string key = section.altitude.to_string();
  key += "/";
  key += skelder::textfmt::format_plain(section.temperature_c);
  bool fresh = false;
  {
    std::lock_guard lock(warned_mutex);
    if (warned_environment != key) {
      warned_environment = std::move(key);
      fresh = true;
    }
  }
  // Logged after the lock is released, so a slow log holds up no other caller.
  if (fresh) log()->warn("[simulation] {}; shots are not simulated until it is fixed", *error);
  return true;
}

std::optional<ModeledShot> model(const config::SimulationSection& section, const Launch& launch,
                                 const std::optional<FlightResult>& own, std::optional<Mode> shot_type,
                                 std::string_view model_name) {
  if (warn_invalid_environment(section)) return std::nullopt;
  const double density = air_density(section.altitude.as_meters(), section.temperature_c);
  // The measured apex picks the route even in Force mode, which otherwise leaves measurements out.
  if (is_ground_ball(launch, own)) return derive_ground_ball(section, launch, own, shot_type, density, model_name);
  return derive_with_error(section, launch, own, density, model_name);
}

// Takes a failed fit as well as a finished one, so both routes get the same empty result and a
// logged reason. One non-finite point discards the whole path.
std::optional<FullPath> finite_path(std::expected<FullPath, std::string> fitted) {
  if (!fitted) {
    log()->debug("no simulated path: {}", fitted.error());
    return std::nullopt;
  }
  const auto finite = [](const PathPoint& p) {
    return std::isfinite(p.t) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  if (!std::all_of(fitted->flight.begin(), fitted->flight.end(), finite) ||
      !std::all_of(fitted->ground.begin(), fitted->ground.end(), finite)) {
    log()->debug("no simulated path: a point is not finite");
    return std::nullopt;
  }
  return std::move(*fitted);
}

// Lists only what derived holds, so a value that was measured and not derived is absent. Distances
// are shown in yards and the apex in feet: a carry of 182.88 m reads carry=200.0yd.
std::string log_line(const ModeledShot& shot) {
  const DerivedFlight& d = shot.derived;
  std::string line = "sim (estimated, beta):";
  const auto item = [&line](std::string_view name, const std::string& value, std::string_view unit) {
    line += ' ';
    line += name;
    line += '=';
    line += value;
    line += unit;
  };
  const auto plain = [](double v) { return fmt::format("{:.1f}", v); };
  if (d.carry_distance) item("carry", plain(d.carry_distance->as_yards()), "yd");
  if (d.carry_offline) item("offline", signed_one(d.carry_offline->as_yards()), "yd");
  if (d.max_height) item("apex", plain(d.max_height->as_feet()), "ft");
  if (d.flight_time) item("time", plain(*d.flight_time), "s");
  if (d.descent_angle) item("descent", plain(*d.descent_angle), "deg");
  if (d.roll_distance) item("roll", signed_one(d.roll_distance->as_yards()), "yd");
  if (d.roll_offline) item("roll_offline", signed_one(d.roll_offline->as_yards()), "yd");
  if (d.total_distance) item("total", plain(d.total_distance->as_yards()), "yd");
  if (d.total_offline) item("total_offline", signed_one(d.total_offline->as_yards()), "yd");
  if (d.replaces_measured) line += " replaces_measured";
  return line;
}

}  // namespace brivane::sim
