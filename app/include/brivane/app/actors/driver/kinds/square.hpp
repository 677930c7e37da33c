#pragma once
// The Square Golf Omni as a driver card.

#include <chrono>
#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "quenby/driver.hpp"

namespace brivane::actors::driver {

// The Omni card keeps every hook at its default.
struct SquareHooks : HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();
};

template <>
struct Kind<quenby::driver::Omni> : KindDefaults<quenby::driver::Omni, config::devices::SquareSection> {
  using Hooks = SquareHooks;

  static constexpr std::string_view table = "square";
  static constexpr auto sections = &config::BrivaneConfig::square;
  static constexpr state::SourceKind source = state::SourceKind::Square;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;
  static constexpr std::chrono::milliseconds stop_wait = 6s;
  static constexpr bool battery_row = true;
  // Any change of an Omni setting restarts the card, without checking the
  // settings first.
  static constexpr bool validates_changes = false;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
