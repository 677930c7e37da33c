#pragma once
// Settings of the Open Connect client, the hub's link to a simulator's Open
// Connect listener.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/config.hpp"
#include "skelder/net.hpp"

namespace brivane::openconnect::client {

using skelder::config::ConfigError;

// The simulator's address when the settings name none.
inline constexpr std::string_view kDefaultAddress = "127.0.0.1:921";

struct Config {
  // "ip:port" of the simulator; the only key of the settings text, written
  // only when set.
  std::optional<std::string> address;
  // The bus actor id under which the client registers its connections. Never
  // read from or written to the settings text: the card fills it in from its
  // own actor id (empty when it has none).
  std::string actor_id;

  // The address, or the default when unset. Numeric addresses only: an IPv4
  // address or a bracketed IPv6 address, a colon and a port. Anything else
  // is "address: must be ip:port, e.g. 127.0.0.1:921".
  std::expected<skelder::net::SocketAddr, ConfigError> addr() const;
  // Fails as addr() does.
  std::expected<void, ConfigError> validate() const;
  // An empty address text and an empty actor id.
  static Config example();

  bool operator==(const Config&) const = default;
};

}  // namespace brivane::openconnect::client

template <>
struct skelder::json::RecordInfo<brivane::openconnect::client::Config> {
  using T = brivane::openconnect::client::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address)
  );
};

static_assert(skelder::config::DriverConfig<brivane::openconnect::client::Config>);
