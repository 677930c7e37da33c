#pragma once
// The trackball driver (Rolvast) and its connected session (RolvastSession):
// the relative motion of a trackball or mouse becomes virtual shots on the
// hub's bus. Connect opens the input the `device` setting names (or the one
// suitable device, wrapped so that it can be chosen again when lost); each
// step polls the client once and turns its events into readiness, card
// telemetry, log lines and, for each swing, shot.trigger, shot.launch,
// shot.club and shot.finished.
//
// The driver and its sessions share one settings cell, so club, hand,
// threshold and tuning changes reach a running session at its next step,
// and one shot-key source, so shot numbers keep counting across reconnects.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rolvast/client.hpp"
#include "rolvast/club.hpp"
#include "rolvast/config.hpp"
#include "rolvast/error.hpp"
#include "rolvast/input.hpp"
#include "rolvast/mapping.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/types.hpp"

namespace rolvast::driver {

using config::Config;
using skelder::driver::Instant;
using skelder::driver::events::Events;

inline constexpr std::string_view kManufacturer = "kestrom";
inline constexpr std::string_view kModel = "rolvast trackball";
inline constexpr std::string_view kFirmware = "0.0.4";

// Bus values of a mapped swing.
namespace convert {

// Ball speed in mph to 0.1, launch angles to 0.01, back and side spin to
// whole rpm, then the total and axis completed, the axis to 0.01.
skelder::types::Launch launch(const Launch& launch);
// Club speed in mph to 0.1, path, attack, face and loft to 0.01 (path also
// as the horizontal swing plane), the launch's smash to 0.001.
skelder::types::ClubData club(const Delivery& delivery, const Launch& launch);
// Half away from zero, saturating at the 32-bit range; NaN gives 0.
std::int32_t round_i32(double value);
// `value` rounded to `places` decimals; never a negative zero.
double round_to(double value, int places);

}  // namespace convert

// The hand of a bus handedness.
Hand hand_of(skelder::types::Handedness handedness);

// The input when the `device` setting is blank: a lost device is reopened
// through its stable by-id link where it has one, else whichever suitable
// device is present is opened in its place.
class Reselect : public Input {
 public:
  Reselect(InputBox inner, InputOpener opener, bool grab)
      : inner_(std::move(inner)), opener_(std::move(opener)), grab_(grab) {}

  const DeviceInfo& info() const override { return inner_->info(); }
  bool paced() const override { return inner_->paced(); }
  std::uint64_t now_us() override { return inner_->now_us(); }
  std::expected<void, Error> set_grab(bool grab) override;
  std::expected<std::optional<Sample>, Error> try_recv() override { return inner_->try_recv(); }
  std::expected<void, Error> reconnect() override;

  const Input& inner() const { return *inner_; }

 private:
  InputBox inner_;
  InputOpener opener_;
  bool grab_;
};

class RolvastSession : public skelder::driver::SessionDefaults<Error> {
 public:
  // What connect hands over.
  struct Parts {
    InputBox input;
    Config config;
    skelder::driver::util::Live<Config> live;
    skelder::driver::util::ShotIds shot_ids;
    skelder::driver::TurnHints hints;
  };

  explicit RolvastSession(Parts parts);
  RolvastSession(RolvastSession&&) = default;
  RolvastSession& operator=(RolvastSession&&) = default;

  std::expected<skelder::driver::Activity, Error> step(Instant now, Events& events);
  // Records the turn and picks the club and hand of the next swing.
  std::expected<void, Error> hints(const skelder::driver::TurnHints& hints, Events& events);
  // Releases the input (and its grab).
  void close(Events& events);

  const skelder::driver::DeviceIdentity& identity() const { return identity_; }
  const std::string& input_name() const { return name_; }
  Club club() const { return client_->club(); }
  Hand hand() const { return client_->hand(); }
  const Client& client() const { return *client_; }
  bool is_closed() const { return !client_.has_value(); }

  // "RolvastSession { identity: ..., club: Iron7, hand: Right, .. }"
  std::string debug_string() const;

 private:
  // Sets the club and hand in effect from the hints and the settings.
  void pick_club_and_hand();
  void handle(client::Event event, Events& events);
  void send_shot(const client::Shot& shot, Events& events);

  std::optional<Client> client_;
  skelder::driver::DeviceIdentity identity_;
  std::string name_;
  std::optional<std::string> device_;  // the `device` setting at connect
  config::Tuning tuning_;
  config::Thresholds thresholds_;
  Club settings_club_ = Club::Iron7;
  Hand settings_hand_ = Hand::Right;
  // Shared with the driver; released at close.
  std::optional<skelder::driver::util::ShotIds> shot_ids_;
  std::optional<skelder::driver::util::Live<Config>> live_;
  skelder::driver::TurnHints hints_;
  bool telemetry_sent_ = false;
  bool club_changed_ = false;
  bool hand_changed_ = false;
};

class Rolvast : public skelder::driver::DriverDefaults {
 public:
  using Config = config::Config;
  using Session = RolvastSession;
  using Error = rolvast::Error;

  // The last connect failure, for hints that are given once.
  enum class Hint : std::uint8_t { Other, Permission, Ambiguous };

  // Refuses settings that do not validate; opens the platform's devices.
  static std::expected<Rolvast, skelder::config::ConfigError> make(const Config& config);
  // The same, opening inputs through `opener`.
  static std::expected<Rolvast, skelder::config::ConfigError> with_opener(const Config& config, InputOpener opener);

  // Club, hand, thresholds and tuning reach a running session at its next
  // step; the rest at the next connect.
  void apply_config(const Config& config);
  std::expected<skelder::driver::Connected<RolvastSession>, Error> connect(skelder::driver::ConnectCtx& ctx);
  // Reports the failure with a hint for the user; gives up only on a
  // platform without trackball input.
  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                      skelder::driver::util::Backoff& backoff, Events& events);

  const Config& config() const { return config_; }
  const skelder::driver::util::ShotIds& shot_ids() const { return shot_ids_; }
  const skelder::driver::util::Live<Config>& live() const { return live_; }

  // "Rolvast { settings: Config { ... }, .. }"
  std::string debug_string() const;

 private:
  Rolvast(Config config, InputOpener opener)
      : config_(config), live_(config), shot_ids_(skelder::driver::util::ShotIds::make()), opener_(std::move(opener)) {}

  Config config_;
  skelder::driver::util::Live<Config> live_;
  skelder::driver::util::ShotIds shot_ids_;
  InputOpener opener_;
  Hint last_hint_ = Hint::Other;
};

}  // namespace rolvast::driver
