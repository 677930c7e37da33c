#pragma once
// The bus side of one device or simulator card: the card's Sink turns what
// its driver reports into bus messages from the card's bus id, local events
// of the card (rows, a finished shot's raw frames) and log lines; keeps
// every open shot from its shot.trigger to its shot.finished and the raw
// frames around it; and keeps the card's rows and bus.actor announcement
// current.
//
// One Sink per card, made by the device session runner and used only on the
// card's thread. It shares two small cells with the runner's host: the card
// status (read for every bus message handed to the hooks) and the last
// announcement (sent again on bus.sync, emptied when the card ends).
//
// Log lines go to "brivane::actors::driver", each beginning with the card
// key; raw-frame audit lines and the drivers' trace lines go to "audit".

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/raw_capture.hpp"
#include "brivane/shot.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/status.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/kinds.hpp"
#include "skelder/log.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::actors::driver {

// A shot whose shot.finished has not come this long after its trigger is
// forgotten; a hook's suppression of a shot lapses after as long.
inline constexpr std::chrono::seconds kShotTimeout{45};
// The heartbeat an announcement states.
inline constexpr std::chrono::seconds kHeartbeat{2};

// The card's connection status, shared by the sink (which writes it) and
// the runner's host (which reads it). Held by std::shared_ptr.
class StatusCell {
 public:
  explicit StatusCell(records::ActorStatus status = records::ActorStatus::Starting) : value_(status) {}
  StatusCell(const StatusCell&) = delete;
  StatusCell& operator=(const StatusCell&) = delete;

  records::ActorStatus get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(records::ActorStatus status) {
    std::lock_guard lock(mutex_);
    value_ = status;
  }

 private:
  mutable std::mutex mutex_;
  records::ActorStatus value_;
};

// The last bus.actor record the card announced, shared by the sink and the
// runner. Everything that sends the record does so under the cell's lock,
// so a bus.sync answer never goes out after a newer announcement. Held by
// std::shared_ptr.
class AnnouncedCell {
 public:
  AnnouncedCell() = default;
  AnnouncedCell(const AnnouncedCell&) = delete;
  AnnouncedCell& operator=(const AnnouncedCell&) = delete;

  // A copy of the record, or none.
  std::optional<skelder::kinds::BusActor> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Runs fn(std::optional<BusActor>&) under the lock and gives its result.
  template <class F>
  auto with_lock(F&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }
  // Sends the record again as a bus.actor from the sender's bus id; false,
  // sending nothing, when there is none.
  bool send_again(const bus::BusSender& sender);
  // Empties the cell and sends the removal of the sender's bus.actor.
  void withdraw(const bus::BusSender& sender);

 private:
  mutable std::mutex mutex_;
  std::optional<skelder::kinds::BusActor> value_;
};

class Sink {
 public:
  using Rows = std::map<std::string, std::string>;
  using NowFn = std::function<Instant()>;

  // One open shot and the local instant its trigger arrived.
  struct OpenShot {
    ShotSoFar shot;
    Instant arrived;
  };

  // The last alert that was logged.
  struct LastAlert {
    skelder::types::Severity severity = skelder::types::Severity::Warn;
    std::string message;
    bool operator==(const LastAlert&) const = default;
  };

  // `device_source` is stamped into the announced device record (none for
  // the simulator outputs); `battery_row` adds "battery_pct" = "unknown" to
  // the start rows. The sink starts with the status not armed, no raw-frame
  // capture (see reset_raw), card status starting and no turn mode.
  Sink(bus::BusSender sender, std::string card, skelder::driver::DriverInfo info,
       std::optional<skelder::types::Source> device_source, std::shared_ptr<state::SystemState> shared,
       std::shared_ptr<StatusCell> status_cell, std::shared_ptr<AnnouncedCell> announced, bool battery_row);

  // --- Driver events --------------------------------------------------------

  // One event the driver reported; called by the runner's event callbacks
  // with the runner's shared part borrowed.
  template <class Sec, class H>
  void handle(skelder::driver::events::DeviceEvent event, Shared<Sec, H>& shared);

  // Completes a shot: the hook's bodies, the shot's raw frames (local), its
  // shot.finished and the raised shot_count row.
  template <class Sec, class H>
  void finished(const skelder::types::ShotKey& key, Shared<Sec, H>& shared);

  // Forgets open shots and hook suppressions 45 s old or older.
  void prune_shots();

