/*
 * Turns what one device session reports into bus messages, card rows, log lines and raw shot
 * records. Message bodies go through accept, which opens a shot at its trigger, notes the first
 * launch and flight on it and sends every body on; take_shot and complete_shot then close it.
 * Status events, card errors and connects all end in publish_actor, which sends the actor record
 * only when it differs from the one in the shared AnnouncedCell. end_session drops the identity,
 * the open shots and the suppressed ones, while the shot count and the frame numbering carry on
 * into the next session.
 */
#include "brivane/app/actors/driver/sink.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/log.hpp"
#include "skelder/shot_limits.hpp"
#include "skelder/utf8.hpp"

namespace brivane::actors::driver {

using records::ActorStatus;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Level;
using skelder::message::SkpBody;
using skelder::types::ShotKey;

namespace {

constexpr std::string_view kLaunchMonitorRole = "launch_monitor";

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

// The texts a device hands the card for display, each held to what fits a
// card (a device may send a version or a status text of any length).
void hold_shown(std::map<std::string, std::string>& rows) {
  for (auto& [name, value] : rows) skelder::utf8::hold_shown(value);
}
void hold_shown(std::vector<std::string>& texts) {
  for (auto& text : texts) skelder::utf8::hold_shown(text);
}
void hold_shown(std::optional<std::string>& text) {
  if (text) skelder::utf8::hold_shown(*text);
}
// Only telemetry rows and blockers are trimmed here; any other kind of change passes through as it
// came.
void hold_shown(skelder::driver::events::StatusChange& change) {
  using skelder::driver::events::StatusChange;
  if (auto* t = std::get_if<StatusChange::Telemetry>(&change.change)) hold_shown(t->rows);
  if (auto* b = std::get_if<StatusChange::Blockers>(&change.change)) hold_shown(b->blockers);
}
// Works on its own copy, so the caller's identity keeps the full texts. The device id is trimmed
// too, and connected uses that trimmed id as the key for frame numbering.
skelder::driver::DeviceIdentity shown_identity(skelder::driver::DeviceIdentity identity) {
  skelder::utf8::hold_shown(identity.device);
  hold_shown(identity.manufacturer);
  hold_shown(identity.model);
  hold_shown(identity.firmware);
  hold_shown(identity.label_override);
  return identity;
}

// The two emitters of a logged alert.
void log_alert_warn(std::string_view card, std::string_view message) {
  logger()->warn("{}: {}", card, message);
}
void log_alert_error(std::string_view card, std::string_view message) {
  logger()->error("{}: {}", card, message);
}

}  // namespace

// --- Shared cells -----------------------------------------------------------------

bool AnnouncedCell::send_again(const bus::BusSender& sender) {
  // The lock is held over the send, so a repeat can't interleave with publish_actor replacing the
  // value or with withdraw clearing it. False means nothing is announced at the moment.
  std::lock_guard lock(mutex_);
  if (!value_) return false;
  sender.skp(SkpBody(*value_));
  return true;
}

void AnnouncedCell::withdraw(const bus::BusSender& sender) {
  std::lock_guard lock(mutex_);
  // Emptying the cell also makes the next publish_actor send its record even if nothing in it
  // changed. The removal goes out whether or not a value was held.
  value_.reset();
  sender.skp(SkpBody(skelder::message::StateRemoval{skelder::message::StateKind::BusActor, std::nullopt}));
}

// --- Sink -------------------------------------------------------------------------

Sink::Sink(bus::BusSender sender, std::string card, skelder::driver::DriverInfo info,
           std::optional<skelder::types::Source> device_source, std::shared_ptr<state::SystemState> shared,
           std::shared_ptr<StatusCell> status_cell, std::shared_ptr<AnnouncedCell> announced, bool battery_row)
    : sender_(std::move(sender)),
      card_(std::move(card)),
      status_(DeviceStatus::not_armed()),
      now_([] { return std::chrono::steady_clock::now(); }),
      info_(std::move(info)),
      shared_(std::move(shared)),
      status_cell_(status_cell ? std::move(status_cell) : std::make_shared<StatusCell>()),
      announced_(announced ? std::move(announced) : std::make_shared<AnnouncedCell>()),
      device_source_(device_source),
      battery_row_(battery_row) {}

void Sink::set_clock(NowFn now) {
  // An empty function restores the steady clock. clock_ is rebuilt from the new now_, so this
  // assignment has to come first; otherwise converted device timestamps and arrival times would
  // run on different clocks.
  now_ = now ? std::move(now) : NowFn([] { return std::chrono::steady_clock::now(); });
  clock_ = UtcClock(now_, nullptr);
}

bool Sink::launch_monitor() const { return info_.has_role(kLaunchMonitorRole); }

void Sink::reentered() {
  logger()->warn("{}: an event reported from inside a hook was dropped", card_);
}

// A Status replaces the whole device status and a StatusChange patches it; texts are trimmed
// before either is stored. Event types not named here have no effect.
void Sink::handle_plain(DeviceEvent&& event) {
  std::visit(
      [this](auto&& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DeviceEvent::Status>) {
          hold_shown(e.status.blockers);
          hold_shown(e.status.telemetry);
          status_ = std::move(e.status);
          publish_actor();
        } else if constexpr (std::is_same_v<T, DeviceEvent::StatusChange>) {
          hold_shown(e.change);
          status_.apply(std::move(e.change));
          publish_actor();
        } else if constexpr (std::is_same_v<T, DeviceEvent::Phase>) {
          // Sent with the current card status, so a phase text changes that row without moving the
          // card to another state.
          sender_.local(bus::LocalEvent(
              bus::events::CardStatus{Rows{{"phase", std::string(e.text)}}, card_status_}));
        } else if constexpr (std::is_same_v<T, DeviceEvent::Log>) {
          log_event(e.level, e.text);
        } else if constexpr (std::is_same_v<T, DeviceEvent::ShotDiscarded>) {
          if (raw_) raw_->discard();
        }
      },
      std::move(event.value));
}

