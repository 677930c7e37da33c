/*
 * Checks the BLE value types, the waiting helper and the in-memory central. The central tests run
 * on one thread and need no sleeps, since a fake operation that is not scripted to hang is
 * finished when its call returns. They act as the client through the interface pointers and as the
 * device through the FakePeripheral, and compare what each side sees.
 */
#include "brivane/ble/fake_central.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brivane::ble;
using namespace brivane::ble::fake;

namespace {

const Uuid kSvc = Uuid::from("6a4e2800-667b-11e3-949a-0800200c9a66");
const Uuid kNotify = Uuid::from("6a4e2810-667b-11e3-949a-0800200c9a66");
const Uuid kWrite = Uuid::from("6a4e2820-667b-11e3-949a-0800200c9a66");

// Expects the result to be there already instead of waiting, so an operation left hanging is
// reported as a failure.
template <class R>
R take(Pending<R> p) {
  EXPECT_TRUE(p.ready());
  return p.get();
}

}  // namespace

TEST(BleTypes, UuidAndAddressTexts) {
  EXPECT_EQ(Uuid::from("6A4E2810-667B-11E3-949A-0800200C9A66").to_string(), "6a4e2810-667b-11e3-949a-0800200c9a66");
  EXPECT_EQ(Uuid::from_short(0x2a00).to_string(), "00002a00-0000-1000-8000-00805f9b34fb");
  // Each text breaks one rule: empty, one digit short, an x in place of the first dash, and a g as
  // the last digit.
  for (auto bad : {"", "6a4e2810-667b-11e3-949a-0800200c9a6", "6a4e2810x667b-11e3-949a-0800200c9a66",
                   "6a4e2810-667b-11e3-949a-0800200c9a6g"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  auto a = Address::parse("aa:bb:0c:dd:ee:0f");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->to_string(), "AA:BB:0C:DD:EE:0F");
  EXPECT_FALSE(a->is_zero());
  EXPECT_TRUE(Address{}.is_zero());
  // Here the faults are an empty text, five octets instead of six, dashes for colons, and a G that
  // is no hex digit.
  for (auto bad : {"", "AA:BB:CC:DD:EE", "AA-BB-CC-DD-EE-FF", "AA:BB:CC:DD:EE:FG"}) EXPECT_FALSE(Address::parse(bad));
}

TEST(BleWait, ReadyTimeoutAndStop) {
  Promise<Result<int>> never;
  EXPECT_EQ(wait(never.pending(), std::chrono::milliseconds(1)), WaitOutcome::TimedOut);
  // The flag is set before the wait begins, so a wait without a time limit must still return at
  // once.
  std::atomic<bool> stop{true};
  EXPECT_EQ(wait(never.pending(), std::nullopt, &stop), WaitOutcome::Canceled);
  auto done = Pending<Result<int>>::ready_with(7);
  // A finished result wins over a stop flag that is already set.
  EXPECT_EQ(wait(done, std::nullopt, &stop), WaitOutcome::Ready);

  Promise<Result<int>> later;
  std::atomic<bool> stop2{false};
  std::thread t([&] { later.complete(3); });
  EXPECT_EQ(wait(later.pending(), std::nullopt, &stop2), WaitOutcome::Ready);
  t.join();
  EXPECT_EQ(*later.pending().get(), 3);
  // A promise completes once: the second value is refused and the first, 3, stays.
  EXPECT_FALSE(later.complete(4));
  int fired = 0;
  // A callback added after completion still fires, and exactly once.
  later.pending().on_ready([&] { ++fired; });
  EXPECT_EQ(fired, 1);
}

TEST(FakeCentral, ScanConnectDiscoverWriteNotify) {
  FakeCentral central;
  auto adapter = central.add_adapter();
  auto known = adapter->add_peripheral(*Address::parse("11:22:33:44:55:66"), "Paired", {}, true);
  auto dev = adapter->add_peripheral(*Address::parse("AA:BB:CC:DD:EE:FF"), "Approach R10", {{0x0087, {1, 2}}});
  dev->add_characteristic(kSvc, kNotify, props::notify | props::write);
  dev->add_characteristic(kSvc, kWrite, props::write_without_response);

  auto adapters = take(central.adapters());
  ASSERT_TRUE(adapters && adapters->size() == 1);
  auto& a = *adapters->front();
  // Only the paired device is listed before a scan; the scan then adds the other one behind it.
  EXPECT_EQ(take(a.peripherals())->size(), 1u);
  ASSERT_TRUE(take(a.start_scan()));
  EXPECT_TRUE(adapter->scanning());
  auto list = *take(a.peripherals());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->address().to_string(), "AA:BB:CC:DD:EE:FF");
  auto props = *take(list[1]->properties());
  ASSERT_TRUE(props);
  EXPECT_EQ(props->local_name, "Approach R10");
  EXPECT_EQ(props->manufacturer_data.at(0x0087), (Bytes{1, 2}));

  std::vector<CentralEvent> events;
  auto ev = a.events([&](const CentralEvent& e) { events.push_back(e); });
  ASSERT_TRUE(ev);

  auto& p = *list[1];
  EXPECT_FALSE(take(p.discover_services()));  // not connected
  ASSERT_TRUE(take(p.connect()));
  ASSERT_TRUE(take(p.discover_services()));
  auto chars = p.characteristics();
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_NE(chars[0].handle, chars[1].handle);
  // The result points into chars, so the vector must stay alive and unchanged while the pointer is
  // in use.
  EXPECT_EQ(find_characteristic(chars, kWrite), &chars[1]);

  std::vector<Bytes> got;
  int ended = 0;
  auto stream = p.notifications([&](const Notification& n) { got.push_back(n.value); }, [&] { ++ended; });
  ASSERT_TRUE(stream);
  EXPECT_FALSE(dev->notify(kNotify, {9}));  // not subscribed yet
  ASSERT_TRUE(take(p.subscribe(chars[0])));
  EXPECT_TRUE(dev->notify(kNotify, {1, 2, 3}));

  // The hook notifies from inside the write, which would deadlock if the peripheral still held its
  // lock. The written 4 5 therefore comes back as the second notification.
  dev->on_write([&](const WriteRecord& w) { dev->notify(kNotify, w.value); });
  ASSERT_TRUE(take(p.write(chars[1], {4, 5}, WriteType::WithoutResponse)));
  ASSERT_EQ(dev->writes().size(), 1u);
  EXPECT_EQ(dev->writes()[0].type, WriteType::WithoutResponse);
  EXPECT_EQ(got, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));

  dev->drop_connection();
  EXPECT_EQ(ended, 1);
  // Even a forced notification reaches nobody, because the drop has removed the stream's handlers.
  EXPECT_FALSE(dev->notify(kNotify, {7}, true));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, CentralEvent::Kind::DeviceDisconnected);
  EXPECT_EQ(events.back().peripheral_id, p.id());
  auto w = take(p.write(chars[1], {1}, WriteType::WithResponse));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, ErrorKind::NotConnected);
}

