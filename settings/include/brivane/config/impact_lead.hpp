#pragma once
// The impact lead of a launch monitor: how long, in seconds, the monitor
// takes from the ball's impact to its shot trigger. A card may configure one
// (`impact_lead_s`); unset, or out of range, the card kind's default applies.

#include <optional>
#include <string>
#include <string_view>

namespace brivane::config::impact_lead {

// The largest valid lead, in seconds.
inline constexpr double kMaxImpactLeadS = 5.0;

// True when `lead` is unset, or a finite number from 0 to 5 (both included;
// negative zero counts as 0).
bool impact_lead_valid(std::optional<double> lead);

// None when `lead` is unset or valid; else
// "<name>: impact_lead_s <lead> is outside 0 to 5 s". `name` is written as
// given (callers pass the card key).
std::optional<std::string> impact_lead_error(std::string_view name, std::optional<double> lead);

// The default lead of a card kind, compared as a whole text: mevo and
// mock_monitor 0, pureplay_accessory 0.9, exputt 0.5, square 1, r10 2,
// openconnect_server 2.5, autochip and trackball none, anything else 1.5.
std::optional<double> impact_lead_default_s(std::string_view kind);

// The lead in effect for a card of `kind`: none for a kind without a
// default, whatever is configured; the configured lead when it is set and
// valid; the kind's default otherwise (an invalid lead is never clamped).
std::optional<double> impact_lead_in_effect_s(std::string_view kind, std::optional<double> configured);

}  // namespace brivane::config::impact_lead