void Sink::log_event(Level level, const std::string& text) const {
  switch (level) {
    case Level::Trace:
      // Trace texts go to the audit log, not to the log target the other levels share.
      skelder::log::get(kAuditTarget)->trace("{} {}", card_, text);
      return;
    case Level::Debug:
      logger()->debug("{}: {}", card_, text);
      return;
    case Level::Info:
      logger()->info("{}: {}", card_, text);
      return;
    case Level::Warn:
    // A level outside the enum is logged as a warning instead of being lost.
    default:
      logger()->warn("{}: {}", card_, text);
      return;
  }
}

// True means the body belongs to a suppressed shot and should go no further. A body without a shot
// key is never dropped. The shot's ShotFinished is dropped as well and ends the suppression, so a
// later body with the same id passes again.
bool Sink::drop_suppressed(const SkpBody& body) {
  const ShotKey* key = body.shot_key();
  if (key == nullptr) return false;
  const auto it = suppressed_.find(key->shot_id);
  if (it == suppressed_.end()) return false;
  if (body.is<skelder::kinds::ShotFinished>()) suppressed_.erase(it);
  return true;
}

// Only a trigger starts suppression; any other body is ignored. The stored time lets prune_shots
// forget a shot whose ShotFinished never arrives.
void Sink::suppress(const SkpBody& body) {
  if (const auto* trig = body.get_if<skelder::kinds::ShotTrigger>()) {
    suppressed_.insert_or_assign(trig->key.shot_id, now());
  }
}

bool Sink::refused(const SkpBody& body) {
  const auto fault = skelder::shot_limits::first_fault(body);
  if (!fault) return false;
  const ShotKey* key = body.shot_key();
  // A fault in a body that belongs to no shot can't be pinned on one, so it isn't refused here.
  if (key == nullptr) return false;
  // Marks the whole shot, so drop_suppressed catches its later bodies, then removes what was
  // already gathered: the open entry and the captured frames.
  suppressed_.insert_or_assign(key->shot_id, now());
  shots_.erase(key->shot_id);
  if (raw_) raw_->discard();
  alert(skelder::kinds::BusAlert{skelder::types::Severity::Warn,
                                 "shot #" + std::to_string(key->shot_number) + " refused: " + fault->to_string()});
  return true;
}

