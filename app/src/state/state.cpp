/*
 * Builds the hub's shared state, translates between card keys and actor ids, and carries actors
 * from their registration to the end of their threads. A registered actor can leave the map by
 * being waited for in place, by passing to a watcher thread that marks its key closed, or by being
 * set beside its replacement for a later join. stop_all_and_wait covers all three against one
 * deadline. The registry, the closing keys, the settling keys and the actors set beside have a
 * mutex each, and threads are joined with none of these held, so a slow ending does not hold up
 * other callers.
 */
#include "brivane/app/state/state.hpp"

#include <algorithm>
#include <thread>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/swing/clip_report.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"

namespace brivane::state {
namespace {

constexpr std::string_view kLogTarget = "brivane::state";
// How often a wait for actors to end looks again: their threads end within
// moments of their stop, and a stop should wait no longer than they take.
constexpr auto kPoll = std::chrono::milliseconds(1);

// "mevo.0" gives "mevo"; a key without a dot, such as "system", gives an empty view that equals no
// card kind. The result points into card_key, so that string must outlive it.
std::string_view kind_of(std::string_view card_key) {
  const auto dot = card_key.find('.');
  return dot == std::string_view::npos ? std::string_view() : card_key.substr(0, dot);
}

// Lets go of an actor's registration: its actor object and flags are
// released and its thread, when there is one, joined.
void finish(std::string_view card_key, Registered entry) {
  // The actor and flags go before the join, so nothing of them is held here during it.
  // wait_for_exit calls this once it has seen the thread finished or found none, so the join has
  // nothing left to wait for.
  entry.actor.reset();
  entry.handle.shutdown.reset();
  entry.handle.muted.reset();
  if (entry.handle.thread.joinable()) SystemState::join(card_key, entry.handle.thread);
}

}  // namespace

// --- Fixed modes ---------------------------------------------------------------

std::optional<Mode> FixedModes::get(std::string_view actor_id) const {
  // Each entry pairs the mode with the token of the guard that set it; readers get only a copy of
  // the mode.
  std::shared_lock lock(mutex_);
  auto it = modes_.find(std::string(actor_id));
  if (it == modes_.end()) return std::nullopt;
  return it->second.first;
}

// Takes the mode back only while the map still holds this guard's token. If guard A set an actor's
// mode with token 7 and guard B then set it with token 8, the end of A finds 8 and leaves B's mode
// standing. A guard without a map has nothing to undo.
FixedModeGuard::~FixedModeGuard() {
  if (!modes_) return;
  std::unique_lock lock(modes_->mutex_);
  auto it = modes_->modes_.find(actor_id_);
  if (it != modes_->modes_.end() && it->second.second == token_) modes_->modes_.erase(it);
}

// --- Construction ----------------------------------------------------------------

namespace {

// The golfer in turn, as the camera service reads it.
class TurnHost final : public cameras::Host {
 public:
  explicit TurnHost(Session session) : session_(std::move(session)) {}
  cameras::Turn turn() const override {
    // One read fills all the fields, so golfer, hand, mode and club belong to the same turn.
    // Without a club, out.club keeps its default.
    const auto turn = session_.turn();
    cameras::Turn out;
    out.golfer = turn.golfer;
    out.hand = turn.handedness;
    out.mode = turn.mode;
    if (turn.club) out.club = *turn.club;
    return out;
  }

