#pragma once
// The Square Golf Omni driver (Omni) and its connected session
// (OmniSession), with the frame log they share.
//
// Omni::connect opens the device on the framework's connect helper thread
// (the Bluetooth connect procedure, then the client's identification), and
// hands the session a client over a wire-logging Tap. Each session step arms
// the device when needed and handles at most one client event, turning it
// into bus messages, status and log lines.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quenby/client.hpp"
#include "quenby/config.hpp"
#include "quenby/error.hpp"
#include "quenby/link.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/types.hpp"

namespace quenby::driver {

using namespace std::chrono_literals;
using skelder::driver::Instant;
using skelder::driver::events::Events;

// How long an open still running at a stop is given to answer.
inline constexpr auto kOpenGrace = 6s;
// How long the disarm at close may take.
inline constexpr auto kDisarmLimit = 2s;
inline constexpr std::string_view kCloseThread = "quenby-close";
inline constexpr std::string_view kManufacturer = "Invant";

// --- Errors ------------------------------------------------------------------------

class Error {
 public:
  using Variant = std::variant<error::Error, skelder::driver::Stopped>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from the library error and Stopped

  const Variant& value() const { return value_; }
  bool is_stopped() const { return std::holds_alternative<skelder::driver::Stopped>(value_); }
  const error::Error* library() const { return std::get_if<error::Error>(&value_); }
  // The I/O error under a transport error, else none.
  const error::IoError* source() const;

  // The library error's text, or "stopped".
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

// --- The frame log -------------------------------------------------------------------

// One raw frame, with its arrival or send time in UTC milliseconds.
struct Wire {
  std::optional<std::uint64_t> time;
  protocol::Bytes bytes;
  skelder::types::RawDir direction = skelder::types::RawDir::Rx;
  bool operator==(const Wire&) const = default;
};

// The frames of one link, appended by the Tap and taken by the session.
// Copies share one list.
class WireLog {
 public:
  WireLog() : state_(std::make_shared<State>()) {}

  void push(Wire wire) const {
    std::lock_guard lock(state_->mutex);
    state_->frames.push_back(std::move(wire));
  }
  // Every frame so far, leaving the list empty.
  std::vector<Wire> take() const {
    std::vector<Wire> out;
    std::lock_guard lock(state_->mutex);
    out.swap(state_->frames);
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Wire> frames;
  };
  std::shared_ptr<State> state_;
};

// A frame's raw-capture label, and whether it is quiet (kept out of the
// capture: heartbeats, hellos, acknowledgements, raw data and whatever does
// not parse).
struct Label {
  std::string text;
  bool quiet = false;
  bool operator==(const Label&) const = default;
};
Label classify(const Wire& wire);

// The client's transport: the link, with every frame that crosses it logged.
class Tap : public client::Transport {
 public:
  Tap(std::unique_ptr<BleLink> link, WireLog log) : link_(std::move(link)), log_(std::move(log)) {}

  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buffer) override;
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<protocol::Bytes, error::IoError> read_characteristic(std::string_view uuid) override {
    return link_->read_characteristic(uuid);
  }
  std::optional<std::string> model_hint() const override { return link_->model_hint(); }

  BleLink& link() { return *link_; }
  const WireLog& log() const { return log_; }

 private:
  std::unique_ptr<BleLink> link_;
  WireLog log_;
};

// --- Opening the device -------------------------------------------------------------------

// What the connect learned about the device.
struct Identified {
  std::string name;
  std::string address;
  std::string lm;
  std::string mmi;
  std::string hw;
  std::string model;
  bool operator==(const Identified&) const = default;
};

// Opens a link to the device the pin names (none: the first Square Golf
// device found), giving up when the cancel flag is set: the link, none when
// canceled, or the error.
using LinkResult = std::expected<std::optional<std::unique_ptr<BleLink>>, error::Error>;
using Opener = std::function<LinkResult(const std::optional<std::string>& pin, const CancelFlag& cancel)>;

// The Bluetooth LE connect procedure (ble::connect_cancelable).
Opener bluetooth_opener();

// An identified device: the client over its Tap, what it said, and the
// frame log. Releases the link when dropped unless it became a session.
class Opened {
 public:
  Opened(std::unique_ptr<client::Client> client, Tap* tap, Identified identified, WireLog wire)
      : client_(std::move(client)), tap_(tap), identified_(std::move(identified)), wire_(std::move(wire)) {}
  Opened(Opened&& o) noexcept = default;
  Opened& operator=(Opened&& o) noexcept;
  ~Opened() { release(); }

  // Releases the link now, ignoring the outcome.
  void release();

  const Identified& identified() const { return identified_; }

