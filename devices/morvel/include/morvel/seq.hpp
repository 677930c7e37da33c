#pragma once
// The radar's multi-message exchanges, each a state machine that does no
// input or output of its own. A sequencer is fed every received envelope
// (with the current monotonic time) while its operation runs and answers
// with the commands to send next, each with its destination; the client
// sends them in order and reads completion from the sequencer's state. Three
// sequencers also carry deadlines that the client checks on every poll
// (check_timers).
//
// A state waits for one message (sometimes two); anything else leaves it
// unchanged and sends nothing. Nothing is queued: a message that arrives
// before its state is reached is lost. A completed sequencer ignores every
// further envelope.

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "morvel/addr.hpp"
#include "morvel/conn.hpp"
#include "morvel/protocol.hpp"

namespace morvel::seq {

using Instant = std::chrono::steady_clock::time_point;
using protocol::Command;

// One command to send, to one processor.
struct Action {
  Command command;
  BusAddr dest = BusAddr::Dsp;
  bool operator==(const Action&) const = default;
};
using Actions = std::vector<Action>;

// What every sequencer implements.
template <class S>
concept Sequence = requires(S& s, const Envelope& env, Instant now) {
  { s.feed(env, now) } -> std::same_as<Actions>;
};

// A new sequencer and the actions it starts with.
template <class S>
struct Started {
  S sequencer;
  Actions actions;
};

// A result taken from a sequencer that has not completed: a fault of the
// program, never of the device. The text is fixed.
struct SeqFault {
  std::string_view message;
  bool operator==(const SeqFault&) const = default;
};

// Sends an action's command to its destination.
template <class Stream>
std::expected<void, ConnError> send_action(BinaryConnection<Stream>& conn, const Action& action) {
  return conn.send(action.command, action.dest);
}

// --- Configuration records ---------------------------------------------------

// The values of a Mevo or Mevo+ configuration.
struct MevoSettings {
  std::uint8_t ball_type = 0;     // parameter 6, INT24
  double track_fraction = 0;      // parameter 15, FLOAT40
  double tee_height_m = 0;        // parameter 38, FLOAT40
  std::uint16_t range_mm = 0;     // RadarCal
  std::uint8_t height_mm = 0;     // RadarCal
  std::uint8_t mode = 0;          // ModeSet

  // The parameter writes, in the order 6, 15, 38.
  std::vector<protocol::ParamValue> params() const;
  bool operator==(const MevoSettings&) const = default;
};

// What AvrConfigSequencer sends.
struct AvrSettings {
  std::vector<protocol::ParamValue> params;
  std::optional<protocol::RadarCal> radar_cal;
  std::uint8_t mode = 0;

  // The three parameter writes, the calibration (always present) and the
  // mode.
  static AvrSettings from(const MevoSettings& mevo);
  bool operator==(const AvrSettings&) const = default;
};

// What an Xi configuration sends.
struct XiSettings {
  std::uint16_t range_mm = 0;
  std::uint8_t height_mm = 0;
  std::uint8_t mode = 0;
  bool short_game = false;  // parameter 22: 2 when set, 1 when clear
  bool operator==(const XiSettings&) const = default;
};

// --- Results -------------------------------------------------------------------

struct DspSync {
  protocol::DevInfoResp dev_info;
  std::array<protocol::ProdInfoResp, 3> prod_info;  // items 0, 8, 9
  protocol::DspStatus status;                        // the first one received
  std::optional<protocol::DspQueryResp> query;       // absent when refused or unanswered
  protocol::ConfigResp config;
  bool is_xi = false;               // the device information holds "FS Xi"
  bool xi_param_timed_out = false;  // the Xi parameter write got no answer in time
  bool operator==(const DspSync&) const = default;
};

struct AvrSync {
  protocol::DevInfoResp dev_info;  // the second one received
  std::optional<Bytes> cal_data;
  std::optional<Bytes> cal_params;
  std::optional<Bytes> avr_config;
  protocol::AvrStatus status;  // the second one received
  protocol::ConfigResp config;
  bool operator==(const AvrSync&) const = default;
};

struct PiSync {
  protocol::DevInfoResp dev_info;
  std::string net_text_1;
  std::string net_text_2;
  protocol::CamConfig cam_config;  // the second one received
  bool operator==(const PiSync&) const = default;
};

// The radar's record of one shot. A later message of a kind replaces the
// earlier one in an optional field; the lists keep arrival order.
struct ShotData {
  std::optional<protocol::FlightResult> flight;
  std::optional<protocol::ClubResult> club;
  std::optional<protocol::SpinResult> spin;
  std::vector<protocol::PrcData> prc;
  std::vector<std::vector<protocol::ClubPrcPoint>> club_prc;
  std::optional<protocol::SpeedProfile> speed_profile;
  bool operator==(const ShotData&) const = default;
};

// --- Handshake ------------------------------------------------------------------

// The DSP phase: status, query (given up after 2 s or on a refusal), device
// information, product information 0, 8 and 9, configuration and, for an
// Xi, the parameter-1 write (given up after 2 s). Done in state 8.
class DspSequencer {
 public:
  static constexpr int kDone = 8;

