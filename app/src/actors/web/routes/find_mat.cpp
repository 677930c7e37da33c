/*
 * Checks that a posted card names a configured ExPutt and puts a FindMat event for it on the bus.
 * The body is parsed, the card is looked up in a settings snapshot, and the 202 goes out once the
 * event is posted, without waiting for what it brings about.
 */
#include "brivane/app/actors/web/routes/find_mat.hpp"

#include <string>
#include <string_view>

#include "brivane/api.hpp"
#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"

namespace brivane::actors::web::routes::commands {

namespace {

constexpr std::string_view kExPuttPrefix = "exputt.";

bool known_exputt(const WebState& state, std::string_view card) {
  if (!card.starts_with(kExPuttPrefix)) return false;
  // For "exputt.left" the id looked up is "left". A name without the prefix has been turned down
  // before the settings are read.
  const auto id = card.substr(kExPuttPrefix.size());
  const auto settings = state.system->config().snapshot();
  return settings->exputt.find(std::string(id)) != settings->exputt.end();
}

}  // namespace

void post_find_mat(std::shared_ptr<WebState> state, http::Exchange exchange) {
  auto request = http::read_json<records::FindMatRequest>(exchange.request());
  if (!request) {
    exchange.respond(std::move(request.error()));
    return;
  }
  if (!known_exputt(*state, request->actor)) {
    std::string text;
    text += "no ExPutt with ID '";
    text += request->actor;
    text += "'";
    exchange.respond(text_response(http::Status::not_found, text));
    return;
  }
  state->bus.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::local("web", bus::LocalEvent::FindMat{std::move(request->actor)})));
  exchange.respond(http::empty(http::Status::accepted));
}

}  // namespace brivane::actors::web::routes::commands
