#include "brivane/app/actors/web/routes/body_tracking.hpp"

#include "brivane/app/actors/web/routes/blocking.hpp"
#include <exception>
#include <string>

#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::body_tracking {

namespace {

using cameras::pose::DownloadStart;
using cameras::pose::Models;

constexpr std::string_view kLogTarget = "brivane::actors::web::routes::body_tracking";

// Runs the work on the blocking pool (inline when the state has none); it
// gives the status and the models' state, and a failure of it answers 500.
template <class F>
void answer_blocking(const std::shared_ptr<WebState>& state, http::Exchange exchange, F work) {
  auto run = [state, exchange, work = std::move(work)]() mutable {
    std::string failure;
    try {
      auto& models = state->system->cameras()->models();
      const auto model = state->system->config().body_tracking().model;
      auto [status, files] = work(models, model);
      return exchange.respond(http::json_text(status, skelder::json::to_json(files)));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    skelder::log::get(kLogTarget)->warn("body tracking models: {}", failure);
    exchange.respond(settings_error(http::Status::internal_server_error, failure));
  };
  on_blocking(*state, exchange, std::move(run));
}

}  // namespace

void get_body_tracking_models(std::shared_ptr<WebState> state, http::Exchange exchange) {
  answer_blocking(state, std::move(exchange), [](Models& models, config::PoseModel model) {
    return std::pair{http::Status::ok, models.files(model)};
  });
}

void post_body_tracking_models_download(std::shared_ptr<WebState> state, http::Exchange exchange) {
  answer_blocking(state, std::move(exchange), [](Models& models, config::PoseModel model) {
    const auto start = models.download(model);
    const auto status = start == DownloadStart::NothingToDo ? http::Status::ok : http::Status::accepted;
    return std::pair{status, models.files(model)};
  });
}

void delete_body_tracking_models_download(std::shared_ptr<WebState> state, http::Exchange exchange) {
  answer_blocking(state, std::move(exchange), [](Models& models, config::PoseModel model) {
    models.cancel_download();
    return std::pair{http::Status::ok, models.files(model)};
  });
}

}  // namespace brivane::actors::web::routes::body_tracking
