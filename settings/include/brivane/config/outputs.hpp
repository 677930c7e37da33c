#pragma once
// The settings sections of the simulator side: the Open Connect server
// (`openconnect_server`, a shot source), the Open Connect client
// (`openconnect_client`, an output), Pureplay Connect (`pureplay`, an
// output), the Pureplay Accessory link (`pureplay_accessory`, a shot source)
// and the random-club mock (`random_club`); and what the outputs ask of their
// sections (`OutputSection`).
//
// The drivers' settings stand right after `actor_id`. The outputs' monitor
// choices are written always (null in JSON when unset, left out of TOML), as
// are the club lists (an empty list too). A default-made section is what a
// table without keys reads as; `new_section()` is what a new card starts
// with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brivane/config/devices.hpp"
#include "openconnect/client_config.hpp"
#include "openconnect/server_config.hpp"
#include "pureplay/accessory_config.hpp"
#include "pureplay/connect_config.hpp"
#include "skelder/net.hpp"
#include "skelder/types.hpp"

namespace brivane::config::outputs {

using skelder::types::Club;
using skelder::types::Mode;

// Which of the game's shots a Pureplay Accessory card takes.
enum class PureplayShots : std::uint8_t {
  Auto,          // every shot at this computer but the echo of one an output just sent
  FromPureplay,  // every shot at this computer
  FromBrivane,   // none
};

// The club lists an Open Connect client section takes when it is read
// without them: GW, SW, LW and PT. A new list at every call.
std::vector<Club> default_chipping_clubs();
std::vector<Club> default_putting_clubs();

struct OpenConnectServerSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  brivane::openconnect::server::Config driver;
  std::optional<double> impact_lead_s;

  // "Open Connect Server", listening on "0.0.0.0:921".
  static OpenConnectServerSection new_section();
  bool operator==(const OpenConnectServerSection&) const = default;
};

struct OpenConnectClientSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  // Its actor id stays empty here; driver_settings fills it in.
  brivane::openconnect::client::Config driver;
  // The actor id of the launch monitor whose shots of each type the output
  // takes; none: any launch monitor.
  std::optional<std::string> full_monitor;
  std::optional<std::string> chipping_monitor;
  std::optional<std::string> putting_monitor;
  std::vector<Club> chipping_clubs = default_chipping_clubs();
  std::vector<Club> putting_clubs = default_putting_clubs();

  // "GSPro", dialling "127.0.0.1:921".
  static OpenConnectClientSection new_section();

  // The shot type the club in play implies: none when both lists are empty;
  // else full without a club, putting for a putting club (looked up first),
  // chipping for a chipping club, full otherwise.
  std::optional<Mode> club_mode(std::optional<Club> club) const;

  // Whether a monitor choice names a Pureplay Accessory card.
  template <class Settings>
  bool routes_to_simulator(const Settings& settings) const;

  bool operator==(const OpenConnectClientSection&) const = default;
};

struct PureplaySection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  brivane::pureplay::connect::Config driver;
  std::optional<std::string> full_monitor;
  std::optional<std::string> chipping_monitor;
  std::optional<std::string> putting_monitor;

  // "Pureplay", dialling "127.0.0.1:9760".
  static PureplaySection new_section();

  template <class Settings>
  bool routes_to_simulator(const Settings& settings) const;

  bool operator==(const PureplaySection&) const = default;
};

struct PureplayAccessorySection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  // Its token file is never stored: unset in every section read.
  brivane::pureplay::accessory::Config driver;
  PureplayShots shots = PureplayShots::Auto;
  std::optional<double> impact_lead_s;

  // "Pureplay Accessory", dialling "127.0.0.1:9770".
  static PureplayAccessorySection new_section();
  bool operator==(const PureplayAccessorySection&) const = default;
};

// The random-club mock's section: the common keys only; any other key is
// passed over unread.
struct RandomClubSection {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;

