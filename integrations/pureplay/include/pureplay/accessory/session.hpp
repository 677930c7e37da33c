#pragma once
// The Accessory driver and its session.
//
// Accessory::connect opens the TCP connection and the WebSocket, then runs
// the handshake (hello, pairing, subscription, first snapshot) through the
// same step function that the host later calls as the session's step; it
// returns only once the round is followed. Each step reads at most one
// frame; in the last phase it also keeps the model, the card and the club
// output current, schedules state requests and keeps the link alive with
// pings. Everything that outlives a connection lives in the shared card.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "pureplay/accessory/card.hpp"
#include "pureplay/accessory/error.hpp"
#include "pureplay/accessory/link.hpp"
#include "pureplay/accessory_config.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"

namespace brivane::pureplay::accessory::session {

using namespace std::chrono_literals;
using skelder::driver::Activity;
using skelder::driver::DeviceIdentity;
using skelder::driver::Instant;
using skelder::driver::events::Events;

inline constexpr auto kConnectLimit = 5s;
inline constexpr auto kReadTimeout = 5ms;
inline constexpr auto kWriteTimeout = 2s;
inline constexpr auto kOpenLimit = 2500ms;
inline constexpr auto kHelloLimit = 5s;
inline constexpr auto kPairAnswer = 5s;
inline constexpr auto kRefusalGrace = 1s;
inline constexpr auto kSnapshotLimit = 5s;
inline constexpr auto kPingAfter = 20s;
inline constexpr std::uint32_t kBusyRefusals = 5;
inline constexpr std::uint64_t kProtocolVersion = 1;

// The device identity of the link: the address, "Pureplay", "Accessory API"
// and the game's version when known.
DeviceIdentity identity(const skelder::net::SocketAddr& address, const std::optional<std::string>& version);

// When to ask the game for its whole state.
class StateGets {
 public:
  struct InFlight {
    std::string id;
    Instant sent_at;
    std::set<std::int64_t> asked;
  };
  struct Send {
    std::string id;
  };
  struct TimedOut {
    std::string id;
  };
  using Due = std::variant<std::monostate, Send, TimedOut>;

  bool is_pending(const std::optional<std::string>& id) const { return id && pending_ && pending_->id == *id; }
  void want_player(std::int64_t id);
  void clear_not_brought() { not_brought_.clear(); }
  void ask() {
    if (!pending_) want_ = true;
  }
  Due due(Instant now);
  void failed(Instant now, std::optional<std::chrono::nanoseconds> delay);
  void refused(Instant now, std::optional<std::chrono::nanoseconds> delay) { failed(now, delay); }
  void answered(const std::optional<std::string>& request_id, const model::Model& m);

  const std::optional<InFlight>& pending() const { return pending_; }
  const std::set<std::int64_t>& wanted() const { return wanted_; }
  const std::set<std::int64_t>& not_brought() const { return not_brought_; }
  bool wants() const { return want_; }

 private:
  std::optional<InFlight> pending_;
  std::optional<Instant> last_sent_;
  std::optional<Instant> not_before_;
  std::set<std::int64_t> wanted_;
  std::set<std::int64_t> not_brought_;
  std::uint32_t counter_ = 0;
  std::uint32_t failures_ = 0;
  bool want_ = false;
};

struct AwaitHello {};
struct Pairing {
  std::optional<protocol::ResponseError> refusal;
  std::optional<Instant> answer_by;
  std::optional<Instant> approve_until;
  bool token_sent = false;
};
struct Subscribing {
  Instant since;
};
struct Following {};
using Phase = std::variant<AwaitHello, Pairing, Subscribing, Following>;

class Session : public skelder::driver::SessionDefaults<Error> {
 public:
  Session(std::unique_ptr<link::AnyLink> link, skelder::net::SocketAddr api_addr, std::shared_ptr<card::Shared> card);
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  std::expected<Activity, Error> step(Instant now, Events& events);
  std::expected<void, Error> bus(const skelder::message::SkpMessage& message, Events& events);
  void close(Events& events);

