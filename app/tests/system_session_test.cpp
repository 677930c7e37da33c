/*
 * Runs the hub's session and practice handlers in-process against a temporary settings file and
 * checks what they publish, keep and save. Each test builds a Hub, passes it messages marked as
 * the hub's own, a peer's or local, then drains the queue and compares kinds, bodies and causes in
 * order. A selection takes two steps: handling it changes the turn and answers at once, collecting
 * what is worth saving in GolferPicks, and save_picks later writes that to the file. Because the
 * queue accumulates, tests drain it after setup so that later checks see just the step under test.
 */
#include "brivane/app/actors/system/session.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/system/practice.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/config/root.hpp"
#include "brivane/app/state/practice.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

using brivane::actors::system::hub_actor;
using brivane::actors::system::Profiles;
using brivane::bus::BusMsg;
using brivane::bus::BusPoll;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::config::BrivaneConfig;
using brivane::state::BlockChange;
using brivane::state::Practice;
using brivane::state::SessionWriter;
using brivane::state::SystemState;
using skelder::kinds::BusActor;
using skelder::kinds::BusReply;
using skelder::kinds::BusSync;
using skelder::kinds::GolferProfile;
using skelder::kinds::GolferSelect;
using skelder::kinds::GolferTurn;
using skelder::kinds::PracticeBlock;
using skelder::kinds::PracticeNewBlock;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotFlight;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;
using skelder::lenient::Change;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Club;
using skelder::types::GolferId;
using skelder::types::Handedness;
using skelder::types::ShotKey;

namespace session = brivane::actors::system::session;
namespace practice = brivane::actors::system::practice;

// Must equal actor_id in the settings below: the sender takes its id from the state created from
// that file, and the expected "kind@from" strings spell the same id out.
constexpr std::string_view kHub = "00000000000000aa";

// Ann (also the game player "game.p1", left-handed, selected), Bob (no
// handedness) and Cy.
constexpr std::string_view kGolfers = R"(selected_golfer = "brivane.ann"

[skp]
actor_id = "00000000000000aa"

[[golfers]]
identifiers = ["brivane.ann", "game.p1"]
name = "Ann"
handed = "lh"
bag = ["DR", "7I"]

[[golfers]]
identifiers = ["brivane.bob"]
name = "Bob"

[[golfers]]
identifiers = ["brivane.cy"]
name = "Cy"
handed = "rh"
height = 180.0
)";

GolferId gid(std::string_view text) { return GolferId::from_str(text).value(); }

// The hub on a settings file of its own: the state, the session writer, the
// system actor's sender and a reader of everything it publishes.
class Hub {
 public:
  // The order matters: the settings text has to be on disk before the state is created from that
  // path, and the sender needs the state to exist because it carries the hub's id.
  explicit Hub(std::string_view toml) : dir_("brivane-system-session") {
    brivane::testing::write_text(path(), toml);
    auto [state, writer] = SystemState::create(path());
    state_ = std::move(state);
    writer_.emplace(std::move(writer));
    // Tests may publish many messages before draining. The burst test makes 200 picks, which at a
    // turn and a reply each comes to about 400 messages, well within this capacity.
    auto [tx, rx] = brivane::bus::make_queue(1024);
    sender_.emplace(BusSender("system", tx, nullptr).with_skp_id(state_->brivane_id()));
    rx_.emplace(std::move(rx), nullptr);
  }

  std::filesystem::path path() const { return dir_ / "config.toml"; }
  const std::shared_ptr<SystemState>& state() const { return state_; }
  SessionWriter& writer() { return *writer_; }
  const BusSender& sender() const { return *sender_; }
  // Fetches a fresh snapshot on each call, so a test that has saved or updated the settings must
  // call it again to see the result.
  std::shared_ptr<const BrivaneConfig> settings() const { return state_->config().snapshot(); }

  // The settings file's inode: every save renames a new file over it.
  ino_t file_id() const {
    // Comparing inodes shows whether a save took place, even one that would write the same text
    // again, which comparing contents would miss.
    struct stat st {};
    EXPECT_EQ(::stat(path().c_str(), &st), 0);
    return st.st_ino;
  }

