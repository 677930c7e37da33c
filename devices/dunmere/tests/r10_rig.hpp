#pragma once
// The R10 driver's surroundings in a test: a fake central holding a fake R10
// peripheral whose writes reach a scripted R10, a connect host on a virtual
// clock, and an event recorder.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

#include "brivane/ble/fake_central.hpp"
#include "brivane/testing/driver_events.hpp"
#include "dunmere/central.hpp"
#include "dunmere/driver.hpp"
#include "fake_r10.hpp"

namespace dunmere::fakes {

namespace bf = brivane::ble::fake;
namespace bb = brivane::ble;
using namespace std::chrono_literals;

// Counts the device's notifications so that a waiting host can wake on them.
struct Activity {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t count = 0;

  void bump() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    cv.notify_all();
  }
  // Waits (real time, bounded) for a notification after `seen`.
  void wait_after(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, limit, [&] { return count > seen; });
  }
  std::uint64_t now() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// A virtual-clock host whose waits also give the link's thread a moment to
// bring the device's answer (returning as soon as one arrives). Once
// `settled` holds, the waits no longer wait in real time, so that a test can
// run the virtual clock out quickly after the device has had its say; at
// most `real_waits` waits wait at all.
struct LinkHost : brivane::testing::VirtualHost {
  Activity* activity = nullptr;
  std::chrono::milliseconds real_wait = 200ms;
  std::function<bool()> settled;
  int real_waits = std::numeric_limits<int>::max();
  void wait(std::chrono::nanoseconds d) override {
    clock += d;
    if (!activity || real_wait.count() <= 0 || real_waits <= 0 || (settled && settled())) return;
    --real_waits;
    activity->wait_after(activity->now(), real_wait);
  }
};

struct R10Rig {
  std::shared_ptr<bf::FakeCentral> central = std::make_shared<bf::FakeCentral>();
  std::shared_ptr<bf::FakeAdapter> adapter = central->add_adapter();
  std::shared_ptr<bf::FakePeripheral> peripheral;
  FakeR10 device;
  Activity activity;
  LinkHost host;
  brivane::testing::EventRecorder rec;
  skelder::driver::util::Stop stop;
  std::optional<driver::R10> r10;
  std::optional<driver::R10Session> session;
  std::optional<skelder::driver::DeviceIdentity> identity;

  explicit R10Rig(config::Config cfg = {}) {
    peripheral = adapter->add_peripheral(*bb::Address::parse("C0:FF:EE:00:00:10"), "Approach R10");
    const auto svc = bb::Uuid::from("6a4e2800-667b-11e3-949a-0800200c9a66");
    peripheral->add_characteristic(svc, central::kNotifyUuid, bb::props::notify | bb::props::write);
    peripheral->add_characteristic(svc, central::kWriteUuid, bb::props::write_without_response);
    peripheral->on_write([this](const bf::WriteRecord& w) {
      if (w.uuid == central::kNotifyUuid)
        device.on_register(w.value);
      else
        device.on_data(w.value);
    });
    device.notify = [this](const Bytes& b) {
      peripheral->notify(central::kNotifyUuid, b);
      activity.bump();
    };
    host.activity = &activity;
    rec.flags.set_min_level(skelder::driver::events::Level::Debug);
    driver::Platform platform;
    platform.central = [c = central]() -> std::expected<bb::CentralPtr, std::string> { return c; };
    platform.timing.poll = 2ms;
    platform.timing.scan_window = 0ms;
    platform.timing.stop_limit = 50ms;
    auto made = driver::R10::make_with(cfg, platform);
    EXPECT_TRUE(made);
    r10.emplace(std::move(*made));
  }

  std::expected<skelder::driver::Connected<driver::R10Session>, driver::Error> try_connect() {
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    return r10->connect(ctx);
  }

  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c) << c.error().to_string();
    identity = c->identity;
    session.emplace(std::move(c->session));
  }

  // Steps the session until `pred` holds (bounded), waiting for the device
  // between idle steps.
  template <class F>
  bool step_until(F pred) {
    for (int i = 0; i < 400; ++i) {
      if (pred()) return true;
      const auto seen = activity.now();
      auto ev = rec.sink();
      auto r = session->step(host.clock, ev);
      EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
      if (!r) return false;
      if (*r == skelder::driver::Activity::Idle) activity.wait_after(seen, 50ms);
    }
    return pred();
  }

  skelder::driver::events::DeviceStatus status() const {
    skelder::driver::events::DeviceStatus s;
    for (const auto& e : rec.events) {
      if (const auto* st = e.get_if<skelder::driver::events::DeviceEvent::Status>()) s = st->status;
      if (const auto* c = e.get_if<skelder::driver::events::DeviceEvent::StatusChange>()) s.apply(c->change);
    }
    return s;
  }

  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const auto& a : rec.bodies<skelder::kinds::BusAlert>()) out.push_back(a.message);
    return out;
  }

  void close() {
    if (!session) return;
    auto ev = rec.sink();
    session->close(ev);
    session.reset();
  }
  ~R10Rig() { close(); }
};

}  // namespace dunmere::fakes
