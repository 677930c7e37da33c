#pragma once
// The Open Connect server: lets an outside launch-monitor program that
// speaks GSPro Open Connect feed the hub as if the hub were the simulator.
// It listens on a TCP address and serves every peer on its own: a peer that
// connects and says nothing holds up no other. It answers each message as a
// simulator does, turns shot messages into the hub's shot events, sends
// each peer the golfer's hand and club when they change, and refuses a peer
// that is one of this process's own Open Connect clients.
//
// Limits: at most kMaxPeers connections at once, greeted or not, and at most
// kPlacesPerHost of them from one peer address; a peer must send its first
// whole message within kGreetingDeadline. Room for a new connection (see
// find_room) comes from its own address first, so that one address that
// keeps reopening silent connections can only push out its own; a peer that
// spoke and then fell silent for longer than kQuietAfterSpeaking gives its
// place to a newcomer that would otherwise be refused.
//
// Answers never wait: what the socket cannot take at once waits in the
// peer's own queue (at most kMaxUnsent bytes, the kernel's send buffer held
// to kSendBuffer) and goes out on later steps; a peer whose answers find no
// room for kStuckAfter, or overflow its queue, is closed. So a peer that
// stops reading delays no other peer's shot.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
inline constexpr auto kGreetingDeadline = 10s;  // from accept to the first whole message
inline constexpr std::size_t kMaxPeers = 8;      // connections held at once
inline constexpr std::size_t kPlacesPerHost = 4;  // of them from one peer address
// Connections taken per poll, so that peers reopening as fast as they are
// closed cannot keep a poll from reading the others.
inline constexpr std::size_t kAcceptsPerPoll = 4 * kMaxPeers;
// How long accepting pauses after an accept error other than "none waiting"
// (out of descriptors, for one), and how often the cap's refusals are logged.
inline constexpr auto kAcceptPause = 100ms;
inline constexpr auto kCapLogEvery = 30s;
// The answer's code to a shot refused for a value no ball can have.
inline constexpr std::int32_t kRefusedCode = 400;
// A peer that spoke and has said nothing for this long (two heartbeats of a
// program that beats every 10 s) gives its place up to a newcomer.
inline constexpr auto kQuietAfterSpeaking = 20s;
// Each peer's answers not yet taken by its socket, and its socket's own
// send buffer: room for about 1,500 answers each.
inline constexpr std::size_t kMaxUnsent = 64 * 1024;
inline constexpr std::size_t kSendBuffer = 64 * 1024;
// How long a peer's waiting answers may find no room before it is closed.
inline constexpr auto kStuckAfter = 2s;
// The info lines of connections coming and going (a flood of them writes
// one a connection otherwise) are written at most this often; the ones held
// back meanwhile are counted in the next.
inline constexpr auto kConnectionLogEvery = 1s;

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

// Leaves the refusal text on the client's registration, logs, and alerts
// unless this client's alert was raised less than 30 s ago.
void refuse(skelder::driver::util::Live<Refusals>& refusals, const std::string& client,
            const skelder::net::SocketAddr& peer, std::string_view refusal, Instant now,
            const skelder::driver::events::Events& events);

// The peer address that places are counted by: the IP address alone (port
// 0), an IPv4-mapped IPv6 address read as the IPv4 one.
skelder::net::SocketAddr host_of(const skelder::net::SocketAddr& peer);

// A connection held, as find_room weighs it.
struct Place {
  skelder::net::SocketAddr host;
  bool spoke = false;  // a message of it was handled
  Instant heard{};     // its latest message, or its accept when it sent none
};

// Where a new connection from `host` finds room at `now`, given the
// connections held. A place can be given up when its peer never spoke, or
// spoke but has been quiet for longer than kQuietAfterSpeaking; of those,
// the one quiet the longest goes first. Its address at kPlacesPerHost: its
// own such place makes room, or it is refused. Else, below kMaxPeers in
// all, it is taken. Else a quiet peer that spoke makes room, whatever its
// address. Else the never-greeted connection of the address holding the
// most places makes room, when that address then still holds at least as
// many as the newcomer's; otherwise the newcomer is refused. An address's
// first place is thus never taken by another while its peer speaks.
struct Room {
  bool take = false;
  std::optional<std::size_t> close;  // index into the places
};
Room find_room(std::span<const Place> held, const skelder::net::SocketAddr& host, Instant now);