  // Everything published since the last call.
  std::vector<MsgPtr> published() {
    // Reads until the first poll that yields no message, so the call empties the queue and returns
    // messages in the order they were published. Calling it and ignoring the result is how tests
    // discard setup traffic.
    std::vector<MsgPtr> out;
    for (BusPoll p = rx_->poll(); p.is_msg(); p = rx_->poll()) out.push_back(p.msg);
    return out;
  }

 private:
  // Declared first so that it exists before the constructor body asks for path(), and is destroyed
  // last, after the state and queue ends that were built on it.
  brivane::testing::TempDir dir_;
  std::shared_ptr<SystemState> state_;
  // These three are optional because they can be built only in the constructor body, once the
  // settings file is written and the state and queue exist.
  std::optional<SessionWriter> writer_;
  std::optional<BusSender> sender_;
  std::optional<BusReceiver> rx_;
};

// "kind@from" for bus-protocol messages, "local:<card>" for local events.
std::vector<std::string> kinds(const std::vector<MsgPtr>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) {
    std::string d;
    if (const auto* s = m->as_skp()) {
      d.append(s->msg.kind());
      d.push_back('@');
      d.append(s->msg.from);
    } else {
      d.append("local:");
      d.append(m->as_local()->card);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Returns a reference into the message, so it is valid just as long as something holds that
// message. Reassigning the vector that published() filled ends the life of references taken from
// its old elements.
template <class T>
const T& body(const MsgPtr& m) {
  const auto* skp = m->as_skp();
  EXPECT_NE(skp, nullptr);
  const T* b = skp->msg.body.get_if<T>();
  EXPECT_NE(b, nullptr) << "kind " << skp->msg.kind();
  return *b;
}

std::optional<std::string> cause(const MsgPtr& m) { return m->as_skp()->cause; }

// Marks a message as coming from inside the hub, whatever sender id it carries: tests use it with
// the hub's id and also with "flightmodel". The handlers treat such messages differently from a
// peer's.
BusMsg own(std::string_view from, SkpBody b) { return BusMsg::own(SkpMessage::make(std::string(from), std::move(b))); }
// Every peer message gets the same first argument, 7, so the tests tell peers apart by their
// sender id alone.
BusMsg peer(std::string_view from, SkpBody b) { return BusMsg::from_peer(7, SkpMessage::make(std::string(from), std::move(b))); }

// The golfer has three states: absent leaves the choice alone, cleared asks for no golfer, and set
// names one. An omitted handedness stays empty, so the selection carries no wish about it.
GolferSelect select_golfer(std::string_view ref, Change<GolferId> golfer, std::optional<Handedness> hand = {}) {
  GolferSelect s;
  s.ref = std::string(ref);
  s.golfer = std::move(golfer);
  s.handedness = hand;
  return s;
}

// Compares the whole body with a success reply, so a refusal, a wrong addressee, another command
// name or a different ref each fail the check.
void expect_reply(const MsgPtr& m, std::string_view to, std::string_view command, std::string_view ref) {
  EXPECT_EQ(body<BusReply>(m), BusReply::success(std::string(to), command, std::string(ref)));
}

// --- The hub's announcement and turn ----------------------------------------------

TEST(SystemSession, PublishesItsActorThenTheTurnWithTheLastCause) {
  Hub hub(kGolfers);
  session::publish_session(hub.writer(), hub.sender());
  auto out = hub.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"bus.actor@00000000000000aa", "golfer.turn@00000000000000aa"}));
  const BusActor& actor = body<BusActor>(out[0]);
  EXPECT_EQ(actor.name, "brivane");
  EXPECT_EQ(actor.heartbeat, 2.0);
  EXPECT_EQ(actor.roles, (std::vector<std::string>{"session", "practice", "collector"}));
  EXPECT_EQ(actor.namespaces, (std::vector<std::string>{"brivane"}));
  EXPECT_EQ(actor, hub_actor());
  EXPECT_FALSE(actor.device);
  EXPECT_EQ(body<GolferTurn>(out[1]).golfer, gid("brivane.ann"));
  EXPECT_EQ(cause(out[1]), std::string(kHub));  // no change yet: the hub's own id

  // After a change by another actor its id is the cause, also on bus.sync.
  session::GolferPicks picks;
  session::handle_select(peer("game1", select_golfer("r", Change<GolferId>::set(gid("brivane.bob")))), hub.state(),
                         hub.writer(), hub.sender(), picks);
  hub.published();
  session::handle_select(peer("ui", BusSync{}), hub.state(), hub.writer(), hub.sender(), picks);
  out = hub.published();
  // A bus.sync is answered with the same pair as at the start, actor first and turn second, which
  // is why the turn is read from index 1.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(body<GolferTurn>(out[1]).golfer, gid("brivane.bob"));
  EXPECT_EQ(cause(out[1]), "game1");
}

