#pragma once
// The settings of the hub's simulated values: the settings document's
// `simulation` table. The same keys and rules serve the TOML file, the web
// API's settings JSON and the `settings` of an export line.
//
// Reading checks no range; `environment_error` judges altitude and
// temperature wherever they are used.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "brivane/codec_ext.hpp"
#include "skelder/config.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace brivane::config {

using skelder::units::Distance;

// What the flight model simulates: nothing, the results the device does not
// report (the default), or every result value of every device.
enum class SimMode : std::uint8_t { Off, On, Force };

// The flat ground on which simulated shots land and roll.
enum class SimSurface : std::uint8_t { Fairway, Green, FirmGreen };

// The valid ranges of the simulated air.
inline constexpr double kAltitudeMaxM = 5000.0;
inline constexpr double kTemperatureMinC = -30.0;
inline constexpr double kTemperatureMaxC = 50.0;

struct SimulationSection {
  SimMode mode = SimMode::On;
  Distance altitude = Distance::Feet(0.0);  // above sea level (0 to 5000 m)
  double temperature_c = 15.0;              // -30 to 50
  SimSurface surface = SimSurface::Fairway;
  bool auto_chip = false;               // whether auto-chip is offered and accepted
  std::optional<std::string> actor_id;  // the flight model's bus id; absent: "simulation"

  // "altitude 20000ft is outside 0 to 5000 m" (the altitude as stored) when
  // the altitude in metres is not finite or outside 0 to 5000; else
  // "temperature 60 C is outside -30 to 50 C" when the temperature is not
  // finite or outside -30 to 50; else none.
  std::optional<std::string> environment_error() const;

  // Units and numbers compare as stored: 0 m is not 0 ft.
  bool operator==(const SimulationSection&) const = default;
};

}  // namespace brivane::config

namespace brivane::codecs {

// Write policy of a length: left out when it is exactly 0 in metres, whatever
// its unit ("0m" and "0ft" alike).
struct OmitZeroLength {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(skelder::json::Writer& w, std::string_view key, const M& m) {
    if (m.as_meters() == 0.0) return;
    w.key(key);
    C::write(w, m);
  }
};

}  // namespace brivane::codecs

namespace skelder::json {

template <>
struct EnumInfo<brivane::config::SimMode> {
  static constexpr std::string_view name = "SimMode";
  static constexpr std::array<std::string_view, 3> texts{"off", "on", "force"};
};

template <>
struct EnumInfo<brivane::config::SimSurface> {
  static constexpr std::string_view name = "SimSurface";
  static constexpr std::array<std::string_view, 3> texts{"fairway", "green", "firm_green"};
};

// Each key is left out at its default. The temperature is written as null
// when it is not finite (JSON has no NaN) and null reads back as NaN, so
// that settings JSON the hub wrote always reads back.
template <>
struct RecordInfo<brivane::config::SimulationSection> {
  using T = brivane::config::SimulationSection;
  static constexpr std::string_view name = "SimulationSection";
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::mode>>("mode", &T::mode),
      field<Def, brivane::codecs::OmitZeroLength>("altitude", &T::altitude),
      field<Def, OmitIfDefaultOf<&T::temperature_c>, brivane::codecs::F64OrNan>("temperature_c", &T::temperature_c),
      field<Def, OmitIfDefaultOf<&T::surface>>("surface", &T::surface),
      field<Def, OmitDefault>("auto_chip", &T::auto_chip),
      field<Opt, OmitNone>("actor_id", &T::actor_id)
  );
};

}  // namespace skelder::json

namespace brivane::config {
using skelder::json::to_text;
}  // namespace brivane::config
