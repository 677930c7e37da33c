/*
 * Gives the generic runner and driver actor a compile-time description of each simulator link. The
 * runner looks up `Kind<D>` for its driver type, builds the driver from the section, and passes
 * the description and shot source to the card's sink. The server and the accessory link name a
 * source kind and a shot source, while the two clients that send shots out name neither. What a
 * specialization does not state comes from `KindDefaults`, found by name hiding and not by virtual
 * calls.
 */
#pragma once
// The simulator links as driver cards: the Open Connect server that takes
// shots from launch-monitor programs, the Open Connect and Pureplay Connect
// clients that send the hub's shots to a simulator, and the Pureplay
// Accessory link that follows the game itself.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/openconnect_server_hooks.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/config/outputs.hpp"
#include "openconnect/client/session.hpp"
#include "brivane/app/actors/hooks/pureplay_accessory_hooks.hpp"
#include "openconnect/server/session.hpp"
#include "pureplay/accessory/session.hpp"
#include "pureplay/connect/session.hpp"

namespace brivane::actors::driver {

// --- openconnect_server --------------------------------------------------------

template <>
struct Kind<openconnect::server::session::Server>
    : KindDefaults<openconnect::server::session::Server, config::outputs::OpenConnectServerSection> {
  using Hooks = OpenConnectServerHooks;

  static constexpr std::string_view table = "openconnect_server";
  static constexpr auto sections = &config::BrivaneConfig::openconnect_server;
  // Differs from `device_source` below: this is the hub's own source kind for the card, while that
  // one is the optional shot source handed to the sink.
  static constexpr state::SourceKind source = state::SourceKind::OpenConnectServer;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;

  // Called while the runner borrows the shared section, and the result is kept by value, so it
  // outlives that borrow.
  static skelder::driver::DriverInfo info(const Section& section);
};

// --- openconnect_client --------------------------------------------------------

template <>
struct Kind<openconnect::client::session::Client>
    : KindDefaults<openconnect::client::session::Client, config::outputs::OpenConnectClientSection> {
  using Hooks = outputs::OutputHooks<Section>;

  static constexpr std::string_view table = "openconnect_client";
  // A pointer to member, so generic code can reach this kind's settings in any `BrivaneConfig`
  // object without naming the field.
  static constexpr auto sections = &config::BrivaneConfig::openconnect_client;
  static constexpr state::SourceKind source = state::SourceKind::None;
  // Not a launch monitor: its announcement names no shot source.
  static constexpr std::optional<skelder::types::Source> device_source = std::nullopt;

  static skelder::driver::DriverInfo info(const Section& section);
};

// --- pureplay --------------------------------------------------------------------

template <>
struct Kind<pureplay::connect::Connect> : KindDefaults<pureplay::connect::Connect, config::outputs::PureplaySection> {
  using Hooks = outputs::OutputHooks<Section>;

  static constexpr std::string_view table = "pureplay";
  static constexpr auto sections = &config::BrivaneConfig::pureplay;
  static constexpr state::SourceKind source = state::SourceKind::None;
  static constexpr std::optional<skelder::types::Source> device_source = std::nullopt;

  // A live settings change does not call this again: the runner swaps the section, passes
  // differing driver settings to `apply_config` and announces the card with the description it
  // already has.
  static skelder::driver::DriverInfo info(const Section& section);
};

// --- pureplay_accessory ------------------------------------------------------------

template <>
struct Kind<pureplay::accessory::Accessory>
    : KindDefaults<pureplay::accessory::Accessory, config::outputs::PureplayAccessorySection> {
  using Hooks = PureplayAccessoryHooks;

  static constexpr std::string_view table = "pureplay_accessory";
  static constexpr auto sections = &config::BrivaneConfig::pureplay_accessory;
  static constexpr state::SourceKind source = state::SourceKind::PureplayAccessory;
  // Virtual, where the Open Connect server above says Measured: both links name a shot source, but
  // not the same one.
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Virtual;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
