#pragma once
// Card keys and actor ids: the rules that tie the cards of the settings (the
// sections of the per-kind maps) to their card keys ("mevo.0") and to the bus
// actor ids that their sections keep, plus the hub's own three ids (`skp`'s
// `actor_id` and `auto_chip_actor_id`, `simulation`'s `actor_id`).
//
// The kind maps keep no order, so every list built here is sorted: card keys
// byte by byte (a prefix first), section ids in index order. None of these
// rules fails. Texts compare exactly, byte for byte.
//
// On load the hub calls renew_duplicate_actor_ids, then fill_actor_ids, then
// route_by_actor_id; settings that replace the current ones first call
// keep_actor_ids_from with the current settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/root.hpp"

namespace brivane::config::rules {

// The card kinds whose sections carry an `actor_id` and an `enabled` flag, in
// the order in which the rules walk them (also their rank in renewal, from 3).
inline constexpr std::string_view kActorKinds[] = {
    "mevo",     "r10",     "square",  "exputt",  "trackball", "mock_monitor", "openconnect_server", "openconnect_client",
    "pureplay", "pureplay_accessory", "random_club"};

// The names under which the hub's own ids are reported, in renewal order.
inline constexpr std::string_view kHubActorName = "skp";
inline constexpr std::string_view kAutoChipActorName = "skp.auto_chip";
inline constexpr std::string_view kSimulationActorName = "simulation";

// One card of an actor kind: its card key and its section's actor id, read in
// place (it refers into the settings it was built from).
struct CardActor {
  std::string key;
  std::optional<std::string_view> actor_id;

  bool operator==(const CardActor&) const = default;
};

// Every section of the actor kinds (turned-off ones included), in card-key
// order. Web server and camera sections are not cards with actors.
std::vector<CardActor> card_actors(const BrivaneConfig& c);

// A copy of the actor id of the card with this key; none when the card has
// none or there is no such card.
std::optional<std::string> actor_of_card(const BrivaneConfig& c, std::string_view key);

// The card key of the first card in card-key order whose actor id is `id`.
std::optional<std::string> card_of_actor(const BrivaneConfig& c, std::string_view id);

// The card keys of the turned-off sections of the actor kinds and of
// `camera`, in card-key order.
std::vector<std::string> disabled_actors(const BrivaneConfig& c);

// False exactly when `key` is one of disabled_actors; true for every other
// text, texts that name no card included.
bool actor_enabled(const BrivaneConfig& c, std::string_view key);

// Gives every absent id a fresh one (new_actor_id): the hub's three ids, then
// the sections of each actor kind in index order. A set id, the empty text
// included, stays. True when any id was given.
bool fill_actor_ids(BrivaneConfig& c);

// Gives a fresh id to every holder whose id an earlier holder already has, in
// renewal order: "skp", "skp.auto_chip", "simulation", then the actor kinds in
// order, each kind's sections in index order. Gives the names of the renewed
// holders (their card keys, or the three names above) in that order.
std::vector<std::string> renew_duplicate_actor_ids(BrivaneConfig& c);

// Copies into `c` each id that `c` lacks from the same holder of `previous`
// (the hub's ids by name; sections by kind and section id). Ids that `c` has
// are never changed.
void keep_actor_ids_from(BrivaneConfig& c, const BrivaneConfig& previous);

// Rewrites the monitor choices (`full_monitor`, `chipping_monitor`,
// `putting_monitor`) of the Open Connect client and Pureplay sections that
// name a card by its card key into that card's actor id, when the card has
// one. True when any choice was rewritten.
bool route_by_actor_id(BrivaneConfig& c);

// Whether a card of this kind (or a bare id without a point) can be
// reconnected: false for "webserver", "camera" and "system", true otherwise.
bool reconnectable(std::string_view kind);

// Whether the card key names an output card: its kind (before the first
// point) is "pureplay", "random_club" or "openconnect_client". A text without
// a point is none.
bool is_output_card(std::string_view key);

// The card key of a section: its kind's table name, "." and its id.
std::string card_key(std::string_view kind, std::string_view id);

}  // namespace brivane::config::rules
