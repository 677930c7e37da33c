#pragma once
// The Garmin R10 as a driver card.

#include <chrono>
#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "dunmere/driver.hpp"

namespace brivane::actors::driver {

// The R10 card keeps every hook at its default.
struct R10Hooks : HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();
};

template <>
struct Kind<dunmere::driver::R10> : KindDefaults<dunmere::driver::R10, config::devices::R10Section> {
  using Hooks = R10Hooks;

  static constexpr std::string_view table = "r10";
  static constexpr auto sections = &config::BrivaneConfig::r10;
  static constexpr state::SourceKind source = state::SourceKind::R10;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;
  static constexpr std::chrono::milliseconds stop_wait = 6s;

  // The driver's own description (it holds the Bluetooth link).
  static skelder::driver::DriverInfo info(const Section& /*section*/) { return dunmere::driver::describe(); }
};

}  // namespace brivane::actors::driver
