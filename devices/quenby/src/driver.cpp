/*
 * Connects the device client to the host's driver interface. Omni::connect runs open_link as a
 * blocking job; that opens a link, wraps it in a Tap that logs frames, and polls a Client once for
 * the identity. The resulting Opened releases the link when dropped, unless connect has moved its
 * client into an OmniSession. Frames logged during opening are audited before the session is
 * built, and the session is given the same log to carry on with.
 */
#include <cstdio>

#include "quenby/driver.hpp"
#include "skelder/rand.hpp"

namespace quenby::driver {

using skelder::driver::events::Level;
using skelder::types::RawDir;

// --- Errors ------------------------------------------------------------------------

const error::IoError* Error::source() const {
  // Only transport errors have an underlying cause; a stop or another library error gives null.
  if (const auto* e = library()) {
    if (const auto* io = e->get_if<error::Error::Io>()) return &io->error;
  }
  return nullptr;
}

std::string Error::to_string() const {
  if (const auto* e = library()) return e->to_string();
  return "stopped";
}

// --- The frame log -------------------------------------------------------------------

namespace {

std::string hex2(std::uint8_t byte) {
  // Two hex digits and the terminating null.
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", byte);
  return buf;
}

// Prefers the link's own receive time and falls back to the current time when it has none.
std::optional<std::uint64_t> ms_of(std::optional<std::chrono::system_clock::time_point> at) {
  if (!at) return skelder::utc_ms();
  return skelder::utc_ms_at(*at);
}

}  // namespace

// Names a frame for the log and flags the routine ones as quiet. Received frames that start with
// kData also show their second byte, as in "notify 11 02".
Label classify(const Wire& wire) {
  const auto& b = wire.bytes;
  if (wire.direction == RawDir::Tx) {
    // A sent frame under two bytes has no opcode to show; it reads "cmd 00" and is quiet.
    const std::uint8_t op = b.size() >= 2 ? b[1] : 0;
    return {"cmd " + hex2(op), b.size() < 2 || op == 0x83 || op == 0x86};
  }
  std::string text = "notify";
  if (b.size() >= 2 && b[0] == protocol::kData) {
    text += " 11 ";
    text += hex2(b[1]);
  } else if (!b.empty()) {
    text += ' ';
    text += hex2(b[0]);
  }
  const auto parsed = protocol::parse(b);
  // parsed must be tested first, because the holds_alternative calls dereference it.
  const bool quiet = !parsed || std::holds_alternative<protocol::msg::HeartbeatAck>(*parsed) ||
                     std::holds_alternative<protocol::msg::Raw>(*parsed);
  return {std::move(text), quiet};
}

// Passes the link's result through unchanged and logs only reads that delivered bytes, so
// would-block results leave no entries.
std::expected<std::size_t, error::IoError> Tap::read(std::span<std::uint8_t> buffer) {
  auto got = link_->read(buffer);
  if (got && *got > 0) {
    // The reported count may exceed the buffer, and the copy must not run past its end.
    const std::size_t n = std::min(*got, buffer.size());
    log_.push(Wire{ms_of(link_->received_at()), protocol::Bytes(buffer.begin(), buffer.begin() + n), RawDir::Rx});
  }
  return got;
}

std::expected<void, error::IoError> Tap::write(std::span<const std::uint8_t> bytes) {
  // Taken before the write, so a slow write does not stamp the command later than it was issued.
  // Failed writes are not logged.
  const auto at = skelder::utc_ms();
  auto done = link_->write(bytes);
  if (done) log_.push(Wire{at, protocol::Bytes(bytes.begin(), bytes.end()), RawDir::Tx});
  return done;
}

// --- Opening the device -------------------------------------------------------------------

Opened& Opened::operator=(Opened&& o) noexcept {
  // Without this check, self-assignment would release the link it is meant to keep. Otherwise the
  // link already held is released before the new one is taken over.
  if (this != &o) {
    release();
    client_ = std::move(o.client_);
    tap_ = std::exchange(o.tap_, nullptr);
    identified_ = std::move(o.identified_);
    wire_ = std::move(o.wire_);
  }
  return *this;
}

void Opened::release() {
  // A null client_ means there is nothing to release, either because it was done already or
  // because connect moved the client out.
  if (!client_) return;
  (void)tap_->link().release();
  // The client owns the Tap that tap_ points to, so the link is released first and the pointer is
  // cleared afterwards.
  client_.reset();
  tap_ = nullptr;
}

// Gives an Opened on success, nullopt when stopped or when the opener yields no link, and an error
// otherwise. Each path that gives up after obtaining a link releases it.
OpenResult open_link(const Opener& opener, const config::Settings& settings, const CancelFlag& stop,
                     const MonotonicClock& clock) {
  auto opened = opener(settings.address, stop);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::nullopt;
  std::unique_ptr<BleLink> link = std::move(**opened);
  // The stop may have come while the opener was working, and by now a link exists that has to be
  // released.
  if (stop.is_stopped()) {
    (void)link->release();
    return std::nullopt;
  }
  link->set_cancel(stop);

  WireLog wire;
  auto tap_owned = std::make_unique<Tap>(std::move(link), wire);
  // Kept because the client takes ownership as a plain Transport, while the link is still needed
  // for its name, address and release. Valid as long as the client lives.
  Tap* tap = tap_owned.get();
  auto client = std::make_unique<client::Client>(std::move(tap_owned), clock());
  client->set_impact_calibration(settings.calibration);

  // The first poll_at performs the identification, so an Identity event is the expected result.
  auto first = client->poll_at(clock());
  if (first && *first) {
    if (const auto* id = std::get_if<client::event::Identity>(&**first)) {
      Identified identified{tap->link().name(), tap->link().address(), id->firmware.lm, id->firmware.mmi,
                            id->hardware, id->model};
      Opened result(std::move(client), tap, std::move(identified), wire);
      if (stop.is_stopped()) return std::nullopt;  // released as it goes
      // The stop flag covers only the opening; the link is detached from it before it is handed
      // on.
      tap->link().set_cancel(std::nullopt);
      return result;
    }
  }
  (void)tap->link().release();
  if (!first) return std::unexpected(std::move(first.error()));
  return std::unexpected(error::Error::bluetooth("no identity from the device"));
}

// --- The driver -------------------------------------------------------------------------

Omni::Omni(const Config& config, Opener opener, MonotonicClock clock)
    : config_(config),
      settings_(config::resolve(config)),
      pending_warnings_(settings_.warnings),
      ids_(skelder::driver::util::ShotIds::make()),
      opener_(std::move(opener)),
      clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })) {}

