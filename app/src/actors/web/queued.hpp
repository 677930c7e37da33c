#pragma once
// What the hub has queued for its socket clients besides the messages they
// all share (the feed's and the bus's, written once for every connection):
// the dashboards' snapshots and the bus peers' greetings, which are made
// for a connection, or for the dashboards that open at one moment. They are
// bounded together, with a share for each client (a peer address), so that
// clients that never read cannot make the hub hold more and more; a text
// made for several connections counts once.

#include <cstdint>
#include <optional>
#include <string_view>

#include "brivane/app/actors/web/http/budget.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"

namespace brivane::actors::web::detail {

// 64 MiB in all (four of the largest snapshots the bus state's bounds let
// peers make), 16 MiB for the connections of one client; a text larger than
// that fits while nothing else is queued.
inline constexpr std::uint64_t kQueuedBytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t kClientQueuedBytes = 16 * 1024 * 1024;

// The budget of what is queued for clients.
const http::ByteBudget& queued_for_clients();

// The texts, made for the client's connections, each holding their bytes
// of the budget until the last of them is let go (their connection sent
// them or ended); none when they do not fit now.
std::optional<http::Texts> queued(http::Texts texts, std::string_view client);

}  // namespace brivane::actors::web::detail
