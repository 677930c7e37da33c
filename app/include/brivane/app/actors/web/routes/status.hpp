#pragma once
// GET /api/status: the one-request summary of the hub that the dashboard
// reads.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>

#include "brivane/api.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::status {

// Every card's status row under its current name, every actor announced on
// the bus (with its card key when it is one of this hub's cards), the
// golfer turn, the clip folder, and the settings file's load error if any.
records::StatusResponse status_response(const WebState& state);

// GET /api/status: 200 with the status reply.
void get_status(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::status
