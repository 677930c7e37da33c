#pragma once
// Which simulator outputs take shots from where, and who decides the shot
// type (full, chipping or putting) the golfer is about to play.

#include <string>
#include <string_view>
#include <vector>

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::config::rules {

// The card keys of the outputs (openconnect_client and pureplay sections,
// turned-off ones included) that have a monitor choice naming a Pureplay
// Accessory card, sorted by their bytes. Such a route passes nothing: the
// accessory's shots are the simulator's own.
std::vector<std::string> simulator_routes(const BrivaneConfig& settings);

// Whether the card with this key decides the shot type itself: a turned-on
// pureplay or pureplay_accessory card, or a turned-on openconnect_client
// card with at least one club list that is not empty. False for a key
// without a point, a missing card and every other kind.
bool card_sets_shot_type(const BrivaneConfig& settings, std::string_view card_key);

// Whether any card makes a shot-type choice meaningful: a turned-on mevo,
// trackball or mock_monitor card, or a turned-on openconnect_client or
// pureplay output with a chipping or putting monitor chosen.
bool shot_type_available(const BrivaneConfig& settings);

}  // namespace brivane::config::rules
