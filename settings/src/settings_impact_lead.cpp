/*
 * Checks a configured impact lead and works out the one that applies to a kind. One range test
 * serves both the error text and the choice of value, so a lead that is reported as out of range
 * is also one that gives way to the default.
 */
#include "brivane/config/impact_lead.hpp"

#include <cmath>

#include "skelder/textfmt.hpp"

namespace brivane::config::impact_lead {

bool impact_lead_valid(std::optional<double> lead) {
  if (!lead) return true;
  const double v = *lead;
  // NaN fails both comparisons; -0.0 >= 0.0 holds.
  return std::isfinite(v) && v >= 0.0 && v <= kMaxImpactLeadS;
}

std::optional<std::string> impact_lead_error(std::string_view name, std::optional<double> lead) {
  if (impact_lead_valid(lead)) return std::nullopt;
  std::string out(name);
  out += ": impact_lead_s ";
  // An absent lead passes the test above, so there is a value to read here.
  out += skelder::textfmt::format_plain(*lead);
  out += " is outside 0 to ";
  out += skelder::textfmt::format_plain(kMaxImpactLeadS);
  out += " s";
  return out;
}

std::optional<double> impact_lead_default_s(std::string_view kind) {
  if (kind == "mevo" || kind == "mock_monitor") return 0.0;
  if (kind == "pureplay_accessory") return 0.9;
  if (kind == "exputt") return 0.5;
  if (kind == "square") return 1.0;
  if (kind == "r10") return 2.0;
  if (kind == "openconnect_server") return 2.5;
  if (kind == "autochip" || kind == "trackball") return std::nullopt;
  // Kinds not named above, unknown ones included, get 1.5.
  return 1.5;
}

std::optional<double> impact_lead_in_effect_s(std::string_view kind, std::optional<double> configured) {
  const auto fallback = impact_lead_default_s(kind);
  // Without a default the configured lead is ignored too: trackball with 1.0 gives nullopt, while
  // r10 with -1 gives 2.0.
  if (!fallback) return std::nullopt;
  if (configured && impact_lead_valid(configured)) return configured;
  return fallback;
}

}  // namespace brivane::config::impact_lead
