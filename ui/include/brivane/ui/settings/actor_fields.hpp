#pragma once
// What a device or software card's settings rows decide without drawing:
// the inline checks and their messages, the menus' items and the values
// they stand for, the routing menus' shown texts and the club chips.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skelder/types.hpp"

namespace brivane::ui::settings {

using skelder::types::Club;
struct SoftwareEntry;

// --- Inline checks -------------------------------------------------------------

inline constexpr std::string_view kNameRequired = "Name is required";
inline constexpr std::string_view kInvalidAddress = "Invalid address";
inline constexpr std::string_view kInvalidBindAddress = "Invalid bind address";
inline constexpr std::string_view kInvalidBleAddress = "Invalid BLE address";
inline constexpr std::string_view kLaunchOnlySpinRange = "Must be a number, 0 to 1000";
inline constexpr std::string_view kInvalidImpact = "Invalid";

// An IPv4 address with a port, or a bracketed IPv6 address with a port; no
// host names, no blanks around it.
bool is_ip_with_port(std::string_view text);

// Empty names only: a name of blanks passes.
std::optional<std::string_view> name_error(std::string_view name);
// A software card's address (the web server's bind too): empty is refused.
std::optional<std::string_view> output_address_error(std::string_view address);
// The Open Connect server's bind: empty means the default.
std::optional<std::string_view> bind_address_error(std::string_view bind);
// The Pureplay Accessory address: empty means the default.
std::optional<std::string_view> accessory_address_error(std::string_view address);
// The Square Golf Omni's address, trimmed: empty means auto-discovery.
std::optional<std::string_view> ble_address_error(std::string_view address);
// The Mevo's launch-only spin, trimmed: empty passes.
std::optional<std::string_view> launch_only_spin_error(std::string_view text);

// --- Menus -------------------------------------------------------------------------

// The items of a menu in the order shown. An item's position is the stored
// choice except for the ball type, whose items run RCT (1), Standard (0).
inline constexpr std::array<std::string_view, 2> kBallTypeItems{"RCT", "Standard"};
inline constexpr std::array<std::string_view, 2> kEnvironmentItems{"Limited flight (sim/indoor)",
                                                                    "Outdoor (full flight)"};
inline constexpr std::array<std::string_view, 3> kSpinSourceItems{"D4 (matches FS Golf)", "E8",
                                                                   "Auto (E8 on full swings)"};
inline constexpr std::array<std::string_view, 3> kCameraModeItems{"Standard (radar only)", "Fusion — older firmware",
                                                                   "Raw Fusion — BM17.04+"};
inline constexpr std::array<std::string_view, 3> kShotsItems{"Auto", "From Pureplay", "From brivane"};

// The ball type's item of a stored value and back: 1 (RCT) is the first.
std::size_t ball_type_item(std::uint8_t ball_type);
std::uint8_t ball_type_of_item(std::size_t item);

// The item of a stored choice, none when the value is past the items.
std::optional<std::size_t> item_of(std::uint8_t value, std::size_t items);

// --- Routing menus -------------------------------------------------------------

enum class RoutingMode : std::uint8_t { Full, Chipping, Putting };
inline constexpr std::array<RoutingMode, 3> kRoutingModes{RoutingMode::Full, RoutingMode::Chipping,
                                                          RoutingMode::Putting};
inline constexpr std::string_view kAnyMonitor = "Any";
inline constexpr std::string_view kMissingMonitor = "Missing monitor";
inline constexpr std::string_view kRoutingHelp =
    "Which launch monitor to accept shots from for this mode.\n\"Any\" accepts shots from all monitors.";

// "Full Monitor:", "Chipping Monitor:", "Putting Monitor:".
std::string_view routing_label(RoutingMode mode);
// "full", "chipping", "putting": the menu id is this, "_" and the entry id.
std::string_view routing_word(RoutingMode mode);
std::string& monitor_of(SoftwareEntry& entry, RoutingMode mode);
const std::string& monitor_of(const SoftwareEntry& entry, RoutingMode mode);

// (actor id, display name), in the order offered.
using RoutingChoices = std::vector<std::pair<std::string, std::string>>;

// The closed menu's text: "Any" for an empty text, the choice's name, else
// "Missing monitor".
std::string routing_shown(std::string_view monitor, const RoutingChoices& choices);
// The menu's items: "Any", then each choice's name.
std::vector<std::string> routing_items(const RoutingChoices& choices);
// The item marked for the text, none when the text names no choice.
std::optional<std::size_t> routing_current(std::string_view monitor, const RoutingChoices& choices);
// Stores the pick of item `item` (0 is "Any") and marks the entry changed.
void pick_routing(SoftwareEntry& entry, RoutingMode mode, std::size_t item, const RoutingChoices& choices);

// --- Club rows -------------------------------------------------------------------

enum class ClubRow : std::uint8_t { Chipping, Putting };

// PW, GW, SW, LW for chipping; PT for putting.
std::span<const Club> offered_clubs(ClubRow row);
std::vector<Club>& clubs_of(SoftwareEntry& entry, ClubRow row);
bool chip_selected(const SoftwareEntry& entry, ClubRow row, Club club);
// Takes the club out of both lists, appends it to the row's list when it
// was not selected there, and marks the entry changed.
void click_chip(SoftwareEntry& entry, ClubRow row, Club club);

// --- Face-impact calibration -------------------------------------------------------

// The 18 clubs the calibration lists, driver to lob wedge.
std::span<const Club> calibrated_clubs();

}  // namespace brivane::ui::settings
