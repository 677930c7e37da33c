#include "brivane/app/actors/system/system_actor.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "brivane/app/actors/system/commands.hpp"
#include "brivane/app/actors/system/practice.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/actors/system/session.hpp"
#include "brivane/app/actors/system/upkeep.hpp"
#include "brivane/app/bus/sync_answers.hpp"
#include "brivane/app/state/practice.hpp"
#include "brivane/app/state/sources.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/app/fatal.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::system {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "brivane::actors::system";
// Sleep after a turn that found nothing on the bus while a stop wait or a
// card's close is under way; with neither, the loop sleeps until the next
// look for silent actors (a message ends either sleep at once).
constexpr auto kIdleSleep = 50ms;
// How often silent outside actors are looked for.
constexpr auto kRemotesEvery = 1s;
// The golfers a sync's answer publishes in one go, a sixteenth of the bus,
// and the least time between two such slices: an answer of 1,000 golfers
// takes some 30 ms, in which every reader gets its turn even on one core.
constexpr std::size_t kProfileSlice = bus::kBusCapacity / 16;
constexpr auto kProfileSliceGap = 2ms;

auto log() { return skelder::log::get(kTarget); }

bool is_sync(const bus::BusMsg& msg) {
  const auto* skp = msg.as_skp();
  return skp != nullptr && skp->msg.body.kind() == "bus.sync";
}

}  // namespace

SystemActor::SystemActor(std::shared_ptr<state::SystemState> state, bus::QueueSender queue,
                         state::SessionWriter session, ReadySender ready, std::optional<FlightModel> flight_model)
    : flight_model_(std::move(flight_model)) {
  session_.value.emplace(std::move(session));
  state_.value.emplace(std::move(state));
  queue_.value.emplace(std::move(queue));
  ready_.value.emplace(std::move(ready));
}

skelder::thread::JoinHandle SystemActor::start(std::shared_ptr<state::SystemState> /*state*/, bus::BusSender tx,
                                               bus::BusReceiver rx) {
  auto session = session_.take();
  auto state = state_.take();
  auto queue = queue_.take();
  auto ready = ready_.take();
  if (!session || !state || !queue || !ready) fatal("SystemActor::start() called more than once");

  // The flight model ends, like the system loop, when the bus closes; the
  // system thread waits for it, so that it never outlives the hub.
  std::optional<skelder::thread::JoinHandle> flight_thread;
  if (auto flight = std::exchange(flight_model_, std::nullopt)) {
    const auto simulation = (*state)->config().simulation();
    std::string flight_id = simulation.actor_id ? *simulation.actor_id : std::string("simulation");
    auto flight_tx = tx.for_card("simulation", std::move(flight_id));
    auto flight_rx = flight_tx.subscribe();
    auto spawned = skelder::thread::spawn_joinable(
        "flight-model", [body = std::move(*flight), st = *state, ftx = std::move(flight_tx),
                         frx = std::move(flight_rx)]() mutable { body(std::move(st), std::move(ftx), std::move(frx)); });
    if (!spawned) fatal("failed to spawn the flight model thread: " + spawned.error().message());
    flight_thread.emplace(std::move(*spawned));
  }

  auto spawned = skelder::thread::spawn_joinable(
      "system", [ready = std::move(*ready), session = std::move(*session), state = std::move(*state),
                 queue = std::move(*queue), tx = std::move(tx), rx = std::move(rx),
                 flight = std::move(flight_thread)]() mutable {
        run_system(std::move(ready), std::move(session), std::move(state), std::move(queue), std::move(tx),
                   std::move(rx));
        if (flight) (void)flight->join();
      });
  if (!spawned) fatal("failed to spawn system thread: " + spawned.error().message());
  return std::move(*spawned);
}

