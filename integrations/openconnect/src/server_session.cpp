/*
 * Accepts Open Connect peers over TCP and turns their messages into driver events and replies.
 * Server::connect binds the listener once and polls Front until a peer has sent a whole message;
 * the greeted peers then move into a Session, whose step polls the same Front for newcomers before
 * it serves the peers it holds. Server and Session share the Front, so the listener and the peers
 * still waiting outlive a session. Reads, accepts and messages are capped per call, which keeps
 * one busy peer from holding up the others. A peer found to be this process's own client is
 * refused in either stage.
 */
#include "openconnect/server/session.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "openconnect/local.hpp"
#include "openconnect/server/mapper.hpp"
#include "openconnect/wire.hpp"
#include "skelder/utf8.hpp"

namespace brivane::openconnect::server::session {

using skelder::driver::Activity;
using skelder::driver::events::Events;
using skelder::driver::events::Level;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;
using skelder::types::RawDir;
using skelder::types::Severity;

// Checks at compile time that Server has the shape the driver concept asks for, so a changed
// signature fails here and not deep inside a template.
static_assert(skelder::driver::SkpDriver<Server>);

// --- Error --------------------------------------------------------------------------

Error Error::bind(SocketAddr addr, std::error_code code) {
  std::string text = "Open Connect server could not bind ";
  text += addr.to_string();
  text += ": ";
  text += code.message();
  return Error(Kind::Bind, code, std::move(text));
}

Error Error::io(std::error_code code) { return io(code, code.message()); }
Error Error::io(std::error_code code, std::string text) { return Error(Kind::Io, code, "I/O error: " + text); }

// Meant for the kinds whose text needs no address or error code. Bind and Io have no case and
// would come back as Stopped; build those with bind() and io().
Error Error::of(Kind kind) {
  switch (kind) {
    case Kind::Disconnected:
      return Error(kind, {}, "the monitor disconnected");
    case Kind::OwnClient:
      return Error(kind, {}, "the peer is this process's own Open Connect client");
    case Kind::Unparsable:
      return Error(kind, {}, "Open Connect peer sent unparsable data, dropping connection");
    case Kind::Stopped:
    default:
      return Error(Kind::Stopped, {}, "stopped");
  }
}

std::string Error::to_string() const { return text_; }

// --- Helpers ------------------------------------------------------------------------

bool Refusals::record(const std::string& client, Instant now) {
  // Tells whether an alert is due for this client. The stored time is replaced at every refusal,
  // not only at an alerted one, so the interval runs from the last attempt: a client that retries
  // faster than kRefusalAlertEvery is alerted once, and again only after a gap of that length.
  auto [it, fresh] = last.try_emplace(client, now);
  if (fresh) return true;
  const Instant earlier = std::exchange(it->second, now);
  return std::chrono::duration_cast<std::chrono::seconds>(now - earlier) >= kRefusalAlertEvery;
}

void refuse(skelder::driver::util::Live<Refusals>& refusals, const std::string& client, const SocketAddr& peer,
            std::string_view refusal, Instant now, const Events& events) {
  // Every refusal is logged, while the alert waits for Refusals::record to allow it. The peer's
  // connection is not closed here; the caller still has to drop it.
  local::refuse(peer, refusal);
  const std::string peer_text = peer.to_string();
  events.log(Level::Warn, "refused " + peer_text + ", from " + client + ": it is this process's own client");
  if (refusals.update([&](Refusals& r) { return r.record(client, now); })) {
    std::string text = "Refused Open Connect Client \"";
    text += client;
    text += "\" from ";
    text += peer_text;
    text += ": it is this brivane's own client, which would loop shots back. Point it at the simulator's port.";
    events.alert(Severity::Error, std::move(text));
  }
}

SocketAddr host_of(const SocketAddr& peer) {
  // The result serves as a key for counting connections per machine. The port is set to 0 so that
  // connections from ports 50001 and 50002 of one host compare equal, and an IPv4 address mapped
  // into IPv6 is turned back into plain IPv4 so that both forms count together.
  if (auto v4 = local::mapped_v4(peer)) return SocketAddr::v4(*v4, 0);
  if (peer.is_v6()) {
    std::array<std::uint8_t, 16> bytes{};
    std::ranges::copy(peer.ip(), bytes.begin());
    return SocketAddr::v6(bytes, 0);  // without its scope id
  }
  return peer.with_port(0);
}

Room find_room(std::span<const Place> held, const SocketAddr& host, Instant now) {
  // Decides whether a newcomer gets a place and which peer, if any, must leave for it. The tests
  // run in order: the newcomer's own address at its cap, a free place, a peer gone quiet, and last
  // an unspoken peer of a crowded address. The returned index counts within held, so the caller
  // must be able to trace it back to its own lists.
  const auto places = [&](const SocketAddr& h) {
    return static_cast<std::size_t>(std::ranges::count(held, h, &Place::host));
  };
  // Only a peer that has spoken can be quiet. One that has not spoken is judged by the other
  // rules, whatever its age.
  const auto quiet = [&](const Place& p) { return p.spoke && now - p.heard > kQuietAfterSpeaking; };
  // The place that fits and has been quiet the longest (the first of equals).
  const auto longest_quiet = [&](auto fits) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < held.size(); ++i) {
      // The strict comparison keeps the earlier entry when two were heard at the same time.
      if (fits(held[i]) && (!found || held[i].heard < held[*found].heard)) found = i;
    }
    return found;
  };
  const std::size_t own = places(host);
  if (own >= kPlacesPerHost) {
    // An address at its cap may only replace one of its own peers: one that never spoke, or one
    // gone quiet. It cannot push out another address, even while places are free.
    const auto mine = longest_quiet([&](const Place& p) { return p.host == host && (!p.spoke || quiet(p)); });
    if (!mine) return {};
    return {.take = true, .close = mine};
  }
  if (held.size() < kMaxPeers) return {.take = true, .close = std::nullopt};
  if (const auto gone_quiet = longest_quiet(quiet)) return {.take = true, .close = gone_quiet};
  std::optional<std::size_t> victim;
  std::size_t most = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // Peers that have spoken and are not quiet are never given up for a newcomer.
    if (held[i].spoke) continue;
    const std::size_t n = places(held[i].host);
    // Picks from the address with the most places, spoken ones included in the count, and among
    // equals the peer heard from longest ago.
    if (n > most || (n == most && victim && held[i].heard < held[*victim].heard)) {
      most = n;
      victim = i;
    }
  }
  // The victim's address, one place fewer, still holds as many as the newcomer's.
  if (!victim || most < own + 2) return {};
  // With one place held by the newcomer's address, the victim's must hold at least three, which
  // leaves two each after the swap. If two were enough, the counts would merely change sides, and
  // two addresses could push each other out in turn.
  return {.take = true, .close = victim};
}

