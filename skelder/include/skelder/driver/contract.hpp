#pragma once
// The contract between a driver and its host.
//
// Every launch monitor, putting monitor, swing input and simulator link is a
// driver kind with three parts:
//   - the driver (SkpDriver): one value per settings section, built from its
//     validated settings, surviving any number of reconnects;
//   - the session (SkpSession): one live connection made by the driver's
//     connect, stepped until it fails or is stopped, then closed;
//   - the host: the device session runner, written once as a class template
//     over the driver. During connect the driver sees it only through
//     ConnectHost, wrapped in a ConnectCtx (connect.hpp).
//
// Dispatch is static: the contract is a pair of concepts, with the provided
// behaviours in DriverDefaults and SessionDefaults. Every operation runs on
// the host's actor thread, one at a time.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "skelder/config.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/status.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/json.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace skelder::driver {

class ConnectCtx;

// How the host's raw-frame capture around each shot treats a driver's
// device frames.
struct RawCapture {
  // True for a bulk frame, which the capture counts by bytes rather than by
  // number; none: no frame is bulk.
  bool (*is_bulk)(const types::RawFrame&) = nullptr;
  // Frames kept while no shot is open.
  std::size_t idle_frames = 0;
  // Frames kept per shot.
  std::size_t shot_frames = 0;
  // Bytes of bulk frames kept per shot.
  std::size_t shot_bulk_bytes = 0;
  // The device protocol is text (JSON messages): raw records and audit
  // lines carry the payload as text rather than as hexadecimal.
  bool text_payload = false;

  bool classifies_bulk(const types::RawFrame& frame) const {
    return is_bulk != nullptr && is_bulk(frame);
  }
  bool operator==(const RawCapture&) const = default;
};

// A status row a driver kind announces, with the value announced until the
// device reports one.
struct TelemetryRow {
  std::string name;
  std::string default_value;
  bool operator==(const TelemetryRow&) const = default;
};

// What the host knows about the golfer's current turn; each hint optional.
struct TurnHints {
  std::optional<types::Handedness> handedness;
  std::optional<types::Club> club;
  std::optional<types::Mode> mode;

  // All three absent.
  bool is_empty() const { return !handedness && !club && !mode; }

  // "TurnHints { handedness: Some(rh), club: None, mode: Some(full) }"
  std::string debug_string() const;

  bool operator==(const TurnHints&) const = default;
};

// What a driver kind declares about its actor. Made by the host when the
// actor starts and unchanged while it runs; may be read from any thread.
struct DriverInfo {
  // The maker to announce when the connected device names none.
  std::optional<std::string> manufacturer{};
  // A short lower-case name of the driver family, for the host's texts.
  std::string driver{};
  // The actor's display name when its settings section sets none.
  std::string name{};
  // Bus roles, as written in bus.actor ("launch_monitor", "game", ...).
  std::vector<std::string> roles{};
  // Golfer-id namespaces the actor issues; usually none.
  std::vector<std::string> namespaces{};
  // The status rows the actor announces.
  std::vector<TelemetryRow> telemetry{};
  // The device protocol and transport, as written in raw-frame records of
  // exported shots ("flightscope-tcp", "r10-ble", ...).
  std::string transport{};
  // None for a driver that exchanges no device frames.
  std::optional<RawCapture> wire{};
  // The one stroke type the driver always measures; none: it follows the
  // turn's mode.
  std::optional<types::Mode> mode{};
  types::Source source = types::Source::Measured;
  // A further per-kind flag carried for the host.
  bool fixed_flag = false;

  bool has_role(std::string_view role) const;

  // The actor's announcement: the name, the heartbeat, the declared roles
  // and namespaces, the device (identity over declared maker), and the
  // status reduced to what this kind announces.
  kinds::BusActor bus_actor(std::string name, std::chrono::nanoseconds heartbeat,
                            const std::optional<DeviceIdentity>& identity,
                            const events::DeviceStatus& status) const;

  // Whether an actor of this kind may publish the body (a withdrawal counts
  // as its state's kind, an unknown body by its kind text).
  bool sends(const message::SkpBody& body) const { return sends_kind(body.kind()); }
  bool sends_kind(std::string_view kind) const;

  // A name made from the device: maker (the device's, else the declared
  // one) and model, those present, joined by a space; else `name`.
  std::string actor_name(const std::optional<DeviceIdentity>& identity) const;
};

// A one-off action the host forwards on the user's behalf (the putting
// monitor's mat search, for one).
struct ActionRequest {
  std::string name;
  json::Value args;
  bool operator==(const ActionRequest&) const = default;
};

// What a successful connect gives: the device's identity and the session.
template <class S>
struct Connected {
  DeviceIdentity identity;
  S session;
};

// What a driver's connect may ask of its host.
class ConnectHost {
 public:
  virtual ~ConnectHost() = default;

