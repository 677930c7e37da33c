/*
 * Turns a configuration into a live session with a launch monitor over BLE. Connecting starts with
 * a background scan that yields a transport; the transport is wrapped in a tap, the tap in a
 * client, and a registration packet is written before polling begins. Polling goes on until the
 * handshake completes, the transport fails, the deadline passes or a stop is requested. Failures
 * of the different layers are folded into one Error, in which a stop is a kind of its own.
 */
#include "dunmere/driver.hpp"

#include "brivane/ble/system.hpp"
#include "dunmere/multilink.hpp"
#include "skelder/overload.hpp"

namespace dunmere::driver {

using skelder::driver::ConnectCtx;
using skelder::driver::events::Level;

std::string Error::to_string() const {
  return std::visit(skelder::Overload{
                        [](const Stopped&) { return std::string("stopped"); },
                        [](const Ble& e) { return e.error.to_string(); },
                        [](const Client& e) { return e.error.to_string(); },
                        [](const HelperThread& e) { return "BLE connect thread: " + e.error.message(); },
                    },
                    value_);
}

std::optional<std::string> Error::cause() const {
  return std::visit(skelder::Overload{
                        [](const Stopped&) -> std::optional<std::string> { return std::nullopt; },
                        [](const Ble& e) { return e.error.cause(); },
                        [](const Client& e) { return e.error.cause(); },
                        [](const HelperThread& e) -> std::optional<std::string> { return e.error.message(); },
                    },
                    value_);
}

bool no_bulk(const skelder::types::RawFrame& /*frame*/) { return false; }

skelder::driver::DriverInfo describe() {
  skelder::driver::DriverInfo info;
  info.manufacturer = "Garmin";
  info.driver = "dunmere";
  info.name = "Garmin R10";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"device_state", "unknown"}, {"tilt", "unknown"}, {"roll", "unknown"}};
  info.transport = "r10-ble";
  skelder::driver::RawCapture wire;
  wire.is_bulk = &no_bulk;
  wire.idle_frames = 256;
  wire.shot_frames = 256;
  wire.shot_bulk_bytes = 0;
  wire.text_payload = false;
  info.wire = wire;
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;
  return info;
}

// Converts by how many of the unit make up one yard, so 7 feet gives 7 / 3, about 2.33. The return
// after the switch covers a unit value outside the enumerators and treats it as yards.
float yards(const skelder::units::Distance& d) {
  using U = skelder::units::DistanceUnit;
  switch (d.unit) {
    case U::Feet: return static_cast<float>(d.value / 3.0);
    case U::Inches: return static_cast<float>(d.value / 36.0);
    case U::Meters: return static_cast<float>(d.value / 0.9144);
    case U::Centimeters: return static_cast<float>(d.value / 91.44);
    case U::Yards: return static_cast<float>(d.value);
    case U::Millimeters: return static_cast<float>(d.value / 914.4);
  }
  return static_cast<float>(d.value);
}

std::expected<R10, skelder::config::ConfigError> R10::make(const Config& config) {
  return make_with(config, Platform::system());
}

// Validation comes before construction, so a bad configuration yields the field error and no R10
// object.
std::expected<R10, skelder::config::ConfigError> R10::make_with(const Config& config, Platform platform) {
  if (auto ok = config.validate(); !ok) return std::unexpected(ok.error());
  return R10(config, std::move(platform));
}

void R10::apply_config(const Config& config) {
  // An unset offset is stored as 0.0, so removing the setting also clears an offset applied
  // earlier.
  aim_offset_.set(config.aim_offset_deg.value_or(0.0));
  config_ = config;
}

// Receives a scan result that came too late to be returned. An open link is disconnected because
// no session will own it; an error needs no cleanup.
void release(std::expected<ble::BleTransport, ble::BleError> late) {
  if (late) late->disconnect();
}

