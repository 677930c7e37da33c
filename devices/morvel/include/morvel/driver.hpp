#pragma once
// The FlightScope Mevo, Mevo+ and Xi driver (Mevo) and its connected session
// (MevoSession), with the raw frame log they share (Wire), the driver's
// error, and the helpers that turn radar records into bus values and status
// rows.
//
// Mevo::connect opens the TCP connection, attaches the frame log, runs the
// handshake through the binary client, names the device and queues the
// configuration for the current play mode. The session then carries the
// shot traffic: each step polls the client once and turns what it reports
// into the framework's events.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "morvel/client.hpp"
#include "morvel/config.hpp"
#include "morvel/error.hpp"
#include "morvel/protocol.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/net.hpp"
#include "skelder/types.hpp"

namespace morvel::driver {

using namespace std::chrono_literals;
using config::Config;
using config::SpinSource;
using skelder::driver::Instant;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Events;
using skelder::types::Mode;

inline constexpr auto kConnectTimeout = 5s;
inline constexpr auto kKeepaliveInterval = 3s;
inline constexpr auto kSilenceLimit = 10s;
inline constexpr auto kCameraWarmup = 15s;
inline constexpr auto kIdleWait = 5ms;

// --- Errors ---------------------------------------------------------------------

class Error {
 public:
  struct Conn {
    ConnError error;
    bool operator==(const Conn&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Connect {
    skelder::net::SocketAddr addr;
    std::error_code error;
    bool operator==(const Connect&) const = default;
  };
  struct NoMessage {
    bool operator==(const NoMessage&) const = default;
  };
  struct Config {
    skelder::config::ConfigError error;
    bool operator==(const Config&) const = default;
  };
  using Variant = std::variant<Conn, Stopped, Connect, NoMessage, Config>;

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

  // The connection error's short description, "stopped", "could not connect
  // to <addr>: <error>", "no message from the device for 10 s", or the
  // settings error's text.
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

// --- Raw frame log -----------------------------------------------------------------

// One captured frame.
struct Frame {
  std::optional<std::uint64_t> time;  // UTC milliseconds at capture
  Bytes payload;
  skelder::types::RawDir direction = skelder::types::RawDir::Rx;
  BusAddr src = BusAddr::App;
  BusAddr dest = BusAddr::App;
  std::uint8_t type_id = 0;
  bool operator==(const Frame&) const = default;
};

// The payloads of the latest D4 and E8 frames received, quoted in warnings.
struct LastResults {
  Bytes d4;
  Bytes e8;
};

// The frames sent and received on one connection, appended by the
// connection's observers and drained by emit. Copies share one list.
class Wire {
 public:
  Wire();

  // Installs the send and receive observers on the connection.
  static void attach(client::Connection& conn, const Wire& wire);

  void push(Frame frame) const;
  // Takes every frame out, leaving the list empty.
  std::vector<Frame> take() const;

  // Flushes the frames into the events (labelled "E8 AVR>APP"), keeping
  // the latest D4 and E8 payloads in `last`. With the filter off every
  // frame is log-only; with it on only status, handshake and calibration
  // traffic is. True when a received frame was among them.
  bool emit(const Events& events, LastResults& last, bool filter) const;

  // Whether a frame of the type stays out of the raw capture when the
  // filter is on.
  static bool is_log_only_type(std::uint8_t type_id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Reports an error the session or the handshake survives: a warning line,
// an alert, and the undecoded payload to the audit log when the error has
// one.
void could_not_process(const Events& events, const ConnError& error);

// Two upper-case hex digits per byte, no separators.
std::string hex(ByteView bytes);

// --- Settings sent to the radar --------------------------------------------------

// The configuration of a Mevo or Mevo+ for the play mode.
seq::AvrSettings mevo_settings(const Config& config, Mode mode);
// The configuration of an Xi for the play mode.
seq::XiSettings xi_settings(const Config& config, Mode mode);

// The camera configurations: at every connect, and the two Fusion ones
// applied after the camera's warm-up.
protocol::CamConfig standard_camera();
protocol::CamConfig fusion_camera();
protocol::CamConfig raw_fusion_camera();

// "full", "chipping", "putting".
std::string_view mode_text(Mode mode);
// The detection mode's name in log lines ("limited-flight(9)", ...).
std::string_view detection_text(bool is_xi, Mode mode, const Config& config);

// --- Status helpers ----------------------------------------------------------------

// The range of tilt and roll in which the device counts as level.
struct LevelLimits {
  bool enabled = false;
  float tilt_min = 0, tilt_max = 0, roll_min = 0, roll_max = 0;
  bool operator==(const LevelLimits&) const = default;
};

// The limits of the model; `dsp_type` from the DSP's query answer.
LevelLimits level_limits(bool is_xi, std::optional<std::uint8_t> dsp_type);

// x with one decimal as printed, read back; x itself when it does not read
// back; never a negative zero.
double round_tenth(double x);
// The blockers: none when ready, else "not_armed".
void set_ready(DeviceStatus& status, bool ready);
// Rows "tilt" and "roll" (degrees, roll negated) and their flags.
void set_avr(DeviceStatus& status, const protocol::AvrStatus& avr, const LevelLimits& limits);
// Battery, "temp_c" and "external_power" from the DSP status.
void set_dsp(DeviceStatus& status, const protocol::DspStatus& dsp);

// --- Conversions -------------------------------------------------------------------

namespace convert {
skelder::types::Launch launch(const protocol::FlightResult& d4);
skelder::types::FlightResult flight_result(const protocol::FlightResult& d4);
skelder::types::FlightResult early_flight_result(const protocol::FlightResultV1& e8);
skelder::types::ClubData club(const protocol::ClubResult& c);
}  // namespace convert

// The spin an Xi reports for a shot.
struct XiSpin {
  enum class Kind : std::uint8_t { None, TotalOnly, Split };
  Kind kind = Kind::None;
  std::int32_t back = 0, side = 0, total = 0;
  double axis = 0;
  std::string text;
  bool operator==(const XiSpin&) const = default;
};
XiSpin xi_spin(SpinSource source, Mode shot_mode, const protocol::FlightResult& d4,
               const std::optional<protocol::FlightResultV1>& e8);

// The info line of a shot's launch.
std::string shot_line(const skelder::types::ShotKey& key, std::string_view label,
                      const skelder::types::Launch& launch, const protocol::FlightResult& d4,
                      std::string_view spin_text);

// --- The session ---------------------------------------------------------------------

class MevoSession : public skelder::driver::SessionDefaults<Error> {
 public:
  // The shot between its trigger and its end.
  struct Shot {
    std::optional<protocol::FlightResultV1> e8;
    std::optional<skelder::types::ClubData> club;  // waits for the launch
    skelder::types::ShotKey key;
    bool d4_seen = false;
    bool club_sent = false;
    Mode mode = Mode::Full;
  };

  // What connect hands over.
  struct Parts {
    client::BinaryClient client;
    Config config;
    skelder::driver::DeviceIdentity identity;
    LastResults last_results;
    Instant started;  // the end of the handshake
    std::optional<client::op::ConfigureCamera> pending_camera;
    skelder::driver::util::Live<SpinSource> live_spin_source;
    skelder::driver::util::ShotIds shot_ids;
    Wire wire;
    LevelLimits level_limits;
    bool is_xi = false;
    Mode mode = Mode::Full;
  };

  explicit MevoSession(Parts parts);
  MevoSession(MevoSession&&) = default;
  MevoSession& operator=(MevoSession&&) = default;

  std::expected<skelder::driver::Activity, Error> step(Instant now, Events& events);
  // Follows the turn's play mode; never fails.
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, Events& events);
  // Flushes the frame log and closes the connection; nothing is sent.
  void close(Events& events);

  // The last steps of connect: the first status from the handshake's
  // records, then the configuration for the play mode.
  void start(const protocol::AvrStatus& avr, const protocol::DspStatus& dsp, Events& events);

  // Queues a reconfiguration for `mode`, then an arm.
  void queue_configure(bool mode_changed, Events& events);
  // Applies a mode change deferred while an operation ran.
  void apply_pending_mode(Events& events);

  Mode mode() const { return mode_; }
  std::optional<Mode> pending_mode() const { return pending_mode_; }
  const DeviceStatus& status() const { return status_; }
  const std::optional<Shot>& shot() const { return shot_; }
  const skelder::driver::DeviceIdentity& identity() const { return identity_; }
  const client::BinaryClient& client() const { return client_; }
  client::BinaryClient& client() { return client_; }
  bool camera_pending() const { return pending_camera_.has_value(); }

 private:
  void handle(client::BinaryEvent event, Events& events);
  void start_shot(Events& events);
  void shot_part(client::event::ShotPart part, Events& events);
  void flight(const protocol::FlightResult& d4, SpinSource source, Events& events);
  void end_shot(Events& events);
  void report(const Events& events) const { events.status(status_); }

  client::BinaryClient client_;
  Config config_;
  std::optional<Shot> shot_;
  skelder::driver::DeviceIdentity identity_;
  LastResults last_results_;
  DeviceStatus status_;
  Instant warmup_started_;
  Instant last_rx_;
  std::optional<client::op::ConfigureCamera> pending_camera_;
  skelder::driver::util::Live<SpinSource> live_spin_source_;
  skelder::driver::util::ShotIds shot_ids_;
  Wire wire_;
  LevelLimits level_limits_;
  bool is_xi_ = false;
  Mode mode_ = Mode::Full;
  std::optional<Mode> pending_mode_;
};

// --- The driver -------------------------------------------------------------------------

class Mevo : public skelder::driver::DriverDefaults {
 public:
  using Config = config::Config;
  using Session = MevoSession;
  using Error = driver::Error;

  // Refuses settings that do not validate.
  static std::expected<Mevo, skelder::config::ConfigError> make(const Config& config);

  // The spin source reaches a running session at its next shot result; the
  // rest at the next connect.
  void apply_config(const Config& config);
  std::expected<skelder::driver::Connected<MevoSession>, Error> connect(skelder::driver::ConnectCtx& ctx);

  const Config& config() const { return config_; }
  SpinSource live_spin_source() const { return live_spin_source_.get(); }
  const skelder::driver::util::ShotIds& shot_ids() const { return shot_ids_; }

 private:
  explicit Mevo(Config config)
      : config_(std::move(config)),
        shot_ids_(skelder::driver::util::ShotIds::make()),
        live_spin_source_(config_.spin_source) {}

  Config config_;
  skelder::driver::util::ShotIds shot_ids_;
  skelder::driver::util::Live<SpinSource> live_spin_source_;
};

}  // namespace morvel::driver
