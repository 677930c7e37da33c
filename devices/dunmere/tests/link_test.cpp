// The Bluetooth LE link over the fake central: finding and connecting the
// R10, the set-up, and the relay thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "brivane/ble/fake_central.hpp"
#include "dunmere/ble.hpp"
#include "dunmere/central.hpp"

using namespace dunmere;
using namespace std::chrono_literals;
namespace bf = brivane::ble::fake;
namespace bb = brivane::ble;
using central::CentralError;
using central::CentralTransport;

namespace {

const bb::Uuid kService = bb::Uuid::from("6a4e2800-667b-11e3-949a-0800200c9a66");
// Lies in the same service as the real characteristics and can notify too, so it shows that the
// transport picks by characteristic and not by service.
const bb::Uuid kOther = bb::Uuid::from("6a4e2830-667b-11e3-949a-0800200c9a66");

// Empty scan windows make the tests quick. The stop limit stays above zero because a stop that
// hangs has to run into it.
central::Timing fast() {
  central::Timing t;
  t.poll = 2ms;
  t.scan_window = 0ms;
  t.address_scan = 0ms;
  t.stop_limit = 20ms;
  return t;
}

// Waits for a condition that another thread makes true.
template <class F>
bool eventually(F pred) {
  // The limit is generous for slow machines and is reached only on failure; the false result then
  // fails the caller's check.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The adapter is made from central, so central must stay declared first. stop is atomic because
// some tests set it from a second thread while connect polls it.
struct LinkRig {
  std::shared_ptr<bf::FakeCentral> central = std::make_shared<bf::FakeCentral>();
  std::shared_ptr<bf::FakeAdapter> adapter = central->add_adapter();
  std::vector<std::string> status;
  std::atomic<bool> stop{false};

  central::CentralFactory factory() {
    // Hands out the same central at each call, so scripts and call counts set up by a test apply
    // to the connection under test.
    return [c = central]() -> std::expected<bb::CentralPtr, std::string> { return c; };
  }
  std::shared_ptr<bf::FakePeripheral> add_r10(std::string address = "AA:BB:CC:DD:EE:01",
                                              std::optional<std::string> name = "Approach R10", bool full = true) {
    auto p = adapter->add_peripheral(*bb::Address::parse(address), std::move(name));
    p->add_characteristic(kService, kOther, bb::props::notify);
    if (full) p->add_characteristic(kService, central::kNotifyUuid, bb::props::notify | bb::props::write);
    p->add_characteristic(kService, central::kWriteUuid, bb::props::write_without_response);
    return p;
  }
  // The callbacks point into the rig, so the rig must stay where it is and outlive them. Status
  // lines add up over several connects unless the test clears them.
  std::expected<CentralTransport, CentralError> connect() {
    return CentralTransport::auto_connect_with(
        factory(), [this] { return stop.load(); }, [this](std::string s) { status.push_back(std::move(s)); }, fast());
  }
};

// Turns a read into text for comparison. A successful read takes a notification off the queue, so
// polling with this drains what is waiting.
std::string read_error(CentralTransport& t) {
  std::uint8_t buf[8];
  auto r = t.read(buf);
  return r ? "ok" : (r.error().is_would_block() ? "would-block" : r.error().message);
}

}  // namespace

TEST(DunmereLink, FindsConnectsAndRelays) {
  LinkRig rig;
  rig.adapter->add_peripheral(*bb::Address::parse("11:22:33:44:55:66"), "Other \"tag\"");
  auto dev = rig.add_r10();
  auto t = rig.connect();
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->address(), "AA:BB:CC:DD:EE:01");
  // The scan lists each peripheral before the match is announced. Quotes in a name are escaped,
  // and "0s" comes from the empty scan window of fast().
  EXPECT_EQ(rig.status, (std::vector<std::string>{"starting BLE scan (0s)", "scan found 2 peripherals",
                                                  "11:22:33:44:55:66  \"Other \\\"tag\\\"\"",
                                                  "AA:BB:CC:DD:EE:01  \"Approach R10\"", "matched an R10, connecting"}));
  EXPECT_FALSE(rig.adapter->scanning());
  EXPECT_TRUE(dev->subscribed(central::kNotifyUuid));
  EXPECT_EQ(read_error(*t), "would-block");

