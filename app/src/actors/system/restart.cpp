/*
 * Stops cards and starts them again, for reloads, for reconnect commands and for cards whose old
 * connection was slow to close. stop_together requests the stops, release later settles what
 * became of each, and start_released acts on that outcome. A card that cannot be replaced while
 * stopping is left to close in the background; restart_closed starts it once it has closed, if the
 * settings still want it. reconnect passes its checks first and then returns a plan for
 * StopWaits::run.
 */
#include "brivane/app/actors/system/restart.hpp"

#include <algorithm>
#include <map>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::system {
namespace {

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kSystemLogTarget); }

// "'" + key + "'" + rest.
std::string quoted(std::string_view key, std::string_view rest) {
  std::string text = "'";
  text.append(key).append("'").append(rest);
  return text;
}

// Sends in the card's name with a stop flag of its own, so it can be used while the card has no
// running actor.
bus::BusSender card_sender(std::string_view card_key, const bus::QueueSender& queue) {
  return bus::BusSender(std::string(card_key), queue, bus::make_flag());
}

void show_status(const bus::BusSender& tx, std::string_view error, records::ActorStatus status) {
  bus::LocalEvent::CardStatus row;
  row.telemetry.emplace("error", std::string(error));
  row.status = status;
  tx.local(bus::LocalEvent(std::move(row)));
}

}  // namespace

namespace restart {

// Ended means the old actor is gone, Replaced that it is still running but may have a successor
// beside it, Closing that no new one may start yet.
ReleaseOutcome release(const std::shared_ptr<state::SystemState>& state, std::string_view card_key,
                       Clock::time_point deadline) {
  if (state->is_closing(card_key)) return ReleaseOutcome::Closing;
  if (state->wait_for_exit(card_key, deadline) != state::ExitWait::TimedOut) return ReleaseOutcome::Ended;
  const auto replaceable = state->with_actor(card_key, [](Actor& a) { return a.replaceable_while_stopping(); });
  // No actor found counts as replaceable: there is nothing left to hold back a start.
  if (!replaceable || *replaceable) {
    logger()->warn("{}", quoted(card_key, " is still stopping; it is replaced beside it"));
    // The old actor's thread runs on beside the new one.
    state->retire_beside(card_key);
    return ReleaseOutcome::Replaced;
  }
  logger()->warn("{}", quoted(card_key, " is still stopping; it starts again once it has ended"));
  state->close_in_background(card_key);
  return ReleaseOutcome::Closing;
}

void start_fresh(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                 ResolvedActor resolved) {
  // Writes "none" over an error such as kPreviousNotClosed, which start_released may have shown.
  show_status(card_sender(resolved.card_key, queue), "none", records::ActorStatus::Starting);
  start_actor(std::move(resolved.card_key), std::move(resolved.actor), state, queue);
}

bool start_released(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                    ResolvedActor resolved, ReleaseOutcome outcome) {
  if (outcome != ReleaseOutcome::Closing) {
    start_fresh(state, queue, std::move(resolved));
    return true;
  }
  // The start is put off, not dropped: restart_closed picks the card up later, and until then its
  // status and an alert say why it is down.
  const auto tx = card_sender(resolved.card_key, queue);
  show_status(tx, kPreviousNotClosed, records::ActorStatus::Disconnected);
  tx.local(bus::LocalEvent(bus::LocalEvent::Alert{std::string(kPreviousNotClosed), skelder::types::Severity::Error}));
  return false;
}

void restart_closed(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                    const bus::BusSender& sender) {
  const auto closed = state->take_closed();
  if (closed.empty()) return;
  auto resolved = resolve_actors(*state->config().snapshot());
  std::vector<std::string> restarted;
  for (const auto& card : closed) {
    auto it = std::ranges::find(resolved, card, &ResolvedActor::card_key);
    if (it == resolved.end()) {
      logger()->info("{}", quoted(card, ": its old connection has closed"));
      continue;
    }
    logger()->info("{}", quoted(card, ": its old connection has closed, starting it again"));
    auto actor = std::move(*it);
    resolved.erase(it);
    start_fresh(state, queue, std::move(actor));
    restarted.push_back(card);
  }
  if (restarted.empty()) return;
  sender.local(bus::LocalEvent(bus::LocalEvent::ConfigOutcome{std::move(restarted), {}, {}, std::nullopt, std::nullopt}));
}

void send_removal_for(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                      std::string_view card_key) {
  // The beats are asked first, which also makes them forget the card; the settings are the
  // fallback, and with no id nothing is sent.
  auto id = state->beats()->forget_card(card_key);
  if (!id) id = state->config().actor_of_card(card_key);
  if (!id) return;
  skelder::message::StateRemoval removal{skelder::message::StateKind::BusActor, std::nullopt};
  queue.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::own(skelder::message::SkpMessage::make(std::move(*id), std::move(removal)))));
}

