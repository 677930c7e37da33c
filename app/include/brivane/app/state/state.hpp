#pragma once
// The hub's process-wide state: the settings store, the read side of the
// golfer session, the heartbeat table of the hub's own actors, the shot
// sources, the shots recently sent to simulators, the fixed shot modes of
// cards, and the actor registry with its closing and settling sets.
//
// It is built once at start-up, before any actor runs, and shared by every
// actor, the web server, the flight model and the system actor for the life
// of the process. It also answers the identity questions of the hub: which
// bus actor id a card key stands for and back, whether a text is one of this
// hub's card keys, whether an actor is a simulator card and whether it runs
// here.
//
// Cards are keyed by card key ("mevo.0", or one of the reserved keys
// "system", "web", "autochip", "simulation"); fixed modes, source kinds and
// heartbeats by bus actor id.
//
// Locks: the registry and the fixed modes are read-write locks, the closing
// and settling sets mutexes; no operation holds two of them at once, and
// nothing sleeps or joins while holding one. The actor operations that the
// registry calls (stop, stop_wait, reconfigure, replaceable_while_stopping)
// run under the registry's read lock and must not register or remove actors.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/session.hpp"
#include "brivane/app/state/sources.hpp"
#include "skelder/kinds.hpp"
#include "skelder/types.hpp"

namespace brivane::cameras {
class Cameras;
}

namespace brivane::state {

// The hub's own ids when the settings give none.
inline constexpr std::string_view kDefaultHubId = "brivane";
inline constexpr std::string_view kDefaultAutoChipId = "autochip";
inline constexpr std::string_view kDefaultSimulationId = "simulation";

// One entry of the actor registry.
struct Registered {
  std::shared_ptr<actors::Actor> actor;
  actors::ActorHandle handle;
};

// The result of waiting for an actor to end.
enum class ExitWait : std::uint8_t { NotRegistered, Exited, TimedOut };

using skelder::types::Mode;

// The fixed shot modes of cards: actor id -> (mode, token of the guard that
// set it).
class FixedModes {
 public:
  std::optional<Mode> get(std::string_view actor_id) const;

 private:
  friend class FixedModeGuard;
  friend class SystemState;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::pair<Mode, std::uint64_t>> modes_;
};

// Holds a card's fixed mode while it lives; dropping it removes the entry
// unless a later guard replaced it.
class FixedModeGuard {
 public:
  FixedModeGuard(std::string actor_id, std::shared_ptr<FixedModes> modes, std::uint64_t token)
      : actor_id_(std::move(actor_id)), modes_(std::move(modes)), token_(token) {}
  FixedModeGuard(FixedModeGuard&&) noexcept = default;
  FixedModeGuard& operator=(FixedModeGuard&&) noexcept = default;
  ~FixedModeGuard();

  const std::string& actor_id() const { return actor_id_; }
  std::uint64_t token() const { return token_; }

 private:
  std::string actor_id_;
  std::shared_ptr<FixedModes> modes_;  // empty once moved from
  std::uint64_t token_;
};

class SystemState : public bus::ActorDirectory {
 public:
  // Loads, converts or creates the settings at `path` and builds the state
  // with its golfer session, whose writer is returned beside it. Never fails:
  // an unusable or missing settings file is handled by the settings store.
  static std::pair<std::shared_ptr<SystemState>, SessionWriter> create(const std::filesystem::path& path);

  SystemState(const SystemState&) = delete;
  SystemState& operator=(const SystemState&) = delete;
  ~SystemState() override;

  // --- Members ---------------------------------------------------------------
  SystemConfig& config() const { return *config_; }
  const std::shared_ptr<SystemConfig>& config_handle() const { return config_; }
  const Session& session() const { return session_; }
  const std::shared_ptr<bus::Beats>& beats() const { return beats_; }
  SentShots& sent_shots() const { return *sent_shots_; }
  Sources& sources() const { return *sources_; }
  // The camera service: capture, clips and their store, live frames.
  const std::shared_ptr<cameras::Cameras>& cameras() const { return cameras_; }
  // The clip store: the camera service's unless another was put in place.
  std::shared_ptr<clips::ClipStore> clip_store() const { return clip_store_.load(); }
  void set_clip_store(std::shared_ptr<clips::ClipStore> store) { clip_store_.store(std::move(store)); }