  // One step with the card locked by the caller.
  std::expected<Activity, Error> step_with(card::Card& card, Instant now, const Events& events);

  const Phase& phase() const { return phase_; }
  bool following() const { return std::holds_alternative<Following>(phase_); }
  const DeviceIdentity& device_identity() const { return identity_; }
  const StateGets& gets() const { return gets_; }
  const std::shared_ptr<card::Shared>& shared() const { return card_; }

  static std::string approve_text(std::uint64_t seconds);
  static std::uint64_t secs_left(Instant until, Instant now);
  static std::string hex(std::string_view bytes);

 private:
  struct Nothing {};
  struct Message {
    protocol::Incoming incoming;
    std::string text;  // redacted
  };
  struct ClosedFrame {
    std::optional<std::uint16_t> code;
  };
  using ReadOutcome = std::variant<Nothing, Message, ClosedFrame>;

  ReadOutcome read(card::Card& card, Instant now, const Events& events);
  void take_hello(card::Card& card, const protocol::Hello& hello, const Events& events);
  std::expected<void, Error> send_pair(card::Card& card, Instant now, const Events& events);
  bool unprompted(card::Card& card, const std::optional<protocol::ResponseError>& error, const Events& events);

  std::expected<Activity, Error> await_hello(card::Card& card, Instant now, const Events& events);
  std::expected<Activity, Error> pairing(card::Card& card, Instant now, const Events& events);
  std::expected<Activity, Error> subscribing(card::Card& card, Instant now, const Events& events);
  std::expected<Activity, Error> follow(card::Card& card, Instant now, const Events& events);
  void on_event(card::Card& card, const protocol::Event& event, const std::string& text, Instant now,
                const Events& events);
  std::expected<Activity, Error> common_end(card::Card& card, Instant now, const Events& events, bool busy);

  std::unique_ptr<link::AnyLink> link_;
  std::optional<std::uint64_t> last_seq_;
  Phase phase_ = AwaitHello{};
  DeviceIdentity identity_;
  std::vector<skelder::message::SkpMessage> inbound_;
  StateGets gets_;
  std::optional<protocol::Capabilities> capabilities_;
  std::optional<std::string> pair_token_;
  std::optional<Instant> started_;
  std::optional<Instant> last_rx_;
  skelder::net::SocketAddr api_addr_;
  std::shared_ptr<card::Shared> card_;
  std::uint32_t pings_ = 0;
  bool unauthorised_ = false;
};

// The driver of one pureplay_accessory card.
class Accessory {
 public:
  using Config = accessory::Config;
  using Session = session::Session;
  using Error = accessory::Error;

  static std::expected<Accessory, skelder::config::ConfigError> make(const Config& config);

  void apply_config(const Config& config) { config_ = config; }
  std::expected<skelder::driver::Connected<Session>, Error> connect(skelder::driver::ConnectCtx& ctx);
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff, Events& events);

  // The address of the settings; 127.0.0.1:9770 when it does not parse.
  skelder::net::SocketAddr addr() const;
  const Config& config() const { return config_; }
  const std::shared_ptr<card::Shared>& shared() const { return card_; }
  std::chrono::nanoseconds backoff() const { return backoff_; }

 private:
  Accessory(Config config, std::shared_ptr<card::Shared> card) : config_(std::move(config)), card_(std::move(card)) {}

  Config config_;
  std::chrono::nanoseconds backoff_ = 1s;
  std::optional<std::chrono::nanoseconds> wait_for_;
  bool resume_after_wait_ = false;
  std::shared_ptr<card::Shared> card_;
};

}  // namespace brivane::pureplay::accessory::session

namespace brivane::pureplay::accessory {
using session::Accessory;
}  // namespace brivane::pureplay::accessory
