#pragma once
// The Garmin Approach R10 driver (R10) and its connected session
// (R10Session): connect finds the device over Bluetooth LE, runs the GFDI
// handshake within 10 s and hands over a session, which polls the client and
// turns its events into the framework's events and shot messages.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "dunmere/ble.hpp"
#include "dunmere/client.hpp"
#include "dunmere/config.hpp"
#include "dunmere/error.hpp"
#include "dunmere/raw.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"

namespace dunmere::driver {

using namespace std::chrono_literals;
using skelder::driver::Instant;
using skelder::driver::events::Events;

inline constexpr auto kScanGrace = 6s;
inline constexpr auto kHandshakeLimit = 10s;
inline constexpr int kQuietPolls = 3;
inline constexpr auto kPollPause = 5ms;
inline constexpr int kAssumedMtu = 23;

class Error {
 public:
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Ble {
    ble::BleError error;
    bool operator==(const Ble&) const = default;
  };
  struct Client {
    error::Error error;
    bool operator==(const Client&) const = default;
  };
  struct HelperThread {
    std::error_code error;
    bool operator==(const HelperThread&) const = default;
  };
  using Variant = std::variant<Stopped, Ble, Client, HelperThread>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  std::string to_string() const;
  std::optional<std::string> cause() const;
  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

// Where the driver finds its Bluetooth LE central, and the link's limits.
struct Platform {
  ble::CentralFactory central;
  ble::Timing timing;

  // The machine's central (brivane::ble::open_system_central).
  static Platform system();
};

// The driver's description for the host.
skelder::driver::DriverInfo describe();
// The bulk hook of the description: no R10 record is bulk.
bool no_bulk(const skelder::types::RawFrame& frame);

// A warn line "protocol error: ..." and a warn alert "R10 protocol error: ...".
void protocol_error(const error::Error& e, const Events& events);
// Telemetry rows tilt and roll, then the tilt and roll flags.
void level(const Events& events, std::string_view tilt, std::string_view roll, bool not_level);
// One decimal, "-0.0" as "0.0", then the degree sign.
std::string degrees(float angle);
// The tee distance in yards, as the device takes it.
float yards(const skelder::units::Distance& d);
// Whole number, halves away from zero, clamped to 32 bits, NaN as 0.
std::int32_t round_i32(double v);

class R10Session : public skelder::driver::SessionDefaults<Error> {
 public:
  struct Parts {
    std::unique_ptr<client::Client> client;
    raw::Tap* tap = nullptr;  // inside the client
    skelder::driver::DeviceIdentity identity{""};
    std::optional<float> tee_yd;
    skelder::driver::util::ShotIds shot_ids = skelder::driver::util::ShotIds::from_seed(0, 0);
    skelder::driver::util::Live<double> aim_offset{0.0};
    std::function<bool()> disconnect;
  };

  explicit R10Session(Parts parts) : parts_(std::move(parts)) {}
  R10Session(R10Session&&) = default;
  R10Session& operator=(R10Session&&) = default;

  std::expected<skelder::driver::Activity, Error> step(Instant now, Events& events);
  void close(Events& events);

  // The reaction to one client event (also used during the handshake).
  void react(const client::ClientEvent& event, const Events& events);
  // Hands the tap's records to the events; `log_only_all` keeps every one
  // out of the published raw frames.
  void drain(const Events& events, bool log_only_all);

  const skelder::driver::DeviceIdentity& identity() const { return parts_.identity; }
  client::Client& client() { return *parts_.client; }
  raw::Tap& tap() { return *parts_.tap; }

 private:
  void shot(const proto::ShotData& shot, const Events& events);
  void fault(const proto::DeviceError& fault, const Events& events);

  Parts parts_;
};

class R10 : public skelder::driver::DriverDefaults {
 public:
  using Config = config::Config;
  using Session = R10Session;
  using Error = driver::Error;

  static std::expected<R10, skelder::config::ConfigError> make(const Config& config);
  static std::expected<R10, skelder::config::ConfigError> make_with(const Config& config, Platform platform);

  void apply_config(const Config& config);
  std::expected<skelder::driver::Connected<R10Session>, Error> connect(skelder::driver::ConnectCtx& ctx);

  const Config& config() const { return config_; }
  double aim_offset() const { return aim_offset_.get(); }
  const skelder::driver::util::ShotIds& shot_ids() const { return shot_ids_; }

 private:
  R10(Config config, Platform platform)
      : config_(std::move(config)),
        platform_(std::move(platform)),
        shot_ids_(skelder::driver::util::ShotIds::make()),
        aim_offset_(config_.aim_offset_deg.value_or(0.0)) {}

  Config config_;
  Platform platform_;
  skelder::driver::util::ShotIds shot_ids_;
  skelder::driver::util::Live<double> aim_offset_;
};

// Runs the auto-connect as the connect's blocking job.
std::expected<ble::BleTransport, Error> scan(skelder::driver::ConnectCtx& ctx, const Platform& platform);
// A scan result nobody waits for any more: the link is stopped and dropped.
void release(std::expected<ble::BleTransport, ble::BleError> late);

}  // namespace dunmere::driver
