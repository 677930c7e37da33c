/*
 * Checks how incoming messages change the app's state: snapshots, shots, local events and bus
 * messages from actors. The tests start from the snapshot fed in by the fixture, send messages
 * through handle, local or skp, and read the fields of app afterwards. The sender decides much of
 * the effect: card_keys maps an actor to a card, the hub's own turns set golfer, club and mode,
 * and remote actors are known by their announced name and roles. Flags such as refetch_groups and
 * reload_wanted record that data has to be loaded again, so the tests look at those instead of a
 * request.
 */
#include "brivane/ui/messages.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"

namespace brivane::ui::testing {
namespace {

namespace kinds = skelder::kinds;
using records::ShotData;
using records::UiSnapshot;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::GolferId;

// The text must be a valid golfer id, as the result is dereferenced unchecked.
GolferId gid(const char* t) { return *GolferId::from_str(t); }

kinds::BusActor actor(std::string name, std::vector<std::string> roles = {}, bool device = false) {
  kinds::BusActor a;
  a.name = std::move(name);
  a.heartbeat = 1;
  a.roles = std::move(roles);
  // An empty DeviceInfo is enough, because its presence alone is what the output card test varies.
  if (device) a.device = kinds::DeviceInfo{};
  return a;
}

kinds::ShotTrigger trigger(std::string id, std::uint32_t number) {
  kinds::ShotTrigger t;
  t.key = {std::move(id), number};
  return t;
}

ActorStatusResponse row(std::string name, ActorStatus status, ConnectionState state, std::uint64_t red = 0) {
  ActorStatusResponse r;
  r.name = std::move(name);
  r.status = status;
  r.state = state;
  // Milliseconds left until the red alert; the app adds them to its own clock to get alert_at.
  r.red_for_ms = red;
  return r;
}

ShotData shot(std::string id, std::string card, std::optional<std::string> golfer = {},
              std::optional<std::string> golfer_name = {}) {
  ShotData s;
  s.shot_id = std::move(id);
  // Built before card is moved from on the next line.
  s.from = "actor-" + card;
  s.card = std::move(card);
  s.launch = records::Launch{};
  if (golfer) s.turn = records::GolferTurn{gid(golfer->c_str()), std::nullopt, std::nullopt, std::nullopt};
  s.golfer_name = std::move(golfer_name);
  return s;
}

// A hub "hub" with one Mevo card and one camera card.
struct Messages : AppFixture {
  Messages() {
    // Set before the snapshot is handled, because alert times are worked out from this clock.
    app->now_ms = 1000;
    UiSnapshot snap;
    snap.actor_id = "hub";
    // cam-1 gets a card key here, but there is no camera.0 row below; the tests on rows being
    // created or not depend on that.
    snap.card_keys = {{"mevo-1", "mevo.0"}, {"cam-1", "camera.0"}, {"oc-1", "openconnect_client.0"}};
    snap.cards = {{"mevo.0", row("Mevo", ActorStatus::Connected, ConnectionState::Connected)},
                  {"openconnect_client.0", row("GSPro", ActorStatus::Connected, ConnectionState::Connected)}};
    handle(snap);
  }
};

TEST_F(Messages, LogKeepsTheNewest500) {
  // One more than the limit, so the entry with text 1 is dropped.
  for (int i = 1; i <= 501; ++i) local("mevo.0", records::AlertEvent{skelder::types::Severity::Error, std::to_string(i)});
  ASSERT_EQ(app->log.size(), 500u);
  // The quotes in the search make sure that the whole text is 2, not a digit within another
  // number.
  EXPECT_NE(app->log.front().json.find("\"2\""), std::string::npos);
  EXPECT_NE(app->log.back().json.find("\"501\""), std::string::npos);
  EXPECT_EQ(app->log.back().kind, "alert_error");
  EXPECT_EQ(app->log.back().severity, skelder::types::Severity::Error);
  EXPECT_EQ(app->log.back().name, "Mevo");
  EXPECT_EQ(app->log.back().card, "mevo.0");
  EXPECT_TRUE(app->log.back().time.ends_with("Z"));
}

TEST_F(Messages, RepeatedHeartbeatsLogOnceAndApplyEach) {
  auto a = actor("Mevo");
  a.flagged = {"battery_pct"};
  for (int i = 0; i < 3; ++i) skp("mevo-1", a);
  // The fixture's snapshot adds no log entry, so the one here is the first announcement.
  EXPECT_EQ(app->log.size(), 1u);
  EXPECT_EQ(app->log[0].card, "mevo.0");  // the sender's card key
  // Cleared by hand, so the flag can come back only if the fourth, identical message is applied.
  app->cards.at("mevo.0").row.flagged.clear();
  skp("mevo-1", a);  // still applied, though not logged
  EXPECT_EQ(app->cards.at("mevo.0").row.flagged, std::vector<std::string>{"battery_pct"});
  EXPECT_EQ(app->log.size(), 1u);
}

TEST_F(Messages, CardStatusCreatesRowsAfterLoggingAndMarksCamerasStale) {
  local("camera.0", records::CardStatusEvent{ActorStatus::Connected, {}});
  EXPECT_EQ(app->log.back().name, "");  // logged before its row existed
  ASSERT_TRUE(app->cards.contains("camera.0"));
  EXPECT_TRUE(app->cameras_stale);
  EXPECT_EQ(app->cards.at("camera.0").last_status, ActorStatus::Connected);

  app->cameras_stale = false;
  local("camera.0", records::CardStatusEvent{ActorStatus::Connected, {}});
  EXPECT_FALSE(app->cameras_stale);  // already connected
  local("camera", records::CardStatusEvent{ActorStatus::Connected, {}});
  EXPECT_TRUE(app->cameras_stale);  // a bare "camera" key is a camera card
  app->cameras_stale = false;
  // The kind must be equal to camera; starting with those letters is not enough.
  local("cameraman.0", records::CardStatusEvent{ActorStatus::Connected, {}});
  EXPECT_FALSE(app->cameras_stale);

  // A lost connection starts the alert on the local clock.
  app->reconnects.errors["mevo.0"] = "old";
  app->now_ms = 5000;
  local("mevo.0", records::CardStatusEvent{ActorStatus::Reconnecting, {}});
  EXPECT_FALSE(app->reconnects.errors.contains("mevo.0"));
  EXPECT_EQ(app->cards.at("mevo.0").alert_at, 5000 + records::kRedAlertMs);
}

TEST_F(Messages, SnapshotsRebaseRowsAndOnlyALaterOneRefetches) {
  // The fixture has already handled the first snapshot, which asks for nothing to be loaded.
  EXPECT_FALSE(app->refetch_status || app->refetch_groups || app->refetch_shots);
  app->now_ms = 2000;
  UiSnapshot snap;
  snap.actor_id = "hub2";
  // At local time 2000, c.0 with 500 ms left gets alert_at 2500. b.0 has the same 500 but is
  // disabled, so it gets no alert and counts as turned off. Reconnecting in a.0 implies an earlier
  // connection; Connecting in d.0 does not.
  snap.cards = {{"a.0", row("A", ActorStatus::Reconnecting, ConnectionState::Reconnecting, 0)},
                {"b.0", row("B", ActorStatus::Disconnected, ConnectionState::Disabled, 500)},
                {"c.0", row("C", ActorStatus::Disconnected, ConnectionState::Reconnecting, 500)},
                {"d.0", row("D", ActorStatus::Starting, ConnectionState::Connecting, 0)}};
  snap.states = {skelder::message::SkpMessage::make("peer", actor("Peer", {"launch_monitor"}))};
  handle(snap);
  EXPECT_TRUE(app->refetch_status && app->refetch_groups && app->refetch_shots);
  EXPECT_EQ(app->hub_actor, "hub2");
  // The new snapshot has no card_keys, and the old mapping is replaced, not merged.
  EXPECT_TRUE(app->actor_cards.empty());
  const auto& a = app->cards.at("a.0");
  EXPECT_FALSE(a.alert_at);
  EXPECT_TRUE(a.ever_connected);
  EXPECT_TRUE(app->cards.at("b.0").turned_off);
  EXPECT_FALSE(app->cards.at("b.0").alert_at);
  EXPECT_EQ(app->cards.at("c.0").alert_at, 2500u);
  EXPECT_FALSE(app->cards.at("d.0").ever_connected);
  EXPECT_EQ(app->states.size(), 1u);  // rebuilt from the snapshot's states
  EXPECT_EQ(app->remote_names.at("peer"), "Peer");
}

TEST_F(Messages, ShotsReplaceTheirRowInPlaceOrAppend) {
  app->pending_view = PendingView{};
  handle(shot("S1", "mevo.0", "brivane.a", "Ann"));
  EXPECT_FALSE(app->pending_view);
  handle(shot("S2", "mevo.0", "brivane.a", "Ann"));
  handle(shot("S1", "square.0"));  // same id from another card: a new row
  ASSERT_EQ(app->rows.size(), 3u);
  auto version = app->shots_version;

  // The replaced row's golfer has a later row: the name stays.
  handle(shot("S1", "mevo.0", "brivane.a", "Annie"));
  EXPECT_EQ(app->rows.size(), 3u);
  EXPECT_EQ(app->golfer_names.at("brivane.a"), "Ann");
  EXPECT_EQ(app->shots_version, version + 1);
  EXPECT_TRUE(app->refetch_groups);
  // The newest row's golfer has no later row: the name is taken.
  handle(shot("S2", "mevo.0", "brivane.a", "Annie"));
  // The row after it, from square.0, has no golfer and so does not hold back the new name.
  EXPECT_EQ(app->golfer_names.at("brivane.a"), "Annie");
  EXPECT_EQ(app->rows[1].shot_id, "S2");
}

TEST_F(Messages, ConfigOutcomeKeepsTurnedOffCardsAsDisabledRows) {
  config::BrivaneConfig doc;
  // The settings in the form decide what becomes of a stopped card: openconnect_client.0 is in
  // them, switched off, and stays as a disabled row, while mevo.0 is not in them and its row goes.
  // ghost.0 has neither row nor settings, and none is created.
  doc.openconnect_client["0"].enabled = false;
  app->form.load_from(doc);
  app->form.last_fetch_s = 1.0;
  app->cards.emplace("mevo.1", CardEntry::served(row("M2", ActorStatus::Connected, ConnectionState::Connected), 0));
  records::ConfigOutcomeEvent ev;
  ev.stopped = {"openconnect_client.0", "mevo.0", "ghost.0"};
  ev.restarted = {"mevo.1", "nowhere.0"};
  app->reconnects.requested("nowhere.0");
  local("hub", ev);
  ASSERT_TRUE(app->cards.contains("openconnect_client.0"));
  const auto& off = app->cards.at("openconnect_client.0");
  EXPECT_EQ(off.row.name, "GSPro");
  EXPECT_EQ(off.row.state, ConnectionState::Disabled);
  EXPECT_EQ(off.row.status, ActorStatus::Disconnected);
  EXPECT_TRUE(off.turned_off);
  EXPECT_FALSE(app->cards.contains("mevo.0"));
  EXPECT_FALSE(app->cards.contains("ghost.0"));
  // A restart in the outcome leaves the row's own state as it was.
  EXPECT_EQ(app->cards.at("mevo.1").row.state, ConnectionState::Connected);
  EXPECT_TRUE(app->reconnects.seen.contains("nowhere.0"));  // started, though it has no row
  EXPECT_TRUE(app->refetch_status && app->refetch_groups);
  EXPECT_TRUE(app->form.reload_wanted);
  EXPECT_FALSE(app->form.last_fetch_s);
}

TEST_F(Messages, ClearingTheHistoryResetsShotsAndViews) {
  handle(shot("S1", "mevo.0"));
  // The views, flags and filters get values first; left at their defaults, they would pass the
  // checks below without a reset.
  app->replay = ReplayView::make(1, app->rows[0], {}, false, 2);
  app->card_clips["x"] = CardClip::make(2, "S1", "x", 2);
  app->card_row.impact_placed = true;
  app->new_set_prompt = true;
  app->device_filter = "mevo.0";
  app->view_golfer = "brivane.a";
  app->pane_memo = {true, true};
  local("hub", records::ClearShotHistoryEvent{});
  EXPECT_EQ(app->generation, 1u);
  EXPECT_EQ(app->reply_floor, 1u);
  EXPECT_TRUE(app->rows.empty());
  EXPECT_FALSE(app->replay);
  EXPECT_TRUE(app->card_clips.empty());
  EXPECT_FALSE(app->card_row.impact_placed || app->new_set_prompt);
  // The viewed golfer goes with the shots; the device filter stays.
  EXPECT_FALSE(app->view_golfer);
  EXPECT_EQ(app->device_filter, "mevo.0");
  EXPECT_EQ(app->pane_memo, std::pair(false, false));
}

TEST_F(Messages, ClipEventsMarkRowsAndTellTheViewsShowingTheShot) {
  handle(shot("S1", "mevo.0"));
  records::ShotVideoEvent video;
  video.keys = {{"S1", 0}};
  video.fps = 60;
  auto v0 = app->shots_version;
  local("camera.0", video);
  EXPECT_EQ(app->shots_version, v0 + 1);
  ASSERT_EQ(app->rows[0].video.size(), 1u);
  EXPECT_EQ(app->rows[0].video[0].camera, "camera.0");

  // Both views are built from a row with one clip. Changing shot_id afterwards makes the first a
  // view of S1 while the second stays on S2, so the events must pick views by that id.
  ShotRow other = app->rows[0];
  other.shot_id = "S2";
  other.video[0].swing = false;
  app->replay = ReplayView::make(1, other, {}, false, 2);
  app->replay->shot_id = "S1";
  app->shot_replay = ReplayView::make(2, other, {}, false, 2);
  local("camera.0", records::ShotSwingEvent{{{"S1", 0}}});
  EXPECT_TRUE(app->rows[0].video[0].swing);
  EXPECT_FALSE(app->replay->cameras[0].video.swing);  // the player is not told
  local("camera.0", records::ShotPoseEvent{{{"S1", 0}}, 90});
  EXPECT_TRUE(app->replay->cameras[0].video.pose);
  EXPECT_FALSE(app->shot_replay->cameras[0].video.pose);

  auto v1 = app->shots_version;
  local("camera.0", records::ShotVideoRemovedEvent{{{"S1", 0}}});
  EXPECT_TRUE(app->rows[0].video.empty());
  EXPECT_EQ(app->shots_version, v1 + 1);
  // The clip of its one camera is gone, so the view of S1 closes; the view of S2 stays open.
  EXPECT_FALSE(app->replay);
  EXPECT_TRUE(app->shot_replay);
}

// --- Bus messages -------------------------------------------------------------

TEST_F(Messages, ActorRemovalDropsEveryStateOfThatActorOnly) {
  // Three of the four states belong to peer: announcement, turn and block. The trigger is no
  // state: it opens a row, which outlasts the actor, as does the name.
  skp("peer", actor("Peer", {"launch_monitor"}));
  skp("peer", kinds::GolferTurn{gid("peer.x"), std::nullopt, std::nullopt, std::nullopt});
  skp("peer", kinds::PracticeBlock{"b1", std::nullopt, std::nullopt, 1, 1, 0});
  skp("other", actor("Other"));
  skp("peer", trigger("P1", 1));
  ASSERT_EQ(app->states.size(), 4u);
  ASSERT_EQ(app->rows.size(), 1u);
  skp("peer", StateRemoval{StateKind::BusActor, std::nullopt});
  EXPECT_EQ(app->states.size(), 1u);
  EXPECT_EQ(app->remote_names.at("peer"), "Peer");
  EXPECT_EQ(app->rows.size(), 1u);
  // Only the removed kind goes otherwise.
  skp("other", StateRemoval{StateKind::GolferTurn, std::nullopt});
  // other has no golfer turn, so its announcement remains as the one state.
  EXPECT_EQ(app->states.size(), 1u);
}

TEST_F(Messages, GolferProfilesNameGolfersOrAskForSettings) {
  config::BrivaneConfig doc;
  app->form.load_from(doc);
  skp("hub", kinds::GolferProfile{gid("brivane.a"), " Ann ", {}, {}, {}, {}});
  EXPECT_EQ(app->golfer_names.at("brivane.a"), " Ann ");
  // A blank name from an actor other than the hub has no effect, whereas from the hub it asks for
  // the settings to be loaded again.
  skp("someone", kinds::GolferProfile{gid("brivane.b"), "  ", {}, {}, {}, {}});
  EXPECT_FALSE(app->form.reload_wanted);
  EXPECT_FALSE(app->golfer_names.contains("brivane.b"));
  skp("hub", kinds::GolferProfile{gid("brivane.b"), "  ", {}, {}, {}, {}});
  EXPECT_TRUE(app->form.reload_wanted);
  app->form.reload_wanted = false;
  skp("hub", StateRemoval{StateKind::GolferProfile, "brivane.a"});
  EXPECT_TRUE(app->form.reload_wanted);
  // Removing the profile asks for the settings but keeps the known name in the meantime.
  EXPECT_EQ(app->golfer_names.at("brivane.a"), " Ann ");
}

TEST_F(Messages, TriggersOpenPlaceholderRowsForLaunchMonitorsOnly) {
  app->club = Club::Driver;
  // mevo-1 has sent no announcement here; its card mapping is enough, whereas an actor without a
  // card needs the launch_monitor role.
  skp("mevo-1", trigger("T1", 1));
  skp("mevo-1", trigger("T1", 1));  // already has a row
  ASSERT_EQ(app->rows.size(), 1u);
  EXPECT_EQ(app->rows[0].key, "mevo.0");
  EXPECT_FALSE(app->rows[0].finished);
  EXPECT_EQ(app->rows[0].club_selected, Club::Driver);

  skp("hub", trigger("T2", 2));     // the hub itself
  skp("stranger", trigger("T3", 3));  // no announcement
  skp("viewer", actor("Viewer", {"viewer"}));
  skp("viewer", trigger("T4", 4));  // not a launch monitor
  EXPECT_EQ(app->rows.size(), 1u);
  skp("peer", actor("Peer", {"launch_monitor"}));
  // The same shot id from another sender opens a row of its own. Without a card, the row's key is
  // the actor id, not the announced name.
  skp("peer", trigger("T1", 1));
  ASSERT_EQ(app->rows.size(), 2u);
  EXPECT_EQ(app->rows[1].key, "peer");

  // A card whose last measured row was a putt keeps the putter.
  auto putt = shot("M1", "mevo.0");
  putt.club_selected = Club::Putter;
  handle(putt);
  skp("mevo-1", trigger("T5", 5));  // after a placeholder-free putt row
  EXPECT_EQ(app->rows.back().club_selected, Club::Putter);
  skp("mevo-1", trigger("T6", 6));  // the placeholder above is skipped
  EXPECT_EQ(app->rows.back().club_selected, Club::Putter);
  skp("peer", trigger("T7", 7));  // only placeholders: the turn's club
  EXPECT_EQ(app->rows.back().club_selected, Club::Driver);

  auto v = app->shots_version;
  // The version moves once, for the change from unfinished to finished; a repeat and an unknown id
  // leave it alone.
  skp("mevo-1", kinds::ShotFinished{{"T5", 5}});
  EXPECT_EQ(app->shots_version, v + 1);
  skp("mevo-1", kinds::ShotFinished{{"T5", 5}});
  skp("mevo-1", kinds::ShotFinished{{"none", 5}});
  EXPECT_EQ(app->shots_version, v + 1);
}

TEST_F(Messages, TurnsFromTheHubSetGolferClubAndMode) {
  app->mode_text = "putting";
  app->club = Club::Driver;
  skp("peer", kinds::GolferTurn{gid("peer.x"), Club::Iron7, std::nullopt, skelder::types::Mode::Full});
  EXPECT_EQ(app->club, Club::Driver);  // stored only
  app->pending_view = PendingView{};
  // Absent fields are not treated alike: an absent club or golfer clears the old one, while an
  // absent mode keeps it.
  skp("hub", kinds::GolferTurn{gid("brivane.a"), std::nullopt, Handedness::Left, std::nullopt});
  EXPECT_FALSE(app->pending_view);
  EXPECT_EQ(app->turn_golfer, "brivane.a");
  EXPECT_FALSE(app->club);
  EXPECT_EQ(app->handedness, Handedness::Left);
  EXPECT_EQ(app->mode_text, "putting");
  skp("hub", kinds::GolferTurn{std::nullopt, Club::Wood3, std::nullopt, skelder::types::Mode::Chipping});
  EXPECT_EQ(app->mode_text, "chipping");
  EXPECT_FALSE(app->turn_golfer);
  EXPECT_EQ(app->club, Club::Wood3);

  skp("peer", kinds::PracticeBlock{"b", std::nullopt, std::nullopt, 1, 1, 0});
  EXPECT_FALSE(app->refetch_groups);
  // A practice block from another actor does not touch the groups, but a change from the hub, even
  // a removal, asks for them again.
  skp("hub", StateRemoval{StateKind::PracticeBlock, "b"});
  EXPECT_TRUE(app->refetch_groups);
}

TEST_F(Messages, OutputCardAnnouncementsCountOnlyWithADevice) {
  auto plain = actor("GSPro");
  plain.flagged = {"x"};
  // Without device data, the announcement of this output card leaves its row alone.
  skp("oc-1", plain);
  EXPECT_TRUE(app->cards.at("openconnect_client.0").row.flagged.empty());
  auto with_device = actor("GSPro", {}, true);
  with_device.flagged = {"x"};
  skp("oc-1", with_device);
  EXPECT_EQ(app->cards.at("openconnect_client.0").row.flagged, std::vector<std::string>{"x"});
  // cam-1 is mapped to a card, so it is not taken for a remote actor either.
  skp("cam-1", actor("Cam"));  // no row: none is made
  EXPECT_FALSE(app->cards.contains("camera.0"));
  EXPECT_FALSE(app->remote_names.contains("cam-1"));
}

}  // namespace
}  // namespace brivane::ui::testing
