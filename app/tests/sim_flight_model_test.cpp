// The flight-model actor, turned by hand on virtual time: its announcement
// following the simulation mode, which messages reach its shots, and what it
// publishes for a completed shot.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/app/sim/flight_model.hpp"
#include "brivane/app/sim/model.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/thread.hpp"

namespace {

using namespace std::chrono_literals;
namespace sim = brivane::sim;
namespace kinds = skelder::kinds;
using brivane::bus::BusMsg;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::config::SimMode;
using brivane::state::SystemState;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::types::ShotKey;
using skelder::units::Distance;
using skelder::units::Velocity;
using Turn = sim::FlightModel::Turn;

constexpr const char* kDevice = "mevo-1";
constexpr const char* kOwnId = "00000000000000cc";

Launch iron() {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(120);
  l.launch_elevation = 16;
  l.launch_azimuth = 1;
  l.backspin_rpm = 6000;
  l.sidespin_rpm = 200;
  return l;
}

Launch putt() {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(6);
  l.launch_azimuth = 0;
  l.launch_elevation = 0;
  return l;
}

class FlightModelTest : public ::testing::Test {
 protected:
  explicit FlightModelTest(const char* settings = "") {
    brivane::testing::write_text(dir_ / "config.toml", settings);
    state_ = SystemState::create(dir_ / "config.toml").first;
    auto [queue, rx] = brivane::bus::make_queue(1024);
    tap_.emplace(std::move(rx));
    queue_.emplace(queue);
    stop_ = brivane::bus::make_flag();
    auto tx = brivane::bus::BusSender("simulation", queue, stop_).with_skp_id(kOwnId).with_beats(state_->beats());
    auto frx = tx.subscribe();
    model_.emplace(state_, std::move(tx), std::move(frx));
  }

  // Turns the actor until nothing is left on the bus; everything it put
  // there meanwhile.
  std::vector<MsgPtr> settle(std::chrono::steady_clock::time_point at = {}) {
    if (at == std::chrono::steady_clock::time_point{}) at = now_;
    for (int i = 0; i < 1000 && model_->step(at) == Turn::Handled; ++i) {
    }
    std::vector<MsgPtr> out;
    for (auto r = tap_->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap_->try_recv()) {
      const auto* skp = r.msg->as_skp();
      const auto* local = r.msg->as_local();
      if ((skp && skp->msg.from == kOwnId) || (local && local->card == "simulation")) out.push_back(r.msg);
    }
    return out;
  }

  void put(std::string from, SkpBody body, bool from_peer = false) {
    auto msg = SkpMessage::make(std::move(from), std::move(body));
    queue_->put(std::make_shared<const BusMsg>(from_peer ? BusMsg::from_peer(4, std::move(msg))
                                                         : BusMsg::own(std::move(msg))));
  }

  // A whole shot of the device: trigger, launch, the device's own flight
  // when given, finished.
  ShotKey shot(std::uint32_t number, const Launch& launch, std::optional<FlightResult> own = std::nullopt) {
    ShotKey key{"shot-" + std::to_string(number), number};
    put(kDevice, kinds::ShotTrigger{key, std::nullopt});
    put(kDevice, kinds::ShotLaunch{key, launch});
    if (own) put(kDevice, kinds::ShotFlight{key, *own});
    put(kDevice, kinds::ShotFinished{key});
    return key;
  }

  void set_mode(SimMode mode) {
    ASSERT_TRUE(state_->config().update([mode](auto& c) { c.simulation.mode = mode; }));
  }

  static std::vector<std::string> kinds_of(const std::vector<MsgPtr>& msgs) {
    std::vector<std::string> out;
    for (const auto& m : msgs) {
      if (const auto* skp = m->as_skp()) {
        out.emplace_back(skp->msg.kind());
      } else if (m->as_local()->event.is<LocalEvent::ShotFlightPath>()) {
        out.emplace_back("ShotFlightPath");
      } else {
        out.emplace_back("local");
      }
    }
    return out;
  }