  static Started<DspSequencer> create();
  Actions feed(const Envelope& env, Instant now);
  Actions check_timers(Instant now);
  // The refused Xi parameter write, moved out.
  std::optional<Envelope> take_refused() { return std::exchange(refused_, std::nullopt); }
  std::expected<DspSync, SeqFault> into_result() &&;

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }
  std::optional<Instant> deadline() const { return deadline_; }

 private:
  DspSequencer() = default;
  int state_ = 0;
  std::optional<protocol::DspStatus> status_;
  std::optional<protocol::DspQueryResp> query_;
  std::optional<protocol::DevInfoResp> dev_info_;
  std::vector<protocol::ProdInfoResp> prod_info_;
  std::optional<protocol::ConfigResp> config_;
  std::optional<Instant> deadline_;
  std::optional<Envelope> refused_;
  bool xi_param_timed_out_ = false;
};

// The Avr phase: two status polls (a refused poll is retried after 1 s), two
// device-information reads, parameters 12 and 13, configuration,
// calibration data and parameters (2 s each), and unless `skip_cal` the AVR
// configuration, parameter 100 and the clock. Done in state 12.
class AvrSequencer {
 public:
  static constexpr int kDone = 12;
  using WallClock = std::chrono::system_clock::time_point (*)();

  // `wall` gives the time sent to the device's clock.
  static Started<AvrSequencer> create(bool skip_cal, WallClock wall = &std::chrono::system_clock::now);
  Actions feed(const Envelope& env, Instant now);
  Actions check_timers(Instant now);
  std::expected<AvrSync, SeqFault> into_result() &&;

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }

 private:
  AvrSequencer(bool skip_cal, WallClock wall) : skip_cal_(skip_cal), wall_(wall) {}
  protocol::TimeSync time_sync() const;

  int state_ = 0;
  bool skip_cal_ = false;
  WallClock wall_;
  std::optional<protocol::AvrStatus> status_;
  std::optional<protocol::DevInfoResp> dev_info_;
  std::optional<protocol::ConfigResp> config_;
  std::optional<Bytes> cal_data_, cal_params_, avr_config_;
  std::optional<Instant> step_deadline_;
  std::optional<Instant> poll_retry_;
};

// The Pi phase's states.
enum class PiStep : std::uint8_t {
  Status = 0,       // waits for the status
  DevInfo = 1,      // device information
  Param10 = 2,      // parameter 10
  CamConfig1 = 3,   // the first camera configuration (dropped)
  CamConfig2 = 4,   // the second (kept)
  NetConfig0 = 5,   // network item 0 (dropped)
  NetConfig1 = 6,   // network item 1 (kept)
  ReadParams = 7,   // parameters 1, 7, 8, 9, 6, 11, 3, 4, 5
  Done = 8,
};

// The Pi phase: status, device information, parameter 10, the camera
// configuration twice, network items 0 and 1, then nine parameter reads. No
// timer.
class PiSequencer {
 public:
  static constexpr int kDone = 8;
  static constexpr std::array<std::uint8_t, 9> kReadList{1, 7, 8, 9, 6, 11, 3, 4, 5};

  static Started<PiSequencer> create();
  Actions feed(const Envelope& env, Instant now);
  std::expected<PiSync, SeqFault> into_result() &&;

  int state() const { return static_cast<int>(step_); }
  PiStep step() const { return step_; }
  bool is_done() const { return step_ == PiStep::Done; }

 private:
  PiSequencer() = default;
  PiStep step_ = PiStep::Status;
  std::size_t position_ = 0;
  std::optional<protocol::DevInfoResp> dev_info_;
  std::string net_text_1_, net_text_2_;
  std::optional<protocol::CamConfig> cam_config_;
};

// --- Arming -----------------------------------------------------------------------

// Arms the radar: DSP status, AVR status, arm command, then (with a Pi) the
// Pi's status and an armed text in either order. A refusal of the arm
// command starts over. Done in state 6.
class ArmSequencer {
 public:
  static constexpr int kDone = 6;

  static Started<ArmSequencer> create(bool no_pi);
  Actions feed(const Envelope& env, Instant now);

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }

 private:
  explicit ArmSequencer(bool has_pi) : has_pi_(has_pi) {}
  int state_ = 2;
  bool armed_seen_ = false;
  bool has_pi_ = true;
};

// Disarms the radar: the AVR's acknowledgement, then two further signs
// (mode acknowledgements or the cancel and state texts). Done in state 3.
class DisarmSequencer {
 public:
  static constexpr int kDone = 3;

  static Started<DisarmSequencer> create();
  Actions feed(const Envelope& env, Instant now);

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }

 private:
  DisarmSequencer() = default;
  int state_ = 0;
};

// Completes a shot: collects results until "IDLE" (at most 3 s after the
// first flight result), reads the club result, re-arms. Done in state 4.
class ShotSequencer {
 public:
  static constexpr int kDone = 4;
  using Latest = std::variant<protocol::FlightResult, protocol::ClubResult, protocol::SpinResult>;

