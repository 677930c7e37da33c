#pragma once
// A scripted FlightScope radar on 127.0.0.1: it answers the client's
// handshake, configuration, arming, keep-alive and shot-completion commands
// the way the message tables describe, and the test sends shot traffic
// through it. It runs on the test's thread: service() accepts, reads what
// the client sent and answers, and the rig calls it on every host tick and
// between session steps.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "brivane/testing/driver_events.hpp"
#include "helpers.hpp"
#include "morvel/codec.hpp"
#include "morvel/driver.hpp"
#include "morvel/frame.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/net.hpp"

namespace morvel::testing {

using namespace std::chrono_literals;
using skelder::driver::Instant;
using skelder::driver::events::DeviceEvent;

// What a received D4 (flight solution) carries, in radar units.
struct D4 {
  double speed = 60, azimuth = 0, elevation = 12;
  double carry = 150, flight_time = 6, height = 30;
  double lateral = 0;
  std::int32_t back = 3000, side = 0;
  double vy_land = -20, vx_land = 30;
  double clubhead_speed = 0, strike = 0, attack = 0;
};

inline Bytes d4_payload(const D4& d) {
  Bytes b(protocol::FlightResult::kMinLen, 0);
  const auto milli = [](double v) { return static_cast<std::int32_t>(std::lround(v * 1000)); };
  put24(b, 16, milli(d.speed));
  put24(b, 19, milli(d.azimuth));
  put24(b, 22, milli(d.elevation));
  put24(b, 25, milli(d.carry));
  put24(b, 28, milli(d.flight_time));
  put24(b, 31, milli(d.height));
  put24(b, 40, milli(d.lateral));
  put24(b, 43, d.back);
  put24(b, 46, d.side);
  put24(b, 61, milli(d.vx_land));
  put24(b, 64, milli(d.vy_land));
  put24(b, 85, milli(d.clubhead_speed));
  put24(b, 88, milli(d.strike));
  put24(b, 91, milli(d.attack));
  return b;
}

// An E8 (early estimate): ball speed, carry, apex, time, back spin.
inline Bytes e8_payload(double ball, double distance, double height, double time, std::int32_t back,
                        double elevation = 14, double azimuth = 1) {
  Bytes b(protocol::FlightResultV1::kMinLen, 0);
  const auto milli = [](double v) { return static_cast<std::int32_t>(std::lround(v * 1000)); };
  put24(b, 7, milli(ball));
  put24(b, 10, milli(time));
  put24(b, 13, milli(distance));
  put24(b, 16, milli(height));
  put24(b, 22, milli(elevation));
  put24(b, 25, milli(azimuth));
  put24(b, 34, back);
  return b;
}

inline Bytes club_payload(double speed_mps) {
  Bytes b(protocol::ClubResult::kMinLen, 0);
  put24(b, 5, static_cast<std::int32_t>(std::lround(speed_mps * 100)));
  put24(b, 8, static_cast<std::int32_t>(std::lround(speed_mps * 90)));
  put24(b, 11, 150);  // strike direction 1.5 degrees
  return b;
}

class FakeRadar {
 public:
  // How the radar presents itself and which answers it leaves out.
  bool xi = false;
  std::uint8_t dsp_type = 0x80;  // the DSP query answer (Mevo+)
  bool long_dsp_status = false;
  std::int16_t power_level = 0x5500;
  std::int16_t temperature_raw = 3127;
  bool external_power = true;
  std::uint8_t dsp_state = 1;  // 6: left armed
  double tilt = 12.0, roll = 0.4;
  std::string avr_version = "1.23";
  std::string avr_date = "Feb 3 2024";
  bool pi_silent = false;       // the Pi answers no status poll
  bool camera_silent = false;   // the Pi never acknowledges a camera configuration
  bool silent = false;          // answers nothing at all

