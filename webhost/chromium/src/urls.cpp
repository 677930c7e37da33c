/*
 * Rewrites addresses both ways between the host's own scheme and the plain http form under
 * kServedDomain that Chromium loads. An address that does not fit comes back unchanged, so callers
 * may pass any through.
 */
#include "quorlin/chromium/engine.hpp"

#include <algorithm>
#include <cctype>

namespace qrl::cdp {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because std::tolower is undefined for negative values, which bytes
  // above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

}  // namespace

std::string ToServedUrl(std::string_view url, std::string_view scheme) {
  const std::string prefix = std::string(scheme) + "://";
  if (!StartsWithNoCase(url, prefix)) return std::string(url);
  auto rest = url.substr(prefix.size());
  const auto end = rest.find_first_of("/?#");
  const auto host = Lower(rest.substr(0, end));
  // A host with its own port or user part is not one the scheme can name.
  if (host.empty() || host.find_first_of(":@\\") != std::string::npos) return std::string(url);
  std::string out = "http://" + host + "." + std::string(kServedDomain);
  if (end == std::string_view::npos) return out + "/";
  if (rest[end] != '/') out += "/";
  out += rest.substr(end);
  return out;
}

std::string ToPageUrl(std::string_view url, std::string_view scheme) {
  if (!StartsWithNoCase(url, "http://")) return std::string(url);
  auto rest = url.substr(7);
  const auto end = rest.find_first_of("/?#");
  auto host = Lower(rest.substr(0, end));
  const std::string suffix = "." + std::string(kServedDomain);
  // The suffix's leading dot keeps out the bare domain, and a host no longer than the suffix would
  // leave an empty name.
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return std::string(url);
  host.resize(host.size() - suffix.size());
  std::string out = std::string(scheme) + "://" + host;
  if (end != std::string_view::npos) out += rest.substr(end);
  return out;
}

}  // namespace qrl::cdp
