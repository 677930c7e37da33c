/*
 * Applies golfer selections from the bus to the session and keeps the saved settings and published
 * profiles in step with them. handle_select answers a sync or passes a selection to the session
 * writer, and notes the hub's own choices in a GolferPicks. save_picks later writes such picks to
 * the config in one update and calls follow_golfers, which publishes what changed. Profiles keeps
 * the table it last synced, and its handedness must be read before sync replaces that table,
 * because the writer is given the values from before.
 */
#include "brivane/app/actors/system/session.hpp"

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "brivane/app/state/config.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "skelder/log.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/message.hpp"
#include "skelder/units.hpp"

namespace brivane::actors::system {

namespace {

using skelder::kinds::BusActor;
using skelder::kinds::BusReply;
using skelder::kinds::BusSync;
using skelder::kinds::GolferProfile;
using skelder::kinds::GolferSelect;
using skelder::kinds::GolferTurn;
using skelder::message::SkpBody;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::GolferId;
using skelder::types::Handedness;

// Notes a selection that the hub's own dashboard made: the selected golfer
// (one of a saved record) and the handedness of the golfer up.
void note_pick(const GolferSelect& select, const state::SystemState& state, const GolferTurn& turn,
               session::GolferPicks& picks) {
  // The golfer is looked up in the current config, so the pick holds the record's own id whichever
  // id the selection used. An unknown golfer, or a record without an own id, leaves an earlier
  // pick as it was.
  if (select.golfer.is_set()) {
    const auto doc = state.config().snapshot();
    if (const auto* record = config::rules::golfer_of(*doc, select.golfer.value().text())) {
      if (const auto own = config::rules::own_id(*record)) picks.golfer = std::string(*own);
    }
  }
  // Filed under the golfer of the turn, not the one named in the selection. A later pick for the
  // same golfer replaces the earlier one, while picks for other golfers stay.
  if (turn.golfer && select.handedness) picks.handedness.insert_or_assign(turn.golfer->text(), *select.handedness);
}

}  // namespace

BusActor hub_actor() {
  return BusActor::make("brivane", 2.0)
      .with_role("session")
      .with_role("practice")
      .with_role("collector")
      .with_namespace(config::kOwnIdNamespace);
}

// Gives nothing for a record that has no own id or whose id GolferId does not accept;
// Profiles::sync leaves such a record out of its table.
std::optional<GolferProfile> profile_of(const config::GolferRecord& record) {
  const auto own = config::rules::own_id(record);
  if (!own) return std::nullopt;
  auto id = GolferId::from_str(*own);
  if (!id) return std::nullopt;
  GolferProfile profile = GolferProfile::make(std::move(*id), record.name);
  profile.handedness = record.handed;
  profile.bag = record.bag;
  profile.sex = record.sex;
  // Only a height within the limits is a fact about the golfer (and a NaN
  // would make every profile look changed).
  if (record.height && config::rules::height_valid(*record.height)) {
    profile.height = skelder::units::Distance::Centimeters(*record.height);
  }
  return profile;
}

// --- Profiles ------------------------------------------------------------------

void Profiles::sync(const config::BrivaneConfig& settings, const bus::BusSender& sender) {
  // The new table is built in full before anything is sent, so that it can be compared with the
  // old one both ways. With a and b in the old table, and a changed b and a new c in the settings,
  // b and c are sent as profiles and a as a removal.
  Table next;
  for (const auto& record : settings.golfers) {
    if (auto profile = profile_of(record)) {
      std::string id = profile->id.text();
      // When two records share an id, the first in the settings wins, as try_emplace leaves an
      // existing entry alone.
      next.try_emplace(std::move(id), std::move(*profile));
    }
  }
  for (const auto& [id, profile] : next) {
    const auto old = table_.find(id);
    if (old == table_.end() || !(old->second == profile)) sender.skp(SkpBody(profile));
  }
  for (const auto& [id, profile] : table_) {
    if (!next.contains(id)) sender.skp(SkpBody(StateRemoval{StateKind::GolferProfile, id}));
  }
  table_ = std::move(next);
}

void Profiles::publish_all(const bus::BusSender& sender) const {
  for (const auto& [id, profile] : table_) sender.skp(SkpBody(profile));
}

// Sends the next slice in id order and returns the last id sent, to be passed back as `after`, or
// nothing once the end is reached. With ids a, b, c and `most` 2, the first call sends a and b and
// returns b; the second sends c and returns nothing. `most` must be at least 1.
std::optional<std::string> Profiles::publish_some(const bus::BusSender& sender, const std::optional<std::string>& after,
                                                  std::size_t most) const {
  // upper_bound finds the next greater id even when the golfer named by `after` has left the table
  // between two slices.
  auto it = after ? table_.upper_bound(*after) : table_.begin();
  for (std::size_t n = 0; it != table_.end() && n < most; ++it, ++n) sender.skp(SkpBody(it->second));
  if (it == table_.end()) return std::nullopt;
  return std::prev(it)->first;
}

std::map<std::string, std::optional<Handedness>> Profiles::handedness() const {
  std::map<std::string, std::optional<Handedness>> out;
  // A golfer without a handedness still gets an entry, an empty one, so it can be told from a
  // golfer who is not in the table.
  for (const auto& [id, profile] : table_) out.emplace(id, profile.handedness);
  return out;
}

// --- session -------------------------------------------------------------------

namespace session {

void publish_session(const state::SessionWriter& writer, const bus::BusSender& sender) {
  sender.skp(SkpBody(hub_actor()));
  // The turn goes out with the cause the writer holds; sender.skp_id() stands in when it holds
  // none.
  std::optional<std::string> cause = writer.cause();
  if (!cause) cause = sender.skp_id();
  sender.skp_caused(writer.turn(), std::move(cause));
}

void handle_select(const bus::BusMsg& msg, const std::shared_ptr<state::SystemState>& state,
                   state::SessionWriter& writer, const bus::BusSender& sender, GolferPicks& picks) {
  const auto* skp = msg.as_skp();
  if (skp == nullptr) return;
  const auto& message = skp->msg;
  if (message.body.is<BusSync>()) {
    publish_session(writer, sender);
    return;
  }
  const auto* select = message.body.get_if<GolferSelect>();
  if (select == nullptr) return;

  // The change comes before note_pick, which reads the writer's turn: a selection naming both a
  // golfer and a handedness is then noted against the turn that resulted from it.
  if (auto turn = writer.change(message.from, *select)) sender.skp_caused(std::move(*turn), message.from);

  // The web server sends the dashboard's selections under the hub's own id;
  // only those are the hub's choice to keep.
  if (message.from == state->brivane_id()) note_pick(*select, *state, writer.turn(), picks);

  // The reply goes out even when the writer reported no new turn, and after the turn when there is
  // one.
  sender.skp(SkpBody(BusReply::success(message.from, "golfer.select", select->ref)));
}

// Returns true only when something was saved. Picks that match the saved settings cause no write:
// if b is picked while a is saved, and b's handedness differs too, two changes go into one update;
// if both already match, there is none.
bool save_picks(GolferPicks picks, const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
                Profiles& profiles, const bus::BusSender& sender) {
  const auto doc = state->config().snapshot();
  std::vector<state::GolferSelection> changes;
  if (picks.golfer && picks.golfer != doc->selected_golfer) {
    state::GolferSelection selection;
    selection.store = std::optional<std::string>(*picks.golfer);
    changes.push_back(std::move(selection));
  }
  for (const auto& [golfer, handed] : picks.handedness) {
    for (std::size_t i = 0; i < doc->golfers.size(); ++i) {
      const auto& record = doc->golfers[i];
      // The first record that matches the id decides. A golfer no longer in the settings matches
      // none, so that pick is dropped without a change.
      if (!config::rules::is(record, golfer)) continue;
      if (record.handed != handed) {
        state::GolferSelection selection;
        selection.handedness = handed;
        selection.golfer_index = i;
        changes.push_back(std::move(selection));
      }
      break;
    }
  }
  if (changes.empty()) return false;
  // Picks that cannot be saved do not take effect either.
  auto saved = state->config().update([changes = std::move(changes)](config::BrivaneConfig& c) mutable {
    for (auto& change : changes) state::golfer_selection_change(std::move(change))(c);
  });
  if (!saved) {
    skelder::log::get(kSystemLogTarget)->warn("golfer selection: {}", saved.error());
    return false;
  }
  // Run after the update has succeeded, so the snapshot read there already holds the saved picks.
  follow_golfers(state, writer, profiles, sender);
  return true;
}

void follow_golfers(const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
                    Profiles& profiles, const bus::BusSender& sender) {
  const auto previous = profiles.handedness();
  profiles.sync(*state->config().snapshot(), sender);
  const std::string hub = state->brivane_id();
  // The profiles have been sent by now, so a turn that depends on them follows them on the bus.
  if (auto turn = writer.follow_golfers(hub, previous)) sender.skp_caused(std::move(*turn), hub);
}

// Lets the writer react to an actor that left or to a protocol message, and publishes the turn if
// that gave a new one. Local events other than ActorGone are ignored.
void follow_game_golfers(const bus::BusMsg& msg, const std::shared_ptr<state::SystemState>& state,
                         state::SessionWriter& writer, const bus::BusSender& sender) {
  std::optional<GolferTurn> turn;
  std::string hub;
  if (const auto* local = msg.as_local()) {
    const auto* gone = local->event.get_if<bus::LocalEvent::ActorGone>();
    if (gone == nullptr) return;
    hub = state->brivane_id();
    turn = writer.actor_gone(hub, gone->actor);
  } else if (const auto* skp = msg.as_skp()) {
    hub = state->brivane_id();
    turn = writer.follow_profiles(hub, skp->msg);
  }
  if (turn) sender.skp_caused(std::move(*turn), hub);
}

}  // namespace session

}  // namespace brivane::actors::system
