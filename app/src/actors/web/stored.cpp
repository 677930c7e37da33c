/*
 * Builds and amends what the web actor keeps about finished shots. An accumulated shot is copied
 * into a record, and lookups supply the card, device and player names that go with it. A device's
 * settings become JSON without their addresses, which come back in a separate scrub list that can
 * then be widened and sorted. Lookups in the bus state lock the mutex they are given, while the
 * functions that change the shot history take no lock themselves.
 */
#include "brivane/app/actors/web/stored.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <ranges>

#include "brivane/app/state/state.hpp"
#include "brivane/loose.hpp"
#include "skelder/codec.hpp"
#include "skelder/message.hpp"
#include "skelder/net.hpp"

namespace brivane::actors::web::stored {

records::ShotData stored_data(const skelder::accumulator::CompletedShot& shot, const std::optional<std::string>& card,
                              const std::optional<records::FlightPath>& path) {
  records::ShotData data;
  data.shot_number = shot.key.shot_number;
  data.shot_id = shot.key.shot_id;
  data.from = shot.actor;
  data.launch = shot.launch;
  data.club = shot.club;
  data.impact = shot.impact;
  data.source = shot.source;
  data.flights.reserve(shot.flights.size());
  for (const auto& f : shot.flights) data.flights.push_back(records::Flight{f.actor, f.flight});
  data.card = card;
  data.path = path;
  // Comes last: shown() is called on the record itself, so the fields above must be filled in
  // first.
  data.metrics = data.shown().metrics;
  return data;
}

// An actor without a card stands for itself, so the caller gets its id back instead of nothing.
std::string card_of(const state::SystemState& state, std::string_view actor_id) {
  if (auto card = state.card_of_actor(actor_id)) return std::move(*card);
  return std::string(actor_id);
}

}  // namespace brivane::actors::web::stored