 private:
  friend class Omni;
  std::unique_ptr<client::Client> client_;
  Tap* tap_;
  Identified identified_;
  WireLog wire_;
};

using OpenResult = std::expected<std::optional<Opened>, error::Error>;

// The open on the helper thread: connect, identify, and hand back the
// device unless the stop flag was set meanwhile.
// The monotonic clock the identification is timed by; the session's steps
// must use the same one.
using MonotonicClock = std::function<Instant()>;

OpenResult open_link(const Opener& opener, const config::Settings& settings, const CancelFlag& stop,
                     const MonotonicClock& clock);

// --- The session ------------------------------------------------------------------------

class OmniSession : public skelder::driver::SessionDefaults<Error> {
 public:
  enum class LinkState : std::uint8_t { Held, Lost, Released };

  struct Parts {
    std::unique_ptr<client::Client> client;
    Tap* tap = nullptr;
    skelder::driver::DeviceIdentity identity;
    WireLog wire;
    skelder::driver::util::ShotIds ids;
    bool advanced_spin = true;
    bool discard_non_putting_zero_spin = true;
    club::Handed hand = club::Handed::Right;
    skelder::types::Club club = skelder::types::Club::Iron7;
  };

  explicit OmniSession(Parts parts);
  OmniSession(OmniSession&&) noexcept = default;
  OmniSession& operator=(OmniSession&&) = delete;
  // Releases a link that was not closed.
  ~OmniSession();

  std::expected<skelder::driver::Activity, Error> step(Instant now, Events& events);
  // Follows the hinted club and hand; a mode hint is logged and ignored.
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, Events& events);
  // Disarms (within 2 s), reports the last frames and releases the link.
  void close(Events& events);

  const skelder::driver::DeviceIdentity& identity() const { return identity_; }
  skelder::types::Club club() const { return club_; }
  club::Handed hand() const { return hand_; }
  bool armed() const { return armed_; }
  LinkState link_state() const { return link_; }
  std::uint32_t zero_spin_discards() const { return zero_spin_discards_; }
  std::optional<std::uint64_t> ball_at() const { return ball_at_; }

  // "OmniSession { identity: ..., club: 7I, hand: Right, armed: false, .. }"
  std::string debug_string() const;

 private:
  void drain(const Events& events);
  void handle(client::Event event, const Events& events);
  void shot(const client::event::Shot& shot, const Events& events);
  void state(protocol::DeviceState state, const Events& events);
  void battery(const client::event::Battery& battery, const Events& events);

  std::unique_ptr<client::Client> client_;
  Tap* tap_ = nullptr;
  std::optional<std::uint64_t> ball_at_;
  skelder::driver::DeviceIdentity identity_;
  protocol::Bytes last_rx_;
  WireLog wire_;
  skelder::driver::util::ShotIds ids_;
  std::uint32_t zero_spin_discards_ = 0;
  bool advanced_spin_ = true;
  bool discard_non_putting_zero_spin_ = true;
  club::Handed hand_ = club::Handed::Right;
  bool armed_ = false;
  LinkState link_ = LinkState::Held;
  skelder::types::Club club_ = skelder::types::Club::Iron7;
};

// The identity shown for a connected device.
skelder::driver::DeviceIdentity identity_of(const Identified& identified);

// --- The driver -------------------------------------------------------------------------

class Omni : public skelder::driver::DriverDefaults {
 public:
  using Config = config::Config;
  using Session = OmniSession;
  using Error = driver::Error;

  // Never refuses: unusable values become warnings, logged at the next
  // connect. Opens devices over Bluetooth LE.
  static std::expected<Omni, skelder::config::ConfigError> make(const Config& config);
  // The same with another way of opening the device, and the clock of the
  // host that steps the session (the steady clock unless given).
  static Omni with_opener(const Config& config, Opener opener, MonotonicClock clock = {});

  // Takes effect at the next connect; the warnings of the new settings are
  // logged then. The shot numbers go on.
  void apply_config(const Config& config);
  std::expected<skelder::driver::Connected<OmniSession>, Error> connect(skelder::driver::ConnectCtx& ctx);

  const Config& config() const { return config_; }
  const config::Settings& settings() const { return settings_; }
  const std::vector<std::string>& pending_warnings() const { return pending_warnings_; }
  const skelder::driver::util::ShotIds& shot_ids() const { return ids_; }

 private:
  Omni(const Config& config, Opener opener, MonotonicClock clock);

  Config config_;
  config::Settings settings_;
  std::vector<std::string> pending_warnings_;
  skelder::driver::util::ShotIds ids_;
  Opener opener_;
  MonotonicClock clock_;
};

}  // namespace quenby::driver
