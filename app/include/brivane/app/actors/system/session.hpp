#pragma once
// The golfer session on the bus: the hub's own `bus.actor` and `golfer.turn`,
// the `golfer.profile` records of the saved golfers, and the handling of
// `golfer.select` commands and of other actors' golfer profiles.
//
// Everything here runs on the "system" thread, the only writer of the golfer
// session, and publishes through the system actor's sender.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/bus.hpp"
#include "brivane/app/state/session.hpp"
#include "skelder/kinds.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::config {
struct BrivaneConfig;
struct GolferRecord;
}  // namespace brivane::config

namespace brivane::actors::system {

// The hub's own `bus.actor`: name "brivane", heartbeat 2 s, roles "session",
// "practice" and "collector", namespace "brivane".
skelder::kinds::BusActor hub_actor();

// The `golfer.profile` records last published for the saved golfers, by
// golfer id.
class Profiles {
 public:
  using Table = std::map<std::string, skelder::kinds::GolferProfile, std::less<>>;

  // Makes the table that of the settings' golfer records (one profile per
  // record with a valid own id): publishes every profile that is new or
  // changed, in id order, then withdraws those of the ids that are gone, in
  // id order.
  void sync(const config::BrivaneConfig& settings, const bus::BusSender& sender);

  // Publishes every profile of the table, in id order.
  void publish_all(const bus::BusSender& sender) const;

  // Publishes the next `most` profiles of the table in id order: those
  // after the id `after`, or from the first without one. The id to go on
  // after; none once the last was published.
  std::optional<std::string> publish_some(const bus::BusSender& sender, const std::optional<std::string>& after,
                                          std::size_t most) const;

  // Each golfer id of the table with the handedness its profile carries.
  std::map<std::string, std::optional<skelder::types::Handedness>> handedness() const;

  const Table& table() const { return table_; }

 private:
  Table table_;
};

// The profile that the hub publishes for a saved golfer record; none when
// the record has no own id that reads as a golfer id.
std::optional<skelder::kinds::GolferProfile> profile_of(const config::GolferRecord& record);

namespace session {

// Publishes the hub's `bus.actor`, then the current turn with the cause of
// the last session change (the sender's own bus id when there was none).
void publish_session(const state::SessionWriter& writer, const bus::BusSender& sender);

// What the hub's own dashboards picked and the settings are still to keep:
// the golfer picked last, and the handedness picked last for each golfer
// that was up. Picks come in floods (a golfer menu scrolled through); only
// the latest of each is saved, and only what differs from the settings.
struct GolferPicks {
  std::optional<std::string> golfer;                          // the own id of a saved golfer
  std::map<std::string, skelder::types::Handedness> handedness;  // by the golfer id as the turn names it

  bool empty() const { return !golfer && handedness.empty(); }
};

// `bus.sync`: publishes the session again. `golfer.select` (from any
// actor): applies it to the session and publishes a changed turn; a
// selection sent under the hub's own id is also noted in `picks`, for the
// settings to keep (`save_picks`); every selection is answered with a
// `bus.reply`. Anything else is ignored.
void handle_select(const bus::BusMsg& msg, const std::shared_ptr<state::SystemState>& state,
                   state::SessionWriter& writer, const bus::BusSender& sender, GolferPicks& picks);

// Saves the picks in the settings, as far as they change the saved golfer or
// a golfer's handedness (a pick that cannot be saved is logged and dropped),
// then brings the profiles and the session in line. True when something was
// saved.
bool save_picks(GolferPicks picks, const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
                Profiles& profiles, const bus::BusSender& sender);

// Brings the profiles and the session in line with the saved golfer
// records; a changed turn is published with the hub's id as cause.
void follow_golfers(const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
                    Profiles& profiles, const bus::BusSender& sender);

// Lets the session follow the golfer profiles of other actors (a game) and
// forget those of an actor that left; a changed turn is published with the
// hub's id as cause.
void follow_game_golfers(const bus::BusMsg& msg, const std::shared_ptr<state::SystemState>& state,
                         state::SessionWriter& writer, const bus::BusSender& sender);

}  // namespace session

}  // namespace brivane::actors::system
