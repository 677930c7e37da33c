#pragma once
// How the shots tab writes its numbers: rounding, signs, the simulated
// state of a value and the placeholder of a missing one; the smash factor
// worked out from the speeds; the clear confirmation's title.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/units.hpp"

namespace brivane::ui {

// A value the device reported, one the hub computed or estimated, or none.
enum class ValueState { Measured, Simulated, Missing };

struct Shown {
  double value = 0;
  ValueState state = ValueState::Missing;
  bool operator==(const Shown&) const = default;
};

inline constexpr std::string_view kMissing = "-";
inline constexpr std::string_view kSimulatedTip = "Simulated or estimated by brivane, not measured by the device";

// Fixed-point text with `decimals` decimals, ties to even. A negative sign
// stays even when the value rounds to zero; `signed_` puts "+" before every
// other value, zero included.
std::string fmt_num(double value, int decimals, bool signed_);
// The number with exactly `decimals` decimals; a result that reads as zero
// drops its minus sign (-0.04 with one decimal is "0.0"); "—" for a value
// that is not a number or infinite. Every fixed-point text the dashboard
// writes outside the shot values (camera metrics, the log's lines).
inline constexpr const char* kNoNumber = "\u2014";
std::string fixed(double value, int decimals);
// The value unsigned with that many decimals as `fixed` writes it (no
// minus sign on a value that reads as zero), or "-".
std::string opt_f(std::optional<double> value, int decimals);
// The derived value (simulated) when there is one, else the measured one.
Shown pick(std::optional<double> measured, std::optional<double> derived);
// The reported smash factor, else ball over club speed in mph while the
// club speed is above 0.
std::optional<double> smash(std::optional<double> factor, std::optional<skelder::units::Velocity> ball,
                            std::optional<skelder::units::Velocity> club);
// The speed in miles per hour.
double to_mph(const skelder::units::Velocity& v);

// The clear-history confirmation's title.
std::string clear_confirm_title(std::size_t shots, bool several_golfers);

}  // namespace brivane::ui
