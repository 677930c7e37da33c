/*
 * Decides which shot messages reach a simulator output. Feed::handle first asks ShotOwners whether
 * the sender may speak for the shot, then tracks monitors and turns, or answers whether to forward
 * the message. RoutedView turns the feed's monitor list into announcements and removals for one
 * output, and Held judges whether a simulator's own selection should be sent again. Handling
 * relies on seeing a shot's trigger first, because that is what records its owner.
 */
#include "brivane/app/actors/simout.hpp"

#include <iterator>
#include <utility>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::simout {

namespace kinds = skelder::kinds;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Mode;

namespace {

constexpr std::string_view kAccessoryPrefix = "pureplay_accessory.";

// The shot id of the five kinds whose sender is checked; null for any
// other body.
const std::string* owned_shot_id(const SkpBody& body) {
  if (const auto* b = body.get_if<kinds::ShotTrigger>()) return &b->key.shot_id;
  if (const auto* b = body.get_if<kinds::ShotLaunch>()) return &b->key.shot_id;
  if (const auto* b = body.get_if<kinds::ShotClub>()) return &b->key.shot_id;
  if (const auto* b = body.get_if<kinds::ShotImpact>()) return &b->key.shot_id;
  if (const auto* b = body.get_if<kinds::ShotFinished>()) return &b->key.shot_id;
  return nullptr;
}

// Strictly greater, so an owner aged exactly kOwnerLife still counts.
bool expired(const ShotOwners::Owner& owner, Instant now) { return now - owner.created > kOwnerLife; }

}  // namespace

// --- ShotOwners -------------------------------------------------------------------

bool ShotOwners::admits(const SkpMessage& message, Instant now) {
  const std::string* shot_id = owned_shot_id(message.body);
  // Other kinds pass unchecked; a flight is one of them and is tested in Feed::handle instead.
  if (shot_id == nullptr) return true;
  forget_old(now, false);
  if (const auto it = owners_.find(*shot_id); it != owners_.end() && expired(it->second, now)) owners_.erase(it);

  if (const auto it = owners_.find(*shot_id); it != owners_.end()) {
    if (it->second.actor == message.from) return true;
    // The insert succeeds once per sender, so a busy intruder is logged once while its messages
    // keep being dropped.
    if (warned_.insert(message.from).second) {
      skelder::log::get(kLogTarget)
          ->warn("{} from {} for shot {} of {} dropped: only a shot's launch monitor sends its trigger, launch, club, "
                 "impact and finish",
                 message.kind(), message.from, *shot_id, it->second.actor);
    }
    return false;
  }
  // A trigger alone claims a shot. Other kinds for an unknown shot are admitted without making
  // their sender the owner.
  if (message.body.is<kinds::ShotTrigger>()) {
    // Room is made before the insert, so the queue does not grow past kMaxOwners.
    forget_old(now, true);
    owners_.emplace(*shot_id, Owner{message.from, now});
    order_.emplace_back(*shot_id, now);
  }
  return true;
}

void ShotOwners::forget_old(Instant now, bool room) {
  while (!order_.empty()) {
    const auto& [id, created] = order_.front();
    const bool old = now - created > kOwnerLife;
    // Entries are queued in order of creation, so the walk can stop at the first one that is young
    // enough and not needed for room.
    if (!old && !(room && order_.size() >= kMaxOwners)) break;
    // Comparing the creation time keeps an old queue entry from erasing a newer claim on the same
    // id.
    if (const auto it = owners_.find(id); it != owners_.end() && it->second.created == created) owners_.erase(it);
    order_.pop_front();
  }
}

// Clears the warning mark, so the sender is logged again if it returns and misbehaves; its shots
// keep their owner.
void ShotOwners::forget_actor(std::string_view actor) {
  if (const auto it = warned_.find(actor); it != warned_.end()) warned_.erase(it);
}

// Const, so an expired owner is hidden here and left for forget_old to remove. The pointer lasts
// as long as the entry.
const std::string* ShotOwners::owner(std::string_view shot_id, Instant now) const {
  const auto it = owners_.find(shot_id);
  if (it == owners_.end() || expired(it->second, now)) return nullptr;
  return &it->second.actor;
}

// --- Feed -------------------------------------------------------------------------

Feed Feed::make(Routing routing, std::shared_ptr<state::SystemState> state) {
  Feed feed;
  feed.routing = std::move(routing);
  // Without a state the ids keep their default values.
  if (state) {
    feed.brivane_id = state->brivane_id();
    feed.auto_chip_id = state->auto_chip_id();
  }
  feed.state = std::move(state);
  return feed;
}

// No turn yet, or a turn without a mode, counts as Full.
Mode Feed::current_mode() const {
  if (turn && turn->turn.mode) return *turn->turn.mode;
  return Mode::Full;
}

// An empty result means no monitor is chosen for the mode, which the callers treat as no
// restriction. The reference points into routing.
const std::optional<std::string>& Feed::routed_monitor() const {
  switch (current_mode()) {
    case Mode::Chipping:
      return routing.chipping;
    case Mode::Putting:
      return routing.putting;
    case Mode::Full:
      break;
  }
  return routing.full;
}

bool Feed::feeds_simulators(std::string_view actor) const {
  // A monitor that also announced the game role does not feed simulators, even when no state is
  // present.
  if (const auto it = monitors.find(actor); it != monitors.end() && it->second.has_role("game")) return false;
  if (!state) return true;
  if (const auto card = state->card_of_actor(actor); card && card->starts_with(kAccessoryPrefix)) return false;
  // A second test by source kind catches an accessory whose actor id maps to no card.
  return state->sources().source(actor) != state::SourceKind::PureplayAccessory;
}