// --- golfer.select ----------------------------------------------------------------

TEST(SystemSession, ASelectFromAPeerChangesTheTurnButSavesNothing) {
  Hub hub(kGolfers);
  Profiles profiles;
  // The first sync publishes every profile and fills the table that later syncs compare against;
  // draining afterwards leaves the queue empty for the selection.
  profiles.sync(*hub.settings(), hub.sender());
  hub.published();
  const ino_t before = hub.file_id();

  session::GolferPicks picks;
  session::handle_select(
      peer("game1", select_golfer("r1", Change<GolferId>::set(gid("brivane.bob")), Handedness::Left)), hub.state(),
      hub.writer(), hub.sender(), picks);
  EXPECT_TRUE(picks.empty()) << "nothing of it to save";
  auto out = hub.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.turn@00000000000000aa", "bus.reply@00000000000000aa"}));
  EXPECT_EQ(body<GolferTurn>(out[0]).golfer, gid("brivane.bob"));
  EXPECT_EQ(body<GolferTurn>(out[0]).handedness, Handedness::Left);
  EXPECT_EQ(cause(out[0]), "game1");
  expect_reply(out[1], "game1", "golfer.select", "r1");

  // The turn now shows Bob left-handed, yet the stored selection is still Ann and Bob's record
  // (index 1) still has no handedness: a peer's choice lives in the turn alone.
  EXPECT_EQ(hub.settings()->selected_golfer, "brivane.ann");
  EXPECT_FALSE(hub.settings()->golfers[1].handed);
  EXPECT_EQ(hub.file_id(), before);
}

// Selections made under the hub's own id (the dashboard) and what they leave
// in the settings file.
TEST(SystemSession, ASelectFromTheHubSavesOnlyWhatChanged) {
  // One selection with its expected outcome: whether save_picks reports a save, and which golfer
  // the settings name afterwards.
  struct Case {
    const char* name;
    GolferSelect select;
    bool saved;
    std::optional<std::string> selected;  // afterwards
  };
  // A linked id counts as its golfer: "game.p1" belongs to Ann's record, which is already
  // selected, so nothing is saved. A handedness without a golfer applies to the golfer up, here
  // Ann, who is stored as left-handed. Clearing the golfer or naming one without a record leaves
  // the stored selection as it was.
  const std::vector<Case> cases = {
      {"the golfer already saved", select_golfer("a", Change<GolferId>::set(gid("brivane.ann"))), false, "brivane.ann"},
      {"a linked id of the golfer saved", select_golfer("b", Change<GolferId>::set(gid("game.p1"))), false,
       "brivane.ann"},
      {"the saved handedness", select_golfer("c", Change<GolferId>::absent(), Handedness::Left), false, "brivane.ann"},
      {"no golfer", select_golfer("d", Change<GolferId>::cleared()), false, "brivane.ann"},
      {"a golfer of no record", select_golfer("e", Change<GolferId>::set(gid("other.x"))), false, "brivane.ann"},
      {"another golfer", select_golfer("f", Change<GolferId>::set(gid("brivane.cy"))), true, "brivane.cy"},
  };
  // Each case gets its own Hub and so its own file; otherwise the turn or a save from one case
  // would decide the outcome of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(kGolfers);
    Profiles profiles;
    profiles.sync(*hub.settings(), hub.sender());
    hub.published();
    const ino_t before = hub.file_id();

    session::GolferPicks picks;
    session::handle_select(own(kHub, c.select), hub.state(), hub.writer(), hub.sender(), picks);
    auto out = hub.published();
    ASSERT_FALSE(out.empty());
    // Only the last message is checked, since the reply comes after any turn that the selection
    // publishes.
    expect_reply(out.back(), kHub, "golfer.select", c.select.ref);
    EXPECT_EQ(hub.file_id(), before) << "a pick is saved when it is due, not with its answer";
    EXPECT_EQ(session::save_picks(std::move(picks), hub.state(), hub.writer(), profiles, hub.sender()), c.saved);
    EXPECT_EQ(hub.settings()->selected_golfer, c.selected);
    EXPECT_EQ(hub.file_id() != before, c.saved);
    // The search includes the selected_golfer key because Cy's id also stands in his own record,
    // where it would match in every case.
    EXPECT_EQ(brivane::testing::read_text(hub.path()).find("selected_golfer = \"brivane.cy\"") != std::string::npos,
              c.saved);
  }
}

