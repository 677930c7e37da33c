#pragma once
// The display names of the cards of a settings document.

#include <map>
#include <string>

#include "brivane/config/root.hpp"

namespace brivane::actors {

// Card key -> display name for every card of the settings (web server and
// camera sections included). Names are the sections' own, untrimmed and
// possibly empty; Open Connect servers are trimmed, an empty one is
// "Open Connect", and a name that several servers share gets " 1", " 2", ...
// in the order of their section ids.
std::map<std::string, std::string> actor_names(const config::BrivaneConfig& settings);

}  // namespace brivane::actors
