#pragma once
// The body-tracking model routes: GET /api/body_tracking/models answers the
// state of the model files of the configured pose model, POST
// /api/body_tracking/models/download starts fetching the missing ones and
// DELETE /api/body_tracking/models/download stops a running download. Each
// answers that state as JSON, taken after its own work; the download itself
// runs on the model manager's thread.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::body_tracking {

void get_body_tracking_models(std::shared_ptr<WebState> state, http::Exchange exchange);
void post_body_tracking_models_download(std::shared_ptr<WebState> state, http::Exchange exchange);
void delete_body_tracking_models_download(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::body_tracking
