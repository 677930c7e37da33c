/*
 * Follows bus messages on their way to a simulator output, one layer at a time. ShotOwners ties a
 * shot to the sender of its trigger. Feed applies that rule together with roles, the current turn
 * and the configured routing, and answers Forward, Ignore or TurnTaken. RoutedView turns the
 * feed's monitors into announcements when they change, and Held decides when the simulator's
 * selection is told to the hub again. The OutputHooks tests join these through message routing,
 * session start and outgoing messages, and one runs the hooks inside a driver Sink. Ages are
 * tested with instants passed in by hand.
 */
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/driver/sink.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/app/actors/simout.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "hook_card.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::driver::HookCtx;
using brivane::actors::outputs::OutputHooks;
namespace simout = brivane::actors::simout;
using brivane::actors::simout::Feed;
using brivane::actors::simout::FeedAnswer;
using brivane::actors::simout::Held;
using brivane::actors::simout::Instant;
using brivane::actors::simout::RoutedView;
using brivane::actors::simout::Routing;
using brivane::actors::simout::ShotOwners;
using brivane::bus::BusMsg;
using brivane::bus::LocalEvent;
using brivane::config::outputs::OpenConnectClientSection;
using brivane::config::outputs::PureplaySection;
using brivane::records::ActorStatus;
using brivane::state::SystemState;
using brivane::testing::LogCapture;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Club;
using skelder::types::Handedness;
using skelder::types::Mode;
using skelder::types::ShotKey;
namespace kinds = skelder::kinds;
using skelder::lenient::Change;
using Rows = std::map<std::string, std::string>;

// Refused shot messages are logged under the first target, the output card's own warnings under
// the second. A capture on the wrong one would see nothing and let a check for silence pass.
constexpr std::string_view kSimoutTarget = "brivane::actors::simout";
constexpr std::string_view kDriverTarget = "brivane::actors::driver";

// Actor ids: the hub "hub", auto-chip "chip", two launch monitors "mon-a"
// and "mon-b", the ExPutt "putt", the Pureplay Accessory "acc", this
// output "gspro" and a second output "pp".
const char* const kSettings = R"([skp]
actor_id = "hub"
auto_chip_actor_id = "chip"

[mock_monitor.0]
actor_id = "mon-a"

[mock_monitor.1]
actor_id = "mon-b"

[exputt.0]
name = "ExPutt"
actor_id = "putt"

[pureplay_accessory.0]
actor_id = "acc"

[openconnect_client.0]
name = "GSPro"
actor_id = "gspro"

[pureplay.0]
name = "Pureplay"
actor_id = "pp"
)";

const Instant kT0 = Instant{} + 1000h;

// The settings go through a real file because SystemState::create takes a path. Only the state is
// kept from the pair it returns.
std::shared_ptr<SystemState> make_state(const brivane::testing::TempDir& dir) {
  brivane::testing::write_text(dir / "config.toml", kSettings);
  return SystemState::create(dir / "config.toml").first;
}

// The cause names the actor whose request led to the message. It matters for turns, where it
// decides whether a held selection is told again.
BusMsg msg(std::string from, SkpBody body, std::optional<std::string> cause = std::nullopt) {
  return BusMsg::own(SkpMessage::make(std::move(from), std::move(body)), std::move(cause));
}
// A local event, not a message of the actor itself: this stands for an actor that went silent,
// while removal() below stands for one that says goodbye.
BusMsg gone(std::string actor) { return BusMsg::local("system", LocalEvent(LocalEvent::ActorGone{std::move(actor)})); }

ShotKey key(std::string id, std::uint32_t n = 1) { return ShotKey{std::move(id), n}; }
SkpBody trigger(const ShotKey& k) { return SkpBody(kinds::ShotTrigger{k, std::nullopt}); }
SkpBody launch(const ShotKey& k) { return SkpBody(kinds::ShotLaunch{k, {}}); }
SkpBody club(const ShotKey& k) { return SkpBody(kinds::ShotClub{k, {}}); }
SkpBody impact(const ShotKey& k) { return SkpBody(kinds::ShotImpact{k, {}}); }
SkpBody flight(const ShotKey& k) { return SkpBody(kinds::ShotFlight{k, {}}); }
SkpBody finished(const ShotKey& k) { return SkpBody(kinds::ShotFinished{k}); }
// The defaults give a right-handed full swing, so a test that names only a club still sends a
// complete turn. Passing nullopt leaves a part out.
SkpBody turn(std::optional<Club> c, std::optional<Mode> m = Mode::Full,
             std::optional<Handedness> h = Handedness::Right) {
  kinds::GolferTurn t;
  t.club = c;
  t.mode = m;
  t.handedness = h;
  return SkpBody(t);
}
// Passing an empty role list makes an ordinary bus actor that is no launch monitor.
SkpBody monitor(std::string name, std::vector<std::string> roles = {"launch_monitor"}) {
  auto a = kinds::BusActor::make(std::move(name), 2);
  a.roles = std::move(roles);
  return SkpBody(std::move(a));
}
// Its kind still reads bus.actor, just like an announcement, so a test that compares described()
// must also look at the variant to tell the two apart.
SkpBody removal() { return SkpBody(StateRemoval{StateKind::BusActor, std::nullopt}); }

