/*
 * Turns what the R10 client reports into host events. The host calls step repeatedly; it polls the
 * client, passes the captured raw frames on, and gives any client event to react, which handles
 * small events itself and sends shots and faults to their own methods. The client, the tap, the
 * aim offset and the tee distance all live in parts_. After close the client and tap are gone, so
 * step must not run again.
 */
#include <cmath>
#include <cstdio>
#include <limits>

#include "dunmere/driver.hpp"

namespace dunmere::driver {

using skelder::driver::events::Level;
using skelder::driver::events::StatusChange;
using skelder::types::RawDir;
using skelder::types::Severity;

namespace {

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

// Formats to one decimal and drops the sign of a rounded zero: -0.04 prints as "-0.0" and becomes
// "0.0" before the degree sign is added.
std::string degrees(float angle) {
  std::string text = one_decimal(angle);
  if (text == "-0.0") text = "0.0";
  return text + "\u00B0";
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and values beyond
// the 32-bit range stop at its ends, because casting them would be undefined behaviour.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

void protocol_error(const error::Error& e, const Events& events) {
  const std::string text = e.to_string();
  events.log(Level::Warn, "protocol error: " + text);
  events.alert(Severity::Warn, "R10 protocol error: " + text);
}

// Both flags take the same value, since the caller knows that the device is not level but not
// along which axis.
void level(const Events& events, std::string_view tilt, std::string_view roll, bool not_level) {
  events.telemetry({{"tilt", tilt}, {"roll", roll}});
  events.status_change(StatusChange::Flag{"tilt", not_level});
  events.status_change(StatusChange::Flag{"roll", not_level});
}

void R10Session::drain(const Events& events, bool log_only_all) {
  for (auto& rec : parts_.tap->drain()) {
    // The last argument keeps a frame out of the published stream; it is set for identifying
    // frames, or for all of them when the caller asks.
    events.wire(rec.direction == 0 ? RawDir::Rx : RawDir::Tx, rec.label, std::move(rec.data), rec.time,
                log_only_all || rec.identifying);
  }
}

// Polls up to kQuietPolls times and returns at the first event or error, so one step handles at
// most one event. Idle means that every poll came back empty.
std::expected<skelder::driver::Activity, Error> R10Session::step(Instant now, Events& events) {
  // Set again on each step, so a change in the host's wishes takes effect without reconnecting.
  parts_.tap->set_capture(events.wants_raw() || events.enabled(Level::Trace));
  for (int poll = 0; poll < kQuietPolls; ++poll) {
    auto r = parts_.client->poll_at(now);
    // Drained before the result is looked at, so the frames behind an error or event are passed on
    // ahead of it, even when the session ends here.
    drain(events, false);
    if (!r) {
      // A transport failure ends the session. Other errors concern one message, so they are shown
      // and the session goes on.
      if (r.error().is<error::Error::TransportFailed>()) return std::unexpected(Error::Client{r.error()});
      protocol_error(r.error(), events);
      return skelder::driver::Activity::Busy;
    }
    if (*r) {
      react(**r, events);
      return skelder::driver::Activity::Busy;
    }
  }
  return skelder::driver::Activity::Idle;
}

// The disconnect hook is optional and its result is ignored, as the session is ending either way.
void R10Session::close(Events& /*events*/) {
  if (parts_.disconnect) (void)parts_.disconnect();
  parts_.client.reset();
  parts_.tap = nullptr;
}

void R10Session::react(const client::ClientEvent& event, const Events& events) {
  using E = client::ClientEvent;
  if (auto r = event.get_if<E::Registered>()) {
    events.log(Level::Info, "MultiLink registered (handle=" + std::to_string(r->handle) + ")");
  } else if (event.get_if<E::Ready>()) {
    events.log(Level::Info, "armed, waiting for shots");
    level(events, "unknown", "unknown", false);
    events.ready(true);
    events.telemetry("device_state", "waiting");
  } else if (auto s = event.get_if<E::Shot>()) {
    shot(s->shot, events);
  } else if (auto st = event.get_if<E::State>()) {
    events.log(Level::Debug, "device state: " + std::string(proto::to_text(st->state)));
    switch (st->state) {
      case proto::DeviceState::Waiting: events.telemetry("device_state", "waiting"); break;
      case proto::DeviceState::Recording: events.telemetry("device_state", "recording"); break;
      case proto::DeviceState::Processing: events.telemetry("device_state", "processing"); break;
      // Other states are logged above but leave the last device_state telemetry as it was.
      default: break;
    }
  } else if (auto f = event.get_if<E::Fault>()) {
    fault(f->fault, events);
  } else if (auto sub = event.get_if<E::Subscribed>()) {
    if (!sub->accepted) events.log(Level::Warn, "device refused the shot subscription");
  } else if (event.get_if<E::WakeResult>()) {
    // The tee distance goes out after the wake-up result, whatever its outcome. A failed send is
    // logged and does not end the session here.
    if (parts_.tee_yd) {
      proto::Environment env;
      env.tee_distance_yd = *parts_.tee_yd;
      if (auto sent = parts_.client->send_environment(env))
        events.log(Level::Debug, "sent tee distance " + one_decimal(*parts_.tee_yd) + " yd");
      else
        events.log(Level::Warn, "failed to send tee distance: " + sent.error().to_string());
    }
  } else if (auto er = event.get_if<E::EnvironmentResult>()) {
    if (er->accepted)
      events.log(Level::Info, "device accepted tee distance " + one_decimal(parts_.tee_yd.value_or(0.0f)) + " yd");
    else
      events.log(Level::Warn, "device rejected the tee distance");
  }
}

// Publishes one shot under a single key: trigger, then launch and club where the device sent them,
// then finished. The key's number is the host's own count, separate from the device's number.
void R10Session::shot(const proto::ShotData& s, const Events& events) {
  const auto key = parts_.shot_ids.next_key();
  events.log(Level::Info,
             "shot #" + std::to_string(key.shot_number) + " (device shot " + std::to_string(s.number) + ")");
  events.shot_trigger(key, std::nullopt);
  // Read once per shot, so ball and club get the same offset even if the setting changes, while
  // the next shot picks up the new value.
  const double aim = parts_.aim_offset.get();
  if (s.ball) {
    const auto& b = *s.ball;
    skelder::types::Launch launch;
    launch.launch_speed = skelder::units::Velocity::MetersPerSecond(b.speed_mps);
    launch.launch_azimuth = static_cast<double>(b.launch_horizontal_deg) + aim;
    launch.launch_elevation = static_cast<double>(b.launch_vertical_deg);
    launch.backspin_rpm = round_i32(b.backspin_rpm);
    launch.sidespin_rpm = round_i32(b.sidespin_rpm);
    launch.total_spin_rpm = round_i32(b.total_spin_rpm);
    // Tested after rounding: 0.4 rpm becomes 0, and a ball without spin has no meaningful axis.
    if (*launch.total_spin_rpm != 0) launch.spin_axis = static_cast<double>(b.spin_axis_deg);
    events.launch(key, launch);
  }
  if (s.club) {
    const auto& c = *s.club;
    skelder::types::ClubData club;
    club.club_speed = skelder::units::Velocity::MetersPerSecond(c.head_speed_mps);
    // Three angles of exactly 0 are taken as not measured. Adding an offset of 2 to them would
    // report a path of 2 that nobody measured.
    const bool measured = !(c.face_deg == 0 && c.path_deg == 0 && c.attack_deg == 0);
    club.path = static_cast<double>(c.path_deg) + (measured ? aim : 0.0);
    club.face_angle = static_cast<double>(c.face_deg) + (measured ? aim : 0.0);
    club.attack_angle = static_cast<double>(c.attack_deg);
    events.club(key, club);
  }
  events.shot_finished(key);
  level(events, "unknown", "unknown", false);
  // Readiness is withdrawn after the shot and comes back with the next Ready event.
  events.ready(false);
}

void R10Session::fault(const proto::DeviceError& f, const Events& events) {
  std::string text = "R10: " + std::string(proto::to_text(f.code));
  if (f.orientation) {
    // Uses one_decimal directly, so the log may show "-0.0" where the telemetry from degrees shows
    // "0.0".
    text += " (roll=" + one_decimal(f.orientation->roll_deg) + ", pitch=" + one_decimal(f.orientation->pitch_deg) + ")";
    level(events, degrees(f.orientation->pitch_deg), degrees(f.orientation->roll_deg),
          f.code == proto::ErrorCode::NotLevel);
  } else {
    level(events, "unknown", "unknown", false);
  }
  events.log(Level::Warn, text);
  events.alert(f.severity >= 1 ? Severity::Error : Severity::Warn, text);
}

}  // namespace dunmere::driver