TEST(SystemSession, ANewHandednessOfTheGolferUpIsSavedAndItsProfilePublished) {
  Hub hub(kGolfers);
  Profiles profiles;
  profiles.sync(*hub.settings(), hub.sender());
  hub.published();

  // Bob has no saved handedness: choosing him left-handed saves both.
  session::GolferPicks picks;
  session::handle_select(own(kHub, select_golfer("r", Change<GolferId>::set(gid("brivane.bob")), Handedness::Left)),
                         hub.state(), hub.writer(), hub.sender(), picks);
  auto out = hub.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.turn@00000000000000aa", "bus.reply@00000000000000aa"}));
  EXPECT_EQ(cause(out[0]), std::string(kHub));
  EXPECT_TRUE(session::save_picks(std::move(picks), hub.state(), hub.writer(), profiles, hub.sender()));
  out = hub.published();
  // Only Bob's profile is sent, as his handedness is the one profile value that changed. The new
  // selected golfer is no part of a profile, so Ann and Cy stay quiet.
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.profile@00000000000000aa"}));
  EXPECT_EQ(body<GolferProfile>(out[0]).id, gid("brivane.bob"));
  EXPECT_EQ(body<GolferProfile>(out[0]).handedness, Handedness::Left);
  EXPECT_EQ(hub.settings()->selected_golfer, "brivane.bob");
  EXPECT_EQ(hub.settings()->golfers[1].handed, Handedness::Left);
  EXPECT_EQ(hub.writer().turn().handedness, Handedness::Left);
}

TEST(SystemSession, ABurstOfPicksIsSavedOnceWithTheLatestOfEach) {
  Hub hub(kGolfers);
  Profiles profiles;
  profiles.sync(*hub.settings(), hub.sender());
  hub.published();
  const ino_t before = hub.file_id();
  session::GolferPicks picks;
  // Every pick goes into the same GolferPicks, where a later golfer replaces the earlier one while
  // handedness is kept per golfer.
  const auto pick = [&](std::string_view golfer, std::optional<Handedness> hand) {
    session::handle_select(own(kHub, select_golfer("r", Change<GolferId>::set(gid(golfer)), hand)), hub.state(),
                           hub.writer(), hub.sender(), picks);
  };
  // Each round ends with Ann as golfer, Bob right-handed and Cy left-handed. Bob's earlier Left is
  // overwritten by his Right; Ann is picked without a handedness and gets no entry.
  for (int i = 0; i < 50; ++i) {
    pick("brivane.bob", Handedness::Left);
    pick("brivane.cy", Handedness::Left);
    pick("brivane.bob", Handedness::Right);
    pick("brivane.ann", std::nullopt);  // back to the golfer saved
  }
  EXPECT_EQ(hub.file_id(), before);
  // The selection is back at Ann, as stored, but the save still happens: Bob had no handedness and
  // becomes Right, and Cy changes from Right to Left.
  ASSERT_TRUE(session::save_picks(std::move(picks), hub.state(), hub.writer(), profiles, hub.sender()));
  EXPECT_NE(hub.file_id(), before);
  const auto saved = hub.settings();
  EXPECT_EQ(saved->selected_golfer, "brivane.ann");
  EXPECT_EQ(saved->golfers[0].handed, Handedness::Left);
  EXPECT_EQ(saved->golfers[1].handed, Handedness::Right);
  EXPECT_EQ(saved->golfers[2].handed, Handedness::Left);
  EXPECT_NE(brivane::testing::read_text(hub.path()).find("selected_golfer = \"brivane.ann\""), std::string::npos);

  // Picks of what is saved already save nothing.
  session::GolferPicks same;
  // Filled by hand with the values just saved, to show that save_picks compares with the current
  // settings and does not write merely because picks are present.
  same.golfer = "brivane.ann";
  same.handedness.emplace("brivane.cy", Handedness::Left);
  const ino_t now = hub.file_id();
  EXPECT_FALSE(session::save_picks(std::move(same), hub.state(), hub.writer(), profiles, hub.sender()));
  EXPECT_EQ(hub.file_id(), now);
}

