#pragma once
// The trackball (Linux input devices) as a driver card.

#include <chrono>
#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "rolvast/driver.hpp"

namespace brivane::actors::driver {

// The trackball card keeps every hook at its default.
struct TrackballHooks : HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();
};

template <>
struct Kind<rolvast::driver::Rolvast> : KindDefaults<rolvast::driver::Rolvast, config::devices::TrackballSection> {
  using Hooks = TrackballHooks;

  static constexpr std::string_view table = "trackball";
  static constexpr auto sections = &config::BrivaneConfig::trackball;
  static constexpr state::SourceKind source = state::SourceKind::Trackball;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Virtual;
  static constexpr std::chrono::milliseconds stop_wait = 1s;

  // Holds its input device only while it takes it for exclusive use.
  static skelder::driver::DriverInfo info(const Section& section);
};

}  // namespace brivane::actors::driver
