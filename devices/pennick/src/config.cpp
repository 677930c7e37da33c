/*
 * Reads the configured device address and tells a blank one, which means discovery, from a wrong
 * one, which is an error.
 */
#include "pennick/config.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

#include "brivane/loose.hpp"

namespace pennick::config {

using skelder::net::SocketAddr;

std::optional<SocketAddr> parse_ip(std::string_view text) {
  // inet_pton reads up to a NUL; a text holding one is no address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string t(text);
  if (std::array<std::uint8_t, 4> v4{}; ::inet_pton(AF_INET, t.c_str(), v4.data()) == 1) {
    return SocketAddr::v4(v4, 0);
  }
  if (std::array<std::uint8_t, 16> v6{}; ::inet_pton(AF_INET6, t.c_str(), v6.data()) == 1) {
    return SocketAddr::v6(v6, 0);
  }
  return std::nullopt;
}

Config Config::example() {
  Config c;
  c.address = "";
  return c;
}

// Three outcomes: an address, nothing when it is unset or blank, or an error that names the field
// and quotes the trimmed text.
std::expected<std::optional<SocketAddr>, ConfigError> Config::ip() const {
  if (!address) return std::nullopt;
  const std::string_view trimmed = brivane::records::trim_white(*address);
  if (trimmed.empty()) return std::nullopt;
  if (auto a = parse_ip(trimmed)) return a;
  std::string message(1, '"');
  message += trimmed;
  message += "\" is not an IP address; leave it blank to find the device on the network";
  return std::unexpected(ConfigError::of_field("address", std::move(message)));
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto a = ip(); !a) return std::unexpected(std::move(a.error()));
  return {};
}

// Compares the parsed results, not the texts, so added spaces around the same address, or unset
// changed to blanks, need no restart.
bool Config::restart_needed(const Config& next) const { return ip() != next.ip(); }

void Config::serialize(skelder::json::Writer& w) const { skelder::json::Codec<Config>::write_members(w, *this); }

}  // namespace pennick::config