  // Register writes with response to ...2810, data writes without to ...2820, in order.
  ASSERT_TRUE(t->write_register(std::vector<std::uint8_t>{0, 0, 1}));
  ASSERT_TRUE(t->write(std::vector<std::uint8_t>{5, 1, 2}));
  // Writes return once they are queued and another thread hands them to the device, so the test
  // has to wait before looking at them.
  ASSERT_TRUE(eventually([&] { return dev->writes().size() == 2; }));
  auto w = dev->writes();
  EXPECT_EQ(w[0].uuid, central::kNotifyUuid);
  EXPECT_EQ(w[0].type, bb::WriteType::WithResponse);
  EXPECT_EQ(w[1].uuid, central::kWriteUuid);
  EXPECT_EQ(w[1].type, bb::WriteType::WithoutResponse);
  EXPECT_EQ(w[1].value, (std::vector<std::uint8_t>{5, 1, 2}));

  // Notifications: other characteristics dropped, a short buffer truncates.
  dev->notify(kOther, {1, 2}, true);
  std::vector<std::uint8_t> big(20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i + 1);
  dev->notify(central::kNotifyUuid, big);
  dev->notify(central::kNotifyUuid, {9});
  std::uint8_t three[3];
  // Three of the 20 bytes fit and the other 17 are dropped, which is why the next read gives 9 and
  // not 4.
  auto n = t->read(three);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(three[2], 3);
  std::uint8_t buf[8];
  n = t->read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(buf[0], 9);

  // Stopping: queued notifications first, then the ended link; twice is fine.
  dev->notify(central::kNotifyUuid, {7});
  EXPECT_TRUE(t->stop_worker());
  EXPECT_FALSE(dev->connected_now());
  n = t->read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(buf[0], 7);
  // The ended link is reported only once the queue is empty, so nothing the device sent before the
  // stop is lost.
  EXPECT_EQ(read_error(*t), "BLE background thread exited");
  auto late = t->write(std::vector<std::uint8_t>{1});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, error::IoError::Kind::BrokenPipe);
  EXPECT_TRUE(t->stop_worker());
}

TEST(DunmereLink, MissingCharacteristicsDisconnect) {
  // With lack_notify the device has neither characteristic, yet the error names 2810, so that one
  // is looked up first. In the second round it exists and the missing 2820 is named.
  for (bool lack_notify : {true, false}) {
    LinkRig rig;
    auto dev = rig.adapter->add_peripheral(*bb::Address::parse("AA:BB:CC:DD:EE:01"), "Approach R10");
    if (!lack_notify) dev->add_characteristic(kService, central::kNotifyUuid, bb::props::notify);
    auto t = rig.connect();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), std::string("characteristic ") + (lack_notify ? "6A4E2810" : "6A4E2820") +
                                         " not found \u2014 is the R10 connected and paired?");
    EXPECT_FALSE(dev->connected_now());
    // The connection was already up when the lookup failed, so it has to be closed again, and just
    // once.
    EXPECT_EQ(dev->script.calls(bf::Op::Disconnect), 1);
  }
}

TEST(DunmereLink, ScanOutcomes) {
  {
    LinkRig rig;
    // A stop that is set before the call wins at once: the adapters are not even asked for and no
    // status line appears.
    rig.stop = true;
    auto t = rig.connect();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "canceled");
    EXPECT_TRUE(rig.status.empty());
    EXPECT_EQ(rig.central->script.calls(bf::Op::Adapters), 0);
  }
  {
    auto central = std::make_shared<bf::FakeCentral>();
    std::vector<std::string> status;
    // The central exists but has no adapter. The empty function passed for the stop check means
    // that nothing can cancel.
    auto t = CentralTransport::auto_connect_with(
        [&]() -> std::expected<bb::CentralPtr, std::string> { return central; }, {},
        [&](std::string s) { status.push_back(s); }, fast());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "no BLE adapter found");
    EXPECT_TRUE(status.empty());
  }
  {
    auto t = CentralTransport::auto_connect(
        []() -> std::expected<bb::CentralPtr, std::string> { return std::unexpected("no system bus"); }, fast());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "runtime error: no system bus");
  }
  {
    // Names that are nearly right do not match; the company id does.
    LinkRig rig;
    // One name has a space at the end, the other is in lower case: the comparison is exact.
    rig.add_r10("AA:BB:CC:DD:EE:01", "Approach R10 ");
    rig.add_r10("AA:BB:CC:DD:EE:02", "approach r10");
    auto t = rig.connect();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "no Garmin R10 found \u2014 pair at OS level first");
    // Four lines are the scan start, the count and the two peripherals; the line for a match is
    // missing.
    EXPECT_EQ(rig.status.size(), 4u);
    // This device has no name, and its company id 0x0087 carries no data, so the id by itself must
    // be enough.
    auto by_id = rig.adapter->add_peripheral(*bb::Address::parse("AA:BB:CC:DD:EE:03"), std::nullopt,
                                             {{0x0087, {}}});
    by_id->add_characteristic(kService, central::kNotifyUuid, bb::props::notify);
    by_id->add_characteristic(kService, central::kWriteUuid, bb::props::write_without_response);
    rig.status.clear();
    auto t2 = rig.connect();
    ASSERT_TRUE(t2) << t2.error().to_string();
    // Index 4 comes after the scan start, the count and the two devices from before; a missing
    // name is shown as empty quotes.
    EXPECT_EQ(rig.status[4], "AA:BB:CC:DD:EE:03  \"\"");
  }
  {
    // Two matches: the first one's failed connect is the result.
    LinkRig rig;
    auto first = rig.add_r10("AA:BB:CC:DD:EE:01");
    auto second = rig.add_r10("AA:BB:CC:DD:EE:02");
    first->script.next(bf::Op::Connect, bf::Behavior::fail("le-connection-abort-by-local"));
    auto t = rig.connect();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "bluetooth: le-connection-abort-by-local");
    // A failed connect ends the attempt. The second match is not tried as a fallback.
    EXPECT_EQ(second->script.calls(bf::Op::Connect), 0);
  }
  {
    // A failing properties read only empties the name.
    LinkRig rig;
    auto dev = rig.add_r10();
    dev->script.next(bf::Op::Properties, bf::Behavior::fail("gone"));
    auto t = rig.connect();
    ASSERT_TRUE(t);
    EXPECT_EQ(rig.status[2], "AA:BB:CC:DD:EE:01  \"\"");
  }
}

