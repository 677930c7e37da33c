#include "brivane/app/actors/web/routes/blocks.hpp"

#include <optional>
#include <string_view>

#include "brivane/app/actors/web/routes/replies.hpp"
#include "skelder/codec.hpp"

namespace brivane::actors::web::routes::blocks {

records::BlocksResponse blocks_response(const WebState& state) {
  return state.blocks.read([](const web::blocks::BlockStore& store) {
    records::BlocksResponse response;
    response.session = store.blocks.empty() ? 1 : store.blocks.back().session;
    response.blocks = store.blocks;
    return response;
  });
}

void get_blocks(std::shared_ptr<WebState> state, http::Exchange exchange) {
  exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(blocks_response(*state))));
}

namespace {

// The record reader also takes a record written as an array of its values;
// the request must be an object.
bool is_object_text(std::string_view body) {
  const auto at = body.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && body[at] == '{';
}

}  // namespace

void post_blocks(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const std::string_view body = exchange.request().body();
  std::optional<records::NewBlockRequest> request;
  if (is_object_text(body)) {
    if (auto read = records::read_request<records::NewBlockRequest>(body)) request = std::move(*read);
  }
  if (!request) {
    exchange.respond(settings_error(http::Status::bad_request, "bad_request"));
    return;
  }
  post_blocks_within(state, *request, commands::kReplyLimit,
                     [exchange](http::Response r) { exchange.respond(std::move(r)); });
}

void post_blocks_within(const std::shared_ptr<WebState>& state, const records::NewBlockRequest& request,
                        std::chrono::nanoseconds limit, commands::ResponseDone done) {
  skelder::kinds::PracticeNewBlock command;
  command.ref = web_ref();
  // No golfer: the golfer who is up.
  if (request.golfer) command.golfer = skelder::lenient::Change<skelder::types::GolferId>::set(*request.golfer);
  command.new_session = request.new_session;
  std::string ref = command.ref;
  commands::command_as_brivane(
      state, std::move(command), std::move(ref), limit,
      [done = std::move(done)](std::optional<skelder::kinds::BusReply> reply) { done(commands::reply_response(reply)); });
}

}  // namespace brivane::actors::web::routes::blocks
