/*
 * Runs the client side of a simulator link: it connects, queues completed shots from the bus, and
 * sends them one by one with readiness messages and heartbeats in between. bus() only records and
 * queues, while step() does the socket work: it reads, reports losses and then sends at most one
 * message per call. The two share now_, the monitor table and the shot queue. Client hands its
 * last_sent_ to each session it makes, and step() uses it to number the shots.
 */
#include "openconnect/client/session.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "openconnect/client/mapper.hpp"
#include "openconnect/client/proto.hpp"
#include "openconnect/client/shot.hpp"
#include "openconnect/wire.hpp"
#include "skelder/shot_limits.hpp"

namespace brivane::openconnect::client::session {

using skelder::driver::Activity;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Events;
using skelder::driver::events::Level;
using skelder::message::SkpBody;
using skelder::types::RawDir;

static_assert(skelder::driver::SkpDriver<Client>);

// --- Error --------------------------------------------------------------------

Error Error::io(std::error_code code) { return Error(Kind::Io, code, code.message()); }
Error Error::io(std::error_code code, std::string text) { return Error(Kind::Io, code, std::move(text)); }
Error Error::refused(std::string text) { return Error(Kind::Refused, {}, std::move(text)); }
Error Error::stopped() { return Error(Kind::Stopped, {}, "stopped"); }

std::string Error::to_string() const {
  if (kind_ == Kind::Io) return "I/O error: " + text_;
  return text_;
}

// --- Closing and logging ----------------------------------------------------------

void Close::close(skelder::net::TcpStream& stream) {
  // Ends the sending side first and then drains what the peer still sends, because closing a TCP
  // socket with unread input can cause a reset that destroys data still on its way to the peer. A
  // stream that is already closed is left alone, so a second call does nothing.
  if (!stream.is_open()) return;
  (void)stream.shutdown(skelder::net::Shutdown::Write);
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole drain, and each read gets only the time left, so a peer that
  // keeps sending cannot hold the close open much beyond kCloseLinger.
  const auto deadline = Clock::now() + kCloseLinger;
  std::array<std::uint8_t, wire::kReadChunk> buf{};
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    auto n = stream.read_some(buf, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    // An error and the peer's end of stream (0 bytes) both end the drain. The bytes read are
    // thrown away.
    if (!n || *n == 0) break;
  }
  stream.close();
}

namespace {

std::string fixed(double v, int decimals) {
  char buf[64];
  // A very large double can need over 300 digits in this format; snprintf cuts the text at 63
  // characters and still terminates it.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string_view hand_row(const std::optional<api::Handedness>& hand) {
  if (!hand) return "none";
  return *hand == api::Handedness::Left ? "lh" : "rh";
}

std::string rtrim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\f' || text.back() == '\v')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

void log_outbound(const api::GsProMessage& message, const Events& events) {
  // Checked before any text is built, so a disabled level costs no formatting.
  if (!events.enabled(Level::Info)) return;
  const api::BallData& ball = message.ball_data;
  std::string line = "-> shot #";
  line += std::to_string(message.shot_number);
  line += ": ";
  line += fixed(ball.speed, 1);
  line += "mph ";
  line += fixed(ball.vla, 1);
  line += "vla ";
  line += fixed(ball.hla, 1);
  line += "hla ";
  // A missing carry is logged as 0, while the message itself keeps it unset.
  line += fixed(ball.carry_distance.value_or(0.0), 0);
  line += "yd carry ";
  line += fixed(ball.total_spin, 0);
  line += "spin";
  events.log(Level::Info, std::move(line));
  if (!message.shot_data_options.contains_club_data) return;
  const api::ClubData& club = message.club_data;
  std::string c = "->   club: ";
  c += fixed(club.speed, 1);
  c += "mph aoa=";
  c += fixed(club.angle_of_attack, 1);
  c += " face=";
  c += fixed(club.face_to_target, 1);
  c += " path=";
  c += fixed(club.path, 1);
  c += " loft=";
  c += fixed(club.loft, 1);
  events.log(Level::Info, std::move(c));
}

// --- Client -----------------------------------------------------------------------

std::expected<Client, ConfigError> Client::make(const Config& config) {
  // The address is parsed here only to check it; connect() parses it again for use.
  if (auto ok = config.validate(); !ok) return std::unexpected(std::move(ok.error()));
  return Client(config);
}

std::expected<skelder::driver::Connected<Session>, Error> Client::connect(skelder::driver::ConnectCtx& ctx) {
  ctx.events().phase("connecting");
  auto addr = config_.addr();
  if (!addr) return std::unexpected(Error::io(std::make_error_code(std::errc::invalid_argument), addr.error().to_string()));

  auto stream = ctx.connect_tcp(*addr, kConnectTimeout);
  if (!stream) {
    if (stream.error().is_stopped()) return std::unexpected(Error::stopped());
    return std::unexpected(Error::io(*stream.error().io()));
  }
  // The local address is known only once the socket is connected. It is the key under which code
  // in this process that accepts the connection can recognise its peer. Registering before the
  // settle wait lets a refusal arrive during that wait, and on every early return below the
  // registration's destructor removes the entry.
  auto local_addr = stream->local();
  if (!local_addr) return std::unexpected(Error::io(local_addr.error()));
  local::Registration registration = local::LocalClients::global().register_client(*local_addr, config_.actor_id);

  if (auto ok = stream->set_nodelay(true); !ok) return std::unexpected(Error::io(ok.error()));
  // step() polls the socket and treats "no data" as normal, which needs non-blocking mode.
  if (auto ok = stream->set_nonblocking(true); !ok) return std::unexpected(Error::io(ok.error()));

  // Gives the accepting side time to leave a refusal under the registered address; a check
  // straight after connecting could come too early. A false result means the driver is stopping.
  if (!ctx.wait(kSettle)) return std::unexpected(Error::stopped());
  if (auto refusal = registration.refusal()) return std::unexpected(Error::refused(std::move(*refusal)));

  const std::string text = addr->to_string();
  auto identity = skelder::driver::DeviceIdentity(text).with_model(std::string(kModel)).with_label(text);
  ctx.events().phase("connected");
  return skelder::driver::Connected<Session>{
      std::move(identity), Session(std::move(*stream), std::move(registration), last_sent_, ctx.now())};
}

std::optional<std::chrono::nanoseconds> Client::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                            skelder::driver::util::Backoff& /*backoff*/,
                                                            Events& /*events*/) {
  // The delay comes from the client's own backoff_ and the reported uptime; the backoff passed in
  // by the driver is not used.
  return backoff_.delay(info.uptime);
}

// --- Session ----------------------------------------------------------------------

Session::Session(skelder::net::TcpStream stream, local::Registration registration,
                 skelder::driver::util::Live<std::uint32_t> last_sent, Instant connected_at)
    : stream_(std::move(stream)),
      registration_(std::move(registration)),
      last_sent_(std::move(last_sent)),
      now_(connected_at),
      // The first heartbeat goes out about a second after connecting.
      last_heartbeat_(connected_at - (kHeartbeat - kFirstHeartbeat)),
      next_send_at_(connected_at) {}

// Without an origin, losses are booked under the quoted actor name of the shot.
std::expected<void, Error> Session::bus(const skelder::message::SkpMessage& message, Events& events) {
  return bus(message, {}, events);
}

std::expected<void, Error> Session::bus(const skelder::message::SkpMessage& message, std::string_view origin,
                                        Events& events) {
  // The table is keyed by sender: a newer launch monitor state replaces the older one and a
  // removal erases it, so monitor_ready() judges the last state recorded for each monitor.
  if (const auto* actor = message.body.get_if<skelder::kinds::BusActor>()) {
    if (actor->has_role("launch_monitor")) monitors_.insert_or_assign(message.from, *actor);
  } else if (const auto* removal = message.body.get_if<skelder::message::StateRemoval>()) {
    if (removal->kind == skelder::message::StateKind::BusActor) monitors_.erase(message.from);
  }
  // now_ is the time of the last step(), or of connecting before the first one, not the moment
  // this message arrived.
  auto event = accumulator_.feed_at(message, now_, origin);
  if (event) {
    if (auto* done = std::get_if<skelder::accumulator::Completed>(&*event)) {
      std::string source = origin.empty() ? "'" + done->shot.actor + "'" : std::string(origin);
      if (!shot::output_shot(done->shot, done->shot.actor).has_data()) {
        // Nothing to send: it takes no place in the queue.
        if (empty_shots_.lose(source, now_)) {
          events.log(Level::Info, "shot #" + std::to_string(done->shot.key.shot_number) + " from '" +
                                      done->shot.actor + "' has no data (no read), not sent; until none comes for 5 s "
                                      "such shots are counted, not told one by one");
        }
        return {};
      }
      // A full queue gives up a shot of the source with the most waiting, so one busy source does
      // not push out the others. Only the first loss of a run is told here, and log_lost() reports
      // the run as a whole.
      if (auto loss = pending_.push(std::move(source), std::move(done->shot)); loss && loss->first) {
        events.log(Level::Warn, "too many shots waiting to be sent; " + loss->source + " has the most waiting (" +
                                    std::to_string(loss->held) + " of " + std::to_string(kMaxPending) +
                                    ") and loses its oldest until the queue is emptied, first shot #" +
                                    std::to_string(loss->item.key.shot_number) + " from '" + loss->item.actor + "'");
      }
    }
  }
  return {};
}

void Session::log_lost(const Events& events) {
  if (const auto run = pending_.end_run()) {
    events.log(Level::Warn, "too many shots waiting to be sent: lost " + run->text());
  }
  if (const auto run = empty_shots_.end_if_quiet(now_)) {
    events.log(Level::Info, "no data (no read), not sent: " + run->text());
  }
  for (const auto& line : accumulator_.take_losses(now_).lines()) events.log(Level::Warn, line);
}

bool Session::monitor_ready() const {
  // any_of is false for an empty table, so no known monitor means not ready. One monitor without
  // blockers is enough, even if others are blocked.
  return std::any_of(monitors_.begin(), monitors_.end(), [](const auto& m) { return m.second.blockers.empty(); });
}

void Session::take_responses(Events& events) {
  // received_ carries text over from read to read. The call removes what it could parse, so a
  // response split over two reads is completed by the second.
  const proto::ResponseSummary summary = proto::handle_response(received_, events);
  // Measured after parsing, so only the unparsed remainder counts. Dropping it bounds the memory
  // used for a peer that never completes a response.
  if (received_.size() > wire::kMaxBuffer) {
    events.log(Level::Warn, "<- more than 1048576 bytes without a complete response, dropped");
    received_.clear();
  }
  if (summary.accepted) {
    // Any accepted response ends the wait, whichever message it answers; the next shot sent starts
    // a new one.
    awaiting_since_.reset();
    if (warned_) {
      warned_ = false;
      events.telemetry("error", "none");
    }
  }
  if (summary.has_player) {
    // The fields are merged with what earlier responses gave. After "RH" alone and then "I7"
    // alone, the second select carries both the right hand and the club.
    if (summary.handedness) player_handedness_ = summary.handedness;
    if (summary.club) player_club_ = summary.club;
    if (player_handedness_ || player_club_) {
      // Raised before use, so that each select gets a ref of its own within the session.
      ++select_count_;
      skelder::kinds::GolferSelect select;
      select.ref = "select-" + std::to_string(select_count_);
      select.handedness = player_handedness_;
      if (player_club_) select.club = skelder::lenient::Change<api::Club>::set(*player_club_);
      events.emit(DeviceEvent::Bus{SkpBody(std::move(select))});
    }
  }
  if (summary.read_any) {
    std::string row = std::to_string(summary.code);
    row += ' ';
    row += summary.message;
    // With an empty message the row is "200 " for code 200, and trimming leaves "200".
    events.telemetry("response", rtrim(std::move(row)));
  }
  if (summary.has_player) {
    const std::string club = player_club_ ? std::string(skelder::json::to_text(*player_club_)) : std::string("none");
    events.telemetry({{"club", club}, {"handed", hand_row(player_handedness_)}});
  }
}

std::expected<Activity, Error> Session::step(Instant now, Events& events) {
  // Stored first, because log_lost() below and later calls of bus() take their time from it.
  now_ = now;
  bool got = false;
  std::array<std::uint8_t, wire::kReadChunk> buf{};
  auto n = stream_.read_some(buf);
  if (!n) {
    // No waiting data is the usual outcome of a poll; any other error ends the session.
    if (!wire::is_no_data(n.error())) return std::unexpected(Error::io(n.error()));
  } else if (*n == 0) {
    // A TCP read of 0 bytes means the peer has closed its side. It is returned as an I/O error so
    // that the driver sees the session end.
    return std::unexpected(
        Error::io(std::make_error_code(std::errc::connection_reset), "connection closed by the simulator"));
  } else {
    got = true;
    const std::span<const std::uint8_t> bytes(buf.data(), *n);
    // Recorded before parsing, so that bytes which fail to parse show up in the trace too.
    events.wire(RawDir::Rx, "response", bytes, wire::wall_ms(), false);
    received_.append(reinterpret_cast<const char*>(buf.data()), *n);
    take_responses(events);
  }

  // awaiting_since_ is set by the first unanswered shot and not moved by later ones, so the wait
  // counts from the oldest. warned_ holds the warning to one until an accepted response resets it.
  if (!warned_ && awaiting_since_ && now - *awaiting_since_ >= kNotReadingAfter) {
    warned_ = true;
    events.log(Level::Warn, kNotReading);
    events.telemetry("error", kNotReading);
  }
  const Activity read_only = got ? Activity::Busy : Activity::Idle;
  log_lost(events);
  // Within the spacing after a shot nothing is sent, not even readiness or a heartbeat. Reading
  // and loss reports above go on regardless.
  if (now < next_send_at_) return read_only;

  // Goes round again only for shots that fail the limits; the first one that passes is sent and
  // ends the call.
  while (auto waiting = pending_.pop()) {
    // Taking a shot may empty the queue and end a run of losses, which is then reported ahead of a
    // send that could end the session.
    log_lost(events);
    skelder::accumulator::CompletedShot completed = std::move(waiting->second);
    shot::OutputShot out = shot::output_shot(completed, completed.actor);
    // A shot dropped here uses up no shot number and starts no spacing, so the next one is tried
    // in the same call.
    if (auto fault = skelder::shot_limits::first_fault(out.launch, out.club, out.impact, out.flight)) {
      std::string text = "shot #" + std::to_string(out.shot_number) + " from '" + out.source +
                         "' not sent to the simulator: " + fault->to_string();
      events.log(Level::Warn, text);
      events.alert(skelder::types::Severity::Warn, std::move(text));
      continue;
    }
    const std::uint32_t last = last_sent_.get();
    // The number sent is the larger of last + 1 and the shot's own, so it does not fall behind the
    // last one. After 7, a shot numbered 3 goes out as 8 and one numbered 12 as 12. At the largest
    // 32-bit value it stays there, since adding 1 would wrap to 0.
    const std::uint32_t next = last == std::numeric_limits<std::uint32_t>::max() ? last : last + 1;
    const std::uint32_t number = std::max(next, out.shot_number);
    if (out.shot_number < number && events.enabled(Level::Debug)) {
      events.log(Level::Debug, "shot #" + std::to_string(out.shot_number) + " from '" + out.source +
                                   "' sent as ShotNumber " + std::to_string(number) + " (last sent " +
                                   std::to_string(last) + ")");
    }
    out.shot_number = number;
    const api::GsProMessage message = mapper::map_shot(out);
    log_outbound(message, events);
    // out.key still holds the original shot number, so the frame on the bus can be matched to its
    // shot even when another number was sent.
    if (auto sent = send(message, "shot", out.key, events); !sent) return std::unexpected(sent.error());
    // Set only after the write succeeded, so a failed send uses up no number.
    last_sent_.set(number);
    if (!awaiting_since_) awaiting_since_ = now;
    next_send_at_ = now + kShotSpacing;
    return Activity::Busy;
  }

  const bool ready = monitor_ready();
  // A change of readiness is sent without waiting for the next heartbeat. The single flag fills
  // both the ready and the ball-detected field.
  if (ready != ready_sent_) {
    if (auto sent = send(api::GsProMessage::readiness(ready, ready), "readiness", std::nullopt, events); !sent) {
      return std::unexpected(sent.error());
    }
    ready_sent_ = ready;
    events.telemetry("monitor_ready", ready ? "true" : "false");
    return Activity::Busy;
  }
  // The constructor dates last_heartbeat_ back, so the first one falls due kFirstHeartbeat after
  // connecting. Shots and readiness messages do not restart this timer.
  if (now - last_heartbeat_ >= kHeartbeat) {
    if (auto sent = send(api::GsProMessage::heartbeat_with_readiness(ready, ready), "heartbeat", std::nullopt, events);
        !sent) {
      return std::unexpected(sent.error());
    }
    last_heartbeat_ = now;
    ready_sent_ = ready;
    events.telemetry("monitor_ready", ready ? "true" : "false");
    return Activity::Busy;
  }
  return read_only;
}

std::expected<void, Error> Session::send(const api::GsProMessage& message, std::string_view label,
                                         const std::optional<skelder::types::ShotKey>& key, const Events& events) {
  std::string text;
  text.reserve(128);
  text += api::write_message(message);
  // The write comes first, so the trace and the bus show only messages that were written in full.
  if (auto written = wire::write_whole(stream_, text); !written) return std::unexpected(Error::io(written.error()));
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // A shot's message goes to the bus as a frame carrying the shot's key; messages without a key go
  // only through events.wire.
  if (key) {
    skelder::types::RawFrame frame;
    frame.dir = RawDir::Tx;
    frame.seq = 0;
    frame.label = std::string(label);
    frame.data = std::move(bytes);
    frame.key = *key;
    events.emit(DeviceEvent::Bus{SkpBody(std::move(frame))});
  } else {
    events.wire(RawDir::Tx, label, std::move(bytes), wire::wall_ms(), false);
  }
  return {};
}

void Session::close(Events& /*events*/) {
  // The socket closes before the registration goes, so the address stays known as local for as
  // long as the connection is open.
  Close::close(stream_);
  registration_.reset();
}

}  // namespace brivane::openconnect::client::session