  // --- Card life (called by the runner) --------------------------------------

  // Records the card status, adds the phase row, keeps the card's error in
  // step with an "error" row and sends the rows as the card's status.
  void status(records::ActorStatus status, Rows rows);
  // Builds the announcement and sends it when it differs from the last one.
  void publish_actor();
  // "device_info" "none", "shot_count" for launch monitors, "battery_pct"
  // "unknown" when the kind shows a battery.
  Rows start_rows() const;
  // "device_info" "none" while a device identity is held; else nothing.
  Rows ended_rows() const;
  // Forgets a stored connect error, adding "error" "none" when one was set.
  void end_connect_error(Rows& rows);
  // A failed connect: logged once per distinct text, sent every time as
  // the "error" row.
  void connect_failed(std::string_view text);
  // A session connected to the device.
  void connected(const skelder::driver::DeviceIdentity& identity);
  template <class Sec, class H>
  void connected(const skelder::driver::DeviceIdentity& identity, Shared<Sec, H>& /*shared*/) {
    connected(identity);
  }
  // The session ended: every open shot is finished (oldest first), the
  // driver status reset, the identity and the shot tables forgotten, the
  // card announced.
  template <class Sec, class H>
  void session_ended(Shared<Sec, H>& shared);

  // The driver status (the runner resets it at every connect attempt).
  void set_device_status(skelder::driver::events::DeviceStatus status) { status_ = std::move(status); }
  // A new, empty raw-frame capture sized from the driver's description, or
  // none when the driver exchanges no device frames.
  void reset_raw() { raw_ = raw::RawCapture::for_driver(info_); }
  // The mode of the hub's current golfer turn; none: unknown.
  void set_turn_mode(std::optional<skelder::types::Mode> mode) { turn_mode_ = mode; }
  // The monotonic clock that arrivals and ages are taken from (tests).
  void set_clock(NowFn now);

  // --- Reading ------------------------------------------------------------------

