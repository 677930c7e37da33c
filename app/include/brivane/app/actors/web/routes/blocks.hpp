#pragma once
// The practice block routes: GET /api/blocks lists the blocks the web
// server has seen during its run; POST /api/blocks asks the practice actor,
// in the hub's name, for a new block or a new session.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <memory>

#include "brivane/api.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/commands.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::blocks {

// The blocks reply: the session of the last block seen (1 before any) and
// every block in the order first seen.
records::BlocksResponse blocks_response(const WebState& state);

// GET /api/blocks: 200 with the blocks reply.
void get_blocks(std::shared_ptr<WebState> state, http::Exchange exchange);

// POST /api/blocks: the body as a new-block request (400 "bad_request" when
// it is none), sent as a `practice.new_block` in the hub's name; the answer
// is the practice actor's reply.
void post_blocks(std::shared_ptr<WebState> state, http::Exchange exchange);

// Sends the request's `practice.new_block` and waits up to `limit` for its
// reply; `done` gets the answer.
void post_blocks_within(const std::shared_ptr<WebState>& state, const records::NewBlockRequest& request,
                        std::chrono::nanoseconds limit, commands::ResponseDone done);

}  // namespace brivane::actors::web::routes::blocks
