/*
 * Builds the small error and text replies that the routes share: a JSON object with an "error"
 * field, or plain text.
 */
#include "brivane/app/actors/web/routes/replies.hpp"

#include <nlohmann/json.hpp>

namespace brivane::actors::web::routes {

http::Response settings_error(http::Status status, std::string_view message) {
  nlohmann::json body{{"error", std::string(message)}};
  // Invalid UTF-8 in the message is replaced; with the default handler dump() would throw.
  return http::json_text(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

http::Response bad_request(std::string_view text) { return text_response(http::Status::bad_request, text); }

http::Response text_response(http::Status status, std::string_view text) { return http::plain_text(status, text); }

}  // namespace brivane::actors::web::routes
