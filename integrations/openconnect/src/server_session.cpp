#include "openconnect/server/session.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "openconnect/local.hpp"
#include "openconnect/server/mapper.hpp"
#include "openconnect/wire.hpp"

namespace brivane::openconnect::server::session {

using skelder::driver::Activity;
using skelder::driver::events::Events;
using skelder::driver::events::Level;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;
using skelder::types::RawDir;
using skelder::types::Severity;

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
  auto [it, fresh] = last.try_emplace(client, now);
  if (fresh) return true;
  const Instant earlier = std::exchange(it->second, now);
  return std::chrono::duration_cast<std::chrono::seconds>(now - earlier) >= kRefusalAlertEvery;
}

NextMessage next_message(std::string_view bytes) {
  NextMessage out;
  auto next = wire::next_record<api::GsProMessage>(bytes);
  if (std::holds_alternative<wire::Incomplete>(next)) return out;
  if (auto* bad = std::get_if<wire::Invalid>(&next)) {
    out.kind = NextMessage::Kind::Invalid;
    out.error = bad->error.to_string();
    return out;
  }
  auto& taken = std::get<wire::Taken<api::GsProMessage>>(next);
  out.kind = NextMessage::Kind::Message;
  out.message = std::move(taken.value);
  out.length = taken.length;
  return out;
}

