/*
 * Reads the query string and the JSON body of a request and makes the refusals for input that does
 * not fit. A query is first cut into raw pairs and decoded afterwards, so an escaped '&' or '='
 * stays part of its key or value. QueryReader::finish() hands the decoded values to the setters of
 * its fields, and read_json_value() checks the content type before it parses. Failures come back
 * as a ready Response for the caller to send.
 */
#include "brivane/app/actors/web/http/extract.hpp"

#include <algorithm>

#include "skelder/utf8.hpp"

namespace brivane::actors::web::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `plus_is_blank` false keeps a '+' as it is: the sign of a number.
std::string form_decode(std::string_view text, bool plus_is_blank = true) {
  // Escapes are undone first and UTF-8 is checked after, because one character may be spread over
  // several escapes: "%C3%A9" gives two bytes and one letter. A '%' without two hex digits after
  // it stays as written.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_blank) {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto n = skelder::utf8::sequence_length(bytes, i);
    if (n == 0) {
      // Each byte that starts no valid sequence becomes one U+FFFD, and reading goes on at the
      // next byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

namespace {

// The key-value pairs of a query string in order, as written (empty pairs
// skipped; a pair without '=' has an empty value).
std::vector<std::pair<std::string_view, std::string_view>> split_query(std::string_view query) {
  // The views point into `query`, whose text must outlive them. "a=1&&b=2=3" gives (a, 1) and (b,
  // 2=3), since only the first '=' divides a pair.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    out.emplace_back(pair.substr(0, eq), eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : split_query(query)) out.emplace_back(form_decode(key), form_decode(value));
  return out;
}

Response query_rejection(std::string_view reason) {
  std::string text;
  text += "Failed to deserialize query string: ";
  text += reason;
  return plain_text(Status::bad_request, text);
}

// Fields are set in the order of the query, so the setters of earlier pairs have already run when
// a later pair is refused. Required fields are checked last, and a bad value is therefore reported
// before a missing one.
std::expected<void, Response> QueryReader::finish() {
  std::vector<bool> seen(fields_.size(), false);
  for (const auto& [raw_key, raw_value] : split_query(query_)) {
    const auto key = form_decode(raw_key);
    const auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
    // Unknown keys are skipped before the duplicate check, so they may repeat.
    if (it == fields_.end()) continue;
    const auto i = static_cast<std::size_t>(it - fields_.begin());
    if (seen[i]) {
      std::string reason;
      reason += "duplicate field `";
      reason += key;
      reason += "`";
      return std::unexpected(query_rejection(reason));
    }
    seen[i] = true;
    // A text's '+' is a blank; a number's is its sign ("after=+5" is 5).
    if (auto error = it->set(form_decode(raw_value, it->text))) {
      return std::unexpected(query_rejection(*error));
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].required && !seen[i]) {
      std::string reason;
      reason += "missing field `";
      reason += fields_[i].key;
      reason += "`";
      return std::unexpected(query_rejection(reason));
    }
  }
  return {};
}

bool has_json_content_type(const Request& request) {
  const auto it = request.find(beast_http::field::content_type);
  if (it == request.end()) return false;
  const std::string_view value{it->value().data(), it->value().size()};
  const auto mime = lower_trimmed(value.substr(0, value.find(';')));
  if (mime == "application/json") return true;
  // Takes structured types such as "application/problem+json"; the one-slash test refuses a value
  // like "application/x/y+json".
  return mime.starts_with("application/") && mime.ends_with("+json") && mime.find('/') == mime.rfind('/');
}

Response missing_json_content_type() {
  return plain_text(Status::unsupported_media_type, "Expected request with `Content-Type: application/json`");
}

// Text that is not JSON gets 400, well-formed JSON of the wrong shape gets 422.
Response json_rejection(const skelder::json::ReadError& error) {
  std::string text;
  if (error.syntax) {
    text += "Failed to parse the request body as JSON: ";
    text += error.to_string();
    return plain_text(Status::bad_request, text);
  }
  text += "Failed to deserialize the JSON body into the target type: ";
  text += error.to_string();
  return plain_text(Status::unprocessable_entity, text);
}

// None means only that this check has nothing to refuse: the body opens an object, or it cannot be
// read through to its end. The second case is left to the caller, so that broken text is not
// reported as a wrong type.
std::optional<Response> refuse_non_object(std::string_view body, std::string_view expected) {
  // Placed as the record reader places its refusal of any other value.
  skelder::json::TextIn in(body, true);
  if (in.peek() == '{') return std::nullopt;
  auto value = in.read_value();
  if (!value) return std::nullopt;
  auto refusal = in.locate(skelder::json::invalid_type(*value, expected));
  if (!in.finish()) return std::nullopt;
  return json_rejection(refusal);
}

std::expected<skelder::json::Value, Response> read_json_value(const Request& request) {
  if (!has_json_content_type(request)) {
    return std::unexpected(missing_json_content_type());
  }
  auto value = skelder::json::parse(request.body());
  if (!value) {
    auto error = value.error();
    error.syntax = true;  // a generic value fails only on the text itself
    return std::unexpected(json_rejection(error));
  }
  return std::move(*value);
}

}  // namespace brivane::actors::web::http
