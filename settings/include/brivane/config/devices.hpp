#pragma once
// The settings sections of the launch-monitor and swing-input cards: `mevo`,
// `r10`, `square`, `exputt`, `trackball` and `mock_monitor`.
//
// Every section starts with `name` (always written), `enabled` (written only
// when false) and `actor_id` (written only when set); its driver's settings
// stand flat among its own keys, each left out while at its default. Reading
// takes a table (TOML) or an object (JSON); a key that neither the section
// nor its driver knows is dropped. A default-made section is what a table
// without keys reads as; `new_section()` is what a card added by the user
// starts with.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "brivane/config/document.hpp"
#include "brivane/config/document_write.hpp"
#include "brivane/config/sections_common.hpp"
#include "dunmere/config.hpp"
#include "morvel/config.hpp"
#include "pennick/config.hpp"
#include "quenby/config.hpp"
#include "rolvast/config.hpp"
#include "skelder/codec.hpp"
#include "skelder/mock_config.hpp"

namespace brivane::config::devices {

// The Mevo's launch-only spin factor, rpm of backspin per mph of ball speed.
inline constexpr double kLaunchOnlySpinDefault = 100.0;
inline constexpr double kLaunchOnlySpinMax = 1000.0;

struct MevoSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  // Kept and written as read; only its use is limited (see below).
  double launch_only_spin = kLaunchOnlySpinDefault;
  std::optional<double> impact_lead_s;
  morvel::config::Config driver;

  // "Mevo WiFi" with the radar's example settings.
  static MevoSection new_section();
  // 0 to 1000 inclusive; false for NaN and the infinities.
  static bool launch_only_spin_valid(double value);
  // The factor in effect: the section's when valid, else 0 (off).
  static double launch_only_spin_rpm_per_mph(const MevoSection& section);

  bool operator==(const MevoSection&) const = default;
};

// The start-up warning for an invalid factor, for the card `card_key`:
// "device 'mevo.0': invalid launch_only_spin 1000.5 (must be 0 to 1000),
// using 0 (off)"; none when the factor is valid.
std::optional<std::string> launch_only_spin_warning(std::string_view card_key, const MevoSection& section);
// The settings save's refusal of an invalid factor of the section `id`:
// "mevo.0: launch_only_spin must be 0 to 1000 rpm per mph, not 1000.5";
// none when the factor is valid.
std::optional<std::string> launch_only_spin_error(std::string_view id, const MevoSection& section);

struct R10Section {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  dunmere::config::Config driver;

  // "Garmin R10", no driver setting set.
  static R10Section new_section();
  bool operator==(const R10Section&) const = default;
};

struct SquareSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  quenby::config::Config driver;

  // "Square Golf Omni" with the Omni driver's defaults.
  static SquareSection new_section();
  bool operator==(const SquareSection&) const = default;
};

struct ExPuttSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  pennick::config::Config driver;

  // "ExPutt", no address (the client finds the device itself).
  static ExPuttSection new_section();
  bool operator==(const ExPuttSection&) const = default;
};

struct MockMonitorSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  skelder::mock::MockConfig driver;

  bool operator==(const MockMonitorSection&) const = default;
};

// The trackball card. Its driver settings always hold the right hand and no
// grab: a `hand` or `grab` key is read (and so must be a handedness or a
// boolean) and then dropped, and neither is ever written. The section is
// read and written through its table form below.
struct TrackballSection {
  TrackballSection() { driver.detector.grab = false; }

  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  rolvast::config::Config driver;

  // "Trackball" with the trackball defaults.
  static TrackballSection new_section();
  bool operator==(const TrackballSection&) const = default;
};

// The table form of a trackball section: the same keys, the driver settings
// as the trackball settings reader and writer see them.
struct TrackballTable {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  rolvast::config::Config driver;

  bool operator==(const TrackballTable&) const = default;
};

// The section of a table: hand right, grab off.
TrackballSection from_table(TrackballTable table);
// The table of a section: hand right and grab on, the trackball writer's
// defaults, so that neither key is written.
TrackballTable to_table(const TrackballSection& section);

// The address of a card for the address rules: none or blank means the
// kind's default.
std::optional<std::string> card_address(const MevoSection& s);
std::optional<std::string> card_address(const SquareSection& s);
std::optional<std::string> card_address(const ExPuttSection& s);
std::optional<std::string> card_address(const TrackballSection& s);

}  // namespace brivane::config::devices

// --- Declared keys -------------------------------------------------------------

namespace brivane::config {

// The common keys of every card section but the web server's, in order.
#define BRIVANE_COMMON_SECTION_KEYS(T)                                            \
  skelder::json::field<skelder::json::Def, skelder::json::Always>("name", &T::name), \
      skelder::json::field<skelder::json::Def, skelder::json::OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled), \
      skelder::json::field<skelder::json::Opt, skelder::json::OmitNone>("actor_id", &T::actor_id)

#define BRIVANE_IMPACT_LEAD_KEY(T) \
  skelder::json::field<skelder::json::Opt, skelder::json::OmitNone>("impact_lead_s", &T::impact_lead_s)