TEST(FakeCentral, ScriptedFailuresAndHangs) {
  FakeCentral central;
  auto adapter = central.add_adapter();
  central.script.next(Op::Adapters, Behavior::fail("denied", ErrorKind::PermissionDenied));
  auto r = take(central.adapters());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().permission_denied());
  // The scripted failure was good for one call, so the next one succeeds.
  EXPECT_TRUE(take(central.adapters()));

  adapter->script.next(Op::StopScan, Behavior::hang());
  auto stop = adapter->stop_scan();
  EXPECT_FALSE(stop.ready());
  EXPECT_EQ(adapter->script.hanging(Op::StopScan), 1);
  adapter->script.release(Op::StopScan);
  ASSERT_TRUE(stop.ready());
  EXPECT_TRUE(stop.get());
  // Releasing a hanging call does not count as a second call.
  EXPECT_EQ(adapter->script.calls(Op::StopScan), 1);

  auto dev = adapter->add_peripheral(*Address::parse("AA:BB:CC:DD:EE:FF"), std::nullopt, {}, true);
  dev->script.always(Op::Properties, Behavior::fail("gone"));
  // Asked twice to show that a standing behavior, unlike a queued one, is not used up; clear()
  // then restores success.
  EXPECT_FALSE(take(dev->properties()));
  EXPECT_FALSE(take(dev->properties()));
  dev->script.clear(Op::Properties);
  EXPECT_TRUE(take(dev->properties()));
}

TEST(FakeCentral, UnsubscribedHandlerIsNotCalledAgain) {
  FakeCentral central;
  auto adapter = central.add_adapter();
  auto dev = adapter->add_peripheral(*Address::parse("AA:BB:CC:DD:EE:FF"), "x", {}, true);
  dev->add_characteristic(kSvc, kNotify, props::notify);
  ASSERT_TRUE(take(dev->connect()));
  int calls = 0;
  Subscription sub;
  // The handler drops its own subscription while it is being called. For that, sub is declared
  // before the handler captures it and filled before the first notification. The second forced
  // notification then finds no handler, so the count stays at 1.
  auto s = dev->notifications([&](const Notification&) { ++calls; sub.reset(); }, [] {});
  ASSERT_TRUE(s);
  sub = std::move(*s);
  dev->notify(kNotify, {1}, true);
  dev->notify(kNotify, {2}, true);
  EXPECT_EQ(calls, 1);
}