  bool operator==(const RandomClubSection&) const = default;
};

// The refusal of a save whose output takes shots from a Pureplay Accessory
// card.
inline constexpr std::string_view kRoutesToSimulatorError = "An output can't take shots from Pureplay";

// The warning of an Open Connect client that takes putts from any device
// while an ExPutt is configured.
inline constexpr std::string_view kExPuttRoutingWarning =
    "an ExPutt is configured but the Putting Monitor is Any, so putts from every device are sent; set the Putting "
    "Monitor to the ExPutt";

// The card key of the section whose actor id is `actor_id`, searched in the
// card kinds that carry actor ids (those the settings type holds), ids in
// index order; none when no section has it.
template <class Settings>
std::optional<std::string> card_key_of_actor(const Settings& settings, std::string_view actor_id);

// Whether a monitor choice names a Pureplay Accessory card: the choice is
// turned into the card key of the section with that actor id when there is
// one, and the result tested for the prefix "pureplay_accessory." (the card
// need not exist). An unset choice names none.
bool names_accessory_card(std::string_view card_key_or_choice);

template <class Settings>
bool routed_to_simulator(const Settings& settings, const std::optional<std::string>& choice) {
  if (!choice) return false;
  if (auto key = card_key_of_actor(settings, *choice)) return names_accessory_card(*key);
  return names_accessory_card(*choice);
}

// The routing of one output: the launch monitor for full shots, chipping and
// putting; none: any launch monitor.
struct Routing {
  std::optional<std::string> full;
  std::optional<std::string> chipping;
  std::optional<std::string> putting;
  bool operator==(const Routing&) const = default;
};

// What an output does with the mode of a club selection: keep the
// selection's own, or hold the given one (none: no mode).
struct HeldMode {
  bool keep = true;
  std::optional<Mode> mode;

  static HeldMode keep_selection() { return {}; }
  static HeldMode hold(std::optional<Mode> m) { return {false, m}; }
  bool operator==(const HeldMode&) const = default;
};

// What the output implementation asks of its section, made concrete for
// PureplaySection and OpenConnectClientSection.
template <class S>
struct OutputSection;

template <>
struct OutputSection<PureplaySection> {
  static Routing routing(const PureplaySection& s) { return {s.full_monitor, s.chipping_monitor, s.putting_monitor}; }
  // The address of the Pureplay Connect settings (its default when unset);
  // none when it is no ip:port.
  static std::optional<skelder::net::SocketAddr> sim_addr(const PureplaySection& s);
  static std::uint32_t shot_number(const skelder::types::RawFrame&, std::uint32_t count) { return count; }
  template <class Settings>
  static std::optional<std::string> routing_warning(const PureplaySection&, const Settings&) {
    return std::nullopt;
  }
  static HeldMode held_mode(const PureplaySection&, std::optional<Club>) { return HeldMode::keep_selection(); }
};

template <>
struct OutputSection<OpenConnectClientSection> {
  static Routing routing(const OpenConnectClientSection& s) {
    return {s.full_monitor, s.chipping_monitor, s.putting_monitor};
  }
  static std::optional<skelder::net::SocketAddr> sim_addr(const OpenConnectClientSection& s);
  // The ShotNumber of the Open Connect shot message the frame holds (only
  // white space may follow it), else the count.
  static std::uint32_t shot_number(const skelder::types::RawFrame& frame, std::uint32_t count);
  // The ExPutt warning when the putting monitor is Any and the settings hold
  // an ExPutt section, enabled or not.
  template <class Settings>
  static std::optional<std::string> routing_warning(const OpenConnectClientSection& s, const Settings& settings) {
    if (!s.putting_monitor && !settings.exputt.empty()) return std::string(kExPuttRoutingWarning);
    return std::nullopt;
  }
  // No club: no mode; else the section's club_mode.
  static HeldMode held_mode(const OpenConnectClientSection& s, std::optional<Club> club) {
    if (!club) return HeldMode::hold(std::nullopt);
    return HeldMode::hold(s.club_mode(club));
  }
};

