// The parts of the HTTP client that every transport shares: header lookup
// in a response and the split of an http URL.

#include <algorithm>

#include "brivane/ui/http.hpp"

namespace brivane::ui::net {

namespace {

// Folds only the letters A to Z, independent of the locale; other bytes must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

}  // namespace

// Returns the first header of that name when it is repeated. The view points into this response
// and must not outlive it.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequal(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::optional<UrlParts> split_http_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() || !iequal(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  auto slash = url.find_first_of("/?");
  std::string_view authority = url.substr(0, slash);
  std::string target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // A request target has to start with a slash, so a query right after the host gets one.
  if (target.front() == '?') target.insert(target.begin(), '/');
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string host, port = "80";
  // An IPv6 host has colons of its own, so its end is found by the bracket; only a colon and a
  // port may follow.
  if (authority.front() == '[') {  // [v6]:port
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(authority.substr(1, close - 1));
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
      port = std::string(rest.substr(1));
    }
  } else {
    auto colon = authority.rfind(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = std::string(authority.substr(colon + 1));
      if (port.empty()) return std::nullopt;
    }
  }
  // Checks that the port is all digits, not its range; port 80 is already filled in when the URL
  // names none.
  if (host.empty() || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return UrlParts{std::move(host), std::move(port), std::move(target)};
}

}  // namespace brivane::ui::net