namespace {

std::string one_decimal(double v) {
  char buf[64];
  // A very large value prints more digits than fit; snprintf then cuts the text at the buffer's
  // end and still terminates it.
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string refusal_for(const SocketAddr& local) {
  std::string text = "Refused by this brivane's own Open Connect Server on ";
  text += local.to_string();
  text += ": this address points at it, which would loop shots back. Use the simulator's port instead.";
  return text;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // Only a view, so the text must stay alive and unchanged for as long as the span is used.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// --- Front --------------------------------------------------------------------------

void ConnectionLog::info(Instant now, std::string text, const Events& events) {
  // A line goes out at once only when none is held and the interval has passed. Testing held first
  // keeps the order, as a fresh line must not overtake those still waiting. Otherwise the line is
  // counted, and only the newest text is kept.
  if (held == 0 && (!written || now - *written >= kConnectionLogEvery)) {
    events.log(Level::Info, std::move(text));
    written = now;
    return;
  }
  ++held;
  latest = std::move(text);
}

void ConnectionLog::flush(Instant now, const Events& events) {
  // Front::poll calls this at its end, so held lines come out even when no further connection
  // arrives to trigger them.
  if (held == 0 || (written && now - *written < kConnectionLogEvery)) return;
  if (held == 1) {
    events.log(Level::Info, std::move(latest));
  } else {
    // Reading written is valid here: info holds a line only after an earlier one was written. The
    // span given is the time since that line, which can be longer than kConnectionLogEvery.
    events.log(Level::Info, std::to_string(held) + " connections came or went in the last " +
                                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - *written).count()) +
                                " ms; the latest: " + latest);
  }
  written = now;
  held = 0;
  latest.clear();
}

namespace {

// What one read from a peer gave; `error` is set for Failed. Reads what
// waits, up to kChunksPerRead chunks, so that a message that came in many
// pieces is parsed a few times rather than once a piece.
constexpr std::size_t kChunksPerRead = 64;
// The most messages of one peer a step handles.
constexpr std::size_t kMessagesPerStep = 128;
enum class ReadOutcome { Nothing, Bytes, Closed, Overflow, Failed };
ReadOutcome read_into(Peer& peer, std::error_code& error) {
  std::array<std::uint8_t, wire::kReadChunk> buf{};
  bool read = false;
  for (std::size_t chunk = 0;; ++chunk) {
    // Stops even if more is waiting, so a peer that sends without pause cannot keep the loop here.
    // The rest stays in the socket for a later read.
    if (chunk == kChunksPerRead) return ReadOutcome::Bytes;
    auto n = peer.stream.read_some(buf);
    if (!n) {
      if (wire::is_no_data(n.error())) return read ? ReadOutcome::Bytes : ReadOutcome::Nothing;
      if (read) return ReadOutcome::Bytes;  // the next read tells the error
      error = n.error();
      return ReadOutcome::Failed;
    }
    // Zero bytes means the peer has ended its side. Data read before that is handed over first,
    // and the next read finds the end again and reports Closed.
    if (*n == 0) return read ? ReadOutcome::Bytes : ReadOutcome::Closed;
    peer.buffer.append(reinterpret_cast<const char*>(buf.data()), *n);
    peer.unparsed = true;
    read = true;
    // The test follows the append, so the buffer can pass kMaxBuffer by at most one chunk before
    // the read gives up.
    if (peer.buffer.size() > wire::kMaxBuffer) return ReadOutcome::Overflow;
  }
}

// Hands the socket what it takes of the peer's unsent answers, never
// waiting. Fails when the socket fails, or when the answers have found no
// room for kStuckAfter. True when the socket took bytes.
std::expected<bool, Error> flush(Peer& peer, Instant now) {
  std::size_t taken = 0;
  while (taken < peer.unsent.size()) {
    auto n = peer.stream.write_some(std::string_view(peer.unsent).substr(taken));
    if (!n) {
      if (wire::is_no_data(n.error())) break;
      return std::unexpected(Error::io(n.error()));
    }
    taken += *n;
  }
  // Removes just what the socket took, so a partly sent answer continues at the right byte. With
  // 10 bytes waiting and 6 taken, 4 stay in front and the wait for room starts anew.
  peer.unsent.erase(0, taken);
  if (taken > 0) peer.unsent_moved = now;
  // unsent_moved advances only when bytes are taken, so a peer that reads slowly is kept while one
  // that reads nothing runs into the limit.
  if (!peer.unsent.empty() && now - peer.unsent_moved >= kStuckAfter) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::timed_out),
                                     peer.addr_text + " read none of its answers for " +
                                         std::to_string(std::chrono::seconds(kStuckAfter).count()) + " s"));
  }
  return taken > 0;
}