// The address of a card for the address rules: none or blank means the
// kind's default.
std::optional<std::string> card_address(const OpenConnectServerSection& s);
std::optional<std::string> card_address(const OpenConnectClientSection& s);
std::optional<std::string> card_address(const PureplaySection& s);
std::optional<std::string> card_address(const PureplayAccessorySection& s);

// --- Templates ------------------------------------------------------------------

namespace detail {

template <class Map>
void find_actor(std::optional<std::string>& found, std::string_view kind, const Map& sections, std::string_view actor_id) {
  if (found) return;
  const std::string* best = nullptr;
  for (const auto& [id, section] : sections) {
    if (section.actor_id && *section.actor_id == actor_id && (!best || records::IndexLess{}(id, *best))) best = &id;
  }
  if (best) found = std::string(kind) + "." + *best;
}

}  // namespace detail

template <class Settings>
std::optional<std::string> card_key_of_actor(const Settings& s, std::string_view actor_id) {
  std::optional<std::string> found;
  if constexpr (requires { s.mevo; }) detail::find_actor(found, "mevo", s.mevo, actor_id);
  if constexpr (requires { s.r10; }) detail::find_actor(found, "r10", s.r10, actor_id);
  if constexpr (requires { s.square; }) detail::find_actor(found, "square", s.square, actor_id);
  if constexpr (requires { s.exputt; }) detail::find_actor(found, "exputt", s.exputt, actor_id);
  if constexpr (requires { s.trackball; }) detail::find_actor(found, "trackball", s.trackball, actor_id);
  if constexpr (requires { s.mock_monitor; }) detail::find_actor(found, "mock_monitor", s.mock_monitor, actor_id);
  if constexpr (requires { s.openconnect_server; })
    detail::find_actor(found, "openconnect_server", s.openconnect_server, actor_id);
  if constexpr (requires { s.openconnect_client; })
    detail::find_actor(found, "openconnect_client", s.openconnect_client, actor_id);
  if constexpr (requires { s.pureplay; }) detail::find_actor(found, "pureplay", s.pureplay, actor_id);
  if constexpr (requires { s.pureplay_accessory; })
    detail::find_actor(found, "pureplay_accessory", s.pureplay_accessory, actor_id);
  if constexpr (requires { s.random_club; }) detail::find_actor(found, "random_club", s.random_club, actor_id);
  return found;
}

template <class Settings>
bool OpenConnectClientSection::routes_to_simulator(const Settings& settings) const {
  return routed_to_simulator(settings, full_monitor) || routed_to_simulator(settings, chipping_monitor) ||
         routed_to_simulator(settings, putting_monitor);
}

template <class Settings>
bool PureplaySection::routes_to_simulator(const Settings& settings) const {
  return routed_to_simulator(settings, full_monitor) || routed_to_simulator(settings, chipping_monitor) ||
         routed_to_simulator(settings, putting_monitor);
}

}  // namespace brivane::config::outputs

// --- Declared keys -------------------------------------------------------------

namespace skelder::json {

template <>
struct EnumInfo<brivane::config::outputs::PureplayShots> {
  static constexpr std::string_view name = "PureplayShots";
  static constexpr std::array<std::string_view, 3> texts{"auto", "from_pureplay", "from_brivane"};
};

template <>
struct RecordInfo<brivane::config::outputs::RandomClubSection> {
  using T = brivane::config::outputs::RandomClubSection;
  static constexpr std::string_view name = "RandomClubSection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T));
};

}  // namespace skelder::json

