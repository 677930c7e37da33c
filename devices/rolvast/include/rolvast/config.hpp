#pragma once
// Settings of the trackball input: which device to read, the club and hand
// in play, how swings are found in the motion (`DetectorConfig`) and how a
// swing becomes a shot (`Tuning`).
//
// Settings form: one table (a JSON object) holding `device`, `club`, `hand`,
// the detector's `cpi`, `report_limit`, `grab` and `thresholds` side by side,
// then `tuning`; `thresholds` and `tuning` are tables of their own. Every key
// is optional and takes its default when missing, keys of other names are
// passed over, and every key is written only while it differs from its
// default (a table only while one of its keys does). Float keys take any
// number; null reads as NaN there, which is what the writer puts for a value
// that is not finite, so that whatever is written reads back (and is then
// refused by the checks).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "brivane/codec_ext.hpp"
#include "rolvast/club.hpp"
#include "rolvast/nested_field.hpp"
#include "skelder/config.hpp"

namespace rolvast::config {

using skelder::config::ConfigError;

// How the angle between the backswing line and the push curves the ball.
enum class CurveSense : std::uint8_t {
  Arcade,    // starts where pushed, curves toward the line pulled back along
  Physical,  // the backswing line is the club path; curves away from it
};

// "Arcade" or "Physical".
std::string_view debug_name(CurveSense sense);

// How swings are found. Speeds are shares of `Tuning::full_power_speed`;
// lengths are shares of a full stroke, the travel of 100 ms at that speed.
struct Thresholds {
  std::uint32_t speed_window_ms = 24;  // time the ball's speed is measured over
  std::uint32_t gap_ms = 50;           // silence that ends one movement
  double v_start = 0.067;              // speed that starts a backswing
  double v_stop = 0.033;               // speed below which the ball counts as stopped
  double v_min_swing = 0.133;          // speed a push must reach to be a swing
  std::uint32_t dwell_min_ms = 40;     // time below v_stop that counts as stopped
  double back_min = 0.13;              // shortest backswing
  double full_cock = 0.67;             // backswing length that counts as fully wound up
  double fwd_min = 0.17;               // forward travel that makes a push a swing
  double back_max_s = 2;               // a backswing still moving after this long is dropped
  double coil_timeout_s = 10;          // how long a finished backswing waits for the push
  std::uint32_t fwd_window_ms = 300;   // longest time the push is measured over
  std::uint32_t idle_settle_ms = 250;  // quiet time after a shot before the next backswing
  double cooldown_max_s = 2;           // longest wait after a shot while the ball still rolls
  double pull_cone_deg = 75;           // widest angle from straight back that is a pull

  bool operator==(const Thresholds&) const = default;
};

// A failed check: the key's path within the record and what its value must be.
struct InvalidSetting {
  std::string path;  // "cpi", "thresholds.v_stop", "tuning.backswing_power", ...
  std::string message;

  // "<path>: <message>"
  std::string to_string() const { return path + ": " + message; }
  bool operator==(const InvalidSetting&) const = default;
};

using Check = std::expected<void, InvalidSetting>;

// Finite and above 0: "must be greater than 0".
Check positive(std::string_view path, double value);
// Finite and 0 or more (-0 included): "must be 0 or more".
Check non_negative(std::string_view path, double value);
// From `low` to `high`, both included: "must be <low> to <high>".
Check between(std::string_view path, double value, double low, double high);

// The same error for the driver framework: the message, on the path.
ConfigError to_config_error(const InvalidSetting& invalid);

// How the input is read and how swings are found in it.
struct DetectorConfig {
  double cpi = 400;                // motion counts per inch of ball travel
  std::int32_t report_limit = 127;  // largest movement one report can carry
  bool grab = true;                // take the device for this program alone
  Thresholds thresholds;

  // The first bad value of the checks in order: cpi, report_limit, then the
  // thresholds, v_stop against v_start last.
  Check validate() const;
  bool operator==(const DetectorConfig&) const = default;
};

// How a swing becomes a shot.
struct Tuning {
  double full_power_speed = 15;  // in/s of forward ball speed at 100 % power
  double max_club_speed = 100;   // mph of driver club speed at full power
  double max_putt_speed = 11;    // mph of putter speed at full power
  double angle_gain = 0.25;      // face angle per degree of push direction
  double putt_angle_gain = 1;    // putt start line per degree of push direction
  double curve_gain = 0.2;       // face-to-path per degree between backswing line and push
  CurveSense curve_sense = CurveSense::Arcade;
  double backswing_power = 0;    // share of the power the backswing's length sets
  double power_gamma = 1;        // exponent of the power curve
  bool mirror_for_left_hand = false;
  double face_max = 20;          // largest face angle, degrees
  double face_to_path_max = 25;  // largest face-to-path, degrees

  Check validate() const;
  bool operator==(const Tuning&) const = default;
};

struct Config {
  // The input to read: a /dev/input/by-id name, a /dev/input path or the
  // name the device reports; unset or blank means the only suitable one.
  // Written back exactly as given.
  std::optional<std::string> device_text;
  Club club = Club::Iron7;   // until the host names one
  Hand hand = Hand::Right;   // until the host names one
  DetectorConfig detector;
  Tuning tuning;

  // The device text trimmed of white space; none when unset or blank.
  std::optional<std::string> device() const;

  // The first bad value: the detector's checks, then the tuning's.
  Check check() const;
  // check() as the driver framework's error.
  std::expected<void, ConfigError> validate() const;

  // Whether the input must be reopened to apply `next`: the trimmed device,
  // cpi (bit for bit), report_limit or grab differ. Club, hand, thresholds
  // and tuning are taken over by the running driver.
  bool restart_needed(const Config& next) const;

