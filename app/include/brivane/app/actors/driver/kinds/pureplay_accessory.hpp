/*
 * Describes the Pureplay Accessory card to the generic runner, with its own hooks, section and
 * shot source kind.
 */
#pragma once
// The Pureplay Accessory link, which follows the game over its WebSocket
// API, as a driver card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/pureplay_accessory_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "pureplay/accessory/session.hpp"

namespace brivane::actors::driver {

// The inherited `calls_wait = true` means the runner opens no wake batch before calling this
// session, and the inherited `stop_wait` gives its thread 3 s to end; a member of the same name
// here would hide either.
template <>
struct Kind<pureplay::accessory::Accessory>
    : KindDefaults<pureplay::accessory::Accessory, config::outputs::PureplayAccessorySection> {
  using Hooks = PureplayAccessoryHooks;

  static constexpr std::string_view table = "pureplay_accessory";
  static constexpr auto sections = &config::BrivaneConfig::pureplay_accessory;
  static constexpr state::SourceKind source = state::SourceKind::PureplayAccessory;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Virtual;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
