#pragma once
// The Pureplay Connect output: a driver that presents the hub to Pureplay as
// one launch monitor. It sends Hello, answers Pureplay's pings with the hub's
// readiness (derived from the launch monitors it hears on the bus), keeps
// Pureplay told of the ready state, turns club and shot-context requests
// into golfer.select bodies, honours strict mode, and sends every completed
// shot as a BallData frame with an optional ClubData frame.
//
// Connect is the driver, Session one connection. Both run on the output
// card's thread; the only shared part is the alert cell, a Live value.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "pureplay/connect/codec.hpp"
#include "pureplay/connect/shot.hpp"
#include "pureplay/connect_config.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/net.hpp"
#include "skelder/types.hpp"

namespace brivane::pureplay::connect {

using skelder::driver::Activity;
using skelder::driver::Instant;
using skelder::driver::events::Events;

// What the hub calls itself in Hello.
inline constexpr std::string_view kClientName = "brivane";
inline constexpr std::string_view kClientVersion = "0.3.1";
inline constexpr std::uint8_t kProtocolVersion = 1;

inline constexpr std::chrono::seconds kConnectTimeout{5};
inline constexpr std::chrono::seconds kHelloTimeout{5};
// A frame that cannot be written whole within this time ends the session.
inline constexpr std::chrono::seconds kWriteTimeout{2};
inline constexpr std::chrono::seconds kShotExpiry{45};
inline constexpr std::chrono::seconds kAlertInterval{30};
// A launch monitor is "processing" for this long after its shot.trigger.
inline constexpr std::chrono::seconds kProcessingTime{10};
// Shot contexts nearer than this (30 yards) are chips.
inline constexpr float kChipLimitMetres = 27.432F;
inline constexpr std::size_t kReadChunk = 4096;

// Ready-state values of ReadyState and Heartbeat.
inline constexpr std::uint8_t kNotReady = 0;
inline constexpr std::uint8_t kReady = 1;
inline constexpr std::uint8_t kProcessing = 3;
// Heartbeat battery: unknown.
inline constexpr std::uint8_t kBatteryUnknown = 255;
// Error code: strict mode is required.
inline constexpr std::uint16_t kErrorStrictRequired = 2;

// "not ready", "ready", "processing"; "unknown" for any other value.
std::string_view ready_state_name(std::uint8_t state);

// The bus club of a Pureplay club code: 0 DR, 1-8 2W-9W, 9-16 2H-9H,
// 17-25 1I-9I, 26 PW, 27 GW, 28 SW, 29 LW, 30 PT; none for other codes.
std::optional<skelder::types::Club> club_of_code(std::uint8_t code);

// Whether the shot-context distance (metres) makes a chip: more than 0 and
// less than 30 yards. Absent, infinite and NaN are full shots.
bool chip_class(std::optional<float> metres);

// A launch monitor counts as connected unless it is blocked by not_armed.
bool connected(const skelder::kinds::BusActor& actor);
// The actor's battery level when its device reports one of at most 100.
std::optional<std::uint8_t> battery(const skelder::kinds::BusActor& actor);

// A failure of the driver or its session.
struct Error {
  enum class Kind : std::uint8_t { Io, Protocol, Stopped };

  Kind kind = Kind::Io;
  std::error_code io;  // Io only
  std::string text;    // Io: the I/O error's text; Protocol: the text shown

  static Error io_error(std::error_code ec);
  static Error io_error(std::error_code ec, std::string text);
  static Error protocol(std::string text);
  static Error stopped();

  // "I/O error: ...", the protocol text, or "stopped".
  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

// One connection to Pureplay.
class Session : public skelder::driver::SessionDefaults<Error> {
 public:
  // The instant of the last Pureplay error raised as an alert, shared by a
  // driver and all its sessions.
  using AlertCell = skelder::driver::util::Live<std::optional<Instant>>;

  // The stream is expected to be non-blocking with Nagle's algorithm off.
  Session(skelder::net::TcpStream stream, skelder::driver::DeviceIdentity identity, AlertCell alert, Instant now);

  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  // Tracks launch monitors and their triggers and feeds the accumulator;
  // completed shots wait for the next step. Never fails.
  std::expected<void, Error> bus(const skelder::message::SkpMessage& msg, Events& events);
  // The same for a message that came from `origin` (a bus connection's
  // name; empty for the hub's own): the connection its open shots count
  // under when there are too many.
  std::expected<void, Error> bus(const skelder::message::SkpMessage& msg, std::string_view origin, Events& events);