TEST(SystemSession, OtherMessagesAreNotSelections) {
  Hub hub(kGolfers);
  Profiles profiles;
  session::GolferPicks picks;
  // Neither a local event nor a peer's golfer.turn is a selection, so each must pass without a
  // turn and without a reply. Answering a golfer.turn would put a reply on the bus for a message
  // that asked for nothing.
  session::handle_select(BusMsg::local("web", LocalEvent(LocalEvent::ActorGone{"x"})), hub.state(), hub.writer(),
                         hub.sender(), picks);
  session::handle_select(peer("game1", GolferTurn{}), hub.state(), hub.writer(), hub.sender(), picks);
  EXPECT_TRUE(hub.published().empty());
}

// --- Profiles ------------------------------------------------------------------------

TEST(SystemSession, ProfilesArePublishedInIdOrderFromTheRecords) {
  Hub hub(kGolfers);
  Profiles profiles;
  profiles.sync(*hub.settings(), hub.sender());
  auto out = hub.published();
  ASSERT_EQ(out.size(), 3u);
  // The expected values follow from the settings text: "lh" becomes Left, "DR" and "7I" become
  // Driver and Iron7, and height 180.0 is read as centimetres. The profile id is the first of the
  // record's identifiers, so "game.p1" does not show up here.
  GolferProfile ann = GolferProfile::make(gid("brivane.ann"), "Ann");
  ann.handedness = Handedness::Left;
  ann.bag = {Club::Driver, Club::Iron7};
  GolferProfile cy = GolferProfile::make(gid("brivane.cy"), "Cy");
  cy.handedness = Handedness::Right;
  cy.height = skelder::units::Distance::Centimeters(180.0);
  EXPECT_EQ(body<GolferProfile>(out[0]), ann);
  EXPECT_EQ(body<GolferProfile>(out[1]), GolferProfile::make(gid("brivane.bob"), "Bob"));
  EXPECT_EQ(body<GolferProfile>(out[2]), cy);

  // The same settings again publish nothing; publish_all publishes all.
  profiles.sync(*hub.settings(), hub.sender());
  EXPECT_TRUE(hub.published().empty());
  profiles.publish_all(hub.sender());
  EXPECT_EQ(hub.published().size(), 3u);
}

TEST(SystemSession, AfterASettingsChangeOnlyTheChangedProfilesAreSent) {
  Hub hub(kGolfers);
  Profiles profiles;
  profiles.sync(*hub.settings(), hub.sender());
  hub.published();

  // Cy is renamed, Bob deleted; Ann, the golfer up, stays.
  ASSERT_TRUE(hub.state()->config().update([](BrivaneConfig& c) {
    c.golfers[2].name = "Cyrus";
    c.golfers.erase(c.golfers.begin() + 1);
  }));
  session::follow_golfers(hub.state(), hub.writer(), profiles, hub.sender());
  auto out = hub.published();
  // Both messages have the kind golfer.profile: a removal travels under the kind of the state it
  // withdraws and differs only in its body. Changed profiles come before removals.
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.profile@00000000000000aa", "golfer.profile@00000000000000aa"}));
  EXPECT_EQ(body<GolferProfile>(out[0]).name, "Cyrus");
  EXPECT_EQ(body<StateRemoval>(out[1]), (StateRemoval{StateKind::GolferProfile, "brivane.bob"}));
  EXPECT_EQ(profiles.table().size(), 2u);

  // Deleting the golfer up moves the turn to the start golfer, with the hub
  // as cause.
  ASSERT_TRUE(hub.state()->config().update([](BrivaneConfig& c) { c.golfers.erase(c.golfers.begin()); }));
  session::follow_golfers(hub.state(), hub.writer(), profiles, hub.sender());
  out = hub.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.profile@00000000000000aa", "golfer.turn@00000000000000aa"}));
  EXPECT_EQ(body<StateRemoval>(out[0]), (StateRemoval{StateKind::GolferProfile, "brivane.ann"}));
  EXPECT_EQ(body<GolferTurn>(out[1]).golfer, gid("brivane.cy"));
  EXPECT_EQ(cause(out[1]), std::string(kHub));
}

