/*
 * Keeps the status rows of actors, found by card key, in step with the cards that are switched
 * off, switched on or renamed. Switching changes the table itself, while serving works on a copy,
 * so renaming and refreshing for a reader leave the stored rows alone.
 */
#include "brivane/app/actors/web/cards.hpp"

#include <algorithm>
#include <utility>

namespace brivane::actors::web {

using records::ActorStatus;
using records::ActorStatusResponse;

ActorStatusResponse new_actor(std::string name) {
  return ActorStatusResponse::make(std::move(name), ActorStatus::Disconnected);
}

std::vector<std::string> follow_disabled(CardTable& table, const CardNames& names,
                                         const std::vector<std::string>& disabled) {
  std::vector<std::string> newly;
  for (const auto& [key, name] : names) {
    const bool off = std::find(disabled.begin(), disabled.end(), key) != disabled.end();
    auto row = table.find(key);
    // A card without a row gets one here only when it is off.
    if (row == table.end()) {
      if (off) {
        table.emplace(key, ActorStatusResponse::disabled(name));
        newly.push_back(key);
      }
      continue;
    }
    // Unchanged cards keep their row, and with it the status gathered so far.
    if (row->second.card_off == off) continue;
    if (off) {
      row->second = ActorStatusResponse::disabled(name);
      newly.push_back(key);
    } else {
      // A card switched on again starts over as disconnected.
      row->second = new_actor(name);
    }
  }
  return newly;
}

void rename_actors(CardTable& table, const CardNames& names) {
  for (auto& [key, row] : table) {
    if (auto it = names.find(key); it != names.end()) row.name = it->second;
  }
}

CardTable actor_statuses(const CardTable& table, const CardNames& names, std::uint64_t now_ms) {
  CardTable served = table;
  rename_actors(served, names);
  for (auto& [key, row] : served) row.refresh(now_ms);
  return served;
}

}  // namespace brivane::actors::web
