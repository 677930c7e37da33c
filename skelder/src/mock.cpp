/*
 * Simulates a launch monitor. `connect` builds an identity and a session, and the session's `step`
 * then moves a timed cycle forward by at most one phase per call: arm, wait for a ball, wait for a
 * shot, rest, arm again. Waits are measured from `phase_start_` against the `now` passed in, so
 * the caller's clock drives everything. Shot figures depend only on the mode and the shot number,
 * which makes them repeatable.
 */
#include "skelder/mock.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "skelder/rand.hpp"

namespace skelder::mock {

using driver::Activity;
using driver::events::Events;
using driver::events::Level;
using types::Mode;

static_assert(driver::SkpDriver<MockDriver>);

// Infinity and NaN become 0 before the clamp, which would let NaN through. The cap of 86400 s
// keeps the cast well inside the nanosecond range: -3 gives 0, and 2.5 gives 2,500,000,000 ns.
std::chrono::nanoseconds phase_delay(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, 0.0, 86400.0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::expected<MockDriver, config::ConfigError> MockDriver::make(const MockConfig& settings) {
  if (auto ok = settings.validate(); !ok) return std::unexpected(ok.error());
  return MockDriver(settings, driver::util::ShotIds::make());
}

std::expected<driver::Connected<MockSession>, MockError> MockDriver::connect(driver::ConnectCtx& ctx) {
  ctx.events().phase("connecting");
  // A stop request or a failed `tick` ends the attempt before any session exists.
  if (ctx.is_stopped()) return std::unexpected(MockError{});
  if (!ctx.tick()) return std::unexpected(MockError{});
  const Mode mode = ctx.hints().mode.value_or(Mode::Full);
  auto identity = driver::DeviceIdentity("MockLM-" + settings_.serial.value_or("0001"))
                      .with_model("Mock Launch Monitor")
                      .with_label("Mock Launch Monitor (simulated)");
  return driver::Connected<MockSession>{std::move(identity), MockSession(settings_, ids_, mode)};
}

void MockSession::mode_telemetry(Events& events, std::string_view radar_mode) const {
  events.telemetry({{"tracking_mode", json::to_text(mode_)}, {"radar_mode", radar_mode}});
}

// A `break` before `phase_` changes means the wait goes on and the next call tests again. Each
// phase starts at `now`, not at the moment the delay ran out, so late calls stretch the cycle and
// are not caught up: with a 1 s delay and a call at 1.4 s, the next wait counts from 1.4 s.
std::expected<Activity, MockError> MockSession::step(driver::Instant now, Events& events) {
  const auto waited = [&](double seconds) { return now - phase_start_ >= phase_delay(seconds); };
  switch (phase_) {
    case Phase::Starting:
      events.phase("measuring");
      events.ready(false);
      mode_telemetry(events, "idle");
      if (events.enabled(Level::Info)) events.log(Level::Info, "mock: connected");
      phase_ = Phase::Arming;
      phase_start_ = now;
      break;
    case Phase::Arming:
      if (!waited(settings_.arm_delay_s)) break;
      events.blockers("no_ball");
      mode_telemetry(events, "armed");
      phase_ = Phase::WaitingForBall;
      phase_start_ = now;
      break;
    case Phase::WaitingForBall:
      if (!waited(settings_.ball_ready_delay_s)) break;
      events.ready(true);
      phase_ = Phase::WaitingForShot;
      phase_start_ = now;
      break;
    case Phase::WaitingForShot:
      // While shots are not allowed the phase start stays put, so once the interval has passed the
      // shot comes on the first step that allows it.
      if (!waited(settings_.shot_interval_s) || !events.shots_allowed()) break;
      shot(events);
      phase_ = Phase::AfterShot;
      phase_start_ = now;
      break;
    case Phase::AfterShot:
      if (!waited(settings_.post_shot_delay_s)) break;
      phase_ = Phase::Arming;
      phase_start_ = now;
      break;
  }
  return Activity::Idle;
}

namespace {

// Truncates toward zero, saturating; NaN gives 0.
std::int32_t spin(double rpm) {
  // NaN and the bounds are handled first because converting an out-of-range double to an integer
  // is undefined. -50.7 gives -50.
  if (std::isnan(rpm)) return 0;
  if (rpm <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (rpm >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(rpm));
}

// The shot's values, linear in t by mode.
struct ShotValues {
  double speed, elevation, azimuth, backspin, sidespin, club_speed, attack, loft, carry, height;
};

// `t` is a sine, so it stays within -1 and 1 and the constants are the midpoints: in Full mode
// speed runs from 50 to 56 m/s and carry from 145 to 165 m. A mode without its own case uses the
// Full figures.
ShotValues values_for(Mode mode, double t) {
  switch (mode) {
    case Mode::Chipping:
      return {2 * t + 18, 3 * t + 35, 0.5 * t, 400 * t + 5000, 50 * t, 2 * t + 25, t - 5, 2 * t + 38, 4 * t + 27, 1.5 * t + 8};
    case Mode::Putting:
      return {0.5 * t + 3.5, 0.3 * t + 2, 0.3 * t, 40 * t + 200, 20 * t, 0.4 * t + 3, 0.5 * t - 2, 0.5 * t + 4, t + 4.5,
              0.02 * t + 0.1};
    case Mode::Full:
    default:
      return {3 * t + 53, 1.5 * t + 17, 0.8 * t, 300 * t + 5500, 80 * t, 2 * t + 36, 0.8 * t - 4, t + 22, 10 * t + 155, 2 * t + 26};
  }
}

}  // namespace

void MockSession::shot(Events& events) {
  using units::Distance;
  using units::Velocity;
  // Taken once per shot; the events below must share this key to be recognised as one shot.
  const types::ShotKey key = ids_.next_key();
  // Shot number 1 gives t = sin(0.7), about 0.644, so in Full mode the ball speed is about 54.9
  // m/s and the carry about 161.4 m. The log line shows these as 122.9 mph and 176.6 yd.
  const double t = std::sin(0.7 * static_cast<double>(key.shot_number));
  const ShotValues v = values_for(mode_, t);

  if (events.enabled(Level::Info)) {
    char line[160];
    std::snprintf(line, sizeof line, "mock shot #%u: ball %.1f mph, launch %.1f deg, carry %.1f yd", key.shot_number,
                  v.speed / 0.44704, v.elevation, v.carry / 0.9144);
    events.log(Level::Info, std::string_view(line));
  }
  // Readiness is withdrawn before the trigger goes out and returns only after the rest, arming and
  // ball waits have passed.
  events.ready(false);
  mode_telemetry(events, "idle");

  events.shot_trigger(key, utc_ms());

  types::Launch launch;
  launch.launch_speed = Velocity::MetersPerSecond(v.speed);
  launch.launch_azimuth = v.azimuth;
  launch.launch_elevation = v.elevation;
  launch.backspin_rpm = spin(v.backspin);
  launch.sidespin_rpm = spin(v.sidespin);
  events.launch(key, launch);

  types::FlightResult flight;
  flight.basis = types::Basis::Modeled;
  flight.model = "Mock flight model";
  flight.carry_distance = Distance::Meters(v.carry);
  // Total is carry plus a roll of one tenth: 155 m of carry gives 15.5 m of roll and 170.5 m in
  // total.
  flight.total_distance = Distance::Meters(1.1 * v.carry);
  flight.roll_distance = Distance::Meters(0.1 * v.carry);
  flight.max_height = Distance::Meters(v.height);
  flight.flight_time = 5.0;
  events.flight(key, flight);

  types::ClubData club;
  club.club_speed = Velocity::MetersPerSecond(v.club_speed);
  club.club_speed_post = Velocity::MetersPerSecond(0.7 * v.club_speed);
  club.path = 0.4 * v.azimuth;
  club.attack_angle = v.attack;
  club.face_angle = 0.7 * v.azimuth;
  club.dynamic_loft = v.loft;
  // The divisor cannot be zero: the lowest club speed in the table is 2.6 m/s, for Putting at t =
  // -1.
  club.smash_factor = v.speed / v.club_speed;
  club.swing_plane_horizontal = 0.0;
  club.swing_plane_vertical = 45.0;
  events.club(key, club);

  events.shot_finished(key);
}

// Can be called in any phase; it withdraws readiness and leaves the phase as it is.
void MockSession::close(Events& events) { events.ready(false); }

}  // namespace skelder::mock
