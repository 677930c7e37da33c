/*
 * Drives one radar session on top of the client: it queues configure and arm operations, polls,
 * and turns client events into launch, flight, club and status events. start queues the first
 * operations, step then runs repeatedly, hints may come in between, and close ends the session.
 * They share shot_, the one shot in progress; status_ with its blockers and flags; and mode_ with
 * a deferred pending_mode_. A trigger opens a shot, its records are sent on or held as they
 * arrive, and completion closes it. Conversion helpers attach units and flip signs on the way out.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "morvel/driver.hpp"
#include "skelder/overload.hpp"
#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"
#include "text.hpp"

namespace morvel::driver {

using skelder::driver::Activity;
using skelder::driver::events::Level;
using skelder::types::ClubData;
using skelder::types::Distance;
using skelder::types::Launch;
using skelder::types::Velocity;
namespace ev = client::event;

namespace {

// 180 / pi, used to turn atan2 results into degrees.
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kMps = 0.44704;  // metres per second in one mile per hour

// NaN, infinities, zero and negative values all give false.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// One decimal, never "-0.0".
std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", round_tenth(v));
  return buf;
}

// Half away from zero, clamped to the 32-bit range; NaN gives 0.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are tested before the cast, because casting a double outside the 32-bit range is
  // undefined behaviour.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// An absent speed gives 0, so the log line shows 0.0 for it. 10 m/s gives 10 / 0.44704, about
// 22.37.
double mph_of(const std::optional<Velocity>& v) {
  if (!v) return 0;
  switch (v->unit) {
    case skelder::units::VelocityUnit::MilesPerHour: return v->value;
    case skelder::units::VelocityUnit::FeetPerSecond: return v->value * 0.3048 / kMps;
    case skelder::units::VelocityUnit::MetersPerSecond: return v->value / kMps;
    case skelder::units::VelocityUnit::KilometersPerHour: return v->value / 3.6 / kMps;
  }
  return 0;
}

// An absent distance gives 0. 100 m gives 100 / 0.9144, about 109.36.
double yards_of(const std::optional<Distance>& d) {
  if (!d) return 0;
  switch (d->unit) {
    case skelder::units::DistanceUnit::Feet: return d->value / 3;
    case skelder::units::DistanceUnit::Inches: return d->value / 36;
    case skelder::units::DistanceUnit::Meters: return d->value / 0.9144;
    case skelder::units::DistanceUnit::Centimeters: return d->value / 91.44;
    case skelder::units::DistanceUnit::Yards: return d->value;
    case skelder::units::DistanceUnit::Millimeters: return d->value / 914.4;
  }
  return 0;
}

std::string spin_text(const std::optional<std::int32_t>& rpm) {
  return rpm ? std::to_string(*rpm) + "rpm" : std::string("-");
}

std::string refusal_text(const Envelope& e) {
  std::string s(to_text(e.src));
  s += " 0x" + text::hex2(e.type_id) + " " + hex(e.payload);
  return s;
}

// Indexed in hints by the numeric value of skelder::types::Club, so order and count must match
// that enumeration. A club inserted in just one of the two shifts the names after it, and a value
// past these 33 entries would read beyond the array.
constexpr std::string_view kClubDebugNames[] = {
    "Driver",  "MiniDriver", "Wood2",   "Wood3",   "Wood4",   "Wood5",   "Wood6",   "Wood7",
    "Wood8",   "Wood9",      "Hybrid1", "Hybrid2", "Hybrid3", "Hybrid4", "Hybrid5", "Hybrid6",
    "Hybrid7", "Hybrid8",    "Hybrid9", "Iron1",   "Iron2",   "Iron3",   "Iron4",   "Iron5",
    "Iron6",   "Iron7",      "Iron8",   "Iron9",   "PitchingWedge", "GapWedge", "SandWedge", "LobWedge",
    "Putter"};

// A set value gives text such as "Some(Left)", an empty one "None"; name is called only for a set
// value.
template <class T, class F>
std::string debug_opt(const std::optional<T>& v, F name) {
  if (!v) return "None";
  std::string s = "Some(";
  s += name(*v);
  s += ")";
  return s;
}

}  // namespace

// --- Status helpers ----------------------------------------------------------------

double round_tenth(double x) {
  // Rounds through decimal text, so the result is the double nearest to the printed tenth: 2.349
  // gives "2.3" and then 2.3. If the text doesn't parse completely, x is used unrounded.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  char* end = nullptr;
  double r = std::strtod(buf, &end);
  if (end == buf || *end != '\0') r = x;
  if (r == 0) r = 0;  // no negative zero
  return r;
}

// Replaces the whole blocker list, so a blocker added elsewhere is lost here.
void set_ready(DeviceStatus& status, bool ready) {
  status.blockers.clear();
  if (!ready) status.blockers.emplace_back(skelder::driver::events::kNotArmed);
}

void set_avr(DeviceStatus& status, const protocol::AvrStatus& avr, const LevelLimits& limits) {
  // Negated once, so that the telemetry and the limit check below use the same sign.
  const double roll = -avr.roll;
  status.telemetry["tilt"] = one_decimal(round_tenth(avr.tilt)) + "\u00B0";
  status.telemetry["roll"] = one_decimal(round_tenth(roll)) + "\u00B0";
  if (!limits.enabled) {
    // Flags raised by an earlier call must go, because the code that would clear them is not
    // reached while limits are off.
    status.flags.erase("tilt");
    status.flags.erase("roll");
    return;
  }
  const auto outside = [](double v, float lo, float hi) {
    // The limits are floats, so the value is narrowed before comparing. With a lower limit of
    // 0.1f, the double 0.1 is slightly below the widened limit and would fall outside; as a float
    // it is equal and stays inside.
    const float f = static_cast<float>(v);
    return !(f >= lo && f <= hi);  // NaN is outside
  };
  const auto flag = [&](const char* name, bool on) {
    if (on) {
      status.flags.insert(name);
    } else {
      status.flags.erase(name);
    }
  };
  // The unrounded value is tested: with a maximum of 2.0, a tilt of 2.04 is shown as 2.0 yet sets
  // the flag.
  flag("tilt", outside(avr.tilt, limits.tilt_min, limits.tilt_max));
  flag("roll", outside(roll, limits.roll_min, limits.roll_max));
}

void set_dsp(DeviceStatus& status, const protocol::DspStatus& dsp) {
  if (const auto* v80 = std::get_if<protocol::DspStatus80>(&dsp.form)) {
    // The battery level is the high byte of power_level: 0x5A00 gives 90.
    status.battery = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v80->power_level) >> 8);
    // A raw value of 2534 becomes 25.34 and is shown as "25.3".
    status.telemetry["temp_c"] = one_decimal(v80->temperature_raw / 100.0);
    status.telemetry["external_power"] = v80->external_power ? "true" : "false";
  } else {
    // The short form supplies none of these values, so older readings are cleared instead of being
    // left to look current.
    status.battery.reset();
    status.telemetry["temp_c"] = "unknown";
    status.telemetry["external_power"] = "unknown";
  }
}

// --- Conversions -------------------------------------------------------------------

namespace convert {

Launch launch(const protocol::FlightResult& d4) {
  Launch l;
  l.launch_speed = Velocity::MetersPerSecond(d4.launch_speed);
  // Azimuth and sidespin change sign between the device record and the outgoing one: an azimuth of
  // 2.5 becomes -2.5. The negations in flight_result, early_flight_result, club and xi_spin have
  // to stay consistent with this.
  l.launch_azimuth = -d4.launch_azimuth;
  l.launch_elevation = d4.launch_elevation;
  l.backspin_rpm = d4.backspin_rpm;
  l.sidespin_rpm = -d4.sidespin_rpm;
  l.complete_spin();
  return l;
}

skelder::types::FlightResult flight_result(const protocol::FlightResult& d4) {
  skelder::types::FlightResult f;
  f.basis = skelder::types::Basis::Modeled;
  f.carry_distance = Distance::Meters(d4.carry_distance);
  f.max_height = Distance::Meters(d4.max_height);
  f.flight_time = d4.flight_time;
  // Zero is treated as no value here, so the field stays unset, as it does for NaN and infinity.
  if (std::isfinite(d4.total_distance) && d4.total_distance != 0) f.total_distance = Distance::Meters(d4.total_distance);
  if (std::isfinite(d4.roll_distance) && d4.roll_distance != 0) f.roll_distance = Distance::Meters(d4.roll_distance);
  // Landing figures are derived only when carry, time and height are all positive. Otherwise a
  // record of zeros would report a carry that is exactly on line.
  if (positive(d4.carry_distance) && positive(d4.flight_time) && positive(d4.max_height)) {
    const double offline = -d4.landing_position[2];
    if (std::isfinite(offline)) f.carry_offline = Distance::Meters(offline);
    const auto& v = d4.landing_velocity;
    if (v[1] < 0) {
      // Angle below the horizontal, from the downward speed and the combined horizontal speed. A
      // velocity of (20, -20, 0) gives atan2(20, 20), which is 45 degrees. The test above leaves
      // out a ball that isn't moving down.
      const double angle = std::atan2(-v[1], std::hypot(v[0], v[2])) * kDegPerRad;
      if (std::isfinite(angle)) f.descent_angle = angle;
    }
  }
  return f;
}

skelder::types::FlightResult early_flight_result(const protocol::FlightResultV1& e8) {
  skelder::types::FlightResult f;
  f.basis = skelder::types::Basis::Modeled;
  f.carry_distance = Distance::Meters(e8.distance);
  f.max_height = Distance::Meters(e8.height);
  f.flight_time = e8.flight_time;
  // Offline needs a plausible flight, as in flight_result. Total, roll and descent angle are not
  // filled in from this record.
  if (positive(e8.distance) && positive(e8.flight_time) && positive(e8.height) && std::isfinite(e8.lateral)) {
    f.carry_offline = Distance::Meters(-e8.lateral);
  }
  return f;
}

ClubData club(const protocol::ClubResult& c) {
  ClubData d;
  d.club_speed = Velocity::MetersPerSecond(c.pre_club_speed);
  d.club_speed_post = Velocity::MetersPerSecond(c.post_club_speed);
  // Strike direction, face angle and horizontal swing plane are negated like the azimuth in
  // launch; attack angle, loft and vertical plane keep their sign.
  d.path = -c.strike_direction;
  d.attack_angle = c.attack_angle;
  d.face_angle = -c.face_angle;
  d.dynamic_loft = c.dynamic_loft;
  d.smash_factor = c.smash_factor;
  d.swing_plane_horizontal = -c.swing_plane_horizontal;
  d.swing_plane_vertical = c.swing_plane_vertical;
  d.club_offset = Distance::Meters(c.club_offset);
  d.club_height = Distance::Meters(c.club_height);
  return d;
}

}  // namespace convert

XiSpin xi_spin(SpinSource source, Mode shot_mode, const protocol::FlightResult& d4,
               const std::optional<protocol::FlightResultV1>& e8) {
  // Kind::None tells flight to leave the D4 spin alone; the text only gives the reason for the log
  // line.
  if (source == SpinSource::D4) return XiSpin{XiSpin::Kind::None, 0, 0, 0, 0, "D4"};
  const bool is_auto = source == SpinSource::Auto;
  const std::string suffix = is_auto ? " (auto)" : "";
  // Auto considers E8 spin for a shot in full mode alone. An explicit source other than D4 gets
  // past this in any mode.
  if (is_auto && shot_mode != Mode::Full) return XiSpin{XiSpin::Kind::None, 0, 0, 0, 0, "D4 (auto)"};
  const std::int32_t e8_spin = e8 ? e8->backspin_rpm : 0;
  if (e8_spin <= 0) return XiSpin{XiSpin::Kind::None, 0, 0, 0, 0, "D4 (no E8 spin)" + suffix};
  // Two angles that are both exactly 0 are taken as no club reading, even when a clubhead speed is
  // present.
  const bool club_data =
      d4.clubhead_speed > 0 && !(d4.club_attack_angle == 0 && d4.club_strike_direction == 0);
  if (club_data && d4.backspin_rpm > 0) {
    const double half_pi = std::acos(0.0);
    // Takes the amount of spin from E8 and its direction from D4. With E8 spin 5000, D4 backspin
    // 2000 and sidespin 1500, the angle is about 36.87 degrees, which gives back 4000, side -3000,
    // total 5000 and axis -36.87. Side and axis are negated to match convert::launch.
    double a = std::atan2(static_cast<double>(d4.sidespin_rpm), static_cast<double>(d4.backspin_rpm));
    a = std::clamp(a, -half_pi, half_pi);
    XiSpin s;
    s.kind = XiSpin::Kind::Split;
    s.back = round_i32(e8_spin * std::cos(a));
    s.side = round_i32(-static_cast<double>(round_i32(e8_spin * std::sin(a))));
    s.total = e8_spin;
    s.axis = -a * kDegPerRad;
    s.text = "E8 total, D4 axis" + suffix;
    return s;
  }
  // Without a usable direction from D4 only the total is known, and flight then clears the
  // separate components.
  return XiSpin{XiSpin::Kind::TotalOnly, 0, 0, e8_spin, 0, "E8 total, no axis" + suffix};
}

// Speed and carry are converted to mph and yards. A missing speed or angle prints as 0.0, a
// missing spin as "-". Carry comes from d4 and the rest from launch, so spin replaced by flight
// shows up here.
std::string shot_line(const skelder::types::ShotKey& key, std::string_view label, const Launch& launch,
                      const protocol::FlightResult& d4, std::string_view spin) {
  std::string s = "shot #" + std::to_string(key.shot_number) + " (";
  s += label;
  s += "): ball=" + one_decimal(mph_of(launch.launch_speed));
  s += "mph VLA=" + one_decimal(launch.launch_elevation.value_or(0));
  s += " HLA=" + one_decimal(launch.launch_azimuth.value_or(0));
  s += " carry=" + one_decimal(d4.carry_distance / 0.9144);
  s += "yd back=" + spin_text(launch.backspin_rpm);
  s += " side=" + spin_text(launch.sidespin_rpm);
  s += " total=" + spin_text(launch.total_spin_rpm);
  s += " spin=";
  s += spin;
  return s;
}

// --- The session ---------------------------------------------------------------------

MevoSession::MevoSession(Parts p)
    : client_(std::move(p.client)),
      config_(std::move(p.config)),
      identity_(std::move(p.identity)),
      last_results_(std::move(p.last_results)),
      status_(DeviceStatus::not_armed()),
      warmup_started_(p.started),
      last_rx_(p.started),
      pending_camera_(std::move(p.pending_camera)),
      live_spin_source_(std::move(p.live_spin_source)),
      shot_ids_(std::move(p.shot_ids)),
      wire_(std::move(p.wire)),
      level_limits_(p.level_limits),
      is_xi_(p.is_xi),
      mode_(p.mode) {}

void MevoSession::start(const protocol::AvrStatus& avr, const protocol::DspStatus& dsp, Events& events) {
  set_avr(status_, avr, level_limits_);
  set_dsp(status_, dsp);
  // Set before the first report, so the device shows as not armed until an ev::Armed arrives.
  set_ready(status_, false);
  report(events);
  // The Xi path returns early, so it queues no camera operation.
  if (is_xi_) {
    if (events.enabled(Level::Info)) {
      std::string line = "FlightScope Xi: configured for ";
      line += detection_text(true, mode_, config_);
      line += "; ball type, tee height, track % and camera mode do not apply";
      events.log(Level::Info, std::move(line));
    }
    events.phase("configuring");
    client_.enqueue(client::op::ConfigureXi{xi_settings(config_, mode_)});
    client_.enqueue(client::op::Arm{});
    set_ready(status_, false);
    report(events);
    return;
  }
  // Both fusion modes begin with the standard camera queued below. The fusion config waits in
  // pending_camera_ until step sees that the warm-up time has passed.
  if (config_.camera_mode == config::CameraMode::Fusion) {
    pending_camera_ = client::op::ConfigureCamera{fusion_camera()};
  } else if (config_.camera_mode == config::CameraMode::RawFusion) {
    pending_camera_ = client::op::ConfigureCamera{raw_fusion_camera()};
  }
  events.phase("configuring");
  client_.enqueue(client::op::ConfigureAvr{mevo_settings(config_, mode_)});
  client_.enqueue(client::op::ConfigureCamera{standard_camera()});
  client_.enqueue(client::op::Arm{});
}

std::expected<Activity, Error> MevoSession::step(Instant now, Events& events) {
  // Needs a held config, no shot in progress and the full warm-up time since the session started.
  // Arm is queued again after the camera setup, and the device counts as not ready until the next
  // ev::Armed.
  if (pending_camera_ && !shot_ && now - warmup_started_ >= kCameraWarmup) {
    client::op::ConfigureCamera camera = std::move(*pending_camera_);
    // A moved-from optional still holds a value, so without this reset the block would run again
    // on the next step.
    pending_camera_.reset();
    if (events.enabled(Level::Info)) events.log(Level::Info, "camera warmup complete -- applying the Fusion config");
    events.phase("configuring");
    client_.enqueue(std::move(camera));
    client_.enqueue(client::op::Arm{});
    set_ready(status_, false);
    report(events);
  }

  auto polled = client_.poll_at(now);
  // Runs before the poll result is examined, so wire records are passed on even when this step
  // returns an error. A true result counts as received traffic.
  if (wire_.emit(events, last_results_, true)) last_rx_ = now;

  Activity activity = Activity::Idle;
  if (!polled) {
    // A message that can't be decoded is reported and the session goes on; other connection errors
    // are returned to the caller.
    if (!polled.error().is<ConnError::Decode>()) return std::unexpected(Error::Conn{std::move(polled.error())});
    could_not_process(events, polled.error());
  } else if (*polled) {
    last_rx_ = now;
    handle(std::move(**polled), events);
    activity = Activity::Busy;
  }
  // Elapsed time is cut to whole seconds, so 4.9 s counts as 4. last_rx_ begins at the session's
  // start time, which also catches a device that is silent from the beginning.
  if (std::chrono::floor<std::chrono::seconds>(now - last_rx_) >= kSilenceLimit) {
    return std::unexpected(Error::NoMessage{});
  }
  return activity;
}

void MevoSession::handle(client::BinaryEvent event, Events& events) {
  std::visit(
      skelder::Overload{
          [](ev::Handshake&) {},
          [&](ev::Disarmed&) {
            if (events.enabled(Level::Info)) events.log(Level::Info, "device disarmed (preparing for reconfigure)");
          },
          [&](ev::Configured&) {
            if (events.enabled(Level::Info)) {
              std::string line = "device configured (mode=";
              line += detection_text(is_xi_, mode_, config_);
              line += ")";
              events.log(Level::Info, std::move(line));
            }
          },
          [&](ev::Armed&) {
            if (events.enabled(Level::Info)) {
              std::string line = "armed -- mode=";
              line += detection_text(is_xi_, mode_, config_);
              line += " -- waiting for shots";
              events.log(Level::Info, std::move(line));
            }
            events.phase("measuring");
            // Ready is reported before a deferred mode change is applied, because that change may
            // queue a new configuration and mark the device not ready again.
            set_ready(status_, true);
            report(events);
            apply_pending_mode(events);
          },
          [&](ev::Trigger&) { start_shot(events); },
          [&](ev::ShotPart& p) { shot_part(std::move(p), events); },
          [&](ev::ShotComplete&) { end_shot(events); },
          [&](ev::Status& s) {
            // Either half of the snapshot may be absent; the values from the last one received
            // then stay in place.
            if (s.snapshot.avr) set_avr(status_, *s.snapshot.avr, level_limits_);
            if (s.snapshot.dsp) set_dsp(status_, *s.snapshot.dsp);
            report(events);
          },
          [&](ev::Refused& r) {
            if (events.enabled(Level::Warn)) {
              events.log(Level::Warn, "device refused a step, continuing: " + refusal_text(r.envelope));
            }
          },
          [&](ev::CameraGaveUp& g) {
            // Without a refusal envelope the step ended because nothing came back, and the log
            // line says so.
            const std::string reason = g.refusal ? "refused: " + refusal_text(*g.refusal) : std::string("no answer");
            if (events.enabled(Level::Warn)) {
              std::string line = "device did not finish the ";
              line += g.fusion ? "Fusion camera" : "camera";
              line += " setup at " + g.step + " (" + reason + "), continuing";
              events.log(Level::Warn, std::move(line));
            }
            const std::string name = identity_.model.value_or("Mevo");
            if (g.fusion) {
              events.alert(skelder::types::Severity::Warn,
                           "The " + name +
                               " didn't finish the Fusion camera setup, so it stays in standard camera mode. Check "
                               "that the Pro Package is on, or try the other Fusion camera mode.");
            } else {
              events.alert(skelder::types::Severity::Warn,
                           "The " + name + " didn't finish the camera setup, so the camera stays as it started.");
            }
          },
          [&](ev::Unclaimed& u) {
            // Status messages that no operation claimed still refresh the telemetry; other
            // unclaimed messages are dropped.
            if (const auto* a = u.envelope.message.get_if<protocol::AvrStatus>()) {
              set_avr(status_, *a, level_limits_);
              report(events);
            } else if (const auto* d = u.envelope.message.get_if<protocol::DspStatus>()) {
              set_dsp(status_, *d);
              report(events);
            }
          },
      },
      event);
}

void MevoSession::start_shot(Events& events) {
  // A shot that is still open is closed first, so its key gets a shot_finished too. Data held in
  // it, such as an E8 or a club result waiting for D4, is dropped.
  if (shot_) {
    if (events.enabled(Level::Debug)) {
      events.log(Level::Debug, "shot #" + std::to_string(shot_->key.shot_number) +
                                   " ended by a new trigger before the device finished it");
    }
    events.shot_finished(shot_->key);
    shot_.reset();
  }
  skelder::types::ShotKey key = shot_ids_.next_key();
  if (events.enabled(Level::Debug)) {
    events.log(Level::Debug, "ball trigger detected -- shot #" + std::to_string(key.shot_number));
  }
  events.shot_trigger(key, skelder::utc_ms());
  // The mode is stored with the shot, so a hint that changes mode_ meanwhile doesn't alter how
  // flight picks the spin. key is moved here, after its last use.
  shot_ = Shot{std::nullopt, std::nullopt, std::move(key), false, false, mode_};
  set_ready(status_, false);
  report(events);
}

void MevoSession::shot_part(client::event::ShotPart part, Events& events) {
  const SpinSource source = live_spin_source_.get();
  // Records without an open shot are dropped. flight relies on this check, as it dereferences
  // shot_ without one of its own.
  if (!shot_) return;
  std::visit(skelder::Overload{
                 [&](protocol::FlightResult& d4) { flight(d4, source, events); },
                 [&](protocol::FlightResultV1& e8) { shot_->e8 = std::move(e8); },
                 [&](protocol::ClubResult& c) {
                   // Club data goes out once, and not before a D4 launch. Until then it is held in
                   // the shot, where a newer result replaces it; flight sends it after the launch,
                   // or end_shot if no D4 came.
                   if (shot_->club_sent) return;
                   ClubData data = convert::club(c);
                   if (shot_->d4_seen) {
                     shot_->club_sent = true;
                     events.club(shot_->key, std::move(data));
                   } else {
                     shot_->club = std::move(data);
                   }
                 },
                 [](protocol::SpinResult&) {},
             },
             part.record);
}

void MevoSession::flight(const protocol::FlightResult& d4, SpinSource source, Events& events) {
  Shot& shot = *shot_;
  // Written as a negated comparison so that NaN is rejected as well. d4_seen stays false, so a
  // later D4 or the E8 path in end_shot can still supply the shot.
  if (!(d4.launch_speed > 0)) {
    if (events.enabled(Level::Warn)) {
      std::string line = "shot #" + std::to_string(shot.key.shot_number) + " D4 dropped: launch speed ";
      line += skelder::textfmt::format_plain(d4.launch_speed);
      line += " (distance model failed) -- 0xD4 " + hex(last_results_.d4);
      events.log(Level::Warn, std::move(line));
    }
    return;
  }
  // The first usable D4 wins; a repeat would send a second launch for the same key.
  if (shot.d4_seen) return;
  shot.d4_seen = true;

  Launch launch = convert::launch(d4);
  // Recognises a record with a launch but no flight: carry, time and height are not positive, both
  // spins are 0 and the elevation is at least 5. The spins are then cleared, since 0 would read as
  // a measurement, and no flight event is sent.
  const bool launch_only = !positive(d4.carry_distance) && !positive(d4.flight_time) && !positive(d4.max_height) &&
                           d4.backspin_rpm == 0 && d4.sidespin_rpm == 0 && d4.launch_elevation >= 5;
  std::string text = "D4";
  if (launch_only) {
    launch.backspin_rpm.reset();
    launch.sidespin_rpm.reset();
    launch.total_spin_rpm.reset();
    launch.spin_axis.reset();
    text = "none (launch only)";
  }
  if (is_xi_) {
    // Uses the E8 received so far; one that arrives after D4 doesn't affect the spin. In a
    // launch-only record D4 backspin is 0, so the result can't be Split, though TotalOnly can
    // still add a total.
    XiSpin spin = xi_spin(source, shot.mode, d4, shot.e8);
    switch (spin.kind) {
      case XiSpin::Kind::Split:
        launch.backspin_rpm = spin.back;
        launch.sidespin_rpm = spin.side;
        launch.total_spin_rpm = spin.total;
        launch.spin_axis = spin.axis;
        text = std::move(spin.text);
        break;
      case XiSpin::Kind::TotalOnly:
        launch.total_spin_rpm = spin.total;
        launch.backspin_rpm.reset();
        launch.sidespin_rpm.reset();
        launch.spin_axis.reset();
        text = std::move(spin.text);
        break;
      case XiSpin::Kind::None:
        // Keeps "none (launch only)" in the log line when E8 had nothing to add.
        if (!launch_only) text = std::move(spin.text);
        break;
    }
  }
  if (events.enabled(Level::Info)) events.log(Level::Info, shot_line(shot.key, "D4", launch, d4, text));
  events.launch(shot.key, std::move(launch));
  if (!launch_only) events.flight(shot.key, convert::flight_result(d4));
  // Held club data follows the launch, and club_sent then blocks later club results for this shot.
  if (shot.club) {
    ClubData held = std::move(*shot.club);
    shot.club.reset();
    shot.club_sent = true;
    events.club(shot.key, std::move(held));
  }
}

void MevoSession::end_shot(Events& events) {
  // shot_ is emptied before the closing events go out, so no shot is open by the time a deferred
  // mode change is applied. Without an open shot the block is skipped, yet the device is still
  // marked ready.
  if (std::optional<Shot> taken = std::exchange(shot_, std::nullopt)) {
    Shot& shot = *taken;
    const std::string number = std::to_string(shot.key.shot_number);
    bool finished = false;
    if (!shot.d4_seen) {
      // Without D4 there are four endings. E8 with no positive ball speed is a no-read, E8 with
      // use_estimated off or unset is skipped, E8 with it on is sent as the result, and no E8 at
      // all raises an alert.
      if (shot.e8 && !(shot.e8->ball_velocity > 0)) {
        if (events.enabled(Level::Warn)) {
          std::string line = "shot #" + number + " not read: E8 ball speed ";
          line += skelder::textfmt::format_plain(shot.e8->ball_velocity);
          line += " and no D4 -- 0xE8 " + hex(last_results_.e8);
          events.log(Level::Warn, std::move(line));
        }
        events.alert(skelder::types::Severity::Warn,
                     "Shot #" + number + ": " + (is_xi_ ? "Xi" : "Mevo") + " didn't track the ball (no read)");
        events.shot_finished(shot.key);
        // Keeps the common ending below from running, so a no-read sends neither its held club
        // data nor a second shot_finished.
        finished = true;
      } else if (shot.e8 && !config_.use_estimated.value_or(false)) {
        if (events.enabled(Level::Info)) {
          events.log(Level::Info, "shot #" + number + " had only E8 (estimated) -- skipped (use_estimated=false)");
        }
      } else if (shot.e8) {
        const auto& e8 = *shot.e8;
        Launch launch;
        launch.launch_speed = Velocity::MetersPerSecond(e8.ball_velocity);
        launch.launch_elevation = e8.elevation;
        launch.launch_azimuth = -e8.azimuth;
        // Backspin is the only spin value filled in on this path; sidespin, total and axis are not
        // assigned.
        launch.backspin_rpm = e8.backspin_rpm;
        skelder::types::FlightResult flight = convert::early_flight_result(e8);
        if (events.enabled(Level::Info)) {
          std::string line = "shot #" + number + " (E8): ball=" + one_decimal(e8.ball_velocity / kMps);
          line += "mph VLA=" + one_decimal(e8.elevation);
          line += " HLA=" + one_decimal(-e8.azimuth);
          line += " carry=" + one_decimal(yards_of(flight.carry_distance)) + "yd";
          events.log(Level::Info, std::move(line));
        }
        events.launch(shot.key, std::move(launch));
        events.flight(shot.key, std::move(flight));
      } else {
        if (events.enabled(Level::Warn)) {
          events.log(Level::Warn, "shot #" + number + " processed but no flight result (D4 or E8)");
        }
        events.alert(skelder::types::Severity::Warn, "Shot #" + number + " triggered but no flight result produced");
      }
    }
    if (!finished) {
      // Held club data is still here only if no D4 was accepted, since flight sends it otherwise.
      // It goes out even when no launch did.
      if (shot.club) events.club(shot.key, std::move(*shot.club));
      events.shot_finished(shot.key);
    }
  }
  set_ready(status_, true);
  report(events);
  // Comes last because it may queue a configuration and take back the ready state just reported.
  apply_pending_mode(events);
}

std::expected<void, Error> MevoSession::hints(const skelder::driver::TurnHints& hints, Events& events) {
  // Handedness and club are only logged; mode is the one hint that can change anything here.
  if ((hints.handedness || hints.club) && events.enabled(Level::Debug)) {
    std::string line = "handedness ";
    line += debug_opt(hints.handedness, [](skelder::types::Handedness h) {
      return h == skelder::types::Handedness::Left ? "Left" : "Right";
    });
    line += " and club ";
    line += debug_opt(hints.club, [](skelder::types::Club c) { return kClubDebugNames[static_cast<std::size_t>(c)]; });
    line += " don't apply to the device";
    events.log(Level::Debug, std::move(line));
  }
  if (!hints.mode) return {};
  const Mode next = *hints.mode;
  // A repeat of the current mode is ignored unless a change is waiting. In that case the hint must
  // go on, so that it can replace or cancel the deferred one.
  if (next == mode_ && !pending_mode_) return {};
  const std::string_view text = detection_text(is_xi_, next, config_);
  const auto change = [&] {
    std::string s = "mode change: ";
    s += mode_text(mode_);
    s += " -> ";
    s += mode_text(next);
    return s;
  };
  // When the settings sent to the device would stay the same, the new mode is just recorded and no
  // operation is queued.
  if (!config_.changes_wire(is_xi_, mode_, next)) {
    if (events.enabled(Level::Info)) {
      std::string line = change();
      line += " -- device stays in ";
      line += text;
      events.log(Level::Info, std::move(line));
    }
    mode_ = next;
    pending_mode_.reset();
  } else if (client_.armed()) {
    if (events.enabled(Level::Info)) {
      std::string line = change();
      line += " wire=";
      line += text;
      events.log(Level::Info, std::move(line));
    }
    mode_ = next;
    pending_mode_.reset();
    queue_configure(true, events);
  } else {
    if (events.enabled(Level::Info)) {
      std::string line = "deferred mode change to ";
      line += mode_text(next);
      line += " (operation in progress)";
      events.log(Level::Info, std::move(line));
    }
    // Overwrites a change that is already waiting, so the latest hint wins.
    pending_mode_ = next;
  }
  return {};
}

void MevoSession::apply_pending_mode(Events& events) {
  if (!pending_mode_) return;
  const Mode next = *pending_mode_;
  // Cleared at once, so the ev::Armed that follows the reconfiguration doesn't apply the same
  // change again.
  pending_mode_.reset();
  const std::string_view text = detection_text(is_xi_, next, config_);
  // This and previous both need the old mode_, so they have to come before the assignment.
  const bool changes = config_.changes_wire(is_xi_, mode_, next);
  const Mode previous = mode_;
  mode_ = next;
  if (changes) {
    if (events.enabled(Level::Info)) {
      std::string line = "applying deferred mode change to ";
      line += mode_text(mode_);
      line += " wire=";
      line += text;
      events.log(Level::Info, std::move(line));
    }
    queue_configure(next != previous, events);
  } else if (events.enabled(Level::Info)) {
    std::string line = "deferred mode change to ";
    line += mode_text(mode_);
    line += " -- device stays in ";
    line += text;
    events.log(Level::Info, std::move(line));
  }
}

void MevoSession::queue_configure(bool mode_changed, Events& events) {
  events.phase("configuring");
  if (is_xi_) {
    client_.enqueue(client::op::ConfigureXi{xi_settings(config_, mode_)});
  } else if (mode_changed) {
    // A pure mode change carries no parameters and no radar calibration. In AvrConfigSequencer
    // that leaves three commands: AvrConfigCmd{0}, ModeSet and AvrConfigCmd{0}.
    client_.enqueue(client::op::ConfigureAvr{seq::AvrSettings{{}, std::nullopt, config_.mevo_mode_byte(mode_)}});
  } else {
    client_.enqueue(client::op::ConfigureAvr{mevo_settings(config_, mode_)});
  }
  // Queued after the configure operation in both the Xi and the Mevo case; the ready state returns
  // with the resulting ev::Armed.
  client_.enqueue(client::op::Arm{});
  set_ready(status_, false);
  report(events);
}

void MevoSession::close(Events& events) {
  // Passes on the remaining wire records before the stream is closed.
  wire_.emit(events, last_results_, true);
  client_.connection().stream().close();
}

}  // namespace morvel::driver