  // The defaults, with an empty device text.
  static Config example();

  // Writes the keys into an enclosing object that the caller has opened.
  void serialize(skelder::json::Writer& w) const;

  // For logs: "Config { device: Some(\"x\"), club: Iron7, hand: Right,
  // detector: DetectorConfig { cpi: 400.0, ... }, tuning: Tuning { ... } }".
  std::string debug_string() const;

  bool operator==(const Config&) const = default;
};

}  // namespace rolvast::config

namespace rolvast::config::detail {

namespace sj = skelder::json;

template <auto M>
using member_type = typename fields::member_parts<decltype(M)>::type;

// A defaulted key, written only while it differs from its default; floats
// through the null-as-NaN codec.
template <auto M>
constexpr auto setting(std::string_view key) {
  if constexpr (std::is_floating_point_v<member_type<M>>) {
    return sj::field<sj::Def, sj::OmitIfDefaultOf<M>, brivane::codecs::F64OrNan>(key, M);
  } else {
    return sj::field<sj::Def, sj::OmitIfDefaultOf<M>>(key, M);
  }
}

// The same for a key of the nested record `Outer`, kept in the enclosing table.
template <auto Sub, auto Outer>
constexpr auto flat_setting(std::string_view key) {
  using Rd = fields::Within<Sub, sj::Def>;
  using Wr = fields::Within<Sub, sj::OmitIfDefaultOf<Sub>>;
  if constexpr (std::is_floating_point_v<member_type<Sub>>) {
    return sj::field<Rd, Wr, brivane::codecs::F64OrNan>(key, Outer);
  } else {
    return sj::field<Rd, Wr>(key, Outer);
  }
}

}  // namespace rolvast::config::detail

template <>
struct skelder::json::EnumInfo<rolvast::config::CurveSense> {
  static constexpr std::string_view name = "CurveSense";
  static constexpr std::array<std::string_view, 2> texts{"arcade", "physical"};
};

template <>
struct skelder::json::RecordInfo<rolvast::config::Thresholds> {
  using T = rolvast::config::Thresholds;
  static constexpr std::string_view name = "Thresholds";
  static constexpr auto fields = field_list(
      rolvast::config::detail::setting<&T::speed_window_ms>("speed_window_ms"),
      rolvast::config::detail::setting<&T::gap_ms>("gap_ms"),
      rolvast::config::detail::setting<&T::v_start>("v_start"),
      rolvast::config::detail::setting<&T::v_stop>("v_stop"),
      rolvast::config::detail::setting<&T::v_min_swing>("v_min_swing"),
      rolvast::config::detail::setting<&T::dwell_min_ms>("dwell_min_ms"),
      rolvast::config::detail::setting<&T::back_min>("back_min"),
      rolvast::config::detail::setting<&T::full_cock>("full_cock"),
      rolvast::config::detail::setting<&T::fwd_min>("fwd_min"),
      rolvast::config::detail::setting<&T::back_max_s>("back_max_s"),
      rolvast::config::detail::setting<&T::coil_timeout_s>("coil_timeout_s"),
      rolvast::config::detail::setting<&T::fwd_window_ms>("fwd_window_ms"),
      rolvast::config::detail::setting<&T::idle_settle_ms>("idle_settle_ms"),
      rolvast::config::detail::setting<&T::cooldown_max_s>("cooldown_max_s"),
      rolvast::config::detail::setting<&T::pull_cone_deg>("pull_cone_deg")
  );
};

template <>
struct skelder::json::RecordInfo<rolvast::config::Tuning> {
  using T = rolvast::config::Tuning;
  static constexpr std::string_view name = "Tuning";
  static constexpr auto fields = field_list(
      rolvast::config::detail::setting<&T::full_power_speed>("full_power_speed"),
      rolvast::config::detail::setting<&T::max_club_speed>("max_club_speed"),
      rolvast::config::detail::setting<&T::max_putt_speed>("max_putt_speed"),
      rolvast::config::detail::setting<&T::angle_gain>("angle_gain"),
      rolvast::config::detail::setting<&T::putt_angle_gain>("putt_angle_gain"),
      rolvast::config::detail::setting<&T::curve_gain>("curve_gain"),
      rolvast::config::detail::setting<&T::curve_sense>("curve_sense"),
      rolvast::config::detail::setting<&T::backswing_power>("backswing_power"),
      rolvast::config::detail::setting<&T::power_gamma>("power_gamma"),
      rolvast::config::detail::setting<&T::mirror_for_left_hand>("mirror_for_left_hand"),
      rolvast::config::detail::setting<&T::face_max>("face_max"),
      rolvast::config::detail::setting<&T::face_to_path_max>("face_to_path_max")
  );
};

template <>
struct skelder::json::RecordInfo<rolvast::config::Config> {
  using T = rolvast::config::Config;
  using D = rolvast::config::DetectorConfig;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("device", &T::device_text),
      rolvast::config::detail::setting<&T::club>("club"),
      rolvast::config::detail::setting<&T::hand>("hand"),
      rolvast::config::detail::flat_setting<&D::cpi, &T::detector>("cpi"),
      rolvast::config::detail::flat_setting<&D::report_limit, &T::detector>("report_limit"),
      rolvast::config::detail::flat_setting<&D::grab, &T::detector>("grab"),
      rolvast::config::detail::flat_setting<&D::thresholds, &T::detector>("thresholds"),
      rolvast::config::detail::setting<&T::tuning>("tuning")
  );
};

static_assert(skelder::config::DriverConfig<rolvast::config::Config>);
