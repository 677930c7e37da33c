/*
 * Starts stub actors with start_actor on a state built from a temporary config file, and checks
 * what the start leaves behind: the identity on the sender, the filed source, the registration and
 * the announcement on the queue. The stub records what it was handed and runs no thread, so each
 * test can read the results right after the call.
 */
#include "brivane/app/actors/start.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"

namespace {

using brivane::state::SourceKind;
using brivane::state::SystemState;

// Remembers the identity of the sender it was started with.
class RecordingActor : public brivane::actors::Actor {
 public:
  explicit RecordingActor(SourceKind kind) : kind_(kind) {}
  skelder::thread::JoinHandle start(std::shared_ptr<SystemState>, brivane::bus::BusSender tx,
                                    brivane::bus::BusReceiver rx) override {
    card = tx.card();
    skp_id = tx.skp_id();
    // True when both ends of the actor's queue carry the same stop flag, so raising it reaches
    // either.
    shares_stop = tx.stop_flag() == rx.stop_flag();
    return {};
  }
  SourceKind source() const override { return kind_; }

  std::string card;
  std::optional<std::string> skp_id;
  bool shares_stop = false;

 private:
  SourceKind kind_;
};

class StartActor : public ::testing::Test {
 protected:
  // One card has a name and an id, one a blank name, and one no id, for the three cases below.
  void SetUp() override {
    brivane::testing::write_text(dir_ / "config.toml", R"(
[mevo.0]
name = "Mevo"
actor_id = "0000000000000001"

[pureplay.0]
name = "  "
actor_id = "0000000000000002"

[openconnect_client.0]
name = " Sim "
)");
    state_ = SystemState::create(dir_ / "config.toml").first;
  }
  // Declared before state_ and so destroyed after it.
  brivane::testing::TempDir dir_{"brivane-start"};
  std::shared_ptr<SystemState> state_;
};

TEST_F(StartActor, GivesTheCardItsIdFilesItsSourceAndRegistersIt) {
  auto [tx, rx] = brivane::bus::make_queue();
  auto mevo = std::make_shared<RecordingActor>(SourceKind::Mevo);
  brivane::actors::start_actor("mevo.0", mevo, state_, tx);
  EXPECT_EQ(mevo->card, "mevo.0");
  EXPECT_EQ(mevo->skp_id, "0000000000000001");
  EXPECT_TRUE(mevo->shares_stop);
  EXPECT_EQ(state_->sources().source("0000000000000001"), SourceKind::Mevo);
  EXPECT_EQ(state_->actor_ids(), std::vector<std::string>{"mevo.0"});
  // A device card is not announced by its start.
  EXPECT_TRUE(rx.try_recv().msg == nullptr);
}

TEST_F(StartActor, AnnouncesAnOutputCardAtOnceNamedByItsKeyWhenBlank) {
  auto [tx, rx] = brivane::bus::make_queue();
  auto out = std::make_shared<RecordingActor>(SourceKind::None);
  brivane::actors::start_actor("pureplay.0", out, state_, tx);
  EXPECT_EQ(state_->sources().source("0000000000000002"), SourceKind::None);
  // One read without waiting is enough, because the announcement is queued before start_actor
  // returns.
  const auto read = rx.try_recv();
  ASSERT_TRUE(read.msg);
  const auto* skp = read.msg->as_skp();
  ASSERT_TRUE(skp);
  EXPECT_EQ(skp->msg.from, "0000000000000002");
  const auto* actor = skp->msg.body.get_if<skelder::kinds::BusActor>();
  ASSERT_TRUE(actor);
  // The configured name is only blanks, so the card key takes its place.
  EXPECT_EQ(actor->name, "pureplay.0");
  EXPECT_EQ(actor->heartbeat, 2.0);
  // Kept for the heartbeat.
  EXPECT_TRUE(state_->beats()->record("0000000000000002"));
}

TEST_F(StartActor, ACardWithoutAnIdStartsAndFilesItsSourceUnderItsKey) {
  auto [tx, rx] = brivane::bus::make_queue();
  // The store gave the client an id at load; take it away for this start.
  ASSERT_TRUE(state_->config().update([](auto& c) { c.openconnect_client.clear(); }));
  auto actor = std::make_shared<RecordingActor>(SourceKind::OpenConnectServer);
  brivane::actors::start_actor("openconnect_client.0", actor, state_, tx);
  EXPECT_EQ(actor->skp_id, std::nullopt);
  EXPECT_EQ(state_->sources().source("openconnect_client.0"), SourceKind::OpenConnectServer);
  // Its announcement has no bus id to go out under.
  EXPECT_TRUE(rx.try_recv().msg == nullptr);
}

}  // namespace