// The result has two layers: the outer one tells whether the job ran or was stopped, the inner one
// whether BLE found a device. The job captures the factory and timing by value, since it may
// outlast the platform reference.
std::expected<ble::BleTransport, Error> scan(ConnectCtx& ctx, const Platform& platform) {
  auto result = ctx.run_blocking(
      kScanGrace, [](std::expected<ble::BleTransport, ble::BleError> late) { release(std::move(late)); },
      [factory = platform.central, timing = platform.timing](const skelder::driver::util::Stop& stop,
                                                             const skelder::driver::JobLog& log) {
        return ble::BleTransport::auto_connect_with(
            factory, [&stop] { return stop.is_stopped(); }, [&log](std::string text) { log(Level::Debug, text); },
            timing);
      });
  if (!result) {
    if (result.error().is_stopped()) return std::unexpected(Error::Stopped{});
    return std::unexpected(Error::HelperThread{*result.error().io()});
  }
  if (!*result) return std::unexpected(Error::Ble{result->error()});
  return std::move(**result);
}

std::expected<skelder::driver::Connected<R10Session>, Error> R10::connect(ConnectCtx& ctx) {
  if (!ctx.tick()) return std::unexpected(Error::Stopped{});
  auto& events = ctx.events();
  events.phase("discovering");
  events.log(Level::Info, "searching for Garmin R10");
  auto transport = scan(ctx, platform_);
  if (!transport) return std::unexpected(transport.error());
  // Copied now because the transport is moved from further down, while the address is still needed
  // for the identity.
  const std::string address = transport->address();
  events.log(Level::Info, "connected to R10 at " + address + " (mtu=" + std::to_string(kAssumedMtu) + ")");
  // The handshake limit starts after the scan, so a slow search does not use it up.
  const auto deadline = ctx.now() + kHandshakeLimit;
  events.phase("handshaking");

  skelder::driver::DeviceIdentity identity(address);
  identity.manufacturer = "Garmin";
  identity.model = "R10";
  identity.label_override = "Garmin R10 (" + address + ")";

  auto ble_link = std::make_unique<ble::BleTransport>(std::move(*transport));
  // Moving a unique_ptr leaves the object where it is, so this pointer and the tap pointer stay
  // valid while the client owns the chain. The disconnect callback uses the link and must not run
  // after the client is gone.
  ble::BleTransport* link = ble_link.get();
  auto tap_owner = std::make_unique<raw::Tap>(std::move(ble_link));
  raw::Tap* tap = tap_owner.get();
  R10Session::Parts parts;
  parts.client = std::make_unique<client::Client>(std::move(tap_owner));
  parts.tap = tap;
  parts.identity = identity;
  if (config_.range) parts.tee_yd = yards(*config_.range);
  parts.shot_ids = shot_ids_;
  parts.aim_offset = aim_offset_;
  parts.disconnect = [link] { return link->disconnect(); };
  R10Session session(std::move(parts));

  if (auto w = tap->write_register(multilink::build_register(1, 1)); !w)
    return std::unexpected(Error::Client{error::Error::TransportFailed{w.error()}});

  int quiet = 0;
  for (;;) {
    if (!ctx.tick()) return std::unexpected(Error::Stopped{});
    if (ctx.now() >= deadline) return std::unexpected(Error::Client{error::Error::HandshakeTimeout{}});
    tap->set_capture(events.enabled(Level::Trace));
    auto r = session.client().poll_at(ctx.now());
    // Drained before the result is examined, so a failing poll does not skip it.
    session.drain(events, true);
    if (!r) {
      // Only a transport failure ends the handshake here; other errors are reported and polling
      // continues until the deadline.
      if (r.error().is<error::Error::TransportFailed>()) return std::unexpected(Error::Client{r.error()});
      protocol_error(r.error(), events);
      continue;
    }
    if (!*r) {
      // Pauses only once kQuietPolls empty polls have built up, so closely spaced packets are read
      // without delay. An ordinary event resets the count.
      if (++quiet >= kQuietPolls)
        if (!ctx.wait(kPollPause)) return std::unexpected(Error::Stopped{});
      continue;
    }
    if ((*r)->get_if<client::ClientEvent::HandshakeComplete>()) {
      events.log(Level::Info, "handshake complete");
      events.phase("measuring");
      return skelder::driver::Connected<R10Session>{std::move(identity), std::move(session)};
    }
    session.react(**r, events);
    quiet = 0;
  }
}

Platform Platform::system() {
  Platform p;
  // The central is opened when the factory is called, not here, so a failure to open it surfaces
  // during the scan.
  p.central = []() -> std::expected<brivane::ble::CentralPtr, std::string> {
    auto central = brivane::ble::open_system_central();
    if (!central) return std::unexpected(central.error().message);
    return *central;
  };
  return p;
}

}  // namespace dunmere::driver