std::expected<Omni, skelder::config::ConfigError> Omni::make(const Config& config) {
  // The empty clock makes the constructor use steady_clock.
  return Omni(config, bluetooth_opener(), {});
}

Omni Omni::with_opener(const Config& config, Opener opener, MonotonicClock clock) {
  return Omni(config, std::move(opener), std::move(clock));
}

// connect reads settings_, so a change applies from the next connect. Warnings not yet logged are
// replaced by those of the new config.
void Omni::apply_config(const Config& config) {
  config_ = config;
  settings_ = config::resolve(config);
  pending_warnings_ = settings_.warnings;
}

skelder::driver::DeviceIdentity identity_of(const Identified& id) {
  auto identity =
      skelder::driver::DeviceIdentity(id.name).with_manufacturer(std::string(kManufacturer)).with_firmware(id.lm);
  // An empty model is left out, which avoids a gap in the label.
  if (id.model.empty()) {
    return std::move(identity).with_label("Square Golf " + id.name + " (" + id.address + ")");
  }
  return std::move(identity).with_model(id.model).with_label("Square Golf " + id.model + " " + id.name + " (" +
                                                             id.address + ")");
}

std::expected<skelder::driver::Connected<OmniSession>, Error> Omni::connect(skelder::driver::ConnectCtx& ctx) {
  if (!ctx.tick()) return std::unexpected(skelder::driver::Stopped{});
  Events& events = ctx.events();
  // Runs after the stop check, so a stopped attempt keeps the warnings for the next one. Clearing
  // them prevents a repeat on reconnect.
  for (std::string& w : pending_warnings_) events.log(Level::Warn, std::move(w));
  pending_warnings_.clear();

  events.phase("discovering");
  events.log(Level::Info, "searching for Square Golf device...");

  // The job can finish after run_blocking has given up on it, so the lambda captures copies
  // instead of referring to this Omni.
  auto outcome = ctx.run_blocking(
      kOpenGrace, [](OpenResult late) { (void)late; },  // a late device is released as it is dropped
      [opener = opener_, settings = settings_, clock = clock_](const skelder::driver::util::Stop& stop,
                                                               const skelder::driver::JobLog&) {
        return open_link(opener, settings, stop, clock);
      });
  // The outcome has three layers, checked from the outside in: the job itself, the error from
  // open_link, and the empty optional that means stopped. Only after all three is the triple
  // dereference below valid.
  if (!outcome) {
    if (outcome.error().is_stopped()) return std::unexpected(skelder::driver::Stopped{});
    return std::unexpected(error::Error::bluetooth("connect thread: " + outcome.error().to_string()));
  }
  if (!*outcome) return std::unexpected(std::move(outcome->error()));
  if (!**outcome) return std::unexpected(skelder::driver::Stopped{});
  Opened& opened = ***outcome;

  const auto& hints = ctx.hints();
  // A club hint from the host wins over the configured club. For the hand, anything but Left
  // counts as Right.
  const skelder::types::Club club = hints.club.value_or(settings_.club);
  const club::Handed hand = hints.handedness == skelder::types::Handedness::Left ? club::Handed::Left
                                                                                 : club::Handed::Right;
  // Must precede any select_club, which sends the stored hand along with the club.
  opened.client_->set_hand(hand);

  const Identified& id = opened.identified();
  if (events.enabled(Level::Info)) {
    events.log(Level::Info, "connected to " + id.name + " at " + id.address);
    events.log(Level::Info, "model " + id.model + ", firmware lm " + id.lm + " (mmi " + id.mmi + "), hw " + id.hw);
  }
  auto identity = identity_of(id);

  // Empties the log of the opening frames, so they are audited before the measuring phase is
  // announced.
  for (const Wire& w : opened.wire_.take()) events.audit(w.direction, classify(w).text, w.bytes);
  events.phase("measuring");

  OmniSession session(OmniSession::Parts{std::move(opened.client_), opened.tap_, identity, opened.wire_, ids_,
                                         settings_.advanced_spin, settings_.discard_non_putting_zero_spin, hand,
                                         club});
  // Moving client_ out has already left it null, so dropping opened does not release the link.
  // tap_ is cleared because its target now belongs to the session.
  opened.tap_ = nullptr;
  return skelder::driver::Connected<OmniSession>{std::move(identity), std::move(session)};
}

}  // namespace quenby::driver

// Stops the build here if Omni no longer meets the host's driver concept.
static_assert(skelder::driver::SkpDriver<quenby::driver::Omni>);