  brivane::testing::TempDir dir_{"brivane-flight-model"};
  std::shared_ptr<SystemState> state_;
  std::optional<brivane::bus::QueueReceiver> tap_;
  std::optional<brivane::bus::QueueSender> queue_;
  brivane::bus::Flag stop_;
  std::optional<sim::FlightModel> model_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

class FlightModelOff : public FlightModelTest {
 protected:
  FlightModelOff() : FlightModelTest("[simulation]\nmode = \"off\"\n") {}
};

TEST_F(FlightModelOff, AnnouncementFollowsTheModeAndBusSync) {
  // Off: nothing announced, a sync is not answered, a shot is not modeled.
  EXPECT_TRUE(settle().empty());
  put("brivane", kinds::BusSync{});
  shot(1, iron());
  EXPECT_TRUE(settle().empty());
  EXPECT_FALSE(model_->announced());

  // On: announced on the next turn, through the heartbeat table.
  set_mode(SimMode::On);
  auto msgs = settle();
  ASSERT_EQ(kinds_of(msgs), std::vector<std::string>{"bus.actor"});
  const auto& actor = *msgs[0]->as_skp()->msg.body.get_if<kinds::BusActor>();
  EXPECT_EQ(actor.name, "Simulation");
  EXPECT_EQ(actor.heartbeat, 2);
  EXPECT_EQ(actor.roles, std::vector<std::string>{"flight_model"});
  EXPECT_EQ(actor.skp, kinds::BusActor{}.skp);
  EXPECT_FALSE(actor.device);
  EXPECT_TRUE(state_->beats()->record(kOwnId));

  // A sync from a peer is answered with the announcement again.
  put("00000000000000ee", kinds::BusSync{}, true);
  EXPECT_EQ(kinds_of(settle()), std::vector<std::string>{"bus.actor"});

  // Force counts as on; off withdraws.
  set_mode(SimMode::Force);
  EXPECT_TRUE(settle().empty());
  set_mode(SimMode::Off);
  msgs = settle();
  ASSERT_EQ(kinds_of(msgs), std::vector<std::string>{"bus.actor"});
  EXPECT_EQ(*msgs[0]->as_skp()->msg.body.get_if<StateRemoval>(), (StateRemoval{StateKind::BusActor, std::nullopt}));
  EXPECT_FALSE(state_->beats()->record(kOwnId));
}

TEST_F(FlightModelTest, PublishesThePathBeforeTheModeledFlight) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  settle();
  const ShotKey key = shot(7, iron());
  const auto msgs = settle();
  ASSERT_EQ(kinds_of(msgs), (std::vector<std::string>{"ShotFlightPath", "shot.flight"}));

  const auto& path = *msgs[0]->as_local()->event.get_if<LocalEvent::ShotFlightPath>();
  EXPECT_EQ(path.key, key);
  EXPECT_FALSE(path.path.flight.empty());
  const auto& flight = *msgs[1]->as_skp()->msg.body.get_if<kinds::ShotFlight>();
  EXPECT_EQ(flight.key, key);
  EXPECT_EQ(flight.flight.basis, skelder::types::Basis::Modeled);
  EXPECT_EQ(flight.flight.model, sim::model_name());
  ASSERT_TRUE(flight.flight.carry_distance);
  EXPECT_GT(flight.flight.carry_distance->as_yards(), 100);
  EXPECT_TRUE(log.contains("info   sim (estimated, beta): carry="));

  // Its own messages coming back change nothing.
  EXPECT_TRUE(settle().empty());
}

TEST_F(FlightModelTest, EveryShotOfABurstIsModelledInCompletionOrder) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  // The actor on its own thread, as the hub runs it.
  auto body = std::move(*model_);
  model_.reset();
  auto thread = skelder::thread::spawn_joinable("flight-model", [&body] { body.run(); });
  ASSERT_TRUE(thread);
  ASSERT_TRUE(tap_->recv_for(10s).status == brivane::bus::QueueRead::Status::Msg);  // the announcement

  // Fifty shots completed within a few milliseconds, as a sender replaying
  // a session sends them: each gets its modelled flight, in the order the
  // shots completed.
  const std::uint32_t burst = 50;
  for (std::uint32_t n = 1; n <= burst; ++n) shot(n, iron());
  std::vector<std::uint32_t> modelled;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (modelled.size() < burst && std::chrono::steady_clock::now() < deadline) {
    auto r = tap_->recv_for(1s);
    if (r.status != brivane::bus::QueueRead::Status::Msg) continue;
    const auto* skp = r.msg->as_skp();
    if (skp == nullptr || skp->msg.from != kOwnId) continue;
    if (const auto* flight = skp->msg.body.get_if<kinds::ShotFlight>()) modelled.push_back(flight->key.shot_number);
  }
  stop_->store(true);
  thread->join();
  std::vector<std::uint32_t> all;
  for (std::uint32_t n = 1; n <= burst; ++n) all.push_back(n);
  EXPECT_EQ(modelled, all);
  EXPECT_EQ(body.skipped(), 0u);
  EXPECT_FALSE(log.contains("skipped"));
}