// One accepted connection and what the server remembers of it.
struct Peer {
  skelder::net::TcpStream stream;
  skelder::net::SocketAddr addr;
  skelder::net::SocketAddr host;  // host_of(addr)
  std::string addr_text;
  std::string buffer;  // received, not yet parsed; at most wire::kMaxBuffer
  bool unparsed = false;  // bytes came into `buffer` since it was last parsed
  // Since when `buffer` has held an unfinished message; a served peer gets
  // kGreetingDeadline to finish it, as a new one gets for its first.
  std::optional<Instant> unfinished_since;
  std::string unsent;  // answers the socket has not taken yet; at most kMaxUnsent
  Instant accepted{};
  Instant heard{};          // its latest message, or its accept
  Instant unsent_moved{};   // when the socket last took some of `unsent`
  std::optional<Instant> last_reply;
  std::optional<api::Handedness> sent_hand;
  std::optional<api::Club> sent_club;
  bool seen = false;      // a message of it was handled
  std::string device_id;  // of its first message
};

// The info lines of connections coming and going: one is written when none
// was for kConnectionLogEvery; the others are counted, and the count (with
// the latest of them) is written once that time has passed.
struct ConnectionLog {
  std::optional<Instant> written;  // the latest line
  std::size_t held = 0;            // lines held back since
  std::string latest;              // the latest of them

  void info(Instant now, std::string text, const skelder::driver::events::Events& events);
  // Writes the count of the lines held back once it is due.
  void flush(Instant now, const skelder::driver::events::Events& events);
};

// The listener and the peers accepted but not yet greeted, shared by the
// driver and its session so that neither loses them to the other.
struct Front {
  skelder::net::TcpListener listener;
  std::string refusal;  // the text left on a refused own client
  std::vector<Peer> waiting;
  std::optional<Instant> accept_paused_until;
  std::optional<Instant> cap_logged;
  ConnectionLog connections;

  // Accepts what waits (room found among `served`, the peers already in a
  // session, and the waiting ones; a served peer that makes room is closed
  // and leaves `served`), reads the waiting peers, drops those that left,
  // failed, sent too much, turned out to be an own client or missed the
  // greeting deadline, and hands back the peers whose buffer now starts with
  // a whole message (the message stays in the buffer). An accept error other
  // than "none waiting" pauses accepting and is returned.
  struct Polled {
    std::vector<Peer> greeted;
    std::optional<std::error_code> accept_error;
    bool worked = false;
  };
  Polled poll(Instant now, std::vector<Peer>& served, skelder::driver::util::Live<Refusals>& refusals,
              skelder::driver::events::Events& events);
};

class Session : public skelder::driver::SessionDefaults<Error> {
 public:
  struct Parts {
    std::vector<Peer> peers;  // the greeted ones, the first one the session's own
    std::shared_ptr<Front> front;
    skelder::driver::util::Live<Refusals> refusals;
    skelder::driver::util::ShotIds ids;
    skelder::driver::TurnHints hints;
  };
  explicit Session(Parts parts);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  // Takes in new peers, then serves each peer: sends what waits for it,
  // reads, answers, reports shots and sends the player, never waiting on a
  // socket. A peer that leaves or fails is dropped on its own (with the
  // alert its failure asks for); the step fails only when the last one goes,
  // with that peer's error (Disconnected when it gave its place to a
  // newcomer still silent).
  std::expected<skelder::driver::Activity, Error> step(Instant now, skelder::driver::events::Events& events);
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, skelder::driver::events::Events& events);
  // Closes the served sockets at once; nothing is sent. Peers still silent
  // stay with the driver for its next connect.
  void close(skelder::driver::events::Events& events);

  const std::string& refusal_text() const { return front_->refusal; }
  std::size_t peer_count() const { return peers_.size(); }
  // The answers of all peers that wait for room in their sockets.
  std::size_t unsent_bytes() const;

 private:
  std::expected<bool, Error> serve(Peer& peer, Instant now, skelder::driver::events::Events& events);
  std::expected<void, Error> handle(Peer& peer, const api::GsProMessage& message, std::string_view raw, Instant now,
                                    skelder::driver::events::Events& events);

  std::vector<Peer> peers_;
  std::shared_ptr<Front> front_;
  skelder::driver::util::Live<Refusals> refusals_;
  skelder::driver::util::ShotIds ids_;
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
  // alert (error for Bind, warn for the rest), then no delay after a session
  // (its last peer failed; the listener is sound) and the back-off's delay
  // after a failed connect.
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff,
                                                      skelder::driver::events::Events& events);

  // The bound listener's address; none before the first bind.
  std::optional<skelder::net::SocketAddr> local_addr() const;

 private:
  Server(std::optional<std::string> bind, skelder::driver::util::ShotIds ids)
      : bind_(std::move(bind)), ids_(std::move(ids)) {}
  std::expected<skelder::driver::Connected<Session>, Error> accept_on(skelder::driver::ConnectCtx& ctx);

  std::optional<std::string> bind_;
  skelder::driver::util::Live<Refusals> refusals_{Refusals{}};
  skelder::driver::util::ShotIds ids_;
  std::shared_ptr<Front> front_;  // none until the first bind
};

}  // namespace brivane::openconnect::server::session