// Queues an answer behind what waits and sends what the socket takes.
// Fails when the peer's queue would pass kMaxUnsent.
std::expected<void, Error> send_answer(Peer& peer, std::string_view text, Instant now) {
  // Tested before anything is appended, so an answer is queued whole or not at all.
  if (peer.unsent.size() + text.size() > kMaxUnsent) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::no_buffer_space),
                                     peer.addr_text + " left " + std::to_string(peer.unsent.size()) +
                                         " bytes of answers unread"));
  }
  if (peer.unsent.empty()) peer.unsent_moved = now;  // its wait for room starts now
  peer.unsent.append(text);
  if (auto flushed = flush(peer, now); !flushed) return std::unexpected(flushed.error());
  return {};
}

// Drops bad bytes from the front of the buffer (alerted once) until it
// starts with a whole message, which stays in it, or with nothing complete.
std::optional<wire::Taken<api::GsProMessage>> next_good(std::string& buffer, const Events& events) {
  std::optional<skelder::json::ReadError> dropped;
  auto next = wire::skip_bad<api::GsProMessage>(buffer, dropped);
  if (dropped) events.alert(Severity::Warn, "Open Connect parse error: " + dropped->to_string());
  // The message's length comes along with its value. Session::serve uses it to cut the message
  // out, since nothing is removed here for a good one.
  if (auto* taken = std::get_if<wire::Taken<api::GsProMessage>>(&next)) return std::move(*taken);
  return std::nullopt;
}

}  // namespace

