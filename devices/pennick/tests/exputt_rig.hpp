#pragma once
// An ExPutt card in miniature: the driver connected to a FakeExPutt through
// a host on a virtual clock, with every event recorded and a memory of its
// own (not the process's).

#include <gtest/gtest.h>

#include <optional>

#include "brivane/testing/driver_events.hpp"
#include "fake_exputt.hpp"
#include "pennick/beacon.hpp"
#include "pennick/driver.hpp"
#include "skelder/kinds.hpp"

namespace pennick::testing {

using skelder::driver::Instant;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;

// A UDP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t free_udp_port() {
  auto l = beacon::Listener::bind_at(skelder::net::SocketAddr::loopback_v4(0));
  EXPECT_TRUE(l);
  return l ? l->local()->port() : 0;
}

struct Rig {
  FakeExPutt device;
  brivane::testing::VirtualHost host;
  brivane::testing::EventRecorder rec;
  skelder::driver::util::Stop stop;
  std::shared_ptr<driver::policy::Memory> memory = std::make_shared<driver::policy::Memory>();
  std::uint16_t beacon_port = free_udp_port();
  config::Config cfg;
  std::optional<driver::ExPutt> exputt;
  std::optional<driver::ExPuttSession> s;
  std::optional<skelder::driver::DeviceIdentity> identity;
  Instant now;
  std::function<void()> on_tick;  // more to do on every host tick

  Rig() {
    cfg.address = "127.0.0.1";
    host.on_tick = [this] {
      device.service();
      if (on_tick) on_tick();
    };
  }

  driver::Network network() const {
    driver::Network n;
    n.beacon_bind = skelder::net::SocketAddr::loopback_v4(beacon_port);
    n.device_port = device.port();
    n.memory = memory;
    return n;
  }

  void make() {
    auto made = driver::ExPutt::make(cfg, network());
    ASSERT_TRUE(made.has_value());
    exputt.emplace(std::move(*made));
  }

  std::expected<skelder::driver::Connected<driver::ExPuttSession>, driver::Error> try_connect() {
    if (!exputt) make();
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    return exputt->connect(ctx);
  }

  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    identity = c->identity;
    s.emplace(std::move(c->session));
    now = host.clock;
  }

  std::expected<skelder::driver::Activity, driver::Error> step() {
    device.service();
    auto ev = rec.sink();
    return s->step(now, ev);
  }

  // Steps at `now` until `done` holds.
  template <class F>
  void until(F done, int max = 2000) {
    for (int i = 0; i < max && !done(); ++i) {
      auto r = step();
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
    }
    ASSERT_TRUE(done());
  }

  // Steps at `now` until a few steps in a row found nothing.
  void settle() {
    int idle = 0;
    for (int i = 0; i < 2000 && idle < 5; ++i) {
      auto r = step();
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      idle = *r == skelder::driver::Activity::Idle ? idle + 1 : 0;
    }
  }

  // Connected, through the first mat search, ready.
  void ready() {
    connect();
    until([&] { return s->client().phase() == client::Phase::Ready && s->is_ready(); });
    settle();
  }

  // Moves the clock a second at a time up to `to`, settling at each.
  void advance(std::chrono::nanoseconds by) {
    const Instant to = now + by;
    while (now < to) {
      now = std::min(now + std::chrono::seconds(1), to);
      settle();
    }
  }

  void hints(skelder::driver::TurnHints h) {
    auto ev = rec.sink();
    ASSERT_TRUE(s->hints(h, ev).has_value());
  }
  void action() {
    auto ev = rec.sink();
    ASSERT_TRUE(s->action(skelder::driver::ActionRequest{"find_mat", {}}, ev).has_value());
  }
  void close() {
    auto ev = rec.sink();
    s->close(ev);
    s.reset();
  }

  int count_logged(std::string_view text) const {
    int n = 0;
    for (const auto& l : rec.logs()) n += l.find(text) != std::string::npos;
    return n;
  }
  std::optional<DeviceStatus> last_status() const {
    for (auto it = rec.events.rbegin(); it != rec.events.rend(); ++it) {
      if (const auto* st = it->get_if<DeviceEvent::Status>()) return st->status;
    }
    return std::nullopt;
  }
  std::vector<std::string_view> phases() const {
    std::vector<std::string_view> out;
    for (const auto& e : rec.events) {
      if (const auto* p = e.get_if<DeviceEvent::Phase>()) out.push_back(p->text);
    }
    return out;
  }
  std::vector<skelder::kinds::BusAlert> alerts() const { return rec.bodies<skelder::kinds::BusAlert>(); }
};

inline bool armed(const std::optional<DeviceStatus>& s) { return s && s->blockers.empty(); }
inline std::string state_of(const std::optional<DeviceStatus>& s) {
  if (!s) return "(no status)";
  auto it = s->telemetry.find("device_state");
  return it == s->telemetry.end() ? "(none)" : it->second;
}

}  // namespace pennick::testing
