/*
 * Answers three questions about a whole settings document: which outputs take their shots from the
 * simulator side, whether one given card sets the shot type, and whether the shot type is in play
 * at all. Small templates walk or search the per-kind maps, which differ in section type.
 */
#include "brivane/config/routes.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"

namespace brivane::config::rules {

namespace {

template <class S>
void add_routed(std::vector<std::string>& out, const BrivaneConfig& settings, std::string_view kind,
                const KindMap<S>& sections) {
  for (const auto& [id, section] : sections) {
    if (section.routes_to_simulator(settings)) out.push_back(std::string(kind) + "." + id);
  }
}

template <class S>
const S* find_section(const KindMap<S>& sections, std::string_view id) {
  const auto it = sections.find(std::string(id));
  // The pointer refers into the map; null means there is no such section.
  return it == sections.end() ? nullptr : &it->second;
}

template <class Map, class Pred>
bool any_section(const Map& sections, Pred pred) {
  return std::ranges::any_of(sections, [&](const auto& entry) { return pred(entry.second); });
}

}  // namespace

std::vector<std::string> simulator_routes(const BrivaneConfig& settings) {
  std::vector<std::string> keys;
  add_routed(keys, settings, "openconnect_client", settings.openconnect_client);
  add_routed(keys, settings, "pureplay", settings.pureplay);
  // Makes the result independent of map order.
  std::ranges::sort(keys);
  return keys;
}

bool card_sets_shot_type(const BrivaneConfig& settings, std::string_view card_key) {
  const auto point = card_key.find('.');
  if (point == std::string_view::npos) return false;
  const auto kind = card_key.substr(0, point);
  // Splits at the first dot, so later dots stay in the id.
  const auto id = card_key.substr(point + 1);
  if (kind == "pureplay") {
    const auto* s = find_section(settings.pureplay, id);
    return s && s->enabled;
  }
  if (kind == "pureplay_accessory") {
    const auto* s = find_section(settings.pureplay_accessory, id);
    return s && s->enabled;
  }
  if (kind == "openconnect_client") {
    const auto* s = find_section(settings.openconnect_client, id);
    // With both club lists empty, the client has no club that could select a type.
    return s && s->enabled && (!s->chipping_clubs.empty() || !s->putting_clubs.empty());
  }
  return false;
}

bool shot_type_available(const BrivaneConfig& settings) {
  const auto on = [](const auto& s) { return s.enabled; };
  // A full_monitor choice alone does not count here.
  const auto chooses = [](const auto& s) { return s.enabled && (s.chipping_monitor || s.putting_monitor); };
  return any_section(settings.mevo, on) || any_section(settings.trackball, on) ||
         any_section(settings.mock_monitor, on) || any_section(settings.openconnect_client, chooses) ||
         any_section(settings.pureplay, chooses);
}

}  // namespace brivane::config::rules