Front::Polled Front::poll(Instant now, std::vector<Peer>& served, skelder::driver::util::Live<Refusals>& refusals,
                          Events& events) {
  // Takes new connections, then reads the peers not yet greeted, then releases held log lines.
  // Greeted peers are handed over in the result and no longer belong to waiting. The caller's
  // served list counts towards the caps and can lose a peer here, so indices and references into
  // it do not survive the call.
  Polled out;
  // New connections.
  if (!accept_paused_until || now >= *accept_paused_until) {
    accept_paused_until.reset();
    std::vector<Place> held;
    for (std::size_t taken = 0; taken < kAcceptsPerPoll; ++taken) {
      auto accepted = listener.accept(std::chrono::nanoseconds(0));
      if (!accepted) {
        if (wire::is_no_data(accepted.error())) break;
        // The peer left before it was accepted. That concerns this one connection only, so
        // accepting goes on, though the try still counts towards kAcceptsPerPoll.
        if (accepted.error() == std::errc::connection_aborted) continue;
        // Other failures, such as running out of descriptors, would likely repeat at once.
        // Accepting rests for kAcceptPause, while the waiting peers below are still read.
        accept_paused_until = now + kAcceptPause;
        out.accept_error = accepted.error();
        break;
      }
      out.worked = true;
      TcpStream stream = std::move(*accepted);
      auto addr = stream.peer();
      // Everything later relies on reads and writes that return at once, so a socket that cannot
      // be set up this way is closed before it takes a place.
      if (!addr || !stream.set_nonblocking(true) || !stream.set_nodelay(true) ||
          !stream.set_send_buffer(kSendBuffer)) {
        stream.close();
        continue;
      }
      const SocketAddr host = host_of(*addr);
      // Built afresh for each connection, because the one before may have added a peer or closed
      // one. Served peers come first and waiting ones after, the order by which the index from
      // find_room is traced back.
      held.clear();
      for (const Peer& peer : served) held.push_back({.host = peer.host, .spoke = true, .heard = peer.heard});
      for (const Peer& peer : waiting) held.push_back({.host = peer.host, .spoke = false, .heard = peer.heard});
      const Room room = find_room(held, host, now);
      if (!room.take) {
        // Refusals between two log lines go unlogged, so a flood of connections does not flood the
        // log.
        if (!cap_logged || now - *cap_logged >= kCapLogEvery) {
          cap_logged = now;
          events.log(Level::Warn, "refused a connection from " + addr->to_string() + ": " +
                                      std::to_string(kMaxPeers) + " Open Connect peers in all, or " +
                                      std::to_string(kPlacesPerHost) + " from one address, are connected already");
        }
        stream.close();
        continue;
      }
      // An index below served.size() names a served peer, a higher one a waiting peer. With 3
      // served, index 4 is waiting[1].
      if (room.close && *room.close < served.size()) {
        Peer& leaving = served[*room.close];
        connections.info(now,
                         "closed " + leaving.addr_text + ": it said nothing for " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - leaving.heard).count()) +
                             " s and a new peer came",
                         events);
        // leaving refers into served, so it is logged and closed before the erase that invalidates
        // it.
        leaving.stream.close();
        served.erase(served.begin() + static_cast<std::ptrdiff_t>(*room.close));
      } else if (room.close) {
        const auto at = waiting.begin() + static_cast<std::ptrdiff_t>(*room.close - served.size());
        connections.info(now, "closed " + at->addr_text + ": it sent nothing and a new peer came", events);
        at->stream.close();
        waiting.erase(at);
      }
      Peer peer;
      peer.stream = std::move(stream);
      peer.addr = *addr;
      peer.host = host;
      peer.addr_text = addr->to_string();
      peer.accepted = now;
      // A new peer counts as heard when accepted. Until its first message is handled, this value
      // ranks it by how long it has been waiting.
      peer.heard = now;
      waiting.push_back(std::move(peer));
    }
  }

  // The peers not yet greeted.
  for (std::size_t i = 0; i < waiting.size();) {
    // The index moves on only for a peer that stays. After an erase the next peer has slid into
    // the same position.
    Peer& peer = waiting[i];
    std::error_code error;
    const ReadOutcome read = read_into(peer, error);
    bool drop = false;
    if (read != ReadOutcome::Nothing) out.worked = true;
    if (read == ReadOutcome::Closed) {
      drop = true;
    } else if (read == ReadOutcome::Failed) {
      // A lost connection before the greeting has no session to end, so it gets a debug line and
      // no alert.
      events.log(Level::Debug, "dropped " + peer.addr_text + ": " + error.message());
      drop = true;
    } else if (read == ReadOutcome::Overflow) {
      events.alert(Severity::Warn, Error::of(Error::Kind::Unparsable).to_string());
      drop = true;
    } else if (auto client = local::client_at(peer.addr)) {
      // Asked at each poll before any parsing, so the process's own client is turned away even if
      // it has sent no message yet.
      refuse(refusals, *client, peer.addr, refusal, now, events);
      (void)peer.stream.shutdown(skelder::net::Shutdown::Both);
      drop = true;
    } else if (auto next = read == ReadOutcome::Bytes ? next_good(peer.buffer, events) : std::nullopt) {
      // The message stays in the buffer, for the session to serve.
      peer.unparsed = true;
      // The program's name is shown on the card and in the log: held to
      // what fits a card, whatever the peer sends.
      peer.device_id = skelder::utf8::shown(next->value.device_id);
      // peer is moved from here and its slot erased next, so nothing may use the reference
      // afterwards.
      out.greeted.push_back(std::move(peer));
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    } else if (now - peer.accepted >= kGreetingDeadline) {
      // Measured from the accept and not from the last byte, so sending a message in tiny pieces
      // does not extend the deadline.
      connections.info(now,
                       "closed " + peer.addr_text + ": no message within " +
                           std::to_string(std::chrono::seconds(kGreetingDeadline).count()) + " s",
                       events);
      drop = true;
    }
    if (drop) {
      peer.stream.close();
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The bytes so far were parsed and hold no whole message, so there is nothing to parse until
    // more arrive.
    if (read == ReadOutcome::Bytes) peer.unparsed = false;
    ++i;
  }
  // Runs on every poll, also on those without a new connection, so that held lines are not stuck
  // until the next one.
  connections.flush(now, events);
  return out;
}

