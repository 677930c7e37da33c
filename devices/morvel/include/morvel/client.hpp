#pragma once
// The radar protocol engine. BinaryClient owns the connection to the radar,
// keeps a queue of operations and runs one at a time by feeding its
// sequencer, watches the operation's deadline, polls the radar with
// keep-alive status rounds while it is armed and follows a shot from its
// ball trigger to its completion.
//
// It never blocks and owns no thread: the owner calls poll_at with the
// current monotonic instant in a loop; each call handles at most one
// received message and returns at most one event. After any error the owner
// drops the client.

#include <chrono>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "morvel/conn.hpp"
#include "morvel/protocol.hpp"
#include "morvel/seq.hpp"
#include "skelder/net.hpp"

namespace morvel::client {

using seq::Instant;
using Connection = BinaryConnection<skelder::net::TcpStream>;

// --- Operations waiting in the queue ------------------------------------------

namespace op {
struct Handshake {
  bool operator==(const Handshake&) const = default;
};
struct ConfigureAvr {
  seq::AvrSettings settings;
  bool operator==(const ConfigureAvr&) const = default;
};
struct ConfigureXi {
  seq::XiSettings settings;
  bool operator==(const ConfigureXi&) const = default;
};
struct ConfigureCamera {
  protocol::CamConfig config;
  bool operator==(const ConfigureCamera&) const = default;
};
struct Arm {
  bool operator==(const Arm&) const = default;
};
struct Keepalive {
  bool operator==(const Keepalive&) const = default;
};
}  // namespace op

using QueuedOp =
    std::variant<op::Handshake, op::ConfigureAvr, op::ConfigureXi, op::ConfigureCamera, op::Arm, op::Keepalive>;

// --- Events ---------------------------------------------------------------------

struct HandshakeOutcome {
  seq::DspSync dsp;
  seq::AvrSync avr;
  std::optional<seq::PiSync> pi;  // absent for an Xi
  bool is_xi = false;
  bool operator==(const HandshakeOutcome&) const = default;
};

// The last status of each processor seen since the client was made.
struct StatusSnapshot {
  std::optional<protocol::AvrStatus> avr;
  std::optional<protocol::PiStatus> pi;
  std::optional<protocol::DspStatus> dsp;
  bool operator==(const StatusSnapshot&) const = default;
};

enum class ShotPartKind : std::uint8_t { Flight, FlightV1, Club, Spin };

namespace event {
struct Handshake {
  HandshakeOutcome outcome;
  bool operator==(const Handshake&) const = default;
};
struct Disarmed {
  bool operator==(const Disarmed&) const = default;
};
struct Configured {
  bool operator==(const Configured&) const = default;
};
struct Armed {
  bool operator==(const Armed&) const = default;
};
struct Trigger {
  bool operator==(const Trigger&) const = default;
};
// One result of a shot as it arrives; the alternative's index is its kind.
struct ShotPart {
  std::variant<protocol::FlightResult, protocol::FlightResultV1, protocol::ClubResult, protocol::SpinResult> record;
  ShotPartKind kind() const { return static_cast<ShotPartKind>(record.index()); }
  bool operator==(const ShotPart&) const = default;
};
struct ShotComplete {
  seq::ShotData data;
  bool operator==(const ShotComplete&) const = default;
};
struct Status {
  StatusSnapshot snapshot;
  bool operator==(const Status&) const = default;
};
// The radar refused a step that the sequence then skipped.
struct Refused {
  Envelope envelope;
  bool operator==(const Refused&) const = default;
};
// The camera configuration was abandoned: refused (with the refusal) or not
// answered in time (without one).
struct CameraGaveUp {
  std::optional<Envelope> refusal;
  std::string step;
  bool fusion = false;
  bool operator==(const CameraGaveUp&) const = default;
};
// A message that no operation took and that is no shot result.
struct Unclaimed {
  Envelope envelope;
  bool operator==(const Unclaimed&) const = default;
};
}  // namespace event

using BinaryEvent = std::variant<event::Handshake, event::Disarmed, event::Configured, event::Armed, event::Trigger,
                                 event::ShotPart, event::ShotComplete, event::Status, event::Refused,
                                 event::CameraGaveUp, event::Unclaimed>;

// --- The operation in progress ------------------------------------------------

namespace active {
struct Handshake {
  std::optional<seq::DspSync> dsp;
  std::optional<seq::AvrSync> avr;
  std::variant<seq::DspSequencer, seq::AvrSequencer, seq::PiSequencer> phase;
};
struct Disarm {
  seq::DisarmSequencer s;
};
struct Configure {
  std::variant<seq::AvrConfigSequencer, seq::XiConfigSequencer, seq::CameraConfigSequencer> phase;
};
struct Arm {
  seq::ArmSequencer s;
};
struct Shot {
  seq::ShotSequencer s;
};
struct Keepalive {
  seq::KeepaliveSequencer s;
};
}  // namespace active

using ActiveOp =
    std::variant<active::Handshake, active::Disarm, active::Configure, active::Arm, active::Shot, active::Keepalive>;

// --- The client ------------------------------------------------------------------

class BinaryClient {
 public:
  using Result = std::expected<std::optional<BinaryEvent>, ConnError>;

