#pragma once
// The ExPutt driver (ExPutt) and its connected session (ExPuttSession).
//
// ExPutt::connect finds the device (its configured address, the address the
// process last reached it at, or its discovery beacon), dials it, and runs
// the ZMTP handshake through the client. The session then follows the mat
// and putt states: it re-finds the mat on a hand change, on the card's
// request and after five idle minutes, watches for silence, and sends every
// putt result as a shot.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "pennick/beacon.hpp"
#include "pennick/client.hpp"
#include "pennick/config.hpp"
#include "pennick/driver/policy.hpp"
#include "pennick/error.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/net.hpp"

namespace pennick::driver {

using namespace std::chrono_literals;
using config::Config;
using packet::Hand;
using skelder::driver::Instant;
using skelder::driver::events::Events;
using Duration = std::chrono::nanoseconds;

inline constexpr std::uint16_t kDevicePort = 8889;
inline constexpr auto kConnectTimeout = 3s;
inline constexpr auto kCloseGrace = 3s;
inline constexpr auto kNotFoundAfter = 30s;
inline constexpr auto kSlowFloor = 15s;
inline constexpr auto kSlice = 5ms;
inline constexpr auto kSlowMatSearch = 3s;

// The driver's alert when discovery has found nothing for a while.
inline constexpr std::string_view kNotFoundAlert =
    "ExPutt not found on this network. If it is on another network, or a firewall blocks discovery, enter its IP "
    "address in the driver's address setting.";
inline constexpr std::string_view kNotAnsweringAlert =
    "The ExPutt is not answering. Check that it is on; if it is, turn it off and on again.";

// --- Errors -------------------------------------------------------------------------

class Error {
 public:
  struct Link {
    error::Error error;
    bool operator==(const Link&) const = default;
  };
  struct NoData {
    Duration silence{0};
    bool operator==(const NoData&) const = default;
  };
  struct Lost {
    bool operator==(const Lost&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  using Variant = std::variant<Link, NoData, Lost, Stopped>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  static Error io(std::error_code code) { return Link{error::Error::io(code)}; }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The link error's text, "no data from the device for <s>s", "connection
  // to the device lost", "stopped".
  std::string to_string() const;
  // The underlying I/O error, if any.
  std::optional<std::error_code> source() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

// Connects and mat searches of one driver, shared with its sessions.
struct Counters {
  std::atomic<std::uint32_t> connects{0};
  std::atomic<std::uint32_t> mat_searches{0};
};

// Where the driver looks for the device; the defaults are the device's
// ports and the process-wide memory.
struct Network {
  skelder::net::SocketAddr beacon_bind = skelder::net::SocketAddr::v4({0, 0, 0, 0}, beacon::kPort);
  std::uint16_t device_port = kDevicePort;
  std::shared_ptr<policy::Memory> memory = policy::Memory::process();
};

// --- The session ----------------------------------------------------------------------

class ExPuttSession : public skelder::driver::SessionDefaults<Error> {
 public:
  struct Parts {
    client::Client client;
    skelder::driver::DeviceIdentity identity;
    Instant started;         // the end of the handshake
    Instant search_started;  // the first search is timed from the dial
    Hand hand = Hand::Right;
    skelder::driver::util::ShotIds shot_ids;
    std::shared_ptr<policy::Memory> memory;
    std::shared_ptr<Counters> counters;
  };

  explicit ExPuttSession(Parts parts);
  ExPuttSession(ExPuttSession&&) = default;
  ExPuttSession& operator=(ExPuttSession&&) = default;

  std::expected<skelder::driver::Activity, Error> step(Instant now, Events& events);
  // Follows a hinted hand; club and mode are not used.
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, Events& events);
  // Any card action asks for a new mat search.
  std::expected<void, Error> action(const skelder::driver::ActionRequest& request, Events& events);
  void close(Events& events);

  // Hands the recorded packets to the host; a putt result's own packet is
  // filed under the shot when a key is given.
  void drain_raw(const Events& events, const std::optional<skelder::types::ShotKey>& key);

  const skelder::driver::DeviceIdentity& identity() const { return identity_; }
  const client::Client& client() const { return client_; }
  client::Client& client() { return client_; }
  const std::optional<std::string>& device_state() const { return device_state_; }
  bool is_ready() const { return ready_; }
  bool is_silent() const { return silent_; }
  bool has_failed() const { return failed_; }
  const policy::ResyncGate& gate() const { return gate_; }
  const policy::Watchdog& watchdog() const { return watchdog_; }

 private:
  std::expected<skelder::driver::Activity, Error> fail(Error e) {
    failed_ = true;
    return std::unexpected(std::move(e));
  }
  void handle(const event::Event& ev, Instant now, bool silence_ended, Events& events);
  void putt(const event::PuttResult& result, Instant now, Events& events);
  void mat_found(Instant now, Events& events);
  skelder::driver::events::DeviceStatus current_status() const;
  skelder::driver::events::DeviceStatus not_armed() const;
  std::string since_start() const;

  client::Client client_;
  skelder::driver::DeviceIdentity identity_;
  policy::Watchdog watchdog_;
  policy::ResyncGate gate_;
  policy::Idle idle_;
  Instant last_step_;
  std::optional<Instant> search_started_;
  bool first_search_ = true;
  std::optional<std::string> device_state_;
  bool ready_ = false;
  bool silent_ = false;
  bool failed_ = false;
  bool status_dirty_ = false;
  skelder::driver::util::ShotIds shot_ids_;
  std::shared_ptr<policy::Memory> memory_;
  std::shared_ptr<Counters> counters_;
};

// --- The driver ---------------------------------------------------------------------------

class ExPutt : public skelder::driver::DriverDefaults {
 public:
  using Config = config::Config;
  using Session = ExPuttSession;
  using Error = driver::Error;

  // Refuses an address that is not an IP address.
  static std::expected<ExPutt, skelder::config::ConfigError> make(const Config& config);
  static std::expected<ExPutt, skelder::config::ConfigError> make(const Config& config, Network network);

  // Keeps the new address text; an unreadable one leaves the last readable
  // address in force.
  void apply_config(const Config& config);
  std::expected<skelder::driver::Connected<ExPuttSession>, Error> connect(skelder::driver::ConnectCtx& ctx);
  std::optional<Duration> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                      skelder::driver::util::Backoff& backoff, Events& events);

  const std::optional<std::string>& address() const { return address_; }
  const std::optional<skelder::net::SocketAddr>& ip() const { return ip_; }
  const Counters& counters() const { return *counters_; }
  const skelder::driver::util::ShotIds& shot_ids() const { return shot_ids_; }

 private:
  ExPutt(const Config& config, std::optional<skelder::net::SocketAddr> ip, Network network);

  struct Dialled {
    skelder::net::TcpStream stream;
    Instant started;
  };
  std::expected<Dialled, Error> dial(skelder::driver::ConnectCtx& ctx, const skelder::net::SocketAddr& ip,
                                     Hand hand);

  std::optional<std::string> address_;
  std::optional<skelder::net::SocketAddr> ip_;
  Network network_;
  skelder::driver::util::ShotIds shot_ids_;
  std::shared_ptr<Counters> counters_;
  policy::Unanswered unanswered_;
  policy::Retry retry_;
};

}  // namespace pennick::driver
