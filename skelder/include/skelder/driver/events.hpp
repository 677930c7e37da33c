#pragma once
// The event sink of a driver. Everything a driver has to tell its host
// during a connect or a session call (bus bodies, its status, its phase, log
// lines, an abandoned shot) goes through one Events value, which hands each
// event to the host's callback at once. The host's HostFlags, lent to the
// sink, say which of them the host wants.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "skelder/driver/status.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace skelder::driver::events {

// One thing a driver tells its host.
struct DeviceEvent {
  // A bus body to publish under the actor's id (when the driver kind may
  // send it); a shot.raw body goes to the host's raw-frame capture.
  struct Bus {
    message::SkpBody body;
    bool operator==(const Bus&) const = default;
  };
  // A whole new status for the actor.
  struct Status {
    DeviceStatus status;
    bool operator==(const Status&) const = default;
  };
  // One change to the actor's status.
  struct StatusChange {
    events::StatusChange change;
    bool operator==(const StatusChange&) const = default;
  };
  // The card's phase: a constant text of the program (a literal), never
  // freed.
  struct Phase {
    std::string_view text;
    bool operator==(const Phase&) const = default;
  };
  // A log line, written with the actor's name.
  struct Log {
    std::string text;
    Level level = Level::Info;
    bool operator==(const Log&) const = default;
  };
  // The shot in progress was abandoned: drop what was gathered for it.
  struct ShotDiscarded {
    bool operator==(const ShotDiscarded&) const = default;
  };

  using Variant = std::variant<Bus, Status, StatusChange, Phase, Log, ShotDiscarded>;

  DeviceEvent(Bus e) : value(std::move(e)) {}
  DeviceEvent(Status e) : value(std::move(e)) {}
  DeviceEvent(StatusChange e) : value(std::move(e)) {}
  DeviceEvent(Phase e) : value(e) {}
  DeviceEvent(Log e) : value(std::move(e)) {}
  DeviceEvent(ShotDiscarded e) : value(e) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }

  bool operator==(const DeviceEvent&) const = default;

  Variant value;
};

// A borrowed callback that takes each event: a reference to any callable
// lvalue invocable with a DeviceEvent. It does not own the callable, which
// must outlive it; it cannot be made from a temporary.
class EventCallback {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, EventCallback> &&
             std::invocable<F&, DeviceEvent>)
  EventCallback(F& callback)  // NOLINT: implicit on purpose
      : target_(const_cast<void*>(static_cast<const void*>(std::addressof(callback)))),
        call_([](void* target, DeviceEvent&& event) {
          (*static_cast<F*>(target))(std::move(event));
        }) {}

  void operator()(DeviceEvent event) const { call_(target_, std::move(event)); }

 private:
  void* target_;
  void (*call_)(void*, DeviceEvent&&);
};

// The sink a host makes for one connect or one session call: its callback
// and its flags, both borrowed. A driver never keeps one beyond the call.
// Nothing is buffered: each operation that makes an event hands it over and
// returns when the callback returns.
class Events {
 public:
  Events(EventCallback callback, const HostFlags& flags) : callback_(callback), flags_(&flags) {}

  // Hands any event to the callback.
  void emit(DeviceEvent event) const { callback_(std::move(event)); }

  // Whether the host wants log lines of the level (at least its min_level).
  bool enabled(Level level) const { return level >= flags_->min_level(); }
  bool wants_raw() const { return flags_->wants_raw(); }
  bool shots_allowed() const { return flags_->shots_allowed(); }
  const HostFlags& flags() const { return *flags_; }

  // A log line, when the level is enabled; otherwise nothing is built.
  void log(Level level, std::string_view text) const;
  void log(Level level, const char* text) const { log(level, std::string_view(text)); }
  void log(Level level, std::string&& text) const;

  // A bus.alert body with the severity and message; not filtered by level.
  void alert(types::Severity severity, std::string message) const;

  // The card's phase; `text` must be a constant of the program (a literal).
  void phase(std::string_view text) const { emit(DeviceEvent::Phase{text}); }

  void status(DeviceStatus status) const { emit(DeviceEvent::Status{std::move(status)}); }
  void status_change(StatusChange change) const {
    emit(DeviceEvent::StatusChange{std::move(change)});
  }

  // Blockers: none when ready, the one kNotArmed when not.
  void ready(bool is_ready) const;

  // Blockers: the texts given, in their order.
  void blockers(std::string_view one) const;
  void blockers(std::vector<std::string> list) const;
  void blockers(std::initializer_list<std::string_view> list) const;
  template <std::ranges::input_range R>
    requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
  void blockers(const R& list) const {
    std::vector<std::string> owned;
    for (auto&& text : list) {
      owned.emplace_back(std::string_view(text));
    }
    blockers(std::move(owned));
  }

  // Telemetry rows; of two pairs with one name the later one is kept.
  void telemetry(std::string_view name, std::string_view value) const;
  void telemetry(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) const;
  // Any range of pairs of texts (a map, a vector of pairs).
  template <std::ranges::input_range R>
    requires requires(std::ranges::range_reference_t<R> row) {
      { std::string_view(row.first) };
      { std::string_view(row.second) };
    }
  void telemetry(const R& rows) const {
    std::map<std::string, std::string> map;
    for (auto&& row : rows) {
      map.insert_or_assign(std::string(std::string_view(row.first)),
                           std::string(std::string_view(row.second)));
    }
    emit(DeviceEvent::StatusChange{StatusChange::Telemetry{std::move(map)}});
  }

  // The battery, capped at 100, or none.
  void battery(unsigned percent) const;
  void battery(std::optional<std::uint8_t> percent) const;

  // One raw device frame. Unless `log_only` is set, a host that wants raw
  // frames gets it as a shot.raw body (seq 0, no key; the host numbers and
  // keys frames); otherwise it reaches at most the trace log (audit).
  void wire(types::RawDir dir, std::string_view label, std::vector<std::uint8_t>&& payload,
            std::optional<std::uint64_t> timestamp_ms, bool log_only) const;
  void wire(types::RawDir dir, std::string_view label, std::span<const std::uint8_t> payload,
            std::optional<std::uint64_t> timestamp_ms, bool log_only) const;

  // A trace line "rx <label> <hex bytes>" for a raw frame, built only when
  // the host wants trace output.
  void audit(types::RawDir dir, std::string_view label, std::span<const std::uint8_t> payload) const;

  // Shot bodies.
  void shot_trigger(types::ShotKey key, std::optional<std::uint64_t> timestamp_ms) const;
  void launch(types::ShotKey key, types::Launch launch) const;
  void club(types::ShotKey key, types::ClubData club) const;
  void impact(types::ShotKey key, types::FaceImpact impact) const;
  void flight(types::ShotKey key, types::FlightResult flight) const;
  void shot_finished(types::ShotKey key) const;
  // The triggered shot was abandoned.
  void shot_discarded() const { emit(DeviceEvent::ShotDiscarded{}); }

  // "Events { flags: HostFlags { ... } }"
  std::string debug_string() const;

 private:
  void bus(message::SkpBody body) const { emit(DeviceEvent::Bus{std::move(body)}); }

  EventCallback callback_;
  const HostFlags* flags_;
};

// The trace text of a raw frame: "rx" or "tx", a space, the label, a space,
// then each byte as two lower-case hex digits.
std::string audit_text(types::RawDir dir, std::string_view label,
                       std::span<const std::uint8_t> payload);

}  // namespace skelder::driver::events
