/*
 * Connects the input client to the skelder driver interface. Rolvast checks the config, opens the
 * input and builds a session; the session's step applies changed settings, sends telemetry, polls
 * the client once and turns the event into host events. Hints from the host outrank the settings
 * for club and hand. Rolvast publishes new settings through live_, which the session reads in each
 * step, and shares shot_ids_ with its sessions so that shot keys come from one source. Failed
 * connects go through retry_delay, which words the alert and sets the wait.
 */
#include "rolvast/driver.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "rolvast/device.hpp"
#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace rolvast::driver {

using skelder::driver::events::Level;
using skelder::types::Severity;

// --- Conversions -------------------------------------------------------------------

namespace convert {

// Rounds halves away from zero and clamps, so 2.5 gives 3, -2.5 gives -3 and 3e9 gives 2147483647.
// NaN becomes 0. The limits are tested before the cast because converting an out-of-range double
// to an integer is undefined behaviour.
std::int32_t round_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

double round_to(double value, int places) {
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, places);
  // Adding 0.0 turns a negative zero into a plain one: -0.004 to 2 places scales to -0.4, rounds
  // to -0.0, and would otherwise show a minus sign on a zero.
  return std::round(value * scale) / scale + 0.0;
}

skelder::types::Launch launch(const Launch& l) {
  skelder::types::Launch out;
  out.launch_speed = skelder::units::Velocity::MilesPerHour(round_to(l.ball_speed, 1));
  out.launch_elevation = round_to(l.vla, 2);
  out.launch_azimuth = round_to(l.hla, 2);
  out.backspin_rpm = round_i32(l.back_spin);
  out.sidespin_rpm = round_i32(l.side_spin);
  // Must follow both spin assignments, since it works on the figures already in place. The axis is
  // rounded afterwards, and only if there is one.
  out.complete_spin();
  if (out.spin_axis) out.spin_axis = round_to(*out.spin_axis, 2);
  return out;
}

skelder::types::ClubData club(const Delivery& d, const Launch& l) {
  skelder::types::ClubData out;
  out.club_speed = skelder::units::Velocity::MilesPerHour(round_to(d.club_speed, 1));
  out.path = round_to(d.path, 2);
  out.attack_angle = round_to(d.attack, 2);
  out.face_angle = round_to(d.face, 2);
  out.dynamic_loft = round_to(d.loft, 2);
  out.smash_factor = round_to(l.smash, 3);
  // Reuses the path that was just rounded, so the two fields agree exactly.
  out.swing_plane_horizontal = out.path;
  return out;
}

}  // namespace convert

// Anything other than Left counts as right-handed.
Hand hand_of(skelder::types::Handedness handedness) {
  return handedness == skelder::types::Handedness::Left ? Hand::Left : Hand::Right;
}

