/*
 * Turns the configuration into the list of actors to run. walk checks each section of a kind and
 * stores a Candidate, whose actor is not yet made. resolve_actors then drops the turned-off cards
 * and makes the rest, either through the maker set by set_actor_maker or through kind_actor. The
 * maker is process-wide state behind a mutex.
 */
#include "brivane/app/actors/resolve.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "brivane/address.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/random_club.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/loose.hpp"
#include "skelder/log.hpp"
#include "skelder/net.hpp"

namespace brivane::actors {
namespace {

namespace devices = config::devices;
namespace outputs = config::outputs;

// The reader's text for a bind that is no socket address.
constexpr std::string_view kBadSocketAddress = "invalid socket address syntax";

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kResolveLogTarget); }

// --- The actors of the kinds -------------------------------------------------

// The actor of one section, or null when its kind has no actor in this build.
// Each kind's actor slots in here as it arrives: the web server (made from the
// bind address), the camera and the driver kinds other than the mock monitor.
template <class Section>
std::shared_ptr<Actor> kind_actor(const Section& section) {
  // The choice is made at compile time, so each factory call is compiled only for the section type
  // it accepts.
  if constexpr (std::is_same_v<Section, config::WebserverSection>) {
    // The bind was checked before the actor is made.
    return std::make_shared<web::WebActor>(*skelder::net::SocketAddr::parse(section.bind));
  } else if constexpr (std::is_same_v<Section, devices::MockMonitorSection>) {
    return make_mock_monitor_actor(section);
  } else if constexpr (std::is_same_v<Section, devices::MevoSection>) {
    return make_mevo_actor(section);
  } else if constexpr (std::is_same_v<Section, devices::R10Section>) {
    return make_r10_actor(section);
  } else if constexpr (std::is_same_v<Section, devices::SquareSection>) {
    return make_square_actor(section);
  } else if constexpr (std::is_same_v<Section, devices::ExPuttSection>) {
    return make_exputt_actor(section);
  } else if constexpr (std::is_same_v<Section, devices::TrackballSection>) {
    return make_trackball_actor(section);
  } else if constexpr (std::is_same_v<Section, outputs::OpenConnectServerSection>) {
    return make_openconnect_server_actor(section);
  } else if constexpr (std::is_same_v<Section, outputs::OpenConnectClientSection>) {
    return make_openconnect_client_actor(section);
  } else if constexpr (std::is_same_v<Section, outputs::PureplaySection>) {
    return make_pureplay_actor(section);
  } else if constexpr (std::is_same_v<Section, config::CameraSection>) {
    return make_camera_actor(section);
  } else if constexpr (std::is_same_v<Section, outputs::PureplayAccessorySection>) {
    return make_pureplay_accessory_actor(section);
  } else if constexpr (std::is_same_v<Section, outputs::RandomClubSection>) {
    return std::make_shared<RandomClubActor>();
  } else {
    // An unmatched section type compiles to null, which resolve_actors logs and skips.
    return nullptr;
  }
}

// A function-local static is initialised on first use, and C++ makes that initialisation
// thread-safe, so the order of static construction does not matter.
std::mutex& maker_mutex() {
  static std::mutex m;
  return m;
}

// Hands out a plain reference, so callers must hold maker_mutex while they use it.
ActorMaker& maker_slot() {
  static ActorMaker maker;
  return maker;
}

// Returns a copy made under the lock, so the maker itself runs unlocked and may call
// set_actor_maker without a deadlock.
ActorMaker current_maker() {
  std::lock_guard lock(maker_mutex());
  return maker_slot();
}

// --- The walk ---------------------------------------------------------------

// One section that passed its checks; its actor is made only when the card
// is turned on.
struct Candidate {
  std::string card_key;
  std::string name;
  // Owns a copy of the section, so it does not depend on the configuration still being there when
  // it is called.
  std::function<std::shared_ptr<Actor>()> make;
};

