// The shots tab's view state: which golfer is viewed, following turns, the
// device filter, the caches and the tab's three commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"

namespace brivane::ui::testing {
namespace {

// Makes a row that differs from every other by its number and id, at a launch speed of 100 mph.
ShotRow row(std::string device, std::optional<std::string> golfer, std::optional<std::string> block = std::nullopt,
            std::optional<Club> club = std::nullopt) {
  ShotRow r;
  r.key = std::move(device);
  r.golfer = std::move(golfer);
  r.block = std::move(block);
  r.club_selected = club;
  r.launch = records::Launch{};
  r.launch->launch_speed = skelder::units::Velocity::MilesPerHour(100);
  // The counter is static and runs on from test to test, so a row's id depends on what ran before.
  // Tests must refer to rows by index and not by id.
  static std::uint32_t n = 0;
  r.shot_number = ++n;
  r.shot_id = "id" + std::to_string(n);
  return r;
}

struct ViewState : AppFixture {
  // Loads a new document holding just these golfers, so golfers left out are removed and any
  // camera section is lost.
  void golfers(std::vector<std::string> own_ids) {
    config::BrivaneConfig doc;
    for (auto& id : own_ids) doc.golfers.push_back(config::GolferRecord{{id}, "G " + id, {}, {}, {}, {}});
    app->form.load_from(doc);
  }
  // Sends the pick through apply_picks, the way a frame does, and not straight to set_view.
  void pick_view(std::optional<std::string> view) {
    Picks picks;
    picks.view = std::move(view);
    frame::apply_picks(*app, picks);
  }
};

// A pick made while following is kept as a pending view and lasts as long as the same golfer is
// up. The first change of turn ends it, and the view follows again.
TEST_F(ViewState, APickWhileFollowingHoldsUntilAnotherGolferIsUp) {
  golfers({"brivane.a", "brivane.b", "brivane.c"});
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.a");
  EXPECT_TRUE(std::holds_alternative<FollowUp>(app->groups.view));

  pick_view("brivane.b");
  ASSERT_TRUE(app->pending_view);
  // Holds the view picked and the golfer who was up at that moment; a change from the second is
  // what ends the pick.
  EXPECT_EQ(*app->pending_view, (PendingView{"brivane.b", "brivane.a"}));
  for (int i = 0; i < 2; ++i) refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.b");
  EXPECT_EQ(app->groups.view, GroupView(std::string("brivane.b")));
  EXPECT_TRUE(app->pending_view);

  // The turn goes to a third golfer, so the view that follows cannot be mistaken for the pick or
  // for the golfer before.
  app->turn_golfer = "brivane.c";
  refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.c");
  EXPECT_FALSE(app->pending_view);
  EXPECT_TRUE(std::holds_alternative<FollowUp>(app->groups.view));
}

TEST_F(ViewState, WithoutFollowingAViewThatIsGoneFallsBackToTheGolferUp) {
  golfers({"brivane.a", "brivane.b", "brivane.c"});
  app->follow_turns = false;
  app->turn_golfer = "brivane.a";
  set_view(*app, std::string("brivane.c"));
  // Put in by hand to show that a refresh clears a leftover pick when turns are not followed.
  app->pending_view = PendingView{};
  refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.c");
  EXPECT_FALSE(app->pending_view);  // dropped while not following

  golfers({"brivane.a", "brivane.b"});  // c removed and has no shots
  refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.a");

  // With one known golfer, follow is in force whatever the toggle says.
  golfers({"brivane.a"});
  // The toggle is still off and the view asked for is "no golfer", yet the one known golfer is
  // shown.
  set_view(*app, std::nullopt);
  refresh_shot_caches(*app);
  EXPECT_EQ(app->view_golfer, "brivane.a");
}

TEST_F(ViewState, ANewViewDropsTheSelectionAndTurnsTheCamerasLiveWhenItHasNoShot) {
  golfers({"brivane.a", "brivane.b"});
  app->rows = {row("mevo.0", "brivane.a"), row("mevo.0", "brivane.a")};
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  app->focus.select(app->rows, app->filter(), 0);
  // Reset after the selection, so that the checks below see only what set_view does.
  app->focus.scroll_pending = false;

  set_view(*app, std::string("brivane.a"));  // the same view: nothing changes
  EXPECT_TRUE(app->focus.selected);
  EXPECT_FALSE(app->focus.scroll_pending);

  // The cameras pane is up: the new view has no shot, so it goes live.
  app->cameras_supported = true;
  // Starts from a copy of the saved settings, because a new document would drop the two golfers.
  config::BrivaneConfig doc = *app->saved();
  doc.camera.emplace("0", config::CameraSection{});
  app->form.load_from(doc);
  ASSERT_TRUE(app->cameras_enabled());
  app->pane = Pane::Cameras;
  // Golfer b has no rows, so there is no shot to replay and the pane turns to the live cameras.
  // Going back to a, who has two, turns them off again.
  set_view(*app, std::string("brivane.b"));
  EXPECT_FALSE(app->focus.selected);
  EXPECT_TRUE(app->focus.scroll_pending);
  EXPECT_TRUE(app->cameras_live);
  EXPECT_EQ(app->body_view(), BodyView::Cameras);
  set_view(*app, std::string("brivane.a"));
  EXPECT_FALSE(app->cameras_live);
}

// No golfers are configured, so everyone named in the rows is a past golfer.
TEST_F(ViewState, PastGolfersComeNewestFirstAndAGoneDeviceDropsItsFilter) {
  app->rows = {row("mevo.0", "game.x"), row("r10.0", "brivane.q"), row("r10.0", "brivane.p"),
               row("r10.0", "brivane.q")};
  app->device_filter = "r10.0";
  refresh_shot_caches(*app);
  // Newest first goes by each golfer's last row: brivane.q has the final row and gets number 1,
  // brivane.p gets 2. An id without the "brivane." prefix is shown as it stands and takes no
  // number.
  EXPECT_EQ(app->golfer_list.past,
            (std::vector<PastGolfer>{{"Unknown golfer 1", "brivane.q"},
                                     {"Unknown golfer 2", "brivane.p"},
                                     {"game.x", "game.x"}}));
  EXPECT_EQ(app->device_ids(), (std::vector<std::string>{"mevo.0", "r10.0"}));
  EXPECT_EQ(app->device_filter, "r10.0");
  // No golfer is up, so the view is the shots without a golfer: none here.
  EXPECT_TRUE(app->visible_rows().empty());

  local("hub", records::ClearShotHistoryEvent{});
  app->rows = {row("mevo.0", std::nullopt)};
  // Set again although no row is left from this device, so the refresh has to drop it.
  app->device_filter = "r10.0";
  app->rows_changed();
  refresh_shot_caches(*app);
  EXPECT_FALSE(app->device_filter);
  EXPECT_EQ(app->visible_rows(), (std::vector<std::size_t>{0}));
  // The numbers stay with their ids for the dashboard's life.
  app->rows.push_back(row("mevo.0", "brivane.p"));
  // The rows were changed by hand after a refresh, so the version must be raised first or the
  // caches would still count as current.
  app->rows_changed();
  refresh_shot_caches(*app);
  // brivane.p is the only unknown golfer left and still reads number 2. The row without a golfer
  // is listed as "No golfer".
  EXPECT_EQ(app->golfer_list.past,
            (std::vector<PastGolfer>{{"Unknown golfer 2", "brivane.p"}, {"No golfer", std::nullopt}}));
}

// Two sources count as golfers to be cleared: the keys found in the rows, where no golfer is a key
// of its own, and the golfers in the settings.
TEST_F(ViewState, ClearingCoversSeveralGolfersWhenTheKeysDiffer) {
  EXPECT_FALSE(app->clear_covers_golfers());
  golfers({"brivane.a"});
  refresh_shot_caches(*app);
  app->rows = {row("mevo.0", "brivane.a"), row("mevo.0", "brivane.a")};
  EXPECT_FALSE(app->clear_covers_golfers());
  app->rows.push_back(row("mevo.0", std::nullopt));
  EXPECT_TRUE(app->clear_covers_golfers());
  // With no rows left, two configured golfers are enough for the answer to be yes.
  app->rows.clear();
  golfers({"brivane.a", "brivane.b"});
  refresh_shot_caches(*app);
  EXPECT_TRUE(app->clear_covers_golfers());
}

// Row order matters here, because the expected lists are indices into the rows below. No golfer is
// viewed, so the row of brivane.z stays out of each list.
TEST_F(ViewState, TheShownSetsMembersFollowTheGroupingAndThePuttRule) {
  auto set = [](std::string id, std::uint32_t session, std::optional<Club> club) {
    SetInfo s;
    s.id = std::move(id);
    s.session = session;
    s.number = 1;
    s.shots = 1;
    s.club = club;
    return s;
  };
  // The last set is of session 0 and the others of session 1, which separates sets of the same
  // club when grouping by club.
  app->groups.sets = {set("s1", 1, Club::Iron7), set("s2", 1, Club::Iron7), set("s3", 1, Club::Putter),
                      set("old", 0, Club::Iron7)};
  app->rows = {row("mevo.0", std::nullopt, "s1", Club::Iron7),  row("mevo.0", std::nullopt, "s1", Club::Putter),
               row("mevo.0", std::nullopt, "s1", Club::Iron7),  row("mevo.0", std::nullopt, "s2", Club::Iron7),
               row("autochip", std::nullopt, "s1", Club::Iron7), row("mevo.0", "brivane.z", "s1", Club::Iron7),
               row("mevo.0", std::nullopt, "s3", Club::Putter),  row("mevo.0", std::nullopt, "s3", Club::Iron7),
               row("mevo.0", std::nullopt, "old", Club::Iron7),  row("mevo.0", std::nullopt)};
  refresh_shot_caches(*app);
  ASSERT_EQ(app->view_golfer, std::nullopt);
  auto members = [&](std::optional<std::size_t> focus) {
    // The refresh fills the cache under the key it returns, so the peek right after it finds an
    // entry to dereference.
    auto key = refresh_members(*app, focus);
    EXPECT_EQ(key.focus, focus);
    return *app->caches.members.peek(key);
  };
  using V = std::vector<std::size_t>;
  app->groups.grouping = ShotGrouping::BySet;
  EXPECT_EQ(members(0), (V{0, 2}));  // full swings of s1, no auto-chip, no other golfer
  EXPECT_EQ(members(1), (V{1}));     // a focused putt shows the set's putts
  EXPECT_EQ(members(6), (V{6, 7}));  // a putting set: every shot
  EXPECT_EQ(members(9), (V{}));      // no set and no current set
  app->groups.grouping = ShotGrouping::ByClub;
  // Row 3 joins from set s2. Row 8 is left out for its session, and row 7, though hit with the
  // same club, stands in the putting set s3.
  EXPECT_EQ(members(0), (V{0, 2, 3}));  // same club and session
  app->groups.grouping = ShotGrouping::None;
  // Without grouping the focused shot stands alone, even an auto-chip that the set grouping leaves
  // out.
  EXPECT_EQ(members(4), (V{4}));
  // An index past the last row gives an empty list.
  EXPECT_EQ(members(99), (V{}));
  app->device_filter = "r10.0";
  app->groups.grouping = ShotGrouping::BySet;
  // The device filter leaves out the focused row as well, so nothing remains.
  EXPECT_EQ(members(0), (V{}));
}

TEST_F(ViewState, NamesAndDisplayRows) {
  app->cards["mevo.0"].row.name = "Mevo";
  // An empty name on the card counts as none, and the remote name is used instead.
  app->cards["r10.0"].row.name = "";
  app->remote_names["r10.0"] = "Garage R10";
  EXPECT_EQ(actor_name(app->cards, app->remote_names, "mevo.0"), "Mevo");
  EXPECT_EQ(actor_name(app->cards, app->remote_names, "r10.0"), "Garage R10");
  EXPECT_EQ(actor_name(app->cards, app->remote_names, "x"), std::nullopt);
  EXPECT_EQ(app->device_name(row("mevo.0", {}), true), "Mevo");
  EXPECT_EQ(app->device_name(row("autochip", {}), true), "Auto-Chip");
  // A device with no name anywhere is shown by its key.
  EXPECT_EQ(app->device_name(row("sim.7", {}), true), "sim.7");
  EXPECT_EQ(app->device_name(row("mevo.0", {}), false), std::nullopt);

  app->rows = {row("mevo.0", {})};
  auto fresh = app->display_row(0);  // nothing cached yet: converted for the caller
  ASSERT_TRUE(fresh);
  // Not borrowed means the caller owns a converted copy; a borrowed row points into the cache.
  EXPECT_FALSE(fresh->borrowed());
  refresh_shot_caches(*app);
  auto cached = app->display_row(0);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->borrowed());
  EXPECT_EQ((*cached)->launch->launch_speed->value, 100);  // imperial by default
  app->rows.push_back(row("mevo.0", {}));
  app->rows_changed();
  EXPECT_FALSE(app->display_row(1)->borrowed());  // the cache is of the old version
  // The index is one past the last row, so there is no row to give.
  EXPECT_FALSE(app->display_row(2));
}

// Command 0 asks for a new set and needs a golfer who is known; command 1 starts a new session and
// goes out whichever golfer is viewed.
TEST_F(ViewState, ANewSetForAPastGolferSendsNothingWhileANewSessionGoesOut) {
  TestWsServer server({});
  // Taken before the socket opens, so it is in place before a message can arrive.
  auto sent = server.received.get_future();
  app->connect = [&] { return open_socket(server.url()); };
  golfers({"brivane.a", "brivane.b"});
  app->rows = {row("mevo.0", "brivane.old")};
  app->turn_golfer = "brivane.a";
  app->follow_turns = false;
  // One step of the frame loop opens the socket; until then commands are dropped.
  step(1.0);
  ASSERT_TRUE(app->socket_open);
  set_view(*app, std::string("brivane.old"));
  // brivane.old appears in the rows but not in the settings, so no set is recorded as asked.
  send_group_command(*app, 0);
  EXPECT_FALSE(app->groups.asked);
  send_group_command(*app, 1);
  // Waits for the text to cross the socket, for ten seconds at most, so a lost message fails the
  // test and does not hang it.
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto text = sent.get();
  EXPECT_NE(text.find("\"new_session\":true"), std::string::npos) << text;

  // A known golfer's new set is recorded as asked for that golfer.
  set_view(*app, std::string("brivane.b"));
  send_group_command(*app, 0);
  ASSERT_TRUE(app->groups.asked);
  EXPECT_EQ(*app->groups.asked, "brivane.b");
}

TEST_F(ViewState, CommandsWaitForTheSocket) {
  golfers({"brivane.a"});
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  ASSERT_FALSE(app->socket_open);
  // The golfer is known and up, so the closed socket is the only reason that nothing is recorded.
  send_group_command(*app, 0);
  EXPECT_FALSE(app->groups.asked);
}

}  // namespace
}  // namespace brivane::ui::testing
