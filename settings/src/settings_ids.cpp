/*
 * Builds the "kind.id" keys that name cards, looks up actor ids by card and cards by actor id, and
 * gives out, renews and carries over those ids. Work that spans the kinds mostly goes through one
 * fixed list of section maps, so new ids are given and shared ones settled in an order that does
 * not depend on how a map iterates. Carrying over and filling both write just where an id is
 * absent, so ids from earlier settings have to be carried over before the fill, or fresh ones will
 * already stand in their place. Renewal does the opposite and passes over absent ids.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brivane/address.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/rand.hpp"

namespace brivane::config::rules {

std::string card_key(std::string_view kind, std::string_view id) {
  std::string key;
  key.reserve(kind.size() + 1 + id.size());
  key.append(kind).append(1, '.').append(id);
  return key;
}

namespace {

// Calls f(kind, map) for each actor kind in kActorKinds order; `C` is the
// settings, const or not.
template <class C, class F>
void for_each_actor_kind(C& c, F&& f) {
  // The maps hold different section types, so f has to be generic. The order here also ranks the
  // holders in renew_duplicate_actor_ids: moving a line changes which card keeps a shared id.
  // keep_actor_ids_from spells out the same kinds again, so a new kind belongs in both.
  f(std::string_view("mevo"), c.mevo);
  f(std::string_view("r10"), c.r10);
  f(std::string_view("square"), c.square);
  f(std::string_view("exputt"), c.exputt);
  f(std::string_view("trackball"), c.trackball);
  f(std::string_view("mock_monitor"), c.mock_monitor);
  f(std::string_view("openconnect_server"), c.openconnect_server);
  f(std::string_view("openconnect_client"), c.openconnect_client);
  f(std::string_view("pureplay"), c.pureplay);
  f(std::string_view("pureplay_accessory"), c.pureplay_accessory);
  f(std::string_view("random_club"), c.random_club);
}

// The section ids of a kind map in index order.
template <class Map>
std::vector<std::string_view> ids_in_index_order(const Map& sections) {
  // The views point at the map's own keys and hold as long as no section is removed.
  std::vector<std::string_view> ids;
  ids.reserve(sections.size());
  for (const auto& entry : sections) ids.push_back(entry.first);
  // Index order puts 9 before 10, where plain text order would put 10 first.
  std::ranges::sort(ids, records::IndexLess{});
  return ids;
}

// The hub's own ids with their names, in renewal order.
struct HubId {
  std::string_view name;
  // Points into the settings, so a write through it changes the document itself.
  std::optional<std::string>* id;
};

// When two of these share an id, the earlier entry keeps it.
std::array<HubId, 3> hub_ids(BrivaneConfig& c) {
  return {HubId{kHubActorName, &c.skp.actor_id}, HubId{kAutoChipActorName, &c.skp.auto_chip_actor_id},
          HubId{kSimulationActorName, &c.simulation.actor_id}};
}

}  // namespace

// Lists a section whether or not it has an id. The sort is by text, so "mevo.10" comes before
// "mevo.9".
std::vector<CardActor> card_actors(const BrivaneConfig& c) {
  std::vector<CardActor> cards;
  for_each_actor_kind(c, [&](std::string_view kind, const auto& sections) {
    for (const auto& [id, section] : sections) {
      CardActor entry{card_key(kind, id), std::nullopt};
      if (section.actor_id) entry.actor_id = std::string_view(*section.actor_id);
      cards.push_back(std::move(entry));
    }
  });
  std::ranges::sort(cards, [](const CardActor& a, const CardActor& b) { return a.key < b.key; });
  return cards;
}

// Nullopt has two meanings: no card has this key, or the card has no id yet.
std::optional<std::string> actor_of_card(const BrivaneConfig& c, std::string_view key) {
  for (const auto& card : card_actors(c)) {
    if (card.key != key) continue;
    if (card.actor_id) return std::string(*card.actor_id);
    return std::nullopt;
  }
  return std::nullopt;
}

// If two cards share the id, the one whose key sorts first is returned.
std::optional<std::string> card_of_actor(const BrivaneConfig& c, std::string_view id) {
  for (auto& card : card_actors(c)) {
    if (card.actor_id && *card.actor_id == id) return std::move(card.key);
  }
  return std::nullopt;
}

std::vector<std::string> disabled_actors(const BrivaneConfig& c) {
  std::vector<std::string> keys;
  const auto off = [&](std::string_view kind, const auto& sections) {
    for (const auto& [id, section] : sections) {
      if (!section.enabled) keys.push_back(card_key(kind, id));
    }
  };
  for_each_actor_kind(c, off);
  // Cameras can be switched off but are not in the actor kind list, so they are added by hand.
  off("camera", c.camera);
  std::ranges::sort(keys);
  return keys;
}

// A key that names no section counts as enabled, since the search covers just the disabled ones.
bool actor_enabled(const BrivaneConfig& c, std::string_view key) {
  const auto off = disabled_actors(c);
  return std::ranges::find(off, key) == off.end();
}

// Returns true when at least one id was added, which tells the caller that the document changed.
bool fill_actor_ids(BrivaneConfig& c) {
  bool given = false;
  for (const auto& hub : hub_ids(c)) {
    // An id that is present but empty counts as given and stays.
    if (!*hub.id) {
      *hub.id = skelder::new_actor_id();
      given = true;
    }
  }
  for_each_actor_kind(c, [&](std::string_view, auto& sections) {
    for (const auto id : ids_in_index_order(sections)) {
      // The id was just taken from this map, so the lookup finds it and needs no check against
      // end().
      auto& actor_id = sections.find(std::string(id))->second.actor_id;
      if (!actor_id) {
        actor_id = skelder::new_actor_id();
        given = true;
      }
    }
  });
  return given;
}

// The first holder keeps a shared id and later ones get new ids. If mevo.9, mevo.10 and r10.0 hold
// the same one, mevo.9 keeps it and the result is mevo.10, r10.0.
std::vector<std::string> renew_duplicate_actor_ids(BrivaneConfig& c) {
  struct Holder {
    std::size_t rank;
    std::string_view section_id;  // empty for the hub's own ids
    std::string name;
    std::optional<std::string>* id;
  };
  std::vector<Holder> holders;
  std::size_t rank = 0;
  // The hub's ids take ranks 0 to 2, so they win over cards; mevo follows with 3.
  for (const auto& hub : hub_ids(c)) holders.push_back({rank++, {}, std::string(hub.name), hub.id});
  for_each_actor_kind(c, [&](std::string_view kind, auto& sections) {
    for (auto& [id, section] : sections) holders.push_back({rank, id, card_key(kind, id), &section.actor_id});
    ++rank;
  });
  // Ranks differ between kinds and section ids are unique within one, so
  // this order is total.
  std::ranges::sort(holders, [](const Holder& a, const Holder& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return records::IndexLess{}(a.section_id, b.section_id);
  });

  std::vector<std::string> renewed;
  std::unordered_set<std::string> seen;
  for (auto& holder : holders) {
    // Absent ids are no duplicates; fill_actor_ids deals with them.
    if (!*holder.id) continue;
    if (seen.insert(**holder.id).second) continue;
    auto fresh = skelder::new_actor_id();
    // Recorded before the move below empties it, so a later holder of the same text is caught too.
    seen.insert(fresh);
    *holder.id = std::move(fresh);
    renewed.push_back(std::move(holder.name));
  }
  return renewed;
}

void keep_actor_ids_from(BrivaneConfig& c, const BrivaneConfig& previous) {
  if (!c.skp.actor_id) c.skp.actor_id = previous.skp.actor_id;
  if (!c.skp.auto_chip_actor_id) c.skp.auto_chip_actor_id = previous.skp.auto_chip_actor_id;
  if (!c.simulation.actor_id) c.simulation.actor_id = previous.simulation.actor_id;

  const auto keep = [](auto& sections, const auto& before) {
    for (auto& [id, section] : sections) {
      if (section.actor_id) continue;
      const auto it = before.find(id);
      // The match is by kind and section id, not by name. The earlier section may lack an id as
      // well, and then this one stays absent.
      if (it != before.end()) section.actor_id = it->second.actor_id;
    }
  };
  keep(c.mevo, previous.mevo);
  keep(c.r10, previous.r10);
  keep(c.square, previous.square);
  keep(c.exputt, previous.exputt);
  keep(c.trackball, previous.trackball);
  keep(c.mock_monitor, previous.mock_monitor);
  keep(c.openconnect_server, previous.openconnect_server);
  keep(c.openconnect_client, previous.openconnect_client);
  keep(c.pureplay, previous.pureplay);
  keep(c.pureplay_accessory, previous.pureplay_accessory);
  keep(c.random_club, previous.random_club);
}

bool route_by_actor_id(BrivaneConfig& c) {
  std::unordered_map<std::string, std::string> actor_by_card;
  for (auto& card : card_actors(c)) {
    // Cards without an id are left out, so a choice that names one keeps its card key.
    if (card.actor_id) actor_by_card.emplace(std::move(card.key), std::string(*card.actor_id));
  }
  bool rewritten = false;
  const auto rewrite = [&](std::optional<std::string>& choice) {
    if (!choice) return;
    // A choice that is already an actor id normally matches no key and stays as it is.
    const auto it = actor_by_card.find(*choice);
    if (it == actor_by_card.end()) return;
    choice = it->second;
    rewritten = true;
  };
  const auto route = [&](auto& sections) {
    for (auto& [id, section] : sections) {
      rewrite(section.full_monitor);
      rewrite(section.chipping_monitor);
      rewrite(section.putting_monitor);
    }
  };
  route(c.openconnect_client);
  route(c.pureplay);
  return rewritten;
}

// Works by exclusion: a kind not listed here counts as reconnectable.
bool reconnectable(std::string_view kind) { return kind != "webserver" && kind != "camera" && kind != "system"; }

// Looks at the kind alone, so "pureplay.99" passes without such a section, while
// "pureplay_accessory.0" does not.
bool is_output_card(std::string_view key) {
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return false;
  const auto kind = key.substr(0, dot);
  return kind == "pureplay" || kind == "random_club" || kind == "openconnect_client";
}

}  // namespace brivane::config::rules
