#pragma once
// The Open Connect client, which sends the hub's shots to a simulator, as a
// driver card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "openconnect/client/session.hpp"

namespace brivane::actors::driver {

template <>
struct Kind<openconnect::client::session::Client>
    : KindDefaults<openconnect::client::session::Client, config::outputs::OpenConnectClientSection> {
  using Hooks = outputs::OutputHooks<Section>;

  static constexpr std::string_view table = "openconnect_client";
  static constexpr auto sections = &config::BrivaneConfig::openconnect_client;
  static constexpr state::SourceKind source = state::SourceKind::None;
  // Not a launch monitor: its announcement names no shot source.
  static constexpr std::optional<skelder::types::Source> device_source = std::nullopt;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