// A message of the session inbox as "kind from".
template <class Message>
std::vector<std::string> described(const std::vector<Message>& inbox) {
  std::vector<std::string> out;
  for (const auto& m : inbox) out.push_back(std::string(m.kind()) + " " + m.from);
  return out;
}

// --- ShotOwners ---------------------------------------------------------------------

TEST(ShotOwners, OnlyTheTriggersSenderSendsTheShotAndEachRefusedSenderIsWarnedOnce) {
  ShotOwners owners;
  LogCapture log(kSimoutTarget);
  const auto k = key("s1");
  // The accepted trigger is what makes mon-a the owner of s1; the refusals below all depend on it.
  ASSERT_TRUE(owners.admits(SkpMessage::make("mon-a", trigger(k)), kT0));
  EXPECT_FALSE(owners.admits(SkpMessage::make("mon-b", launch(k)), kT0));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning shot.launch from mon-b for shot s1 of mon-a dropped: only a shot's launch monitor "
                             "sends its trigger, launch, club, impact and finish"});
  // Every owned kind is refused; nothing more is logged for mon-b.
  for (const auto& body : {trigger(k), club(k), impact(k), finished(k)}) {
    EXPECT_FALSE(owners.admits(SkpMessage::make("mon-b", body), kT0)) << body.kind();
  }
  EXPECT_EQ(log.lines().size(), 1u);
  // The owner's own messages pass; other kinds pass from anyone.
  for (const auto& body : {launch(k), club(k), impact(k), finished(k)}) {
    EXPECT_TRUE(owners.admits(SkpMessage::make("mon-a", body), kT0)) << body.kind();
  }
  // A flight is not an owned kind at this level, so ShotOwners lets it through from mon-b. Feed is
  // stricter about flights.
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-b", flight(k)), kT0));
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-b", monitor("B")), kT0));

  // This clears only the memory of having warned about mon-b. The claim of mon-a stays, so the
  // next launch is refused again and logged a second time.
  owners.forget_actor("mon-b");
  EXPECT_FALSE(owners.admits(SkpMessage::make("mon-b", launch(k)), kT0));
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ShotOwners, MessagesOfAnUnknownShotPassFromAnyoneAndClaimNothing) {
  ShotOwners owners;
  const auto k = key("never-triggered");
  // There is no trigger among these, and only a trigger makes a claim. Without one there is no
  // owner to compare the sender with, so both senders pass.
  for (const auto& body : {launch(k), club(k), impact(k), finished(k)}) {
    EXPECT_TRUE(owners.admits(SkpMessage::make("mon-a", body), kT0));
    EXPECT_TRUE(owners.admits(SkpMessage::make("mon-b", body), kT0));
  }
  EXPECT_TRUE(owners.owners().empty());
}

TEST(ShotOwners, OwnershipLastsFortyFiveSecondsFromTheFirstTrigger) {
  ShotOwners owners;
  const auto k = key("s1");
  ASSERT_TRUE(owners.admits(SkpMessage::make("mon-a", trigger(k)), kT0));
  // The owner keeps sending, and triggers the shot again: no renewal.
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-a", launch(k)), kT0 + 30s));
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-a", trigger(k)), kT0 + 40s));
  EXPECT_EQ(owners.owners().at("s1").created, kT0);
  // Exactly 45 s old: still owned.
  EXPECT_FALSE(owners.admits(SkpMessage::make("mon-b", launch(k)), kT0 + 45s));
  ASSERT_NE(owners.owner("s1", kT0 + 45s), nullptr);
  // The limit itself still counts as owned: the claim holds at 45 s and ends one nanosecond later.
  EXPECT_EQ(owners.owner("s1", kT0 + 45s + 1ns), nullptr);
  // Older: gone, even while its owner still sends for it.
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-b", launch(k)), kT0 + 45s + 1ns));
  // After that last message the lapsed claim is out of the map, not merely ignored.
  EXPECT_TRUE(owners.owners().empty());
}

TEST(ShotOwners, AFloodOfNewShotIdsKeepsOnlyTheNewestClaims) {
  ShotOwners owners;
  // The loop runs one past the cap, making kMaxOwners + 1 claims, so exactly one has to go. The 1
  // ms steps give the claims distinct ages.
  for (std::size_t i = 0; i <= simout::kMaxOwners; ++i) {
    ASSERT_TRUE(owners.admits(SkpMessage::make("mon-a", trigger(key("f" + std::to_string(i)))), kT0 + 1ms * i));
  }
  EXPECT_EQ(owners.owners().size(), simout::kMaxOwners);
  // The first claim went to make room; the newest still holds.
  EXPECT_TRUE(owners.admits(SkpMessage::make("mon-b", launch(key("f0"))), kT0 + 2s));
  EXPECT_FALSE(owners.admits(SkpMessage::make("mon-b", launch(key("f" + std::to_string(simout::kMaxOwners)))), kT0 + 2s));
  // A shot triggered again after its claim lapsed is claimed anew, and the
  // lapsed claim's turn to be dropped does not drop the new one.
  const auto k = key("again");
  ASSERT_TRUE(owners.admits(SkpMessage::make("mon-a", trigger(k)), kT0 + 3s));
  ASSERT_TRUE(owners.admits(SkpMessage::make("mon-c", trigger(k)), kT0 + 3s + simout::kOwnerLife + 1ns));
  // Refusing mon-a, the first owner, proves that the claim now belongs to mon-c and survived the
  // clearing out of the old one for the same id.
  EXPECT_FALSE(owners.admits(SkpMessage::make("mon-a", launch(k)), kT0 + 3s + simout::kOwnerLife + 2ns));
}

