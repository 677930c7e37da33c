#pragma once
// Test rig of the Open Connect drivers: a host on a virtual clock, an event
// recorder, and a peer socket that reads concatenated JSON objects.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "brivane/testing/driver_events.hpp"
#include "openconnect/wire.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/net.hpp"

namespace oc_rig {

using namespace std::chrono_literals;
using skelder::driver::Instant;
using skelder::driver::events::DeviceEvent;

using FakeHost = brivane::testing::VirtualHost;

struct Recorder : brivane::testing::EventRecorder {
  // Kinds of bus bodies, with the label of raw frames ("shot.raw:reply").
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        std::string k(b->body.kind());
        if (const auto* f = b->body.get_if<skelder::types::RawFrame>()) {
          k += ':';
          k += f->label.value_or("");
        }
        out.push_back(std::move(k));
      }
    }
    return out;
  }
  // The latest value of a telemetry row; "" when never reported.
  std::string row(const std::string& name) const {
    std::string value;
    for (const auto& e : events) {
      if (const auto* c = e.get_if<DeviceEvent::StatusChange>()) {
        if (const auto* t = std::get_if<skelder::driver::events::StatusChange::Telemetry>(&c->change.change)) {
          if (auto it = t->rows.find(name); it != t->rows.end()) value = it->second;
        }
      }
    }
    return value;
  }
};

// Reads what arrived within `wait` (data written on loopback is there at
// once) and splits it into JSON texts; fails the test on a partial object.
inline std::vector<std::string> read_objects(skelder::net::TcpStream& peer, std::chrono::milliseconds wait = 30ms) {
  std::string got;
  std::array<std::uint8_t, 65536> buf{};
  for (;;) {
    auto n = peer.read_some(buf, std::chrono::nanoseconds(wait));
    if (!n || *n == 0) break;
    got.append(reinterpret_cast<const char*>(buf.data()), *n);
    wait = 10ms;
  }
  std::vector<std::string> out;
  std::string_view rest = got;
  while (!rest.empty()) {
    auto front = brivane::openconnect::wire::front_value(rest);
    if (!std::holds_alternative<std::size_t>(front)) {
      EXPECT_TRUE(std::holds_alternative<brivane::openconnect::wire::Incomplete>(front) &&
                  rest.find_first_not_of(" \r\n\t") == std::string_view::npos)
          << "not whole JSON objects: " << rest;
      break;
    }
    const std::size_t len = std::get<std::size_t>(front);
    const std::string_view one = rest.substr(0, len);
    out.emplace_back(one.substr(one.find_first_not_of(" \r\n\t")));
    rest.remove_prefix(len);
  }
  return out;
}

// Steps until `done` holds, at most a generous number of times.
template <class S, class F>
void step_until(S& session, Instant now, Recorder& rec, F done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    auto ev = rec.sink();
    auto r = session.step(now, ev);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    if (!done()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(done());
}

}  // namespace oc_rig
