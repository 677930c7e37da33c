#pragma once
// The Open Connect server: lets an outside launch-monitor program that
// speaks GSPro Open Connect feed the hub as if the hub were the simulator.
// It listens on a TCP address, takes one peer at a time, answers each of
// its messages as a simulator does, turns shot messages into the hub's shot
// events, sends the peer the golfer's hand and club when they change, and
// refuses a peer that is one of this process's own Open Connect clients.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "openconnect/client/api.hpp"
#include "openconnect/server_config.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/net.hpp"

namespace brivane::openconnect::server::session {

using namespace std::chrono_literals;
using skelder::driver::Instant;
namespace api = client::api;

inline constexpr auto kPoll = 5ms;            // the handshake's accept and read polling
inline constexpr auto kPlayerAfterReply = 50ms;
inline constexpr auto kRefusalAlertEvery = 30s;

class Error {
 public:
  enum class Kind { Bind, Io, Disconnected, OwnClient, Unparsable, Stopped };

  static Error bind(skelder::net::SocketAddr addr, std::error_code code);
  static Error io(std::error_code code);
  static Error io(std::error_code code, std::string text);
  static Error of(Kind kind);  // the kinds without data

  Kind kind() const { return kind_; }
  const std::error_code& code() const { return code_; }
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::error_code code, std::string text) : kind_(kind), code_(code), text_(std::move(text)) {}
  Kind kind_;
  std::error_code code_;
  std::string text_;
};

// When each refused client was last refused, to raise its alert at most
// every 30 s.
struct Refusals {
  std::map<std::string, Instant> last;
  // Stores `now` for the client; true when it had no earlier refusal or the
  // earlier one is at least 30 whole seconds old.
  bool record(const std::string& client, Instant now);
};

// What the front of a receive buffer holds: a message and its length,
// nothing complete yet, or bytes that are no message.
struct NextMessage {
  enum class Kind { Message, Incomplete, Invalid } kind = Kind::Incomplete;
  api::GsProMessage message;
  std::size_t length = 0;
  std::string error;  // the reader's error text, for Invalid
};
NextMessage next_message(std::string_view bytes);

// Leaves the refusal text on the client's registration, logs, and alerts
// unless this client's alert was raised less than 30 s ago.
void refuse(skelder::driver::util::Live<Refusals>& refusals, const std::string& client,
            const skelder::net::SocketAddr& peer, std::string_view refusal, Instant now,
            const skelder::driver::events::Events& events);

class Session : public skelder::driver::SessionDefaults<Error> {
 public:
  struct Parts {
    std::string buffer;
    std::string refusal;
    skelder::net::SocketAddr peer;
    skelder::net::TcpStream stream;
    skelder::driver::util::Live<Refusals> refusals;
    skelder::driver::util::ShotIds ids;
    skelder::driver::TurnHints hints;
  };
  explicit Session(Parts parts);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  std::expected<skelder::driver::Activity, Error> step(Instant now, skelder::driver::events::Events& events);
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, skelder::driver::events::Events& events);
  // Closes the socket at once; nothing is sent.
  void close(skelder::driver::events::Events& events);

  const std::string& refusal_text() const { return refusal_; }

 private:
  std::expected<void, Error> handle(const api::GsProMessage& message, std::string_view raw, Instant now,
                                    skelder::driver::events::Events& events);

  std::string buffer_;
  std::string refusal_;
  std::optional<Instant> last_reply_;
  skelder::net::SocketAddr peer_;
  skelder::net::TcpStream stream_;
  skelder::driver::util::Live<Refusals> refusals_;
  skelder::driver::util::ShotIds ids_;
  std::optional<api::Handedness> sent_hand_;
  std::optional<api::Club> sent_club_;
  bool seen_ = false;
  skelder::driver::TurnHints hints_;
  std::optional<bool> ready_;
  std::optional<bool> ball_detected_;
};

class Server {
 public:
  using Config = server::Config;
  using Session = session::Session;
  using Error = session::Error;

  static std::expected<Server, ConfigError> make(const Config& config);
  // Replaces the bind text; a bound listener stays.
  void apply_config(const Config& config) { bind_ = config.bind; }
  std::expected<skelder::driver::Connected<Session>, Error> connect(skelder::driver::ConnectCtx& ctx);
  // No delay and no alert after the peer left or was refused; otherwise an
  // alert (error for Bind, warn for the rest) and the back-off's delay.
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff,
                                                      skelder::driver::events::Events& events);

  // The bound listener's address; none before the first bind.
  std::optional<skelder::net::SocketAddr> local_addr() const;

 private:
  Server(std::optional<std::string> bind, skelder::driver::util::ShotIds ids)
      : bind_(std::move(bind)), ids_(std::move(ids)) {}
  std::expected<skelder::driver::Connected<Session>, Error> accept_on(skelder::net::TcpListener& listener,
                                                                      skelder::driver::ConnectCtx& ctx);

  std::optional<std::string> bind_;
  skelder::driver::util::Live<Refusals> refusals_{Refusals{}};
  skelder::driver::util::ShotIds ids_;
  std::optional<skelder::net::TcpListener> listener_;
};

}  // namespace brivane::openconnect::server::session
