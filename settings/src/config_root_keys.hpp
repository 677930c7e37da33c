#pragma once
// The root keys of the settings document as one field list, shared by the
// root's readers and writers: the 21 keys in their written order, each with
// the rule that decides whether a writer keeps it.

#include <string_view>
#include <tuple>

#include "brivane/config/root.hpp"
#include "skelder/config.hpp"

namespace brivane::config::root_keys {

namespace sj = skelder::json;

// Left out while the section says it is at its default.
struct OmitSectionDefault {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(sj::Writer& w, std::string_view key, const M& m) {
    if (m.is_default()) return;
    w.key(key);
    C::write(w, m);
  }
};

// The simulation section is left out exactly when its own writer would write
// no key: mode on, altitude 0 in metres whatever its unit, 15 C, fairway, no
// auto-chip, no actor id.
inline bool simulation_is_default(const SimulationSection& s) {
  return s.mode == SimMode::On && s.altitude.as_meters() == 0.0 && s.temperature_c == 15.0 &&
         s.surface == SimSurface::Fairway && !s.auto_chip && !s.actor_id;
}

struct OmitSimulationDefault {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(sj::Writer& w, std::string_view key, const M& m) {
    if (simulation_is_default(m)) return;
    w.key(key);
    C::write(w, m);
  }
};

struct OmitGroupingDefault {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(sj::Writer& w, std::string_view key, const M& m) {
    if (m == ShotGrouping::BySet) return;
    w.key(key);
    C::write(w, m);
  }
};

struct Root {
  using T = BrivaneConfig;
  static constexpr std::string_view name = "BrivaneConfig";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("default_units", &T::default_units),
      sj::field<sj::Def, OmitSectionDefault>("skp", &T::skp),
      sj::field<sj::Opt, sj::OmitNone>("selected_golfer", &T::selected_golfer),
      sj::field<sj::Def, OmitGroupingDefault>("shot_grouping", &T::shot_grouping),
      sj::field<sj::Def, OmitSimulationDefault>("simulation", &T::simulation),
      sj::field<sj::Def, OmitSectionDefault>("replay", &T::replay),
      sj::field<sj::Def, OmitSectionDefault>("body_tracking", &T::body_tracking),
      sj::field<sj::Def, sj::OmitEmpty>("golfers", &T::golfers),
      sj::field<sj::Def, sj::OmitEmpty>("webserver", &T::webserver),
      sj::field<sj::Def, sj::OmitEmpty>("mevo", &T::mevo),
      sj::field<sj::Def, sj::OmitEmpty>("r10", &T::r10),
      sj::field<sj::Def, sj::OmitEmpty>("square", &T::square),
      sj::field<sj::Def, sj::OmitEmpty>("exputt", &T::exputt),
      sj::field<sj::Def, sj::OmitEmpty>("trackball", &T::trackball),
      sj::field<sj::Def, sj::OmitEmpty>("mock_monitor", &T::mock_monitor),
      sj::field<sj::Def, sj::OmitEmpty>("openconnect_server", &T::openconnect_server),
      sj::field<sj::Def, sj::OmitEmpty>("openconnect_client", &T::openconnect_client),
      sj::field<sj::Def, sj::OmitEmpty>("pureplay", &T::pureplay),
      sj::field<sj::Def, sj::OmitEmpty>("pureplay_accessory", &T::pureplay_accessory),
      sj::field<sj::Def, sj::OmitEmpty>("random_club", &T::random_club),
      sj::field<sj::Def, sj::OmitEmpty>("camera", &T::camera)
  );
};

// The older layout's nine keys; it is only ever read.
struct Legacy {
  using T = LegacyBrivaneConfig;
  static constexpr std::string_view name = "LegacyBrivaneConfig";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("default_units", &T::default_units),
      sj::field<sj::Def, sj::Always>("chipping_clubs", &T::chipping_clubs),
      sj::field<sj::Def, sj::Always>("putting_clubs", &T::putting_clubs),
      sj::field<sj::Def, sj::Always>("simulation", &T::simulation),
      sj::field<sj::Opt, sj::OmitNone>("webserver", &T::webserver),
      sj::field<sj::Def, sj::Always>("mevo", &T::mevo),
      sj::field<sj::Def, sj::Always>("mock_monitor", &T::mock_monitor),
      sj::field<sj::Def, sj::Always>("gspro", &T::gspro),
      sj::field<sj::Def, sj::Always>("random_club", &T::random_club)
  );
};

// The four older keys the lenient reading takes itself.
inline constexpr std::string_view kGspro = "gspro";
inline constexpr std::string_view kChippingClubs = "chipping_clubs";
inline constexpr std::string_view kPuttingClubs = "putting_clubs";
inline constexpr std::string_view kPlayer = "player";

inline bool is_older_key(std::string_view key) {
  return key == kGspro || key == kChippingClubs || key == kPuttingClubs || key == kPlayer;
}

inline bool is_root_key(std::string_view key) {
  return brivane::config::detail::find_field<Root>(key) != brivane::config::detail::field_count<Root>;
}

}  // namespace brivane::config::root_keys
