#pragma once
// How the shot history turns an assembled shot into the record that the
// dashboards, the shot list and the export see, how it describes the device
// that sent a shot, and how it keeps the clip entries of pending and stored
// shots current.
//
// None of these takes a lock of its own except the web bus state's mutex
// (`remote_name`, `game_golfer_name`), which the caller passes in beside the
// bus state. `stamp_video` and `mark_video` expect the caller to hold the
// history's write lock and to own the pending shots. Nothing here fails: a
// missing section, card, state or shot gives an empty or absent result.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/actors/web/store/stored_shot.hpp"
#include "brivane/clips.hpp"
#include "brivane/config/root.hpp"
#include "brivane/shot.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/bus.hpp"
#include "skelder/json.hpp"
#include "skelder/types.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::web::stored {

// The record of an assembled shot: key, sender, launch, club, impact,
// source and flights as assembled, `card` and a copy of `path` as given,
// the metrics of its display projection; block, turn, selected club,
// display names, stroke and clips are left empty for the caller to fill.
records::ShotData stored_data(const skelder::accumulator::CompletedShot& shot, const std::optional<std::string>& card,
                              const std::optional<records::FlightPath>& path);

// The actor's card key in this hub's settings, else the actor id itself.
std::string card_of(const state::SystemState& state, std::string_view actor_id);

}  // namespace brivane::actors::web::stored

namespace brivane::actors::web::store {

// The device kind written into stored shots and export lines for the actor
// kind of the sending card (the part of its card key before the first
// dot): "mevo" is "flightscope", "r10" "garmin_r10" and so on; any other
// text, letter case included, is returned unchanged.
std::string device_kind(std::string_view actor_kind);

// A device's settings section as JSON, reduced for the export, and the texts
// it gave up.
struct DeviceSectionJson {
  skelder::json::Value section = skelder::json::Value::object();
  std::vector<std::string> scrub;  // string values of "address", "bind" (and a trackball's "device"), in that order
  bool operator==(const DeviceSectionJson&) const = default;
};

// The settings section of the actor kind with the section id, written as
// JSON without its null values, "name", "actor_id", "address", "bind" and,
// for a trackball, "device". Kinds other than the launch-monitor and
// Open Connect server / Pureplay Accessory kinds, a missing section or one
// that cannot be written give an empty object and no texts.
DeviceSectionJson device_section(const config::BrivaneConfig& settings, std::string_view kind,
                                 std::string_view section_id);

// Completes a list of texts to scrub: every socket address text (IPv4 and
// port, or a bracketed IPv6 address and port) whose address is not the
// unspecified one also adds the bare address; then sorts by bytes and drops
// duplicates.
void normalize_scrub(std::vector<std::string>& scrub);

// The trimmed name of the first `bus.actor` state the actor sent; none for
// no such state or an empty name. Takes `mutex` (the bus state's) for the
// look-up.
std::optional<std::string> remote_name(const skelder::bus::BusState& bus_state, std::mutex& mutex,
                                       std::string_view actor_id);

// The trimmed name of the first `golfer.profile` state for the golfer; none
// for no golfer, a golfer of the hub's own namespace "brivane", no such
// state or an empty name. Takes `mutex` (the bus state's) for the look-up.
std::optional<std::string> game_golfer_name(const skelder::bus::BusState& bus_state, std::mutex& mutex,
                                            const std::optional<skelder::types::GolferId>& golfer);

// Whether the actor's card holds the hub in the fixed putting mode.
bool putting_device(const state::SystemState& state, std::string_view actor_id);

// Puts a camera's clip entry on a shot (replacing that camera's earlier
// entry), or with none removes every clip entry of the shot. Changes the
// pending shot's clip list (`pending_videos`, null when the shot is not
// pending) and the newest history entry with the shot id, whichever exist.
void stamp_video(std::deque<StoredShot>& history, records::ShotVideos* pending_videos, std::string_view shot_id,
                 const std::optional<records::ShotVideo>& video);

// Marks the camera's clip entry of a shot as pose-tracked (with its
// rotation) or as swing-analysed, in the pending shot's clip list (null
// when not pending) and the newest history entry with the shot id. A camera
// without an entry changes nothing.
void mark_video(std::deque<StoredShot>& history, records::ShotVideos* pending_videos, std::string_view shot_id,
                std::string_view camera, const records::VideoMark& mark);

}  // namespace brivane::actors::web::store
