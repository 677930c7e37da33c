/*
 * Describes the Open Connect server card to the generic runner through compile-time constants, the
 * hooks type and one function that derives the driver's description from the section.
 */
#pragma once
// The Open Connect server, which takes shots from launch-monitor programs,
// as a driver card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/openconnect_server_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "openconnect/server/session.hpp"

namespace brivane::actors::driver {

template <>
struct Kind<openconnect::server::session::Server>
    : KindDefaults<openconnect::server::session::Server, config::outputs::OpenConnectServerSection> {
  using Hooks = OpenConnectServerHooks;

  static constexpr std::string_view table = "openconnect_server";
  static constexpr auto sections = &config::BrivaneConfig::openconnect_server;
  static constexpr state::SourceKind source = state::SourceKind::OpenConnectServer;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;

  // `exclusive()` reads `fixed_flag` from this result, so what it returns for a section also
  // decides whether a replacement actor must wait for the old one to stop.
  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
