/*
 * Runs one session with the device: sends mat searches when they fall due, turns device events
 * into status and shot events, and ends on a lost link or a long silence. step() drives it and
 * handles at most one event per call. hints() and action() only leave a wish in gate_ and report
 * status; a later step() acts on it. ready_, silent_ and gate_ together decide whether
 * current_status() is armed. Recorded frames are drained before an event is handled, except for a
 * putt, whose frames wait for the shot key.
 */
#include <cinttypes>

#include "pennick/driver.hpp"
#include "pennick/driver/raw.hpp"
#include "skelder/kinds.hpp"
#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"
#include "text.hpp"

namespace pennick::driver {

using skelder::driver::Activity;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Level;
using Ev = event::Event;

namespace {

constexpr double kMps = 0.44704;  // metres per second in one mile per hour
constexpr std::string_view kDeviceState = "device_state";

// A signed number with two decimals, or "-".
std::string signed_or_dash(const std::optional<double>& v) { return v ? text::fixed(*v, 2, true) : "-"; }

// [1.2, 2.0, -9999.0, ...]: each in its shortest form, with a decimal.
std::string values_text(const std::array<double, 16>& values) {
  return skelder::textfmt::concat({"[", skelder::textfmt::join(values, ", ", skelder::textfmt::format_found_float), "]"});
}

}  // namespace

ExPuttSession::ExPuttSession(Parts parts)
    : client_(std::move(parts.client)),
      identity_(std::move(parts.identity)),
      watchdog_(parts.started),
      gate_(parts.started, parts.hand),
      idle_(parts.started),
      last_step_(parts.started),
      search_started_(parts.search_started),
      shot_ids_(std::move(parts.shot_ids)),
      memory_(std::move(parts.memory)),
      counters_(std::move(parts.counters)) {}

std::string ExPuttSession::since_start() const {
  return std::to_string(counters_->connects.load()) + " connects, " + std::to_string(counters_->mat_searches.load()) +
         " mat searches since start";
}

DeviceStatus ExPuttSession::not_armed() const {
  DeviceStatus s = DeviceStatus::not_armed();
  if (device_state_) s = std::move(s).with_telemetry(kDeviceState, *device_state_);
  return s;
}

// Armed needs all three: ready_ is set, no silence warning stands, and no mat search is waiting.
// The last device state is attached either way.
DeviceStatus ExPuttSession::current_status() const {
  if (!ready_ || silent_ || gate_.wants_search()) return not_armed();
  DeviceStatus s;
  if (device_state_) s = std::move(s).with_telemetry(kDeviceState, *device_state_);
  return s;
}

std::expected<Activity, Error> ExPuttSession::step(Instant now, Events& events) {
  last_step_ = now;
  // Asked again at each step, so a change in what the listeners want takes effect during the
  // session.
  client_.record(events.wants_raw() || events.enabled(Level::Trace));

  // The flag keeps this message to one per request, while the wait itself may last over many
  // steps.
  if (status_dirty_) {
    status_dirty_ = false;
    if (auto held = gate_.hold(now); held && events.enabled(Level::Info)) {
      events.log(Level::Info, "mat search held for " + text::tenths(*held) + "s, after the last one");
    }
  }

  // due() restarts its own period, so this happens once per idle period and not at each step after
  // it.
  if (idle_.due(now)) {
    events.log(Level::Info, "ExPutt idle 5 min, re-finding the mat to keep it awake");
    // Set ahead of gate_.due() below, so the search can go out in this same step unless the hold
    // time is still running.
    gate_.pending = true;
  }

  if (auto due = gate_.due(now)) {
    // A search counts as activity, whatever caused it, so the idle time starts again from here.
    idle_.reset(now);
    if (!due->new_hand) {
      events.log(Level::Info, "finding the mat");
    } else {
      if (events.enabled(Level::Info)) {
        events.log(Level::Info, "hand -> " + std::string(packet::to_text(due->hand)) + ", finding the mat");
      }
      client_.set_hand(due->hand);
    }
    // In any other phase the client only gets the hand, and no search is sent from here.
    if (client_.phase() == client::Phase::Ready) {
      if (auto sent = client_.find_mat(); !sent) return fail(Error::Link{std::move(sent.error())});
    }
    counters_->mat_searches.fetch_add(1);
    search_started_ = now;
    // From now on mat_found() measures a search alone, without the connect and handshake.
    first_search_ = false;
    // The mat has to be found again, so the session is not armed until an event sets this.
    ready_ = false;
    events.status(not_armed());
  }

  auto polled = client_.poll_at(now);
  if (!polled) {
    // Frames recorded before the failure are still passed on, since the session ends here.
    drain_raw(events, std::nullopt);
    if (polled.error().is<error::Error::PeerClosed>()) {
      events.log(Level::Info, "device closed the connection");
    } else if (events.enabled(Level::Info)) {
      events.log(Level::Info, "connection to the device lost: " + polled.error().to_string());
    }
    return fail(Error::Lost{});
  }

  // The outer result tells of a broken link; an empty inner one means only that no event has come
  // yet.
  if (!*polled) {
    drain_raw(events, std::nullopt);
    const auto check = watchdog_.check(now);
    switch (check.kind) {
      case policy::Watchdog::Check::Kind::Quiet: return Activity::Idle;
      case policy::Watchdog::Check::Kind::Warn:
        if (events.enabled(Level::Warn)) {
          events.log(Level::Warn, "no data from the device for " + text::tenths(check.silence) + "s, waiting up to " +
                                      text::tenths(watchdog_.limit()) + "s (" + since_start() + ")");
        }
        // ready_ is left alone, so the earlier state shows again once data returns.
        silent_ = true;
        events.status(not_armed());
        return Activity::Idle;
      case policy::Watchdog::Check::Kind::GiveUp:
        if (events.enabled(Level::Warn)) {
          events.log(Level::Warn, "giving up on the device after " + text::rounded_seconds(check.silence) +
                                      "s without data (" + since_start() + ")");
        }
        return fail(Error::NoData{check.silence});
    }
  }

  const Ev& ev = **polled;
  // The frames of a putt stay with the client until putt() has a key for them.
  if (!ev.is<event::PuttResult>()) drain_raw(events, std::nullopt);
  bool silence_ended = false;
  // Called for each event, heartbeats included, because it also restarts the silence timer. A gap
  // comes back only if the warning was given, so silent_ is cleared exactly when it had been set.
  if (auto gap = watchdog_.event(ev, now)) {
    silent_ = false;
    silence_ended = true;
    if (events.enabled(Level::Info)) {
      events.log(Level::Info, "device sent data again after " + text::tenths(*gap) + "s of silence");
    }
  }
  handle(ev, now, silence_ended, events);
  return Activity::Busy;
}

// Changes the state first and reports status last, so that the status shows the effect of the
// event. Events that clear report, such as heartbeats, lead to a status only when they end a
// silence.
void ExPuttSession::handle(const Ev& ev, Instant now, bool silence_ended, Events& events) {
  const bool was_ready = ready_;
  bool report = true;
  if (ev.is<Ev::Heartbeat>()) {
    report = false;
  } else if (ev.is<Ev::FindingMat>()) {
    ready_ = false;
    device_state_ = "finding mat";
  } else if (ev.is<Ev::MatFound>()) {
    mat_found(now, events);
    ready_ = true;
    device_state_ = "mat found";
  } else if (ev.is<Ev::PuttReady>()) {
    events.log(Level::Info, "ready for a putt");
    ready_ = true;
    device_state_ = "ready";
  } else if (ev.is<Ev::BallDetected>()) {
    events.log(Level::Info, "ball detected");
    ready_ = true;
    device_state_ = "ball detected";
    // A detected ball and a putt restart the idle time; finding the mat or a ready event does not.
    idle_.reset(now);
  } else if (const auto* result = ev.get_if<event::PuttResult>()) {
    putt(*result, now, events);
  } else if (const auto* unknown = ev.get_if<Ev::Unknown>()) {
    report = false;
    if (events.enabled(Level::Debug)) {
      events.log(Level::Debug, "unrecognized event " + unknown->packet_id + ": " + event::debug_option(unknown->comment));
    }
  } else {
    report = false;
    if (events.enabled(Level::Debug)) events.log(Level::Debug, "event " + ev.debug_string());
  }
  if (report || silence_ended || ready_ != was_ready) events.status(current_status());
}

void ExPuttSession::mat_found(Instant now, Events& events) {
  // The start time is taken out, so a repeated mat-found event is not timed a second time.
  const auto started = std::exchange(search_started_, std::nullopt);
  if (!started) return;
  const Duration elapsed = now - *started;
  if (first_search_) {
    if (events.enabled(Level::Info)) {
      events.log(Level::Info,
                 "mat found " + text::tenths(elapsed) + "s into session start (connect and handshake included)");
    }
    return;
  }
  if (events.enabled(Level::Info)) events.log(Level::Info, "mat found after " + text::tenths(elapsed) + "s");
  // The first search never gets this far, as its time includes the connect. A search of exactly
  // kSlowMatSearch gives no warning.
  if (elapsed > kSlowMatSearch && events.enabled(Level::Warn)) {
    events.log(Level::Warn, "mat search took " + text::tenths(elapsed) + "s, over " +
                                std::to_string(std::chrono::seconds(kSlowMatSearch).count()) + "s");
  }
}

void ExPuttSession::putt(const event::PuttResult& result, Instant now, Events& events) {
  const skelder::types::ShotKey key = shot_ids_.next_key();
  // Drained ahead of the shot events, so the raw frame goes out before them and carries the same
  // key.
  drain_raw(events, key);
  if (events.enabled(Level::Info)) {
    events.log(Level::Info, "putt #" + std::to_string(key.shot_number) + ": " + text::fixed(result.speed / kMps, 2) +
                                "mph HLA=" + text::fixed(result.hla, 2, true) + " path=" + signed_or_dash(result.path) +
                                " face=" + signed_or_dash(result.face) + " values=" + values_text(result.values));
  }
  events.shot_trigger(key, std::nullopt);
  skelder::types::Launch launch;
  launch.launch_speed = skelder::units::Velocity::MetersPerSecond(result.speed);
  launch.launch_azimuth = result.hla;
  events.launch(key, launch);
  // One of the two is enough, and the other stays empty in the club data.
  if (result.path || result.face) {
    skelder::types::ClubData club;
    club.path = result.path;
    club.face_angle = result.face;
    events.club(key, club);
  } else {
    events.log(Level::Debug, "  no putter data (putter not tracked)");
  }
  events.shot_finished(key);
  // The session counts as ready again at once, without waiting for a ready event.
  ready_ = true;
  idle_.reset(now);
  device_state_ = "ready";
}

std::expected<void, Error> ExPuttSession::hints(const skelder::driver::TurnHints& hints, Events& events) {
  if (!hints.handedness) return {};
  // Only the wish is stored here. ResyncGate::due() compares it with the current hand and makes it
  // current when the search falls due.
  gate_.wanted = packet::hand_of(hints.handedness);
  status_dirty_ = true;
  events.status(current_status());
  return {};
}

// The content of the request is not looked at: any action asks for a new mat search.
std::expected<void, Error> ExPuttSession::action(const skelder::driver::ActionRequest& /*request*/, Events& events) {
  gate_.pending = true;
  status_dirty_ = true;
  events.status(not_armed());
  return {};
}

void ExPuttSession::close(Events& events) {
  if (gate_.wants_search()) events.log(Level::Debug, "mat search request dropped at shutdown");
  events.log(Level::Info, "closing the session");
  // The time of the last step serves as the close time, from which Memory::take_grace() counts.
  // With failed_ set nothing is stored, so this session grants no grace.
  if (!failed_) memory_->closed(last_step_);
  if (auto r = client_.close(); !r && events.enabled(Level::Debug)) {
    events.log(Level::Debug, "session close: " + r.error().to_string());
  }
  // Comes after close(), so frames recorded while closing are passed on too.
  drain_raw(events, std::nullopt);
  client_.hang_up();
}

void ExPuttSession::drain_raw(const Events& events, const std::optional<skelder::types::ShotKey>& key) {
  auto frames = client_.take_recorded();
  if (frames.empty()) return;
  // One time for the whole batch: it tells when the frames were drained, not when each one
  // arrived.
  const auto time = skelder::utc_ms();
  for (auto& frame : frames) {
    const raw::Label label = raw::classify(frame.direction, frame.bytes);
    // Only the putt result itself gets the key. Other frames drained with it, such as a heartbeat,
    // go out as plain wire frames.
    if (key && events.wants_raw() && !label.noise && label.label == raw::kPuttResult) {
      skelder::types::RawFrame raw_frame;
      raw_frame.dir = skelder::types::RawDir::Rx;
      raw_frame.seq = 0;
      raw_frame.timestamp = time;
      raw_frame.label = std::string(label.label);
      raw_frame.data = std::move(frame.bytes);
      raw_frame.key = *key;
      events.emit(DeviceEvent::Bus{skelder::message::SkpBody(std::move(raw_frame))});
    } else {
      events.wire(frame.direction, label.label, std::move(frame.bytes), time, label.noise);
    }
  }
}

}  // namespace pennick::driver
