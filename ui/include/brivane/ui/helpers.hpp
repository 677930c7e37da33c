#pragma once
// Small functions several dashboard screens share: golfer and sender names,
// the simulator check, battery readings, log timestamps, the next alert
// deadline and the bookkeeping of device reconnects.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/shot.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/cards.hpp"
#include "brivane/ui/reconnects.hpp"
#include "brivane/ui/states.hpp"
#include "skelder/message.hpp"

namespace brivane::ui {

// An opaque colour, 0xRRGGBB.
using Rgb = std::uint32_t;

struct RemoteCard;

// The display name of a golfer id: the saved settings' golfer, else a golfer
// profile on the bus, else a name carried by a shot, else "Unknown golfer"
// for one of the hub's own ids and the id itself for any other.
std::string golfer_name(const config::BrivaneConfig* saved, const States& states, const NameMap& golfer_names,
                        std::string_view id);

// Remembers the sender name of a shot from an actor that is not the hub's
// own; the first name seen stays.
void keep_remote_name(NameMap& remote_names, const NameMap& actor_cards, const records::ShotData& shot);

// A club's full name: "Driver", "Mini Driver", "2 Wood" ... "Putter"; "No
// club" without one.
std::string_view club_name(std::optional<skelder::types::Club> club);

// The (golfer id, golfer name) that a shot carries, when it carries both.
std::optional<std::pair<std::string, std::string>> shot_golfer_name(const records::ShotData& shot);

// Some simulator output card ("openconnect_client.*", "pureplay.*") is connected.
bool simulator_connected(const Cards& cards);

// A new row for a card, disconnected.
ActorStatusResponse new_actor(std::string name);

// One battery reading of the top bar.
struct Battery {
  std::string key;  // card key, or "remote:" + the remote actor's id
  std::string name;
  std::uint8_t percent = 0;
  bool operator==(const Battery&) const = default;
};

// A `battery_pct` row's value: trimmed, an optional "+", then decimal digits,
// at most 100.
std::optional<std::uint8_t> battery_percent(std::string_view text);

// One local card in device-card order, with the name of its settings section.
struct OrderedCard {
  std::string key;
  std::string section_name;
};

// The batteries of the connected, not turned-off local cards, in the given order.
std::vector<Battery> batteries(const Cards& cards, const std::vector<OrderedCard>& order);

// The batteries of the connected cards of other programs on the bus, in
// list order, keyed "remote:" and the actor id.
std::vector<Battery> remote_batteries(const std::vector<RemoteCard>& remotes);

// "<name> <percent>%" of the lowest reading (the first among equals).
std::optional<std::string> lowest_tooltip(const std::vector<Battery>& readings);

// The time part of an RFC 3339 timestamp: after the first "T", trailing "Z"s
// removed; a text without "T" unchanged.
std::string extract_time(std::string_view text);

// Milliseconds until the next card that has been connected, is not turned
// off and is not connected now turns into an alert; none when no deadline
// is still ahead.
std::optional<std::uint64_t> next_alert_change(const Cards& cards, std::uint64_t now_ms);

}  // namespace brivane::ui