void run_system(ReadySender ready, state::SessionWriter session, std::shared_ptr<state::SystemState> state,
                bus::QueueSender queue, bus::BusSender tx, bus::BusReceiver rx) {
  // Every bus-protocol message counts (peers', practice, the session); of
  // the local events, only these. A shot's messages, announcements and card
  // rows wait for the loop's next turn (at most the idle sleep away); the
  // rest, requests that someone waits on, wake it.
  const auto takes = bus::Interest::any_skp() |
                     bus::Interest::local<bus::LocalEvent::ConfigCommand, bus::LocalEvent::ClearShotHistory,
                                          bus::LocalEvent::CardStatus, bus::LocalEvent::ActorGone>();
  namespace kinds = skelder::kinds;
  rx.only(takes, takes - bus::Interest::skp<kinds::ShotTrigger, kinds::ShotLaunch, kinds::ShotClub, kinds::ShotImpact,
                                            kinds::ShotFlight, kinds::ShotFinished, skelder::types::RawFrame,
                                            kinds::BusActor>() -
                     bus::Interest::local<bus::LocalEvent::CardStatus>());
  // The commands and requests it answers are never lost to other traffic,
  // and outside sources put no faster than it reads.
  rx.keep(bus::Interest::skp<kinds::GolferSelect, kinds::PracticeNewBlock, kinds::BusSync, kinds::GolferTurn>() |
          bus::Interest::local<bus::LocalEvent::ConfigCommand, bus::LocalEvent::ClearShotHistory,
                               bus::LocalEvent::ActorGone>());
  rx.pace();

  // Start: the hub's announcement and turn, every saved golfer, the open
  // practice blocks; then report that the loop runs.
  session::publish_session(session, tx);
  Profiles profiles;
  profiles.sync(*state->config().snapshot(), tx);
  auto [practice, opened] = state::Practice::with_config(state->config().settings(), session.turn(), state::now_ms());
  practice::publish_blocks(opened, tx);
  (void)ready.send(Ready{});
  { ReadySender gone = std::move(ready); }

  StopWaits waits;
  state::Remotes remotes;
  ShotTypeReset shot_type(*state->config().snapshot());
  auto next_check = Clock::now() + kRemotesEvery;
  HeldSaves held;
  const auto after_command = [&] {
    session::follow_golfers(state, session, profiles, tx);
    practice::publish_blocks(practice.rekey(state::now_ms()), tx);
    shot_type.check(state, session, tx);
  };
  const auto run_command = [&](const bus::LocalEvent& event) {
    handle_config_command(event, state, queue, tx, waits);
    after_command();
  };
  // What is held is applied now: it comes before the commands sent after it.
  const auto run_held = [&] {
    auto taken = held.take(Clock::now());
    if (!taken.grouping && taken.picks.empty()) return;
    const bool command = taken.grouping.has_value();
    apply_held(std::move(taken), state, queue, tx, waits, session, profiles);
    if (command) after_command();
  };

  // A bus.sync is answered with the session, every golfer, the output
  // cards' announcements and the open blocks: at most once every
  // kSyncAnswerEvery, the syncs that come meanwhile together once it is over.
  // The golfers go kProfileSlice at a time, the next ones once this loop has
  // read everything on the bus (the last ones among it) and kProfileSliceGap
  // has passed, so that an answer of a hub with many golfers never fills the
  // bus ring before its readers have read what came before.
  bus::SyncAnswers syncs;
  bus::MsgPtr owed_sync;
  struct {
    bool on = false;
    std::optional<std::string> after;  // the golfer published last
    Clock::time_point next;            // when the next slice may go
  } replay;
  const auto replay_next = [&] {
    replay.after = profiles.publish_some(tx, replay.after, kProfileSlice);
    replay.on = replay.after.has_value();
    replay.next = Clock::now() + kProfileSliceGap;
  };
  const auto answer_sync = [&](const bus::BusMsg& sync) {
    session::handle_select(sync, state, session, tx, held.picks());
    replay = {};
    replay_next();
    state->beats()->send_again(queue, *state);
    practice::handle_practice(sync, practice, tx);
  };

  for (;;) {
    restart::restart_closed(state, queue, tx);
    waits.finish_done(state, queue, tx);
    // The latest grouping and golfer picks held, once they are due (also
    // while messages keep coming).
    if (const auto due = held.due(); due && Clock::now() >= *due) run_held();
    if (owed_sync && syncs.take_due(Clock::now())) answer_sync(*std::exchange(owed_sync, nullptr));

    auto polled = rx.poll();
    if (polled.is_closed()) break;
    if (polled.is_empty()) {
      if (replay.on && Clock::now() >= replay.next) {
        replay_next();
        continue;
      }
      const auto now = Clock::now();
      if (now >= next_check) {
        for (const auto& id : remotes.check(now, next_check)) {
          log()->info("bus: actor {} went silent, forgotten", id);
          tx.local(bus::LocalEvent::ActorGone{id});
        }
        next_check = now + kRemotesEvery;
      }
      // Waits on the queue: a message is handled as soon as it comes; the
      // restarts and waits above are looked at again when none came. Only
      // these two finish by themselves, on other threads: with neither under
      // way nothing is due before the next look for silent actors.
      const bool underway = waits.waiting() > 0 || !state->closing_ids().empty();
      auto sleep = underway ? std::chrono::nanoseconds(kIdleSleep)
                            : std::max<std::chrono::nanoseconds>(next_check - Clock::now(), kIdleSleep);
      const auto slice = replay.on ? std::optional(replay.next) : std::nullopt;
      for (const auto due : {held.due(), syncs.due(), slice}) {
        if (due) sleep = std::clamp<std::chrono::nanoseconds>(*due - Clock::now(), std::chrono::nanoseconds(0), sleep);
      }
      polled = rx.recv_for(sleep);
      if (polled.is_closed()) break;
      if (polled.is_empty()) continue;
    }

    const bus::BusMsg& msg = *polled.msg;
    if (const auto* skp = msg.as_skp(); skp != nullptr && skp->peer) remotes.hear(skp->msg, Clock::now());

    if (const auto* local = msg.as_local()) {
      // An actor forgotten elsewhere (its peer connection closed) is not
      // declared silent later.
      if (const auto* gone = local->event.get_if<bus::LocalEvent::ActorGone>()) remotes.forget(gone->actor);
      if (local->event.is<bus::LocalEvent::ConfigCommand>()) {
        if (held.hold(local->event, *state)) continue;
        // One that changes nothing needs nothing applied before it: what
        // is held stays held, due when it was.
        if (!held.holds() || !changes_nothing(local->event, *state)) run_held();
        run_command(local->event);
        continue;
      }
      if (local->event.is<bus::LocalEvent::ClearShotHistory>()) {
        const auto cleared = state->clip_store()->clear();
        if (!cleared.empty()) log()->info("clear history: deleted the clips of {} shot(s)", cleared.size());
        continue;
      }
    }

    if (is_sync(msg)) {
      if (syncs.ask(Clock::now())) {
        owed_sync = nullptr;
        answer_sync(msg);
      } else {
        owed_sync = polled.msg;
      }
      continue;
    }
    if (shot_type.observe(msg)) shot_type.check(state, session, tx);
    session::handle_select(msg, state, session, tx, held.picks());
    session::follow_game_golfers(msg, state, session, tx);
    practice::handle_practice(msg, practice, tx);
  }
  // The last grouping and golfer asked for are saved as the hub stops too.
  run_held();
}

}  // namespace brivane::actors::system