TEST(DunmereLink, StopsDuringScanAndConnect) {
  {
    // A hanging scan stop is given up after its limit.
    LinkRig rig;
    rig.add_r10();
    rig.adapter->script.next(bf::Op::StopScan, bf::Behavior::hang());
    auto t = rig.connect();
    ASSERT_TRUE(t) << t.error().to_string();
    // Released only after connect has returned, which proves that connect did not wait for the
    // hanging stop to finish.
    rig.adapter->script.release();
  }
  {
    // A stop during the scan window: the scan is stopped, nothing listed.
    LinkRig rig;
    rig.add_r10();
    auto timing = fast();
    // The window is far longer than any test run, so only the stop flag can end the scan in time.
    timing.scan_window = 1h;
    std::thread stopper([&] {
      // Waits for the scan to be running; a flag set earlier would test the cancel before the
      // start instead.
      eventually([&] { return rig.adapter->scanning(); });
      rig.stop = true;
    });
    auto t = CentralTransport::auto_connect_with(rig.factory(), [&] { return rig.stop.load(); }, {}, timing);
    // Joined before the first ASSERT, since a failing ASSERT returns from the test and destroying
    // a thread that can still be joined ends the program.
    stopper.join();
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().is<CentralError::Canceled>());
    EXPECT_FALSE(rig.adapter->scanning());
    EXPECT_EQ(rig.adapter->script.calls(bf::Op::Peripherals), 0);
  }
  {
    // A stop while connecting disconnects the peripheral.
    LinkRig rig;
    auto dev = rig.add_r10();
    dev->script.next(bf::Op::Connect, bf::Behavior::hang());
    std::thread stopper([&] {
      // The flag is set only once the connect call is really hanging, so the cancel has to break
      // into a connect in progress.
      eventually([&] { return dev->script.hanging(bf::Op::Connect) == 1; });
      rig.stop = true;
    });
    auto t = rig.connect();
    stopper.join();
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().is<CentralError::Canceled>());
    // Although the connect never reported success, the device may be half connected, so a
    // disconnect is sent all the same.
    EXPECT_EQ(dev->script.calls(bf::Op::Disconnect), 1);
    dev->script.release();
  }
}

TEST(DunmereLink, DeviceWriteFailureEndsTheLink) {
  LinkRig rig;
  auto dev = rig.add_r10();
  auto t = rig.connect();
  ASSERT_TRUE(t);
  dev->script.next(bf::Op::Write, bf::Behavior::fail("not connected", bb::ErrorKind::NotConnected));
  ASSERT_TRUE(t->write(std::vector<std::uint8_t>{1}));  // queued: success
  // The failure reaches the caller late: the write above was accepted, and only later reads and
  // writes show that the link is gone.
  ASSERT_TRUE(eventually([&] { return read_error(*t) == "BLE background thread exited"; }));
  auto w = t->write(std::vector<std::uint8_t>{2});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "BLE background thread exited");
  EXPECT_EQ(dev->script.calls(bf::Op::Disconnect), 1);
}

