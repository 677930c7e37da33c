#include <mutex>

#include "morvel/driver.hpp"
#include "skelder/overload.hpp"
#include "skelder/rand.hpp"
#include "text.hpp"

namespace morvel::driver {

using skelder::driver::events::Level;
using skelder::types::RawDir;

// --- Errors ---------------------------------------------------------------------

std::string Error::to_string() const {
  return std::visit(skelder::Overload{
                        [](const Conn& c) { return c.error.describe(); },
                        [](const Stopped&) { return std::string("stopped"); },
                        [](const Connect& c) {
                          std::string s = "could not connect to ";
                          s += c.addr.to_string();
                          s += ": ";
                          s += c.error.message();
                          return s;
                        },
                        [](const NoMessage&) {
                          return "no message from the device for " +
                                 std::to_string(std::chrono::seconds(kSilenceLimit).count()) + " s";
                        },
                        [](const Config& c) { return c.error.to_string(); },
                    },
                    value_);
}

// --- Raw frame log -----------------------------------------------------------------

struct Wire::State {
  std::mutex mutex;
  std::vector<Frame> frames;
};

Wire::Wire() : state_(std::make_shared<State>()) {}

void Wire::attach(client::Connection& conn, const Wire& wire) {
  conn.set_on_recv([wire](const Envelope& env) {
    wire.push(Frame{skelder::utc_ms(), env.payload, RawDir::Rx, env.src, BusAddr::App, env.type_id});
  });
  conn.set_on_send([wire](const protocol::Command& command, BusAddr dest) {
    RawFrame f = command.encode(dest);
    wire.push(Frame{skelder::utc_ms(), std::move(f.payload), RawDir::Tx, f.src, dest, f.type_id});
  });
}

void Wire::push(Frame frame) const {
  std::lock_guard lock(state_->mutex);
  state_->frames.push_back(std::move(frame));
}

std::vector<Frame> Wire::take() const {
  std::vector<Frame> out;
  std::lock_guard lock(state_->mutex);
  out.swap(state_->frames);
  return out;
}

bool Wire::is_log_only_type(std::uint8_t type_id) {
  switch (type_id) {
    case 0x23: case 0x48: case 0x67: case 0x87: case 0x89: case 0x90: case 0x9B: case 0xA2: case 0xAA:
    case 0xC8: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xDE: case 0xE3: case 0xE7: case 0xF0:
    case 0xFD:
      return true;
    default: return false;
  }
}

bool Wire::emit(const Events& events, LastResults& last, bool filter) const {
  bool received = false;
  for (Frame& f : take()) {
    if (f.direction == RawDir::Rx) {
      received = true;
      if (f.type_id == 0xD4) last.d4 = f.payload;
      if (f.type_id == 0xE8) last.e8 = f.payload;
    }
    std::string label = text::hex2(f.type_id);
    label += ' ';
    label += to_text(f.src);
    label += '>';
    label += to_text(f.dest);
    const bool log_only = !filter || is_log_only_type(f.type_id);
    events.wire(f.direction, label, std::move(f.payload), f.time, log_only);
  }
  return received;
}

void could_not_process(const Events& events, const ConnError& error) {
  const std::string text = error.describe();
  if (events.enabled(Level::Warn)) events.log(Level::Warn, "could not process message: " + text);
  events.alert(skelder::types::Severity::Warn, "Could not process message: " + text);
  const auto* decode = error.get_if<ConnError::Decode>();
  if (!decode) return;
  const Bytes* raw = nullptr;
  if (const auto* e = decode->error.get_if<WireError::PayloadTooShort>()) raw = &e->raw;
  if (const auto* e = decode->error.get_if<WireError::UnexpectedLength>()) raw = &e->raw;
  if (raw && !raw->empty()) events.audit(RawDir::Rx, "undecoded", *raw);
}

std::string hex(ByteView bytes) {
  std::string s;
  text::append_hex(s, bytes);
  return s;
}

// --- Settings sent to the radar --------------------------------------------------

seq::AvrSettings mevo_settings(const Config& config, Mode mode) {
  seq::MevoSettings m;
  m.ball_type = config.ball_type_or_default();
  m.track_fraction = config.track_fraction();
  m.tee_height_m = config.tee_height_m();
  m.range_mm = config.range_mm();
  m.height_mm = config.height_mm();
  m.mode = config.mevo_mode_byte(mode);
  return seq::AvrSettings::from(m);
}

seq::XiSettings xi_settings(const Config& config, Mode mode) {
  return seq::XiSettings{config.range_mm(), config.height_mm(), config.xi_mode_byte(mode),
                         Config::xi_short_game(mode)};
}

namespace {

protocol::CamConfig camera_base() {
  protocol::CamConfig c;
  c.raw_ev_roi_x = c.raw_ev_roi_y = c.raw_ev_roi_width = c.raw_ev_roi_height = -1;  // 65535 on the wire
  c.raw_y_offset = c.buffer_sub_sampling_pre_trigger_div = c.buffer_sub_sampling_post_trigger_div = -1;
  c.buffer_sub_sampling_total_buffer_size = c.buffer_sub_sampling_pre_trigger_buffer_size = -1;
  c.rotation = 0;
  c.dynamic_config = true;
  c.raw_bin44 = false;
  return c;
}

}  // namespace

protocol::CamConfig standard_camera() {
  protocol::CamConfig c = camera_base();
  c.raw_shutter_speed_max = 0.0;
  c.buffer_sub_sampling_switch_time_offset = -1.0;
  c.resolution_width = 1024;
  c.resolution_height = 768;
  c.ev = 0;
  c.ringbuffer_pretime_ms = 1000;
  c.ringbuffer_posttime_ms = 4000;
  c.raw_x_offset = -1;
  c.raw_live_preview_write_interval_ms = -1;
  c.quality = 80;
  c.framerate = 20;
  c.streaming_framerate = 1;
  c.raw_camera_mode = 0;
  c.fusion_camera_mode = false;
  return c;
}

protocol::CamConfig fusion_camera() {
  protocol::CamConfig c = camera_base();
  c.raw_shutter_speed_max = 0.0;
  c.buffer_sub_sampling_switch_time_offset = 0.0;
  c.resolution_width = 1640;
  c.resolution_height = 1232;
  c.ev = 0;
  c.ringbuffer_pretime_ms = 1000;
  c.ringbuffer_posttime_ms = 4000;
  c.raw_x_offset = -1;
  c.raw_live_preview_write_interval_ms = -1;
  c.quality = 80;
  c.framerate = 10;
  c.streaming_framerate = 1;
  c.raw_camera_mode = 0;
  c.fusion_camera_mode = false;
  return c;
}

protocol::CamConfig raw_fusion_camera() {
  protocol::CamConfig c = camera_base();
  c.raw_shutter_speed_max = 1.0;
  c.buffer_sub_sampling_switch_time_offset = 0.0;
  c.resolution_width = 640;
  c.resolution_height = 480;
  c.ev = -5;
  c.ringbuffer_pretime_ms = 100;
  c.ringbuffer_posttime_ms = 200;
  c.raw_x_offset = 128;
  c.raw_live_preview_write_interval_ms = 500;
  c.quality = 0;
  c.framerate = 180;
  c.streaming_framerate = 0;
  c.raw_camera_mode = 7;
  c.fusion_camera_mode = true;
  return c;
}

std::string_view mode_text(Mode mode) {
  switch (mode) {
    case Mode::Full: return "full";
    case Mode::Chipping: return "chipping";
    case Mode::Putting: return "putting";
  }
  return "full";
}

std::string_view detection_text(bool is_xi, Mode mode, const Config& config) {
  const bool outdoor = config.environment == config::FlightScopeEnvironment::Outdoor;
  if (is_xi) {
    if (mode != Mode::Full) return "pitching limited-flight(9)";
    return outdoor ? "full-swing outdoor(8)" : "full-swing limited-flight(9)";
  }
  switch (mode) {
    case Mode::Putting: return "putting(3)";
    case Mode::Chipping: return "chipping(5)";
    case Mode::Full: break;
  }
  return outdoor ? "outdoor(8)" : "limited-flight(9)";
}

LevelLimits level_limits(bool is_xi, std::optional<std::uint8_t> dsp_type) {
  if (is_xi) return {true, 8.5f, 11.5f, -1.5f, 1.5f};
  if (dsp_type == 0x80) return {true, 10.5f, 13.5f, -1.5f, 1.5f};
  if (dsp_type == 0xC0) return {true, 10.0f, 16.0f, -2.5f, 2.5f};
  return {};
}

// --- The driver -------------------------------------------------------------------------

std::expected<Mevo, skelder::config::ConfigError> Mevo::make(const Config& config) {
  if (auto v = config.validate(); !v) return std::unexpected(std::move(v.error()));
  return Mevo(config);
}

void Mevo::apply_config(const Config& config) {
  live_spin_source_.set(config.spin_source);
  config_ = config;
}

namespace {

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::expected<skelder::driver::Connected<MevoSession>, Error> Mevo::connect(skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  auto addr = config_.socket_addr();
  if (!addr) return std::unexpected(Error::Config{std::move(addr.error())});
  const std::string addr_text = addr->to_string();

  events.phase("connecting");
  if (events.enabled(Level::Info)) events.log(Level::Info, "connecting to " + addr_text);

  auto stream = ctx.connect_tcp(*addr, kConnectTimeout);
  if (!stream) {
    if (stream.error().is_stopped()) return std::unexpected(Error::Stopped{});
    return std::unexpected(Error::Connect{*addr, stream.error().io().value_or(std::error_code())});
  }
  (void)stream->set_nodelay(true);
  if (auto r = stream->set_nonblocking(true); !r) return std::unexpected(Error::Conn{ConnError::Io{r.error()}});

  client::Connection conn(std::move(*stream));
  Wire wire;
  Wire::attach(conn, wire);
  auto made = client::BinaryClient::from_tcp(std::move(conn));
  if (!made) return std::unexpected(Error::Conn{std::move(made.error())});
  client::BinaryClient client = std::move(*made);
  client.set_keepalive_interval(kKeepaliveInterval);
  client.handshake();

  events.phase("handshaking");
  Instant last_rx = ctx.now();
  LastResults last_results;
  std::optional<client::HandshakeOutcome> outcome;
  while (!outcome) {
    if (!ctx.tick()) return std::unexpected(Error::Stopped{});
    const Instant now = ctx.now();
    auto polled = client.poll_at(now);
    // Handshake traffic goes to the trace log only, never to the capture.
    if (wire.emit(events, last_results, false)) last_rx = now;
    bool idle = false;
    if (!polled) {
      if (!polled.error().is<ConnError::Decode>()) return std::unexpected(Error::Conn{std::move(polled.error())});
      could_not_process(events, polled.error());
      idle = true;
    } else if (!*polled) {
      idle = true;
    } else if (auto* h = std::get_if<client::event::Handshake>(&**polled)) {
      outcome = std::move(h->outcome);
    } else {
      if (auto* r = std::get_if<client::event::Refused>(&**polled); r && events.enabled(Level::Warn)) {
        const Envelope& e = r->envelope;
        std::string line = "device refused a step, continuing: ";
        line += to_text(e.src);
        line += " 0x" + text::hex2(e.type_id) + " " + hex(e.payload);
        events.log(Level::Warn, std::move(line));
      }
      last_rx = now;
    }
    if (!outcome && std::chrono::floor<std::chrono::seconds>(now - last_rx) >= kSilenceLimit) {
      return std::unexpected(Error::NoMessage{});
    }
    if (!outcome && idle && !ctx.wait(kIdleWait)) return std::unexpected(Error::Stopped{});
  }

  // Name the device.
  const Instant now = ctx.now();
  const bool is_xi = outcome->is_xi;
  const std::optional<std::uint8_t> dsp_type =
      outcome->dsp.query ? std::optional<std::uint8_t>(outcome->dsp.query->dsp_type) : std::nullopt;
  std::string model = "Mevo";
  if (is_xi) {
    model = "Xi";
  } else if (dsp_type == 0x80) {
    model = "Mevo+";
  } else if (dsp_type == 0xC0) {
    model = "Mevo Gen2";
  }
  const auto version = outcome->avr.dev_info.version();
  const auto date = outcome->avr.dev_info.build_date();
  std::optional<std::string> firmware;
  if (version && date) {
    firmware = *version + " (" + *date + ")";
  } else if (version) {
    firmware = *version;
  } else if (date) {
    firmware = "built " + *date;
  }
  std::string device;
  if (outcome->pi && !outcome->pi->net_text_1.empty()) {
    device = outcome->pi->net_text_1;
  } else {
    device = std::string(protocol::to_text(is_xi ? protocol::DeviceModel::Xi : protocol::DeviceModel::Mevo));
    device += " (" + addr_text + ")";
  }
  skelder::driver::DeviceIdentity identity =
      skelder::driver::DeviceIdentity(std::move(device)).with_manufacturer("FlightScope").with_model(model);
  if (firmware) identity = std::move(identity).with_firmware(*firmware);

  const LevelLimits limits = level_limits(is_xi, dsp_type);
  const Mode mode = ctx.hints().mode.value_or(Mode::Full);

  const protocol::AvrStatus avr_status = outcome->avr.status;
  const protocol::DspStatus dsp_status = outcome->dsp.status;
  if (events.enabled(Level::Info)) {
    std::string battery = "unknown";
    std::string charging;
    if (const auto* v80 = std::get_if<protocol::DspStatus80>(&dsp_status.form)) {
      battery = std::to_string(static_cast<std::uint16_t>(v80->power_level) >> 8) + "%";
      if (v80->external_power) charging = " (charging)";
    }
    std::string line = "handshake complete: " + model + " firmware " + firmware.value_or("unknown");
    line += " | battery " + battery + charging;
    line += " | tilt " + one_decimal(round_tenth(avr_status.tilt));
    line += " roll " + one_decimal(round_tenth(-avr_status.roll));
    events.log(Level::Info, std::move(line));
  }
  if (events.enabled(Level::Trace)) events.log(Level::Trace, "AVR device info: " + outcome->avr.dev_info.text);

  MevoSession session(MevoSession::Parts{std::move(client), config_, identity, std::move(last_results), now,
                                         std::nullopt, live_spin_source_, shot_ids_, wire, limits, is_xi, mode});
  session.start(avr_status, dsp_status, events);
  return skelder::driver::Connected<MevoSession>{std::move(identity), std::move(session)};
}

}  // namespace morvel::driver

static_assert(skelder::driver::SkpDriver<morvel::driver::Mevo>);