template <>
struct SectionInfo<devices::MevoSection> {
  using T = devices::MevoSection;
  static constexpr std::string_view name = "MevoSection";
  static constexpr auto fields = field_list(
      BRIVANE_COMMON_SECTION_KEYS(T),
      skelder::json::field<skelder::json::Def, skelder::json::OmitIfDefaultOf<&T::launch_only_spin>,
                           brivane::codecs::F64OrNan>("launch_only_spin", &T::launch_only_spin),
      BRIVANE_IMPACT_LEAD_KEY(T),
      embedded(&T::driver));
};

template <>
struct SectionInfo<devices::R10Section> {
  using T = devices::R10Section;
  static constexpr std::string_view name = "R10Section";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), BRIVANE_IMPACT_LEAD_KEY(T), embedded(&T::driver));
};

template <>
struct SectionInfo<devices::SquareSection> {
  using T = devices::SquareSection;
  static constexpr std::string_view name = "SquareSection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), BRIVANE_IMPACT_LEAD_KEY(T), embedded(&T::driver));
};

template <>
struct SectionInfo<devices::ExPuttSection> {
  using T = devices::ExPuttSection;
  static constexpr std::string_view name = "ExPuttSection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), BRIVANE_IMPACT_LEAD_KEY(T), embedded(&T::driver));
};

template <>
struct SectionInfo<devices::MockMonitorSection> {
  using T = devices::MockMonitorSection;
  static constexpr std::string_view name = "MockMonitorSection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), BRIVANE_IMPACT_LEAD_KEY(T), embedded(&T::driver));
};

template <>
struct SectionInfo<devices::TrackballTable> {
  using T = devices::TrackballTable;
  static constexpr std::string_view name = "TrackballTable";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), embedded(&T::driver));
};

// The card sections are read in config_devices.cpp.
template <>
struct DocumentReader<devices::MevoSection> : ReadInOneUnit<devices::MevoSection> {};
template <>
struct DocumentReader<devices::R10Section> : ReadInOneUnit<devices::R10Section> {};
template <>
struct DocumentReader<devices::SquareSection> : ReadInOneUnit<devices::SquareSection> {};
template <>
struct DocumentReader<devices::ExPuttSection> : ReadInOneUnit<devices::ExPuttSection> {};
template <>
struct DocumentReader<devices::MockMonitorSection> : ReadInOneUnit<devices::MockMonitorSection> {};
extern template struct ReadInOneUnit<devices::MevoSection>;
extern template struct ReadInOneUnit<devices::R10Section>;
extern template struct ReadInOneUnit<devices::SquareSection>;
extern template struct ReadInOneUnit<devices::ExPuttSection>;
extern template struct ReadInOneUnit<devices::MockMonitorSection>;

// A trackball section reads as its table form and is then converted.
template <>
struct DocumentReader<devices::TrackballSection> {
  static DocResult<devices::TrackballSection> read(const BufferedValue& v, Road road);
};

// Through its JSON form: the trackball settings' nested keys are written by
// policies of their own. (A value that is not finite, written as null, is
// therefore left out of the file.)
template <>
inline std::optional<TomlValue> to_toml<devices::TrackballSection>(const devices::TrackballSection& section) {
  return detail::toml_through_json(devices::to_table(section));
}

// --- Driver settings -------------------------------------------------------------

#define BRIVANE_HELD_DRIVER(S, D)                          \
  template <>                                              \
  struct DeviceSection<S> {                                \
    using Driver = D;                                      \
    static const Driver& held(const S& s) { return s.driver; } \
  }

BRIVANE_HELD_DRIVER(devices::MevoSection, morvel::config::Config);
BRIVANE_HELD_DRIVER(devices::R10Section, dunmere::config::Config);
BRIVANE_HELD_DRIVER(devices::SquareSection, quenby::config::Config);
BRIVANE_HELD_DRIVER(devices::ExPuttSection, pennick::config::Config);
BRIVANE_HELD_DRIVER(devices::MockMonitorSection, skelder::mock::MockConfig);

// The trackball driver is given the section's settings with grab off.
template <>
struct DeviceSection<devices::TrackballSection> {
  using Driver = rolvast::config::Config;
  static const Driver& held(const devices::TrackballSection& s) { return s.driver; }
  static Driver driver_settings(const devices::TrackballSection& s);
};

}  // namespace brivane::config

namespace skelder::json {

template <>
struct Codec<brivane::config::devices::TrackballSection> {
  using S = brivane::config::devices::TrackballSection;
  using Table = brivane::config::devices::TrackballTable;
  static Result<S> read(const Value& v) {
    auto t = Codec<Table>::read(v);
    if (!t) return std::unexpected(std::move(t.error()));
    return brivane::config::devices::from_table(std::move(*t));
  }
  static Result<S> read(TextIn& in) {
    auto t = Codec<Table>::read(in);
    if (!t) return std::unexpected(std::move(t.error()));
    return brivane::config::devices::from_table(std::move(*t));
  }
  static void write_members(Writer& w, const S& s) { Codec<Table>::write_members(w, brivane::config::devices::to_table(s)); }
  static void write(Writer& w, const S& s) { Codec<Table>::write(w, brivane::config::devices::to_table(s)); }
};

}  // namespace skelder::json
