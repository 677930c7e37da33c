/*
 * Checks the two strings the log shows for a message: its type and its one-line description. The
 * test first builds the bodies, often as copies that differ in a few fields, then lists the
 * messages with both expected strings in one table that a single loop compares. Bus bodies and
 * local events go through separate wrappers because UiMessage holds both, alongside snapshots and
 * shots.
 */
#include "brivane/ui/log_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brivane::ui {
namespace {

namespace kinds = skelder::kinds;
using records::UiLocal;
using records::UiMessage;
using skelder::message::SkpMessage;
using skelder::types::ShotKey;

// The sender is the same throughout and shows up in no expected text; the bus.actor line uses the
// name inside the announcement.
UiMessage bus(skelder::message::SkpBody body) { return SkpMessage::make("mevo-1", std::move(body)); }
UiMessage local(records::UiLocalEvent e) { return UiLocal{"camera.0", std::move(e)}; }
ShotKey key(std::uint32_t n) { return ShotKey{"id", n}; }

struct Case {
  UiMessage message;
  std::string type;
  std::string debug;
};

TEST(LogText, KindsAndDescriptions) {
  kinds::BusActor idle;
  idle.name = "Mevo WiFi";
  // Copied from idle, so the blockers make the whole difference: an empty list reads "ready",
  // otherwise they are joined with commas.
  kinds::BusActor blocked = idle;
  blocked.blockers = {"not_armed", "no_ball"};
  kinds::BusReply ok;
  ok.ref = "r1";
  ok.ok = true;
  kinds::BusReply refused = ok;
  refused.ok = false;
  refused.error = kinds::ReplyError::NotReady;
  kinds::ShotTrigger trigger;
  trigger.key = key(12);
  kinds::ShotFlight flight;
  flight.key = key(4);
  flight.flight.basis = skelder::types::Basis::Modeled;
  // An absent field is left out together with its label, so the default turn in the table has an
  // empty description.
  kinds::GolferTurn club_only, mode_hand;
  club_only.club = skelder::types::Club::Iron7;
  mode_hand.mode = skelder::types::Mode::Full;
  mode_hand.handedness = skelder::types::Handedness::Left;
  kinds::PracticeBlock block;
  block.number = 3;
  block.session = 2;
  // In contrast to a turn, a block without a club says so: "no club".
  kinds::PracticeBlock block_club = block;
  block_club.club = skelder::types::Club::PitchingWedge;
  kinds::PracticeNewBlock new_session;
  new_session.new_session = true;
  // An unknown body carries its own kind, which serves as both type and description.
  skelder::message::UnknownBody unknown;
  unknown.kind = "x.custom";
  records::ShotData shot;
  shot.shot_number = 9;
  records::ConfigOutcomeEvent outcome;
  // The request id is appended in brackets; without one the brackets go too.
  records::ConfigOutcomeEvent asked = outcome;
  asked.request_id = "q7";
  records::ShotVideoEvent clip;
  clip.keys = {key(3), key(4)};
  clip.position = config::CameraPosition::GolferFront;
  // 2500 ms becomes 2.5 s, and 119.6 rounds to 120 fps.
  clip.duration_ms = 2500;
  clip.fps = 119.6;
  clip.complete = true;
  records::ShotVideoEvent odd = clip;
  odd.keys = {key(5)};
  // A NaN frame rate is shown as a dash instead of a number; below, 1249 ms rounds to 1.2 s.
  odd.fps = NAN;
  odd.complete = false;
  odd.dropped = 2;
  odd.duration_ms = 1249;

  const Case cases[] = {
      {records::UiSnapshot{}, "snapshot", "snapshot"},
      {shot, "shot", "shot #9 stored"},
      {bus(idle), "bus.actor", "Mevo WiFi: ready"},
      {bus(blocked), "bus.actor", "Mevo WiFi: not_armed, no_ball"},
      {bus(ok), "bus.reply", "r1 ok"},
      {bus(refused), "bus.reply", "r1 refused: NotReady"},
      {bus(kinds::BusAlert{skelder::types::Severity::Critical, "on fire"}), "alert_critical", "[critical] on fire"},
      {bus(trigger), "shot.trigger", "trigger #12"},
      {bus(flight), "shot.flight", "flight #4 (modeled)"},
      {bus(club_only), "golfer.turn", "club=7I"},
      {bus(mode_hand), "golfer.turn", "Full hand=LH"},
      {bus(kinds::GolferTurn{}), "golfer.turn", ""},
      {bus(block), "practice.block", "set 3 no club (session 2)"},
      {bus(block_club), "practice.block", "set 3 PW (session 2)"},
      {bus(new_session), "practice.new_block", "new session"},
      {bus(kinds::PracticeNewBlock{}), "practice.new_block", "new set"},
      {bus(kinds::BusSync{}), "bus.sync", "bus.sync"},
      {bus(skelder::message::StateRemoval{skelder::message::StateKind::GameBall, std::nullopt}), "game.ball",
       "game.ball removed"},
      {bus(unknown), "x.custom", "x.custom"},
      {local(records::CardStatusEvent{records::ActorStatus::Reconnecting, {}}), "card_status", "Reconnecting"},
      {local(records::AlertEvent{skelder::types::Severity::Warn, "low battery"}), "alert_warn", "[warn] low battery"},
      {local(outcome), "config_outcome", "outcome"},
      {local(asked), "config_outcome", "outcome(q7)"},
      {local(records::CardKeysEvent{{{"a", "mevo.0"}, {"b", "camera.0"}}}), "card_keys", "2 cards"},
      {local(records::ClearShotHistoryEvent{}), "clear_shot_history", "clear history"},
      {local(clip), "shot_video", "clip #3 #4: Golfer Front, 2.5 s at 120 fps, complete, 0 dropped"},
      {local(odd), "shot_video", "clip #5: Golfer Front, 1.2 s at \u2014 fps, incomplete, 2 dropped"},
      {local(records::ShotVideoRemovedEvent{{key(1)}}), "shot_video_removed", "clip of 1 shot removed"},
      {local(records::ShotVideoRemovedEvent{{key(1), key(2)}}), "shot_video_removed", "clips of 2 shots removed"},
      {local(records::ShotPoseEvent{{key(7)}, 90}), "shot_pose", "body tracking of clip #7 done"},
      {local(records::ShotSwingEvent{{key(7), key(8)}}), "shot_swing", "swing analysis of clip #7 #8 done"},
  };
  // Each check prints the other expected string on failure, which helps to find the table row.
  for (const auto& c : cases) {
    EXPECT_EQ(message_type(c.message), c.type) << c.debug;
    EXPECT_EQ(event_debug(c.message), c.debug) << c.type;
  }
}

}  // namespace
}  // namespace brivane::ui