TEST(SystemSession, TheTurnLeavesAGameGolferWhoseActorIsGone) {
  Hub hub(kGolfers);
  Profiles profiles;
  // A game publishes its player and selects it.
  session::follow_game_golfers(peer("game1", GolferProfile::make(gid("game.p9"), "Guest")), hub.state(), hub.writer(),
                               hub.sender());
  session::GolferPicks picks;
  session::handle_select(peer("game1", select_golfer("r", Change<GolferId>::set(gid("game.p9")))), hub.state(),
                         hub.writer(), hub.sender(), picks);
  ASSERT_EQ(hub.writer().turn().golfer, gid("game.p9"));
  hub.published();

  // Another actor leaving changes nothing; the game leaving does.
  session::follow_game_golfers(BusMsg::local("system", LocalEvent(LocalEvent::ActorGone{"game2"})), hub.state(),
                               hub.writer(), hub.sender());
  EXPECT_TRUE(hub.published().empty());
  session::follow_game_golfers(BusMsg::local("system", LocalEvent(LocalEvent::ActorGone{"game1"})), hub.state(),
                               hub.writer(), hub.sender());
  auto out = hub.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"golfer.turn@00000000000000aa"}));
  // Checks only that the guest no longer has the turn, and leaves open who takes over.
  EXPECT_NE(body<GolferTurn>(out[0]).golfer, gid("game.p9"));
  EXPECT_EQ(cause(out[0]), std::string(kHub));
}

// --- Practice --------------------------------------------------------------------------

class SystemPractice : public ::testing::Test {
 protected:
  SystemPractice() : hub_(kGolfers) {
    auto [p, start] = Practice::with_config(hub_.state()->config().settings(), hub_.writer().turn(), kStart);
    practice_.emplace(std::move(p));
    practice::publish_blocks(start, hub_.sender());
    hub_.published();
  }

  // Time is passed in rather than read from a clock, which lets tests jump ahead. Without an
  // argument a message arrives one second after the start.
  void handle(const BusMsg& m, std::uint64_t now = kStart + 1000) {
    practice::handle_practice(m, *practice_, hub_.sender(), now);
  }

  // In milliseconds, like every time given to handle(): the 45 s limit is tested with offsets such
  // as 40'000 and 47'000.
  static constexpr std::uint64_t kStart = 1'700'000'000'000;
  Hub hub_;
  std::optional<Practice> practice_;
};

TEST_F(SystemPractice, BlockChangesArePublishedAsBlocksAndRemovals) {
  PracticeBlock block;
  block.id = "b1";
  block.number = 3;
  practice::publish_blocks({BlockChange::publish(block), BlockChange::withdraw("b0")}, hub_.sender());
  auto out = hub_.published();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(body<PracticeBlock>(out[0]), block);
  EXPECT_EQ(body<StateRemoval>(out[1]), (StateRemoval{StateKind::PracticeBlock, "b0"}));
}

TEST_F(SystemPractice, OnlyTheHubsOwnTurnMovesPractice) {
  // A copy of the hub's real turn with just the club changed, so the effect seen below can come
  // only from the club.
  GolferTurn turn = hub_.writer().turn();
  turn.club = Club::Iron7;

  // The same body is sent twice, first as a peer's and then as the hub's own. Only the second may
  // change the turn that practice follows; otherwise any actor on the bus could move the blocks.
  handle(peer("game1", turn));
  EXPECT_TRUE(hub_.published().empty());
  EXPECT_NE(practice_->current_turn().club, Club::Iron7);

  handle(own(kHub, turn));
  auto out = hub_.published();
  ASSERT_EQ(kinds(out), (std::vector<std::string>{"practice.block@00000000000000aa"}));
  EXPECT_EQ(body<PracticeBlock>(out[0]).club, Club::Iron7);
  EXPECT_EQ(practice_->current_turn().club, Club::Iron7);
}

