#pragma once
// The launch monitors as driver cards: the WiFi radar (Mevo, Mevo+ and Xi),
// the Garmin R10, the Square Golf Omni, the ExPutt putting monitor and the
// trackball.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/hooks/exputt_hooks.hpp"
#include "brivane/app/actors/hooks/mevo_hooks.hpp"
#include "brivane/config/devices.hpp"
#include "dunmere/driver.hpp"
#include "morvel/driver.hpp"
#include "pennick/driver.hpp"
#include "quenby/driver.hpp"
#include "rolvast/driver.hpp"

namespace brivane::actors::driver {

// --- mevo ----------------------------------------------------------------------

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

// --- r10 -----------------------------------------------------------------------

// The R10 card keeps every hook at its default.
struct R10Hooks : HookDefaults {};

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

// --- square --------------------------------------------------------------------

// The Omni card keeps every hook at its default.
struct SquareHooks : HookDefaults {};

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

// --- exputt --------------------------------------------------------------------

template <>
struct Kind<pennick::driver::ExPutt> : KindDefaults<pennick::driver::ExPutt, config::devices::ExPuttSection> {
  using Hooks = ExPuttHooks;

  static constexpr std::string_view table = "exputt";
  static constexpr auto sections = &config::BrivaneConfig::exputt;
  static constexpr state::SourceKind source = state::SourceKind::ExPutt;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Measured;
  // Every shot of a putting monitor is a putt.
  static constexpr std::optional<skelder::types::Mode> held_mode = skelder::types::Mode::Putting;

  static skelder::driver::DriverInfo info(const Section& section);
};

// --- trackball -----------------------------------------------------------------

// The trackball card keeps every hook at its default.
struct TrackballHooks : HookDefaults {};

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