namespace {

std::string fixed(const char* format, double value) {
  // The format must consume exactly one double. snprintf cuts longer output to fit the buffer and
  // still ends it with a zero byte.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The hinted club, else the settings' club; the putter in putting mode.
Club effective_club(const skelder::driver::TurnHints& hints, Club settings_club) {
  // Putting mode is tested first, so it beats a hinted club: a 7I hint in putting mode still gives
  // the putter.
  if (hints.mode == skelder::types::Mode::Putting) return Club::Putter;
  if (hints.club) return from_bus_club(*hints.club);
  return settings_club;
}

Hand effective_hand(const skelder::driver::TurnHints& hints, Hand settings_hand) {
  return hints.handedness ? hand_of(*hints.handedness) : settings_hand;
}

}  // namespace

// --- Reselect ----------------------------------------------------------------------

std::expected<void, Error> Reselect::set_grab(bool grab) {
  auto r = inner_->set_grab(grab);
  // Remembered only on success, because reconnect opens a replacement with this flag and should
  // match the state the input really has.
  if (r) grab_ = grab;
  return r;
}

std::expected<void, Error> Reselect::reconnect() {
  // An input with a by-id link can be recognised when it returns, so the same device is tried
  // first. If that fails, or there is no link, the code falls through to a fresh automatic choice.
  if (!inner_->info().by_id.empty()) {
    if (inner_->reconnect()) return {};
  }
  auto fresh = opener_(std::nullopt, grab_);
  // On failure inner_ is left in place. The client asks its input for the time before each
  // attempt, so there has to be one at all times.
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  inner_.reset();
  inner_ = std::move(*fresh);
  return {};
}

// --- The session -------------------------------------------------------------------

namespace {

std::string input_name_of(const DeviceInfo& info) { return info.name.empty() ? "rolvast" : info.name; }

// Prefers the file name of the first by-id link as the device identity, since it is more specific
// than the reported name. For a link ending in "by-id/usb-ball-event-mouse" that is
// "usb-ball-event-mouse". A name that is empty or not valid UTF-8 falls back to the reported name,
// which the label uses in either case.
skelder::driver::DeviceIdentity identity_of(const DeviceInfo& info, const std::string& name) {
  std::string device = name;
  if (!info.by_id.empty()) {
    const std::string file = std::filesystem::path(info.by_id.front()).filename().string();
    if (!file.empty() && skelder::utf8::valid(file)) device = file;
  }
  return skelder::driver::DeviceIdentity(std::move(device))
      .with_manufacturer(std::string(kManufacturer))
      .with_model(std::string(kModel))
      .with_firmware(std::string(kFirmware))
      .with_label("rolvast (" + name + ")");
}

}  // namespace

// The input is moved into the client in the body, after the initialisers have read its info for
// the identity and the name. Moving it earlier would leave them a null pointer.
RolvastSession::RolvastSession(Parts parts)
    : identity_(identity_of(parts.input->info(), input_name_of(parts.input->info()))),
      name_(input_name_of(parts.input->info())),
      device_(parts.config.device()),
      tuning_(parts.config.tuning),
      thresholds_(parts.config.detector.thresholds),
      settings_club_(parts.config.club),
      settings_hand_(parts.config.hand),
      shot_ids_(std::move(parts.shot_ids)),
      live_(std::move(parts.live)),
      hints_(std::move(parts.hints)) {
  client_.emplace(Client::with_tuning(std::move(parts.input), parts.config.detector, parts.config.tuning));
  // Set directly, without the change flags, because the first step reports both club and hand
  // anyway.
  client_->set_club(effective_club(hints_, settings_club_));
  client_->set_hand(effective_hand(hints_, settings_hand_));
}

// Works out club and hand again from hints and settings and flags only real differences, which the
// next step sends as telemetry. Whoever changes hints_ or the settings_ members has to call this
// afterwards.
void RolvastSession::pick_club_and_hand() {
  const Club club = effective_club(hints_, settings_club_);
  const Hand hand = effective_hand(hints_, settings_hand_);
  if (club != client_->club()) {
    client_->set_club(club);
    club_changed_ = true;
  }
  if (hand != client_->hand()) {
    client_->set_hand(hand);
    hand_changed_ = true;
  }
}

std::expected<void, Error> RolvastSession::hints(const skelder::driver::TurnHints& hints, Events&) {
  // Stored even when the client is gone; club and hand are applied only while there is one.
  hints_ = hints;
  if (client_) pick_club_and_hand();
  return {};
}

std::expected<skelder::driver::Activity, Error> RolvastSession::step(Instant, Events& events) {
  using skelder::driver::Activity;
  // The client is absent once close has run, and the members close releases are used below, so
  // this test has to come first.
  if (!client_) return std::unexpected(Error::Disconnected{});

  const Config cfg = live_->get();
  // Compared with the last settings seen, not with the club in use, which may come from a hint. If
  // the setting moves to 8I while the host hints 7I, the new setting is stored but 7I stays and
  // nothing is flagged.
  if (cfg.club != settings_club_ || cfg.hand != settings_hand_) {
    settings_club_ = cfg.club;
    settings_hand_ = cfg.hand;
    pick_club_and_hand();
  }
  if (!(cfg.tuning == tuning_)) {
    client_->set_tuning(cfg.tuning);
    tuning_ = cfg.tuning;
  }
  if (!(cfg.detector.thresholds == thresholds_)) {
    // Starts from the client's current detector and swaps in the thresholds alone. cpi,
    // report_limit and grab keep the values the input was opened with, in line with
    // Config::restart_needed.
    config::DetectorConfig d = client_->detector();
    d.thresholds = cfg.detector.thresholds;
    if (auto r = client_->set_detector_config(d); !r) return std::unexpected(std::move(r.error()));
    // Updated only after the client has accepted the thresholds, so the stored copy does not run
    // ahead of it.
    thresholds_ = cfg.detector.thresholds;
  }

  std::vector<std::pair<std::string, std::string>> rows;
  // The first step sends the full set of rows, later ones only a club or hand that changed.
  if (!telemetry_sent_) {
    rows = {{"synthetic", "true"},
            {"input", name_},
            {"cpi", skelder::textfmt::format_plain(client_->detector().cpi)},
            {"profile", std::string(to_text(client_->club()))},
            {"handed", std::string(code(client_->hand()))}};
    telemetry_sent_ = true;
  } else {
    if (club_changed_) rows.emplace_back("profile", std::string(to_text(client_->club())));
    if (hand_changed_) rows.emplace_back("handed", std::string(code(client_->hand())));
  }
  // Cleared after both branches: a change made before the first step is already in the full set
  // and would otherwise be sent twice.
  club_changed_ = hand_changed_ = false;
  if (!rows.empty()) events.telemetry(rows);

  auto polled = client_->poll();
  if (!polled) return std::unexpected(std::move(polled.error()));
  // Without an event, a paced input reports Idle, while one that is not paced reports Busy so that
  // stepping goes on.
  if (!*polled) return client_->input().paced() ? Activity::Idle : Activity::Busy;
  handle(std::move(**polled), events);
  return Activity::Busy;
}

// Maps one client event to host calls. Readiness goes to false on a disconnect and back to true
// with the Ready event the client queues after reconnecting. The enabled tests avoid building log
// text that nobody would see.
void RolvastSession::handle(client::Event event, Events& events) {
  if (std::holds_alternative<client::Ready>(event)) {
    events.ready(true);
    events.log(Level::Info, "ready: pull back, then push");
  } else if (const auto* b = std::get_if<client::Backswing>(&event)) {
    if (events.enabled(Level::Debug)) {
      events.log(Level::Debug, "backswing " + fixed("%+.1f", b->angle_deg) + "\u00B0 " + fixed("%.2f", b->length_in) +
                                   " in");
    }
  } else if (const auto* s = std::get_if<client::Saturated>(&event)) {
    if (events.enabled(Level::Warn)) {
      events.log(Level::Warn, "saturated: " + std::to_string(s->count) +
                                  " reports at the per-report limit, so the speed is a lower bound; lower "
                                  "tuning.full_power_speed, or set report_limit to the device's real limit");
    }
  } else if (const auto* shot = std::get_if<client::Shot>(&event)) {
    send_shot(*shot, events);
  } else if (const auto* c = std::get_if<client::Canceled>(&event)) {
    // A dribble leaves the backswing coiled, so it is logged apart from the reasons that end a
    // swing.
    if (c->reason == CancelReason::Dribble) {
      events.log(Level::Debug, "dribble ignored (the backswing is still coiled)");
    } else if (events.enabled(Level::Debug)) {
      events.log(Level::Debug, "swing canceled: " + std::string(debug_name(c->reason)));
    }
  } else if (std::holds_alternative<client::Disconnected>(event)) {
    events.ready(false);
    events.log(Level::Warn, "input device disconnected; waiting for it to come back");
  }
}

void RolvastSession::send_shot(const client::Shot& shot, Events& events) {
  // Tested before a key is drawn, so a swing that is held back uses up no shot key.
  if (!events.shots_allowed()) {
    if (events.enabled(Level::Info)) {
      events.log(Level::Info, "swing not sent: the host is holding shots (" + fixed("%.1f", shot.launch.ball_speed) +
                                  " mph ball)");
    }
    return;
  }
  const skelder::types::ShotKey key = shot_ids_->next_key();
  // The swing ended with its last sample: date the trigger back to it.
  std::uint64_t age_us = 0;
  if (!shot.samples.empty()) {
    const std::uint64_t now = client_->input().now_us();
    const std::uint64_t last = shot.samples.back().t_us;
    // The times are unsigned, so without this test a last sample at or past the current time could
    // wrap to a huge age; it counts as age 0 instead.
    if (now > last) age_us = now - last;
  }
  std::optional<std::uint64_t> at = skelder::utc_ms();
  // Dates the trigger back by whole milliseconds: now at 5,250,000 us and a last sample at
  // 5,000,000 us give 250 ms. If the clock reads less than the age, no time is sent, as the
  // subtraction would wrap.
  if (at) at = *at >= age_us / 1000 ? std::optional<std::uint64_t>(*at - age_us / 1000) : std::nullopt;
  // The four calls share one key. The trigger opens the shot and shot_finished closes it, so the
  // data must stay between them.
  events.shot_trigger(key, at);
  events.launch(key, convert::launch(shot.launch));
  events.club(key, convert::club(shot.delivery, shot.launch));
  events.shot_finished(key);
}

void RolvastSession::close(Events&) {
  // Dropping the client also releases the input it owns. From here on step returns Disconnected,
  // which keeps it away from the shot ids and live settings released below.
  client_.reset();
  identity_ = skelder::driver::DeviceIdentity(std::string());
  name_.clear();
  device_.reset();
  shot_ids_.reset();
  live_.reset();
}

std::string RolvastSession::debug_string() const {
  // Can be called after close: the identity is then blank, and club and hand are left out because
  // there is no client to ask.
  std::string s = "RolvastSession { identity: " + identity_.debug_string();
  if (client_) {
    s += ", club: " + std::string(debug_name(client_->club()));
    s += ", hand: " + std::string(debug_name(client_->hand()));
  }
  return s + ", .. }";
}

// --- The driver --------------------------------------------------------------------

std::expected<Rolvast, skelder::config::ConfigError> Rolvast::make(const Config& config) {
  return with_opener(config, device::platform_opener());
}

std::expected<Rolvast, skelder::config::ConfigError> Rolvast::with_opener(const Config& config, InputOpener opener) {
  // Validation comes before construction, so a Rolvast obtained here starts with a config that
  // passed the checks.
  if (auto v = config.validate(); !v) return std::unexpected(std::move(v.error()));
  return Rolvast(config, std::move(opener));
}

void Rolvast::apply_config(const Config& config) {
  // config_ serves the next connect, while live_ is what a session reads in its steps.
  config_ = config;
  live_.set(config);
}

std::expected<skelder::driver::Connected<RolvastSession>, Error> Rolvast::connect(skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  // A stop seen before or during the host's turn ends the connect.
  if (!ctx.tick() || ctx.is_stopped()) return std::unexpected(Error::Stopped{});
  events.phase("connecting");

  const std::optional<std::string> device = config_.device();
  const bool grab = config_.detector.grab;
  auto opened = opener_(device, grab);
  if (!opened) return std::unexpected(std::move(opened.error()));
  InputBox input = std::move(*opened);
  if (events.enabled(Level::Info)) {
    events.log(Level::Info, "opened " + input_name_of(input->info()) + (input->info().grabbed ? ", grabbed" : ""));
  }
  if (events.enabled(Level::Debug)) events.log(Level::Debug, "input at " + input->info().path);
  // Wrapped only when no device was named. A user who named one should get that device back, not
  // whichever pointer happens to be present. The wrapper keeps a copy of the opener for later
  // choices.
  if (!device) input = std::make_unique<Reselect>(std::move(input), opener_, grab);

  if (!ctx.tick() || ctx.is_stopped()) return std::unexpected(Error::Stopped{});  // the input is released here
  // The input opened, so an earlier hint is settled; should the same problem return, its alert is
  // shown again.
  last_hint_ = Hint::Other;
  const skelder::driver::TurnHints hints = ctx.hints();
  events.phase("measuring");

  RolvastSession session(RolvastSession::Parts{std::move(input), config_, live_, shot_ids_, hints});
  // Copied out before the session is moved into the result.
  skelder::driver::DeviceIdentity identity = session.identity();
  return skelder::driver::Connected<RolvastSession>{std::move(identity), std::move(session)};
}

// Turns a connect error into an alert and a wait. Returning nullopt ends the retries, which
// happens just for NotSupported, as waiting cannot change the platform.
std::optional<std::chrono::nanoseconds> Rolvast::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                             skelder::driver::util::Backoff& backoff, Events& events) {
  const Error& e = info.error;
  if (events.enabled(Level::Debug)) events.log(Level::Debug, "connect failed: " + e.to_string());

  Hint kind = Hint::Other;
  std::string hint;
  if (e.is<Error::PermissionDenied>()) {
    kind = Hint::Permission;
    hint = "cannot read the trackball: add the user to the `input` group (then log in again) or install a udev rule "
           "that tags input devices `uaccess`";
  } else if (const auto* a = e.get_if<Error::Ambiguous>()) {
    kind = Hint::Ambiguous;
    hint = "found " + std::to_string(a->paths.size()) + " trackballs/mice; pick one with the `device` setting";
  } else if (e.is<Error::Grabbed>()) {
    hint = "the trackball is grabbed by another program; close it, or set `grab` to false";
  } else if (e.is<Error::NoDevice>()) {
    hint = config_.device() ? "no trackball or mouse matches the `device` setting" : "no trackball or mouse found";
  } else if (e.is<Error::NotAPointer>()) {
    hint = "the `device` setting names an input that is not a trackball or mouse";
  } else if (e.is<Error::Recording>()) {
    hint = "the recording could not be read";
  } else {
    hint = e.to_string();  // not supported, disconnected, stopped, input/output
  }

  const bool once = kind != Hint::Other;
  // Permission and ambiguity alerts are not repeated while the same one persists; other errors
  // alert on each failure. The sequence permission, permission, ambiguous, permission therefore
  // alerts on the first, third and fourth.
  if (!once || last_hint_ != kind) {
    events.alert(e.is<Error::NotSupported>() ? Severity::Error : Severity::Warn, std::move(hint));
  }
  last_hint_ = kind;

  if (e.is<Error::NotSupported>()) return std::nullopt;
  return backoff.delay(info.uptime);
}

std::string Rolvast::debug_string() const { return "Rolvast { settings: " + config_.debug_string() + ", .. }"; }

}  // namespace rolvast::driver

// Checks the driver interface at compile time, so a missing or mismatched member is reported here
// and not deep inside the host's templates.
static_assert(skelder::driver::SkpDriver<rolvast::driver::Rolvast>);