namespace brivane::config {

#define BRIVANE_MONITOR_KEYS(T)                                                                      \
  skelder::json::field<skelder::json::Opt, skelder::json::NullNone>("full_monitor", &T::full_monitor), \
      skelder::json::field<skelder::json::Opt, skelder::json::NullNone>("chipping_monitor", &T::chipping_monitor), \
      skelder::json::field<skelder::json::Opt, skelder::json::NullNone>("putting_monitor", &T::putting_monitor)

template <>
struct SectionInfo<outputs::OpenConnectServerSection> {
  using T = outputs::OpenConnectServerSection;
  static constexpr std::string_view name = "OpenConnectServerSection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), embedded(&T::driver), BRIVANE_IMPACT_LEAD_KEY(T));
};

template <>
struct SectionInfo<outputs::OpenConnectClientSection> {
  using T = outputs::OpenConnectClientSection;
  static constexpr std::string_view name = "OpenConnectClientSection";
  static constexpr auto fields = field_list(
      BRIVANE_COMMON_SECTION_KEYS(T), embedded(&T::driver), BRIVANE_MONITOR_KEYS(T),
      skelder::json::field<skelder::json::Def, skelder::json::Always>("chipping_clubs", &T::chipping_clubs),
      skelder::json::field<skelder::json::Def, skelder::json::Always>("putting_clubs", &T::putting_clubs));
};

template <>
struct SectionInfo<outputs::PureplaySection> {
  using T = outputs::PureplaySection;
  static constexpr std::string_view name = "PureplaySection";
  static constexpr auto fields = field_list(BRIVANE_COMMON_SECTION_KEYS(T), embedded(&T::driver), BRIVANE_MONITOR_KEYS(T));
};

template <>
struct SectionInfo<outputs::PureplayAccessorySection> {
  using T = outputs::PureplayAccessorySection;
  static constexpr std::string_view name = "PureplayAccessorySection";
  static constexpr auto fields = field_list(
      BRIVANE_COMMON_SECTION_KEYS(T), embedded(&T::driver),
      skelder::json::field<skelder::json::Def, skelder::json::OmitIfDefaultOf<&T::shots>>("shots", &T::shots),
      BRIVANE_IMPACT_LEAD_KEY(T));
};

#undef BRIVANE_MONITOR_KEYS

// The output sections are read in config_outputs.cpp.
template <>
struct DocumentReader<outputs::OpenConnectServerSection> : ReadInOneUnit<outputs::OpenConnectServerSection> {};
template <>
struct DocumentReader<outputs::OpenConnectClientSection> : ReadInOneUnit<outputs::OpenConnectClientSection> {};
template <>
struct DocumentReader<outputs::PureplaySection> : ReadInOneUnit<outputs::PureplaySection> {};
template <>
struct DocumentReader<outputs::PureplayAccessorySection> : ReadInOneUnit<outputs::PureplayAccessorySection> {};
extern template struct ReadInOneUnit<outputs::OpenConnectServerSection>;
extern template struct ReadInOneUnit<outputs::OpenConnectClientSection>;
extern template struct ReadInOneUnit<outputs::PureplaySection>;
extern template struct ReadInOneUnit<outputs::PureplayAccessorySection>;

BRIVANE_HELD_DRIVER(outputs::OpenConnectServerSection, brivane::openconnect::server::Config);
BRIVANE_HELD_DRIVER(outputs::PureplaySection, brivane::pureplay::connect::Config);
BRIVANE_HELD_DRIVER(outputs::PureplayAccessorySection, brivane::pureplay::accessory::Config);

// The client's own actor id is the section's (empty without one); the
// address is copied as it is.
template <>
struct DeviceSection<outputs::OpenConnectClientSection> {
  using Driver = brivane::openconnect::client::Config;
  static const Driver& held(const outputs::OpenConnectClientSection& s) { return s.driver; }
  static Driver driver_settings(const outputs::OpenConnectClientSection& s) {
    Driver d;
    d.address = s.driver.address;
    d.actor_id = s.actor_id.value_or(std::string());
    return d;
  }
};

}  // namespace brivane::config