  // --- Identity ---------------------------------------------------------------
  // The `skp` section's actor id, else "brivane".
  std::string brivane_id() const;
  // The `skp` section's auto-chip actor id, else "autochip".
  std::string auto_chip_id() const;
  // "web" and "system": the hub's id; "autochip": the auto-chip id;
  // "simulation": the flight model's id, else "simulation"; any other card
  // key: its section's actor id, none for a card the settings lack.
  std::optional<std::string> actor_of_card(std::string_view card_key) const;
  // The hub's own ids first (auto-chip, simulation, hub, in this order),
  // then the cards.
  std::optional<std::string> card_of_actor(std::string_view actor_id) const override;
  // Actor id -> card key for every card with an actor id, plus auto-chip and
  // the flight model when the settings hold their ids; never the hub's id.
  std::map<std::string, std::string> card_keys() const;
  // The reserved keys, or a "kind.id" text that names a card of the settings.
  bool is_card_key(std::string_view text) const;
  // Whether the actor's card is an Open Connect client, Pureplay or Pureplay
  // Accessory card.
  bool is_game_card(std::string_view actor_id) const;
  // Whether the actor is one of the hub's own and runs: the reserved cards
  // always, other cards while registered.
  bool is_live_local(std::string_view actor_id) const override;

  // --- Fixed shot modes -------------------------------------------------------
  FixedModeGuard set_fixed_mode(std::string_view actor_id, Mode mode);
  std::optional<Mode> fixed_mode(std::string_view actor_id) const;

  // --- Registry ---------------------------------------------------------------
  // Replaces an entry under the same key without stopping or joining it.
  void register_actor(std::string card_key, std::shared_ptr<actors::Actor> actor, actors::ActorHandle handle);
  // The registered card keys, in no particular order.
  std::vector<std::string> actor_ids() const;
  // Sets the stop flag, calls `stop` and gives the actor's stop wait; the
  // registration stays. None when the card is not registered.
  std::optional<std::chrono::milliseconds> stop_actor(std::string_view card_key) const;
  void mute_actor(std::string_view card_key) const;
  // Runs `op` on the registered actor under the registry's read lock.
  template <class Op>
  auto with_actor(std::string_view card_key, Op&& op) const -> std::optional<decltype(op(std::declval<actors::Actor&>()))> {
    std::shared_lock lock(actors_mutex_);
    auto it = actors_.find(std::string(card_key));
    if (it == actors_.end()) return std::nullopt;
    return op(*it->second.actor);
  }
  std::optional<bool> reconfigure_actor(std::string_view card_key, const std::shared_ptr<SystemState>& state,
                                        const bus::BusSender& tx) const;
  // Removes the entry, then sets its stop and muted flags.
  std::optional<Registered> take_retired(std::string_view card_key);
  ExitWait wait_for_exit(std::string_view card_key, std::chrono::steady_clock::time_point deadline);
  // Joins the thread; a body that ended by an exception is logged.
  static void join(std::string_view card_key, skelder::thread::JoinHandle& thread);
  // Retires the card and joins its thread on a thread "closing:<card key>".
  void close_in_background(std::string_view card_key);
  // Retires the card whose actor may be replaced while it still stops: its
  // thread runs on beside the new one, and `stop_all_and_wait` waits for it
  // too, so that no such thread outlives the hub.
  void retire_beside(std::string_view card_key);
  std::vector<std::string> closing_ids() const;
  bool is_closing(std::string_view card_key) const;
  std::vector<std::string> take_closed();
  void begin_settling(std::string_view card_key);
  void end_settling(std::string_view card_key);
  bool is_settling(std::string_view card_key) const;
  std::vector<std::string> settling_ids() const;
  // Stops every actor and waits, each at most its stop wait (one with none,
  // such as the web server's, up to `timeout`) and all at most `timeout`;
  // gives the card keys still running or closing, sorted.
  std::vector<std::string> stop_all_and_wait(std::chrono::milliseconds timeout);

 private:
  SystemState(std::shared_ptr<SystemConfig> config, Session session);

  struct Closing {
    std::mutex mutex;
    std::map<std::string, bool, std::less<>> closed;  // card key -> its close has ended
  };

  std::shared_ptr<SystemConfig> config_;
  Session session_;
  std::shared_ptr<bus::Beats> beats_;
  std::shared_ptr<SentShots> sent_shots_;
  std::shared_ptr<Sources> sources_;
  std::shared_ptr<cameras::Cameras> cameras_;
  std::atomic<std::shared_ptr<clips::ClipStore>> clip_store_;
  std::shared_ptr<FixedModes> fixed_modes_;
  std::atomic<std::uint64_t> next_guard_token_{0};
  std::shared_ptr<Closing> closing_;
  mutable std::shared_mutex actors_mutex_;
  std::unordered_map<std::string, Registered> actors_;
  mutable std::mutex settling_mutex_;
  std::set<std::string, std::less<>> settling_;
  // Actors retired beside their replacement whose threads may still run.
  std::mutex beside_mutex_;
  std::vector<std::pair<std::string, Registered>> beside_;
};

}  // namespace brivane::state