namespace brivane::actors::web::store {

namespace {

struct KindEntry {
  std::string_view kind;
  std::string_view device;
};

// Maps an actor kind to the device name stored for it, so "mock_monitor" becomes "mock". A kind
// missing here passes through device_kind unchanged.
constexpr std::array<KindEntry, 8> kDeviceKinds{{
    {"r10", "garmin_r10"},
    {"mevo", "flightscope"},
    {"square", "square_golf"},
    {"exputt", "exputt"},
    {"trackball", "trackball"},
    {"mock_monitor", "mock"},
    {"openconnect_server", "openconnect"},
    {"pureplay_accessory", "pureplay"},
}};

// The section's JSON form as a value; none when it cannot be written or
// read back.
template <class S>
std::optional<skelder::json::Value> section_value(const config::KindMap<S>& sections, std::string_view id) {
  const auto it = sections.find(std::string(id));
  if (it == sections.end()) return std::nullopt;
  try {
    // Going through text turns any section type into a generic value whose fields can be erased by
    // name.
    auto value = skelder::json::parse(skelder::json::to_json(it->second));
    if (!value) return std::nullopt;
    return std::move(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Each kind has a map of its own section type, hence one branch per kind. The names match those in
// kDeviceKinds; a kind without a branch here yields no section.
std::optional<skelder::json::Value> kind_section(const config::BrivaneConfig& settings, std::string_view kind,
                                                 std::string_view id) {
  if (kind == "r10") return section_value(settings.r10, id);
  if (kind == "mevo") return section_value(settings.mevo, id);
  if (kind == "square") return section_value(settings.square, id);
  if (kind == "exputt") return section_value(settings.exputt, id);
  if (kind == "trackball") return section_value(settings.trackball, id);
  if (kind == "mock_monitor") return section_value(settings.mock_monitor, id);
  if (kind == "openconnect_server") return section_value(settings.openconnect_server, id);
  if (kind == "pureplay_accessory") return section_value(settings.pureplay_accessory, id);
  return std::nullopt;
}

// The bare address of a socket address text, unless it is the unspecified
// address.
std::optional<std::string> bare_address(std::string_view text) {
  const auto addr = skelder::net::SocketAddr::parse(text);
  if (!addr) return std::nullopt;
  // The unspecified address names no particular machine, so there is nothing to extract.
  if (std::ranges::all_of(addr->ip(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  std::string ip = addr->ip_text();
  // The address alone: without an IPv6 scope.
  if (const auto pct = ip.find('%'); pct != std::string::npos) ip.erase(pct);
  return ip;
}

// A blank name counts as no name, so callers never receive an empty string.
std::optional<std::string> trimmed_name(std::string_view name) {
  const auto t = records::trim_white(name);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The newest history entry with the shot id; null when there is none.
StoredShot* newest(std::deque<StoredShot>& history, std::string_view shot_id) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    // Points into the deque, so it may be used only while this entry stays there.
    if (it->key.shot_id == shot_id) return &*it;
  }
  return nullptr;
}

}  // namespace

std::string device_kind(std::string_view actor_kind) {
  for (const auto& e : kDeviceKinds) {
    if (e.kind == actor_kind) return std::string(e.device);
  }
  return std::string(actor_kind);
}

// An unknown kind or a missing section gives the default result, with nothing in the scrub list.
DeviceSectionJson device_section(const config::BrivaneConfig& settings, std::string_view kind,
                                 std::string_view section_id) {
  DeviceSectionJson out;
  auto value = kind_section(settings, kind, section_id);
  if (!value) return out;
  // The erasing below needs an object; any other value is handed over as it is.
  if (!value->is_object()) {
    out.section = std::move(*value);
    return out;
  }
  auto& obj = *value;
  for (auto it = obj.begin(); it != obj.end();) {
    if (it->is_null()) {
      // Erasing invalidates the iterator, so the loop continues from the one erase returns.
      it = obj.erase(it);
    } else {
      ++it;
    }
  }
  obj.erase("name");
  obj.erase("actor_id");
  // Removes the field whatever its type, but lists only a string value for scrubbing. The string
  // is copied before the erase destroys it.
  auto give_up = [&](const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return;
    if (it->is_string()) out.scrub.push_back(it->get<std::string>());
    obj.erase(it);
  };
  give_up("address");
  give_up("bind");
  // Only this kind gives up its "device" field; for other kinds such a field stays in the section.
  if (kind == "trackball") give_up("device");
  out.section = std::move(obj);
  return out;
}

void normalize_scrub(std::vector<std::string>& scrub) {
  // Fixed before the loop so that the bare addresses appended below aren't examined in turn.
  // Indexing also survives the reallocation that push_back may cause.
  const auto given = scrub.size();
  for (std::size_t i = 0; i < given; ++i) {
    if (auto ip = bare_address(scrub[i])) scrub.push_back(std::move(*ip));
  }
  std::ranges::sort(scrub);
  // unique drops only neighbouring repeats, which is why the sort comes first: b, a, b becomes a,
  // b, b and then a, b.
  const auto dup = std::ranges::unique(scrub);
  scrub.erase(dup.begin(), dup.end());
}

std::optional<std::string> remote_name(const skelder::bus::BusState& bus_state, std::mutex& mutex,
                                       std::string_view actor_id) {
  std::lock_guard lock(mutex);
  const auto* actor = bus_state.actor(actor_id);
  if (!actor) return std::nullopt;
  // The name is copied out while the lock is still held.
  return trimmed_name(actor->name);
}

std::optional<std::string> game_golfer_name(const skelder::bus::BusState& bus_state, std::mutex& mutex,
                                            const std::optional<skelder::types::GolferId>& golfer) {
  // Golfers in the "brivane" namespace are turned away before the lock is taken.
  if (!golfer || golfer->ns() == "brivane") return std::nullopt;
  std::lock_guard lock(mutex);
  for (const auto& [key, msg] : bus_state.states()) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    const auto* profile = msg.body.get_if<skelder::kinds::GolferProfile>();
    // The first profile with this id decides, even when its name is blank and the answer is
    // therefore none.
    if (profile && profile->id == *golfer) return trimmed_name(profile->name);
  }
  return std::nullopt;
}

bool putting_device(const state::SystemState& state, std::string_view actor_id) {
  return state.fixed_mode(actor_id) == skelder::types::Mode::Putting;
}

// A given video is stamped onto the shot's videos; none clears them all. The pending set and the
// newest history entry are changed independently, and either may be absent.
void stamp_video(std::deque<StoredShot>& history, records::ShotVideos* pending_videos, std::string_view shot_id,
                 const std::optional<records::ShotVideo>& video) {
  auto apply = [&](records::ShotVideos& videos) {
    if (video) {
      records::stamp_video(videos, *video);
    } else {
      videos.clear();
    }
  };
  if (pending_videos) apply(*pending_videos);
  if (auto* entry = newest(history, shot_id)) apply(entry->data.video);
}

void mark_video(std::deque<StoredShot>& history, records::ShotVideos* pending_videos, std::string_view shot_id,
                std::string_view camera, const records::VideoMark& mark) {
  // Both places get the mark, as in stamp_video, so they don't diverge.
  if (pending_videos) records::mark_video(*pending_videos, camera, mark);
  if (auto* entry = newest(history, shot_id)) records::mark_video(entry->data.video, camera, mark);
}

}  // namespace brivane::actors::web::store