// --- Feed -----------------------------------------------------------------------------

class FeedTest : public ::testing::Test {
 protected:
  FeedTest() : dir_("brivane-routing"), state_(make_state(dir_)) {}

  // The default routing names no monitor for any mode, which means any monitor is routed.
  Feed make(Routing routing = {}) { return Feed::make(std::move(routing), state_); }

  // Must stay declared before state_, because members are built in declaration order and the state
  // is created from a file in this directory.
  brivane::testing::TempDir dir_;
  std::shared_ptr<SystemState> state_;
};

TEST_F(FeedTest, TakesItsIdsFromTheStateOrTheDefaults) {
  const Feed with = make();
  EXPECT_EQ(with.brivane_id, "hub");
  EXPECT_EQ(with.auto_chip_id, "chip");
  const Feed without = Feed::make({}, nullptr);
  EXPECT_EQ(without.brivane_id, "brivane");
  EXPECT_EQ(without.auto_chip_id, "autochip");
  // Without a state nothing marks acc as the Pureplay Accessory, so it is treated like an ordinary
  // actor.
  EXPECT_TRUE(without.feeds_simulators("acc"));
}

TEST_F(FeedTest, ForwardsTheShotMessagesOfTheShotsOwnerOnly) {
  Feed feed = make();
  const auto k = key("s1");
  const auto other = key("s2");
  struct Case {
    const char* what;
    BusMsg message;
    FeedAnswer answer;
  };
  // The rows run in order against one feed and lean on each other: the first one makes mon-a the
  // owner of s1. A launch of an untriggered shot is forwarded, but a flight of one is not, because
  // a flight needs a known owner that sent it.
  const std::vector<Case> cases{
      {"trigger", msg("mon-a", trigger(k)), FeedAnswer::Forward},
      {"launch", msg("mon-a", launch(k)), FeedAnswer::Forward},
      {"club", msg("mon-a", club(k)), FeedAnswer::Forward},
      {"impact", msg("mon-a", impact(k)), FeedAnswer::Forward},
      {"flight of the owner", msg("mon-a", flight(k)), FeedAnswer::Forward},
      {"flight of the flight model", msg("simulation", flight(k)), FeedAnswer::Ignore},
      {"flight of auto-chip", msg("chip", flight(k)), FeedAnswer::Ignore},
      {"flight of a shot never triggered", msg("mon-a", flight(other)), FeedAnswer::Ignore},
      {"launch of another sender", msg("mon-b", launch(k)), FeedAnswer::Ignore},
      {"finish of the owner", msg("mon-a", finished(k)), FeedAnswer::Forward},
      {"launch of a shot never triggered", msg("mon-b", launch(other)), FeedAnswer::Forward},
      {"raw frame", msg("mon-a", SkpBody(skelder::types::RawFrame{})), FeedAnswer::Ignore},
      {"sync", msg("mon-a", SkpBody(kinds::BusSync{})), FeedAnswer::Ignore},
      {"alert", msg("mon-a", SkpBody(kinds::BusAlert{})), FeedAnswer::Ignore},
      {"select", msg("mon-a", SkpBody(kinds::GolferSelect{})), FeedAnswer::Ignore},
      {"stroke", msg("mon-a", SkpBody(kinds::GameStroke{})), FeedAnswer::Ignore},
      {"announcement", msg("mon-a", monitor("A")), FeedAnswer::Ignore},
      {"turn of another sender", msg("mon-a", turn(Club::Iron7)), FeedAnswer::Ignore},
      {"local event", BusMsg::local("web", LocalEvent(LocalEvent::FindMat{"exputt.0"})), FeedAnswer::Ignore},
  };
  for (const auto& c : cases) EXPECT_EQ(feed.handle(c.message, kT0), c.answer) << c.what;
  // One row was a turn sent by mon-a. It left no trace, since turns are taken only from the hub's
  // id.
  EXPECT_FALSE(feed.turn);

  EXPECT_EQ(feed.handle(msg("hub", turn(Club::Iron7, Mode::Chipping), "web"), kT0), FeedAnswer::TurnTaken);
  ASSERT_TRUE(feed.turn);
  EXPECT_EQ(feed.turn->turn.club, Club::Iron7);
  EXPECT_EQ(feed.turn->cause, "web");
  EXPECT_EQ(feed.current_mode(), Mode::Chipping);
}

