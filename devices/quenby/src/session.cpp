/*
 * Runs one connected device for the host: the first step() arms it, later steps poll the client
 * and turn its events into driver events, hints() changes club and hand, and close() disarms and
 * releases the link. armed_ and link_ carry the state between these calls and decide whether a
 * disarm is still worth sending. The client's traffic collects in wire_, and drain() has to run
 * after each client call so that the host sees the frames before the events made from them.
 */
#include <algorithm>
#include <cstdio>

#include "quenby/driver.hpp"
#include "skelder/channel.hpp"
#include "skelder/overload.hpp"
#include "skelder/rand.hpp"
#include "skelder/thread.hpp"

namespace quenby::driver {

namespace {

using skelder::driver::Activity;
using skelder::driver::events::Level;
using skelder::types::RawDir;

// Metres per second in one mile per hour; 50 m/s divided by it is about 111.8 mph.
constexpr double kMpsPerMph = 0.44704;

// Output is cut at 63 characters, as snprintf never writes past the buffer.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The negated value, never a negative zero.
double negated(double v) { return 0.0 - v; }

using skelder::Overload;

}  // namespace

OmniSession::OmniSession(Parts parts)
    : client_(std::move(parts.client)),
      tap_(parts.tap),
      identity_(std::move(parts.identity)),
      wire_(std::move(parts.wire)),
      ids_(std::move(parts.ids)),
      advanced_spin_(parts.advanced_spin),
      discard_non_putting_zero_spin_(parts.discard_non_putting_zero_spin),
      hand_(parts.hand),
      club_(parts.club) {}

OmniSession::~OmniSession() {
  // Covers a session dropped without close(). It only releases the link: no disarm is sent, and a
  // failure has nowhere to be reported.
  if (client_ && link_ != LinkState::Released) (void)tap_->link().release();
}

std::string OmniSession::debug_string() const {
  return "OmniSession { identity: " + identity_.debug_string() + ", club: " + skelder::types::to_string(club_) +
         ", hand: " + std::string(club::text(hand_)) + ", armed: " + (armed_ ? "true" : "false") + ", .. }";
}

void OmniSession::drain(const Events& events) {
  for (Wire& w : wire_.take()) {
    if (w.direction == RawDir::Rx) {
      const auto& b = w.bytes;
      // Remembers when the ball frame arrived, for the shot trigger later. A frame equal to the
      // one received just before it is a repeat and must not move that time.
      if (b != last_rx_ && b.size() >= 2 && b[0] == protocol::kData && b[1] == protocol::kBallType) ball_at_ = w.time;
      last_rx_ = b;
    }
    // The label and last_rx_ are both taken before the bytes are moved out on the next line.
    Label label = classify(w);
    events.wire(w.direction, label.text, std::move(w.bytes), w.time, label.quiet);
  }
}

// A failed arm leaves armed_ false, so the next call tries again. Once armed, a call handles at
// most one event and returns Busy, or Idle after three polls that brought none.
std::expected<Activity, Error> OmniSession::step(Instant now, Events& events) {
  if (!armed_) {
    events.ready(false);
    const club::Club omni = club::Club::from_bus(club_);
    auto armed = client_->arm(omni, advanced_spin_);
    // Before the error check, so the frames of a failed arm are reported too.
    drain(events);
    if (!armed) return std::unexpected(std::move(armed.error()));
    armed_ = true;
    if (events.enabled(Level::Info)) events.log(Level::Info, "armed with " + std::string(omni.text()));
  }
  for (int i = 0; i < 3; ++i) {
    auto polled = client_->poll_at(now);
    // Must come before handle(): it sets ball_at_, which shot() consumes.
    drain(events);
    if (!polled) {
      if (events.enabled(Level::Info)) events.log(Level::Info, "link lost: " + polled.error().to_string());
      // Keeps close() from writing a disarm to a dead link and lowers the level at which it logs a
      // failed disconnect.
      link_ = LinkState::Lost;
      return std::unexpected(std::move(polled.error()));
    }
    if (*polled) {
      handle(std::move(**polled), events);
      return Activity::Busy;
    }
  }
  return Activity::Idle;
}

void OmniSession::handle(client::Event event, const Events& events) {
  std::visit(Overload{
                 [&](const client::event::Shot& s) { shot(s, events); },
                 [&](const client::event::State& s) { state(s.state, events); },
                 [&](const client::event::Battery& b) { battery(b, events); },
                 [](const auto&) {},  // identity, sensor, clock, alignment
             },
             event);
}

// Reports one shot as trigger, launch, optional club and impact, then finished, all under the same
// key. A discarded shot takes no key, so it leaves no gap in the numbering.
void OmniSession::shot(const client::event::Shot& s, const Events& events) {
  // Taken and cleared before the discard check; otherwise a discarded shot would leave its time
  // behind for the next one.
  const std::optional<std::uint64_t> at = std::exchange(ball_at_, std::nullopt);
  const auto& ball = s.ball;
  const double mph = ball.speed / kMpsPerMph;

  // Zero in all three spin values counts as a misread, except with the putter, where such a
  // reading is accepted.
  if (discard_non_putting_zero_spin_ && club_ != skelder::types::Club::Putter && ball.total_spin == 0 &&
      ball.back_spin == 0 && ball.side_spin == 0) {
    ++zero_spin_discards_;
    if (events.enabled(Level::Warn)) {
      events.log(Level::Warn, "discarded shot: " + fixed(mph, 1) + "mph with zero spin (misread)");
    }
    events.alert(skelder::types::Severity::Warn,
                 "Square Golf: discarded a " + fixed(mph, 0) +
                     " mph shot that read zero spin \u2014 the ball was likely too far forward in the hitting zone. "
                     "Re-hit it.");
    events.telemetry("zero_spin_discards", std::to_string(zero_spin_discards_));
    events.shot_discarded();
    return;
  }

  const skelder::types::ShotKey key = ids_.next_key();
  if (events.enabled(Level::Info)) events.log(Level::Info, "shot #" + std::to_string(key.shot_number));
  events.shot_trigger(key, at);

  // The device's sign for side spin is the opposite of the host's: 250 becomes -250. Widening
  // first lets -32768 become 32768 without overflow.
  const std::int32_t side = -static_cast<std::int32_t>(ball.side_spin);
  if (events.enabled(Level::Debug)) {
    events.log(Level::Debug, "  ball: " + fixed(mph, 1) + "mph VLA=" + fixed(ball.vla, 1) + " HLA=" +
                                 fixed(ball.hla, 1) + " back=" + std::to_string(ball.back_spin) +
                                 "rpm side=" + std::to_string(side) + "rpm");
  }
  skelder::types::Launch launch;
  launch.launch_speed = skelder::units::Velocity::MetersPerSecond(ball.speed);
  launch.launch_elevation = ball.vla;
  launch.launch_azimuth = ball.hla;
  launch.backspin_rpm = ball.back_spin;
  launch.sidespin_rpm = side;
  launch.total_spin_rpm = ball.total_spin;
  // Without spin there is no axis, so the field stays unset instead of reporting 0.
  if (ball.total_spin != 0) launch.spin_axis = negated(ball.spin_axis);
  events.launch(key, launch);

  if (s.club) {
    const auto& c = *s.club;
    skelder::types::ClubData data;
    data.path = c.path;
    data.face_angle = c.face_angle;
    data.attack_angle = c.attack_angle;
    data.dynamic_loft = c.dynamic_loft;
    data.smash_factor = c.smash_factor;
    if (c.club_speed) data.club_speed = skelder::units::Velocity::MetersPerSecond(*c.club_speed);
    events.club(key, data);
    // An impact event is sent if at least one coordinate was read, and the other stays unset. Only
    // the lateral value changes sign.
    if (c.impact_lateral || c.impact_vertical) {
      skelder::types::FaceImpact impact;
      if (c.impact_lateral) impact.lateral = skelder::units::Distance::Millimeters(negated(*c.impact_lateral));
      if (c.impact_vertical) impact.vertical = skelder::units::Distance::Millimeters(*c.impact_vertical);
      events.impact(key, impact);
    }
  } else if (events.enabled(Level::Debug)) {
    events.log(Level::Debug, "  no club data (sticker not tracked)");
  }
  events.shot_finished(key);
}

// Ready alone clears the blockers. Detect blocks with "no_ball", and the remaining states keep the
// not-armed default, also while a shot is recorded or processed.
void OmniSession::state(protocol::DeviceState st, const Events& events) {
  if (events.enabled(Level::Debug)) events.log(Level::Debug, "device state: " + protocol::to_text(st));
  std::string_view blocker = skelder::driver::events::kNotArmed;
  std::string_view row = "unknown";
  switch (st.kind) {
    case protocol::DeviceState::None:
    case protocol::DeviceState::Idle:
    case protocol::DeviceState::Init: row = "idle"; break;
    case protocol::DeviceState::Detect: blocker = "no_ball"; row = "waiting"; break;
    case protocol::DeviceState::Ready: blocker = {}; row = "ready"; break;
    case protocol::DeviceState::Shot: row = "recording"; break;
    case protocol::DeviceState::Done: row = "processing"; break;
    case protocol::DeviceState::Unknown: break;
  }
  if (blocker.empty()) {
    events.blockers(std::vector<std::string>{});
  } else {
    events.blockers(blocker);
  }
  events.telemetry("device_state", row);
}

void OmniSession::battery(const client::event::Battery& b, const Events& events) {
  if (events.enabled(Level::Debug)) {
    events.log(Level::Debug,
               "battery " + std::to_string(b.level) + "% " + std::string(protocol::to_text(b.charging)));
  }
  // Without a usable battery reading the level is sent as empty, not as 0%.
  if (b.charging == protocol::ChargingState::NoBattery || b.charging == protocol::ChargingState::Unknown) {
    events.battery(std::optional<std::uint8_t>());
  } else {
    // Levels above 100 are capped, so 130 is reported as 100.
    events.battery(std::optional<std::uint8_t>(std::min<std::uint8_t>(b.level, 100)));
  }
}

// Values equal to the current ones cause no traffic. Before arming, changes are only stored, and
// the arm in step() uses them. A failed club select is logged, and the call still succeeds.
std::expected<void, Error> OmniSession::hints(const skelder::driver::TurnHints& hints, Events& events) {
  bool changed = false;
  if (hints.club && *hints.club != club_) {
    club_ = *hints.club;
    changed = true;
  }
  if (hints.handedness) {
    const club::Handed hand =
        *hints.handedness == skelder::types::Handedness::Left ? club::Handed::Left : club::Handed::Right;
    if (hand != hand_) {
      hand_ = hand;
      // The client keeps the hand itself, since select_club() below is given the club only; it has
      // to be set first.
      client_->set_hand(hand);
      changed = true;
    }
  }
  if (hints.mode && events.enabled(Level::Debug)) {
    events.log(Level::Debug, "mode " + std::string(skelder::types::to_text(*hints.mode)) +
                                 " ignored: Square Golf has no mode control, select a club");
  }
  if (armed_ && changed) {
    const club::Club omni = club::Club::from_bus(club_);
    if (events.enabled(Level::Info)) {
      events.log(Level::Info, "club -> " + std::string(omni.text()) + ", hand " + std::string(club::text(hand_)));
    }
    auto selected = client_->select_club(omni);
    drain(events);
    if (!selected && events.enabled(Level::Warn)) {
      events.log(Level::Warn, "club select failed: " + selected.error().to_string());
    }
  }
  return {};
}

void OmniSession::close(Events& events) {
  if (!client_) return;
  BleLink& link = tap_->link();
  if (link_ == LinkState::Held && armed_) {
    CancelFlag flag;
    auto [signal, wait] = skelder::channel::make<bool>(1);
    // Bounds the disarm: if no signal arrives within kDisarmLimit, the thread stops the flag,
    // which cancels the write. It owns its copies of the flag and the receiver, so it may outlive
    // this call once detached.
    auto watchdog = skelder::thread::spawn(std::string(kCloseThread), [flag, wait = std::move(wait)]() mutable {
      if (!wait.recv_for(kDisarmLimit)) flag.stop();
    });
    if (watchdog) watchdog->detach();
    link.set_cancel(flag);
    const auto bytes = protocol::Command::disarm().encode(client_->next_sequence());
    const auto at = skelder::utc_ms();
    auto sent = link.write(bytes);
    // The frame bypasses the client, so it is recorded by hand for the drain() below, with the
    // time taken before the write.
    if (sent) wire_.push(Wire{at, protocol::Bytes(bytes.begin(), bytes.end()), RawDir::Tx});
    (void)signal.send(true);
    link.set_cancel(std::nullopt);
    if (!sent && events.enabled(Level::Warn)) {
      events.log(Level::Warn, "disarm failed: " + error::Error::io(std::move(sent.error())).to_string());
    }
  }
  drain(events);
  const bool was_lost = link_ == LinkState::Lost;
  // Set before the release and kept even if that fails, so the destructor does not try again.
  link_ = LinkState::Released;
  if (auto released = link.release(); !released) {
    if (was_lost) {
      if (events.enabled(Level::Debug)) {
        events.log(Level::Debug, "disconnect after the link was lost: " + released.error().to_string());
      }
    } else if (events.enabled(Level::Warn)) {
      events.log(Level::Warn, "disconnect failed: " + released.error().to_string());
    }
  }
}

}  // namespace quenby::driver
