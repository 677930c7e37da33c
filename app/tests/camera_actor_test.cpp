// The camera card: what the capture loop is handed from the bus, when a
// settings change restarts the card, and a whole run on the test pattern
// from a launch monitor's trigger to the card's stored-clip event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "brivane/app/actors/camera_actor.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/config/root.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::bus::BusMsg;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::state::SystemState;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
namespace camera = brivane::cameras::camera;
namespace kinds = skelder::kinds;

// This id is also written as the `actor_id` of `[mevo.0]` in the fixture's settings, which is how
// a message sent under it can be traced back to that card.
constexpr const char* kRadarId = "0000000000000002";
// This id stands in no section of the settings, so looking up its card finds nothing.
constexpr const char* kRemoteId = "00000000000000ff";

// Each test gets its own folder, settings file, state and bus queue, so nothing one test publishes
// or changes reaches another.
class CameraCard : public ::testing::Test {
 protected:
  void SetUp() override {
    brivane::testing::write_text(dir_ / "config.toml", R"(
[replay]
clip_dir = ")" + (dir_ / "clips").string() + R"("

[mevo.0]
name = "Radar"
actor_id = ")" + kRadarId + R"("

[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "320x240@30"
)");
    state_ = SystemState::create(dir_ / "config.toml").first;
    auto [queue, first] = brivane::bus::make_queue();
    queue_.emplace(std::move(queue));
    // Creating the queue also yields a first receiver. It is held for the fixture's lifetime
    // though no test reads from it; the tests subscribe receivers of their own.
    keep_open_.emplace(std::move(first));
  }

  // The sender's id goes into the message only as its `from` field. A trigger names no card
  // itself, so the receiving side has to work the card out from the id and the settings.
  void publish_trigger(const std::string& from, const std::string& id, std::uint32_t n) {
    put(BusMsg::own(SkpMessage::make(from, SkpBody(kinds::ShotTrigger{{id, n}, std::nullopt}))));
  }
  void put(BusMsg m) { (void)queue_->put(std::make_shared<const BusMsg>(std::move(m))); }

  brivane::testing::TempDir dir_{"brivane-camera-card"};
  std::shared_ptr<SystemState> state_;
  std::optional<brivane::bus::QueueSender> queue_;
  std::optional<brivane::bus::QueueReceiver> keep_open_;
};

TEST_F(CameraCard, OnlyTriggersReachTheCaptureLoopWithTheirCardAndDeviceKind) {
  auto stop = brivane::bus::make_flag();
  // Subscribed before anything is published, so the messages put below are all ahead of this
  // receiver.
  brivane::bus::BusReceiver rx(queue_->subscribe(), stop);
  // An empty queue with the stop flag unset gives `NothingYet`, which is distinct from `Closed`:
  // the capture loop may carry on and ask again.
  EXPECT_TRUE(std::holds_alternative<camera::NothingYet>(brivane::actors::camera::next_input(*state_, rx)));

  // Three messages that are no trigger go in first. The next call must still return the trigger
  // "s1", so one call reads past whatever doesn't concern the camera instead of answering
  // `NothingYet` for each.
  put(BusMsg::own(SkpMessage::make(kRadarId, SkpBody(kinds::ShotFinished{{"s0", 1}}))));
  put(BusMsg::own(SkpMessage::make(kRadarId, SkpBody(kinds::GolferTurn{}))));
  put(BusMsg::local("mevo.0", LocalEvent::ClearShotHistory{}));
  publish_trigger(kRadarId, "s1", 7);
  publish_trigger(kRemoteId, "s2", 3);

  const auto first = brivane::actors::camera::next_input(*state_, rx);
  ASSERT_TRUE(std::holds_alternative<camera::Trigger>(first));
  const auto& radar = std::get<camera::Trigger>(first);
  // The message carried only `kRadarId`; the card key "mevo.0" comes from the section with that
  // `actor_id`, and the device name from that card's kind.
  EXPECT_EQ(radar.card, "mevo.0");
  EXPECT_EQ(radar.device, "flightscope");
  EXPECT_EQ(radar.shot_id, "s1");
  EXPECT_EQ(radar.shot_number, 7u);

  // A sender that belongs to no card of this hub keeps its id as both.
  const auto second = brivane::actors::camera::next_input(*state_, rx);
  ASSERT_TRUE(std::holds_alternative<camera::Trigger>(second));
  EXPECT_EQ(std::get<camera::Trigger>(second).card, kRemoteId);
  EXPECT_EQ(std::get<camera::Trigger>(second).device, kRemoteId);

  // Both triggers are used up, so the same call is back to `NothingYet`. Only raising the stop
  // flag then turns the answer for an empty queue into `Closed`.
  EXPECT_TRUE(std::holds_alternative<camera::NothingYet>(brivane::actors::camera::next_input(*state_, rx)));
  stop->store(true);
  EXPECT_TRUE(std::holds_alternative<camera::Closed>(brivane::actors::camera::next_input(*state_, rx)));
}

TEST_F(CameraCard, OnlyAnotherCameraOrModeOrAGoneSectionRestartsIt) {
  using Cfg = brivane::config::BrivaneConfig;
  // Name, position and latency can change under a running card. The camera and the mode can't, and
  // a section that is gone must also ask for a restart, so the lookup has to cope with a missing
  // key.
  const struct {
    const char* what;
    std::function<void(Cfg&)> change;
    bool restart;
  } cases[] = {
      {"renamed", [](Cfg& c) { c.camera.at("0").name = "Down the line"; }, false},
      {"moved", [](Cfg& c) { c.camera.at("0").position = brivane::config::CameraPosition::TargetLine; }, false},
      {"latency", [](Cfg& c) { c.camera.at("0").latency_s = 0.05; }, false},
      {"other camera", [](Cfg& c) { c.camera.at("0").camera = "/dev/video4"; }, true},
      {"other mode", [](Cfg& c) { c.camera.at("0").mode = "640x480@60"; }, true},
      {"removed", [](Cfg& c) { c.camera.erase("0"); }, true},
  };
  // Copied by value, because the settings are changed in every round and each round has to begin
  // from this state.
  const auto original = *state_->config().snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(state_->config().update([&](Cfg& cfg) { cfg = original; }));
    // The actor is built from the original section before the change is applied. `reconfigure`
    // then compares what the actor holds with what the state now says; the actor is never started.
    brivane::actors::CameraActor actor(original.camera.at("0"));
    ASSERT_TRUE(state_->config().update([&](Cfg& cfg) { c.change(cfg); }));
    EXPECT_EQ(actor.reconfigure(state_, BusSender("camera.0", *queue_, nullptr)), c.restart);
  }
}

