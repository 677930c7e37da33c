// Auto-chip: the chip's launch, the speed solve and its refusals, and the
// messages of a chip that was sent.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/app/sim/autochip.hpp"
#include "brivane/app/sim/path.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

namespace chip = brivane::sim::autochip;
namespace kinds = skelder::kinds;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::config::SimSurface;
using brivane::config::SimulationSection;
using brivane::state::SystemState;
using skelder::types::ShotKey;
using skelder::units::Distance;
using Kind = chip::SolveError::Kind;

using brivane::testing::kNaN;

TEST(AutoChipLaunch, BackspinAndLaunch) {
  struct Case {
    double mph;
    std::int32_t rpm;
  };
  for (const Case& c : {Case{10, 3000}, Case{0.0015, 0}, Case{0.005, 2}, Case{-0.005, -2}, Case{kNaN, 0},
                        Case{1e10, std::numeric_limits<std::int32_t>::max()},
                        Case{-1e10, std::numeric_limits<std::int32_t>::min()}}) {
    EXPECT_EQ(chip::chip_backspin(c.mph), c.rpm) << c.mph;
  }
  // 12.5 * 300 = 3750 rpm. Spin is given as back and side parts only; total and axis stay unset.
  const auto launch = chip::chip_launch(12.5);
  EXPECT_EQ(launch.launch_speed, skelder::units::Velocity::MilesPerHour(12.5));
  EXPECT_EQ(launch.launch_azimuth, 0.0);
  EXPECT_EQ(launch.launch_elevation, 45.0);
  EXPECT_EQ(launch.backspin_rpm, 3750);
  EXPECT_EQ(launch.sidespin_rpm, 0);
  EXPECT_FALSE(launch.total_spin_rpm);
  EXPECT_FALSE(launch.spin_axis);
}

TEST(AutoChipSolve, SpeedIsTheSlowestThatReachesTheDistance) {
  for (const auto surface : {SimSurface::Fairway, SimSurface::Green}) {
    SimulationSection section;
    section.surface = surface;
    const double wanted = 3 * chip::kYardM;
    const auto speed = chip::solve_speed(section, wanted);
    ASSERT_TRUE(speed) << speed.error().message();
    // Strict bounds at both ends show that the speed was found between the limits and is not a
    // limit itself.
    EXPECT_GT(*speed, chip::kSlowestMph);
    EXPECT_LT(*speed, chip::kFastestMph);
    // The solve is exact only to the tolerance, so the answer is bracketed: one tolerance faster
    // has to reach the distance and one slower has to fall short. A result that reached it with
    // speed to spare would fail the second check.
    const auto faster = chip::simulated_total_m(*speed + chip::kSpeedTolerance, section);
    const auto slower = chip::simulated_total_m(*speed - chip::kSpeedTolerance, section);
    ASSERT_TRUE(faster && slower);
    EXPECT_GE(*faster, wanted);
    EXPECT_LT(*slower, wanted);
  }

  // A distance that the slowest chip already reaches is played at 0.1 mph.
  SimulationSection section;
  const auto slowest = chip::simulated_total_m(chip::kSlowestMph, section);
  ASSERT_TRUE(slowest);
  // Half of this distance is asked for below, and it has to stay positive or the solve would
  // refuse it.
  ASSERT_GT(*slowest, 0);
  // Reaching the distance exactly is enough, so the slowest speed comes back unchanged, with no
  // tolerance added.
  EXPECT_EQ(chip::solve_speed(section, *slowest), chip::kSlowestMph);
  EXPECT_EQ(chip::solve_speed(section, *slowest / 2), chip::kSlowestMph);
}