  static constexpr std::chrono::seconds kDefaultKeepaliveInterval{1};
  static constexpr std::chrono::seconds kOpTimeout{30};
  static constexpr std::chrono::seconds kCameraTimeout{8};
  static constexpr std::chrono::seconds kKeepaliveTimeout{3};
  static constexpr std::chrono::seconds kShotWatchdog{30};

  // Takes the connection, turns no-delay on (a failure is ignored) and makes
  // the stream non-blocking (a failure is an Io error; the connection is
  // dropped).
  static std::expected<BinaryClient, ConnError> from_tcp(Connection conn);

  BinaryClient(BinaryClient&&) = default;
  BinaryClient& operator=(BinaryClient&&) = default;

  // Appends the handshake to the queue.
  void handshake() { enqueue(op::Handshake{}); }
  // Appends an operation to the back of the queue.
  void enqueue(QueuedOp op) { queue_.push_back(std::move(op)); }

  // One step: at most one received message handled, at most one event.
  Result poll_at(Instant now);

  // Whether the radar is believed armed.
  bool armed() const { return armed_; }
  bool in_shot() const { return in_shot_; }
  bool is_xi() const { return is_xi_; }
  bool handshake_done() const { return handshake_done_; }

  void set_keepalive_interval(std::chrono::nanoseconds d) { keepalive_interval_ = d; }
  std::chrono::nanoseconds keepalive_interval() const { return keepalive_interval_; }

  const Connection& connection() const { return conn_; }
  Connection& connection() { return conn_; }
  const std::deque<QueuedOp>& queue() const { return queue_; }
  const std::optional<ActiveOp>& active_op() const { return active_; }

 private:
  explicit BinaryClient(Connection conn) : conn_(std::move(conn)) {}

  enum class Outcome { Nothing, Event, PhaseComplete, OpComplete, CameraRefused };
  struct Fed {
    Outcome outcome = Outcome::Nothing;
    std::optional<BinaryEvent> event;
  };

  std::expected<void, ConnError> send(const seq::Actions& actions);
  std::expected<void, ConnError> start_op(QueuedOp op, Instant now);
  std::expected<Fed, ConnError> feed_active(const Envelope& env, Instant now);
  Result advance_phase(Instant now);
  BinaryEvent complete_handshake(HandshakeOutcome outcome);
  Result finish_op(Instant now);
  std::expected<void, ConnError> start_disarm();
  std::optional<BinaryEvent> give_up_camera();
  std::optional<BinaryEvent> take_refused();
  bool takes(const Envelope& env) const;
  Result unclaimed(Envelope env, Instant now);
  bool no_pi() const { return handshake_done_ && is_xi_; }

  std::optional<protocol::AvrStatus> avr_status_;
  std::optional<protocol::PiStatus> pi_status_;
  std::optional<protocol::DspStatus> dsp_status_;
  seq::ShotData shot_;
  Connection conn_;
  std::deque<QueuedOp> queue_;
  bool handshake_done_ = false;
  bool is_xi_ = false;
  std::optional<ActiveOp> active_;
  std::optional<BinaryEvent> pending_;
  std::chrono::nanoseconds keepalive_interval_ = kDefaultKeepaliveInterval;
  std::chrono::nanoseconds op_timeout_ = kOpTimeout;
  std::chrono::nanoseconds camera_timeout_ = kCameraTimeout;
  std::optional<Instant> deadline_;
  std::optional<Instant> last_activity_;
  std::optional<Instant> trigger_at_;
  bool keepalive_enabled_ = false;
  bool keepalive_queued_ = false;
  bool armed_ = false;
  bool in_shot_ = false;
  bool xi_connected_ = false;
};

}  // namespace morvel::client