TEST_F(FeedTest, FinishesFollowTheMonitorRoutedForTheCurrentMode) {
  // Only putting is routed, to the ExPutt; the other modes stay open to any monitor.
  Feed feed = make(Routing{std::nullopt, std::nullopt, "putt"});
  feed.handle(msg("hub", turn(Club::Putter, Mode::Putting)), kT0);
  const auto k = key("a1");
  // A monitor not routed for putting: everything but its finish.
  for (const auto& body : {trigger(k), launch(k), club(k), impact(k)}) {
    EXPECT_EQ(feed.handle(msg("mon-a", body), kT0), FeedAnswer::Forward) << body.kind();
  }
  // Of the owned kinds only the finish depends on the routing. The shot itself has already gone
  // out, but its end is not passed on for a monitor that is not routed for putting.
  EXPECT_EQ(feed.handle(msg("mon-a", finished(k)), kT0), FeedAnswer::Ignore);
  const auto p = key("p1");
  feed.handle(msg("putt", trigger(p)), kT0);
  EXPECT_EQ(feed.handle(msg("putt", finished(p)), kT0), FeedAnswer::Forward);
  // Back to full swing, where any monitor is routed.
  feed.handle(msg("hub", turn(Club::Driver, Mode::Full)), kT0);
  const auto k2 = key("a2");
  feed.handle(msg("mon-a", trigger(k2)), kT0);
  EXPECT_EQ(feed.handle(msg("mon-a", finished(k2)), kT0), FeedAnswer::Forward);
  // A turn without a mode counts as full swing.
  feed.routing.full = "mon-b";
  feed.handle(msg("hub", turn(std::nullopt, std::nullopt)), kT0);
  const auto k3 = key("a3");
  feed.handle(msg("mon-a", trigger(k3)), kT0);
  EXPECT_EQ(feed.handle(msg("mon-a", finished(k3)), kT0), FeedAnswer::Ignore);
}

TEST_F(FeedTest, AutoChipsFinishIsForwardedInEveryModeAndRouting) {
  // None of the three routes names chip, so its finishes could not pass by the ordinary routing
  // rule.
  Feed feed = make(Routing{"mon-a", "mon-a", "putt"});
  std::uint32_t n = 0;
  for (const auto mode : {Mode::Full, Mode::Chipping, Mode::Putting}) {
    feed.handle(msg("hub", turn(std::nullopt, mode)), kT0);
    const auto k = key("c" + std::to_string(++n));
    EXPECT_EQ(feed.handle(msg("chip", trigger(k)), kT0), FeedAnswer::Forward);
    EXPECT_EQ(feed.handle(msg("chip", finished(k)), kT0), FeedAnswer::Forward);
  }
}

TEST_F(FeedTest, GameActorsAndTheAccessoryNeverFeedTheOutput) {
  // The accessory is known in two ways: acc through its card in the settings, remote-acc through
  // the kind registered for its id here.
  state_->sources().register_source("remote-acc", brivane::state::SourceKind::PureplayAccessory);
  Feed feed = make();
  // This actor has the launch monitor role as well; the game role outweighs it.
  feed.handle(msg("gamer", monitor("Game LM", {"launch_monitor", "game"})), kT0);
  feed.handle(msg("acc", monitor("Accessory")), kT0);
  feed.handle(msg("remote-acc", monitor("Remote accessory")), kT0);
  feed.handle(msg("mon-a", monitor("A")), kT0);
  std::uint32_t n = 0;
  for (const char* actor : {"gamer", "acc", "remote-acc"}) {
    EXPECT_FALSE(feed.feeds_simulators(actor)) << actor;
    const auto k = key("g" + std::to_string(++n));
    for (const auto& body : {trigger(k), launch(k), club(k), impact(k), flight(k), finished(k)}) {
      EXPECT_EQ(feed.handle(msg(actor, body), kT0), FeedAnswer::Ignore) << actor << " " << body.kind();
    }
  }
  RoutedView view;
  std::vector<SkpMessage> inbox;
  view.update(feed, inbox);
  // The other three announced themselves as launch monitors too, yet only mon-a reaches the view.
  // The filter covers announcements as well as shots.
  EXPECT_EQ(described(inbox), std::vector<std::string>{"bus.actor mon-a"});
}

// --- Routed view ------------------------------------------------------------------------

TEST_F(FeedTest, RoutedViewAnnouncesChangesOnlyAndNeverAutoChip) {
  Feed feed = make();
  RoutedView view;
  std::vector<SkpMessage> inbox;
  // mon-b is announced first but listed second below: the view reports by actor id, not by
  // arrival.
  feed.handle(msg("mon-b", monitor("B")), kT0);
  feed.handle(msg("mon-a", monitor("A")), kT0);
  // Auto-chip has the launch monitor role and its shots are forwarded, yet the session is never
  // told about it.
  feed.handle(msg("chip", monitor("Auto chip")), kT0);
  feed.handle(msg("hub", monitor("Hub", {})), kT0);  // not a launch monitor
  view.update(feed, inbox);
  EXPECT_EQ(described(inbox), (std::vector<std::string>{"bus.actor mon-a", "bus.actor mon-b"}));
  EXPECT_EQ(std::get<kinds::BusActor>(inbox[0].body).name, "A");

  // A heartbeat of the same record changes nothing; a changed one is told.
  inbox.clear();
  feed.handle(msg("mon-a", monitor("A")), kT0);
  view.update(feed, inbox);
  EXPECT_TRUE(inbox.empty());
  auto busy = kinds::BusActor::make("A", 2).with_role("launch_monitor");
  // The name and role are as before and only the blocker is new. The whole record is compared, so
  // this is enough for another announcement.
  busy.blockers = {"not_armed"};
  feed.handle(msg("mon-a", SkpBody(busy)), kT0);
  view.update(feed, inbox);
  EXPECT_EQ(described(inbox), std::vector<std::string>{"bus.actor mon-a"});

  // Leaving the bus, by removal or by going silent.
  inbox.clear();
  // One monitor signs off and the other goes silent. The session sees the same thing for both, a
  // removal sent in the actor's name.
  feed.handle(msg("mon-a", removal()), kT0);
  feed.handle(gone("mon-b"), kT0);
  view.update(feed, inbox);
  EXPECT_EQ(described(inbox), (std::vector<std::string>{"bus.actor mon-a", "bus.actor mon-b"}));
  EXPECT_TRUE(std::holds_alternative<StateRemoval>(inbox[0].body.variant()));
  EXPECT_TRUE(std::holds_alternative<StateRemoval>(inbox[1].body.variant()));
  EXPECT_TRUE(view.entries().empty());

  // A cleared view announces everything again.
  feed.handle(msg("mon-a", monitor("A")), kT0);
  view.update(feed, inbox);
  inbox.clear();
  // Clearing forgets what was announced without sending removals, so the next update treats the
  // routed monitors as new.
  view.clear();
  view.update(feed, inbox);
  EXPECT_EQ(described(inbox), std::vector<std::string>{"bus.actor mon-a"});
}