TEST(AutoChipSolve, Refusals) {
  SimulationSection valid;
  SimulationSection high;
  // 20000 ft is 6096 m, above the 5000 m limit. The message keeps the altitude in the unit it was
  // set in.
  high.altitude = Distance::Feet(20000);
  SimulationSection hot;
  // NaN has to be refused as out of range; it compares false with both limits, so a plain "below
  // or above" test would let it through.
  hot.temperature_c = kNaN;
  struct Case {
    SimulationSection section;
    double wanted_m;
    chip::SolveError error;
    const char* text;
  };
  const Case cases[] = {
      {valid, 0, {Kind::NotPositive, ""}, "distance must be positive"},
      {valid, -1, {Kind::NotPositive, ""}, "distance must be positive"},
      {valid, 500 * chip::kYardM, {Kind::Unreachable, ""}, "no ball speed gives that distance"},
      // The air is judged before the distance.
      {high, 0, {Kind::Environment, "altitude 20000ft is outside 0 to 5000 m"},
       "simulation environment invalid: altitude 20000ft is outside 0 to 5000 m"},
      {hot, 3, {Kind::Environment, "temperature NaN C is outside -30 to 50 C"},
       "simulation environment invalid: temperature NaN C is outside -30 to 50 C"},
  };
  for (const Case& c : cases) {
    const auto speed = chip::solve_speed(c.section, c.wanted_m);
    ASSERT_FALSE(speed) << c.text;
    // The message is compared whole: for an environment refusal it is a fixed prefix followed by
    // the detail, for the other kinds a fixed sentence.
    EXPECT_EQ(speed.error().message(), c.text);
    EXPECT_EQ(speed.error().kind, c.error.kind) << c.text;
  }
}

// Holds a real state read from a settings file and a queue whose receiving end the test reads
// itself, so what a send puts on the bus can be checked message by message.
class AutoChipSend : public ::testing::Test {
 protected:
  // Has to run before a send, as the state is null until then. A second call replaces the state
  // but keeps the queue and the shot counter.
  void load(const char* settings) {
    brivane::testing::write_text(dir_ / "config.toml", settings);
    state_ = SystemState::create(dir_ / "config.toml").first;
  }
  // Takes messages without waiting until the queue has none to give. They are removed, so a later
  // call returns only what was sent since.
  std::vector<MsgPtr> drain() {
    std::vector<MsgPtr> out;
    for (auto r = tap_.try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap_.try_recv()) {
      out.push_back(r.msg);
    }
    return out;
  }

  // Declared before the state so that the directory is destroyed after this fixture's hold on the
  // state is released.
  brivane::testing::TempDir dir_{"brivane-autochip"};
  std::shared_ptr<SystemState> state_;
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> queue_ = brivane::bus::make_queue(1024);
  // Both references point into the pair above, which therefore has to be declared, and so
  // initialized, first.
  brivane::bus::QueueSender& bus_ = queue_.first;
  brivane::bus::QueueReceiver& tap_ = queue_.second;
  std::atomic<std::uint32_t> counter_{0};
};

TEST_F(AutoChipSend, RefusedChipsSendNothing) {
  load("[simulation]\naltitude = \"20000ft\"\n");
  // Zero yards would be refused for its distance too, but the air is judged first, so both
  // distances give the altitude message.
  for (std::uint32_t yards : {0u, 3u}) {
    const auto sent = chip::send(state_, bus_, yards, counter_);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "simulation environment invalid: altitude 20000ft is outside 0 to 5000 m");
  }
  load("");
  for (auto [yards, text] : {std::pair{0u, "distance must be positive"},
                             std::pair{400u, "no ball speed gives that distance"}}) {
    const auto sent = chip::send(state_, bus_, yards, counter_);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), text);
  }
  // Checked after all four refusals: none left a message behind or used up a shot number.
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(counter_.load(), 0u);
}

