/*
 * Drives the radar one operation at a time: a queued operation, or the completion of a shot,
 * becomes a sequencer held in active_. A poll_at call checks deadlines and timers, may start a
 * queued operation, reads at most one envelope and gives at most one event. An envelope the active
 * operation takes goes through feed_active, whose outcome leads to advance_phase, finish_op or
 * give_up_camera; the others go to unclaimed, which follows a shot from its trigger text. Flags
 * such as armed_, in_shot_ and keepalive_queued_ carry state from one operation to the next, and
 * an event that has to wait its turn sits in pending_.
 */
#include "morvel/client.hpp"

#include <stdexcept>

#include "skelder/overload.hpp"

namespace morvel::client {

using namespace protocol;
using skelder::Overload;

namespace {

// A wrong call order inside the client: never reachable from device input.
[[noreturn]] void fault(const char* text) { throw std::logic_error(text); }

// Moves the result out of a finished sequencer. An unfinished one is a wrong call order, so it
// ends in std::logic_error rather than in a ConnError.
template <class T>
T take_result(std::expected<T, seq::SeqFault>&& r) {
  // Only the pointer is passed on, not the length, so the message has to be null-terminated, as a
  // string literal is.
  if (!r) fault(r.error().message.data());
  return std::move(*r);
}

// Gives the message only when both sender and type match, else null. The pointer refers into env,
// so it must not be used once env has been moved from.
template <class T>
const T* from(const Envelope& env, BusAddr src) {
  return env.src == src ? env.message.get_if<T>() : nullptr;
}

// Both status forms keep byte 1 as state, so one lambda serves either alternative.
std::uint8_t dsp_state(const DspStatus& s) {
  return std::visit([](const auto& form) { return form.state; }, s.form);
}

}  // namespace

// Takes over the connection and prepares its stream for polling. The result of set_nodelay is
// dropped because it affects latency only, while a failure to go non-blocking is returned.
std::expected<BinaryClient, ConnError> BinaryClient::from_tcp(Connection conn) {
  (void)conn.stream().set_nodelay(true);
  // poll_at depends on this: a blocking read would hold up its deadlines, timers and queue until
  // the device sent something.
  if (auto r = conn.stream().set_nonblocking(true); !r) return std::unexpected(ConnError::Io{r.error()});
  return BinaryClient(std::move(conn));
}

// Stops at the first failure; actions before it have already gone out. Code that starts an
// operation calls this before setting active_, so an operation whose first commands fail never
// becomes the active one.
std::expected<void, ConnError> BinaryClient::send(const seq::Actions& actions) {
  for (const auto& a : actions) {
    if (auto r = seq::send_action(conn_, a); !r) return r;
  }
  return {};
}

// An empty result means no event this time, not the end of the work. Time is checked only here, so
// the caller has to keep polling even when the device is silent.
BinaryClient::Result BinaryClient::poll_at(Instant now) {
  // The first poll starts the idle clock, so the keep-alive check further down can dereference
  // last_activity_.
  if (!last_activity_) last_activity_ = now;
  // A held event goes out before anything else is done, which keeps events in order and leaves
  // pending_ free for the next one.
  if (pending_) return std::exchange(pending_, std::nullopt);

  // Deadline of the operation in progress.
  if (deadline_ && now >= *deadline_) {
    if (!active_) return std::unexpected(ConnError::Timeout{});
    if (auto* c = std::get_if<active::Configure>(&*active_);
        c && std::holds_alternative<seq::CameraConfigSequencer>(c->phase)) {
      // A camera that does not answer is reported as an event, so the connection stays usable;
      // other operations, keep-alive aside, end in a Timeout error.
      return give_up_camera();
    }
    if (!std::holds_alternative<active::Keepalive>(*active_)) return std::unexpected(ConnError::Timeout{});
    // A keep-alive round that did not complete is dropped silently.
    active_.reset();
    // Control falls through from here, so a queued operation can start in this same call.
    // Resetting last_activity_ puts the next round a full interval away.
    deadline_.reset();
    keepalive_queued_ = false;
    last_activity_ = now;
  }

  if (!active_ && !queue_.empty()) {
    QueuedOp next = std::move(queue_.front());
    queue_.pop_front();
    if (auto r = start_op(std::move(next), now); !r) return std::unexpected(std::move(r.error()));
    // start_op can finish without any traffic, as a camera configuration on an Xi does; its event
    // is then given right away.
    if (pending_) return std::exchange(pending_, std::nullopt);
  }

  // Timers of the operation in progress.
  if (active_) {
    if (auto* h = std::get_if<active::Handshake>(&*active_)) {
      if (auto* d = std::get_if<seq::DspSequencer>(&h->phase)) {
        if (auto r = send(d->check_timers(now)); !r) return std::unexpected(std::move(r.error()));
        // The DSP phase can end on a timer alone, when the Xi parameter write gets no answer, so
        // completion is checked here as well as after an envelope.
        if (d->is_done()) return advance_phase(now);
      } else if (auto* a = std::get_if<seq::AvrSequencer>(&h->phase)) {
        if (auto r = send(a->check_timers(now)); !r) return std::unexpected(std::move(r.error()));
        if (a->is_done()) return advance_phase(now);
      }
    } else if (auto* s = std::get_if<active::Shot>(&*active_)) {
      if (auto r = send(s->s.check_timers(now)); !r) return std::unexpected(std::move(r.error()));
    }
  }

  // A ball trigger that never got its "PROCESSED".
  const bool shot_active = active_ && std::holds_alternative<active::Shot>(*active_);
  // Covers only the stretch between trigger and "PROCESSED": that text clears trigger_at_, and
  // from then on the Shot operation has its own deadline.
  if (in_shot_ && !shot_active && trigger_at_ &&
      std::chrono::floor<std::chrono::seconds>(now - *trigger_at_) >= kShotWatchdog) {
    return std::unexpected(ConnError::Timeout{});
  }

  // The round is only queued here and starts on a later poll, since the queue was already looked
  // at above. keepalive_queued_ stays set until the round ends, so a second one is not added
  // meanwhile. Received envelopes do not move last_activity_.
  if (keepalive_enabled_ && !keepalive_queued_ && !in_shot_ && now - *last_activity_ >= keepalive_interval_) {
    queue_.push_back(op::Keepalive{});
    keepalive_queued_ = true;
  }

  auto got = conn_.recv();
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::nullopt;
  Envelope env = std::move(**got);

  // An Xi wants every flight result acknowledged.
  if ((env.type_id == 0xE8 || env.type_id == 0xD4) && handshake_done_ && is_xi_ && env.src == BusAddr::Avr) {
    // The acknowledged code is the type with its top bit cleared: 0xE8 gives 0x68 and 0xD4 gives
    // 0x54. This goes out before dispatch, so it does not matter whether an operation takes the
    // envelope.
    const ConfigAck ack{0x10, static_cast<std::uint8_t>(env.type_id & 0x7F)};
    if (auto r = conn_.send(ack, BusAddr::Avr); !r) return std::unexpected(std::move(r.error()));
  }

  // The latest statuses are stored before dispatch, so the reply that completes a keep-alive round
  // is already part of the snapshot finish_op builds.
  if (const auto* s = from<AvrStatus>(env, BusAddr::Avr)) avr_status_ = *s;
  if (const auto* s = from<DspStatus>(env, BusAddr::Dsp)) dsp_status_ = *s;
  if (const auto* s = from<PiStatus>(env, BusAddr::Pi)) pi_status_ = *s;

  if (active_ && takes(env)) {
    auto fed = feed_active(env, now);
    if (!fed) return std::unexpected(std::move(fed.error()));
    // Has to come before the switch, because advance_phase and finish_op move the sequencer out of
    // active_ and the refused envelope would go with it.
    std::optional<BinaryEvent> refused = take_refused();
    Result r = std::nullopt;
    switch (fed->outcome) {
      case Outcome::PhaseComplete: r = advance_phase(now); break;
      case Outcome::OpComplete: r = finish_op(now); break;
      case Outcome::CameraRefused: r = give_up_camera(); break;
      case Outcome::Event: r = std::move(fed->event); break;
      case Outcome::Nothing: break;
    }
    if (!r) return r;
    if (refused) {
      // The refusal is given first and the operation's own event waits for the next poll. If the
      // last Xi step is refused, for example, this call gives Refused and the next one Configured.
      if (*r) pending_ = std::move(**r);
      return refused;
    }
    return r;
  }
  return unclaimed(std::move(env), now);
}

// Needs an active operation. A keep-alive round claims only the three status replies, so a ball
// trigger or a result arriving during it still reaches unclaimed; other operations take whatever
// comes.
bool BinaryClient::takes(const Envelope& env) const {
  if (!std::holds_alternative<active::Keepalive>(*active_)) return true;
  return from<AvrStatus>(env, BusAddr::Avr) || from<DspStatus>(env, BusAddr::Dsp) || from<PiStatus>(env, BusAddr::Pi);
}

// Handles envelopes that no operation took. Between trigger and "PROCESSED" it gathers the shot's
// parts in shot_, which then seed the ShotSequencer; outside a shot, results are passed on as
// Unclaimed.
BinaryClient::Result BinaryClient::unclaimed(Envelope env, Instant now) {
  if (const auto* t = env.message.get_if<ShotText>()) {
    if (t->is_trigger()) {
      trigger_at_ = now;
      // Opens the collection of results and holds back new keep-alive rounds until the shot
      // completes. shot_ is emptied so that nothing from an earlier shot is mixed in.
      in_shot_ = true;
      armed_ = false;
      shot_ = seq::ShotData{};
      return event::Trigger{};
    }
    if (t->is_processed()) {
      trigger_at_.reset();
      auto started = seq::ShotSequencer::with_data(std::exchange(shot_, seq::ShotData{}));
      if (auto r = send(started.actions); !r) return std::unexpected(std::move(r.error()));
      // The shot may replace a running keep-alive round, which then never reaches finish_op;
      // without this reset no further round would be queued.
      keepalive_queued_ = false;
      active_ = active::Shot{std::move(started.sequencer)};
      deadline_ = now + op_timeout_;
      return std::nullopt;
    }
  }
  if (!in_shot_) return event::Unclaimed{std::move(env)};
  if (const auto* f = env.message.get_if<FlightResult>()) {
    shot_.flight = *f;
    return event::ShotPart{*f};
  }
  // Reported but not collected: ShotData's flight field holds a FlightResult, not this type.
  if (const auto* f = env.message.get_if<FlightResultV1>()) return event::ShotPart{*f};
  if (const auto* c = env.message.get_if<ClubResult>()) {
    shot_.club = *c;
    return event::ShotPart{*c};
  }
  if (const auto* s = env.message.get_if<SpinResult>()) {
    shot_.spin = *s;
    return event::ShotPart{*s};
  }
  // Copied into the shot before env is moved, since p points into env. The caller still gets the
  // envelope as Unclaimed.
  if (const auto* p = env.message.get_if<SpeedProfile>()) shot_.speed_profile = *p;
  return event::Unclaimed{std::move(env)};
}

// Starts an operation taken from the queue and expects active_ to be empty. The deadline is set
// first, so a disarm that has to go ahead runs on the waiting operation's time limit, and that
// operation gets a fresh one when it is taken up again.
std::expected<void, ConnError> BinaryClient::start_op(QueuedOp next, Instant now) {
  if (std::holds_alternative<op::ConfigureCamera>(next)) {
    deadline_ = now + camera_timeout_;
  } else if (std::holds_alternative<op::Keepalive>(next)) {
    deadline_ = now + kKeepaliveTimeout;
  } else {
    deadline_ = now + op_timeout_;
  }
  // Runs a configuration only on a disarmed radar: disarm first, then the
  // same operation again from the front of the queue.
  const auto disarm_first = [&](QueuedOp same) {
    // The front position keeps the queue's order. Once the disarm completes, armed_ is false and
    // the same operation gets past its check.
    queue_.push_front(std::move(same));
    return start_disarm();
  };
  return std::visit(
      Overload{
          [&](op::Handshake&) -> std::expected<void, ConnError> {
            auto started = seq::DspSequencer::create();
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Handshake{std::nullopt, std::nullopt, std::move(started.sequencer)};
            return {};
          },
          [&](op::ConfigureAvr& o) -> std::expected<void, ConnError> {
            if (armed_) return disarm_first(std::move(o));
            auto started = seq::AvrConfigSequencer::create(std::move(o.settings));
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Configure{std::move(started.sequencer)};
            return {};
          },
          [&](op::ConfigureXi& o) -> std::expected<void, ConnError> {
            if (armed_) return disarm_first(std::move(o));
            // Read after the armed check, so a configuration put off for a disarm does not use up
            // the first run. The first run sends the 17 connection steps and the 10 mode steps,
            // later ones the 10 mode steps.
            const bool first = !xi_connected_;
            xi_connected_ = true;
            auto started =
                first ? seq::XiConfigSequencer::connect(o.settings) : seq::XiConfigSequencer::mode_change(o.settings);
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Configure{std::move(started.sequencer)};
            return {};
          },
          [&](op::ConfigureCamera& o) -> std::expected<void, ConnError> {
            if (handshake_done_ && is_xi_) {
              // An Xi has no camera: nothing to do.
              deadline_.reset();
              // The deadline set at the top is cleared first; left in place with no active
              // operation, it would later make poll_at return a Timeout.
              pending_ = event::Configured{};
              return {};
            }
            if (armed_) return disarm_first(std::move(o));
            auto started = seq::CameraConfigSequencer::create(o.config);
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Configure{std::move(started.sequencer)};
            return {};
          },
          [&](op::Arm&) -> std::expected<void, ConnError> {
            auto started = seq::ArmSequencer::create(no_pi());
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Arm{std::move(started.sequencer)};
            return {};
          },
          [&](op::Keepalive&) -> std::expected<void, ConnError> {
            auto started = seq::KeepaliveSequencer::create(no_pi());
            if (auto r = send(started.actions); !r) return r;
            active_ = active::Keepalive{std::move(started.sequencer)};
            return {};
          },
      },
      next);
}

// Feeds the envelope to the active sequencer and sends what it answers. It only reports an outcome
// and leaves active_ alone, because the visitors hold references into it; poll_at acts on the
// outcome afterwards.
std::expected<BinaryClient::Fed, ConnError> BinaryClient::feed_active(const Envelope& env, Instant now) {
  using R = std::expected<Fed, ConnError>;
  const auto fed = [&](auto& sequencer) -> std::expected<void, ConnError> { return send(sequencer.feed(env, now)); };
  const auto outcome = [](bool complete) { return Fed{complete ? Outcome::OpComplete : Outcome::Nothing, {}}; };
  return std::visit(
      Overload{
          [&](active::Handshake& h) -> R {
            return std::visit(
                [&](auto& s) -> R {
                  if (auto r = fed(s); !r) return std::unexpected(std::move(r.error()));
                  return Fed{s.is_done() ? Outcome::PhaseComplete : Outcome::Nothing, {}};
                },
                h.phase);
          },
          [&](active::Disarm& d) -> R {
            if (auto r = fed(d.s); !r) return std::unexpected(std::move(r.error()));
            return outcome(d.s.is_done());
          },
          [&](active::Configure& c) -> R {
            return std::visit(
                [&](auto& s) -> R {
                  if (auto r = fed(s); !r) return std::unexpected(std::move(r.error()));
                  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s)>, seq::CameraConfigSequencer>) {
                    // Checked before completion: a refusal stops this sequencer, and the operation
                    // must end as CameraGaveUp rather than Configured.
                    if (s.refused()) return Fed{Outcome::CameraRefused, {}};
                  }
                  return outcome(s.is_done());
                },
                c.phase);
          },
          [&](active::Arm& a) -> R {
            if (auto r = fed(a.s); !r) return std::unexpected(std::move(r.error()));
            return outcome(a.s.is_done());
          },
          [&](active::Shot& s) -> R {
            if (auto r = fed(s.s); !r) return std::unexpected(std::move(r.error()));
            // Completion comes before a single part, so the last envelope gives ShotComplete with
            // the collected data and no separate ShotPart.
            if (s.s.is_done()) return Fed{Outcome::OpComplete, {}};
            if (auto latest = s.s.take_latest()) {
              event::ShotPart part = std::visit([](auto&& rec) { return event::ShotPart{std::move(rec)}; },
                                                std::move(*latest));
              return Fed{Outcome::Event, BinaryEvent(std::move(part))};
            }
            return Fed{};
          },
          [&](active::Keepalive& k) -> R {
            if (auto r = fed(k.s); !r) return std::unexpected(std::move(r.error()));
            return outcome(k.s.is_done());
          },
      },
      *active_);
}