TEST_F(FeedTest, ActorGoneIsWarnedAgain) {
  Feed feed = make();
  LogCapture log(kSimoutTarget);
  const auto k = key("s1");
  feed.handle(msg("mon-a", trigger(k)), kT0);
  feed.handle(msg("mon-b", launch(k)), kT0);
  feed.handle(msg("mon-b", launch(k)), kT0);
  EXPECT_EQ(log.lines().size(), 1u);
  // Going silent makes the feed forget that it warned about mon-b, as forget_actor does. mon-a
  // still owns s1, so the launch after this is refused and logged again.
  feed.handle(gone("mon-b"), kT0);
  feed.handle(msg("mon-b", launch(k)), kT0);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("shot.launch from mon-b for shot s1 of mon-a dropped"));
}

// --- Held ---------------------------------------------------------------------------------

TEST_F(FeedTest, HeldValuesAreReassertedOnlyAgainstADriftNotCausedByASimulatorCard) {
  const auto t = [](std::optional<Club> c, std::optional<Mode> m, std::optional<Handedness> h) {
    return std::get<kinds::GolferTurn>(turn(c, m, h).variant());
  };
  // The fields are handedness, mode and club. A part held as none has no say, which is why the
  // empty Held below never reasserts.
  const Held held{Handedness::Right, std::nullopt, Club::Driver};
  const SystemState* s = state_.get();
  EXPECT_FALSE(Held{}.reasserts(t(Club::Iron7, Mode::Full, Handedness::Left), std::nullopt, s));
  EXPECT_FALSE(held.reasserts(t(Club::Driver, Mode::Putting, Handedness::Right), std::nullopt, s))
      << "a mode held as none is not compared";
  EXPECT_TRUE(held.reasserts(t(Club::Iron7, Mode::Full, Handedness::Right), std::nullopt, s));
  EXPECT_TRUE(held.reasserts(t(Club::Driver, Mode::Full, Handedness::Left), "web", s));
  EXPECT_TRUE(held.reasserts(t(Club::Driver, Mode::Full, Handedness::Left), "mon-a", s));
  // These are this output itself, a second simulator output and the accessory. If two simulator
  // outputs each answered the other's selection with their own, the club would keep switching back
  // and forth.
  for (const char* cause : {"gspro", "pp", "acc"}) {
    EXPECT_FALSE(held.reasserts(t(Club::Iron7, Mode::Full, Handedness::Right), cause, s)) << cause;
  }
  // Without a state the cause cannot be matched to a card, so even gspro counts as an outsider and
  // the value is reasserted.
  EXPECT_TRUE(held.reasserts(t(Club::Iron7, Mode::Full, Handedness::Right), "gspro", nullptr));
}

// --- The output's hooks ---------------------------------------------------------------------

template <class S>
struct Output : brivane::testing::HookCard<S> {
  Output(S s, std::string card, std::string id)
      : brivane::testing::HookCard<S>(std::move(s), std::move(card), std::move(id), kSettings, "brivane-output") {
    // Reads the member on each call, so assigning now moves the hooks' clock. The lambda holds
    // this, so a copied or moved Output would still read the old object.
    hooks.now = [this] { return now; };
  }

  void started() {
    auto c = this->ctx();
    hooks.session_started(c);
  }
  void route(const BusMsg& m) {
    auto c = this->ctx();
    hooks.route(m, c);
  }
  // The body is passed by reference because the hook may rewrite it before it goes on, as it does
  // with the mode of a selection.
  bool on_skp(SkpBody& body) {
    auto c = this->ctx();
    return hooks.on_skp(body, c);
  }

  OutputHooks<S> hooks;
  Instant now = kT0;
};

OpenConnectClientSection gspro_section() {
  auto s = OpenConnectClientSection::new_section();
  s.actor_id = "gspro";
  return s;
}

struct GsPro : Output<OpenConnectClientSection> {
  // The card key and id match the openconnect_client entry in kSettings, so the state knows this
  // output as a simulator card.
  GsPro() : Output(gspro_section(), "openconnect_client.0", "gspro") {}
};

// Change<Club> keeps a club that was set apart from one that was cleared. The golfer is not filled
// in.
SkpBody select(Change<Club> c, std::optional<Handedness> h, std::optional<Mode> m = std::nullopt) {
  kinds::GolferSelect s;
  s.ref = "sim";
  s.club = c;
  s.handedness = h;
  s.mode = m;
  return SkpBody(s);
}

