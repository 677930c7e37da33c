#pragma once
// Settings of the Pureplay Connect output.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/config.hpp"
#include "skelder/net.hpp"

namespace brivane::pureplay::connect {

using skelder::config::ConfigError;

// Pureplay's address when the settings name none.
inline constexpr std::string_view kDefaultAddress = "127.0.0.1:9760";

struct Config {
  // "ip:port" of Pureplay; written only when set.
  std::optional<std::string> address;

  // The address, or the default when unset. Numeric addresses only: an IPv4
  // address or a bracketed IPv6 address, a colon and a port. Anything else
  // is "address: must be ip:port, e.g. 127.0.0.1:9760".
  std::expected<skelder::net::SocketAddr, ConfigError> addr() const;
  // Fails as addr() does.
  std::expected<void, ConfigError> validate() const;
  // An empty address text.
  static Config example();

  bool operator==(const Config&) const = default;
};

}  // namespace brivane::pureplay::connect

template <>
struct skelder::json::RecordInfo<brivane::pureplay::connect::Config> {
  using T = brivane::pureplay::connect::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address)
  );
};

static_assert(skelder::config::DriverConfig<brivane::pureplay::connect::Config>);
