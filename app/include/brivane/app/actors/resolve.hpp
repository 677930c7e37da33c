#pragma once
// Turning a settings snapshot into the actors to run: one per configured
// section, in a fixed order of kinds, the turned-off cards left out.
//
// Problems with one section never fail the resolution: they are logged as
// warnings naming the card key, and the section is skipped (a web server
// whose bind is no socket address) or resolved anyway (a Mevo spin factor
// out of range, a camera mode that is no video mode). A card whose kind has
// no actor in this build yields nothing and is logged at info.
//
// Log lines go to the target "brivane::actors".

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/app/actors/actor.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors {

inline constexpr std::string_view kResolveLogTarget = "brivane::actors";

// One actor to run, made from a settings snapshot and not yet started.
struct ResolvedActor {
  std::string card_key;
  std::string name;              // the section's name as written (possibly empty); for the start log line
  std::shared_ptr<Actor> actor;  // never null
};

// The actors of every section of the settings, kinds in the order webserver,
// mevo, r10, square, exputt, trackball, mock_monitor, openconnect_server,
// openconnect_client, pureplay, pureplay_accessory, random_club, camera, and
// within a kind by section id (numbers by value first). Builds every actor
// object and starts none; reads nothing but the snapshot.
std::vector<ResolvedActor> resolve_actors(const config::BrivaneConfig& settings);

// While set, every card that the resolution keeps gets its actor from
// `maker` (given the card key) instead of its kind's own; a null result
// means the card has no actor. The checks and warnings of the sections are
// unchanged. Lets the supervision paths run on actors of a test's own. An
// empty function puts the kinds' own makers back.
using ActorMaker = std::function<std::shared_ptr<Actor>(const std::string& card_key)>;
void set_actor_maker(ActorMaker maker);

}  // namespace brivane::actors