// Covers the two sequencers that carry on after a refusal. A refused camera command is not
// collected here, as it travels inside CameraGaveUp.
std::optional<BinaryEvent> BinaryClient::take_refused() {
  if (!active_) return std::nullopt;
  std::optional<Envelope> env;
  if (auto* h = std::get_if<active::Handshake>(&*active_)) {
    if (auto* d = std::get_if<seq::DspSequencer>(&h->phase)) env = d->take_refused();
  } else if (auto* c = std::get_if<active::Configure>(&*active_)) {
    if (auto* x = std::get_if<seq::XiConfigSequencer>(&c->phase)) env = x->take_refused();
  }
  if (!env) return std::nullopt;
  return event::Refused{std::move(*env)};
}

// Moves the handshake from DSP to AVR to Pi, handing on the results so far and giving the new
// phase a full op_timeout_. An Xi ends after the AVR phase.
BinaryClient::Result BinaryClient::advance_phase(Instant now) {
  if (!active_) fault("advance_phase with no active op");
  // Taken into a local first, so the old phase's results can be moved while active_ is given the
  // next phase.
  ActiveOp taken = std::move(*active_);
  active_.reset();
  auto* h = std::get_if<active::Handshake>(&taken);
  if (!h) fault("advance_phase called on single-phase op");

  if (auto* d = std::get_if<seq::DspSequencer>(&h->phase)) {
    seq::DspSync dsp = take_result(std::move(*d).into_result());
    // is_xi is passed as skip_cal, so an Xi goes without the AVR configuration, parameter 100 and
    // the clock. It is read before dsp is moved below.
    auto started = seq::AvrSequencer::create(dsp.is_xi);
    if (auto r = send(started.actions); !r) return std::unexpected(std::move(r.error()));
    deadline_ = now + op_timeout_;
    active_ = active::Handshake{std::move(dsp), std::nullopt, std::move(started.sequencer)};
    return std::nullopt;
  }
  if (auto* a = std::get_if<seq::AvrSequencer>(&h->phase)) {
    seq::AvrSync avr = take_result(std::move(*a).into_result());
    if (!h->dsp) fault("DspSync missing after DSP phase");
    if (h->dsp->is_xi) return complete_handshake(HandshakeOutcome{std::move(*h->dsp), std::move(avr), std::nullopt, true});
    auto started = seq::PiSequencer::create();
    if (auto r = send(started.actions); !r) return std::unexpected(std::move(r.error()));
    deadline_ = now + op_timeout_;
    active_ = active::Handshake{std::move(h->dsp), std::move(avr), std::move(started.sequencer)};
    return std::nullopt;
  }
  auto& p = std::get<seq::PiSequencer>(h->phase);
  seq::PiSync pi = take_result(std::move(p).into_result());
  if (!h->dsp) fault("DspSync missing after handshake");
  if (!h->avr) fault("AvrSync missing after handshake");
  return complete_handshake(HandshakeOutcome{std::move(*h->dsp), std::move(*h->avr), std::move(pi), false});
}

