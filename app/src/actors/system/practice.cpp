/*
 * Feeds bus messages to the practice state and publishes the block changes that come back. In
 * handle_practice a lost actor and the hub's own golfer turn are dealt with first and return
 * early; other SKP messages first expire old blocks and are then matched against the kinds
 * practice follows. A shot is entered on its trigger, marked as its measurements arrive, and ended
 * by ShotFinished.
 */
#include "brivane/app/actors/system/practice.hpp"

#include <utility>

#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::system::practice {

namespace {

using skelder::kinds::BusReply;
using skelder::kinds::BusSync;
using skelder::kinds::GolferTurn;
using skelder::kinds::PracticeNewBlock;
using skelder::kinds::ShotClub;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotFlight;
using skelder::kinds::ShotImpact;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;

// Marks the shot's first pending entry as measured: from the sender only,
// or from any sender.
template <class Body>
bool mark_measured(const SkpMessage& m, state::Practice& practice, bool any_sender) {
  // The result says only that the body was of this type, which ends the caller's else-if chain;
  // whether practice.data marked an entry is not reported.
  const auto* body = m.body.get_if<Body>();
  if (body == nullptr) return false;
  (void)practice.data(body->key.shot_id, m.from, any_sender);
  return true;
}

}  // namespace

// A change carries either a block to publish or the id of one to withdraw; one with neither is
// skipped.
void publish_blocks(const state::BlockChanges& changes, const bus::BusSender& sender) {
  for (const auto& change : changes) {
    if (const auto* block = change.published()) {
      sender.skp(SkpBody(*block));
    } else if (const auto* id = change.withdrawn()) {
      sender.skp(SkpBody(StateRemoval{StateKind::PracticeBlock, *id}));
    }
  }
}

void handle_practice(const bus::BusMsg& msg, state::Practice& practice, const bus::BusSender& sender) {
  handle_practice(msg, practice, sender, state::now_ms());
}

void handle_practice(const bus::BusMsg& msg, state::Practice& practice, const bus::BusSender& sender,
                     std::uint64_t now_ms) {
  if (const auto* local = msg.as_local()) {
    if (const auto* gone = local->event.get_if<bus::LocalEvent::ActorGone>()) {
      publish_blocks(practice.gone(gone->actor), sender);
    }
    return;
  }
  const auto* skp = msg.as_skp();
  if (skp == nullptr) return;
  const SkpMessage& m = skp->msg;

  // Practice follows only the hub's own turn; other actors' turns are
  // treated like any other message below.
  if (const auto* turn = m.body.get_if<GolferTurn>(); turn != nullptr && sender.skp_id() == m.from) {
    publish_blocks(practice.turn(*turn, now_ms), sender);
    return;
  }

  // There is no timer here: expiry rides on the messages, and comes first so that a sync or a
  // trigger is handled with the expired blocks already dealt with.
  publish_blocks(practice.expire(now_ms), sender);

  if (m.body.is<BusSync>()) {
    for (auto& block : practice.open_blocks()) sender.skp(SkpBody(std::move(block)));
  } else if (const auto* trigger = m.body.get_if<ShotTrigger>()) {
    (void)practice.trigger(trigger->key.shot_id, m.from, now_ms);
  } else if (mark_measured<ShotLaunch>(m, practice, false) || mark_measured<ShotClub>(m, practice, false) ||
             mark_measured<ShotImpact>(m, practice, false)) {
    // marked, when the sender triggered the shot
  } else if (mark_measured<ShotFlight>(m, practice, true)) {
    // the flight model reports flights under its own id
  } else if (const auto* finished = m.body.get_if<ShotFinished>()) {
    publish_blocks(practice.finished(finished->key.shot_id, m.from), sender);
  } else if (const auto* command = m.body.get_if<PracticeNewBlock>()) {
    // The changed blocks go out before the success reply, so what the reply confirms has already
    // been sent.
    publish_blocks(practice.new_block(command->golfer, command->new_session, now_ms), sender);
    sender.skp(SkpBody(BusReply::success(m.from, "practice.new_block", command->ref)));
  }
}

}  // namespace brivane::actors::system::practice
