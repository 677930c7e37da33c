#pragma once
// An HTTP client for the web tests (Beast's, in support/http_client.cpp).

#include <map>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::testing {

// Read from the wire: the body as plain text.
using ClientResponse = boost::beast::http::response<boost::beast::http::string_body>;

// One request to the server on 127.0.0.1 at the port, on a connection of its
// own; the body of an answer to HEAD is not read.
ClientResponse http_call(unsigned short port, brivane::actors::web::http::Verb method, std::string target,
                         std::map<std::string, std::string> headers = {}, std::string body = {});

}  // namespace brivane::testing