void refuse(skelder::driver::util::Live<Refusals>& refusals, const std::string& client, const SocketAddr& peer,
            std::string_view refusal, Instant now, const Events& events) {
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

namespace {

std::string one_decimal(double v) {
  char buf[64];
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
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// --- Server -------------------------------------------------------------------------

std::expected<Server, ConfigError> Server::make(const Config& config) {
  if (auto ok = config.validate(); !ok) return std::unexpected(std::move(ok.error()));
  return Server(config.bind, skelder::driver::util::ShotIds::make());
}

std::optional<SocketAddr> Server::local_addr() const {
  if (!listener_) return std::nullopt;
  auto a = listener_->local();
  if (!a) return std::nullopt;
  return *a;
}

std::expected<skelder::driver::Connected<Session>, Error> Server::connect(skelder::driver::ConnectCtx& ctx) {
  std::optional<TcpListener> listener = std::exchange(listener_, std::nullopt);
  if (!listener) {
    const Config config{.bind = bind_};
    auto addr = config.addr();
    if (!addr) return std::unexpected(Error::io(std::make_error_code(std::errc::invalid_argument), addr.error().to_string()));
    auto bound = TcpListener::bind(*addr);
    if (!bound) return std::unexpected(Error::bind(*addr, bound.error()));
    auto local_addr = bound->local();
    if (!local_addr) return std::unexpected(Error::io(local_addr.error()));
    ctx.events().log(Level::Info, "listening on " + local_addr->to_string());
    listener = std::move(*bound);
  }
  auto result = accept_on(*listener, ctx);
  listener_ = std::move(listener);  // kept bound for the next connect
  return result;
}

std::expected<skelder::driver::Connected<Session>, Error> Server::accept_on(TcpListener& listener,
                                                                            skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  auto local_addr = listener.local();
  if (!local_addr) return std::unexpected(Error::io(local_addr.error()));
  const std::string refusal = refusal_for(*local_addr);
  events.phase("listening");

  for (;;) {
    auto accepted = listener.accept(std::chrono::nanoseconds(0));
    if (!accepted) {
      if (!wire::is_no_data(accepted.error())) return std::unexpected(Error::io(accepted.error()));
      if (!ctx.wait(kPoll)) return std::unexpected(Error::of(Error::Kind::Stopped));
      continue;
    }
    TcpStream stream = std::move(*accepted);
    events.phase("handshaking");
    auto peer = stream.peer();
    if (!peer) return std::unexpected(Error::io(peer.error()));
    if (auto ok = stream.set_nonblocking(true); !ok) return std::unexpected(Error::io(ok.error()));
    if (auto ok = stream.set_nodelay(true); !ok) return std::unexpected(Error::io(ok.error()));

    std::string buffer;
    bool back_to_listening = false;
    while (!back_to_listening) {
      std::array<std::uint8_t, wire::kReadChunk> buf{};
      auto n = stream.read_some(buf);
      if (!n) {
        if (!wire::is_no_data(n.error())) return std::unexpected(Error::io(n.error()));
      } else if (*n == 0) {
        back_to_listening = true;
        break;
      } else {
        buffer.append(reinterpret_cast<const char*>(buf.data()), *n);
        if (buffer.size() > wire::kMaxBuffer) {
          events.alert(Severity::Warn, Error::of(Error::Kind::Unparsable).to_string());
          back_to_listening = true;
          break;
        }
      }
      if (auto client = local::client_at(*peer)) {
        refuse(refusals_, *client, *peer, refusal, ctx.now(), events);
        (void)stream.shutdown(skelder::net::Shutdown::Both);
        back_to_listening = true;
        break;
      }
      NextMessage next = next_message(buffer);
      if (next.kind == NextMessage::Kind::Invalid) {
        events.alert(Severity::Warn, "Open Connect parse error: " + next.error);
        buffer.clear();
      } else if (next.kind == NextMessage::Kind::Message) {
        const std::string peer_text = peer->to_string();
        auto identity = skelder::driver::DeviceIdentity(peer_text)
                            .with_model(next.message.device_id)
                            .with_label(next.message.device_id + " (" + peer_text + ")");
        Session session(Session::Parts{
            .buffer = std::move(buffer),
            .refusal = refusal,
            .peer = *peer,
            .stream = std::move(stream),
            .refusals = refusals_,
            .ids = ids_,
            .hints = ctx.hints(),
        });
        events.phase("measuring");
        return skelder::driver::Connected<Session>{std::move(identity), std::move(session)};
      }
      if (!ctx.wait(kPoll)) return std::unexpected(Error::of(Error::Kind::Stopped));
    }
    stream.close();
    events.phase("listening");
  }
}

std::optional<std::chrono::nanoseconds> Server::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                            skelder::driver::util::Backoff& backoff,
                                                            Events& events) {
  const Error::Kind kind = info.error.kind();
  if (kind == Error::Kind::Disconnected || kind == Error::Kind::OwnClient) return std::chrono::nanoseconds(0);
  events.alert(kind == Error::Kind::Bind ? Severity::Error : Severity::Warn, info.error.to_string());
  return backoff.delay(info.uptime);
}

// --- Session ------------------------------------------------------------------------

Session::Session(Parts parts)
    : buffer_(std::move(parts.buffer)),
      refusal_(std::move(parts.refusal)),
      peer_(parts.peer),
      stream_(std::move(parts.stream)),
      refusals_(std::move(parts.refusals)),
      ids_(std::move(parts.ids)),
      hints_(std::move(parts.hints)) {}

std::expected<void, Error> Session::hints(const skelder::driver::TurnHints& hints, Events& /*events*/) {
  hints_ = hints;
  return {};
}

void Session::close(Events& /*events*/) { stream_.close(); }

std::expected<Activity, Error> Session::step(Instant now, Events& events) {
  if (auto client = local::client_at(peer_)) {
    refuse(refusals_, *client, peer_, refusal_, now, events);
    return std::unexpected(Error::of(Error::Kind::OwnClient));
  }
  bool worked = false;
  std::array<std::uint8_t, wire::kReadChunk> buf{};
  auto n = stream_.read_some(buf);
  if (!n) {
    if (!wire::is_no_data(n.error())) return std::unexpected(Error::io(n.error()));
  } else if (*n == 0) {
    return std::unexpected(Error::of(Error::Kind::Disconnected));
  } else {
    worked = true;
    buffer_.append(reinterpret_cast<const char*>(buf.data()), *n);
    if (buffer_.size() > wire::kMaxBuffer) return std::unexpected(Error::of(Error::Kind::Unparsable));
  }

  for (;;) {
    NextMessage next = next_message(buffer_);
    if (next.kind == NextMessage::Kind::Incomplete) break;
    if (next.kind == NextMessage::Kind::Invalid) {
      events.alert(Severity::Warn, "Open Connect parse error: " + next.error);
      buffer_.clear();
      break;
    }
    const std::string raw = buffer_.substr(0, next.length);
    buffer_.erase(0, next.length);
    worked = true;
    if (auto handled = handle(next.message, raw, now, events); !handled) return std::unexpected(handled.error());
  }
  if (buffer_.find_first_not_of(" \t\r\n") == std::string::npos) buffer_.clear();

  const bool settled = !last_reply_ || now - *last_reply_ >= kPlayerAfterReply;
  if (seen_ && settled && hints_.club && (hints_.handedness != sent_hand_ || hints_.club != sent_club_)) {
    const std::string text = api::write_response(api::GsProResponse::player(hints_.handedness, hints_.club));
    events.wire(RawDir::Tx, "player", bytes_of(text), wire::wall_ms(), false);
    if (auto written = wire::write_whole(stream_, text); !written) return std::unexpected(Error::io(written.error()));
    sent_hand_ = hints_.handedness;
    sent_club_ = hints_.club;
    worked = true;
  }
  return worked ? Activity::Busy : Activity::Idle;
}

std::expected<void, Error> Session::handle(const api::GsProMessage& message, std::string_view raw, Instant now,
                                           Events& events) {
  seen_ = true;
  const api::ShotDataOptions& options = message.shot_data_options;
  if (ready_ != options.launch_monitor_is_ready) {
    events.ready(options.launch_monitor_is_ready);
    ready_ = options.launch_monitor_is_ready;
  }
  if (ball_detected_ != options.launch_monitor_ball_detected) {
    events.telemetry("ball_detected", options.launch_monitor_ball_detected ? "true" : "false");
    ball_detected_ = options.launch_monitor_ball_detected;
  }
  const bool is_shot = options.contains_ball_data && !options.is_heart_beat;
  const std::string reply =
      api::write_response(api::GsProResponse::ok(is_shot ? "Shot received" : "Heartbeat received"));

  std::optional<skelder::types::ShotKey> key;
  if (is_shot) {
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
    events.shot_trigger(*key, std::nullopt);
    events.launch(*key, launch);
    if (auto flight = mapper::map_flight(message)) events.flight(*key, std::move(*flight));
    if (options.contains_club_data) {
      events.club(*key, mapper::map_club(message.club_data));
      // NaN != 0 holds, so a value that is no number counts as not zero.
      if (message.club_data.horizontal_face_impact != 0.0 || message.club_data.vertical_face_impact != 0.0) {
        events.impact(*key, mapper::map_impact(message.club_data));
      }
    }
  }
  events.wire(RawDir::Rx, is_shot ? "request" : "heartbeat", bytes_of(raw), wire::wall_ms(), false);
  events.wire(RawDir::Tx, "reply", bytes_of(reply), wire::wall_ms(), false);
  if (key) events.shot_finished(*key);
  if (auto written = wire::write_whole(stream_, reply); !written) return std::unexpected(Error::io(written.error()));
  last_reply_ = now;
  return {};
}

}  // namespace brivane::openconnect::server::session