TEST_F(AutoChipSend, SendsTheWholeShotUnderOneKey) {
  load("[skp]\nauto_chip_actor_id = \"00000000000000ac\"\n");
  // The capture has to exist before the send, whose log lines are checked at the end.
  brivane::testing::LogCapture log(brivane::sim::kSimLogTarget);
  const std::string actor = state_->auto_chip_id();
  const auto sent = chip::send(state_, bus_, 3, counter_);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->key.shot_number, 1u);
  // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(sent->key.shot_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << sent->key.shot_id;
  EXPECT_EQ(state_->sources().source(actor), brivane::state::SourceKind::AutoChip);
  const double mph = sent->launch.launch_speed->as_mph();
  // The solved speed alone determines the launch: rebuilding it from that speed has to give every
  // field again.
  EXPECT_EQ(sent->launch, chip::chip_launch(mph));

  // One name for each message, protocol and local alike, so that the order across both sorts can
  // be compared in one go.
  std::vector<std::string> order;
  for (const auto& m : drain()) {
    if (const auto* skp = m->as_skp()) {
      EXPECT_EQ(skp->msg.from, actor);
      EXPECT_FALSE(skp->cause);
      order.emplace_back(skp->msg.kind());
      const auto& body = skp->msg.body;
      // Stays empty for the actor announcement, which belongs to no shot; the key check below is
      // then passed over.
      std::optional<ShotKey> key;
      if (const auto* a = body.get_if<kinds::BusActor>()) {
        EXPECT_EQ(a->name, "Auto-Chip");
        EXPECT_EQ(a->heartbeat, 2);
        EXPECT_EQ(a->roles, std::vector<std::string>{"launch_monitor"});
        kinds::DeviceInfo device;
        device.source = skelder::types::Source::Virtual;
        EXPECT_EQ(a->device, device);
      } else if (const auto* t = body.get_if<kinds::ShotTrigger>()) {
        key = t->key;
      } else if (const auto* l = body.get_if<kinds::ShotLaunch>()) {
        key = l->key;
        EXPECT_EQ(l->launch, sent->launch);
      } else if (const auto* f = body.get_if<kinds::ShotFlight>()) {
        key = f->key;
        EXPECT_EQ(f->flight.model, "brivane Auto-chip");
        ASSERT_TRUE(f->flight.total_distance);
        // The total may miss the three yards by a rounding error only, and may exceed them by less
        // than 1 cm, the play left by the speed tolerance.
        EXPECT_GE(f->flight.total_distance->as_meters(), 3 * chip::kYardM - 1e-6);
        EXPECT_LT(f->flight.total_distance->as_meters(), 3 * chip::kYardM + 0.01);
      } else if (const auto* e = body.get_if<kinds::ShotFinished>()) {
        key = e->key;
      }
      if (key) {
        EXPECT_EQ(*key, sent->key) << skp->msg.kind();
      }
      continue;
    }
    const auto* local = m->as_local();
    EXPECT_EQ(local->card, "autochip");
    if (const auto* p = local->event.get_if<LocalEvent::ShotFlightPath>()) {
      order.emplace_back("path");
      EXPECT_EQ(p->key, sent->key);
    } else if (const auto* r = local->event.get_if<LocalEvent::ShotRawFrames>()) {
      order.emplace_back("raw");
      EXPECT_EQ(r->key, sent->key);
      EXPECT_TRUE(r->secrets.empty());
      // A chip has no device data, so the raw record says why instead, and every other field keeps
      // its default.
      brivane::records::ShotRaw raw;
      raw.transport = "none";
      raw.unavailable = "auto-chip has no device";
      EXPECT_EQ(r->raw, raw);
    } else {
      order.emplace_back("other local");
    }
  }
  // The announcement comes before the shot, the path before the flight result it belongs to, and
  // the finish after everything else, raw record included.
  EXPECT_EQ(order, (std::vector<std::string>{"bus.actor", "shot.trigger", "shot.launch", "path", "shot.flight", "raw",
                                             "shot.finished"}));

  // The speed is solved and not known in advance, so the expected line is built from the launch
  // that was returned.
  std::string line = "info auto-chip shot #1: 3yd ball=";
  line += fmt::format("{:.2f}", mph);
  line += "mph VLA=45.0 backspin=";
  line += std::to_string(*sent->launch.backspin_rpm);
  line += "rpm";
  EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_TRUE(log.contains("info   sim (estimated, beta):"));

  // The next chip takes the next number and a new id.
  const auto next = chip::send(state_, bus_, 1, counter_);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->key.shot_number, 2u);
  EXPECT_NE(next->key.shot_id, sent->key.shot_id);
  // One yard needs less speed than three.
  EXPECT_LT(next->launch.launch_speed->as_mph(), mph);
}

}  // namespace
