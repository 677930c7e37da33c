#pragma once
// Settings of the ExPutt driver: the device's address, or none to find the
// device by its beacon. The ExPutt section of the hub's settings holds the
// key beside its own ones.

#include <expected>
#include <optional>
#include <string>

#include "skelder/config.hpp"
#include "skelder/net.hpp"

namespace pennick::config {

using skelder::config::ConfigError;

// A plain IPv4 or IPv6 address text (no port, brackets or zone, nothing
// around it), with port 0 in the result.
std::optional<skelder::net::SocketAddr> parse_ip(std::string_view text);

struct Config {
  std::optional<std::string> address;  // kept as written; blank means none

  static Config example();

  // The address, trimmed and read as an IPv4 or IPv6 address (port 0 in
  // the result); none when unset or blank. An unreadable text is an error
  // on `address`.
  std::expected<std::optional<skelder::net::SocketAddr>, ConfigError> ip() const;

  // The error of `ip`, if any.
  std::expected<void, ConfigError> validate() const;
  // Whether `ip` differs: another address, an address added or removed, a
  // valid text turned invalid or the other way, or another invalid text.
  bool restart_needed(const Config& next) const;

  // Writes the set key into an open object.
  void serialize(skelder::json::Writer& w) const;

  bool operator==(const Config&) const = default;
};

}  // namespace pennick::config

template <>
struct skelder::json::RecordInfo<pennick::config::Config> {
  using T = pennick::config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address)
  );
};
