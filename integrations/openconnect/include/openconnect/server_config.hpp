#pragma once
// Settings of the Open Connect server, which takes shots from an outside
// launch-monitor program as if the hub were the simulator.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/config.hpp"
#include "skelder/net.hpp"

namespace brivane::openconnect::server {

using skelder::config::ConfigError;

// The address listened on when the settings name none.
inline constexpr std::string_view kDefaultBind = "0.0.0.0:921";

struct Config {
  // "ip:port" to listen on; written only when set. Any change of the text
  // (unset and set count as different) needs a new driver.
  std::optional<std::string> bind;

  // The bind address, or the default when unset. Numeric addresses only;
  // anything else is "bind: must be ip:port, e.g. 0.0.0.0:921".
  std::expected<skelder::net::SocketAddr, ConfigError> addr() const;
  // Fails as addr() does.
  std::expected<void, ConfigError> validate() const;
  // An empty bind text.
  static Config example();

  bool operator==(const Config&) const = default;
};

}  // namespace brivane::openconnect::server

template <>
struct skelder::json::RecordInfo<brivane::openconnect::server::Config> {
  using T = brivane::openconnect::server::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("bind", &T::bind)
  );
};

static_assert(skelder::config::DriverConfig<brivane::openconnect::server::Config>);
