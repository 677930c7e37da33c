#pragma once
// Settings of the Pureplay Accessory link.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/config.hpp"
#include "skelder/net.hpp"

namespace brivane::pureplay::accessory {

using skelder::config::ConfigError;

// The Accessory API's address when the settings name none.
inline constexpr std::string_view kDefaultAddress = "127.0.0.1:9770";

struct Config {
  // "ip:port" of the game's Accessory API. Always written: null when unset.
  std::optional<std::string> address;
  // A pairing-token file of this link's own, in place of the process-wide
  // token store. Never read from or written to the settings: settings that
  // come from the document have none.
  std::optional<std::filesystem::path> token_file;

  // The address, or the default when unset. Numeric addresses only: an IPv4
  // address or a bracketed IPv6 address, a colon and a port. Anything else
  // is "address: must be ip:port, e.g. 127.0.0.1:9770".
  std::expected<skelder::net::SocketAddr, ConfigError> addr() const;
  // Fails as addr() does.
  std::expected<void, ConfigError> validate() const;
  // A new connection is needed when the addresses, each as addr() reads it,
  // differ (two that do not parse count as equal) or the token files differ.
  bool restart_needed(const Config& next) const;
  // An empty address text.
  static Config example();

  // Equal address texts, and token files that are equal paths.
  bool operator==(const Config& other) const;
};

// Two paths with the same components: repeated separators, a trailing
// separator and "." after the first component make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brivane::pureplay::accessory

template <>
struct skelder::json::RecordInfo<brivane::pureplay::accessory::Config> {
  using T = brivane::pureplay::accessory::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, NullNone>("address", &T::address)
  );
};

static_assert(skelder::config::DriverConfig<brivane::pureplay::accessory::Config>);
