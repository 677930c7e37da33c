/*
 * Runs the device conversations as small state machines that do no I/O themselves. A create
 * function returns a sequencer with its first commands; the caller sends them, passes incoming
 * envelopes to feed and, where there is one, calls check_timers with the current time, sending
 * whatever Actions come back. Messages that don't fit the current state are ignored, so progress
 * hangs on the replies arriving in the expected order. The handshake sequencers for Dsp, Avr and
 * Pi end in into_result, while the others arm, disarm, configure, finish a shot or poll for
 * status.
 */
#include "morvel/seq.hpp"

namespace morvel::seq {

using namespace protocol;
using namespace std::chrono_literals;

namespace {

Action to(BusAddr dest, Command c) { return Action{std::move(c), dest}; }
Actions one(BusAddr dest, Command c) {
  Actions a;
  a.push_back(to(dest, std::move(c)));
  return a;
}

// An unset deadline is never reached; a time equal to the deadline counts as reached.
bool reached(const std::optional<Instant>& deadline, Instant now) { return deadline && now >= *deadline; }

// Null when the envelope comes from another bus address or holds another type. The pointer refers
// into env, so don't keep it longer than the envelope.
template <class T>
const T* from(const Envelope& env, BusAddr src) {
  return env.src == src ? env.message.get_if<T>() : nullptr;
}

// An acknowledgement or refusal whose acked_cmd is `code` masked to 7 bits.
bool acks(const ConfigAck& a, std::uint8_t code) { return a.acked_cmd == (code & 0x7F); }

// Case-sensitive substring search that doesn't look at the sender. Messages other than Text give
// false.
bool text_has(const Envelope& env, std::string_view needle) {
  const auto* t = env.message.get_if<Text>();
  return t && t->text.find(needle) != std::string::npos;
}

// A Text with "ARMED" that does not say "CANCELLED".
bool is_armed_text(const Envelope& env) {
  const auto* t = env.message.get_if<Text>();
  return t && t->text.find("ARMED") != std::string::npos && t->text.find("CANCELLED") == std::string::npos;
}

ParamValue int24_param(std::uint8_t id, std::int32_t v) { return ParamValue{id, Int24{v}}; }
ParamValue float40_param(std::uint8_t id, double v) { return ParamValue{id, Float40{v}}; }

}  // namespace

// --- Configuration records ---------------------------------------------------

std::vector<ParamValue> MevoSettings::params() const {
  // AvrConfigSequencer sends these in list order, one at a time.
  return {int24_param(6, ball_type), float40_param(15, track_fraction), float40_param(38, tee_height_m)};
}

AvrSettings AvrSettings::from(const MevoSettings& mevo) {
  return AvrSettings{mevo.params(), RadarCal{mevo.range_mm, mevo.height_mm}, mevo.mode};
}

// --- DSP phase -------------------------------------------------------------------

Started<DspSequencer> DspSequencer::create() {
  return {DspSequencer(), one(BusAddr::Dsp, StatusPoll{false})};
}

// States 0 to 8 run in order, with 7 visited only for an Xi and 8 as the end. A state accepts its
// own reply and returns the next request. An empty result means there is nothing to send, which
// covers both waiting and being finished.
Actions DspSequencer::feed(const Envelope& env, Instant now) {
  if (env.src != BusAddr::Dsp) return {};
  const Message& m = env.message;
  switch (state_) {
    case 0:
      if (const auto* s = m.get_if<DspStatus>()) {
        status_ = *s;
        // Covers the DspQuery about to go out. If neither an answer nor a refusal comes within 2
        // s, check_timers moves on and query_ stays empty.
        deadline_ = now + 2s;
        state_ = 1;
        return one(BusAddr::Dsp, DspQuery{});
      }
      break;
    case 1:
      // A reply and a refusal of 0x48 both lead to DevInfoReq, but only the reply fills query_.
      // Other messages leave the state and its deadline as they are.
      if (const auto* q = m.get_if<DspQueryResp>()) {
        query_ = *q;
      } else if (const auto* n = m.get_if<ConfigNack>(); !(n && acks(n->ack, 0x48))) {
        break;
      }
      deadline_.reset();
      state_ = 2;
      return one(BusAddr::Dsp, DevInfoReq{});
    case 2:
      if (const auto* d = m.get_if<DevInfoResp>()) {
        dev_info_ = *d;
        state_ = 3;
        return one(BusAddr::Dsp, ProdInfoReq{0});
      }
      break;
    case 3:
    case 4:
    case 5:
      if (const auto* p = m.get_if<ProdInfoResp>()) {
        prod_info_.push_back(*p);
        // The state is raised first and then picks the next request: 3 to 4 asks for 8, 4 to 5
        // asks for 9, 5 to 6 moves on to ConfigQuery. prod_info_ therefore holds the answers to 0,
        // 8 and 9 in that order.
        ++state_;
        if (state_ == 4) return one(BusAddr::Dsp, ProdInfoReq{8});
        if (state_ == 5) return one(BusAddr::Dsp, ProdInfoReq{9});
        return one(BusAddr::Dsp, ConfigQuery{});
      }
      break;
    case 6:
      if (const auto* c = m.get_if<ConfigResp>()) {
        config_ = *c;
        // The model comes from the DevInfoResp stored in state 2. An Xi gets one more parameter
        // write with a 2 s limit; other models are finished here.
        if (dev_info_ && dev_info_->model() == DeviceModel::Xi) {
          deadline_ = now + 2s;
          state_ = 7;
          return one(BusAddr::Dsp, int24_param(1, 1));
        }
        state_ = 8;
      }
      break;
    case 7:
      if (const auto* a = m.get_if<ConfigAck>(); a && acks(*a, 0x3F)) {
        deadline_.reset();
        state_ = 8;
      } else if (const auto* n = m.get_if<ConfigNack>(); n && acks(n->ack, 0x3F)) {
        deadline_.reset();
        // A refusal ends the phase too, but the envelope is kept so that it can be told from an
        // acknowledgement.
        refused_ = env;
        state_ = 8;
      }
      break;
    default: break;
  }
  return {};
}

Actions DspSequencer::check_timers(Instant now) {
  // The exchanges in states 1 and 7 can time out without failing the phase. State 1 still has to
  // send the next request, while state 7 just records the timeout and ends.
  if (!reached(deadline_, now)) return {};
  if (state_ == 1) {
    deadline_.reset();
    state_ = 2;
    return one(BusAddr::Dsp, DevInfoReq{});
  }
  if (state_ == 7) {
    deadline_.reset();
    xi_param_timed_out_ = true;
    state_ = 8;
  }
  return {};
}

std::expected<DspSync, SeqFault> DspSequencer::into_result() && {
  // The size check protects the three prod_info_ indexes below. query_ is not required, because
  // state 1 may end by refusal or timeout.
  if (!dev_info_ || !status_ || prod_info_.size() != 3 || !config_) {
    return std::unexpected(SeqFault{"dsp handshake result taken before the phase completed"});
  }
  DspSync r{std::move(*dev_info_),
            {std::move(prod_info_[0]), std::move(prod_info_[1]), std::move(prod_info_[2])},
            std::move(*status_),
            query_,
            *config_,
            false,
            xi_param_timed_out_};
  // dev_info_ has been moved from by now, so the model is read from the payload held in r.
  r.is_xi = device_model_from_dev_info(r.dev_info.payload) == DeviceModel::Xi;
  return r;
}

// --- Avr phase ----------------------------------------------------------------------

Started<AvrSequencer> AvrSequencer::create(bool skip_cal, WallClock wall) {
  return {AvrSequencer(skip_cal, wall), one(BusAddr::Avr, StatusPoll{false})};
}

TimeSync AvrSequencer::time_sync() const {
  const auto since = wall_().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Times before the epoch become 0 instead of wrapping to a large unsigned number.
  const auto epoch = secs < 0 ? 0u : static_cast<std::uint32_t>(secs);
  return TimeSync{epoch, 0, {0x00, 0x01}};
}

// With skip_cal_ the path is 0 to 6, then 8 and 12; otherwise it is 0 to 12 in order. Status and
// device info are each requested twice, and the second answer overwrites the first.
Actions AvrSequencer::feed(const Envelope& env, Instant now) {
  if (env.src != BusAddr::Avr) return {};
  const Message& m = env.message;
  if (state_ <= 1) {
    if (const auto* n = m.get_if<ConfigNack>(); n && acks(n->ack, 0x2A)) {
      // A refused poll is repeated 1 s after the first refusal. Further refusals within that
      // second don't delay it, since poll_retry_ is set only when empty.
      if (!poll_retry_) poll_retry_ = now + 1s;
      return {};
    }
  }
  switch (state_) {
    case 0:
    case 1:
      if (const auto* s = m.get_if<AvrStatus>()) {
        status_ = *s;
        poll_retry_.reset();
        // The old state value is tested and then raised, so the first status triggers a second
        // poll and the next one the DevInfoReq.
        if (state_++ == 0) return one(BusAddr::Avr, StatusPoll{false});
        return one(BusAddr::Avr, DevInfoReq{});
      }
      break;
    case 2:
    case 3:
      if (const auto* d = m.get_if<DevInfoResp>()) {
        dev_info_ = *d;
        if (state_++ == 2) return one(BusAddr::Avr, DevInfoReq{});
        return one(BusAddr::Avr, ParamReadReq{12});
      }
      break;
    case 4:
      if (m.is<ParamValue>()) {
        state_ = 5;
        return one(BusAddr::Avr, ParamReadReq{13});
      }
      break;
    case 5:
      if (m.is<ParamValue>()) {
        state_ = 6;
        return one(BusAddr::Avr, ConfigQuery{});
      }
      break;
    case 6:
      if (const auto* c = m.get_if<ConfigResp>()) {
        config_ = *c;
        // Set before the branch because both possible next states, 7 and 8, run against this
        // deadline.
        step_deadline_ = now + 2s;
        if (skip_cal_) {
          state_ = 8;
          return one(BusAddr::Avr, CalParamReq{});
        }
        state_ = 7;
        return one(BusAddr::Avr, CalDataReq{CalDataReq::encode_factory()});
      }
      break;
    case 7:
      if (const auto* c = m.get_if<CalDataResp>()) {
        cal_data_ = c->payload;
        step_deadline_ = now + 2s;
        state_ = 8;
        return one(BusAddr::Avr, CalParamReq{});
      }
      break;
    case 8:
      if (const auto* c = m.get_if<CalParamResp>()) {
        cal_params_ = c->payload;
        // From here on no time limit runs: states 9 to 11 wait for their replies however long they
        // take.
        step_deadline_.reset();
        if (skip_cal_) {
          state_ = 12;
          return {};
        }
        state_ = 9;
        return one(BusAddr::Avr, AvrConfigQuery{});
      }
      break;
    case 9:
      if (const auto* c = m.get_if<AvrConfigResp>()) {
        avr_config_ = c->payload;
        state_ = 10;
        return one(BusAddr::Avr, ParamReadReq{100});
      }
      break;
    case 10:
      if (m.is<ParamValue>()) {
        state_ = 11;
        return one(BusAddr::Avr, time_sync());
      }
      break;
    case 11:
      if (m.is<TimeSync>()) state_ = 12;
      break;
    default: break;
  }
  return {};
}

Actions AvrSequencer::check_timers(Instant now) {
  // The two timers don't overlap: poll_retry_ belongs to states 0 and 1, step_deadline_ to states
  // 7 and 8.
  if (reached(poll_retry_, now)) {
    poll_retry_.reset();
    return one(BusAddr::Avr, StatusPoll{false});
  }
  if (!reached(step_deadline_, now)) return {};
  step_deadline_.reset();
  // A silent calibration step is passed over instead of failing the phase. With no answers at all,
  // state 7 ends after 2 s by sending CalParamReq, and state 8 ends 2 s after that, leaving
  // cal_data_ and cal_params_ unfilled.
  if (state_ == 7) {
    step_deadline_ = now + 2s;
    state_ = 8;
    return one(BusAddr::Avr, CalParamReq{});
  }
  if (state_ == 8) {
    if (skip_cal_) {
      state_ = 12;
      return {};
    }
    state_ = 9;
    return one(BusAddr::Avr, AvrConfigQuery{});
  }
  return {};
}

std::expected<AvrSync, SeqFault> AvrSequencer::into_result() && {
  // Calibration data and the Avr config aren't required, since a timeout or skip_cal_ can leave
  // them unfilled.
  if (!status_ || !dev_info_ || !config_) {
    return std::unexpected(SeqFault{"avr handshake result taken before the phase completed"});
  }
  return AvrSync{std::move(*dev_info_), std::move(cal_data_), std::move(cal_params_), std::move(avr_config_),
                 *status_, *config_};
}

// --- Pi phase -------------------------------------------------------------------------

Started<PiSequencer> PiSequencer::create() { return {PiSequencer(), one(BusAddr::Pi, StatusPoll{true})}; }

// Strict request and reply without timers, so a missing answer keeps the sequencer where it is.
// The first CamConfig and the first NetConfigResp only move it on; the second of each is stored.
Actions PiSequencer::feed(const Envelope& env, Instant) {
  if (env.src != BusAddr::Pi) return {};
  const Message& m = env.message;
  switch (step_) {
    case PiStep::Status:
      if (m.is<PiStatus>()) {
        step_ = PiStep::DevInfo;
        return one(BusAddr::Pi, DevInfoReq{});
      }
      break;
    case PiStep::DevInfo:
      if (const auto* d = m.get_if<DevInfoResp>()) {
        dev_info_ = *d;
        step_ = PiStep::Param10;
        return one(BusAddr::Pi, ParamReadReq{10});
      }
      break;
    case PiStep::Param10:
      if (m.is<ParamValue>()) {
        step_ = PiStep::CamConfig1;
        return one(BusAddr::Pi, CamConfigReq{});
      }
      break;
    case PiStep::CamConfig1:
      if (m.is<CamConfig>()) {
        step_ = PiStep::CamConfig2;
        return one(BusAddr::Pi, CamConfigReq{});
      }
      break;
    case PiStep::CamConfig2:
      if (const auto* c = m.get_if<CamConfig>()) {
        cam_config_ = *c;
        step_ = PiStep::NetConfig0;
        return one(BusAddr::Pi, NetConfigReq{0});
      }
      break;
    case PiStep::NetConfig0:
      if (m.is<NetConfigResp>()) {
        step_ = PiStep::NetConfig1;
        return one(BusAddr::Pi, NetConfigReq{1});
      }
      break;
    case PiStep::NetConfig1:
      if (const auto* n = m.get_if<NetConfigResp>()) {
        const std::string_view t = n->text;
        const auto nul = t.find('\0');
        // The text is split at the first NUL: "ab", NUL, "cd" gives "ab" and "cd". Without a NUL,
        // substr(0, npos) puts the whole text in the first part and the second is empty.
        net_text_1_ = std::string(t.substr(0, nul));
        net_text_2_ = nul == std::string_view::npos ? std::string() : std::string(t.substr(nul + 1));
        position_ = 0;
        step_ = PiStep::ReadParams;
        return one(BusAddr::Pi, ParamReadReq{kReadList[0]});
      }
      break;
    case PiStep::ReadParams:
      if (m.is<ParamValue>()) {
        // position_ counts answered reads. Element 0 was requested on entering this step, so
        // kReadList must not be empty, and the answer to its last element ends the phase.
        ++position_;
        if (position_ < kReadList.size()) return one(BusAddr::Pi, ParamReadReq{kReadList[position_]});
        step_ = PiStep::Done;
      }
      break;
    case PiStep::Done: break;
  }
  return {};
}

std::expected<PiSync, SeqFault> PiSequencer::into_result() && {
  if (!dev_info_ || !cam_config_) {
    return std::unexpected(SeqFault{"pi handshake result taken before the phase completed"});
  }
  return PiSync{std::move(*dev_info_), std::move(net_text_1_), std::move(net_text_2_), *cam_config_};
}

// --- Arm and disarm ----------------------------------------------------------------------

Started<ArmSequencer> ArmSequencer::create(bool no_pi) {
  return {ArmSequencer(!no_pi), one(BusAddr::Dsp, StatusPoll{false})};
}

// States run 2, 3, 4, then 0 with a Pi or 1 without, then kDone. State 0 still waits for a
// PiStatus, while state 1 waits just for the armed text.
Actions ArmSequencer::feed(const Envelope& env, Instant) {
  const Message& m = env.message;
  switch (state_) {
    case 2:
      if (from<DspStatus>(env, BusAddr::Dsp)) {
        state_ = 3;
        return one(BusAddr::Avr, StatusPoll{false});
      }
      break;
    case 3:
      if (from<AvrStatus>(env, BusAddr::Avr)) {
        state_ = 4;
        return one(BusAddr::Avr, AvrConfigCmd{1});
      }
      break;
    case 4:
      if (from<ConfigAck>(env, BusAddr::Avr)) {
        // Cleared so that the armed text has to come after this acknowledgement.
        armed_seen_ = false;
        if (has_pi_) {
          state_ = 0;
          return one(BusAddr::Pi, StatusPoll{true});
        }
        state_ = 1;
      } else if (from<ConfigNack>(env, BusAddr::Avr)) {
        // A refusal goes back to the Dsp poll and repeats the whole round. Nothing here limits the
        // number of rounds.
        state_ = 2;
        return one(BusAddr::Dsp, StatusPoll{false});
      }
      break;
    case 0:
    case 1:
      if (m.is<PiStatus>()) {
        state_ = 1;
      } else if (is_armed_text(env)) {
        armed_seen_ = true;
      } else {
        break;
      }
      // The two signals may come in either order. Armed text in state 0 is remembered, and the
      // later PiStatus sets state 1 and finishes in the same call.
      if (state_ == 1 && armed_seen_) state_ = kDone;
      break;
    default: break;
  }
  return {};
}

Started<DisarmSequencer> DisarmSequencer::create() {
  return {DisarmSequencer(), one(BusAddr::Avr, AvrConfigCmd{0})};
}

// One message moves at most one step, so the ModeAck that ends state 1 can't also satisfy state 2;
// a second ModeAck or a "System State" text is needed.
Actions DisarmSequencer::feed(const Envelope& env, Instant) {
  const bool mode_ack = env.message.is<ModeAck>();
  switch (state_) {
    case 0:
      if (from<ConfigAck>(env, BusAddr::Avr)) state_ = 1;
      break;
    case 1:
      if (mode_ack || text_has(env, "ARMED CANCELLED")) state_ = 2;
      break;
    case 2:
      if (mode_ack || text_has(env, "System State")) state_ = 3;
      break;
    default: break;
  }
  return {};
}

// --- Shot completion ------------------------------------------------------------------------

Started<ShotSequencer> ShotSequencer::with_data(ShotData data) {
  // Both ShotProcessed messages go out in the first batch, with no reply awaited between them.
  Actions first;
  first.push_back(to(BusAddr::Avr, ShotProcessed{}));
  first.push_back(to(BusAddr::Avr, ShotProcessed{}));
  return {ShotSequencer(std::move(data)), std::move(first)};
}

// State 0 gathers records until the idle text, 1 waits for a ClubResult after ShotIdle was sent, 2
// for the acknowledgement of re-arming, and 3 for the armed text.
Actions ShotSequencer::feed(const Envelope& env, Instant now) {
  const Message& m = env.message;
  switch (state_) {
    case 0:
      if (const auto* f = m.get_if<FlightResult>()) {
        data_.flight = *f;
        latest_ = *f;
        // The 3 s run from the first FlightResult. A second one at 1 s replaces the data but
        // leaves the deadline at 3 s.
        if (!deadline_) deadline_ = now + 3s;
      } else if (const auto* c = m.get_if<ClubResult>()) {
        data_.club = *c;
        latest_ = *c;
      } else if (const auto* s = m.get_if<SpinResult>()) {
        data_.spin = *s;
        latest_ = *s;
      } else if (const auto* p = m.get_if<SpeedProfile>()) {
        // Profile and point data are stored without touching latest_, which follows flight, club
        // and spin results alone.
        data_.speed_profile = *p;
      } else if (const auto* d = m.get_if<PrcData>()) {
        data_.prc.push_back(*d);
      } else if (const auto* cp = m.get_if<ClubPrc>()) {
        data_.club_prc.push_back(cp->points);
      } else if (const auto* t = m.get_if<ShotText>(); t && t->is_idle()) {
        state_ = 1;
        return one(BusAddr::Avr, ShotIdle{});
      }
      break;
    case 1:
      if (m.is<ClubResult>()) {
        state_ = 2;
        return one(BusAddr::Avr, AvrConfigCmd{1});
      }
      break;
    case 2:
      if (from<ConfigAck>(env, BusAddr::Avr)) state_ = 3;
      break;
    case 3:
      if (is_armed_text(env)) state_ = kDone;
      break;
    default: break;
  }
  return {};
}

Actions ShotSequencer::check_timers(Instant now) {
  // Only state 0 is limited in time, and only once a FlightResult has set the deadline. On expiry
  // the ShotIdle exchange is skipped and re-arming starts directly. deadline_ stays set, but the
  // state test keeps it from firing again.
  if (state_ != 0 || !reached(deadline_, now)) return {};
  state_ = 2;
  return one(BusAddr::Avr, AvrConfigCmd{1});
}

// --- Xi configuration ------------------------------------------------------------------------

std::vector<XiConfigSequencer::Step> XiConfigSequencer::mode_steps(std::uint8_t mode, bool short_game) {
  // These ten steps are the whole of a mode change and also the tail of connect. The list is sent
  // as written, repeated commands included, so the order here is the order on the wire.
  const std::int32_t s = short_game ? 2 : 1;
  const XiReply ack = XiReply::ack();
  return {
      {int24_param(8, 1), ack},          {AvrConfigCmd{0}, ack},
      {int24_param(22, s), ack},         {float40_param(32, 0.0), ack},
      {int24_param(7, 21576), ack},      {ModeSet{mode}, XiReply::mode_set_echo()},
      {AvrConfigCmd{0}, ack},            {float40_param(40, 1.0), ack},
      {int24_param(22, s), ack},         {float40_param(32, 0.0), ack},
  };
}

Started<XiConfigSequencer> XiConfigSequencer::connect(const XiSettings& x) {
  const std::int32_t s = x.short_game ? 2 : 1;
  const XiReply ack = XiReply::ack();
  std::vector<Step> steps{
      {int24_param(1, 0), ack},
      {ModeSet{8}, XiReply::mode_set_echo()},
      {ParamReadReq{2}, XiReply::param_echo(2)},
      {RadarCal{x.range_mm, x.height_mm}, XiReply::radar_cal_echo()},
      {int24_param(8, 1), ack},
      {int24_param(7, 5131), ack},
      {int24_param(22, s), ack},
      {int24_param(37, 0), ack},
      {int24_param(7, 21576), ack},
      {int24_param(2, 3), ack},
      {int24_param(20, 2), ack},
      {float40_param(39, 30.0), ack},
      {float40_param(40, 1.0), ack},
      {int24_param(7, 21576), ack},
      {ModeSet{x.mode}, XiReply::mode_set_echo()},
      {AvrConfigCmd{0}, ack},
      {float40_param(40, 1.0), ack},
  };
  // Appends the ten shared steps to the 17 above, which makes 27 in all.
  for (auto& step : mode_steps(x.mode, x.short_game)) steps.push_back(std::move(step));
  XiConfigSequencer seq(std::move(steps));
  // Must run before seq is moved into the result, since it reads steps_.
  Actions first = seq.send_current();
  return {std::move(seq), std::move(first)};
}

Started<XiConfigSequencer> XiConfigSequencer::mode_change(const XiSettings& x) {
  XiConfigSequencer seq(mode_steps(x.mode, x.short_game));
  Actions first = seq.send_current();
  return {std::move(seq), std::move(first)};
}

Actions XiConfigSequencer::send_current() const {
  if (is_done()) return {};
  return one(BusAddr::Avr, steps_[index_].command);
}

Actions XiConfigSequencer::feed(const Envelope& env, Instant) {
  if (is_done() || env.src != BusAddr::Avr) return {};
  // Steps go out one at a time because a ConfigAck names a command code and no parameter id. The
  // acknowledgements of two parameter writes look alike, so only the current step tells which one
  // is meant.
  const Step& step = steps_[index_];
  const std::uint8_t code = step.command.type_id();
  const Message& m = env.message;
  bool advance = false;
  switch (step.reply.kind) {
    case XiReply::Kind::Ack: {
      const auto* a = m.get_if<ConfigAck>();
      advance = a && acks(*a, code);
      break;
    }
    case XiReply::Kind::ModeSetEcho: advance = m.is<ModeSet>(); break;
    case XiReply::Kind::RadarCalEcho: advance = m.is<RadarCal>(); break;
    case XiReply::Kind::ParamEcho: {
      const auto* p = m.get_if<ParamValue>();
      advance = p && p->param_id == step.reply.param_id;
      break;
    }
  }
  // A refusal of the current command counts as an answer for every reply kind. refused_ keeps the
  // latest one, and the sequence goes on with the next step.
  if (const auto* n = m.get_if<ConfigNack>(); n && acks(n->ack, code)) {
    refused_ = env;
    advance = true;
  }
  if (!advance) return {};
  ++index_;
  return send_current();
}

// --- Mevo configuration ------------------------------------------------------------------------

Started<AvrConfigSequencer> AvrConfigSequencer::create(AvrSettings settings) {
  return {AvrConfigSequencer(std::move(settings)), one(BusAddr::Avr, AvrConfigCmd{0})};
}

// An AvrConfigCmd{0} follows each parameter, the mode and the radar calibration. Three parameters
// plus calibration make 1 + 3*2 + 2 + 2 = 11 commands; no parameters and no calibration make 3.
// Any ConfigAck from the Avr counts, whatever code it carries, and a refusal doesn't advance.
Actions AvrConfigSequencer::feed(const Envelope& env, Instant) {
  if (env.src != BusAddr::Avr) return {};
  const Message& m = env.message;
  const bool ack = m.is<ConfigAck>();
  // Shared by states 0 and 2, which must set position_ to the next parameter first. At the end of
  // the list, or at once for an empty one, it goes on to the mode.
  const auto param_or_mode = [&]() {
    if (position_ < settings_.params.size()) {
      state_ = 1;
      return one(BusAddr::Avr, settings_.params[position_]);
    }
    state_ = 3;
    return one(BusAddr::Avr, ModeSet{settings_.mode});
  };
  switch (state_) {
    case 0:
      if (ack) {
        position_ = 0;
        return param_or_mode();
      }
      break;
    case 1:
      if (ack) {
        state_ = 2;
        return one(BusAddr::Avr, AvrConfigCmd{0});
      }
      break;
    case 2:
      if (ack) {
        ++position_;
        return param_or_mode();
      }
      break;
    case 3:
      if (m.is<ModeSet>()) {
        state_ = 4;
        return one(BusAddr::Avr, AvrConfigCmd{0});
      }
      break;
    case 4:
      if (ack) {
        if (settings_.radar_cal) {
          state_ = 5;
          return one(BusAddr::Avr, *settings_.radar_cal);
        }
        state_ = kDone;
      }
      break;
    case 5:
      if (m.is<RadarCal>()) {
        state_ = 6;
        return one(BusAddr::Avr, AvrConfigCmd{0});
      }
      break;
    case 6:
      if (ack) state_ = kDone;
      break;
    default: break;
  }
  return {};
}

// --- Camera configuration ------------------------------------------------------------------------

Started<CameraConfigSequencer> CameraConfigSequencer::create(const CamConfig& config) {
  CameraConfigSequencer seq;
  // Either raw_camera_mode 7 or exactly 1640 by 1232 counts as fusion; one matching dimension
  // isn't enough.
  seq.fusion_ = config.raw_camera_mode == 7 || (config.resolution_width == 1640 && config.resolution_height == 1232);
  Actions first = seq.send(0, config);
  return {std::move(seq), std::move(first)};
}

Actions CameraConfigSequencer::send(int next, Command command) {
  state_ = next;
  // Read before the command is moved from on the next line. It is masked to 7 bits because feed
  // compares it with acked_cmd directly and not through acks.
  last_type_ = command.type_id() & 0x7F;
  return one(BusAddr::Pi, std::move(command));
}

Actions CameraConfigSequencer::feed(const Envelope& env, Instant) {
  if (refused_ || env.src != BusAddr::Pi) return {};
  const Message& m = env.message;
  // A refusal of the last command stops the sequence for good. state_ stays at the refused step,
  // so step_name can still tell where it stopped.
  if (const auto* n = m.get_if<ConfigNack>(); n && n->ack.acked_cmd == last_type_ && state_ != kDone) {
    refused_envelope_ = env;
    refused_ = true;
    return {};
  }
  // Unlike refusals, acknowledgements aren't matched to a command code.
  const bool ack = m.is<ConfigAck>();
  switch (state_) {
    case 0:
      if (ack) return send(1, CamConfigReq{});
      break;
    case 1:
      if (m.is<CamConfig>()) return send(2, CamState{1});
      break;
    case 2:
      if (ack) return send(3, int24_param(2, 10));
      break;
    case 3:
      if (ack) state_ = kDone;
      break;
    default: break;
  }
  return {};
}

std::string_view CameraConfigSequencer::step_name() const {
  switch (state_) {
    case 0: return "camera config ack";
    case 1: return "camera config readback";
    case 2: return "camera start ack";
    case 3: return "camera parameter ack";
    default: return "done";
  }
}

// --- Keep-alive ------------------------------------------------------------------------------------

Actions keepalive_polls(bool no_pi) {
  Actions a;
  a.push_back(to(BusAddr::Dsp, StatusPoll{false}));
  a.push_back(to(BusAddr::Avr, StatusPoll{false}));
  if (!no_pi) a.push_back(to(BusAddr::Pi, StatusPoll{true}));
  return a;
}

Started<KeepaliveSequencer> KeepaliveSequencer::create(bool no_pi) {
  return {KeepaliveSequencer(no_pi), keepalive_polls(no_pi)};
}

// The flags are only ever set, so replies may come in any order and repeats do no harm. A status
// from the wrong address doesn't count.
Actions KeepaliveSequencer::feed(const Envelope& env, Instant) {
  if (from<DspStatus>(env, BusAddr::Dsp)) dsp_seen_ = true;
  if (from<AvrStatus>(env, BusAddr::Avr)) avr_seen_ = true;
  if (from<PiStatus>(env, BusAddr::Pi)) pi_seen_ = true;
  return {};
}

}  // namespace morvel::seq