TEST_F(CameraCard, RecordsTheShotOfALaunchMonitorAndReportsItOnTheCard) {
  auto actor = brivane::actors::make_camera_actor(state_->config().snapshot()->camera.at("0"));
  auto stop = brivane::bus::make_flag();
  const BusSender tx("camera.0", *queue_, stop);
  // Subscribed before the actor starts, so its early status events can't be missed. It has no stop
  // flag, so raising `stop` later doesn't affect it.
  brivane::bus::BusReceiver watch(queue_->subscribe(), nullptr);
  auto handle = actor->start(state_, tx, tx.subscribe());

  // Waits for a local event of the card that matches.
  const auto until = [&](const std::function<bool(const LocalEvent&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The short wait returns regularly even on a silent bus, so the deadline is checked again
      // about every 20 ms.
      auto got = watch.recv_for(20ms);
      if (!got.is_msg()) continue;
      const auto* local = got.msg->as_local();
      if (local && local->card == "camera.0" && match(local->event)) return true;
    }
    return false;
  };
  // The trigger is sent only once the card reports `Connected`, so the shot falls into a running
  // capture.
  ASSERT_TRUE(until([](const LocalEvent& e) {
    const auto* st = e.get_if<LocalEvent::CardStatus>();
    return st && st->status == brivane::records::ActorStatus::Connected;
  }));
  publish_trigger(kRadarId, "shot-1", 1);
  EXPECT_TRUE(until([](const LocalEvent& e) {
    const auto* video = e.get_if<LocalEvent::ShotVideo>();
    // `keys` is checked for being empty first, since `front()` on an empty container is undefined.
    return video && !video->keys.empty() && video->keys.front().shot_id == "shot-1";
  }));

  // `tx` was built with this same flag, so raising it tells the actor to end; `join` then waits
  // for that.
  stop->store(true);
  EXPECT_FALSE(handle.join());
}

}  // namespace