// --- Server -------------------------------------------------------------------------

std::expected<Server, ConfigError> Server::make(const Config& config) {
  // Only checks the settings. No socket is opened before connect, so a busy port shows up there as
  // a Bind error.
  if (auto ok = config.validate(); !ok) return std::unexpected(std::move(ok.error()));
  return Server(config.bind, skelder::driver::util::ShotIds::make());
}

std::optional<SocketAddr> Server::local_addr() const {
  if (!front_) return std::nullopt;
  // Asks the listener and not the configured text, so with port 0 the port chosen by the system is
  // returned. There is no address before the first successful connect.
  auto a = front_->listener.local();
  if (!a) return std::nullopt;
  return *a;
}

std::expected<skelder::driver::Connected<Session>, Error> Server::connect(skelder::driver::ConnectCtx& ctx) {
  if (!front_) {
    const Config config{.bind = bind_};
    auto addr = config.addr();
    if (!addr) return std::unexpected(Error::io(std::make_error_code(std::errc::invalid_argument), addr.error().to_string()));
    auto bound = TcpListener::bind(*addr);
    if (!bound) return std::unexpected(Error::bind(*addr, bound.error()));
    auto local_addr = bound->local();
    if (!local_addr) return std::unexpected(Error::io(local_addr.error()));
    ctx.events().log(Level::Info, "listening on " + local_addr->to_string());
    auto front = std::make_shared<Front>();
    front->listener = std::move(*bound);
    // Stored only after binding and reading the address have both worked. A failed attempt leaves
    // front_ empty, and the next connect binds again.
    front_ = std::move(front);
  }
  return accept_on(ctx);  // the listener stays bound for the next connect
}

