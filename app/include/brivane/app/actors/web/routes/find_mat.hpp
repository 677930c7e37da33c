#pragma once
// POST /api/find-mat: asks an ExPutt putting monitor card to locate its mat
// again.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::commands {

// The body names an ExPutt card by key ("exputt." and its section id). A
// card of the current settings gets a find-mat event on the bus, from "web",
// and the answer is 202 at once; any other key is answered 404 in plain
// text. A body that does not read keeps the server's own refusal.
void post_find_mat(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::commands
