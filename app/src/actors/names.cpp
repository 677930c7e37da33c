/*
 * Builds the map from card key to display name for the configured sections. Most kinds copy the
 * section's name unchanged, blank or not. Open Connect servers get a default name and a number
 * where names clash, which takes one pass to count the names and a second to number them.
 */
#include "brivane/app/actors/names.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brivane/address.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/loose.hpp"

namespace brivane::actors {
namespace {

template <class Map>
void add_names(std::map<std::string, std::string>& names, std::string_view kind, const Map& sections) {
  // The key joins kind and id, so equal ids under different kinds do not collide; emplace would
  // keep an entry already present.
  for (const auto& [id, section] : sections) names.emplace(config::rules::card_key(kind, id), section.name);
}


}  // namespace

std::map<std::string, std::string> actor_names(const config::BrivaneConfig& c) {
  std::map<std::string, std::string> names;
  add_names(names, "mevo", c.mevo);
  add_names(names, "r10", c.r10);
  add_names(names, "square", c.square);
  add_names(names, "exputt", c.exputt);
  add_names(names, "trackball", c.trackball);
  add_names(names, "mock_monitor", c.mock_monitor);
  add_names(names, "openconnect_client", c.openconnect_client);
  add_names(names, "pureplay", c.pureplay);
  add_names(names, "pureplay_accessory", c.pureplay_accessory);
  add_names(names, "random_club", c.random_club);
  add_names(names, "camera", c.camera);
  add_names(names, "webserver", c.webserver);

  // Open Connect servers: trimmed, a default name, ordinals for shared names.
  std::vector<std::pair<std::string_view, std::string>> servers;
  for (const auto& [id, section] : c.openconnect_server) {
    // Trimming comes before the comparison, so names that differ only in outer white space count
    // as shared.
    std::string name = std::string(records::trim_white(section.name));
    if (name.empty()) name = "Open Connect";
    servers.emplace_back(id, std::move(name));
  }
  // Sorting by id makes the numbering follow the ids rather than the map's own order.
  std::ranges::sort(servers, records::IndexLess{}, [](const auto& s) { return s.first; });
  std::unordered_map<std::string, std::size_t> uses;
  // Counting must finish before numbering, or the first of two equal names would look unique.
  for (const auto& s : servers) ++uses[s.second];
  std::unordered_map<std::string, std::size_t> seen;
  for (auto& [id, name] : servers) {
    std::string shown = name;
    if (uses[name] > 1) {
      shown.push_back(' ');
      // Two servers named Range become "Range 1" and "Range 2", while a lone Studio stays
      // "Studio".
      shown.append(std::to_string(++seen[name]));
    }
    names.insert_or_assign(config::rules::card_key("openconnect_server", id), std::move(shown));
  }
  return names;
}

}  // namespace brivane::actors