  static Started<ShotSequencer> with_data(ShotData data);
  Actions feed(const Envelope& env, Instant now);
  Actions check_timers(Instant now);
  // The flight, club or spin result of the last feed, moved out.
  std::optional<Latest> take_latest() { return std::exchange(latest_, std::nullopt); }

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }
  const ShotData& data() const { return data_; }
  ShotData into_data() && { return std::move(data_); }

 private:
  explicit ShotSequencer(ShotData data) : data_(std::move(data)) {}
  ShotData data_;
  int state_ = 0;
  std::optional<Instant> deadline_;
  std::optional<Latest> latest_;
};

// --- Configuration ------------------------------------------------------------------

// The answer that completes one Xi configuration step.
struct XiReply {
  enum class Kind : std::uint8_t { Ack, ModeSetEcho, RadarCalEcho, ParamEcho };
  Kind kind = Kind::Ack;
  std::uint8_t param_id = 0;  // for ParamEcho

  static XiReply ack() { return {Kind::Ack, 0}; }
  static XiReply mode_set_echo() { return {Kind::ModeSetEcho, 0}; }
  static XiReply radar_cal_echo() { return {Kind::RadarCalEcho, 0}; }
  static XiReply param_echo(std::uint8_t id) { return {Kind::ParamEcho, id}; }
  bool operator==(const XiReply&) const = default;
};

// Configures an Xi one step at a time; a refused step is kept for the
// client and the configuration goes on. Done when every step is.
class XiConfigSequencer {
 public:
  struct Step {
    Command command;
    XiReply reply;
    bool operator==(const Step&) const = default;
  };

  // The 17 connection steps and the 10 mode steps.
  static Started<XiConfigSequencer> connect(const XiSettings& settings);
  // The 10 mode steps.
  static Started<XiConfigSequencer> mode_change(const XiSettings& settings);
  static std::vector<Step> mode_steps(std::uint8_t mode, bool short_game);

  Actions feed(const Envelope& env, Instant now);
  // The current step's command to the Avr; nothing once every step is done.
  Actions send_current() const;
  std::optional<Envelope> take_refused() { return std::exchange(refused_, std::nullopt); }

  const std::vector<Step>& steps() const { return steps_; }
  std::size_t index() const { return index_; }
  bool is_done() const { return index_ >= steps_.size(); }

 private:
  explicit XiConfigSequencer(std::vector<Step> steps) : steps_(std::move(steps)) {}
  std::vector<Step> steps_;
  std::size_t index_ = 0;
  std::optional<Envelope> refused_;
};

// Configures a Mevo or Mevo+: each parameter write, the mode and the
// calibration, each followed by a configuration command 0, each step
// waiting for the previous one's acknowledgement or echo. Done in state 7.
class AvrConfigSequencer {
 public:
  static constexpr int kDone = 7;

  static Started<AvrConfigSequencer> create(AvrSettings settings);
  Actions feed(const Envelope& env, Instant now);

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }

 private:
  explicit AvrConfigSequencer(AvrSettings settings) : settings_(std::move(settings)) {}
  int state_ = 0;
  std::size_t position_ = 0;
  AvrSettings settings_;
};

// Configures the Pi's camera: the configuration, its read-back, the camera
// start and one parameter write. A refusal of the command last sent stops
// it (refused()). Done in state 4.
class CameraConfigSequencer {
 public:
  static constexpr int kDone = 4;

  static Started<CameraConfigSequencer> create(const protocol::CamConfig& config);
  Actions feed(const Envelope& env, Instant now);
  // Goes to `next`, notes the command's masked type code and gives the
  // action that sends it to the Pi.
  Actions send(int next, Command command);
  std::optional<Envelope> take_refused() { return std::exchange(refused_envelope_, std::nullopt); }

  int state() const { return state_; }
  bool is_done() const { return state_ == kDone; }
  bool refused() const { return refused_; }
  bool fusion() const { return fusion_; }
  // What the sequencer waits for, as the client names it when it gives up.
  std::string_view step_name() const;

 private:
  CameraConfigSequencer() = default;
  int state_ = 0;
  std::uint8_t last_type_ = 0;
  bool fusion_ = false;
  bool refused_ = false;
  std::optional<Envelope> refused_envelope_;
};

// --- Keep-alive -------------------------------------------------------------------------

// StatusPoll (flag clear) to the Dsp and the Avr and, unless `no_pi`,
// StatusPoll (flag set) to the Pi.
Actions keepalive_polls(bool no_pi);

// One keep-alive round: done once every processor polled has answered.
class KeepaliveSequencer {
 public:
  static Started<KeepaliveSequencer> create(bool no_pi);
  Actions feed(const Envelope& env, Instant now);

  bool dsp_seen() const { return dsp_seen_; }
  bool avr_seen() const { return avr_seen_; }
  bool pi_seen() const { return pi_seen_; }
  bool is_done() const { return dsp_seen_ && avr_seen_ && pi_seen_; }

 private:
  explicit KeepaliveSequencer(bool pi_seen) : pi_seen_(pi_seen) {}
  bool dsp_seen_ = false;
  bool avr_seen_ = false;
  bool pi_seen_ = false;
};

}  // namespace morvel::seq
