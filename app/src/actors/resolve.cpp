#include "brivane/app/actors/resolve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "brivane/address.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/random_club.hpp"
#include "brivane/config/root.hpp"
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
    return nullptr;
  }
}

std::mutex& maker_mutex() {
  static std::mutex m;
  return m;
}

ActorMaker& maker_slot() {
  static ActorMaker maker;
  return maker;
}

ActorMaker current_maker() {
  std::lock_guard lock(maker_mutex());
  return maker_slot();
}

// --- Requested video modes ---------------------------------------------------

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Digits with one optional leading "+", within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number: sign, digits, fraction, exponent.
std::optional<double> read_rate(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool reads_as_exact_mode(std::string_view t) {
  const auto at = t.find('@');
  if (at == std::string_view::npos) return false;
  const auto size = t.substr(0, at);
  const auto rate = records::trim_white(t.substr(at + 1));
  // The first of "x", "X" and "×" (U+00D7).
  auto sep = size.find_first_of("xX");
  std::size_t sep_len = 1;
  if (const auto times = size.find("\xC3\x97"); times != std::string_view::npos && times < sep) {
    sep = times;
    sep_len = 2;
  }
  if (sep == std::string_view::npos) return false;
  const auto width = read_u32(records::trim_white(size.substr(0, sep)));
  const auto height = read_u32(records::trim_white(size.substr(sep + sep_len)));
  const auto fps = read_rate(rate);
  return width && height && fps && *width > 0 && *height > 0 && std::isfinite(*fps) && *fps > 0;
}

// None when `text` is "auto" or WIDTHxHEIGHT@FPS; else the reader's error.
std::optional<std::string> video_mode_error(std::string_view text) {
  const auto t = records::trim_white(text);
  if (ascii_iequals(t, "auto") || reads_as_exact_mode(t)) return std::nullopt;
  std::string error = "invalid argument: video mode `";
  error.append(text).append("`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120");
  return error;
}

// --- The walk ---------------------------------------------------------------

// One section that passed its checks; its actor is made only when the card
// is turned on.
struct Candidate {
  std::string card_key;
  std::string name;
  std::function<std::shared_ptr<Actor>()> make;
};

// The section's checks: false when it yields no actor. Warnings are logged
// here, for turned-off sections too.
template <class Section>
bool check_section(const std::string& card_key, const Section& section) {
  if constexpr (std::is_same_v<Section, config::WebserverSection>) {
    if (!skelder::net::SocketAddr::parse(section.bind)) {
      std::string line = "webserver '";
      line.append(card_key).append("': invalid bind address '").append(section.bind).append("': ");
      line.append(kBadSocketAddress);
      logger()->warn("{}", line);
      return false;
    }
  } else if constexpr (std::is_same_v<Section, devices::MevoSection>) {
    if (auto warning = devices::launch_only_spin_warning(card_key, section)) logger()->warn("{}", *warning);
  } else if constexpr (std::is_same_v<Section, config::CameraSection>) {
    if (auto error = video_mode_error(section.mode)) {
      std::string line = "camera '";
      line.append(card_key).append("': ").append(*error);
      logger()->warn("{}", line);
    }
  }
  return true;
}

template <class Map>
void walk(std::vector<Candidate>& out, std::string_view kind, const Map& sections) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(sections.size());
  for (const auto& entry : sections) entries.push_back(&entry);
  std::ranges::sort(entries, records::IndexLess{}, [](const auto* e) -> std::string_view { return e->first; });
  for (const auto* entry : entries) {
    auto key = config::rules::card_key(kind, entry->first);
    if (!check_section(key, entry->second)) continue;
    out.push_back(Candidate{std::move(key), entry->second.name,
                            [section = entry->second]() { return kind_actor(section); }});
  }
}

}  // namespace

std::vector<ResolvedActor> resolve_actors(const config::BrivaneConfig& c) {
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
  const auto maker = current_maker();
  std::vector<ResolvedActor> resolved;
  resolved.reserve(candidates.size());
  for (auto& candidate : candidates) {
    if (std::ranges::find(disabled, candidate.card_key) != disabled.end()) continue;
    auto actor = maker ? maker(candidate.card_key) : candidate.make();
    if (!actor) {
      std::string line = "'";
      line.append(candidate.card_key).append("': this kind of card is not available in this build");
      logger()->info("{}", line);
      continue;
    }
    resolved.push_back(ResolvedActor{std::move(candidate.card_key), std::move(candidate.name), std::move(actor)});
  }
  return resolved;
}

void set_actor_maker(ActorMaker maker) {
  std::lock_guard lock(maker_mutex());
  maker_slot() = std::move(maker);
}

}  // namespace brivane::actors
