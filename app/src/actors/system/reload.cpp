/*
 * Turns a change of settings into a plan of stops, restarts and starts, and carries it out without
 * holding up the caller for slow stops. apply_config_reload compares the wanted cards with the
 * running ones and asks the outgoing actors to stop; StopWaits parks the plan while a separate
 * thread waits for them, and finish_done later picks up the plans whose key has come back.
 * reload::finish then releases, starts and reports. Cards in a waiting plan are marked as
 * settling, which keeps other reloads from planning them again.
 */
#include "brivane/app/actors/system/reload.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"
#include "skelder/message.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/thread.hpp"

namespace brivane::actors::system {
namespace {

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kSystemLogTarget); }

void info(std::string_view head, std::string_view card, std::string_view tail) {
  std::string line(head);
  line.append(card).append(tail);
  logger()->info("{}", line);
}

bool contains(const std::vector<std::string>& cards, std::string_view card) {
  return std::ranges::find(cards, card) != cards.end();
}

std::vector<std::string> sorted(std::vector<std::string> cards) {
  std::ranges::sort(cards);
  return cards;
}

}  // namespace

// Besides building the plan this already acts: actors may be reconfigured in place, muted, or told
// to stop. The returned plan therefore has to be handed to StopWaits::run, or the stopped cards
// stay down.
Plan apply_config_reload(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                         std::optional<std::string> request_id, std::optional<std::string> only,
                         const config::BrivaneConfig& old) {
  const auto now_settings = state->config().snapshot();
  const auto resolved = resolve_actors(*now_settings);
  std::vector<std::string> wanted;
  wanted.reserve(resolved.size());
  for (const auto& r : resolved) wanted.push_back(r.card_key);
  std::ranges::sort(wanted);
  const auto running = sorted(state->actor_ids());
  const auto skipped = [&](std::string_view card) { return only && card != *only; };

  std::vector<std::string> stop;
  std::vector<std::string> restart;
  for (const auto& card : running) {
    if (card == "system" || skipped(card) || state->is_settling(card)) continue;
    if (!contains(wanted, card)) {
      stop.push_back(card);
      continue;
    }
    // A card whose actor id has changed is not reconfigured in place: its running sender was given
    // the id at the start, so it is restarted.
    if (config::rules::actor_of_card(old, card) != config::rules::actor_of_card(*now_settings, card)) {
      restart.push_back(card);
      continue;
    }
    const bus::BusSender tx(card, queue, bus::make_flag());
    if (state->reconfigure_actor(card, state, tx).value_or(false)) restart.push_back(card);
  }

  Plan plan;
  // Cards left over from earlier stops, closing or settling. One that is no longer wanted is muted
  // and later reported as stopped; the check against plan.muted keeps a card found in both lists
  // from being added twice.
  std::vector<std::string> held = state->closing_ids();
  const auto settling = state->settling_ids();
  held.insert(held.end(), settling.begin(), settling.end());
  for (const auto& card : held) {
    if (skipped(card) || contains(plan.muted, card)) continue;
    if (contains(wanted, card)) {
      info("config reload: '", card, "' starts once its old connection has closed");
    } else {
      info("config reload: '", card, "' is removed while its old connection closes");
      state->mute_actor(card);
      plan.muted.push_back(card);
    }
  }

  for (const auto& card : stop) plan.steps.emplace_back(card, Then::Stop);
  for (const auto& card : restart) plan.steps.emplace_back(card, Then::Restart);
  for (const auto& card : wanted) {
    if (skipped(card) || contains(running, card) || state->is_closing(card) || state->is_settling(card)) continue;
    plan.steps.emplace_back(card, Then::Start);
  }

  std::vector<std::string> stopping = stop;
  stopping.insert(stopping.end(), restart.begin(), restart.end());
  // Only stopping and restarting cards are waited for; a plan with nothing but starts has no
  // waits.
  plan.waits = restart::stop_together(state, stopping);
  plan.request_id = std::move(request_id);
  return plan;
}

// --- Stop waits ----------------------------------------------------------------

StopWaits::StopWaits() : StopWaits(skelder::channel::make<std::uint64_t>(std::numeric_limits<std::size_t>::max())) {}

StopWaits::StopWaits(Keys keys) : tx_(std::move(keys.first)), rx_(std::move(keys.second)) {}

// Blocks until each wait thread has run to its end; the threads hold the shared state and a
// sender, but not this object.
StopWaits::~StopWaits() {
  for (auto& thread : threads_) thread.join();
}

std::string stop_wait_name(const std::vector<std::pair<std::string, Clock::time_point>>& waits) {
  return "stop-wait:" +
         skelder::textfmt::join(waits, ",", [](const auto& wait) -> const auto& { return wait.first; });
}