BinaryEvent BinaryClient::complete_handshake(HandshakeOutcome outcome) {
  // A radar that was left armed says so in its DSP status.
  if (!outcome.is_xi && dsp_state(outcome.dsp.status) == 6) armed_ = true;
  handshake_done_ = true;
  is_xi_ = outcome.is_xi;
  active_.reset();
  deadline_.reset();
  return event::Handshake{std::move(outcome)};
}

// Turns a completed operation into its event and updates the flags that later operations depend
// on.
BinaryClient::Result BinaryClient::finish_op(Instant now) {
  if (!active_) fault("finish_op with no active op");
  ActiveOp taken = std::move(*active_);
  active_.reset();
  // Both are cleared before the visit because the keep-alive branch may start the next operation,
  // which sets them again.
  deadline_.reset();
  return std::visit(
      Overload{
          [&](active::Handshake&) -> Result { fault("finish_op called on multi-phase op"); },
          [&](active::Disarm&) -> Result {
            // Also reached when the client disarmed by itself ahead of a configuration, so the
            // caller sees Disarmed before Configured.
            armed_ = false;
            keepalive_enabled_ = false;
            return event::Disarmed{};
          },
          [&](active::Configure&) -> Result { return event::Configured{}; },
          [&](active::Arm&) -> Result {
            armed_ = true;
            keepalive_enabled_ = true;
            last_activity_ = now;
            return event::Armed{};
          },
          [&](active::Shot& s) -> Result {
            // The shot sequencer ends by re-arming the radar, so the flag the trigger cleared is
            // set again without a separate Arm.
            armed_ = true;
            in_shot_ = false;
            trigger_at_.reset();
            last_activity_ = now;
            return event::ShotComplete{std::move(s.s).into_data()};
          },
          [&](active::Keepalive&) -> Result {
            keepalive_queued_ = false;
            last_activity_ = now;
            BinaryEvent ev = event::Status{StatusSnapshot{avr_status_, pi_status_, dsp_status_}};
            // A waiting operation starts at once instead of on the next poll. Should it finish
            // immediately, its event is left in pending_ and follows this Status.
            if (!queue_.empty()) {
              QueuedOp next = std::move(queue_.front());
              queue_.pop_front();
              if (auto r = start_op(std::move(next), now); !r) return std::unexpected(std::move(r.error()));
            }
            return ev;
          },
      },
      taken);
}

// Leaves deadline_ as start_op set it.
std::expected<void, ConnError> BinaryClient::start_disarm() {
  auto started = seq::DisarmSequencer::create();
  if (auto r = send(started.actions); !r) return r;
  active_ = active::Disarm{std::move(started.sequencer)};
  return {};
}

// Ends a camera configuration after a refusal or a passed deadline; in the second case the event
// carries no refused envelope. Call it only with a camera configuration active, since active_ is
// emptied before the type is checked.
std::optional<BinaryEvent> BinaryClient::give_up_camera() {
  if (!active_) return std::nullopt;
  ActiveOp taken = std::move(*active_);
  active_.reset();
  auto* c = std::get_if<active::Configure>(&taken);
  if (!c) return std::nullopt;
  auto* cam = std::get_if<seq::CameraConfigSequencer>(&c->phase);
  if (!cam) return std::nullopt;
  deadline_.reset();
  return event::CameraGaveUp{cam->take_refused(), std::string(cam->step_name()), cam->fusion()};
}

}  // namespace morvel::client
