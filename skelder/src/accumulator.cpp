/*
 * Builds shots from a stream of messages and reports them as events. A trigger opens a shot, later
 * messages attach to it by shot id, and only the sender that opened it can finish it. An id lives
 * in open_, then in finished_ or discarded_, until it ages out or is pushed out by the cap.
 * open_by_actor_ and open_by_via_ mirror open_, so open shots are removed through take_open, which
 * keeps the three in step. Sources, the current turn and the practice blocks are kept between
 * messages and copied into a shot when it opens.
 */
#include "skelder/accumulator.hpp"

#include <algorithm>

#include <tuple>
#include <utility>
#include <type_traits>

namespace skelder::accumulator {

namespace {

using message::SkpBody;
using message::SkpMessage;
using message::StateKind;
using message::StateRemoval;

// Whether more than `limit` has passed from `since` to `now`; an instant
// before `since` counts as no time at all. The difference is taken in
// unsigned arithmetic so that far-apart instants cannot overflow.
bool older_than(Instant since, Instant now, Duration limit) {
  const auto a = since.time_since_epoch().count();
  const auto b = now.time_since_epoch().count();
  if (b <= a) return false;
  const auto elapsed = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  // Strictly greater: an entry whose age equals the limit exactly is kept.
  return elapsed > static_cast<std::uint64_t>(limit.count());
}

// Only these seven fields count. launch_for_flight drops a filled-in launch that this calls empty,
// so a field left out here cannot keep one alive by itself.
bool launch_is_empty(const types::Launch& l) {
  return !l.launch_speed && !l.launch_azimuth && !l.launch_elevation && !l.backspin_rpm && !l.sidespin_rpm &&
         !l.total_spin_rpm && !l.spin_axis;
}

// The first value wins. A repeat leaves the slot alone and returns false, which attach_to reads as
// "nothing changed".
template <class T>
bool take_first(std::optional<T>& slot, const T& value) {
  if (slot) return false;
  slot = value;
  return true;
}

// The key of a launch, club, impact or flight message; null for any other.
const types::ShotKey* attachable_key(const SkpBody& body) {
  // The pointer leads into the body, so it is valid only as long as the message.
  if (const auto* b = body.get_if<kinds::ShotLaunch>()) return &b->key;
  if (const auto* b = body.get_if<kinds::ShotClub>()) return &b->key;
  if (const auto* b = body.get_if<kinds::ShotImpact>()) return &b->key;
  if (const auto* b = body.get_if<kinds::ShotFlight>()) return &b->key;
  return nullptr;
}

}  // namespace

// --- CompletedShot --------------------------------------------------------------------

bool CompletedShot::attach(std::string_view sender, const SkpBody& body) {
  if (const auto* b = body.get_if<kinds::ShotLaunch>()) return take_first(launch, b->launch);
  if (const auto* b = body.get_if<kinds::ShotClub>()) return take_first(club, b->club);
  if (const auto* b = body.get_if<kinds::ShotImpact>()) return take_first(impact, b->impact);
  if (const auto* b = body.get_if<kinds::ShotFlight>()) {
    // Flights pile up, unlike the other kinds: a second one from the same sender is kept too and
    // counts as a change.
    flights.push_back(Flight{b->flight, std::string(sender)});
    return true;
  }
  return false;
}

// Prefers the first tracked flight, then the first from the shot's own actor, then the first to
// arrive. With an untracked flight from another actor, an untracked one from the shot's actor and
// a tracked one from a third, in that order, the third is returned.
const Flight* CompletedShot::flight() const {
  for (const auto& f : flights) {
    if (f.flight.basis == types::Basis::Tracked) return &f;
  }
  if (const auto* own = own_flight()) return own;
  return flights.empty() ? nullptr : &flights.front();
}

const Flight* CompletedShot::own_flight() const {
  for (const auto& f : flights) {
    if (f.actor == actor) return &f;
  }
  return nullptr;
}

// Works on a copy, so the stored launch stays as received. A launch that did arrive is returned
// even if all its fields are empty; none is returned only when no launch came and the flight
// filled nothing in.
std::optional<types::Launch> CompletedShot::launch_for_flight() const {
  types::Launch out = launch.value_or(types::Launch{});
  if (const auto* f = flight()) out.fill_assumed(f->flight);  // fills only from a modeled flight's assumed launch
  if (!launch && launch_is_empty(out)) return std::nullopt;
  return out;
}

std::string LateMessage::to_string() const {
  return kind + " from " + actor + " arrived after shot " + std::to_string(shot.key.shot_number) + " (" +
         shot.key.shot_id + ") finished";
}

// --- ShotAccumulator -------------------------------------------------------------------

std::optional<ShotEvent> ShotAccumulator::feed(const SkpMessage& msg) {
  return feed_at(msg, std::chrono::steady_clock::now());
}

std::optional<ShotEvent> ShotAccumulator::feed_at(const SkpMessage& msg, Instant now, std::string_view via) {
  // Sweeping first means this message meets no shot past its expiry: a part arriving too late for
  // an open shot finds the id already discarded.
  discard_expired_at(now);
  const std::string_view sender = msg.from;
  const SkpBody& body = msg.body;

  if (const auto* key = attachable_key(body)) return attach_to(sender, *key, msg);

  if (const auto* actor = body.get_if<kinds::BusActor>()) {
    if (actor->device && actor->device->source) {
      sources_.insert_or_assign(std::string(sender), *actor->device->source);
    } else if (const auto it = sources_.find(sender); it != sources_.end()) {
      // An announcement without a source clears the one the actor gave before.
      sources_.erase(it);
    }
  } else if (const auto* trigger = body.get_if<kinds::ShotTrigger>()) {
    open_shot(sender, *trigger, via, now);
  } else if (const auto* finished = body.get_if<kinds::ShotFinished>()) {
    const auto* open = open_.find(finished->key.shot_id);
    // A finish for an unknown id or from another sender is ignored, and the shot stays open.
    if (open == nullptr || open->value.shot.actor != sender) return std::nullopt;
    Open taken = std::move(*take_open(finished->key.shot_id));
    CompletedShot& shot = taken.shot;
    // Read again at the finish, replacing the value from the trigger, even with none if the actor
    // has since withdrawn its source.
    shot.source = source(sender);
    // A shot finished with nothing attached still completes, but counts as unfinished in the
    // actor's standing.
    settle(taken, shot.launch || shot.club || shot.impact || !shot.flights.empty());
    if (finished_.size() >= kMaxFinished && !finished_.contains(shot.key.shot_id)) {
      finished_.erase(finished_.oldest()->second);
    }
    // A copy stays behind so that later parts can still attach; it has to be stored before the
    // shot is moved into the event.
    finished_.put(shot.key.shot_id, shot, now);
    return Completed{std::move(shot)};
  } else if (const auto* turn = body.get_if<kinds::GolferTurn>()) {
    turn_ = TurnEntry{std::string(sender), *turn};
  } else if (const auto* block = body.get_if<kinds::PracticeBlock>()) {
    if (blocks_.size() >= kMaxBlocks && !blocks_.contains(block->id)) {
      const auto first = std::min_element(blocks_.begin(), blocks_.end(), [](const auto& a, const auto& b) {
        return a.second.block.started_at < b.second.block.started_at;
      });
      blocks_.erase(first);
    }
    // The latest sender becomes the block's owner, the only one whose removal message withdraws
    // it.
    blocks_.insert_or_assign(block->id, BlockEntry{std::string(sender), *block});
  } else if (const auto* removal = body.get_if<StateRemoval>()) {
    withdraw(sender, *removal, now);
  }
  return std::nullopt;
}

// Parts for an open shot are stored silently. After the finish, a part from the shot's own actor
// gives a LateMessage even when its slot was already taken, while one from another actor gives
// Updated only if it changed something. Ids in neither store are ignored.
std::optional<ShotEvent> ShotAccumulator::attach_to(std::string_view sender, const types::ShotKey& key,
                                                    const SkpMessage& msg) {
  if (auto* open = open_.find(key.shot_id)) {
    open->value.shot.attach(sender, msg.body);
    return std::nullopt;
  }
  auto* finished = finished_.find(key.shot_id);
  if (finished == nullptr) return std::nullopt;
  CompletedShot& shot = finished->value;
  const bool changed = shot.attach(sender, msg.body);
  if (sender == shot.actor) return LateMessage{shot, std::string(sender), std::string(msg.kind())};
  if (changed) return Updated{shot};
  return std::nullopt;
}

void ShotAccumulator::open_shot(std::string_view sender, const kinds::ShotTrigger& trigger, std::string_view via,
                               Instant now) {
  const std::string& id = trigger.key.shot_id;
  // A repeated trigger changes nothing, and a discarded id cannot be opened again while it is
  // remembered.
  if (open_.contains(id) || finished_.contains(id) || discarded_.contains(id)) return;
  CompletedShot shot;
  shot.key = trigger.key;
  shot.actor = std::string(sender);
  shot.timestamp = trigger.timestamp;
  if (turn_) shot.turn = turn_->turn;
  shot.block = choose_block(shot.turn);
  shot.source = source(sender);
  // Must come before the reference into open_by_actor_ below: making room can remove this actor's
  // last open shot, and take_open then erases its entry.
  make_room_for_open(now);
  Opened& opened = open_by_actor_[shot.actor];
  opened.shots.emplace(now, id);
  // Holds the via of the actor's newest shot only. Each Open keeps its own, so take_open lowers
  // the count that was raised for that shot.
  opened.via = via;
  if (!via.empty()) {
    const auto it = open_by_via_.find(via);
    ++(it == open_by_via_.end() ? open_by_via_.emplace(std::string(via), 0).first : it)->second;
  }
  open_.put(id, Open{std::move(shot), std::string(via)}, now);
}

std::optional<ShotAccumulator::Open> ShotAccumulator::take_open(std::string_view shot_id) {
  auto entry = open_.take(shot_id);
  if (!entry) return std::nullopt;
  if (const auto it = open_by_actor_.find(entry->value.shot.actor); it != open_by_actor_.end()) {
    // The set is keyed by time and id, so this finds the entry only because open_shot gives the
    // same instant to the set and to open_.
    it->second.shots.erase(std::pair{entry->at, std::string(shot_id)});
    if (it->second.shots.empty()) open_by_actor_.erase(it);
  }
  // An empty via was never counted, so it has no entry here. A count that reaches zero is erased.
  if (const auto it = open_by_via_.find(entry->value.via); it != open_by_via_.end() && --it->second == 0) {
    open_by_via_.erase(it);
  }
  return std::move(entry->value);
}

void ShotAccumulator::settle(const Open& open, bool finished) {
  if (finished) {
    standing_.finished(open.shot.actor, open.via);
  } else {
    standing_.unfinished(open.shot.actor, open.via);
  }
}

std::optional<std::string> ShotAccumulator::choose_block(const std::optional<kinds::GolferTurn>& turn) const {
  // Without a turn, or with a turn that names no golfer, only blocks without a golfer qualify.
  const std::optional<types::GolferId> golfer = turn ? turn->golfer : std::nullopt;
  // Of several qualifying blocks the one started last wins (then the higher
  // session and number, then the smaller id), whatever order they arrived
  // in: a `bus.sync` replays old blocks after new ones.
  const kinds::PracticeBlock* best = nullptr;
  const auto rank = [](const kinds::PracticeBlock& b) { return std::tie(b.started_at, b.session, b.number); };
  for (const auto& [id, entry] : blocks_) {
    const kinds::PracticeBlock& b = entry.block;
    if (b.golfer != golfer) continue;
    if (!best || rank(b) > rank(*best) || (rank(b) == rank(*best) && b.id < best->id)) best = &b;
  }
  if (!best) return std::nullopt;
  return best->id;
}

void ShotAccumulator::withdraw(std::string_view sender, const StateRemoval& removal, Instant now) {
  switch (removal.kind) {
    case StateKind::BusActor:
      forget_actor_at(sender, now);
      break;
    case StateKind::GolferTurn:
      // Only the actor that set the turn can withdraw it; a removal from an earlier holder must
      // not clear a newer turn.
      if (turn_ && turn_->actor == sender) turn_.reset();
      break;
    case StateKind::PracticeBlock:
      if (removal.id) {
        const auto it = blocks_.find(*removal.id);
        if (it != blocks_.end() && it->second.actor == sender) blocks_.erase(it);
      }
      break;
    default:
      break;
  }
}

bool ShotAccumulator::discard(std::string_view shot_id) { return discard_at(shot_id, std::chrono::steady_clock::now()); }

bool ShotAccumulator::discard_at(std::string_view shot_id, Instant now) {
  const auto shot = take_open(shot_id);
  if (!shot) return false;
  settle(*shot, false);
  remember_discarded(std::string(shot_id), now);
  return true;
}

void ShotAccumulator::remember_discarded(const std::string& shot_id, Instant now) {
  if (discarded_.size() >= kMaxDiscarded && !discarded_.contains(shot_id)) {
    discarded_.erase(discarded_.oldest()->second);
  }
  discarded_.put(shot_id, std::monostate{}, now);
}

void ShotAccumulator::make_room_for_open(Instant now) {
  // Freeing one place is enough, as open_shot adds one shot per call.
  if (open_.size() < kMaxOpen) return;
  using Holder = source_queue::Holder<std::pair<Instant, std::string_view>>;
  const std::string* loser = nullptr;
  Holder most;
  for (const auto& [actor, opened] : open_by_actor_) {
    const auto of_via = opened.via.empty() ? open_by_via_.end() : open_by_via_.find(opened.via);
    // The set is never empty here, because take_open erases an actor's entry along with its last
    // shot.
    const auto& oldest = *opened.shots.begin();
    const Holder holder{opened.shots.size(), standing_.of(actor, opened.via), false, {oldest.first, oldest.second},
                        of_via == open_by_via_.end() ? 0 : of_via->second};
    if (!loser || source_queue::loses_before(holder, most)) {
      loser = &actor;
      most = holder;
    }
  }
  // Copied because the view points into the set entry that take_open is about to erase. Without a
  // loser, the oldest open shot overall goes.
  const std::string oldest(loser ? most.oldest.second : std::string_view(open_.oldest()->second));
  const auto shot = take_open(oldest);
  if (shot) {
    settle(*shot, false);
    if (losses_.lose(shot->shot.actor, now)) began_ = shot->shot.actor;
  }
  remember_discarded(oldest, now);
}

std::vector<std::string> ShotAccumulator::Losses::lines() const {
  std::vector<std::string> out;
  if (began) {
    out.push_back(std::to_string(kMaxOpen) + " shots open at once; " + *began +
                  " loses its oldest: the actor that holds the most, of equals the one whose shots finish least, loses "
                  "first; the count follows once none is dropped for 5 s");
  }
  if (ended) out.push_back("open shots no longer dropped at the cap of " + std::to_string(kMaxOpen) + "; dropped: " + ended->text());
  return out;
}

ShotAccumulator::Losses ShotAccumulator::take_losses(Instant now) {
  Losses out;
  // Taking the value clears it, so each beginning is reported once.
  out.began = std::exchange(began_, std::nullopt);
  out.ended = losses_.end_if_quiet(now);
  return out;
}

void ShotAccumulator::discard_expired() { discard_expired_at(std::chrono::steady_clock::now()); }

void ShotAccumulator::discard_expired_at(Instant now) {
  // Each index holds its oldest entry first: the sweep reads only what
  // expires, and one look when nothing does.
  const auto expired = [&](const auto& aged) {
    const auto oldest = aged.oldest();
    return oldest && older_than(oldest->first, now, expiry_) ? std::optional(oldest->second) : std::nullopt;
  };
  while (const auto id = expired(finished_)) finished_.erase(*id);
  while (const auto id = expired(discarded_)) discarded_.erase(*id);
  while (const auto id = expired(open_)) {
    if (const auto shot = take_open(*id)) settle(*shot, false);
    // Remembered from now, not from when it opened. With an expiry_ of 60 s, a shot opened at 0 s
    // and swept at 61 s has its id refused until after 121 s, unless the cap pushes it out sooner.
    remember_discarded(*id, now);
  }
}

void ShotAccumulator::forget_actor(std::string_view actor) { forget_actor_at(actor, std::chrono::steady_clock::now()); }

// Open shots are discarded without settle, so the actor's standing does not change. Finished shots
// stay and can still take parts.
void ShotAccumulator::forget_actor_at(std::string_view actor, Instant now) {
  if (const auto it = sources_.find(actor); it != sources_.end()) sources_.erase(it);
  if (turn_ && turn_->actor == actor) turn_.reset();
  std::erase_if(blocks_, [&](const auto& e) { return e.second.actor == actor; });
  if (const auto it = open_by_actor_.find(actor); it != open_by_actor_.end()) {
    // The set is moved out and the entry erased before the loop, since take_open would otherwise
    // erase from the set being walked. It then finds no entry for the actor and updates only open_
    // and the via counts.
    const auto opened = std::move(it->second.shots);
    open_by_actor_.erase(it);
    for (const auto& [at, id] : opened) {
      take_open(id);
      remember_discarded(id, now);
    }
  }
}

std::optional<types::Source> ShotAccumulator::source(std::string_view actor) const {
  const auto it = sources_.find(actor);
  if (it == sources_.end()) return std::nullopt;
  return it->second;
}

// An id is in one store at a time, so the order of the tests does not matter. None means it was
// never opened or is no longer remembered.
std::optional<Phase> ShotAccumulator::phase(std::string_view shot_id) const {
  if (open_.contains(shot_id)) return Phase::Open;
  if (finished_.contains(shot_id)) return Phase::Finished;
  if (discarded_.contains(shot_id)) return Phase::Discarded;
  return std::nullopt;
}

}  // namespace skelder::accumulator
