/*
 * Checks the client and server configs by parsing the one address each of them holds. Both go
 * through parse_addr and differ in field name, default and error text. validate() runs the same
 * parse as addr() and discards the address, so an unchanged config that validates also yields one.
 */
#include "openconnect/client_config.hpp"
#include "openconnect/server_config.hpp"

namespace brivane::openconnect {

namespace {

// The text, or the fallback when unset, as a numeric socket address.
std::expected<skelder::net::SocketAddr, skelder::config::ConfigError> parse_addr(
    const std::optional<std::string>& text, std::string_view fallback, const char* field, const char* message) {
  // The fallback stands in only for an absent text. Text that is present but does not parse is an
  // error of the named field and is not replaced by the default.
  if (auto a = skelder::net::SocketAddr::parse(text ? std::string_view(*text) : fallback)) return *a;
  return std::unexpected(skelder::config::ConfigError::of_field(field, message));
}

}  // namespace

namespace client {

std::expected<skelder::net::SocketAddr, ConfigError> Config::addr() const {
  return parse_addr(address, kDefaultAddress, "address", "must be ip:port, e.g. 127.0.0.1:921");
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto a = addr(); !a) return std::unexpected(std::move(a.error()));
  return {};
}

Config Config::example() { return Config{.address = "", .actor_id = ""}; }

}  // namespace client

namespace server {

std::expected<skelder::net::SocketAddr, ConfigError> Config::addr() const {
  return parse_addr(bind, kDefaultBind, "bind", "must be ip:port, e.g. 0.0.0.0:921");
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto a = addr(); !a) return std::unexpected(std::move(a.error()));
  return {};
}

Config Config::example() { return Config{.bind = ""}; }

}  // namespace server

}  // namespace brivane::openconnect