TEST_F(FlightModelTest, OnlyAFloodBeyondTheBacklogSkipsTheShotsThatWaitedLongest) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  settle();
  // Shots read but not modelled yet (one turn reads one message), in rounds
  // the bus holds; past the backlog's room the oldest waiting shot goes for
  // each new one.
  const std::uint32_t total = sim::kFlightBacklog + 6;
  for (std::uint32_t n = 1; n <= total;) {
    const std::uint32_t round = std::min<std::uint32_t>(total - n + 1, 300);
    for (std::uint32_t i = 0; i < round; ++i) shot(n + i, iron());
    for (std::uint32_t i = 0; i < 3 * round; ++i) ASSERT_EQ(model_->step(now_), Turn::Handled);
    n += round;
  }
  EXPECT_EQ(model_->backlog(), sim::kFlightBacklog);
  EXPECT_EQ(model_->skipped(), 6u);
  EXPECT_TRUE(log.contains("flight model: behind, skipped 1 shot(s) without a modelled flight"));
}

// A peer's flood of shots of many actors past the backlog skips the
// flood's own oldest shots, never the device's: each shot of the device
// gets its flight, and the peer is named once when it begins to lose shots
// and once with their count when the backlog has been emptied.
TEST_F(FlightModelTest, AFloodOfAPeerSkipsItsOwnShotsNeverTheDevices) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  settle();
  std::vector<std::string> device;
  constexpr std::uint32_t kRound = 300;
  constexpr std::uint32_t kRounds = 4;
  for (std::uint32_t r = 0; r <= kRounds; ++r) {
    device.push_back(shot(r + 1, iron()).shot_id);
    const std::uint32_t flood = r < kRounds ? kRound : 0;
    for (std::uint32_t i = 0; i < flood; ++i) {
      const std::string actor = "fl-" + std::to_string(i % 64);
      const ShotKey key{"flood-" + std::to_string(r * kRound + i), i + 1};
      put(actor, kinds::ShotTrigger{key, std::nullopt}, true);
      put(actor, kinds::ShotLaunch{key, iron()}, true);
      put(actor, kinds::ShotFinished{key}, true);
    }
    // Read, not modelled yet (one turn reads one message).
    for (std::uint32_t i = 0; i < 3 * (flood + 1); ++i) ASSERT_EQ(model_->step(now_), Turn::Handled);
  }
  EXPECT_EQ(model_->backlog(), sim::kFlightBacklog);
  EXPECT_EQ(model_->skipped(), kRounds * kRound + kRounds + 1 - sim::kFlightBacklog);
  EXPECT_TRUE(log.contains("peer 4 has the most waiting"));
  std::set<std::string> flown;
  while (model_->step(now_) == Turn::Handled) {
    for (auto r = tap_->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap_->try_recv()) {
      const auto* skp = r.msg->as_skp();
      if (const auto* flight = skp ? skp->msg.body.get_if<kinds::ShotFlight>() : nullptr) flown.insert(flight->key.shot_id);
    }
  }
  for (const auto& id : device) EXPECT_TRUE(flown.contains(id)) << id;
  EXPECT_TRUE(log.contains("flight model: behind, skipped " + std::to_string(model_->skipped()) +
                           " shot(s) of peer 4 without a modelled flight"));
}

TEST_F(FlightModelTest, AShotWaitingWhenTheSimulationTurnsOffIsNotModelled) {
  settle();
  shot(1, iron());
  // Read the shot's messages, but stop before the model gets to it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(model_->step(now_), Turn::Handled);
  ASSERT_EQ(model_->backlog(), 1u);
  set_mode(SimMode::Off);
  const auto msgs = settle();
  ASSERT_EQ(kinds_of(msgs), std::vector<std::string>{"bus.actor"});  // the withdrawal only
  EXPECT_EQ(model_->backlog(), 0u);
}