std::expected<skelder::driver::Connected<Session>, Error> Server::accept_on(skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  auto local_addr = front_->listener.local();
  if (!local_addr) return std::unexpected(Error::io(local_addr.error()));
  front_->refusal = refusal_for(*local_addr);
  // Peers may still be waiting from an earlier session, since the Front is kept, so the first
  // phase is not necessarily listening.
  bool handshaking = !front_->waiting.empty();
  events.phase(handshaking ? "handshaking" : "listening");

  for (;;) {
    // There is no session yet and so no served peers; places are counted among the waiting ones
    // alone.
    std::vector<Peer> none;
    Front::Polled polled = front_->poll(ctx.now(), none, refusals_, events);
    if (!polled.greeted.empty()) {
      const Peer& first = polled.greeted.front();
      const std::string& device_id = first.device_id;
      // Built before the peers are moved into the session, because first and device_id refer into
      // polled.greeted. The first peer names the device, and others greeted in the same poll join
      // the session too.
      auto identity = skelder::driver::DeviceIdentity(first.addr_text)
                          .with_model(device_id)
                          .with_label(device_id + " (" + first.addr_text + ")");
      Session session(Session::Parts{
          .peers = std::move(polled.greeted),
          .front = front_,
          .refusals = refusals_,
          .ids = ids_,
          .hints = ctx.hints(),
      });
      events.phase("measuring");
      return skelder::driver::Connected<Session>{std::move(identity), std::move(session)};
    }
    // Looked at only when nobody has greeted: a peer ready to be served comes before an accept
    // failure, after which the Front pauses and tries again by itself.
    if (polled.accept_error) return std::unexpected(Error::io(*polled.accept_error));
    // The phase is reported only when it changes, not on every turn of the loop.
    if (handshaking != !front_->waiting.empty()) {
      handshaking = !handshaking;
      events.phase(handshaking ? "handshaking" : "listening");
    }
    if (!ctx.wait(kPoll)) return std::unexpected(Error::of(Error::Kind::Stopped));
  }
}

std::optional<std::chrono::nanoseconds> Server::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                            skelder::driver::util::Backoff& backoff,
                                                            Events& events) {
  const Error::Kind kind = info.error.kind();
  // A peer that leaves is normal, and the process's own client has already been reported by
  // refuse, so neither is alerted again or delayed.
  if (kind == Error::Kind::Disconnected || kind == Error::Kind::OwnClient) return std::chrono::nanoseconds(0);
  events.alert(kind == Error::Kind::Bind ? Severity::Error : Severity::Warn, info.error.to_string());
  // A session ends with the failure of its last peer, never of the
  // listener: waiting would only keep the next peer waiting.
  if (info.uptime) return std::chrono::nanoseconds(0);
  // Reached only by failures before a session started, such as a port in use, where trying again
  // at once would likely fail the same way.
  return backoff.delay(info.uptime);
}

// --- Session ------------------------------------------------------------------------

Session::Session(Parts parts)
    : peers_(std::move(parts.peers)),
      front_(std::move(parts.front)),
      refusals_(std::move(parts.refusals)),
      ids_(std::move(parts.ids)),
      hints_(std::move(parts.hints)) {}

std::expected<void, Error> Session::hints(const skelder::driver::TurnHints& hints, Events& /*events*/) {
  // Only stored here. Each peer is told by serve, once it has spoken and its last reply is old
  // enough.
  hints_ = hints;
  return {};
}

std::size_t Session::unsent_bytes() const {
  std::size_t n = 0;
  for (const Peer& peer : peers_) n += peer.unsent.size();
  return n;
}

void Session::close(Events& /*events*/) {
  // Closes this session's peers only. The listener and the waiting peers stay in the Front for the
  // next session.
  for (Peer& peer : peers_) peer.stream.close();
  peers_.clear();
}

std::expected<Activity, Error> Session::step(Instant now, Events& events) {
  bool worked = false;
  // Runs before the peers are served and may remove one from peers_, so no reference to a peer may
  // be held across it.
  Front::Polled polled = front_->poll(now, peers_, refusals_, events);
  worked = polled.worked;
  // During a session an accept failure is just logged, so the connected peers are not cut off by
  // it.
  if (polled.accept_error) events.log(Level::Warn, "Open Connect server could not accept: " + polled.accept_error->message());
  for (Peer& peer : polled.greeted) {
    // Logged before the move, while peer still holds its name and address.
    front_->connections.info(now, peer.device_id + " (" + peer.addr_text + ") connected", events);
    peers_.push_back(std::move(peer));
  }
  // Every peer gave its place to newcomers that have not spoken yet: they
  // start the next session.
  if (peers_.empty()) return std::unexpected(Error::of(Error::Kind::Disconnected));

  for (std::size_t i = 0; i < peers_.size();) {
    auto served = serve(peers_[i], now, events);
    if (served) {
      worked = worked || *served;
      ++i;
      continue;
    }
    // The last peer's failure ends the session and is reported through retry_delay. With two peers
    // failing in one step, the first is erased here, which leaves one, and the second one's error
    // is returned.
    if (peers_.size() == 1) return std::unexpected(served.error());
    // Another peer stays: this one goes alone, alerted as the runner would
    // for a whole session.
    const Error::Kind kind = served.error().kind();
    if (kind == Error::Kind::Disconnected) {
      events.log(Level::Info, peers_[i].addr_text + ": " + served.error().to_string());
    } else if (kind != Error::Kind::OwnClient) {
      // A refused own client is skipped because refuse has already logged it.
      events.alert(Severity::Warn, served.error().to_string());
    }
    peers_[i].stream.close();
    peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
    worked = true;
  }
  return worked ? Activity::Busy : Activity::Idle;
}

