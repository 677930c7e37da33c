#pragma once
// The Open Connect client: the hub's GSPro Open Connect output. It connects
// to a simulator's listener, tells it whether a launch monitor is ready,
// keeps the link alive with heartbeats every 10 s, sends every completed
// shot at least 250 ms apart with a rising ShotNumber, and reads the
// simulator's responses (results, errors, the player's club and hand).

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "openconnect/client/api.hpp"
#include "openconnect/client_config.hpp"
#include "openconnect/local.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/kinds.hpp"
#include "skelder/net.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::openconnect::client::session {

using namespace std::chrono_literals;
using skelder::driver::Instant;

inline constexpr std::string_view kModel = "Open Connect";
inline constexpr auto kConnectTimeout = 5s;
inline constexpr auto kSettle = 1s;             // wait before asking for a refusal
inline constexpr auto kBackoffInitial = 1s;
inline constexpr auto kBackoffMax = 3s;
inline constexpr auto kShotExpiry = 45s;
inline constexpr auto kShotSpacing = 250ms;
inline constexpr auto kHeartbeat = 10s;
inline constexpr auto kFirstHeartbeat = 1s;     // after connecting
inline constexpr auto kNotReadingAfter = 1s;
inline constexpr auto kCloseLinger = 250ms;
// Shots kept waiting to be sent, shared by their sources: beyond this the
// source that has the most waiting (a bus connection, else the shot's
// actor) loses its oldest, with one warning when its run of losses begins
// and one with their count when the queue has been emptied.
inline constexpr std::size_t kMaxPending = 64;
inline constexpr std::string_view kNotReading =
    "the simulator isn't reading shots; restart its Open Connect window";

class Error {
 public:
  enum class Kind { Io, Refused, Stopped };

  // An I/O failure with the error's own text.
  static Error io(std::error_code code);
  // An I/O failure of the code's kind with a text of its own.
  static Error io(std::error_code code, std::string text);
  static Error refused(std::string text);
  static Error stopped();

  Kind kind() const { return kind_; }
  const std::error_code& code() const { return code_; }
  // "I/O error: {}", the refusal's text, or "stopped".
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::error_code code, std::string text) : kind_(kind), code_(code), text_(std::move(text)) {}
  Kind kind_;
  std::error_code code_;
  std::string text_;
};

// Closes a stream politely: shuts the sending side, then reads and discards
// what arrives for at most 250 ms, until the end of the stream or an error.
struct Close {
  static void close(skelder::net::TcpStream& stream);
};

// Logs the info lines of a shot being sent.
void log_outbound(const api::GsProMessage& message, const skelder::driver::events::Events& events);

class Session : public skelder::driver::SessionDefaults<Error> {
 public:
  Session(skelder::net::TcpStream stream, local::Registration registration,
          skelder::driver::util::Live<std::uint32_t> last_sent, Instant connected_at);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  std::expected<void, Error> bus(const skelder::message::SkpMessage& message, skelder::driver::events::Events& events);
  // The same for a message that came from `origin` (a bus connection's
  // name; empty for the hub's own): the source its shot waits under.
  std::expected<void, Error> bus(const skelder::message::SkpMessage& message, std::string_view origin,
                                 skelder::driver::events::Events& events);
  std::expected<skelder::driver::Activity, Error> step(Instant now, skelder::driver::events::Events& events);
  void close(skelder::driver::events::Events& events);

  // Writes one message as compact JSON and reports its bytes: as a shot.raw
  // of the shot when a key is given, else as an outbound wire frame.
  std::expected<void, Error> send(const api::GsProMessage& message, std::string_view label,
                                  const std::optional<skelder::types::ShotKey>& key,
                                  const skelder::driver::events::Events& events);

  std::size_t pending() const { return pending_.size(); }
  bool ready_sent() const { return ready_sent_; }
  bool warned() const { return warned_; }

 private:
  bool monitor_ready() const;
  void take_responses(skelder::driver::events::Events& events);
  // Logs what a run of losses lost once it has ended, and a run of shots
  // with no data once none came for a while.
  void log_lost(const skelder::driver::events::Events& events);

  skelder::net::TcpStream stream_;
  std::optional<local::Registration> registration_;  // released on close
  skelder::driver::util::Live<std::uint32_t> last_sent_;
  skelder::accumulator::ShotAccumulator accumulator_{kShotExpiry};
  skelder::source_queue::SourceQueue<skelder::accumulator::CompletedShot> pending_{kMaxPending};
  // Shots that finished with no data are not queued; a run of them is told
  // once when it begins and once with its count when none came for 5 s.
  skelder::source_queue::QuietRun empty_shots_{std::chrono::seconds(5)};
  std::map<std::string, skelder::kinds::BusActor> monitors_;
  std::string received_;  // bytes of a response not yet complete
  Instant now_;
  Instant last_heartbeat_;
  Instant next_send_at_;
  std::optional<Instant> awaiting_since_;
  bool warned_ = false;
  bool ready_sent_ = false;
  std::optional<api::Handedness> player_handedness_;
  std::optional<api::Club> player_club_;
  std::uint64_t select_count_ = 0;
};

class Client : public skelder::driver::DriverDefaults {
 public:
  using Config = client::Config;
  using Session = session::Session;
  using Error = session::Error;

  // Fails as Config::addr does.
  static std::expected<Client, ConfigError> make(const Config& config);

  // Replaces the settings; the back-off and the last ShotNumber stay.
  void apply_config(const Config& config) { config_ = config; }
  std::expected<skelder::driver::Connected<Session>, Error> connect(skelder::driver::ConnectCtx& ctx);
  // The driver's own back-off (1 s, 2 s, 3 s, 3 s ...; 1 s again after a
  // session of at least 10 s); never gives up, raises no alert.
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff,
                                                      skelder::driver::events::Events& events);

  const Config& config() const { return config_; }
  std::uint32_t last_sent() const { return last_sent_.get(); }

 private:
  explicit Client(Config config) : config_(std::move(config)) {}

  Config config_;
  skelder::driver::util::Backoff backoff_{kBackoffInitial, kBackoffMax};
  skelder::driver::util::Live<std::uint32_t> last_sent_{0};
};

}  // namespace brivane::openconnect::client::session
