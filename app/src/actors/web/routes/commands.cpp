#include "brivane/app/actors/web/routes/commands.hpp"

#include <array>

#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/codec.hpp"
#include "skelder/json.hpp"

namespace brivane::actors::web::routes::commands {

namespace {

using skelder::kinds::BusReply;
using skelder::kinds::GolferSelect;

constexpr std::string_view kBadRequest = "bad_request";
constexpr std::string_view kNoReply = "no reply";

}  // namespace

void command_as_brivane(const std::shared_ptr<WebState>& state, skelder::message::SkpBody command, std::string ref,
                        std::chrono::nanoseconds limit, ReplyDone done) {
  std::string own_id = state->system->brivane_id();
  // Subscribed before the send, so that a quick reply cannot pass by.
  auto rx = state->bus.subscribe();
  state->bus.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::own(skelder::message::SkpMessage::make(own_id, std::move(command)))));
  auto match = [own_id = std::move(own_id), ref = std::move(ref)](const bus::BusMsg& msg) -> std::optional<BusReply> {
    const auto* skp = msg.as_skp();
    if (skp == nullptr) return std::nullopt;
    const auto* reply = skp->msg.body.get_if<BusReply>();
    if (reply == nullptr || reply->to != own_id || reply->ref != ref) return std::nullopt;
    return *reply;
  };
  await_bus<BusReply>(state->executor, std::move(rx), std::move(match), limit, std::move(done));
}

http::Response reply_response(const std::optional<BusReply>& reply) {
  if (!reply) return settings_error(http::Status::gateway_timeout, kNoReply);
  if (!reply->error) return http::empty(http::Status::ok);
  return settings_error(http::Status::bad_request, skelder::json::to_text(*reply->error));
}

void post_select(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const std::string_view body = exchange.request().body();
  post_select_within(state, body, kReplyLimit, [exchange](http::Response r) { exchange.respond(std::move(r)); });
}

void post_select_within(const std::shared_ptr<WebState>& state, std::string_view body, std::chrono::nanoseconds limit,
                        ResponseDone done) {
  auto bad = [&] { done(settings_error(http::Status::bad_request, kBadRequest)); };
  auto parsed = skelder::json::parse(body);
  if (!parsed || !parsed->is_object()) return bad();
  auto& object = *parsed;

  // Which choices were sent with a value: the lenient reader drops a value it
  // does not know, and such a value must be refused, not passed on as "no
  // change".
  auto given = [&](const char* key) {
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
  };
  const bool golfer = given("golfer");
  const bool club = given("club");
  const bool handedness = given("handedness");
  const bool mode = given("mode");

  object["ref"] = "";
  auto select = skelder::json::from_value<GolferSelect>(object);
  if (!select) return bad();
  if ((golfer && !select->golfer.is_set()) || (club && !select->club.is_set()) ||
      (handedness && !select->handedness) || (mode && !select->mode)) {
    return bad();
  }

  std::string ref = web_ref();
  select->ref = ref;
  command_as_brivane(state, std::move(*select), std::move(ref), limit,
                     [done = std::move(done)](std::optional<BusReply> reply) { done(reply_response(reply)); });
}

}  // namespace brivane::actors::web::routes::commands