std::expected<bool, Error> Session::serve(Peer& peer, Instant now, Events& events) {
  // Asked again at each step, also for peers that have greeted, and before reading, so nothing
  // further from such a peer becomes a shot.
  if (auto client = local::client_at(peer.addr)) {
    refuse(refusals_, *client, peer.addr, front_->refusal, now, events);
    return std::unexpected(Error::of(Error::Kind::OwnClient));
  }
  // Old answers go out first, which makes room in the queue for new ones. It also finds a peer
  // that has stopped reading, even if it sends nothing more.
  auto flushed = flush(peer, now);
  if (!flushed) return std::unexpected(flushed.error());
  bool worked = *flushed;
  std::error_code error;
  // Read only once what was read before is handled.
  switch (peer.unparsed ? ReadOutcome::Nothing : read_into(peer, error)) {
    case ReadOutcome::Nothing:
      break;
    case ReadOutcome::Bytes:
      worked = true;
      break;
    case ReadOutcome::Closed:
      return std::unexpected(Error::of(Error::Kind::Disconnected));
    case ReadOutcome::Overflow:
      return std::unexpected(Error::of(Error::Kind::Unparsable));
    case ReadOutcome::Failed:
      return std::unexpected(Error::io(error));
  }

  // Only bytes that came since the last parse can finish a message: a peer
  // holding an unfinished one costs nothing while it stays silent.
  if (peer.unparsed) {
    peer.unparsed = false;
    std::size_t served = 0;
    for (;;) {
      // A step's work stays bounded: the rest waits for the next step.
      if (served == kMessagesPerStep) {
        // Set again although no bytes came, so the next step parses on without reading. A buffer
        // of 300 messages takes three steps: 128, 128 and 44.
        peer.unparsed = true;
        break;
      }
      auto next = next_good(peer.buffer, events);
      if (!next) break;
      // A copy, because the erase that follows would pull the text from under a view. It is kept
      // for the wire event in handle.
      const std::string raw = peer.buffer.substr(0, next->length);
      peer.buffer.erase(0, next->length);
      worked = true;
      ++served;
      if (auto handled = handle(peer, next->value, raw, now, events); !handled) return std::unexpected(handled.error());
    }
    // Line ends after a message are not the start of another. Left in the buffer, they would start
    // the unfinished clock and get a silent but well-behaved peer dropped.
    if (peer.buffer.find_first_not_of(" \t\r\n") == std::string::npos) peer.buffer.clear();
    if (peer.buffer.empty()) {
      peer.unfinished_since.reset();
    } else if (served > 0 || !peer.unfinished_since) {
      // The clock starts with the first leftover bytes and starts anew only when a message was
      // completed in this step. More pieces of the same unfinished message do not move it.
      peer.unfinished_since = now;
    }
  }
  // Stands outside the parsing block, so a peer that falls silent halfway through a message is
  // dropped too.
  if (peer.unfinished_since && now - *peer.unfinished_since >= kGreetingDeadline) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::timed_out),
                                     peer.addr_text + " sent no whole message within " +
                                         std::to_string(std::chrono::seconds(kGreetingDeadline).count()) + " s"));
  }

  // Keeps a player message from following right behind a reply. Each reply moves last_reply, so
  // the wait begins again with every message handled.
  const bool settled = !peer.last_reply || now - *peer.last_reply >= kPlayerAfterReply;
  // Compared with what this peer was last sent, so one that joins later is told as well, while the
  // others get nothing twice. Without a known club nothing is sent.
  if (peer.seen && settled && hints_.club && (hints_.handedness != peer.sent_hand || hints_.club != peer.sent_club)) {
    const std::string text = api::write_response(api::GsProResponse::player(hints_.handedness, hints_.club));
    events.wire(RawDir::Tx, "player", bytes_of(text), wire::wall_ms(), false);
    if (auto sent = send_answer(peer, text, now); !sent) return std::unexpected(sent.error());
    // Recorded only once the answer is queued, so these fields match what was handed over for
    // sending.
    peer.sent_hand = hints_.handedness;
    peer.sent_club = hints_.club;
    worked = true;
  }
  return worked;
}

