#include <algorithm>
#include <vector>

#include "pureplay/accessory_config.hpp"
#include "pureplay/connect_config.hpp"

namespace brivane::pureplay {

namespace {

// The text, or the fallback when unset, as a numeric socket address.
std::expected<skelder::net::SocketAddr, skelder::config::ConfigError> parse_addr(
    const std::optional<std::string>& text, std::string_view fallback, const char* message) {
  if (auto a = skelder::net::SocketAddr::parse(text ? std::string_view(*text) : fallback)) return *a;
  return std::unexpected(skelder::config::ConfigError::of_field("address", message));
}

// The components of a path: "/" for a leading separator, then the parts
// between separators, leaving out empty parts and every "." but a leading one.
std::vector<std::string_view> components(const std::filesystem::path& p) {
  const std::string_view s = p.native();
  std::vector<std::string_view> out;
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  for (std::size_t i = 0; i <= s.size();) {
    const std::size_t end = std::min(s.find('/', i), s.size());
    const std::string_view part = s.substr(i, end - i);
    // A part that starts the text is the only "." kept.
    if (!part.empty() && (part != "." || i == 0)) out.push_back(part);
    i = end + 1;
  }
  return out;
}

}  // namespace

namespace connect {

std::expected<skelder::net::SocketAddr, ConfigError> Config::addr() const {
  return parse_addr(address, kDefaultAddress, "must be ip:port, e.g. 127.0.0.1:9760");
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto a = addr(); !a) return std::unexpected(std::move(a.error()));
  return {};
}

Config Config::example() { return Config{.address = ""}; }

}  // namespace connect

namespace accessory {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

std::expected<skelder::net::SocketAddr, ConfigError> Config::addr() const {
  return parse_addr(address, kDefaultAddress, "must be ip:port, e.g. 127.0.0.1:9770");
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto a = addr(); !a) return std::unexpected(std::move(a.error()));
  return {};
}

namespace {

bool same_token_file(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return !a && !b;
  return same_path(*a, *b);
}

}  // namespace

bool Config::restart_needed(const Config& next) const {
  const auto mine = addr();
  const auto theirs = next.addr();
  const bool same_address = mine.has_value() == theirs.has_value() && (!mine || *mine == *theirs);
  return !same_address || !same_token_file(token_file, next.token_file);
}

Config Config::example() { return Config{.address = "", .token_file = std::nullopt}; }

bool Config::operator==(const Config& other) const {
  return address == other.address && same_token_file(token_file, other.token_file);
}

}  // namespace accessory

}  // namespace brivane::pureplay