// The device going away (BlueZ's Connected false: its notification stream
// ends) ends the link by itself, though nothing is written: what the device
// sent before is read first, then every read and write fails naming it.
TEST(DunmereLink, DeviceGoneEndsTheLinkAfterWhatItSent) {
  LinkRig rig;
  auto dev = rig.add_r10();
  auto t = rig.connect();
  ASSERT_TRUE(t);
  dev->notify(central::kNotifyUuid, {1});
  dev->drop_connection();
  // The notification sent before the drop is still delivered; the end of the link shows only after
  // it.
  EXPECT_EQ(read_error(*t), "ok");
  // The text differs from that of a stopped or failed worker, so a caller can tell that the device
  // went away.
  ASSERT_TRUE(eventually([&] { return read_error(*t) == central::kDeviceGone; }));
  auto w = t->write(std::vector<std::uint8_t>{1});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, central::kDeviceGone);
  EXPECT_TRUE(dev->writes().empty());
}

TEST(DunmereLink, QueuedWritesReachTheDeviceInOrder) {
  LinkRig rig;
  auto dev = rig.add_r10();
  auto t = rig.connect();
  ASSERT_TRUE(t);
  // Holds the first write at the device, so the writes behind it pile up in the queue.
  dev->script.next(bf::Op::Write, bf::Behavior::hang());
  ASSERT_TRUE(t->write(std::vector<std::uint8_t>{0}));
  ASSERT_TRUE(eventually([&] { return dev->script.hanging(bf::Op::Write) == 1; }));
  // Fills the queue while one write hangs outside it. The counts below fit a queue of 32: 1
  // hanging + 32 queued + 1 extra = 34.
  for (std::uint8_t i = 1; i <= central::kWriteQueue; ++i) ASSERT_TRUE(t->write(std::vector<std::uint8_t>{i}));
  // The queue is full, so this write may have to wait for room. It runs on its own thread to leave
  // the main one free to release the device.
  std::thread extra([&] { EXPECT_TRUE(t->write(std::vector<std::uint8_t>{33})); });
  dev->script.release();
  extra.join();
  ASSERT_TRUE(eventually([&] { return dev->writes().size() == 34; }));
  auto w = dev->writes();
  // Each value equals its position, so a lost, doubled or swapped write would show.
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].value[0], i);
}

TEST(DunmereLink, DestroyingTheTransportDisconnects) {
  LinkRig rig;
  auto dev = rig.add_r10();
  {
    auto t = rig.connect();
    ASSERT_TRUE(t);
    // Unread notifications are left in the queue on purpose; they must not hold up the destructor.
    for (int i = 0; i < 10; ++i) dev->notify(central::kNotifyUuid, {1});
  }
  // Checked without waiting: the destructor returns only after the device is disconnected and its
  // notification stream closed.
  EXPECT_FALSE(dev->connected_now());
  EXPECT_EQ(dev->open_streams(), 0);
}

TEST(DunmereLink, ConnectByAddress) {
  LinkRig rig;
  // The name "x" would not match as an R10, so the address alone must find the device, whatever
  // the case of its letters.
  auto dev = rig.adapter->add_peripheral(*bb::Address::parse("AA:BB:CC:DD:EE:0F"), "x", {}, true);
  dev->add_characteristic(kService, central::kNotifyUuid, bb::props::notify);
  dev->add_characteristic(kService, central::kWriteUuid, bb::props::write_without_response);
  auto t = CentralTransport::connect(rig.factory(), "aa:bb:cc:dd:ee:0f", fast());
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->address(), "AA:BB:CC:DD:EE:0F");
  // An address the adapter already knows needs no scan. The unknown one below starts one scan
  // before it is reported as not found.
  EXPECT_EQ(rig.adapter->script.calls(bf::Op::StartScan), 0);
  auto missing = CentralTransport::connect(rig.factory(), "00:00:00:00:00:01", fast());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<CentralError::NotFound>());
  EXPECT_EQ(rig.adapter->script.calls(bf::Op::StartScan), 1);
}

TEST(DunmereLink, BleFaceKeepsTheTexts) {
  LinkRig rig;
  auto t = ble::BleTransport::auto_connect_with(rig.factory(), {}, {}, fast());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().to_string(), "no Garmin R10 found \u2014 pair at OS level first");
  // Only an error that came from Bluetooth itself has a cause; finding no device has none.
  EXPECT_FALSE(t.error().cause());
  rig.add_r10()->script.next(bf::Op::Discover, bf::Behavior::fail("Operation failed with ATT error: 0x0e"));
  auto t2 = ble::BleTransport::auto_connect_with(rig.factory(), {}, {}, fast());
  ASSERT_FALSE(t2);
  EXPECT_EQ(t2.error().to_string(), "bluetooth: Operation failed with ATT error: 0x0e");
  // The cause is the bare text from below, while to_string puts "bluetooth: " in front of it.
  EXPECT_EQ(t2.error().cause(), "Operation failed with ATT error: 0x0e");
}
