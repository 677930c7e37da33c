// The BlueZ central against a fake BlueZ (Python, dbus-python) on a private
// bus started by the test; the system bus is never touched.
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "brivane/ble/bluez.hpp"
#include "brivane/ble/fake_bluez_bus.hpp"

using namespace brivane::ble;
using namespace std::chrono_literals;

namespace {

// Fails the test if the result takes longer than 20 seconds, which bounds a hang on the bus.
template <class R>
R await(Pending<R> p) {
  EXPECT_EQ(wait(p, std::chrono::steady_clock::duration(20s)), WaitOutcome::Ready);
  return p.get();
}

// Polls for what arrives through callbacks at a time the test cannot know. The predicate takes
// whatever lock its data needs; after about 20 seconds the answer is false.
template <class F>
bool eventually(F pred) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Each test gets its own bus and its own central. The control proxy uses a second connection to
// the same bus, so the test can steer and question the fake service without going through the
// central under test.
class BluezTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start()) << fake.failure;
    address = fake.address;
    auto c = bluez::open(bluez::Options{address});
    ASSERT_TRUE(c) << c.error().message;
    central = *c;
    control_conn = sdbus::createSessionBusConnectionWithAddress(address);
    control = sdbus::createProxy(*control_conn, "org.bluez", "/test");
    control->finishRegistration();
  }
  // The proxy goes before the connection it was created on. The bus itself outlives all three,
  // since it is a member and is destroyed only after this.
  void TearDown() override {
    central.reset();
    control.reset();
    control_conn.reset();
  }

  // Asks the fake service what it received, as UUID, kind of write and bytes, and turns the D-Bus
  // structs into plain tuples.
  std::vector<std::tuple<std::string, std::string, std::vector<std::uint8_t>>> writes() {
    std::vector<sdbus::Struct<std::string, std::string, std::vector<std::uint8_t>>> out;
    control->callMethod("Writes").onInterface("org.example.FakeBluez").storeResultsTo(out);
    std::vector<std::tuple<std::string, std::string, std::vector<std::uint8_t>>> w;
    for (auto& s : out) w.emplace_back(std::get<0>(s), std::get<1>(s), std::get<2>(s));
    return w;
  }

  brivane::ble::testing::FakeBluezBus fake{std::string(BRIVANE_BLE_TEST_DIR) + "/fake_bluez.py"};
  std::string address;
  CentralPtr central;
  std::unique_ptr<sdbus::IConnection> control_conn;
  std::unique_ptr<sdbus::IProxy> control;
};

}  // namespace

TEST_F(BluezTest, ScanConnectDiscoverWriteAndNotify) {
  auto adapters = await(central->adapters());
  ASSERT_TRUE(adapters) << adapters.error().message;
  ASSERT_EQ(adapters->size(), 1u);
  auto adapter = adapters->front();
  EXPECT_EQ(adapter->id(), "hci0");
  EXPECT_EQ(await(adapter->state()).value(), AdapterState::PoweredOn);

  // Callbacks may come from another thread, so this mutex guards both the events and the later
  // notes. It is declared before the subscriptions and so outlives them.
  std::mutex m;
  std::vector<CentralEvent> events;
  auto ev = adapter->events([&](const CentralEvent& e) {
    std::lock_guard lock(m);
    events.push_back(e);
  });
  ASSERT_TRUE(ev);
  EXPECT_TRUE(await(adapter->peripherals())->empty());
  ASSERT_TRUE(await(adapter->start_scan()));
  ASSERT_TRUE(await(adapter->stop_scan()));
  // No scan is running any more, so the service refuses, and its own message must reach the
  // caller.
  auto failed_stop = await(adapter->stop_scan());
  ASSERT_FALSE(failed_stop);
  EXPECT_EQ(failed_stop.error().message, "No discovery started");

  // The device found by the scan must still be listed after the scan has stopped.
  auto list = await(adapter->peripherals());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  auto p = list->front();
  EXPECT_EQ(p->address().to_string(), "C0:FF:EE:00:00:10");
  auto props = await(p->properties());
  ASSERT_TRUE(props && *props);
  EXPECT_EQ((*props)->local_name, "Approach R10");
  EXPECT_EQ((*props)->manufacturer_data.at(0x0087), (Bytes{1, 2}));
  EXPECT_EQ((*props)->rssi, -60);
  EXPECT_FALSE((*props)->connected);

  ASSERT_TRUE(await(p->connect()));
  EXPECT_TRUE(await(p->is_connected()).value());
  ASSERT_TRUE(await(p->discover_services()));
  auto chars = p->characteristics();
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].uuid.to_string(), "6a4e2810-667b-11e3-949a-0800200c9a66");
  EXPECT_EQ(chars[0].service_uuid.to_string(), "6a4e2800-667b-11e3-949a-0800200c9a66");
  EXPECT_TRUE(chars[0].has(props::notify) && chars[0].has(props::write));
  EXPECT_TRUE(chars[1].has(props::write_without_response));
  EXPECT_EQ(await(p->read(chars[0])).value(), (Bytes{'R', '1', '0'}));

  std::vector<Notification> notes;
  std::atomic<int> ended{0};
  auto stream = p->notifications(
      [&](const Notification& n) {
        std::lock_guard lock(m);
        notes.push_back(n);
      },
      [&] { ++ended; });
  ASSERT_TRUE(stream);
  // The stream is opened before subscribing, so that no early notification is missed.
  ASSERT_TRUE(await(p->subscribe(chars[0])));
  ASSERT_TRUE(await(p->write(chars[1], {1, 2, 3}, WriteType::WithoutResponse)));
  ASSERT_TRUE(await(p->write(chars[0], {0, 0, 1}, WriteType::WithResponse)));
  // Both writes have been awaited, so the service has them by now. The write type shows in the
  // kind: WithoutResponse arrives as "command", WithResponse as "request".
  auto w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(std::get<0>(w[0]), "6a4e2820-667b-11e3-949a-0800200c9a66");
  EXPECT_EQ(std::get<1>(w[0]), "command");
  EXPECT_EQ(std::get<2>(w[0]), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::get<1>(w[1]), "request");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return notes.size() == 2;
  }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(notes[0].uuid, chars[0].uuid);
    // The service answers the first write, 1 2 3, with the same bytes behind a leading 0xEE.
    EXPECT_EQ(notes[0].value, (Bytes{0xEE, 1, 2, 3}));
  }

  // The device goes: the stream ends and the adapter tells.
  control->callMethod("DropConnection").onInterface("org.example.FakeBluez");
  // The end of the stream and the adapter event are awaited separately, so the test does not
  // depend on which comes first.
  ASSERT_TRUE(eventually([&] { return ended.load() == 1; }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    for (const auto& e : events)
      if (e.kind == CentralEvent::Kind::DeviceDisconnected && e.peripheral_id == p->id()) return true;
    return false;
  }));
  EXPECT_FALSE(await(p->is_connected()).value());
  // A write after the loss must fail with the NotConnected kind, not merely with some bus error.
  auto late = await(p->write(chars[1], {9}, WriteType::WithoutResponse));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::NotConnected);
  {
    std::lock_guard lock(m);
    bool discovered = false;
    // Searches the whole history, because the place of the discovery among the other events is not
    // fixed.
    for (const auto& e : events) discovered |= e.kind == CentralEvent::Kind::DeviceDiscovered;
    EXPECT_TRUE(discovered);
  }
}