  // One round of the host's housekeeping while a connect is under way.
  virtual void tick() = 0;
  // The current turn hints.
  virtual const TurnHints& hints() const = 0;
  // The monotonic clock.
  virtual Instant now() const { return std::chrono::steady_clock::now(); }
  // Blocks the calling thread for the duration.
  virtual void wait(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }
};

namespace detail {

template <class R>
struct ExpectedError {};
template <class T, class E>
struct ExpectedError<std::expected<T, E>> {
  using type = E;
};

}  // namespace detail

// The error type of a session: the error of its step's result.
template <class S>
using session_error_t = typename detail::ExpectedError<std::remove_cvref_t<decltype(std::declval<S&>().step(
    std::declval<Instant>(), std::declval<events::Events&>()))>>::type;

// A driver's error: anything with a display text.
template <class E>
concept DriverError = std::move_constructible<E> && requires(const E& e) {
  { e.to_string() } -> std::convertible_to<std::string>;
};

// One live connection. Every operation but close returns nothing or the
// session's error; an error ends the session, which the host then closes.
//   step(now, events) -> Activity: a bounded amount of work; Idle when
//       there was nothing to do (the host pauses before the next step).
//   bus(message, events): a bus message the host received, in arrival order.
//   hints(hints, events): the turn hints, when they changed.
//   action(request, events): a one-off action.
//   close(events): ends the session and releases the device; called once.
template <class S>
concept SkpSession =
    std::move_constructible<S> &&
    requires(S& s, Instant now, events::Events& ev, const message::SkpMessage& msg,
             const TurnHints& hints, const ActionRequest& request) {
      typename session_error_t<S>;
      { s.step(now, ev) } -> std::same_as<std::expected<Activity, session_error_t<S>>>;
      { s.bus(msg, ev) } -> std::same_as<std::expected<void, session_error_t<S>>>;
      { s.hints(hints, ev) } -> std::same_as<std::expected<void, session_error_t<S>>>;
      { s.action(request, ev) } -> std::same_as<std::expected<void, session_error_t<S>>>;
      s.close(ev);
    };

// A driver kind, with its settings type Config, its session type Session and
// its error type Error.
//   D::make(config) -> D or ConfigError: once, when the host starts;
//       refuses settings it cannot use, naming the field.
//   connect(ctx) -> Connected<Session> or Error: blocks until connected,
//       refused or stopped, keeping the host alive through the context; a
//       stop ends it with the driver's error for Stopped.
//   apply_config(config): a changed settings value for the running driver.
//   retry_delay(info, backoff, events) -> the wait before the next connect,
//       or none to give up (DriverDefaults has the usual one).
template <class D>
concept SkpDriver =
    requires {
      typename D::Config;
      typename D::Session;
      typename D::Error;
    } && config::DriverConfig<typename D::Config> && DriverError<typename D::Error> &&
    SkpSession<typename D::Session> &&
    std::same_as<session_error_t<typename D::Session>, typename D::Error> &&
    std::move_constructible<D> &&
    requires(D& d, const typename D::Config& cfg, ConnectCtx& ctx,
             const RetryInfo<typename D::Error>& info, util::Backoff& backoff,
             events::Events& ev) {
      { D::make(cfg) } -> std::same_as<std::expected<D, config::ConfigError>>;
      { d.connect(ctx) } -> std::same_as<std::expected<Connected<typename D::Session>, typename D::Error>>;
      d.apply_config(cfg);
      { d.retry_delay(info, backoff, ev) } -> std::same_as<std::optional<std::chrono::nanoseconds>>;
    };

// The usual reconnect policy: a warning alert with the error's text, then
// the back-off's delay for the session's uptime. Never gives up.
template <DriverError E>
std::optional<std::chrono::nanoseconds> default_retry_delay(const RetryInfo<E>& info,
                                                            util::Backoff& backoff,
                                                            events::Events& events) {
  events.alert(types::Severity::Warn, std::string(info.error.to_string()));
  return backoff.delay(info.uptime);
}

// Provided behaviours of a driver; derive from it and define what differs.
struct DriverDefaults {
  template <DriverError E>
  std::optional<std::chrono::nanoseconds> retry_delay(const RetryInfo<E>& info,
                                                      util::Backoff& backoff,
                                                      events::Events& events) {
    return default_retry_delay(info, backoff, events);
  }
};

// Provided behaviours of a session with the error type E: bus, hints and
// action do nothing. Derive from it; a member of the session of the same
// name takes the place of the provided one.
template <class E>
struct SessionDefaults {
  std::expected<void, E> bus(const message::SkpMessage&, events::Events&) { return {}; }
  std::expected<void, E> hints(const TurnHints&, events::Events&) { return {}; }
  std::expected<void, E> action(const ActionRequest&, events::Events&) { return {}; }
};

}  // namespace skelder::driver