TEST(OutputHooks, FirstUseAsksForAnnouncementsAndWarnsOfUnroutedPutts) {
  GsPro out;
  LogCapture log(kDriverTarget);
  out.route(msg("mon-a", monitor("A")));
  out.route(msg("mon-b", monitor("B")));
  const auto sent = out.sent();
  // Two messages were routed but only one request went out: the sync belongs to the first use,
  // which also creates the feed.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].is<kinds::BusSync>());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning openconnect_client.0: an ExPutt is configured but the "
                                                  "Putting Monitor is Any, so putts from every device are sent; set "
                                                  "the Putting Monitor to the ExPutt"});
  ASSERT_TRUE(out.hooks.feed);
  // A new feed starts from the turn the state already holds, with no cause, so the current mode is
  // right before the hub speaks again.
  EXPECT_EQ(out.hooks.feed->turn->turn, out.state->session().turn());
  EXPECT_FALSE(out.hooks.feed->turn->cause);
  // The view follows the bus even before a session runs.
  EXPECT_EQ(described(out.pending), (std::vector<std::string>{"bus.actor mon-a", "bus.actor mon-b"}));

  // Routed to the ExPutt: no warning for a new actor.
  LogCapture quiet(kDriverTarget);
  auto routed = gspro_section();
  routed.putting_monitor = "putt";
  Output<OpenConnectClientSection> other(routed, "openconnect_client.0", "gspro");
  other.route(msg("mon-a", monitor("A")));
  EXPECT_TRUE(quiet.lines().empty());
}

TEST(OutputHooks, EachSessionIsToldAboutTheRoutedMonitorsAndCountsFromZero) {
  GsPro out;
  out.route(msg("mon-a", monitor("A")));
  // Takes the messages of the first use off the bus, so the rows read below come from the session
  // start alone.
  out.drain();
  out.pending.clear();
  out.started();
  // mon-a said nothing new since the inbox was cleared. It is announced because starting a session
  // clears the view.
  EXPECT_EQ(described(out.pending), std::vector<std::string>{"bus.actor mon-a"});
  EXPECT_EQ(out.rows(), (std::vector<Rows>{{{"shots_sent", "0"}}}));

  SkpBody frame(skelder::types::RawFrame::make(skelder::types::RawDir::Tx, 0, {}));
  // The shot key makes this a sent shot. A frame without one would not be counted.
  std::get<skelder::types::RawFrame>(frame.variant()).key = key("s1");
  out.on_skp(frame);
  EXPECT_EQ(out.hooks.shots_sent, 1u);
  out.drain();

  // A reconnect: the new session is told again, and the count restarts.
  out.pending.clear();
  out.started();
  EXPECT_EQ(described(out.pending), std::vector<std::string>{"bus.actor mon-a"});
  EXPECT_EQ(out.rows(), (std::vector<Rows>{{{"shots_sent", "0"}}}));
  EXPECT_EQ(out.hooks.shots_sent, 0u);
}

TEST(OutputHooks, ForwardsTheRoutedMessagesToTheSessionAndMovesTheViewWithTheSettings) {
  GsPro out;
  out.section.full_monitor = "mon-a";
  out.route(msg("mon-a", monitor("A")));
  out.route(msg("mon-b", monitor("B")));
  out.started();
  out.pending.clear();
  const auto k = key("s1");
  out.route(msg("mon-a", trigger(k)));
  out.route(msg("mon-a", finished(k)));
  out.route(msg("mon-b", launch(k)));  // refused: not the shot's owner
  // No turn has named another mode, so full swing applies. Both messages of mon-a pass, as it owns
  // the shot and is routed for full.
  ASSERT_EQ(described(out.pending), (std::vector<std::string>{"shot.trigger mon-a", "shot.finished mon-a"}));
  EXPECT_EQ(out.pending[0].body, trigger(k));

  // A changed route applies from the next message.
  out.pending.clear();
  out.section.full_monitor = "mon-b";
  // The feed ignores a sync, but routing any message reads the settings again and updates the
  // view. mon-b had announced itself earlier, so the feed can introduce it now without hearing
  // from it again.
  out.route(msg("hub", SkpBody(kinds::BusSync{})));
  EXPECT_EQ(described(out.pending), (std::vector<std::string>{"bus.actor mon-a", "bus.actor mon-b"}));
  EXPECT_TRUE(std::holds_alternative<StateRemoval>(out.pending[0].body.variant()));
  EXPECT_TRUE(out.pending[1].body.is<kinds::BusActor>());
}

