#pragma once
// The web server's card status table: one row per card key, with the
// connection history that decides what the dashboard shows and for how long
// a lost connection stays an alert.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/status.hpp"

namespace brivane::actors::web {

// Card key -> row.
using CardTable = std::map<std::string, records::ActorStatusResponse, std::less<>>;
// Card key -> display name, as `actor_names` gives it.
using CardNames = std::map<std::string, std::string>;

// The web card's `error` row while an outside peer sends this hub's own
// messages back.
inline constexpr std::string_view kRelayLoopText =
    "Received this brivane's own messages back: a relay loop, or a second PC restored from this one's settings";

// A fresh row: the name, disconnected, no rows, state connecting.
records::ActorStatusResponse new_actor(std::string name);

// Brings the table in line with which cards the settings turn off: a card
// turned off gets a disabled row, one turned on again a fresh row; rows of
// cards the names lack are left alone. The keys newly marked disabled.
std::vector<std::string> follow_disabled(CardTable& table, const CardNames& names,
                                         const std::vector<std::string>& disabled);

// Every row whose card is named takes that name.
void rename_actors(CardTable& table, const CardNames& names);

// What is served: a renamed copy of the table with every row's state and
// alert time worked out at `now_ms`; the table itself is not changed.
CardTable actor_statuses(const CardTable& table, const CardNames& names, std::uint64_t now_ms);

}  // namespace brivane::actors::web