 private:
  Session session_;
};

}  // namespace

// closing_ and fixed_modes_ are held by shared pointer because watcher threads and mode guards
// keep their own reference and may outlive this object.
SystemState::SystemState(std::shared_ptr<SystemConfig> config, Session session)
    : config_(std::move(config)),
      session_(std::move(session)),
      beats_(std::make_shared<bus::Beats>()),
      sent_shots_(std::make_shared<SentShots>()),
      sources_(std::make_shared<Sources>()),
      fixed_modes_(std::make_shared<FixedModes>()),
      closing_(std::make_shared<Closing>()) {
  // A tracked clip gets its swing report from the hub's swing service.
  auto body_tracking = std::make_shared<cameras::BodyTracking>(cameras::pose::default_dir(),
                                                               cameras::pose::official_source(), swing::clip_report);
  // The settings callback captures the config and not this object, so the camera service holds no
  // reference back to the state. It takes a new snapshot on each call and so sees later config
  // changes.
  cameras_ = cameras::Cameras::create(cameras::Settings([config = config_] { return config->snapshot(); }),
                                      std::make_shared<TurnHost>(session_), std::move(body_tracking));
  // Needs cameras_, so it comes after the camera service is made.
  clip_store_.store(clips::service_store(cameras_));
}

SystemState::~SystemState() = default;

// The state gets only a reader of the session; the writer goes to the caller, who alone receives
// the means to change it from here. The writer is made first because the config pointer is moved
// away in the line after.
std::pair<std::shared_ptr<SystemState>, SessionWriter> SystemState::create(const std::filesystem::path& path) {
  auto config = SystemConfig::open(path);
  auto writer = SessionWriter::create(config->settings());
  std::shared_ptr<SystemState> state(new SystemState(std::move(config), writer.reader()));
  return {std::move(state), std::move(writer)};
}

// --- Identity --------------------------------------------------------------------

std::string SystemState::brivane_id() const {
  // The snapshot is kept in a local so that the id is tested and copied from the same config, even
  // if an update lands in between.
  const auto s = config_->snapshot();
  return s->skp.actor_id ? *s->skp.actor_id : std::string(kDefaultHubId);
}

std::string SystemState::auto_chip_id() const {
  const auto s = config_->snapshot();
  return s->skp.auto_chip_actor_id ? *s->skp.auto_chip_actor_id : std::string(kDefaultAutoChipId);
}

// "web" and "system" both stand for the hub's own id, so the way back through card_of_actor gives
// "system" for either. The fixed keys fall back to default ids; other keys get whatever the config
// has, which may be nothing.
std::optional<std::string> SystemState::actor_of_card(std::string_view card_key) const {
  if (card_key == "web" || card_key == "system") return brivane_id();
  if (card_key == "autochip") return auto_chip_id();
  if (card_key == "simulation") {
    const auto s = config_->snapshot();
    return s->simulation.actor_id ? *s->simulation.actor_id : std::string(kDefaultSimulationId);
  }
  return config_->actor_of_card(card_key);
}

// The hub's own ids are tried before the configured cards, so they win if a card carries the same
// id. An own id that is not set matches nothing.
std::optional<std::string> SystemState::card_of_actor(std::string_view actor_id) const {
  const auto own = config_->own_actor_ids();
  if (own.auto_chip && *own.auto_chip == actor_id) return std::string("autochip");
  if (own.simulation && *own.simulation == actor_id) return std::string("simulation");
  if (own.hub && *own.hub == actor_id) return std::string("system");
  return config_->card_of_actor(actor_id);
}

// Maps actor id to card key. The auto chip and simulation entries are written last and so replace
// a card entry with the same id; the hub's own id is not added here.
std::map<std::string, std::string> SystemState::card_keys() const {
  std::map<std::string, std::string> keys;
  const auto s = config_->snapshot();
  for (const auto& card : config::rules::card_actors(*s)) {
    if (card.actor_id) keys.insert_or_assign(std::string(*card.actor_id), card.key);
  }
  const auto own = config_->own_actor_ids();
  if (own.auto_chip) keys.insert_or_assign(*own.auto_chip, "autochip");
  if (own.simulation) keys.insert_or_assign(*own.simulation, "simulation");
  return keys;
}

// The four fixed keys are accepted without a look at the config. Anything else needs a dot and
// must be a key among the actor names, so a bare "mevo" is turned down before a snapshot is taken.
bool SystemState::is_card_key(std::string_view text) const {
  if (text == "web" || text == "system" || text == "autochip" || text == "simulation") return true;
  if (text.find('.') == std::string_view::npos) return false;
  const auto s = config_->snapshot();
  const auto names = actors::actor_names(*s);
  return names.contains(std::string(text));
}

// Decided by the part before the dot: the actor of "pureplay.0" is a game card, while "system" has
// an empty kind and is not.
bool SystemState::is_game_card(std::string_view actor_id) const {
  const auto card = card_of_actor(actor_id);
  if (!card) return false;
  const auto kind = kind_of(*card);
  return kind == "pureplay" || kind == "openconnect_client" || kind == "pureplay_accessory";
}

// The fixed cards count as live without a registry entry. For the others the id is first turned
// into a card key, as actors_ is keyed by card, and that is done before the lock so the config is
// not read under it.
bool SystemState::is_live_local(std::string_view actor_id) const {
  const auto card = card_of_actor(actor_id);
  if (!card) return false;
  if (*card == "system" || *card == "autochip" || *card == "simulation") return true;
  std::shared_lock lock(actors_mutex_);
  return actors_.contains(*card);
}

// --- Fixed shot modes ----------------------------------------------------------------

FixedModeGuard SystemState::set_fixed_mode(std::string_view actor_id, Mode mode) {
  // The token tells this setting from a later one for the same actor. The caller has to keep the
  // returned guard: letting it go takes the mode back at once.
  const std::uint64_t token = next_guard_token_.fetch_add(1);
  {
    std::unique_lock lock(fixed_modes_->mutex_);
    fixed_modes_->modes_.insert_or_assign(std::string(actor_id), std::pair{mode, token});
  }
  return FixedModeGuard(std::string(actor_id), fixed_modes_, token);
}

std::optional<Mode> SystemState::fixed_mode(std::string_view actor_id) const { return fixed_modes_->get(actor_id); }

// --- Registry ----------------------------------------------------------------------

void SystemState::register_actor(std::string card_key, std::shared_ptr<actors::Actor> actor,
                                 actors::ActorHandle handle) {
  // Declared outside the locked block so that a replaced actor is destroyed after the mutex is
  // free; its destructor may then use the registry without locking itself out.
  std::optional<Registered> old;
  {
    std::unique_lock lock(actors_mutex_);
    auto it = actors_.find(card_key);
    Registered entry{std::move(actor), std::move(handle)};
    if (it == actors_.end()) {
      actors_.emplace(std::move(card_key), std::move(entry));
    } else {
      old = std::move(it->second);
      it->second = std::move(entry);
    }
  }
  // The replaced entry is let go outside the lock: its flags stay as they
  // are, and its thread, still running or not, runs on by itself.
}

// A copy of the keys, so callers can stop and remove actors while walking it, as stop_all_and_wait
// does.
std::vector<std::string> SystemState::actor_ids() const {
  std::shared_lock lock(actors_mutex_);
  std::vector<std::string> ids;
  ids.reserve(actors_.size());
  for (const auto& entry : actors_) ids.push_back(entry.first);
  return ids;
}

// Asks the actor to stop but leaves it registered; wait_for_exit removes it later. The flag is set
// before stop(), so a thread woken by that call already finds it raised. stop() runs under the
// shared lock and must not register or remove actors, which need the same mutex exclusively. An
// unknown key gives nullopt, not a wait of zero, which has a meaning of its own in
// stop_all_and_wait.
std::optional<std::chrono::milliseconds> SystemState::stop_actor(std::string_view card_key) const {
  std::shared_lock lock(actors_mutex_);
  auto it = actors_.find(std::string(card_key));
  if (it == actors_.end()) return std::nullopt;
  if (it->second.handle.shutdown) it->second.handle.shutdown->store(true);
  it->second.actor->stop();
  return it->second.actor->stop_wait();
}

void SystemState::mute_actor(std::string_view card_key) const {
  std::shared_lock lock(actors_mutex_);
  auto it = actors_.find(std::string(card_key));
  if (it != actors_.end() && it->second.handle.muted) it->second.handle.muted->store(true);
}

// nullopt means no such actor; true or false is the actor's own answer. It runs under the shared
// lock, so reconfigure must not change the registry either.
std::optional<bool> SystemState::reconfigure_actor(std::string_view card_key,
                                                   const std::shared_ptr<SystemState>& state,
                                                   const bus::BusSender& tx) const {
  std::shared_lock lock(actors_mutex_);
  auto it = actors_.find(std::string(card_key));
  if (it == actors_.end()) return std::nullopt;
  return it->second.actor->reconfigure(state, tx);
}

// Moves the entry out and then raises both flags, so the actor is silenced as well as told to
// stop. It neither calls stop() nor joins: the caller now owns the thread handle and has to see to
// its end.
std::optional<Registered> SystemState::take_retired(std::string_view card_key) {
  std::optional<Registered> taken;
  {
    std::unique_lock lock(actors_mutex_);
    auto it = actors_.find(std::string(card_key));
    if (it == actors_.end()) return std::nullopt;
    taken = std::move(it->second);
    actors_.erase(it);
  }
  if (taken->handle.shutdown) taken->handle.shutdown->store(true);
  if (taken->handle.muted) taken->handle.muted->store(true);
  return taken;
}

// Polls under the shared lock and removes under the exclusive one, so others can use the registry
// while this waits. The deadline is tested after the look, so even one already past gives an ended
// actor its chance. On TimedOut the entry stays registered and can be waited for again.
ExitWait SystemState::wait_for_exit(std::string_view card_key, std::chrono::steady_clock::time_point deadline) {
  const std::string key(card_key);
  const actors::Actor* seen = nullptr;
  for (;;) {
    {
      std::shared_lock lock(actors_mutex_);
      auto it = actors_.find(key);
      if (it == actors_.end()) return ExitWait::NotRegistered;
      // Kept only to compare addresses after the lock has been dropped and retaken; it must not be
      // dereferenced there, as the actor may be gone.
      seen = it->second.actor.get();
      const auto& thread = it->second.handle.thread;
      // An actor without a thread of its own counts as ended.
      if (!thread.joinable() || thread.is_finished()) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return ExitWait::TimedOut;
    std::this_thread::sleep_for(kPoll);
  }
  std::optional<Registered> entry;
  {
    std::unique_lock lock(actors_mutex_);
    auto it = actors_.find(key);
    // Removed, or replaced by a new registration, since the look: the ended
    // actor is gone already.
    if (it == actors_.end() || it->second.actor.get() != seen) return ExitWait::Exited;
    entry = std::move(it->second);
    actors_.erase(it);
  }
  finish(key, std::move(*entry));
  return ExitWait::Exited;
}

// The handle's join yields a value when the thread ended in a panic; that is logged and goes no
// further, so one broken actor does not stop the caller.
void SystemState::join(std::string_view card_key, skelder::thread::JoinHandle& thread) {
  if (thread.join()) {
    std::string line = "actor '";
    line.append(card_key).append("' panicked");
    skelder::log::get(kLogTarget)->warn("{}", line);
  }
}

// Returns without waiting for the actor's thread. The key of "mevo.0" is filed as false, turns
// true once its thread is joined, and leaves the map when take_closed hands it out.
void SystemState::close_in_background(std::string_view card_key) {
  auto entry = take_retired(card_key);
  if (!entry) return;
  const std::string key(card_key);
  {
    // Filed before the watcher starts; the other way round, a quick watcher's true could be
    // overwritten with false and the key would never be handed out.
    std::lock_guard lock(closing_->mutex);
    closing_->closed.insert_or_assign(key, false);
  }
  auto mark_closed = [](const std::shared_ptr<Closing>& closing, const std::string& k) {
    std::lock_guard lock(closing->mutex);
    closing->closed.insert_or_assign(k, true);
  };
  if (entry->handle.thread.joinable()) {
    std::string name = "closing:";
    name.append(key);
    // The watcher holds the closing map by shared pointer and does not capture this object, so it
    // can finish after the state is gone.
    auto watcher = skelder::thread::spawn_joinable(
        std::move(name), [closing = closing_, key, mark_closed, thread = std::move(entry->handle.thread)]() mutable {
          join(key, thread);
          mark_closed(closing, key);
        });
    if (!watcher) {
      std::string line = "actor '";
      line.append(key).append("': cannot watch its thread: ").append(watcher.error().message());
      skelder::log::get(kLogTarget)->warn("{}", line);
      // With no watcher to do it, the key is marked here; left at false it would keep
      // stop_all_and_wait polling up to its deadline.
      mark_closed(closing_, key);
    } else {
      watcher->detach();
    }
  } else {
    mark_closed(closing_, key);
  }
  // The actor object and its flags are let go here, on the calling thread.
  entry.reset();
}

// For an actor whose key is to be used again while its thread is still ending. beside_ is a list,
// so one key can stand in it several times.
void SystemState::retire_beside(std::string_view card_key) {
  auto entry = take_retired(card_key);
  if (!entry) return;
  std::vector<std::pair<std::string, Registered>> ended;
  {
    std::lock_guard lock(beside_mutex_);
    // Those that have ended meanwhile are joined now.
    for (auto it = beside_.begin(); it != beside_.end();) {
      if (it->second.handle.thread.is_finished()) {
        // Only moved out here; the joins follow after the lock is released.
        ended.push_back(std::move(*it));
        it = beside_.erase(it);
      } else {
        ++it;
      }
    }
    beside_.emplace_back(std::string(card_key), std::move(*entry));
  }
  for (auto& [key, old] : ended) join(key, old.handle.thread);
}

// Lists keys whose threads still run as well as those closed but not yet collected; is_closing
// likewise stays true until take_closed has removed the key.
std::vector<std::string> SystemState::closing_ids() const {
  std::lock_guard lock(closing_->mutex);
  std::vector<std::string> ids;
  for (const auto& entry : closing_->closed) ids.push_back(entry.first);
  return ids;
}

bool SystemState::is_closing(std::string_view card_key) const {
  std::lock_guard lock(closing_->mutex);
  return closing_->closed.contains(card_key);
}

// Hands out each finished closing once, since it is erased in the same locked pass; keys still at
// false stay for a later call.
std::vector<std::string> SystemState::take_closed() {
  std::lock_guard lock(closing_->mutex);
  std::vector<std::string> ids;
  for (auto it = closing_->closed.begin(); it != closing_->closed.end();) {
    if (it->second) {
      ids.push_back(it->first);
      it = closing_->closed.erase(it);
    } else {
      ++it;
    }
  }
  return ids;
}

void SystemState::begin_settling(std::string_view card_key) {
  std::lock_guard lock(settling_mutex_);
  settling_.emplace(card_key);
}

// Ending a key that is not settling does nothing.
void SystemState::end_settling(std::string_view card_key) {
  std::lock_guard lock(settling_mutex_);
  if (auto it = settling_.find(card_key); it != settling_.end()) settling_.erase(it);
}

bool SystemState::is_settling(std::string_view card_key) const {
  std::lock_guard lock(settling_mutex_);
  return settling_.contains(card_key);
}

std::vector<std::string> SystemState::settling_ids() const {
  std::lock_guard lock(settling_mutex_);
  return {settling_.begin(), settling_.end()};
}

// All actors are told to stop before any is waited for, so their endings overlap. With a timeout
// of 5 s, an actor asking for 2 s is given 2 s, one asking for 8 s is cut to 5 s, and one asking
// for zero gets the full 5 s. Returns the keys still running at the end.
std::vector<std::string> SystemState::stop_all_and_wait(std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> waits;
  for (auto& key : actor_ids()) {
    const auto wait = stop_actor(key);
    if (!wait) continue;
    // No wait of its own (one a reload need not wait for): up to the stop's.
    waits.emplace_back(std::move(key), wait->count() == 0 ? deadline : std::min(start + *wait, deadline));
  }
  // Pairs sort by key first. The order costs no time, since each deadline is a fixed point counted
  // from the common start.
  std::ranges::sort(waits);
  std::vector<std::string> running;
  for (const auto& [key, card_deadline] : waits) {
    // NotRegistered is not counted as running: someone else has taken the entry since.
    if (wait_for_exit(key, card_deadline) == ExitWait::TimedOut) running.push_back(key);
  }
  std::vector<std::string> still_closing;
  for (;;) {
    // Rebuilt on every round, so the list ends up with only what was open at the last look.
    still_closing.clear();
    {
      std::lock_guard lock(closing_->mutex);
      for (const auto& [key, closed] : closing_->closed)
        if (!closed) still_closing.push_back(key);
    }
    if (still_closing.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  running.insert(running.end(), still_closing.begin(), still_closing.end());
  // The actors retired beside their replacements end too.
  std::vector<std::pair<std::string, Registered>> beside;
  {
    std::lock_guard lock(beside_mutex_);
    // Emptied under the lock and worked through without it. An actor that does not end in time is
    // reported by its key and not put back.
    beside.swap(beside_);
  }
  for (auto& [key, old] : beside) {
    while (!old.handle.thread.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
    }
    if (old.handle.thread.is_finished()) {
      join(key, old.handle.thread);
    } else {
      running.push_back(key);
    }
  }
  // A key can be in the list twice, for a retired actor and for its replacement; unique drops only
  // neighbours, hence the sort.
  std::ranges::sort(running);
  running.erase(std::unique(running.begin(), running.end()), running.end());
  return running;
}

}  // namespace brivane::state