std::vector<std::pair<std::string, Clock::time_point>> stop_together(const std::shared_ptr<state::SystemState>& state,
                                                                     const std::vector<std::string>& card_keys) {
  // One common start time for all cards: stops allowed 2 s and 5 s get deadlines 2 s and 5 s from
  // the same moment. A card for which stop_actor gives no wait gets now as its deadline, so it
  // costs no time later.
  const auto now = Clock::now();
  std::vector<std::pair<std::string, Clock::time_point>> waits;
  waits.reserve(card_keys.size());
  for (const auto& card : card_keys) {
    const auto wait = state->stop_actor(card);
    waits.emplace_back(card, wait ? now + *wait : now);
  }
  return waits;
}

std::expected<std::string, TargetRefusal> reconnect_target(const config::BrivaneConfig& settings,
                                                           std::string_view card_id) {
  auto key = state::canonical_id(card_id);
  // The part before the first dot: "square.home" gives "square". Without a dot find returns npos
  // and the whole key is the kind.
  const std::string_view kind = std::string_view(key).substr(0, key.find('.'));
  if (!config::rules::reconnectable(kind)) {
    return std::unexpected(
        TargetRefusal{TargetRefusal::Kind::NotReconnectable, quoted(key, " is not a launch monitor or output")});
  }
  if (!actor_names(settings).contains(key)) {
    std::string text = "no launch monitor or output '";
    text.append(key).append("'");
    return std::unexpected(TargetRefusal{TargetRefusal::Kind::UnknownCard, std::move(text)});
  }
  return key;
}

// Checks without stopping or starting anything; the first reason found is returned. The order runs
// from the id through the card's present state to its settings, so a card still closing is
// reported as such even if it has been turned off.
std::expected<ResolvedActor, std::string> reconnect_check(const state::SystemState& state, std::string_view card_id) {
  const auto settings = state.config().snapshot();
  auto target = reconnect_target(*settings, card_id);
  if (!target) return std::unexpected(std::move(target.error().text));
  const auto& key = *target;
  if (state.is_closing(key)) return std::unexpected(std::string(kPreviousNotClosed));
  if (state.is_settling(key)) return std::unexpected(quoted(key, " is already restarting"));
  if (!config::rules::actor_enabled(*settings, key)) return std::unexpected(quoted(key, " is off"));
  auto resolved = resolve_actors(*settings);
  auto it = std::ranges::find(resolved, key, &ResolvedActor::card_key);
  if (it == resolved.end()) return std::unexpected(quoted(key, " cannot start from its saved settings"));
  // Asked before anything stops, so that a running card is not taken down for settings it could
  // not start from.
  if (auto refused = it->actor->settings_refusal()) {
    return std::unexpected(quoted(key, " cannot start from its saved settings: ") + *refused);
  }
  return std::move(*it);
}

// Finds the reason by running the checks again; if they pass by now, a general sentence is
// returned.
std::string not_reconnected(const state::SystemState& state, std::string_view card_id) {
  auto checked = reconnect_check(state, card_id);
  if (!checked) return std::move(checked.error());
  return quoted(card_id, " was not reconnected");
}

std::expected<Plan, std::string> reconnect(const std::shared_ptr<state::SystemState>& state,
                                           std::optional<std::string> request_id, std::string_view card_id) {
  auto checked = reconnect_check(*state, card_id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Only the key is kept from the check; finish resolves the actor again from the settings of that
  // moment.
  const std::string key = checked->card_key;
  std::string line = "reconnect: stopping '";
  line.append(key).append("'");
  logger()->info("{}", line);
  Plan plan;
  plan.steps.emplace_back(key, Then::Restart);
  plan.waits = stop_together(state, {key});
  plan.request_id = std::move(request_id);
  return plan;
}

}  // namespace restart

}  // namespace brivane::actors::system
