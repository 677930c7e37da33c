#include "brivane/app/sim/flight_model.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "brivane/app/sim/model.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "sim/log.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::sim {

namespace {

namespace kinds = skelder::kinds;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;

}  // namespace

FlightModel::FlightModel(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx)
    : state_(std::move(state)),
      tx_(std::move(tx)),
      rx_(std::move(rx)),
      hub_id_(state_->brivane_id()),
      own_id_(tx_.skp_id().value_or(std::string())) {
  // The shots and the turn come as bus-protocol messages; of the local
  // events a silent actor's end counts here, and a settings outcome has the
  // mode looked at again. A shot is modelled once it is finished: its
  // earlier parts, the turn and the announcements wait for that (or for the
  // idle wait's end).
  const auto locals = bus::Interest::local<bus::LocalEvent::ActorGone, bus::LocalEvent::ConfigOutcome>();
  rx_.only(bus::Interest::any_skp() | locals, bus::Interest::skp<kinds::BusSync, kinds::ShotFinished>() | locals);
  // No shot is lost to other traffic. (It sets no pace for outside
  // sources: it runs behind the other threads, and a busy machine may hold
  // it up for long.)
  rx_.keep(bus::kShotMessages | bus::Interest::skp<kinds::GolferTurn>() |
           bus::Interest::local<bus::LocalEvent::ActorGone>());
}

void FlightModel::announce() const {
  tx_.skp(kinds::BusActor::make(std::string(kSimulationActorName), kSimulationHeartbeat).with_role(kFlightModelRole));
}

void FlightModel::follow_mode() {
  const bool enabled = state_->config().snapshot()->simulation.mode != config::SimMode::Off;
  if (enabled == announced_) return;
  announced_ = enabled;
  if (enabled) {
    announce();
  } else {
    tx_.skp(StateRemoval{StateKind::BusActor, std::nullopt});
  }
}

FlightModel::Turn FlightModel::step(Instant now) {
  follow_mode();
  auto polled = rx_.poll();
  if (polled.is_closed()) return Turn::Closed;
  if (polled.is_msg()) {
    handle(*polled.msg, now);
    return Turn::Handled;
  }
  if (backlog_.empty()) return Turn::Idle;
  model_next();
  return Turn::Handled;
}

void FlightModel::run() {
  // This thread's priority alone, and only ever lowered: a hub started at a
  // niceness past it keeps its own (a privileged one would otherwise raise
  // the thread above the rest). A refusal leaves it as it was.
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0 || current < kFlightModelNice) (void)::setpriority(PRIO_PROCESS, self, kFlightModelNice);
  for (;;) {
    const std::size_t waiting = backlog_.size();
    const Turn turn = step(std::chrono::steady_clock::now());
    if (turn == Turn::Closed) return;
    if (backlog_.size() > waiting && !wait_out_grace()) return;
    if (turn != Turn::Idle) continue;
    // Nothing waiting: the next message is handled as soon as it comes.
    auto polled = rx_.recv_for(kFlightModelIdle);
    if (polled.is_closed()) return;
    if (polled.is_msg()) {
      follow_mode();
      handle(*polled.msg, std::chrono::steady_clock::now());
    }
  }
}

bool FlightModel::wait_out_grace() {
  const Instant until = std::chrono::steady_clock::now() + kFlightModelGrace;
  for (Instant now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    auto polled = rx_.recv_for(std::chrono::duration_cast<std::chrono::microseconds>(until - now));
    if (polled.is_closed()) return false;
    if (polled.is_msg()) {
      follow_mode();
      handle(*polled.msg, std::chrono::steady_clock::now());
    }
  }
  return true;
}

void FlightModel::model_next() {
  auto next = backlog_.pop();
  log_skipped();
  if (next && announced_) publish(next->second);
}

void FlightModel::log_skipped() {
  if (const auto run = backlog_.end_run()) {
    log()->warn("flight model: behind, skipped {} without a modelled flight", run->text());
  }
}

void FlightModel::handle(const bus::BusMsg& msg, Instant now) {
  if (const auto* local = msg.as_local()) {
    if (const auto* gone = local->event.get_if<bus::LocalEvent::ActorGone>()) {
      shots_.forget_actor_at(gone->actor, now);
    }
    return;
  }
  const bus::BusMsg::Skp& skp = *msg.as_skp();
  const SkpMessage& m = skp.msg;
  if (m.body.is<kinds::BusSync>()) {
    if (announced_) announce();
    return;
  }
  // The golfer's turn and the practice block count only as the hub sets them
  // (their withdrawals carry the same kind text).
  const std::string_view kind = m.kind();
  if ((kind == "golfer.turn" || kind == "practice.block") && m.from != hub_id_) return;
  if (m.from == own_id_) return;
  if (!owners_.admits(m, now)) return;

  auto event = shots_.feed_at(m, now, bus::BusMsg::origin(skp));
  for (const auto& line : shots_.take_losses(now).lines()) log()->warn("flight model: {}", line);
  if (!event) return;
  auto* completed = std::get_if<skelder::accumulator::Completed>(&*event);
  if (completed == nullptr) return;
  if (!announced_) {
    log()->debug("not simulated: shot {} completed while the simulation is off", completed->shot.key.shot_number);
    return;
  }
  // A shot with nothing to model takes no room a flood could have left to
  // a monitor's.
  if (!completed->shot.launch_for_flight()) {
    log()->debug("not simulated: shot {} has no launch", completed->shot.key.shot_number);
    return;
  }
  // A flood that outran the model skips its own oldest shots.
  std::string source = bus::BusMsg::origin(skp);
  if (source.empty()) source = "'" + completed->shot.actor + "'";
  if (const auto loss = backlog_.push(std::move(source), std::move(completed->shot)); loss && loss->first) {
    log()->warn("flight model: behind, skipped 1 shot(s) without a modelled flight: {} has the most waiting ({} of {}) "
                "and loses its oldest until the backlog is emptied",
                loss->source, loss->held, kFlightBacklog);
  }
}

void FlightModel::publish(const skelder::accumulator::CompletedShot& shot) const {
  const auto launch = shot.launch_for_flight();
  if (!launch) {
    log()->debug("not simulated: shot {} has no launch", shot.key.shot_number);
    return;
  }
  const config::SimulationSection section = state_->config().simulation();

  std::optional<skelder::types::FlightResult> own;
  if (const auto* flight = shot.own_flight()) own = flight->flight;

  std::optional<skelder::types::Mode> shot_type = state_->fixed_mode(shot.actor);
  if (!shot_type && shot.turn) shot_type = shot.turn->mode;

  auto modeled = model(section, *launch, own, shot_type, model_name());
  if (!modeled || !modeled->flight) return;

  std::string line = "  ";
  line += log_line(*modeled);
  log()->info("{}", line);
  if (modeled->path) {
    tx_.local(bus::LocalEvent::ShotFlightPath{shot.key, std::move(*modeled->path)});
  }
  tx_.skp(kinds::ShotFlight{shot.key, std::move(*modeled->flight)});
}

void run_flight_model(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx) {
  FlightModel(std::move(state), std::move(tx), std::move(rx)).run();
}

}  // namespace brivane::sim
