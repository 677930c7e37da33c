/*
 * Runs the link to Pureplay over TCP. Connect opens the socket and builds a Session. Session::bus
 * takes in bus messages, tracks the launch monitors and queues completed shots, while
 * Session::step does the socket work: it sends Hello first, reads and answers frames, and after
 * HelloAck sends queued shots and changes of the ready state. The two meet in pending_, monitors_
 * and triggers_, and both go by now_, which step sets. Protocol errors are remembered by Connect
 * so that they stay visible over reconnects.
 */
#include "pureplay/connect/session.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "pureplay/connect/mapper.hpp"
#include "skelder/json.hpp"
#include "skelder/shot_limits.hpp"

namespace brivane::pureplay::connect {

namespace kinds = skelder::kinds;
namespace types = skelder::types;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Level;
using skelder::message::SkpBody;

// Stops the build here, with a clear place to look, when Connect no longer fits the driver
// concept.
static_assert(skelder::driver::SkpDriver<Connect>);

namespace {

// Wall-clock time for the stamps on wire records; timeouts use the Instant given to step instead.
std::uint64_t wall_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Text of nothing but whitespace gives an empty view, which send_hello takes as "no name". The
// result points into the argument and must not outlive it.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// The shortest text that reads back to the same float; "NaN", "inf", "-inf".
std::string float_text(float v) {
  // Handled first because to_chars may write NaN in another form, such as "nan" or "-nan".
  if (std::isnan(v)) return "NaN";
  // The shortest form of a float fits well within 32 characters, so the result's error code needs
  // no check.
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

std::string_view handed_text(const std::optional<types::Handedness>& h) {
  return h ? skelder::json::to_text(*h) : std::string_view("none");
}

// These errors mean that there is nothing to read just now on the non-blocking socket. step
// carries on after them and treats any other read error as the end of the connection.
bool would_block(const std::error_code& ec) {
  return ec == std::errc::operation_would_block || ec == std::errc::resource_unavailable_try_again ||
         ec == std::errc::timed_out || ec == std::errc::interrupted;
}

// The position is the club code used in SetClubInfo: 0 is Driver, 9 Hybrid2, 17 Iron1, 26
// PitchingWedge and 30 Putter. Moving or inserting an entry changes the meaning of every code
// after it.
constexpr std::array<types::Club, 31> kClubCodes{
    types::Club::Driver,   types::Club::Wood2,   types::Club::Wood3,   types::Club::Wood4,
    types::Club::Wood5,    types::Club::Wood6,   types::Club::Wood7,   types::Club::Wood8,
    types::Club::Wood9,    types::Club::Hybrid2, types::Club::Hybrid3, types::Club::Hybrid4,
    types::Club::Hybrid5,  types::Club::Hybrid6, types::Club::Hybrid7, types::Club::Hybrid8,
    types::Club::Hybrid9,  types::Club::Iron1,   types::Club::Iron2,   types::Club::Iron3,
    types::Club::Iron4,    types::Club::Iron5,   types::Club::Iron6,   types::Club::Iron7,
    types::Club::Iron8,    types::Club::Iron9,   types::Club::PitchingWedge, types::Club::GapWedge,
    types::Club::SandWedge, types::Club::LobWedge, types::Club::Putter,
};

}  // namespace

// --- Small helpers ------------------------------------------------------------------

std::string_view ready_state_name(std::uint8_t state) {
  switch (state) {
    case kNotReady: return "not ready";
    case kReady: return "ready";
    case kProcessing: return "processing";
    default: return "unknown";
  }
}

std::optional<types::Club> club_of_code(std::uint8_t code) {
  // Codes from 31 up have no club, and the caller keeps its earlier one.
  if (code < kClubCodes.size()) return kClubCodes[code];
  return std::nullopt;
}

// False for a missing, NaN, infinite, zero or negative distance, and for the limit itself.
bool chip_class(std::optional<float> metres) {
  return metres && std::isfinite(*metres) && *metres > 0.0F && *metres < kChipLimitMetres;
}

// Just the not-armed blocker counts as disconnected; a monitor with other blockers is connected
// but not ready.
bool connected(const kinds::BusActor& actor) {
  return !actor.has_blocker(skelder::driver::events::kNotArmed);
}

std::optional<std::uint8_t> battery(const kinds::BusActor& actor) {
  // A level over 100 is treated as unknown.
  if (actor.device && actor.device->battery_pct && *actor.device->battery_pct <= 100) {
    return *actor.device->battery_pct;
  }
  return std::nullopt;
}

// --- Error ----------------------------------------------------------------------------

Error Error::io_error(std::error_code ec) { return Error{Kind::Io, ec, ec.message()}; }
Error Error::io_error(std::error_code ec, std::string text) { return Error{Kind::Io, ec, std::move(text)}; }
Error Error::protocol(std::string text) { return Error{Kind::Protocol, {}, std::move(text)}; }
Error Error::stopped() { return Error{Kind::Stopped, {}, {}}; }

std::string Error::to_string() const {
  switch (kind) {
    case Kind::Io: {
      std::string out = "I/O error: ";
      out += text;
      return out;
    }
    case Kind::Protocol: return text;
    case Kind::Stopped: return "stopped";
  }
  return text;
}

// --- Session ----------------------------------------------------------------------

Session::Session(skelder::net::TcpStream stream, skelder::driver::DeviceIdentity identity, AlertCell alert,
                 Instant now)
    : identity_(std::move(identity)), now_(now), stream_(std::move(stream)), alert_(std::move(alert)) {}

std::expected<void, Error> Session::bus(const skelder::message::SkpMessage& msg, Events& events) {
  return bus(msg, {}, events);
}

// Updates the state that step works from and writes nothing to the socket. Monitors are keyed by
// sender, and a newer BusActor replaces the older one. Every message, whatever its kind, also goes
// to the accumulator, which pieces shots together and hands back a completed one.
std::expected<void, Error> Session::bus(const skelder::message::SkpMessage& msg, std::string_view origin,
                                        Events& events) {
  const SkpBody& body = msg.body;
  if (const auto* actor = body.get_if<kinds::BusActor>()) {
    if (actor->has_role("launch_monitor")) monitors_.insert_or_assign(msg.from, *actor);
  } else if (body.is<kinds::ShotTrigger>()) {
    // Triggers count just for known launch monitors. The time stored is that of the latest step,
    // and a new trigger starts the processing time afresh.
    if (monitors_.contains(msg.from)) triggers_.insert_or_assign(msg.from, now_);
  } else if (body.is<kinds::ShotFinished>()) {
    triggers_.erase(msg.from);
  } else if (const auto* removal = body.get_if<skelder::message::StateRemoval>()) {
    if (removal->kind == skelder::message::StateKind::BusActor) {
      // Both entries go, so a monitor that comes back does not start out as processing because of
      // an old trigger.
      monitors_.erase(msg.from);
      triggers_.erase(msg.from);
    }
  }
  auto event = accumulator_.feed_at(msg, now_, origin);
  log_dropped(events);
  if (event) {
    // Only queued here; the next step sends the shot or, before the link is up, drops it.
    if (auto* done = std::get_if<skelder::accumulator::Completed>(&*event)) pending_.push_back(std::move(done->shot));
  }
  return {};
}

// Called after each bus message and at the start of each step, so losses are logged even while the
// bus is quiet.
void Session::log_dropped(Events& events) {
  for (const auto& line : accumulator_.take_losses(now_).lines()) events.log(Level::Warn, line);
}

// Writes without recording the frame; send adds a wire record, and send_shots makes its own for
// ball data.
std::expected<void, Error> Session::write_frame(const codec::Bytes& frame) {
  if (auto ok = stream_.write_all(std::span<const std::uint8_t>(frame), kWriteTimeout); !ok) {
    return std::unexpected(Error::io_error(ok.error()));
  }
  return {};
}

std::expected<void, Error> Session::send(const codec::Message& msg, Events& events) {
  const codec::Bytes frame = msg.to_frame();
  if (auto ok = write_frame(frame); !ok) return ok;
  // Recorded after the write has succeeded, so a failed write leaves no Tx record.
  events.wire(types::RawDir::Tx, msg.name(), std::span<const std::uint8_t>(frame), wall_ms(), false);
  return {};
}

void Session::log_skipped(Events& events) {
  if (reader_.skipped.empty()) return;
  if (events.enabled(Level::Warn)) {
    events.log(Level::Warn,
               fmt::format("skipped {} bytes not in a frame: {}", reader_.skipped.size(), codec::hex(reader_.skipped)));
  }
  // Cleared even when Warn logging is off, as the reader keeps appending and the buffer would
  // grow.
  reader_.skipped.clear();
}

void Session::close(Events& /*events*/) { stream_.close(); }

// Sums up all monitors in one Heartbeat, used both as the answer to Ping and as the source of
// ReadyState. Link is 0 with no monitor that counts, 1 when some count but none is connected, and
// 2 when at least one is connected.
codec::Heartbeat Session::readiness() const {
  codec::Heartbeat out;
  bool any_counting = false;
  bool any_connected = false;
  bool any_ready = false;
  bool any_processing = false;
  for (const auto& [id, actor] : monitors_) {
    // In strict mode a monitor counts only if its device says its data is measured; one without
    // device details is left out.
    if (strict_ && !(actor.device && actor.device->source == types::Source::Measured)) continue;
    any_counting = true;
    if (!connected(actor)) continue;
    any_connected = true;
    // A recent trigger makes the monitor processing, whatever its blockers. Once the trigger is
    // older than kProcessingTime the blockers decide again, so a ShotFinished that never comes
    // cannot hold the state. The age is cut to whole seconds, so 2.9 s counts as 2.
    const auto trig = triggers_.find(id);
    if (trig != triggers_.end() &&
        std::chrono::duration_cast<std::chrono::seconds>(now_ - trig->second) < kProcessingTime) {
      any_processing = true;
    } else if (actor.blockers.empty()) {
      any_ready = true;
    }
  }
  out.link = !any_counting ? 0 : any_connected ? 2 : 1;
  // Processing wins over ready: with one monitor free and another working on a shot, the state is
  // processing.
  out.ready_state = any_processing ? kProcessing : any_ready ? kReady : kNotReady;
  out.battery = kBatteryUnknown;
  // With several monitors there is no single level to report, so the battery is unknown.
  if (monitors_.size() == 1) {
    const auto& only = monitors_.begin()->second;
    if (connected(only)) out.battery = battery(only).value_or(kBatteryUnknown);
  }
  return out;
}

// With exactly one monitor known, its trimmed name is added in brackets after the client name, and
// the battery feature is set if its level is known. With none or several, the plain client name
// goes out. Hello is sent once per session, so monitors that turn up later do not change it.
std::expected<void, Error> Session::send_hello(Events& events) {
  codec::Hello hello;
  hello.protocol_version = kProtocolVersion;
  hello.client_name = std::string(kClientName);
  hello.client_version = std::string(kClientVersion);
  if (monitors_.size() == 1) {
    const auto& only = monitors_.begin()->second;
    if (battery(only)) hello.features = codec::kFeatureBattery;
    if (const auto name = trim(only.name); !name.empty()) {
      hello.client_name += " (";
      hello.client_name += name;
      hello.client_name += ")";
    }
  }
  return send(codec::Message(std::move(hello)), events);
}

// One round of work, in a fixed order: Hello, read, handle frames, send shots, send the ready
// state. Returns Busy when something was read or sent and Idle otherwise; a socket or protocol
// failure comes back as an error.
std::expected<Activity, Error> Session::step(Instant now, Events& events) {
  // Set first, since the handlers, readiness and later bus calls all take the time from now_.
  now_ = now;
  log_dropped(events);

  if (!hello_sent_) {
    if (auto ok = send_hello(events); !ok) return std::unexpected(std::move(ok.error()));
    // Also starts the clock for kHelloTimeout. Reading begins with the next step.
    hello_sent_ = now;
    return Activity::Busy;
  }

  if (!linked_) {
    // Shots completed before the link is up are dropped, not kept for later. This runs before the
    // read, so when HelloAck arrives in this same step the queue is empty and no old shot goes
    // out.
    while (!pending_.empty()) {
      const auto& shot = pending_.front();
      if (events.enabled(Level::Debug)) {
        events.log(Level::Debug,
                   fmt::format("not linked yet, dropping shot #{} from '{}'", shot.key.shot_number, shot.actor));
      }
      pending_.pop_front();
    }
  }

  bool read_any = false;
  std::array<std::uint8_t, kReadChunk> buf{};
  if (auto n = stream_.read_some(buf); n) {
    // A read of 0 bytes on TCP means that the other side has closed the connection.
    if (*n == 0) {
      return std::unexpected(
          Error::io_error(std::make_error_code(std::errc::connection_reset), "connection closed by Pureplay"));
    }
    read_any = true;
    reader_.push(std::span<const std::uint8_t>(buf.data(), *n));
  } else if (!would_block(n.error())) {
    return std::unexpected(Error::io_error(n.error()));
  }

  // One read can hold several frames or only part of one, so this runs until the reader has no
  // whole frame left. Skipped bytes are logged before the exit test, as they can turn up without a
  // frame.
  for (;;) {
    auto frame = reader_.next_frame();
    log_skipped(events);
    if (!frame) break;
    if (auto ok = handle_frame(*frame, events); !ok) return std::unexpected(std::move(ok.error()));
  }

  if (!linked_) {
    // Tested after the frames, so a HelloAck read in this step still counts even if the time is
    // up.
    if (now - *hello_sent_ >= kHelloTimeout) {
      return std::unexpected(Error::protocol(
          fmt::format("no reply to Hello within {}s; is Pureplay listening there?", kHelloTimeout.count())));
    }
    return read_any ? Activity::Busy : Activity::Idle;
  }

  // Shots go before the ready state, so Pureplay has the data before it hears that the state has
  // changed.
  auto sent = send_shots(events);
  if (!sent) return std::unexpected(std::move(sent.error()));

  const std::uint8_t ready = readiness().ready_state;
  const bool changed = ready_sent_ != ready;
  if (changed) {
    if (auto ok = send(codec::Message(codec::ReadyState{ready}), events); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    // Set after the write, and compared in each step, so the state goes out only when it differs
    // from the last one sent.
    ready_sent_ = ready;
    events.telemetry("ready_state", ready_state_name(ready));
  }
  return (read_any || *sent || changed) ? Activity::Busy : Activity::Idle;
}

std::expected<void, Error> Session::handle_frame(const codec::Frame& frame, Events& events) {
  events.wire(types::RawDir::Rx, codec::message_name(frame.type), std::span<const std::uint8_t>(frame.raw), wall_ms(),
              false);
  // Warned about once per session; the frame is still handled.
  if (frame.reserved != 0 && !reserved_warned_) {
    reserved_warned_ = true;
    events.log(Level::Warn, fmt::format("a frame with reserved byte 0x{:02X}; Pureplay Connect v1 sends 0, read anyway",
                                        frame.reserved));
  }
  auto msg = codec::Message::decode(frame.type, frame.payload);
  if (!msg) {
    const std::string text = msg.error().to_string();
    events.log(Level::Warn,
               fmt::format("received {} {}: {}", codec::message_name(frame.type), codec::hex(frame.raw), text));
    // A payload that cannot be decoded is answered with an Error message and the session goes on;
    // only a failed write ends it.
    return send(codec::Message(codec::Error{0, text}), events);
  }
  return handle(*msg, events);
}

void Session::club_rows(Events& events) const {
  const std::string club = club_ ? std::string(skelder::json::to_text(*club_)) : std::string("none");
  events.telemetry({{"club", club}, {"handed", handed_text(handedness_)}});
}

// Puts the current golfer choice on the bus under a new ref, "select-1", "select-2" and so on
// within a session. If no club is known yet, handedness goes out alone and club and mode are left
// unset.
void Session::publish_selection(Events& events) {
  ++select_count_;
  kinds::GolferSelect select;
  select.ref = "select-" + std::to_string(select_count_);
  select.handedness = handedness_;
  if (club_) {
    select.club = skelder::lenient::Change<types::Club>::set(*club_);
    // Putter is tested first, so a putter stays Putting at any distance. Other clubs are Chipping
    // below the chip limit and Full otherwise, also when no target is known.
    select.mode = *club_ == types::Club::Putter ? types::Mode::Putting
                  : chip_class(target_)         ? types::Mode::Chipping
                                                : types::Mode::Full;
  }
  events.emit(DeviceEvent::Bus{SkpBody(std::move(select))});
}

// Picks the branch by message type at compile time. Types that only go out from here, such as
// BallData or Heartbeat, end in the last branch, which logs them and answers with an Error.
std::expected<void, Error> Session::handle(const codec::Message& msg, Events& events) {
  const auto unexpected = [&]() -> std::expected<void, Error> {
    const std::uint8_t t = msg.type();
    events.log(Level::Warn, fmt::format("unexpected {} (0x{:02X})", msg.name(), t));
    return send(codec::Message(codec::Error{0, fmt::format("unexpected message type 0x{:02X}", t)}), events);
  };

  return std::visit(
      [&](const auto& m) -> std::expected<void, Error> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, codec::Error>) {
          std::string text = fmt::format("Pureplay error {}{}: {}", m.code,
                                         m.code == kErrorStrictRequired ? " (strict mode required)" : "", m.message);
          const bool raise = alert_.update([&](std::optional<Instant>& last) {
            const bool due = !last || now_ - *last >= kAlertInterval;
            // Moved on by every error, whether or not it raises an alert. An alert therefore needs
            // kAlertInterval without errors before it, and a steady run of errors raises just the
            // first.
            last = now_;
            return due;
          });
          // Logged before the alert, which moves the text away.
          events.log(Level::Warn, text);
          if (raise) events.alert(types::Severity::Warn, std::move(text));
          return {};
        } else if constexpr (std::is_same_v<M, codec::HelloAck>) {
          if (linked_) {
            events.log(Level::Debug, "HelloAck again, ignored");
            return {};
          }
          if (m.protocol_version != kProtocolVersion) {
            // Another version ends the session with a Protocol error, which retry_delay stores for
            // the next connection.
            return std::unexpected(Error::protocol(fmt::format("Pureplay chose protocol version {}; brivane speaks version {}",
                                                               m.protocol_version, kProtocolVersion)));
          }
          // From here on step sends shots and ready states and no longer checks the Hello timeout.
          linked_ = true;
          events.phase("connected");
          // Clears the error that connect may have shown again from an earlier attempt.
          events.telemetry({{"error", "none"}, {"strict_mode", "off"}});
          return {};
        } else if constexpr (std::is_same_v<M, codec::Ping>) {
          // Answered with a fresh Heartbeat, also before the link is up.
          return send(codec::Message(readiness()), events);
        } else if constexpr (std::is_same_v<M, codec::SetClubInfo>) {
          // An unknown handedness keeps the earlier one, and the club in the same message is still
          // used.
          if (m.handedness >= 2) {
            events.log(Level::Warn, fmt::format("SetClubInfo: unknown handedness {}, ignored", m.handedness));
          } else {
            handedness_ = m.handedness == 0 ? types::Handedness::Right : types::Handedness::Left;
          }
          if (const auto club = club_of_code(m.club)) {
            club_ = *club;
            publish_selection(events);
          } else {
            events.log(Level::Warn, fmt::format("SetClubInfo: unknown club {}, ignored", m.club));
            // The earlier club is kept, but the handedness may have just changed, so the selection
            // is published again as long as there is something in it.
            if (club_ || handedness_) publish_selection(events);
          }
          club_rows(events);
          return {};
        } else if constexpr (std::is_same_v<M, codec::SetDetect>) {
          const std::string_view what = m.detect == 0 ? "disarm" : m.detect == 1 ? "arm" : "unknown";
          events.log(Level::Info, fmt::format("SetDetect {} ({}), not acted on", m.detect, what));
          return {};
        } else if constexpr (std::is_same_v<M, codec::SetBallType>) {
          const std::string_view what = m.ball_type == 0 ? "marker" : m.ball_type == 1 ? "markerless" : "unknown";
          events.log(Level::Info, fmt::format("SetBallType {} ({}), not acted on", m.ball_type, what));
          return {};
        } else if constexpr (std::is_same_v<M, codec::SetShotContext>) {
          events.log(Level::Info, fmt::format("SetShotContext {} m to the target", float_text(m.target_metres)));
          // Read before target_ is overwritten. The selection is published again only when the new
          // distance changes the mode: going from one chip distance to another sends nothing, and
          // neither does any change with a putter.
          const bool was_chip = chip_class(target_);
          target_ = m.target_metres;
          if (club_ && *club_ != types::Club::Putter && chip_class(target_) != was_chip) publish_selection(events);
          return {};
        } else if constexpr (std::is_same_v<M, codec::SetStrictMode>) {
          // Any value but 0 turns strict mode on. It applies to shots still in the queue, as
          // send_shots runs after the frames of the same step.
          strict_ = m.strict != 0;
          if (auto ok = send(codec::Message(codec::StrictModeAck{1, ""}), events); !ok) return ok;
          const std::string_view on = strict_ ? "on" : "off";
          events.log(Level::Info, fmt::format("SetStrictMode {}: strict mode {}", m.strict, on));
          events.telemetry("strict_mode", on);
          return {};
        } else {
          // Hub-to-Pureplay messages have no business coming back.
          return unexpected();
        }
      },
      msg.value);
}

// Empties the queue and returns true if at least one ball message was written. A shot that is
// turned down is logged and skipped, and the next one is tried; only a failed write stops the
// loop.
std::expected<bool, Error> Session::send_shots(Events& events) {
  bool any = false;
  while (!pending_.empty()) {
    const skelder::accumulator::CompletedShot shot = std::move(pending_.front());
    // Taken off the queue before any check or write, so a shot is tried once and not sent again
    // after a failure.
    pending_.pop_front();
    const std::string& source = shot.actor;
    const std::uint32_t number = shot.key.shot_number;
    const shot::OutputShot out = strict_ ? shot::measured_shot(shot, source) : shot::output_shot(shot, source);

    if (strict_ && out.source_kind != types::Source::Measured) {
      // insert tells whether the source is new to the set, so each source is reported once at Info
      // and after that at Debug.
      if (warned_sources_.insert(source).second) {
        events.log(Level::Info,
                   fmt::format("strict mode, shots from '{}' are not sent: its source is not measured", source));
      } else if (events.enabled(Level::Debug)) {
        events.log(Level::Debug, fmt::format("strict mode, shot #{} from '{}' not sent", number, source));
      }
      continue;
    }

    // Pureplay gets the launch, the club values and the face impact.
    if (auto fault = skelder::shot_limits::first_fault(out.launch, out.club, out.impact, std::nullopt)) {
      // A value outside the limits holds back the whole shot, not just that value, and uses up no
      // ShotId.
      std::string text = fmt::format("shot #{} from '{}' not sent to Pureplay: {}", number, source, fault->to_string());
      events.log(Level::Warn, text);
      events.alert(types::Severity::Warn, std::move(text));
      continue;
    }
    // The next ID is tried here but kept only once the shot has mapped. After ShotId 4, a shot
    // without ball data leaves the counter alone and the following one still gets 5.
    const auto mapped = mapper::map_shot(out, shot_id_ + 1);
    if (!mapped) {
      if (events.enabled(Level::Debug)) {
        events.log(Level::Debug, fmt::format("shot #{} from '{}' has no ball data, not sent", number, source));
      }
      continue;
    }
    shot_id_ += 1;
    std::string line = fmt::format("-> ShotId {} (shot #{} from '{}')", shot_id_, number, source);
    if (mapped->club) line += " with club data";
    if (strict_) line += ", strict";
    events.log(Level::Info, std::move(line));

    // Written with write_frame rather than send, because this frame goes on the bus as a RawFrame
    // that carries the shot's key. The bytes are moved into it, so the write has to come first.
    codec::Bytes frame = codec::Message(mapped->ball).to_frame();
    if (auto ok = write_frame(frame); !ok) return std::unexpected(std::move(ok.error()));
    types::RawFrame raw = types::RawFrame::make(types::RawDir::Tx, 0, std::move(frame));
    raw.label = "BallData";
    raw.key = out.key;
    events.emit(DeviceEvent::Bus{SkpBody(std::move(raw))});
    any = true;

    // Follows the ball message and carries the same ShotId, which ties the two together.
    if (mapped->club) {
      if (auto ok = send(codec::Message(*mapped->club), events); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return any;
}

// --- Connect ------------------------------------------------------------------------

std::expected<Connect, ConfigError> Connect::make(const Config& config) {
  // A bad address is refused here, before any connection is tried.
  if (auto ok = config.validate(); !ok) return std::unexpected(std::move(ok.error()));
  return Connect(config.address);
}

// Opens the socket and returns a Session that has sent nothing yet; the Hello exchange happens in
// its steps. An address that does not parse gives a Protocol error and a stop request gives
// Stopped, so neither looks like a network failure.
std::expected<skelder::driver::Connected<Session>, Error> Connect::connect(skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  events.phase("connecting");
  const auto addr = Config{address_}.addr();
  if (!addr) return std::unexpected(Error::protocol(addr.error().to_string()));

  auto stream = ctx.connect_tcp(*addr, kConnectTimeout);
  if (!stream) {
    if (stream.error().is_stopped()) return std::unexpected(Error::stopped());
    return std::unexpected(Error::io_error(*stream.error().io()));
  }
  // Small frames go out at once instead of waiting to be joined with later ones.
  if (auto ok = stream->set_nodelay(true); !ok) return std::unexpected(Error::io_error(ok.error()));
  // step needs this: its read has to return straight away when there is no data, or shots and
  // timeouts would be held up.
  if (auto ok = stream->set_nonblocking(true); !ok) return std::unexpected(Error::io_error(ok.error()));

  // Shows the last protocol error again on the new connection; it stays until a HelloAck sets it
  // to "none".
  if (last_error_) events.telemetry("error", *last_error_);
  if (!ctx.tick()) return std::unexpected(Error::stopped());

  events.phase("handshaking");
  const std::string text = addr->to_string();
  auto identity = skelder::driver::DeviceIdentity(text).with_model("Pureplay").with_label(text);
  // The session gets a copy of the identity, as the original is moved into the result afterwards.
  Session session(std::move(*stream), identity, alert_, ctx.now());
  return skelder::driver::Connected<Session>{std::move(identity), std::move(session)};
}

// Uses Connect's own backoff_ with the uptime of the ended session and leaves the runner's alone.
// A Protocol error is kept for the next connect to show, and any other kind forgets it.
std::optional<std::chrono::nanoseconds> Connect::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                             skelder::driver::util::Backoff& /*runner's*/,
                                                             Events& events) {
  if (info.error.kind == Error::Kind::Protocol) {
    last_error_ = info.error.text;
    events.telemetry("error", info.error.text);
  } else {
    last_error_.reset();
  }
  return backoff_.delay(info.uptime);
}

}  // namespace brivane::pureplay::connect
