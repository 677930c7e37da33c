#pragma once
// The server's readers of a request's query string and JSON body, with the
// server's own plain-text refusals:
// - a query string that does not read: 400, "Failed to deserialize query
//   string: " and the reason;
// - a body without a JSON content type: 415, "Expected request with
//   `Content-Type: application/json`";
// - a body that is not well-formed JSON: 400, "Failed to parse the request
//   body as JSON: " and the reader's message;
// - JSON that is not the expected record: 422, "Failed to deserialize the
//   JSON body into the target type: " and the reader's path-tracked message.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brivane/app/actors/web/http/message.hpp"
#include "skelder/codec.hpp"
#include "skelder/json.hpp"

namespace brivane::actors::web::http {

// --- Query strings ------------------------------------------------------------------

// The key-value pairs of a query string in order, form-decoded ('+' is a
// blank, %XX a byte; bytes that are not UTF-8 become U+FFFD). A pair without
// '=' has an empty value; empty pairs are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The 400 refusal of a query string, with the reason.
Response query_rejection(std::string_view reason);

namespace detail {

template <class T>
std::expected<T, std::string> parse_query_value(std::string_view text) {
  if constexpr (std::same_as<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::same_as<T, bool>) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::unexpected(std::string("provided string was not `true` or `false`"));
  } else {
    static_assert(std::is_integral_v<T>, "query fields are texts, booleans or integers");
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+') {
      digits.remove_prefix(1);
    } else if (digits.front() == '-' && std::is_signed_v<T>) {
      negative = true;
    }
    const auto body = negative ? digits.substr(1) : digits;
    if (body.empty() || body.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::unexpected(std::string("invalid digit found in string"));
    }
    T value{};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
      return std::unexpected(std::string(negative ? "number too small to fit in target type"
                                                  : "number too large to fit in target type"));
    }
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
      return std::unexpected(std::string("invalid digit found in string"));
    }
    return value;
  }
}

}  // namespace detail

// Reads a query string into fields declared one by one; keys that no field
// names are ignored. A field's key given twice, a value that does not read as
// the field's type (text, boolean "true"/"false", integer with an optional
// sign) and a required field that is absent refuse the query. A '+' is a
// blank in a text value and stays a '+' in any other, where it is a sign.
//
//   std::optional<std::uint64_t> after;
//   QueryReader q(exchange.query());
//   q.optional("after", after);
//   if (auto r = q.finish(); !r) return exchange.respond(std::move(r.error()));
class QueryReader {
 public:
  explicit QueryReader(std::string_view query) : query_(query) {}

  template <class T>
  QueryReader& optional(std::string_view key, std::optional<T>& out) {
    fields_.push_back({std::string(key), false, std::same_as<T, std::string>, [&out](std::string_view text) -> std::optional<std::string> {
                         auto v = detail::parse_query_value<T>(text);
                         if (!v) return std::move(v.error());
                         out = std::move(*v);
                         return std::nullopt;
                       }});
    return *this;
  }

  template <class T>
  QueryReader& required(std::string_view key, T& out) {
    fields_.push_back({std::string(key), true, std::same_as<T, std::string>, [&out](std::string_view text) -> std::optional<std::string> {
                         auto v = detail::parse_query_value<T>(text);
                         if (!v) return std::move(v.error());
                         out = std::move(*v);
                         return std::nullopt;
                       }});
    return *this;
  }

  // Reads the fields; the first refusal as the 400 answer.
  std::expected<void, Response> finish();

 private:
  struct Field {
    std::string key;
    bool required;
    bool text;  // a text field, whose '+' is a blank; elsewhere a '+' stays a sign
    std::function<std::optional<std::string>(std::string_view)> set;
  };
  std::string_view query_;
  std::vector<Field> fields_;
};

// --- JSON bodies -----------------------------------------------------------------------

// Whether the request declares a JSON content type: application/json or an
// application/...+json type, parameters allowed.
bool has_json_content_type(const Request& request);

// The refusals of a JSON body.
Response missing_json_content_type();
Response json_rejection(const skelder::json::ReadError& error);

// The 422 refusal of a body that is well-formed JSON but no object, for a
// route that expects the record `expected` ("struct ..."): the record reader
// also takes a record written as an array of its values, which no route
// takes. None when the body is an object or is not well-formed JSON (the
// reader refuses that).
std::optional<Response> refuse_non_object(std::string_view body, std::string_view expected);

// The request's body read as the record `T` with the project's record reader;
// a body that is no JSON object is refused.
template <class T>
std::expected<T, Response> read_json(const Request& request) {
  if (!has_json_content_type(request)) {
    return std::unexpected(missing_json_content_type());
  }
  if constexpr (requires { skelder::json::RecordInfo<T>::name; }) {
    const std::string expected = "struct " + std::string(skelder::json::RecordInfo<T>::name);
    if (auto refused = refuse_non_object(request.body(), expected)) return std::unexpected(std::move(*refused));
  }
  auto value = skelder::json::from_text_tracked<T>(request.body());
  if (!value) {
    return std::unexpected(json_rejection(value.error()));
  }
  return std::move(*value);
}

// The request's body as a generic JSON value.
std::expected<skelder::json::Value, Response> read_json_value(const Request& request);

}  // namespace brivane::actors::web::http
