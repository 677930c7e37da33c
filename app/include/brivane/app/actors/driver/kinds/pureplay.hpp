/*
 * Describes the Pureplay Connect card to the generic runner as an output: it has its own section
 * and hooks but no shot source.
 */
#pragma once
// Pureplay Connect, which sends the hub's shots to the game, as a driver
// card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "pureplay/connect/session.hpp"

namespace brivane::actors::driver {

template <>
struct Kind<pureplay::connect::Connect> : KindDefaults<pureplay::connect::Connect, config::outputs::PureplaySection> {
  using Hooks = outputs::OutputHooks<Section>;

  static constexpr std::string_view table = "pureplay";
  static constexpr auto sections = &config::BrivaneConfig::pureplay;
  static constexpr state::SourceKind source = state::SourceKind::None;
  // Empty rather than left out: the runner passes `K::device_source` to the sink for every kind,
  // and `KindDefaults` has no such member to fall back on.
  static constexpr std::optional<skelder::types::Source> device_source = std::nullopt;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