FeedAnswer Feed::handle(const bus::BusMsg& message, Instant now) {
  if (const auto* local = message.as_local()) {
    if (const auto* gone = local->event.get_if<bus::LocalEvent::ActorGone>()) {
      if (const auto it = monitors.find(gone->actor); it != monitors.end()) monitors.erase(it);
      // Runs for any departed actor, not just known monitors, since a warned sender need not be
      // one.
      owners.forget_actor(gone->actor);
    }
    return FeedAnswer::Ignore;
  }
  // Dereferenced without a test, on the premise that a message that is not local is an skp.
  const auto& skp = *message.as_skp();
  const SkpMessage& msg = skp.msg;
  // Must come before the kinds are told apart, so a refused message changes nothing in the feed.
  if (!owners.admits(msg, now)) return FeedAnswer::Ignore;

  const SkpBody& body = msg.body;
  const auto forward_if = [](bool yes) { return yes ? FeedAnswer::Forward : FeedAnswer::Ignore; };

  if (const auto* actor = body.get_if<kinds::BusActor>()) {
    // At the limit new monitors are ignored, while known ones can still update their announcement.
    if (actor->has_role("launch_monitor") && (monitors.size() < kMaxMonitors || monitors.contains(msg.from))) {
      monitors.insert_or_assign(msg.from, *actor);
    }
    return FeedAnswer::Ignore;
  }
  if (const auto* removal = body.get_if<StateRemoval>()) {
    if (removal->kind == StateKind::BusActor) {
      if (const auto it = monitors.find(msg.from); it != monitors.end()) monitors.erase(it);
    }
    return FeedAnswer::Ignore;
  }
  if (body.is<kinds::ShotTrigger>() || body.is<kinds::ShotLaunch>() || body.is<kinds::ShotClub>() ||
      body.is<kinds::ShotImpact>()) {
    // These four kinds are forwarded whatever monitor is routed; routing is applied at the finish.
    return forward_if(feeds_simulators(msg.from));
  }
  if (const auto* flight = body.get_if<kinds::ShotFlight>()) {
    // Chip flights by the auto-chip sender are held back, though its finish is forwarded further
    // down.
    if (msg.from == auto_chip_id || !feeds_simulators(msg.from)) return FeedAnswer::Ignore;
    const std::string* owner_id = owners.owner(flight->key.shot_id, now);
    // Needs a recorded, unexpired owner, so a flight whose trigger was not seen is ignored.
    return forward_if(owner_id != nullptr && *owner_id == msg.from);
  }
  if (body.is<kinds::ShotFinished>()) {
    if (!feeds_simulators(msg.from)) return FeedAnswer::Ignore;
    // Tested before the routing, so an auto-chip finish passes even when another monitor is
    // routed.
    if (msg.from == auto_chip_id) return FeedAnswer::Forward;
    const auto& routed = routed_monitor();
    return forward_if(!routed || *routed == msg.from);
  }
  if (const auto* turn_body = body.get_if<kinds::GolferTurn>()) {
    // A turn from anyone but the hub is ignored and leaves the stored one in place.
    if (msg.from != brivane_id) return FeedAnswer::Ignore;
    // The cause is kept with the turn because Held::reasserts needs to know who changed it.
    turn = CausedTurn{*turn_body, skp.cause};
    return FeedAnswer::TurnTaken;
  }
  return FeedAnswer::Ignore;
}

// --- RoutedView -------------------------------------------------------------------

template <class Message>
void RoutedView::update(const Feed& feed, std::vector<Message>& inbox) {
  // Compares the wanted set with the one sent before. Going from A and B to B and C queues a
  // removal for A and an announcement for C; B is queued only if its announcement changed.
  const auto& routed = feed.routed_monitor();
  Entries next;
  for (const auto& [actor, announcement] : feed.monitors) {
    if (actor == feed.auto_chip_id) continue;
    if (routed && *routed != actor) continue;
    if (!feed.feeds_simulators(actor)) continue;
    next.emplace(actor, announcement);
  }
  for (const auto& [actor, announcement] : entries_) {
    if (!next.contains(actor)) {
      // Sent in the monitor's own name, as if it had withdrawn its announcement itself.
      inbox.push_back(SkpMessage::make(actor, SkpBody(StateRemoval{StateKind::BusActor, std::nullopt})));
    }
  }
  for (const auto& [actor, announcement] : next) {
    const auto it = entries_.find(actor);
    if (it == entries_.end() || !(it->second == announcement)) {
      inbox.push_back(SkpMessage::make(actor, SkpBody(announcement)));
    }
  }
  // Replaced last, since both loops above compare against the earlier entries.
  entries_ = std::move(next);
}

// The template body lives here, so the message types in use need explicit instantiation.
template void RoutedView::update(const Feed&, std::vector<SkpMessage>&);
template void RoutedView::update(const Feed&, std::vector<driver::Inbound>&);

// --- Held -------------------------------------------------------------------------

bool Held::reasserts(const kinds::GolferTurn& turn, const std::optional<std::string>& cause,
                     const state::SystemState* state) const {
  if (!club && !handedness && !mode) return false;
  // Fields that are not held are left out of the comparison. Holding just a club means a changed
  // hand or mode does not count.
  const bool differs = (club && club != turn.club) || (handedness && handedness != turn.handedness) ||
                       (mode && mode != turn.mode);
  if (!differs) return false;
  // A change with no known cause is overridden.
  if (!cause) return true;
  // A change caused by a game card stands, which keeps two simulators from overriding each other
  // in turn; without a state the cause cannot be checked and the selection is sent again.
  return state == nullptr || !state->is_game_card(*cause);
}

}  // namespace brivane::actors::simout