TEST_F(FlightModelTest, AShotTheDeviceMeasuredWholeGetsNothing) {
  settle();
  FlightResult own;
  own.carry_distance = Distance::Yards(150);
  own.carry_offline = Distance::Yards(2);
  own.total_distance = Distance::Yards(160);
  own.total_offline = Distance::Yards(3);
  own.roll_distance = Distance::Yards(10);
  own.max_height = Distance::Feet(80);
  own.flight_time = 6.0;
  own.descent_angle = 45.0;
  shot(1, iron(), own);
  EXPECT_TRUE(settle().empty());

  // With a value left out, that value is modeled.
  own.descent_angle.reset();
  shot(2, iron(), own);
  const auto msgs = settle();
  ASSERT_FALSE(msgs.empty());
  const auto& flight = *msgs.back()->as_skp()->msg.body.get_if<kinds::ShotFlight>();
  EXPECT_TRUE(flight.flight.descent_angle);
  EXPECT_FALSE(flight.flight.carry_distance);
}

TEST_F(FlightModelTest, OnlyTheHubsGolferTurnSetsTheShotType) {
  settle();
  // A putt on the fairway preset rolls on the green when the turn says
  // putting; the total tells which ground it rolled on.
  const auto total_of = [&](std::uint32_t number) {
    shot(number, putt());
    const auto msgs = settle();
    EXPECT_FALSE(msgs.empty());
    if (msgs.empty()) return 0.0;
    return msgs.back()->as_skp()->msg.body.get_if<kinds::ShotFlight>()->flight.total_distance->as_meters();
  };
  const double fairway = total_of(1);

  kinds::GolferTurn turn;
  turn.mode = skelder::types::Mode::Putting;
  put("00000000000000ee", turn, true);
  put("someone", turn);
  EXPECT_EQ(total_of(2), fairway);

  put(state_->brivane_id(), turn);
  EXPECT_NE(total_of(3), fairway);

  // A fixed mode of the device's card wins over the turn.
  auto guard = state_->set_fixed_mode(kDevice, skelder::types::Mode::Full);
  EXPECT_EQ(total_of(4), fairway);
}

TEST_F(FlightModelTest, ShotsLiveFortyFiveSecondsAndGoWithTheirActor) {
  settle();
  const auto late_shot = [&](std::uint32_t number, std::chrono::seconds after) {
    ShotKey key{"late-" + std::to_string(number), number};
    put(kDevice, kinds::ShotTrigger{key, std::nullopt});
    settle(now_);
    put(kDevice, kinds::ShotLaunch{key, iron()});
    put(kDevice, kinds::ShotFinished{key});
    return settle(now_ + after).size();
  };
  EXPECT_EQ(late_shot(1, 40s), 2u);
  EXPECT_EQ(late_shot(2, 50s), 0u);

  // An actor that left takes its open shots with it.
  ShotKey key{"gone", 3};
  put(kDevice, kinds::ShotTrigger{key, std::nullopt});
  queue_->put(std::make_shared<const BusMsg>(BusMsg::local("system", LocalEvent::ActorGone{kDevice})));
  put(kDevice, kinds::ShotLaunch{key, iron()});
  put(kDevice, kinds::ShotFinished{key});
  EXPECT_TRUE(settle().empty());
}

TEST_F(FlightModelTest, TheThreadRunsBehindTheOthersAndEndsWithItsStopFlag) {
  auto body = std::move(*model_);
  model_.reset();
  // The test may itself run at a niceness (a test command started under
  // nice): the thread goes below it, never above.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  ASSERT_EQ(errno, 0);
  std::atomic<pid_t> tid{0};
  auto thread = skelder::thread::spawn_joinable("flight-model", [&body, &tid] {
    tid = ::gettid();
    body.run();
  });
  ASSERT_TRUE(thread);
  // The announcement shows that the loop runs.
  ASSERT_TRUE(tap_->recv_for(10s).status == brivane::bus::QueueRead::Status::Msg);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), std::max(own, sim::kFlightModelNice));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), own);  // the test's own thread
  stop_->store(true);
  thread->join();
  EXPECT_EQ(body.step(now_), Turn::Closed);
}

}  // namespace
