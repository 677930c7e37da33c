/*
 * Ties the ExPutt driver to its settings section, hooks and a fixed putting mode at compile time,
 * so the generic runner needs no branch for this card.
 */
#pragma once
// The ExPutt putting monitor as a driver card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/exputt_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "pennick/driver.hpp"

namespace brivane::actors::driver {

template <>
struct Kind<pennick::driver::ExPutt> : KindDefaults<pennick::driver::ExPutt, config::devices::ExPuttSection> {
  using Hooks = ExPuttHooks;

  static constexpr std::string_view table = "exputt";
  static constexpr auto sections = &config::BrivaneConfig::exputt;
  static constexpr state::SourceKind source = state::SourceKind::ExPutt;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;
  // Every shot of a putting monitor is a putt.
  static constexpr std::optional<skelder::types::Mode> held_mode = skelder::types::Mode::Putting;

  // The runner calls this once, as a run starts; a section taken later from the update slot is
  // announced with the same description, so changes here show only on the next run.
  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
