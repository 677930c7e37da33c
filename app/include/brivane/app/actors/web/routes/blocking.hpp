#pragma once
// Slow route work on the web server's blocking pool.

#include <functional>

#include "brivane/app/actors/web/blocking.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes {

// Runs `work` on the state's blocking pool (at once, here, when the state
// has none). When the pool's queue is full the work is dropped and the
// exchange answered 503 with a plain-text reason; the work answers the
// exchange itself otherwise.
void on_blocking(const WebState& state, const http::Exchange& exchange, std::move_only_function<void()> work);

// Runs `work` on the state's blocking pool, or at once without one; false
// (the work dropped) when the pool's queue is full.
[[nodiscard]] bool run_blocking(const WebState& state, std::move_only_function<void()> work);

}  // namespace brivane::actors::web::routes
