#pragma once
// The WiFi radar (Mevo, Mevo+ and Xi) as a driver card.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/mevo_hooks.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "morvel/driver.hpp"

namespace brivane::actors::driver {

// A radar frame counted by bytes in a shot window: the camera and raw
// tracking messages, whose labels begin with their type D9, EC or EE.
bool mevo_bulk_frame(const skelder::types::RawFrame& frame);

template <>
struct Kind<morvel::driver::Mevo> : KindDefaults<morvel::driver::Mevo, config::devices::MevoSection> {
  using Hooks = MevoHooks;

  static constexpr std::string_view table = "mevo";
  static constexpr auto sections = &config::BrivaneConfig::mevo;
  static constexpr state::SourceKind source = state::SourceKind::Mevo;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;
  static constexpr bool battery_row = true;

  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