TEST(OutputHooks, TheHeldSelectionIsReassertedAgainstTheDashboardButNotAgainstItself) {
  GsPro out;
  out.started();
  out.drain();
  // The simulator holds the driver, right-handed; the Open Connect output
  // holds the club's mode and tells the hub that mode.
  SkpBody sel = select(Change<Club>::set(Club::Driver), Handedness::Right, Mode::Putting);
  EXPECT_FALSE(out.on_skp(sel));
  // The simulator asked for putting, but the driver's mode is full. The message is rewritten in
  // place, so the hub is told the same mode that is held.
  EXPECT_EQ(std::get<kinds::GolferSelect>(sel.variant()).mode, Mode::Full);
  EXPECT_EQ(out.hooks.held, (Held{Handedness::Right, Mode::Full, Club::Driver}));

  // The same club, hand and mode: nothing to say.
  out.route(msg("hub", turn(Club::Driver, Mode::Full, Handedness::Right), "web"));
  EXPECT_TRUE(out.sent().empty());
  // Another sender's turn changes nothing.
  out.route(msg("mon-a", turn(Club::Iron7), "web"));
  EXPECT_TRUE(out.sent().empty());

  out.route(msg("hub", turn(Club::Iron7, Mode::Full, Handedness::Right), "web"));
  auto sent = out.sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto* re = sent[0].get_if<kinds::GolferSelect>();
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->ref, "reassert-1");
  EXPECT_EQ(re->club, Change<Club>::set(Club::Driver));
  // An absent golfer leaves that choice alone; only the held club, hand and mode are sent back.
  EXPECT_TRUE(re->golfer.is_absent());
  EXPECT_EQ(re->handedness, Handedness::Right);
  EXPECT_EQ(re->mode, Mode::Full);

  // The hub follows the output's own selection, and again drifts for
  // another simulator card: neither is fought.
  out.route(msg("hub", turn(Club::Driver, Mode::Full, Handedness::Right), "gspro"));
  out.route(msg("hub", turn(Club::Iron7, Mode::Full, Handedness::Right), "gspro"));
  out.route(msg("hub", turn(Club::Iron7, Mode::Full, Handedness::Right), "pp"));
  EXPECT_TRUE(out.sent().empty());
  // Both the club and the hand differ here and no cause is given. That makes one selection with
  // all held values, not one for each difference.
  out.route(msg("hub", turn(Club::Iron7, Mode::Full, Handedness::Left)));
  sent = out.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The number goes up only when a selection is really sent; the three turns passed over above
  // used none.
  EXPECT_EQ(sent[0].get_if<kinds::GolferSelect>()->ref, "reassert-2");
}

TEST(OutputHooks, NothingIsReassertedBeforeTheFirstSession) {
  GsPro out;
  SkpBody sel = select(Change<Club>::set(Club::Driver), Handedness::Right);
  out.on_skp(sel);
  out.route(msg("hub", turn(Club::Iron7), "web"));
  // The selection is held and the turn differs from it, but no session has started. The first use
  // still sends its sync, so this looks for selections instead of expecting an empty bus.
  for (const auto& body : out.sent()) EXPECT_FALSE(body.is<kinds::GolferSelect>());
}

TEST(OutputHooks, OpenConnectHoldsTheModeOfItsClubListsAndPureplayTheSelectionsOwn) {
  GsPro gspro;
  SkpBody putter = select(Change<Club>::set(Club::Putter), Handedness::Left, Mode::Full);
  gspro.on_skp(putter);
  EXPECT_EQ(gspro.hooks.held, (Held{Handedness::Left, Mode::Putting, Club::Putter}));
  EXPECT_EQ(std::get<kinds::GolferSelect>(putter.variant()).mode, Mode::Putting);
  // No club: no mode held, and none told.
  SkpBody none = select(Change<Club>::cleared(), std::nullopt, Mode::Chipping);
  // The selection asked for chipping, but without a club there is no list to take a mode from, so
  // the mode is removed from the message as well.
  gspro.on_skp(none);
  EXPECT_EQ(gspro.hooks.held, Held{});
  EXPECT_EQ(std::get<kinds::GolferSelect>(none.variant()).mode, std::nullopt);
  // The club lists changed: the turn recomputes the held mode.
  gspro.on_skp(putter);
  // With the list empty the putter is no longer a putting club and falls back to full. Nothing is
  // recomputed until the hub's turn arrives.
  gspro.section.putting_clubs.clear();
  gspro.route(msg("hub", turn(Club::Putter, Mode::Putting, Handedness::Left)));
  EXPECT_EQ(gspro.hooks.held.mode, Mode::Full);

  auto pp_section = PureplaySection::new_section();
  Output<PureplaySection> pp(pp_section, "pureplay.0", "pp");
  SkpBody sel = select(Change<Club>::set(Club::Putter), Handedness::Right, Mode::Chipping);
  pp.on_skp(sel);
  EXPECT_EQ(pp.hooks.held, (Held{Handedness::Right, Mode::Chipping, Club::Putter}));
  EXPECT_EQ(std::get<kinds::GolferSelect>(sel.variant()).mode, Mode::Chipping);
  // For Pureplay a turn recomputes nothing: chipping stays held for the putter although the hub
  // reports full.
  pp.route(msg("hub", turn(Club::Putter, Mode::Full)));
  EXPECT_EQ(pp.hooks.held.mode, Mode::Chipping);
}

// The direction and the key decide whether the hooks take the frame for a sent shot; the data is
// what they search for a shot number.
SkpBody sent_frame(std::string_view data, std::optional<ShotKey> k, skelder::types::RawDir dir = skelder::types::RawDir::Tx) {
  auto f = skelder::types::RawFrame::make(dir, 0, std::vector<std::uint8_t>(data.begin(), data.end()));
  f.key = std::move(k);
  return SkpBody(std::move(f));
}