TEST_F(SystemPractice, AFlightFromAnyActorMarksTheShotMeasuredALaunchOnlyFromItsMonitor) {
  // A trigger opens a pending shot tied to the actor that sent it, here "lm". Its key links the
  // later launch, flight and finish to it.
  handle(peer("lm", ShotTrigger{ShotKey{"s1", 1}, std::nullopt}));
  ASSERT_EQ(practice_->pending().size(), 1u);

  // The key matches, but the sender is not the monitor that triggered the shot, so the launch is
  // not taken as its data. The flight below counts although it too comes from another actor.
  handle(peer("other", ShotLaunch{ShotKey{"s1", 1}, {}}));
  EXPECT_FALSE(practice_->pending().front().has_data);

  handle(own("flightmodel", ShotFlight{ShotKey{"s1", 1}, {}}));
  EXPECT_TRUE(practice_->pending().front().has_data);

  // A measured shot stays counted when it finishes.
  const std::string block = practice_->pending().front().block_id;
  handle(peer("lm", ShotFinished{ShotKey{"s1", 1}}));
  EXPECT_TRUE(practice_->pending().empty());
  EXPECT_EQ(practice_->shots_of(block), 1u);

  // A launch from the monitor itself marks its own shot.
  handle(peer("lm", ShotTrigger{ShotKey{"s2", 2}, std::nullopt}));
  handle(peer("lm", ShotLaunch{ShotKey{"s2", 2}, {}}));
  EXPECT_TRUE(practice_->pending().front().has_data);
}

TEST_F(SystemPractice, PendingShotsExpireAndGoWithTheirActor) {
  handle(peer("lm", ShotTrigger{ShotKey{"s1", 1}, std::nullopt}));
  // s1 was triggered at 1 s and s2 at 40 s. At 47 s their ages are 46 s and 7 s, so against the 45
  // s limit only s1 expires.
  handle(peer("lm2", ShotTrigger{ShotKey{"s2", 2}, std::nullopt}), kStart + 40'000);
  hub_.published();

  // Any bus message first expires what is older than 45 s.
  handle(peer("x", BusSync{}), kStart + 47'000);
  ASSERT_EQ(practice_->pending().size(), 1u);
  EXPECT_EQ(practice_->pending().front().shot_id, "s2");
  hub_.published();

  const std::string block = practice_->pending().front().block_id;
  // A shot counts in its block from the trigger on and is taken off again if it expires or its
  // actor leaves before any data arrives. Both shots were in this block: two, then one, then none.
  ASSERT_EQ(practice_->shots_of(block), 1u);  // s1 was given back
  handle(BusMsg::local("system", LocalEvent(LocalEvent::ActorGone{"lm2"})), kStart + 48'000);
  EXPECT_TRUE(practice_->pending().empty());
  EXPECT_EQ(practice_->shots_of(block), 0u);

  // Other local events are ignored.
  handle(BusMsg::local("system", LocalEvent(LocalEvent::ClearShotHistory{})));
  // The queue was last drained before lm2 left, so this also shows that dropping its pending shot
  // published nothing.
  EXPECT_TRUE(hub_.published().empty());
}

TEST_F(SystemPractice, ANewBlockIsAlwaysAnsweredOk) {
  // An empty block, a new session, a golfer of no record: each answered last.
  const std::vector<PracticeNewBlock> commands = {
      {"ref-1", Change<GolferId>::absent(), false},
      {"ref-2", Change<GolferId>::absent(), true},
      {"ref-3", Change<GolferId>::set(gid("nobody.x")), false},
      {"ref-4", Change<GolferId>::cleared(), false},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.ref);
    handle(peer("dash", command));
    auto out = hub_.published();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(kinds(out).back(), "bus.reply@00000000000000aa");
    expect_reply(out.back(), "dash", "practice.new_block", command.ref);
  }
  // Only "ref-2" asks for a new session, so the number moves on once over the four commands; the
  // others stay within the session they find.
  EXPECT_EQ(practice_->session(), 2u);
}

TEST_F(SystemPractice, BusSyncPublishesEveryOpenBlock) {
  // A block for Bob beside the one already open gives at least two open blocks, so the sync is
  // tested with more than a single one.
  handle(peer("dash", PracticeNewBlock{"r", Change<GolferId>::set(gid("brivane.bob")), false}));
  hub_.published();
  handle(own(kHub, BusSync{}));
  auto out = hub_.published();
  const auto open = practice_->open_blocks();
  ASSERT_EQ(out.size(), open.size());
  ASSERT_GE(open.size(), 2u);
  // Compared index by index, so the blocks must be published in the order open_blocks() returns
  // them, with equal contents.
  for (std::size_t i = 0; i < open.size(); ++i) EXPECT_EQ(body<PracticeBlock>(out[i]), open[i]);
}

}  // namespace
