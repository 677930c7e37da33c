// The actor registry used from many threads at once, as the system actor,
// the web server and the card threads use it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::state::ExitWait;
using brivane::state::SystemState;

// Fills the actor slot of register_actor. Its start gives back an empty handle; the thread that
// gets stopped is the one each round spawns and passes in the ActorHandle.
class QuietActor : public brivane::actors::Actor {
 public:
  skelder::thread::JoinHandle start(std::shared_ptr<SystemState>, brivane::bus::BusSender,
                                    brivane::bus::BusReceiver) override {
    return {};
  }
};

TEST(RegistryThreads, RegisterStopRetireAndLookUpConcurrently) {
  brivane::testing::TempDir dir("brivane-registry");
  brivane::testing::write_text(dir / "config.toml", "[mevo.0]\nname = \"M\"\nactor_id = \"0000000000000001\"\n");
  auto state = SystemState::create(dir / "config.toml").first;

  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      // One key per worker: worker 0 takes the configured card, whose id the reader looks up, and
      // the others take r10.1 to r10.3.
      const std::string key = (w == 0 ? std::string("mevo.0") : "r10." + std::to_string(w));
      for (int round = 0; round < 40; ++round) {
        // A fresh flag each round, shared by the thread and the handle: the thread loops until
        // this flag is set.
        auto shutdown = brivane::bus::make_flag();
        auto h = skelder::thread::spawn_joinable("t", [shutdown] {
          while (!shutdown->load()) std::this_thread::sleep_for(100us);
        });
        ASSERT_TRUE(h);
        state->register_actor(key, std::make_shared<QuietActor>(),
                              brivane::actors::ActorHandle{shutdown, brivane::bus::make_flag(),
                                                           std::move(*h)});
        state->mute_actor(key);
        // Rounds 0, 3, ... 39 (14 of 40) go on without waiting for the exit; the other 26 wait for
        // it.
        if (round % 3 == 0) {
          state->close_in_background(key);
        } else {
          ASSERT_TRUE(state->stop_actor(key));
          EXPECT_NE(state->wait_for_exit(key, std::chrono::steady_clock::now() + 60s), ExitWait::TimedOut);
        }
        state->begin_settling(key);
        state->end_settling(key);
      }
    });
  }
  std::thread reader([&] {
    while (!done.load()) {
      (void)state->is_live_local("0000000000000001");
      (void)state->actor_ids();
      (void)state->closing_ids();
      (void)state->take_closed();
      (void)state->card_keys();
      (void)state->settling_ids();
      // The guard lives to the end of the pass, so the lookup after it runs while the guard is
      // held.
      auto guard = state->set_fixed_mode("0000000000000001", skelder::types::Mode::Putting);
      (void)state->fixed_mode("0000000000000001");
    }
  });
  // The reader is told to finish after the writers have, so it keeps reading through their last
  // rounds.
  for (auto& t : workers) t.join();
  done = true;
  reader.join();
  // Round 39 closes in the background, so no worker waited for its key's last actor.
  EXPECT_TRUE(state->stop_all_and_wait(60s).empty());
}

}  // namespace
