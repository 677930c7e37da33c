#pragma once
// Live settings reload: bringing the running actors in line with freshly
// saved settings without restarting the hub.
//
// `apply_config_reload` decides what to stop, restart and start and asks
// the actors to stop at once; `StopWaits` waits for those stops on a short
// thread of its own, so that the system thread keeps reading the bus; and
// `reload::finish` releases the old actors, starts and restarts, withdraws
// the bus identities that are gone and publishes the settings outcome. The
// reconnect of a single card takes the same road.
//
// Everything here runs on the system thread; the stop-wait threads only wait
// and post the key of their plan. Log lines go to "brivane::actors::system".

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/bus.hpp"
#include "skelder/channel.hpp"
#include "skelder/thread.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors::system {

inline constexpr std::string_view kSystemLogTarget = "brivane::actors::system";

using Clock = std::chrono::steady_clock;

// What becomes of one card of a plan.
enum class Then : std::uint8_t {
  Stop = 0,     // the card is not wanted any more
  Restart = 1,  // stop it, then start it again
  Start = 2,    // a card that does not run yet
};

// What a reload or a reconnect still has to do.
struct Plan {
  // Every Stop, then every Restart, then every Start; each group in
  // ascending byte order of the card keys.
  std::vector<std::pair<std::string, Then>> steps;
  // For each Stop and Restart card, in that order: until when its old actor
  // is waited for.
  std::vector<std::pair<std::string, Clock::time_point>> waits;
  // Cards that were closing or settling, that the settings no longer hold,
  // and that were muted.
  std::vector<std::string> muted;
  std::optional<std::string> request_id;
};

// Builds the plan of a reload from the settings saved now, compared with the
// running actors and with `old` (the settings before the command). With
// `only`, every card but that one is left alone. Asks the actors of the Stop
// and Restart steps to stop before it returns.
Plan apply_config_reload(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                         std::optional<std::string> request_id, std::optional<std::string> only,
                         const config::BrivaneConfig& old);

// The plans whose stops are being waited for. Owned by the system thread.
class StopWaits {
 public:
  StopWaits();
  // Waits for the waiting threads still running (each ends by its stops'
  // deadlines), so that none outlives the system loop and what it shares.
  ~StopWaits();
  StopWaits(const StopWaits&) = delete;
  StopWaits& operator=(const StopWaits&) = delete;

  // Finishes the plan now when it waits for nothing; else marks its cards
  // settling, files it and starts its waiting thread.
  void run(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
           const bus::BusSender& sender, Plan plan);

  // Takes, without waiting, the plans whose waiting threads have reported,
  // in the order they reported. A key without a plan is passed over.
  std::vector<Plan> drain();

  // drain, then reload::finish each plan; once at the start of every turn
  // of the system loop.
  void finish_done(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                   const bus::BusSender& sender);

  // The number of plans filed and not yet finished.
  std::size_t waiting() const { return plans_.size(); }

 private:
  using Keys = std::pair<skelder::channel::Sender<std::uint64_t>, skelder::channel::Receiver<std::uint64_t>>;
  explicit StopWaits(Keys keys);

  skelder::channel::Sender<std::uint64_t> tx_;
  skelder::channel::Receiver<std::uint64_t> rx_;
  std::map<std::uint64_t, Plan> plans_;
  std::uint64_t next_key_ = 0;
  std::vector<skelder::thread::JoinHandle> threads_;  // the waiting threads not joined yet
};

// The name of the thread that waits for these stops: "stop-wait:" and the
// card keys joined by ",".
std::string stop_wait_name(const std::vector<std::pair<std::string, Clock::time_point>>& waits);

namespace reload {

// Carries the plan out against the settings saved now: releases the old
// actors, starts and restarts, withdraws the bus identities of the cards
// gone, and publishes the settings outcome from `sender` (the system
// actor's).
void finish(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
            const bus::BusSender& sender, Plan plan);

}  // namespace reload

}  // namespace brivane::actors::system
