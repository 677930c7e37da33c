/*
 * Holds the rules behind the actor settings form: field checks, monitor routing lists and club
 * chips. A check returns the error text to show, or nullopt when the value is acceptable. The
 * routing functions share one numbering in which item 0 means any monitor and the choices follow.
 * Picks and chip clicks write straight into the SoftwareEntry and set its edited flag.
 */
#include "brivane/ui/settings/actor_fields.hpp"

#include <algorithm>

#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/text.hpp"
#include "skelder/net.hpp"

namespace brivane::ui::settings {
namespace {

constexpr std::array<Club, 4> kChippingOffer{Club::PitchingWedge, Club::GapWedge, Club::SandWedge, Club::LobWedge};
constexpr std::array<Club, 1> kPuttingOffer{Club::Putter};
// These arrays have static storage, so the spans handed out by offered_clubs and calibrated_clubs
// stay valid after the call.
constexpr std::array<Club, 18> kCalibrated{
    Club::Driver, Club::Wood3,  Club::Wood5, Club::Wood7, Club::Hybrid3,       Club::Hybrid4,
    Club::Hybrid5, Club::Iron3, Club::Iron4, Club::Iron5, Club::Iron6,         Club::Iron7,
    Club::Iron8,  Club::Iron9,  Club::PitchingWedge,      Club::GapWedge,      Club::SandWedge,
    Club::LobWedge};

}  // namespace

bool is_ip_with_port(std::string_view text) { return skelder::net::SocketAddr::parse(text).has_value(); }

std::optional<std::string_view> name_error(std::string_view name) {
  if (name.empty()) return kNameRequired;
  return std::nullopt;
}

std::optional<std::string_view> output_address_error(std::string_view address) {
  if (!is_ip_with_port(address)) return kInvalidAddress;
  return std::nullopt;
}

// A blank bind address is accepted, whereas output_address_error rejects a blank one because it
// goes straight to the parse.
std::optional<std::string_view> bind_address_error(std::string_view bind) {
  if (!bind.empty() && !is_ip_with_port(bind)) return kInvalidBindAddress;
  return std::nullopt;
}

std::optional<std::string_view> accessory_address_error(std::string_view address) {
  if (!address.empty() && !is_ip_with_port(address)) return kInvalidAddress;
  return std::nullopt;
}

std::optional<std::string_view> ble_address_error(std::string_view address) {
  // A field holding nothing but spaces counts as blank and passes.
  if (!trim(address).empty() && !is_ble_address(address)) return kInvalidBleAddress;
  return std::nullopt;
}

// Blank text is no error. Other text is an error when launch_only_spin_value reports false in the
// first half of its pair.
std::optional<std::string_view> launch_only_spin_error(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  if (!launch_only_spin_value(text).first) return kLaunchOnlySpinRange;
  return std::nullopt;
}

// The list order is the reverse of the stored values: 1 is item 0 and any other value is item 1. A
// stored 2 would therefore show as item 1 and be written back as 0 by ball_type_of_item.
std::size_t ball_type_item(std::uint8_t ball_type) { return ball_type == 1 ? 0 : 1; }
std::uint8_t ball_type_of_item(std::size_t item) { return item == 0 ? 1 : 0; }

// Guards a stored value before it is used as an index. With 3 items, 2 gives item 2 and 3 gives
// nullopt, so nothing is selected.
std::optional<std::size_t> item_of(std::uint8_t value, std::size_t items) {
  if (value >= items) return std::nullopt;
  return value;
}

std::string_view routing_label(RoutingMode mode) {
  switch (mode) {
    case RoutingMode::Full: return "Full Monitor:";
    case RoutingMode::Chipping: return "Chipping Monitor:";
    case RoutingMode::Putting: return "Putting Monitor:";
  }
  // Reached when mode holds a value outside the enumerators, which then reads as full;
  // routing_word and monitor_of fall back the same way.
  return "Full Monitor:";
}

std::string_view routing_word(RoutingMode mode) {
  switch (mode) {
    case RoutingMode::Full: return "full";
    case RoutingMode::Chipping: return "chipping";
    case RoutingMode::Putting: return "putting";
  }
  return "full";
}

// Returns a reference into the entry, so pick_routing can assign through it. The reference must
// not outlive the entry.
std::string& monitor_of(SoftwareEntry& entry, RoutingMode mode) {
  switch (mode) {
    case RoutingMode::Chipping: return entry.chipping_monitor;
    case RoutingMode::Putting: return entry.putting_monitor;
    case RoutingMode::Full: break;
  }
  return entry.full_monitor;
}

const std::string& monitor_of(const SoftwareEntry& entry, RoutingMode mode) {
  // The mutable overload only selects a member and writes nothing, and the result becomes const
  // again on return, so the const entry stays unmodified.
  return monitor_of(const_cast<SoftwareEntry&>(entry), mode);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// An empty monitor means any monitor. An id that is not among the choices shows the missing text,
// so a saved route stays visible when its monitor is gone.
std::string routing_shown(std::string_view monitor, const RoutingChoices& choices) {
  if (monitor.empty()) return std::string(kAnyMonitor);
  for (const auto& [id, name] : choices) {
    if (id == monitor) return name;
  }
  return std::string(kMissingMonitor);
}

// The any-monitor item comes first, which puts choice i at item i + 1. routing_current and
// pick_routing rely on that shift, so the three must change together.
std::vector<std::string> routing_items(const RoutingChoices& choices) {
  std::vector<std::string> out{std::string(kAnyMonitor)};
  for (const auto& choice : choices) out.push_back(choice.second);
  return out;
}

std::optional<std::size_t> routing_current(std::string_view monitor, const RoutingChoices& choices) {
  if (monitor.empty()) return 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].first == monitor) return i + 1;
  }
  // A saved monitor that is not offered has no item. Returning 0 here would show it as any
  // monitor.
  return std::nullopt;
}

void pick_routing(SoftwareEntry& entry, RoutingMode mode, std::size_t item, const RoutingChoices& choices) {
  // The bound is inclusive because of the extra first item: with 2 choices, items 0 to 2 are valid
  // and 3 is ignored without marking the entry edited.
  if (item > choices.size()) return;
  monitor_of(entry, mode) = item == 0 ? std::string{} : choices[item - 1].first;
  entry.edited = true;
}

std::span<const Club> offered_clubs(ClubRow row) {
  if (row == ClubRow::Putting) return kPuttingOffer;
  return kChippingOffer;
}

std::vector<Club>& clubs_of(SoftwareEntry& entry, ClubRow row) {
  return row == ClubRow::Putting ? entry.putting_clubs : entry.chipping_clubs;
}

bool chip_selected(const SoftwareEntry& entry, ClubRow row, Club club) {
  const auto& list = row == ClubRow::Putting ? entry.putting_clubs : entry.chipping_clubs;
  return std::ranges::find(list, club) != list.end();
}

// Toggles a club while keeping it in at most one of the two lists. A sand wedge in the putting
// list that is clicked in the chipping row leaves putting and joins chipping; a second click there
// removes it from both.
void click_chip(SoftwareEntry& entry, ClubRow row, Club club) {
  // The old state has to be read before the erases, otherwise a selected chip would look
  // unselected and be added straight back.
  const bool was = chip_selected(entry, row, club);
  std::erase(entry.chipping_clubs, club);
  std::erase(entry.putting_clubs, club);
  if (!was) clubs_of(entry, row).push_back(club);
  entry.edited = true;
}

std::span<const Club> calibrated_clubs() { return kCalibrated; }

}  // namespace brivane::ui::settings