  records::ActorStatus card_status() const { return card_status_; }
  const std::string& card() const { return card_; }
  const bus::BusSender& sender() const { return sender_; }
  std::uint32_t shot_count() const { return shot_count_; }
  const skelder::driver::DriverInfo& info() const { return info_; }
  const std::shared_ptr<state::SystemState>& shared_state() const { return shared_; }
  const skelder::driver::events::DeviceStatus& device_status() const { return status_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<skelder::driver::DeviceIdentity>& identity() const { return identity_; }
  const std::optional<std::string>& connect_error() const { return connect_error_; }
  const std::optional<std::string>& card_error() const { return card_error_; }
  const std::optional<LastAlert>& last_alert() const { return last_alert_; }
  const std::optional<raw::RawCapture>& raw() const { return raw_; }
  const std::map<std::string, std::uint64_t>& stream_seq() const { return stream_seq_; }
  const std::map<std::string, OpenShot>& shots() const { return shots_; }
  const std::map<std::string, Instant>& suppressed() const { return suppressed_; }
  std::optional<skelder::types::Mode> turn_mode() const { return turn_mode_; }
  std::optional<skelder::types::Source> device_source() const { return device_source_; }

 private:
  template <class Sec, class H>
  HookCtx<Sec> hook_ctx(Shared<Sec, H>& shared) {
    return HookCtx<Sec>{shared.section, shared_, sender_, shared.pending, card_status_, this};
  }

  // Marks a hook call in progress for as long as it lives.
  struct InHook {
    explicit InHook(bool& flag) : flag_(flag) { flag_ = true; }
    ~InHook() { flag_ = false; }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;
    bool& flag_;
  };

  // An event that came while a hook ran: dropped with a warning.
  void reentered();
  // Status, StatusChange, Phase, Log and ShotDiscarded.
  void handle_plain(skelder::driver::events::DeviceEvent&& event);
  // Whether the body belongs to a shot a hook suppressed; a suppressed
  // shot's shot.finished ends the suppression.
  bool drop_suppressed(const skelder::message::SkpBody& body);
  // A body the hook suppressed: a trigger's shot is suppressed from now.
  void suppress(const skelder::message::SkpBody& body);
  // Whether the body holds a value no shot can have (shot_limits): then its
  // shot is refused with a warning alert naming the field, and what is left
  // of it (its shot.finished too) never goes out, so it is never stored.
  bool refused(const skelder::message::SkpBody& body);
  // A body that passed the hook and DriverInfo::sends, but no shot.finished.
  void accept(skelder::message::SkpBody&& body);
  void alert(skelder::kinds::BusAlert&& alert);
  void trigger(skelder::kinds::ShotTrigger&& trigger);
  void raw_frame(skelder::types::RawFrame&& frame);
  void log_event(skelder::driver::events::Level level, const std::string& text) const;
  // The open shot's record removed, or a fresh one.
  ShotSoFar take_shot(const skelder::types::ShotKey& key);
  // The fixed mode of the driver, else the turn's.
  std::optional<skelder::types::Mode> shot_mode() const;
  // The end of finished after the hook's bodies.
  void complete_shot(const skelder::types::ShotKey& key);
  // The open shots' keys, by arrival, ties by shot number.
  std::vector<skelder::types::ShotKey> open_shots_by_arrival() const;
  // Everything session_ended does after finishing the shots.
  void end_session();
  std::string configured_name() const;
  bool launch_monitor() const;
  Instant now() const { return now_(); }

  bus::BusSender sender_;
  std::string card_;
  skelder::driver::events::DeviceStatus status_;
  std::optional<std::string> device_;
  std::optional<skelder::driver::DeviceIdentity> identity_;
  std::optional<std::string> connect_error_;
  std::optional<std::string> card_error_;
  std::optional<raw::RawCapture> raw_;
  std::optional<LastAlert> last_alert_;
  NowFn now_;
  UtcClock clock_;
  skelder::driver::DriverInfo info_;
  std::shared_ptr<state::SystemState> shared_;
  std::shared_ptr<StatusCell> status_cell_;
  std::shared_ptr<AnnouncedCell> announced_;
  std::map<std::string, std::uint64_t> stream_seq_;
  std::map<std::string, OpenShot> shots_;
  std::map<std::string, Instant> suppressed_;
  std::uint32_t shot_count_ = 0;
  std::optional<skelder::types::Source> device_source_;
  records::ActorStatus card_status_ = records::ActorStatus::Starting;
  std::optional<skelder::types::Mode> turn_mode_;
  bool battery_row_ = false;
  bool in_hook_ = false;
};

// --- Templates ----------------------------------------------------------------

template <class Sec, class H>
void Sink::handle(skelder::driver::events::DeviceEvent event, Shared<Sec, H>& shared) {
  using skelder::driver::events::DeviceEvent;
  if (in_hook_) {
    reentered();
    return;
  }
  auto* bus_event = event.get_if<DeviceEvent::Bus>();
  if (bus_event == nullptr) {
    handle_plain(std::move(event));
    return;
  }
  skelder::message::SkpBody body = std::move(bus_event->body);
  if (!suppressed_.empty() && drop_suppressed(body)) return;
  if (refused(body)) return;
  {
    HookCtx<Sec> ctx = hook_ctx(shared);
    InHook guard(in_hook_);
    if (shared.hooks.on_skp(body, ctx)) {
      suppress(body);
      return;
    }
  }
  if (auto* frame = std::get_if<skelder::types::RawFrame>(&body.variant())) {
    raw_frame(std::move(*frame));
    return;
  }
  if (!info_.sends(body)) return;
  if (const auto* fin = body.get_if<skelder::kinds::ShotFinished>()) {
    const skelder::types::ShotKey key = fin->key;
    finished(key, shared);
    return;
  }
  accept(std::move(body));
}

template <class Sec, class H>
void Sink::finished(const skelder::types::ShotKey& key, Shared<Sec, H>& shared) {
  const ShotSoFar shot = take_shot(key);
  std::vector<skelder::message::SkpBody> before;
  {
    HookCtx<Sec> ctx = hook_ctx(shared);
    InHook guard(in_hook_);
    before = shared.hooks.before_finished(shot, ctx);
  }
  for (auto& body : before) sender_.skp(std::move(body));
  complete_shot(key);
}

template <class Sec, class H>
void Sink::session_ended(Shared<Sec, H>& shared) {
  // The ends of the open shots wake their readers once, together.
  bus::QueueHold held;
  for (const auto& key : open_shots_by_arrival()) {
    skelder::log::get(kLogTarget)->warn("{}: finishing shot #{}: the session ended", card_, key.shot_number);
    finished(key, shared);
  }
  end_session();
}

}  // namespace brivane::actors::driver