// The section's checks: false when it yields no actor. Warnings are logged
// here, for turned-off sections too.
template <class Section>
bool check_section(const std::string& card_key, const Section& section) {
  if constexpr (std::is_same_v<Section, config::WebserverSection>) {
    // kind_actor dereferences the same parse without a test, so a section with a bad bind must be
    // refused here.
    if (!skelder::net::SocketAddr::parse(section.bind)) {
      std::string line = "webserver '";
      line.append(card_key).append("': invalid bind address '").append(section.bind).append("': ");
      line.append(kBadSocketAddress);
      logger()->warn("{}", line);
      return false;
    }
  } else if constexpr (std::is_same_v<Section, devices::MevoSection>) {
    // Just a warning: the section still yields an actor.
    if (auto warning = devices::launch_only_spin_warning(card_key, section)) logger()->warn("{}", *warning);
  } else if constexpr (std::is_same_v<Section, config::CameraSection>) {
    // A bad video mode is logged, but the camera still falls through to true and gets its actor.
    if (auto error = config::rules::video_mode_error(section.mode)) {
      std::string line = "camera '";
      line.append(card_key).append("': ").append(*error);
      logger()->warn("{}", line);
    }
  }
  return true;
}

template <class Map>
void walk(std::vector<Candidate>& out, std::string_view kind, const Map& sections) {
  // Sorts pointers rather than sections, which avoids copying them; they stay valid because the
  // map is not changed meanwhile.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(sections.size());
  for (const auto& entry : sections) entries.push_back(&entry);
  // Orders the entries by id, so neither the log nor the result depends on the map's own order.
  std::ranges::sort(entries, records::IndexLess{}, [](const auto* e) -> std::string_view { return e->first; });
  for (const auto* entry : entries) {
    auto key = config::rules::card_key(kind, entry->first);
    // A refused section never becomes a candidate, so a custom maker is not asked about it either.
    if (!check_section(key, entry->second)) continue;
    out.push_back(Candidate{std::move(key), entry->second.name,
                            [section = entry->second]() { return kind_actor(section); }});
  }
}

}  // namespace

std::vector<ResolvedActor> resolve_actors(const config::BrivaneConfig& c) {
  // The order of these calls is the order of the returned actors, as later steps drop entries but
  // do not move them.
  std::vector<Candidate> candidates;
  walk(candidates, "webserver", c.webserver);
  walk(candidates, "mevo", c.mevo);
  walk(candidates, "r10", c.r10);
  walk(candidates, "square", c.square);
  walk(candidates, "exputt", c.exputt);
  walk(candidates, "trackball", c.trackball);
  walk(candidates, "mock_monitor", c.mock_monitor);
  walk(candidates, "openconnect_server", c.openconnect_server);
  walk(candidates, "openconnect_client", c.openconnect_client);
  walk(candidates, "pureplay", c.pureplay);
  walk(candidates, "pureplay_accessory", c.pureplay_accessory);
  walk(candidates, "random_club", c.random_club);
  walk(candidates, "camera", c.camera);

  // Web server sections are never among the turned-off cards.
  const auto disabled = config::rules::disabled_actors(c);
  // Fetched once, so a maker set during the loop does not affect this result.
  const auto maker = current_maker();
  std::vector<ResolvedActor> resolved;
  resolved.reserve(candidates.size());
  for (auto& candidate : candidates) {
    // Comes after the checks and before the actor is made: a turned-off card has its warnings
    // logged but no actor built.
    if (std::ranges::find(disabled, candidate.card_key) != disabled.end()) continue;
    // A set maker replaces the built-in factories for all kinds and sees just the card key, not
    // the section.
    auto actor = maker ? maker(candidate.card_key) : candidate.make();
    // Null may come from either source; the card is left out and the remaining ones go on.
    if (!actor) {
      std::string line = "'";
      line.append(candidate.card_key).append("': this kind of card is not available in this build");
      logger()->info("{}", line);
      continue;
    }
    // The key is moved last because the search, the maker and the log line above still read it.
    resolved.push_back(ResolvedActor{std::move(candidate.card_key), std::move(candidate.name), std::move(actor)});
  }
  return resolved;
}

// Takes effect at the next resolve_actors call; an empty maker brings back the built-in factories.
void set_actor_maker(ActorMaker maker) {
  std::lock_guard lock(maker_mutex());
  maker_slot() = std::move(maker);
}

}  // namespace brivane::actors