TEST(OutputHooks, EverySentShotIsCountedShownAndRecordedForItsSimulator) {
  GsPro out;
  out.started();
  out.drain();
  const std::regex at(R"(#(\d+) at \d\d:\d\d:\d\d)");
  const auto shown = [&](const Rows& rows) {
    std::smatch m;
    // The match keeps iterators into this string, so it needs a name and must outlive m. A
    // temporary would leave them dangling.
    const std::string text = rows.at("last_shot");
    EXPECT_TRUE(std::regex_match(text, m, at)) << text;
    return m.size() > 1 ? m[1].str() : std::string();
  };

  // The message says 41, the key says 5 and the count is 1, so the number shown reveals which of
  // them was used.
  SkpBody shot = sent_frame(R"({"DeviceID":"brivane","ShotNumber":41,"BallData":{}} )", key("s1", 5));
  EXPECT_FALSE(out.on_skp(shot));
  auto rows = out.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("shots_sent"), "1");
  EXPECT_EQ(shown(rows[0]), "41");

  // A frame that is no Open Connect message shows the count.
  SkpBody odd = sent_frame("not json", key("s2", 6));
  // The key says 6, but the text shows 2: the fallback is the session's count, not the key's
  // number.
  out.on_skp(odd);
  rows = out.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("shots_sent"), "2");
  EXPECT_EQ(shown(rows[0]), "2");

  // Received frames and frames without a shot are not shots sent.
  SkpBody rx = sent_frame("{}", key("s3"), skelder::types::RawDir::Rx);
  SkpBody bare = sent_frame("{}", std::nullopt);
  out.on_skp(rx);
  out.on_skp(bare);
  // Neither frame produced a new status row, so the card is updated only for frames that count as
  // shots.
  EXPECT_TRUE(out.rows().empty());

  // Both shots were recorded for this computer's simulator.
  const auto local = *brivane::state::SimAddr::parse("127.0.0.1:9770");
  // Each call takes one entry out, oldest first, so the same shot is not matched twice and the
  // third call finds nothing.
  EXPECT_EQ(out.state->sent_shots().take_echo(local, kT0 + 1s), key("s1", 5));
  EXPECT_EQ(out.state->sent_shots().take_echo(local, kT0 + 1s), key("s2", 6));
  EXPECT_EQ(out.state->sent_shots().take_echo(local, kT0 + 1s), std::nullopt);
}

TEST(OutputHooks, AShotToAnAddressThatDoesNotParseIsCountedButNotRecorded) {
  GsPro out;
  // A host name does not parse as a simulator address, so there is nothing to record the shot
  // under. Counting must not depend on that.
  out.section.driver.address = "gspro.local:921";
  out.started();
  out.drain();
  SkpBody shot = sent_frame("{}", key("s1", 1));
  out.on_skp(shot);
  const auto rows = out.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("shots_sent"), "1");
  EXPECT_EQ(out.state->sent_shots().size(), 0u);
}

TEST(OutputHooks, LastShotTextShowsTheNumberAndTheLocalTime) {
  // Only the shape of the time is checked, since its value depends on when and where the test
  // runs.
  EXPECT_TRUE(std::regex_match(brivane::actors::outputs::last_shot_text(12), std::regex(R"(#12 at \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(std::regex_match(brivane::actors::outputs::last_shot_text(0), std::regex(R"(#0 at \d\d:\d\d:\d\d)")));
}

TEST(OutputHooks, InTheSinkTheSimulatorsSelectionCarriesTheHeldModeAndSentFramesAreCounted) {
  brivane::testing::TempDir dir("brivane-output-sink");
  const auto state = make_state(dir);
  auto queue = brivane::bus::make_queue();
  // The bus knows the card by its key, while its protocol messages go out under the id gspro.
  const auto bus = brivane::bus::BusSender("openconnect_client.0", queue.first, nullptr).with_skp_id("gspro");
  brivane::bus::BusReceiver rx(std::move(queue.second), nullptr);
  skelder::driver::DriverInfo info;
  info.driver = "openconnect_client";
  info.name = "Open Connect";
  brivane::actors::driver::Sink sink(bus, "openconnect_client.0", info, std::nullopt, state,
                                     std::make_shared<brivane::actors::driver::StatusCell>(),
                                     std::make_shared<brivane::actors::driver::AnnouncedCell>(), false);
  // One object serves both calls below, so the hooks keep their held values and their count from
  // one event to the next.
  brivane::actors::driver::Shared<OpenConnectClientSection, OutputHooks<OpenConnectClientSection>> shared{
      gspro_section(), {}, {}};
  const auto handle = [&](SkpBody body) {
    sink.handle(skelder::driver::events::DeviceEvent::Bus{std::move(body)}, shared);
  };

  // The selection says full, but the sand wedge is a chipping club in the default lists, so the
  // message that reaches the bus must say chipping.
  handle(select(Change<Club>::set(Club::SandWedge), Handedness::Right, Mode::Full));
  handle(sent_frame(R"({"ShotNumber":3})", key("s1", 1)));
  std::optional<kinds::GolferSelect> told;
  std::vector<Rows> rows;
  // The sink has put its messages on the queue by the time handle returns, so polling until
  // nothing comes is enough and no waiting is needed.
  for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) {
    if (const auto* m = p.msg->as_skp()) {
      if (const auto* sel = m->msg.body.get_if<kinds::GolferSelect>()) told = *sel;
    } else if (const auto* cs = p.msg->as_local()->event.get_if<LocalEvent::CardStatus>()) {
      rows.push_back(cs->telemetry);
    }
  }
  ASSERT_TRUE(told);
  EXPECT_EQ(told->mode, Mode::Chipping);
  // Only the sent frame produced a status; the selection before it did not.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("shots_sent"), "1");
  // 3 is the number inside the sent message; the count and the key both say 1.
  EXPECT_TRUE(rows[0].at("last_shot").starts_with("#3 at "));
}

}  // namespace
