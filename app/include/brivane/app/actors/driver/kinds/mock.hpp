#pragma once
// The mock monitor as a driver card.

#include <expected>
#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "skelder/mock.hpp"

namespace brivane::actors::driver {

// The mock monitor's hooks: every operation keeps its default.
struct MockHooks : HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();
};

template <>
struct Kind<skelder::mock::MockDriver> : KindDefaults<skelder::mock::MockDriver, config::devices::MockMonitorSection> {
  using Hooks = MockHooks;

  static constexpr std::string_view table = "mock_monitor";
  static constexpr auto sections = &config::BrivaneConfig::mock_monitor;
  static constexpr state::SourceKind source = state::SourceKind::MockMonitor;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Virtual;
  // The simulated monitor's calls only compute and report; a connect's
  // waits go through its host, which wakes the readers first.
  static constexpr bool calls_wait = false;

  static skelder::driver::DriverInfo info(const Section& section);

  // The mock has no hints operation: its session takes the hints' mode
  // (full when they name none).
  static std::expected<void, skelder::mock::MockError> give_hints(skelder::mock::MockSession& session,
                                                                  const skelder::driver::TurnHints& hints,
                                                                  skelder::driver::events::Events& events) {
    session.set_mode(hints.mode.value_or(skelder::types::Mode::Full));
    return session.hints(hints, events);
  }
};

}  // namespace brivane::actors::driver