void StopWaits::run(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                    const bus::BusSender& sender, Plan plan) {
  // With nothing to stop, the plan finishes in the caller's thread, before run returns.
  if (plan.waits.empty()) {
    reload::finish(state, queue, sender, std::move(plan));
    return;
  }
  // Marked before the wait begins; finish clears the mark of each step.
  for (const auto& [card, then] : plan.steps) state->begin_settling(card);
  const auto key = next_key_++;
  auto waits = std::move(plan.waits);
  plan.waits.clear();
  auto name = stop_wait_name(waits);
  plans_.emplace(key, std::move(plan));

  // Those that have reported are joined now.
  std::erase_if(threads_, [](skelder::thread::JoinHandle& t) {
    if (!t.is_finished()) return false;
    t.join();
    return true;
  });
  auto thread =
      skelder::thread::spawn_joinable(std::move(name), [state, tx = tx_, waits = std::move(waits), key]() mutable {
        // The deadlines are fixed points in time, so waiting for one card after another does not
        // add up: with deadlines 2 s and 5 s ahead the loop ends after about 5 s, not 7.
        for (const auto& [card, deadline] : waits) state->wait_for_exit(card, deadline);
        // The system loop may have ended meanwhile; the key then has no reader.
        (void)tx.send(key);
      });
  if (thread) {
    threads_.push_back(std::move(*thread));
    return;
  }
  std::string line = "config command: cannot wait for its stops: ";
  line.append(thread.error().message());
  // Without a thread the key is sent at once. The plan then finishes at the next drain, where
  // release gives a card still stopping no further time.
  logger()->warn("{}", line);
  (void)tx_.send(key);
}

// try_recv does not block, so this takes just the keys that have come in and returns an empty list
// if there are none.
std::vector<Plan> StopWaits::drain() {
  std::vector<Plan> done;
  for (;;) {
    auto key = rx_.try_recv();
    if (!key) break;
    auto it = plans_.find(*key);
    if (it == plans_.end()) continue;
    done.push_back(std::move(it->second));
    plans_.erase(it);
  }
  return done;
}

void StopWaits::finish_done(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                            const bus::BusSender& sender) {
  for (auto& plan : drain()) reload::finish(state, queue, sender, std::move(plan));
}

// --- Finishing a plan ------------------------------------------------------------

namespace reload {

void finish(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
            const bus::BusSender& sender, Plan plan) {
  // Read afresh, since the settings may have changed while the stops were awaited; the steps say
  // what was planned, these settings what may start.
  const auto settings = state->config().snapshot();
  auto resolved = resolve_actors(*settings);
  std::vector<std::string> wanted;
  wanted.reserve(resolved.size());
  for (const auto& r : resolved) wanted.push_back(r.card_key);

  std::vector<std::string> released = plan.muted;
  std::vector<std::string> stopped = plan.muted;
  std::vector<std::string> restarted;
  std::vector<std::string> started;

  for (const auto& [card, then] : plan.steps) {
    auto outcome = ReleaseOutcome::Ended;
    if (then != Then::Start) {
      // A deadline of now: the waiting was done by the stop-wait thread, and here the outcome is
      // only looked up.
      outcome = restart::release(state, card, Clock::now());
      if (outcome != ReleaseOutcome::Ended) {
        released.push_back(card);
        if (contains(wanted, card)) restart::send_removal_for(state, queue, card);
      }
    }
    // Cleared also for a card that does not start below, or later reloads would go on passing over
    // it.
    state->end_settling(card);
    if (then == Then::Stop) {
      if (config::rules::actor_enabled(*settings, card)) {
        info("config reload: stopped removed actor '", card, "'");
      } else {
        info("config reload: stopped '", card, "', turned off");
      }
      stopped.push_back(card);
    }

    auto it = std::ranges::find(resolved, card, &ResolvedActor::card_key);
    if (it == resolved.end()) continue;
    auto actor = std::move(*it);
    resolved.erase(it);
    switch (then) {
      case Then::Stop:
        // The settings hold the card again.
        if (restart::start_released(state, queue, std::move(actor), outcome)) started.push_back(card);
        break;
      case Then::Restart:
        if (restart::start_released(state, queue, std::move(actor), outcome)) {
          info("restarted '", card, "'");
          restarted.push_back(card);
        }
        break;
      case Then::Start:
        info("config reload: starting new actor '", card, "'");
        start_actor(card, std::move(actor.actor), state, queue);
        started.push_back(card);
        break;
    }
  }

  for (const auto& card : stopped) {
    if (contains(wanted, card)) continue;
    // The settings may no longer know a removed card's id, so the source registry is asked first
    // and the beats last.
    auto id = state->sources().forget_card(card);
    if (!id) id = state->config().actor_of_card(card);
    if (!id) id = state->beats()->actor_of_card(card);
    // start_actor announces output cards, so their removal is sent from here even when they ended
    // in time.
    if (!id || !(contains(released, card) || config::rules::is_output_card(card))) continue;
    skelder::message::StateRemoval removal{skelder::message::StateKind::BusActor, std::nullopt};
    queue.put(std::make_shared<const bus::BusMsg>(
        bus::BusMsg::own(skelder::message::SkpMessage::make(std::move(*id), std::move(removal)))));
  }

  sender.local(bus::LocalEvent(bus::LocalEvent::ConfigOutcome{std::move(restarted), std::move(stopped),
                                                              std::move(started), std::move(plan.request_id), std::nullopt}));
}

}  // namespace reload

}  // namespace brivane::actors::system