// Alerts and triggers return early because alert and trigger send the body themselves; falling
// through would send it twice.
void Sink::accept(SkpBody&& body) {
  auto& v = body.variant();
  if (auto* a = std::get_if<skelder::kinds::BusAlert>(&v)) {
    alert(std::move(*a));
    return;
  }
  if (auto* t = std::get_if<skelder::kinds::ShotTrigger>(&v)) {
    trigger(std::move(*t));
    return;
  }
  if (const auto* l = std::get_if<skelder::kinds::ShotLaunch>(&v)) {
    const auto it = shots_.find(l->key.shot_id);
    // The first launch wins: a second one for the same shot is still sent on the bus but doesn't
    // change the stored shot. The copy is made before the body is moved away at the end.
    if (it != shots_.end() && !it->second.shot.launch) it->second.shot.launch = l->launch;
  } else if (const auto* f = std::get_if<skelder::kinds::ShotFlight>(&v)) {
    const auto it = shots_.find(f->key.shot_id);
    if (it != shots_.end() && !it->second.shot.flight) it->second.shot.flight = f->flight;
  }
  sender_.skp(std::move(body));
}

void Sink::alert(skelder::kinds::BusAlert&& a) {
  // Compares with the last alert only, and affects only the log. For alerts A, A, B, A the log
  // gets A, B, A while the bus gets all four.
  const bool repeated = last_alert_ && last_alert_->severity == a.severity && last_alert_->message == a.message;
  if (!repeated) {
    if (a.severity == skelder::types::Severity::Warn) {
      log_alert_warn(card_, a.message);
    } else {
      log_alert_error(card_, a.message);
    }
    last_alert_ = LastAlert{a.severity, a.message};
  }
  sender_.skp(SkpBody(std::move(a)));
}

// A mode fixed by the driver's info beats the turn mode. trigger stores the result in the shot, so
// a later turn change doesn't alter an open shot.
std::optional<skelder::types::Mode> Sink::shot_mode() const { return info_.mode ? info_.mode : turn_mode_; }

void Sink::trigger(skelder::kinds::ShotTrigger&& t) {
  // The key and timestamp are copied out first, because the trigger is moved into the message
  // below.
  const ShotKey key = t.key;
  const std::optional<std::uint64_t> timestamp = t.timestamp;
  sender_.skp(SkpBody(std::move(t)));
  const Instant arrived = now();
  // A repeated shot id starts over with an empty shot. Its age counts from arrival here, even when
  // the raw capture is marked with the device's own timestamp.
  shots_.insert_or_assign(key.shot_id, OpenShot{ShotSoFar{std::nullopt, std::nullopt, key, shot_mode()}, arrived});
  if (raw_) raw_->mark_trigger_at(timestamp ? clock_.instant_of(*timestamp) : arrived);
}