  FakeRadar() : listener_(*skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0))) {}

  skelder::net::SocketAddr addr() const { return *listener_.local(); }
  bool connected() const { return peer_.is_open(); }

  // Accepts, reads and answers everything the client sent so far.
  void service() {
    if (!peer_.is_open()) {
      auto s = listener_.accept(1ms);
      if (!s) return;
      peer_ = std::move(*s);
      // Answers go out at once, not held back behind an unacknowledged one.
      (void)peer_.set_nodelay(true);
    }
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
      auto n = peer_.read_some(buf, silent ? std::chrono::nanoseconds(1us) : std::chrono::nanoseconds(1ms));
      if (!n || *n == 0) break;
      for (Bytes& f : splitter_.feed(ByteView(buf.data(), *n))) {
        auto raw = RawFrame::parse(f);
        ASSERT_TRUE(raw.has_value());
        received.push_back(*raw);
        if (!silent) answer(*raw);
      }
    }
  }

  // Sends one frame from a processor to the client.
  void send(BusAddr src, std::uint8_t type, Bytes payload) {
    const Bytes w = wire(src, type, std::move(payload));
    ASSERT_TRUE(peer_.write_all(std::span<const std::uint8_t>(w)).has_value());
  }
  void shot_text(std::string_view text) { send(BusAddr::Avr, 0xE5, ascii(text)); }

  // Frames the client sent to `dest` of the type.
  std::vector<RawFrame> sent(BusAddr dest, std::uint8_t type) const {
    std::vector<RawFrame> out;
    for (const auto& f : received) {
      if (f.dest == dest && f.type_id == type) out.push_back(f);
    }
    return out;
  }
  void clear() { received.clear(); }

  std::vector<RawFrame> received;

 private:
  static Bytes dev_info(std::string_view slot1, std::string_view slot2) {
    Bytes b(75, 0);
    std::copy(slot1.begin(), slot1.end(), b.begin() + 27);
    std::copy(slot2.begin(), slot2.end(), b.begin() + 43);
    return b;
  }
  Bytes dsp_status() const {
    if (!long_dsp_status) return {0x46, dsp_state};
    Bytes b(64, 0);
    b[0] = 0x80;
    b[1] = dsp_state;
    put16(b, 40, temperature_raw);
    put16(b, 61, power_level);
    b[63] = external_power ? 1 : 0;
    return b;
  }
  Bytes avr_status() const {
    Bytes b(15, 0);
    b[1] = 1;
    write_float40(b, tilt);
    write_float40(b, roll);
    return b;
  }
  void ack(BusAddr from, std::uint8_t code) { send(from, 0x95, {0x02, 0x10, static_cast<std::uint8_t>(code & 0x7F)}); }

  void answer(const RawFrame& f) {
    const BusAddr d = f.dest;
    const Bytes& p = f.payload;
    switch (f.type_id) {
      case 0xAA:
        if (d == BusAddr::Dsp) send(d, 0xAA, dsp_status());
        if (d == BusAddr::Avr) send(d, 0xAA, avr_status());
        if (d == BusAddr::Pi && !pi_silent) send(d, 0xAA, {0x01, 0x02});
        break;
      case 0x48: send(d, 0xC8, {0x01, dsp_type, 0x02}); break;
      case 0x67:
        if (d == BusAddr::Dsp) send(d, 0xE7, dev_info(xi ? "FS Xi" : "FS Mevo", "DSP"));
        if (d == BusAddr::Avr) send(d, 0xE7, dev_info(avr_version, avr_date));
        if (d == BusAddr::Pi) send(d, 0xE7, dev_info("PI", ""));
        break;
      case 0xFD: send(d, 0xFD, ascii("item")); break;
      case 0x21: send(d, 0xA0, Bytes(69, 0)); break;
      case 0xBE: send(d, 0xBF, {0x06, 0x00, 0x00, p.size() > 3 ? p[3] : std::uint8_t{0}, 0, 0, 1}); break;
      case 0xBF: ack(d, 0xBF); break;
      case 0xD2: send(d, 0xD3, {0x01, 0x02}); break;
      case 0xD0: send(d, 0xD1, {0x01}); break;
      case 0x23: send(d, 0xA2, {0x01}); break;
      case 0x9B: send(d, 0x9B, p); break;
      case 0xA5: send(d, 0xA5, p); break;
      case 0xA4: send(d, 0xA4, p); break;
      case 0xB0:
        ack(BusAddr::Avr, 0xB0);
        if (p.size() > 1 && p[1] == 1) {
          send(BusAddr::Avr, 0xE3, ascii("ARMED"));
        } else {
          send(BusAddr::Avr, 0xB1, {0, 0, 0});
          send(BusAddr::Avr, 0xB1, {0, 0, 0});
        }
        break;
      case 0x83: send(BusAddr::Pi, 0x82, protocol::CamConfig{}.encode()); break;
      case 0x82:
      case 0x81:
        if (!camera_silent) ack(BusAddr::Pi, f.type_id);
        break;
      case 0xDE: send(d, 0xDE, {0x01}); break;
      default: break;  // 0x69, 0x6D, 0x95: nothing to answer
    }
  }

  skelder::net::TcpListener listener_;
  skelder::net::TcpStream peer_;
  FrameSplitter splitter_;
};

// Waits only move the virtual clock; each tick services the radar.
using FakeHost = brivane::testing::VirtualHost;

// Keeps every event the driver reports.
struct Recorder : brivane::testing::EventRecorder {
  // Kinds of the shot bodies in order (shot.raw left out).
  std::vector<std::string> shot_kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        const std::string k(b->body.kind());
        if (k.starts_with("shot.") && k != "shot.raw") out.push_back(k);
      }
    }
    return out;
  }
  // Labels of the raw frames that went to the capture.
  std::vector<std::string> raw_labels() const {
    std::vector<std::string> out;
    for (const auto& f : bodies<skelder::types::RawFrame>()) out.push_back(f.label.value_or(""));
    return out;
  }
  std::vector<std::string_view> phases() const {
    std::vector<std::string_view> out;
    for (const auto& e : events) {
      if (const auto* p = e.get_if<DeviceEvent::Phase>()) out.push_back(p->text);
    }
    return out;
  }
  std::optional<skelder::driver::events::DeviceStatus> last_status() const {
    std::optional<skelder::driver::events::DeviceStatus> s;
    for (const auto& e : events) {
      if (const auto* st = e.get_if<DeviceEvent::Status>()) s = st->status;
    }
    return s;
  }
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const auto& a : bodies<skelder::kinds::BusAlert>()) out.push_back(a.message);
    return out;
  }
};

}  // namespace morvel::testing
