/*
 * Connects to the device and decides what to tell the user and how long to wait when that fails.
 * An attempt dials the configured address, or else the remembered one, and falls back to listening
 * for beacons when neither gives a stream. It then polls a client until the handshake completes
 * and moves that client into a session. The memory, shared with the sessions, carries the device's
 * address and the pause after a goodbye from one attempt to the next. A stop request ends an
 * attempt at any of its waits.
 */
#include "pennick/driver.hpp"

#include "text.hpp"

namespace pennick::driver {

using skelder::driver::ConnectCtx;
using skelder::driver::events::Level;
using skelder::net::SocketAddr;
using skelder::types::Severity;

// --- Errors -------------------------------------------------------------------------

std::string Error::to_string() const {
  struct Text {
    std::string operator()(const Link& e) const { return e.error.to_string(); }
    std::string operator()(const NoData& e) const {
      return "no data from the device for " + text::rounded_seconds(e.silence) + "s";
    }
    std::string operator()(const Lost&) const { return "connection to the device lost"; }
    std::string operator()(const Stopped&) const { return "stopped"; }
  };
  return std::visit(Text{}, value_);
}

// A link error is the one kind here that can carry a system error code; the others give nothing.
std::optional<std::error_code> Error::source() const {
  if (const auto* l = get_if<Link>()) return l->error.io_code();
  return std::nullopt;
}

// --- The driver -------------------------------------------------------------------------

ExPutt::ExPutt(const Config& config, std::optional<SocketAddr> ip, Network network)
    : address_(config.address),
      ip_(ip),
      network_(std::move(network)),
      shot_ids_(skelder::driver::util::ShotIds::make()),
      counters_(std::make_shared<Counters>()) {
  // Without a memory from the caller, the one from policy::Memory::process() is used, so the
  // pointer is set before connect relies on it.
  if (!network_.memory) network_.memory = policy::Memory::process();
}

std::expected<ExPutt, skelder::config::ConfigError> ExPutt::make(const Config& config) {
  return make(config, Network{});
}

std::expected<ExPutt, skelder::config::ConfigError> ExPutt::make(const Config& config, Network network) {
  // The address is parsed before the driver is built, so a wrong one is reported here and never
  // reaches connect.
  auto ip = config.ip();
  if (!ip) return std::unexpected(std::move(ip.error()));
  return ExPutt(config, *ip, std::move(network));
}

void ExPutt::apply_config(const Config& config) {
  address_ = config.address;
  // A text that is no address leaves ip_ as it was. A blank one clears it, and the next connect
  // uses the remembered address or discovery.
  if (auto ip = config.ip()) ip_ = *ip;
}

namespace {

// "Right" or "Left" for the host's hinted handedness.
std::string hand_text(Hand hand) { return std::string(packet::to_text(hand)); }

}  // namespace

std::expected<ExPutt::Dialled, Error> ExPutt::dial(ConnectCtx& ctx, const SocketAddr& ip, Hand hand) {
  Events& events = ctx.events();
  events.phase("connecting");
  if (events.enabled(Level::Info)) {
    events.log(Level::Info, "connecting to the ExPutt at " + ip.ip_text() + " (" + hand_text(hand) + " hand)...");
  }
  // Taken before the connection is opened, so the start time handed to the session includes the
  // time spent dialling.
  const Instant started = ctx.now();
  auto stream = ctx.connect_tcp(ip.with_port(network_.device_port), kConnectTimeout);
  if (!stream) {
    if (stream.error().is_stopped()) return std::unexpected(Error::Stopped{});
    // Failures that carry no system code are reported as a general I/O error.
    return std::unexpected(Error::io(stream.error().io().value_or(std::make_error_code(std::errc::io_error))));
  }
  (void)stream->set_nodelay(true);
  // The client needs this: poll_at reads until the stream would block, and on a blocking stream
  // that read would hold up the connect loop, its time limits and its stop checks.
  if (auto r = stream->set_nonblocking(true); !r) return std::unexpected(Error::io(r.error()));
  return Dialled{std::move(*stream), started};
}

std::expected<skelder::driver::Connected<ExPuttSession>, Error> ExPutt::connect(ConnectCtx& ctx) {
  Events& events = ctx.events();
  const auto& memory = network_.memory;

  // 1. Stopped before anything happens.
  if (!ctx.tick()) return std::unexpected(Error::Stopped{});

  // 2. The device needs a moment after the last session said goodbye.
  if (auto left = memory->take_grace(ctx.now(), kCloseGrace)) {
    events.phase("connecting");
    if (events.enabled(Level::Info)) {
      events.log(Level::Info, "waiting " + text::tenths(*left) + "s after closing the last session");
    }
    if (!ctx.wait(*left)) return std::unexpected(Error::Stopped{});
  }

  const Hand hand = packet::hand_of(ctx.hints().handedness);
  std::optional<Dialled> dialled;
  SocketAddr ip;
  std::optional<std::string> firmware;

  // 3. The configured address, else the remembered one.
  if (ip_) {
    auto d = dial(ctx, *ip_, hand);
    // A configured address is binding: when it does not answer, the attempt fails instead of
    // looking for another device.
    if (!d) return std::unexpected(std::move(d.error()));
    dialled.emplace(std::move(*d));
    ip = *ip_;
  } else if (auto remembered = memory->address()) {
    auto d = dial(ctx, *remembered, hand);
    if (d) {
      dialled.emplace(std::move(*d));
      ip = *remembered;
    } else if (d.error().is<Error::Stopped>()) {
      return std::unexpected(std::move(d.error()));
    } else if (events.enabled(Level::Info)) {
      events.log(Level::Info, "no ExPutt at " + remembered->ip_text() + " (" + d.error().to_string() +
                                  "), looking for it on the network");
    }
  }

  // 4. Discovery by the beacon.
  if (!dialled) {
    events.log(Level::Info, "looking for the ExPutt on the network...");
    events.phase("discovering");
    // Bound just for the search. The listener closes its socket on the early returns too, so a
    // failed or stopped attempt does not keep the port.
    auto listener = beacon::Listener::bind_at(network_.beacon_bind);
    if (!listener) return std::unexpected(Error::io(listener.error()));
    const Instant start = ctx.now();
    bool told = false;
    std::optional<beacon::Beacon> found;
    while (!found) {
      auto got = listener->try_recv();
      if (!got) return std::unexpected(Error::io(got.error()));
      // A beacon may have an id but no address; there is nothing to dial then, so the search goes
      // on.
      if (*got && (*got)->address) {
        found = std::move(**got);
        break;
      }
      // Whole seconds, rounded down: 2.9 s counts as 2. The same number is compared with the limit
      // and shown in the log.
      const auto waited = std::chrono::floor<std::chrono::seconds>(ctx.now() - start);
      if (!told && waited >= kNotFoundAfter) {
        // Makes the log line and the alert appear once per search. The search itself has no time
        // limit and goes on until a beacon or a stop.
        told = true;
        if (events.enabled(Level::Info)) {
          events.log(Level::Info, "no ExPutt found on the network after " + std::to_string(waited.count()) + "s");
        }
        events.alert(Severity::Warn, std::string(kNotFoundAlert));
      }
      if (!ctx.wait(kSlice)) return std::unexpected(Error::Stopped{});
    }
    // Gives the beacon port back before dialling, which can take up to kConnectTimeout.
    listener->close();
    ip = *found->address;
    firmware = found->app_version;
    if (events.enabled(Level::Info)) {
      events.log(Level::Info, "found the ExPutt at " + ip.ip_text() + " (software " +
                                  found->app_version.value_or("unknown") + ")");
    }
    // 5. Dial what the beacon named.
    auto d = dial(ctx, ip, hand);
    if (!d) return std::unexpected(std::move(d.error()));
    dialled.emplace(std::move(*d));
  }

  // 6. The handshake.
  client::Client client(std::make_unique<zmtp::SocketStream>(std::move(dialled->stream)), hand);
  // This loop needs no limit of its own, as poll_at fails when the greeting or a reply is late. It
  // waits a slice when nothing has arrived; after an event it polls again at once to take what
  // else is there. It leaves while the client is still Connected, so the first mat search starts
  // in the session's first poll.
  for (;;) {
    if (ctx.is_stopped()) return std::unexpected(Error::Stopped{});
    auto polled = client.poll_at(ctx.now());
    if (!polled) return std::unexpected(Error::Link{std::move(polled.error())});
    if (!*polled) {
      if (!ctx.wait(kSlice)) return std::unexpected(Error::Stopped{});
      continue;
    }
    const auto* ack = (*polled)->get_if<event::Event::Ack>();
    // The connection reply completes the handshake once the client has
    // taken it as such; a stray one before its turn is dropped.
    if (ack != nullptr && ack->request == "N_REQ_CONNECT" && client.phase() == client::Phase::Connected) break;
  }

  // 7. The session.
  client.record(events.wants_raw() || events.enabled(Level::Trace));
  counters_->connects.fetch_add(1);
  // Counts the search that the client's next poll starts by itself.
  counters_->mat_searches.fetch_add(1);
  skelder::driver::DeviceIdentity identity =
      skelder::driver::DeviceIdentity("ExPutt RG (" + ip.ip_text() + ")").with_model("ExPutt RG");
  if (firmware) identity = std::move(identity).with_firmware(*firmware);
  if (events.enabled(Level::Info)) events.log(Level::Info, "connected to the " + identity.device);
  const Instant now = ctx.now();
  // The identity is copied here because it is needed again for the result below; the client is
  // moved and must not be used afterwards.
  ExPuttSession session(ExPuttSession::Parts{std::move(client), identity, now, dialled->started, hand, shot_ids_,
                                             memory, counters_});
  events.phase("measuring");
  // Remembered only after a complete handshake, so a host that merely accepts the connection does
  // not become the address tried first next time.
  memory->set_address(ip);
  return skelder::driver::Connected<ExPuttSession>{std::move(identity), std::move(session)};
}

std::optional<Duration> ExPutt::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                            skelder::driver::util::Backoff& backoff, Events& events) {
  const std::string text = info.error.to_string();
  const auto& memory = network_.memory;
  // An uptime means a session had been running, so the device did answer: the count of unanswered
  // attempts starts over and the loss is alerted. Without one, the connection attempt itself
  // failed.
  if (info.uptime) {
    unanswered_.reset();
    (void)memory->take_graced();
    events.alert(Severity::Warn, "ExPutt error: " + text);
  } else {
    // Read before no_answer is called, so this failure is judged by what earlier ones left behind.
    // The failure that first brings the no-answer alert can thus still show its own error, while
    // later ones stay quiet.
    const bool fired_before = unanswered_.fired;
    const bool no_answer = unanswered_.no_answer(info.at).has_value();
    const bool graced = memory->take_graced();
    // A failure right after the pause that follows a goodbye is logged at most, not alerted as an
    // error.
    if (graced) {
      if (events.enabled(Level::Info)) {
        events.log(Level::Info, "connect after closing the last session failed: " + text);
      }
    } else if (!fired_before) {
      events.alert(Severity::Warn, "ExPutt error: " + text);
    }
    // Checked apart from the branches above, so even an attempt that was just logged can bring the
    // no-answer alert.
    if (no_answer) {
      events.log(Level::Warn, "no answer from the device to " +
                                  text::rounded_seconds(unanswered_.after) +
                                  " s of connection attempts");
      events.alert(Severity::Warn, std::string(kNotAnsweringAlert));
    }
  }
  // The wait does not depend on which alerts were raised. Silence from a connected device is
  // passed on as a case of its own, together with kSlowFloor.
  return retry_.delay(backoff, info.uptime, info.error.is<Error::NoData>(), kSlowFloor);
}

}  // namespace pennick::driver

// Stops the build here if the driver no longer meets the interface the host expects.
static_assert(skelder::driver::SkpDriver<pennick::driver::ExPutt>);