void Sink::raw_frame(skelder::types::RawFrame&& frame) {
  // Without a wire description the frame is neither numbered nor kept.
  if (!info_.wire) return;
  const bool as_text = info_.wire->text_payload;
  // Frames count under the card's name until a device has connected, then under the device's id.
  // device_ outlives end_session, so later frames stay in that device's stream.
  const std::string& stream = device_ ? *device_ : card_;
  auto [it, inserted] = stream_seq_.try_emplace(stream, 0);
  // Numbers start at 0 and advance even when no raw capture is held.
  frame.seq = it->second++;
  // Checked first so the audit line isn't built when nobody logs it.
  if (skelder::log::enabled(kAuditTarget, spdlog::level::debug)) {
    skelder::log::get(kAuditTarget)->debug("{}", audit_line(card_, frame, as_text));
  }
  if (!raw_) return;
  // Has to run before the label is moved into the record below.
  const bool bulk = info_.wire->classifies_bulk(frame);
  const Instant at = frame.timestamp ? clock_.instant_of(*frame.timestamp) : now();
  records::RawRecord record;
  const std::string_view data(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
  if (as_text && skelder::utf8::valid(data)) {
    record = records::RawRecord::textual(frame.dir, std::string(data));
  } else {
    record = records::RawRecord::binary(frame.dir, frame.data);
  }
  record.label = std::move(frame.label);
  raw_->push(std::move(record), at, bulk);
}

ShotSoFar Sink::take_shot(const ShotKey& key) {
  const auto it = shots_.find(key.shot_id);
  // A shot with no open entry, such as one already taken or pruned, yields an empty one carrying
  // the key and the present mode.
  if (it == shots_.end()) return ShotSoFar{std::nullopt, std::nullopt, key, shot_mode()};
  ShotSoFar shot = std::move(it->second.shot);
  shots_.erase(it);
  return shot;
}

// The raw frames go out before ShotFinished, and the count rises last. Without a raw capture an
// empty record is still sent with a reason: for the driver "mock" it reads "mock device has no
// wire protocol". The shot's open entry isn't touched here; take_shot removes it.
void Sink::complete_shot(const ShotKey& key) {
  records::ShotRaw shot_raw;
  if (raw_) {
    shot_raw = raw_->take();
  } else {
    std::string reason = info_.driver;
    reason += " device has no wire protocol";
    shot_raw = records::ShotRaw{"none", {}, 0, std::move(reason)};
  }
  std::vector<std::string> devices;
  if (device_) devices.push_back(*device_);
  sender_.local(bus::LocalEvent(bus::events::ShotRawFrames{key, std::move(devices), std::move(shot_raw)}));
  sender_.skp(SkpBody(skelder::kinds::ShotFinished{key}));
  ++shot_count_;
  sender_.local(bus::LocalEvent(bus::events::CardStatus{Rows{{"shot_count", std::to_string(shot_count_)}}, card_status_}));
}

void Sink::prune_shots() {
  // After every step of an idle card: nothing to look at, no clock to read.
  if (shots_.empty() && suppressed_.empty()) return;
  const Instant t = now();
  const auto stale = [t](Instant since) {
    // Ages are cut to whole seconds, and one equal to kShotTimeout is already stale. The same
    // limit serves open and suppressed shots.
    return std::chrono::duration_cast<std::chrono::seconds>(t - since) >= kShotTimeout;
  };
  std::erase_if(suppressed_, [&](const auto& entry) { return stale(entry.second); });
  for (auto it = shots_.begin(); it != shots_.end();) {
    if (stale(it->second.arrived)) {
      logger()->debug("{}: shot #{} never finished", card_, it->second.shot.key.shot_number);
      it = shots_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<ShotKey> Sink::open_shots_by_arrival() const {
  std::vector<std::pair<Instant, ShotKey>> open;
  open.reserve(shots_.size());
  for (const auto& [id, entry] : shots_) open.emplace_back(entry.arrived, entry.shot.key);
  // Orders by arrival and breaks ties by shot number: shots 7 and 6 arriving at the same instant
  // come out as 6, 7.
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.shot_number < b.second.shot_number;
  });
  std::vector<ShotKey> keys;
  keys.reserve(open.size());
  for (auto& [at, key] : open) keys.push_back(std::move(key));
  return keys;
}

// --- Card rows and announcement -----------------------------------------------------

void Sink::status(ActorStatus s, Rows rows) {
  hold_shown(rows);
  // Remembered because phase, shot count and connect error rows are sent later with the status as
  // it stands.
  card_status_ = s;
  status_cell_->set(s);
  switch (s) {
    case ActorStatus::Starting:
    case ActorStatus::Reconnecting:
      // Overrides any phase the caller passed. A Connected status leaves the phase row alone.
      rows.insert_or_assign("phase", "connecting");
      break;
    case ActorStatus::Disconnected:
      rows.insert_or_assign("phase", "idle");
      break;
    case ActorStatus::Connected:
      break;
  }
  // Rows without "error" leave the card's error as it was; "none" clears it and any other text
  // sets it.
  if (const auto it = rows.find("error"); it != rows.end()) {
    std::optional<std::string> error;
    if (it->second != "none") error = it->second;
    if (error != card_error_) {
      card_error_ = std::move(error);
      const bool declares_error = std::any_of(info_.telemetry.begin(), info_.telemetry.end(),
                                              [](const auto& row) { return row.name == "error"; });
      // For an info without an "error" row the record would come out the same, so nothing is
      // published.
      if (declares_error) publish_actor();
    }
  }
  sender_.local(bus::LocalEvent(bus::events::CardStatus{std::move(rows), s}));
}

// Returns an empty string when there is no shared state, no snapshot or no name for the card, and
// publish_actor then uses the driver's name. It is looked up each time, so a changed name shows at
// the next publish.
std::string Sink::configured_name() const {
  if (!shared_) return {};
  const auto snapshot = shared_->config().snapshot();
  if (!snapshot) return {};
  const auto names = actor_names(*snapshot);
  const auto it = names.find(card_);
  return it == names.end() ? std::string() : it->second;
}

void Sink::publish_actor() {
  std::string name = configured_name();
  if (name.empty()) name = info_.name;
  // Without an identity there is no session, so the record shows the off-session form of the
  // status.
  const DeviceStatus shown = identity_ ? status_ : status_.off_session();
  skelder::kinds::BusActor record = info_.bus_actor(std::move(name), kHeartbeat, identity_, shown);
  if (record.device) record.device->source = device_source_;
  if (record.telemetry && card_error_) {
    // A card error takes the place of the device's own error text; with no card error the device's
    // value stands.
    if (const auto it = record.telemetry->find("error"); it != record.telemetry->end()) it->second = *card_error_;
  }
  // Compare, store and send happen under one lock, so the held record is the last one sent. The
  // record is copied into the cell before it is moved into the message.
  announced_->with_lock([&](std::optional<skelder::kinds::BusActor>& held) {
    if (held && *held == record) return;
    held = record;
    sender_.skp(SkpBody(std::move(record)));
  });
}

Sink::Rows Sink::start_rows() const {
  Rows rows{{"device_info", "none"}};
  if (launch_monitor()) rows.emplace("shot_count", std::to_string(shot_count_));
  if (battery_row_) rows.emplace("battery_pct", "unknown");
  return rows;
}

Sink::Rows Sink::ended_rows() const {
  // Depends on the identity, so it has to be asked for before end_session, which resets it and
  // would leave this empty.
  if (identity_) return Rows{{"device_info", "none"}};
  return {};
}

void Sink::end_connect_error(Rows& rows) {
  // Clears the error row only if connect_failed set it, so an error from another source isn't
  // wiped by a connect.
  if (!connect_error_) return;
  connect_error_.reset();
  rows.insert_or_assign("error", "none");
}

void Sink::connect_failed(std::string_view text) {
  // Retries that fail with the same text are logged once, though the row is sent each time.
  if (!connect_error_ || *connect_error_ != text) {
    logger()->warn("{}: cannot connect: {}", card_, text);
    connect_error_ = std::string(text);
  }
  status(card_status_, Rows{{"error", std::string(text)}});
}

void Sink::connected(const skelder::driver::DeviceIdentity& device_identity) {
  const skelder::driver::DeviceIdentity identity = shown_identity(device_identity);
  // Lets an alert repeated from the previous session be logged again in this one.
  last_alert_.reset();
  // Moves the count from before the connect to a device not seen yet: after frames 0 to 2 under
  // the card's name, its next frame is 3. A known device resumes its own count.
  if (!stream_seq_.contains(identity.device)) {
    if (const auto it = stream_seq_.find(card_); it != stream_seq_.end()) {
      const std::uint64_t count = it->second;
      stream_seq_.erase(it);
      stream_seq_.emplace(identity.device, count);
    }
  }
  device_ = identity.device;
  // Set before status below, which may publish when the error clears and would otherwise announce
  // the card as off session.
  identity_ = identity;
  const std::string label = identity.label();
  // Read before end_connect_error resets it.
  if (connect_error_) {
    logger()->info("{}: connected to {} after failed connects", card_, label);
  } else {
    logger()->info("{}: connected to {}", card_, label);
  }
  Rows rows{{"device_info", label}};
  if (launch_monitor()) rows.emplace("shot_count", std::to_string(shot_count_));
  end_connect_error(rows);
  status(ActorStatus::Connected, std::move(rows));
  publish_actor();
}

void Sink::end_session() {
  status_ = DeviceStatus::not_armed();
  identity_.reset();
  // Open shots are dropped without a ShotFinished, so a caller that wants their keys takes
  // open_shots_by_arrival first.
  shots_.clear();
  suppressed_.clear();
  // Comes last, so the record is built from the cleared status and identity.
  publish_actor();
}

}  // namespace brivane::actors::driver
