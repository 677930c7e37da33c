#pragma once
// The error replies of the routes: a JSON object whose single key `error`
// holds an English message, or a plain-text answer.
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::routes {

// {"error": message} with the status and Content-Type "application/json".
http::Response settings_error(http::Status status, std::string_view message);

// 400 with the text as a plain-text body.
http::Response bad_request(std::string_view text);

// The status with the text as a plain-text body.
http::Response text_response(http::Status status, std::string_view text);

}  // namespace brivane::actors::web::routes