std::expected<void, Error> Session::handle(Peer& peer, const api::GsProMessage& message, std::string_view raw,
                                           Instant now, Events& events) {
  peer.seen = true;
  // Only whole messages count as being heard, not single bytes; find_room judges by this time who
  // has gone quiet.
  peer.heard = now;
  const api::ShotDataOptions& options = message.shot_data_options;
  // Held for the session and not for each peer, so an event is sent only when a message differs
  // from the one before, whichever peer sent it.
  if (ready_ != options.launch_monitor_is_ready) {
    events.ready(options.launch_monitor_is_ready);
    ready_ = options.launch_monitor_is_ready;
  }
  if (ball_detected_ != options.launch_monitor_ball_detected) {
    events.telemetry("ball_detected", options.launch_monitor_ball_detected ? "true" : "false");
    ball_detected_ = options.launch_monitor_ball_detected;
  }
  // The heartbeat flag outranks the ball data flag: a message with both set is answered as a
  // heartbeat and makes no shot.
  const bool is_shot = options.contains_ball_data && !options.is_heart_beat;
  // A shot with a value no ball can have is refused as a whole: changed to
  // fit, it would be another shot.
  const std::optional<skelder::shot_limits::Fault> impossible =
      is_shot ? mapper::impossible_value(message) : std::nullopt;
  std::string reply;
  if (impossible) {
    std::string text = "Open Connect shot #" + std::to_string(message.shot_number) + " from " + peer.addr_text +
                       " refused: " + impossible->to_string();
    events.log(Level::Warn, text);
    events.alert(Severity::Warn, std::move(text));
    // A refused shot is still answered and the peer stays connected, but no key is drawn and no
    // shot event is sent.
    reply = api::write_response(api::GsProResponse{.code = kRefusedCode,
                                                   .message = "Shot refused: " + impossible->to_string(),
                                                   .player_info = std::nullopt});
  } else {
    reply = api::write_response(api::GsProResponse::ok(is_shot ? "Shot received" : "Heartbeat received"));
  }

  std::optional<skelder::types::ShotKey> key;
  if (is_shot && !impossible) {
    // The key is drawn from the driver's own source, and the peer's shot number is added to it for
    // reference.
    key = ids_.next_key();
    key->shot_number = message.shot_number;
    const skelder::types::Launch launch = mapper::map_launch(message.ball_data);
    if (events.enabled(Level::Info)) {
      std::string line = "shot #";
      line += std::to_string(message.shot_number);
      line += ": ";
      line += one_decimal(message.ball_data.speed);
      line += "mph VLA=";
      line += one_decimal(message.ball_data.vla);
      line += " HLA=";
      line += one_decimal(message.ball_data.hla);
      line += " spin=";
      line += std::to_string(launch.backspin_rpm.value_or(0));
      line += "/";
      line += std::to_string(launch.sidespin_rpm.value_or(0));
      events.log(Level::Info, std::move(line));
    }
    // The trigger opens the shot, and the events up to shot_finished carry the same key. Flight is
    // sent only if the message had a carry distance.
    events.shot_trigger(*key, std::nullopt);
    events.launch(*key, launch);
    if (auto flight = mapper::map_flight(message)) events.flight(*key, std::move(*flight));
    if (options.contains_club_data) {
      events.club(*key, mapper::map_club(message.club_data));
      // NaN != 0 holds, so a value that is no number counts as not zero.
      if (message.club_data.horizontal_face_impact != 0.0 || message.club_data.vertical_face_impact != 0.0) {
        // Two exact zeros give no impact event, while a single offset, such as 4 mm sideways and 0
        // up, does.
        events.impact(*key, mapper::map_impact(message.club_data));
      }
    }
  }
  events.wire(RawDir::Rx, is_shot ? "request" : "heartbeat", bytes_of(raw), wire::wall_ms(), false);
  events.wire(RawDir::Tx, "reply", bytes_of(reply), wire::wall_ms(), false);
  // Comes after the wire events, so the raw request and reply are on record before the shot is
  // closed. It also comes before the send, so a failing socket cannot leave a shot unfinished.
  if (key) events.shot_finished(*key);
  if (auto sent = send_answer(peer, reply, now); !sent) return std::unexpected(sent.error());
  peer.last_reply = now;
  return {};
}

}  // namespace brivane::openconnect::server::session