  // Hello first; then reads and handles every whole frame, sends the
  // pending shots and the ready state. Never blocks on reads.
  std::expected<Activity, Error> step(Instant now, Events& events);

  // Closes the socket; nothing is sent.
  void close(Events& events);

  // Writes the message's frame whole and reports it as a wire frame.
  std::expected<void, Error> send(const codec::Message& msg, Events& events);

  // Warns about and forgets the bytes the reader skipped.
  void log_skipped(Events& events);
  // Tells a run of open shots dropped at the assembler's cap: one warning
  // when it begins, one with its count once none was dropped for 5 s.
  void log_dropped(Events& events);

  // The current readiness: (link, ready state, battery) as Heartbeat sends
  // them.
  codec::Heartbeat readiness() const;

  // Read-only views for the owner.
  const skelder::driver::DeviceIdentity& identity() const { return identity_; }
  bool linked() const { return linked_; }
  bool strict() const { return strict_; }
  std::uint32_t shot_id() const { return shot_id_; }
  std::optional<skelder::types::Club> club() const { return club_; }
  std::optional<skelder::types::Handedness> handedness() const { return handedness_; }
  std::optional<float> target_metres() const { return target_; }
  std::size_t pending_shots() const { return pending_.size(); }
  const std::map<std::string, skelder::kinds::BusActor>& launch_monitors() const { return monitors_; }

 private:
  // Handles one frame; an error ends the step.
  std::expected<void, Error> handle_frame(const codec::Frame& frame, Events& events);
  std::expected<void, Error> handle(const codec::Message& msg, Events& events);
  // Sends every pending shot; true when one went out.
  std::expected<bool, Error> send_shots(Events& events);
  std::expected<void, Error> send_hello(Events& events);
  std::expected<void, Error> write_frame(const codec::Bytes& frame);
  void publish_selection(Events& events);
  void club_rows(Events& events) const;

  skelder::driver::DeviceIdentity identity_;
  codec::FrameReader reader_;
  std::deque<skelder::accumulator::CompletedShot> pending_;
  skelder::accumulator::ShotAccumulator accumulator_{kShotExpiry};
  Instant now_;
  std::optional<Instant> hello_sent_;
  skelder::net::TcpStream stream_;
  std::set<std::string> warned_sources_;
  std::map<std::string, Instant> triggers_;
  AlertCell alert_;
  std::uint64_t select_count_ = 0;
  std::map<std::string, skelder::kinds::BusActor> monitors_;
  std::optional<float> target_;
  std::uint32_t shot_id_ = 0;
  bool linked_ = false;
  bool strict_ = false;
  bool reserved_warned_ = false;
  std::optional<skelder::types::Handedness> handedness_;
  std::optional<skelder::types::Club> club_;
  std::optional<std::uint8_t> ready_sent_;
};

// The Pureplay Connect driver.
class Connect {
 public:
  using Config = connect::Config;
  using Session = connect::Session;
  using Error = connect::Error;

  // Refuses a bad address.
  static std::expected<Connect, ConfigError> make(const Config& config);

  // Opens the connection (5 s limit) and hands back a session still to
  // send its Hello.
  std::expected<skelder::driver::Connected<Session>, Error> connect(skelder::driver::ConnectCtx& ctx);

  // The address for the next connect.
  void apply_config(const Config& config) { address_ = config.address; }

  // Keeps a protocol failure's text as the last error (and shows it as the
  // "error" row); any other failure clears it. The wait is the driver's own
  // back-off (1 s, 2 s, 3 s, 3 s, ...), not the runner's.
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff, Events& events);

  const std::optional<std::string>& address() const { return address_; }
  const std::optional<std::string>& last_error() const { return last_error_; }

 private:
  explicit Connect(std::optional<std::string> address) : address_(std::move(address)) {}

  std::optional<std::string> address_;
  std::optional<std::string> last_error_;
  skelder::driver::util::Backoff backoff_{std::chrono::seconds(1), std::chrono::seconds(3)};
  Session::AlertCell alert_{std::nullopt};
};

}  // namespace brivane::pureplay::connect
