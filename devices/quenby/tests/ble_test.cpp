// The Bluetooth LE link and connect procedure on the in-memory central, on a
// virtual clock; and the driver end to end over them.

#include <gtest/gtest.h>

#include "ble_rig.hpp"
#include "brivane/testing/driver_events.hpp"
#include "quenby/driver.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quenby::testing;
using fake::Behavior;
using fake::Op;
using quenby::error::IoKind;
using quenby::transport::BleTransport;
using quenby::transport::CancelFlag;
using Bytes = central::Bytes;

// Uses EXPECT because ASSERT cannot return from a function with a result; callers must assert on
// the pointer before using it.
std::unique_ptr<BleTransport> connected(BleRig& rig, std::optional<std::string> pin = std::nullopt) {
  auto r = rig.connect(std::move(pin));
  EXPECT_TRUE(r) << error_text(r);
  return r ? std::move(*r) : nullptr;
}

// Trims the buffer to the bytes received. After an error it keeps its full size, filled with
// zeros.
std::expected<std::size_t, quenby::error::IoError> read(BleTransport& link, std::vector<std::uint8_t>& into,
                                                        std::size_t size = 64) {
  into.assign(size, 0);
  auto n = link.read(into);
  if (n) into.resize(*n);
  return n;
}

// --- Connecting -------------------------------------------------------------------------

TEST(QuenbyBleConnect, FindsConnectsAndSubscribes) {
  BleRig rig;
  // A device listed first that is not an Omni is passed over.
  auto other = rig.adapter->add_peripheral(*central::Address::parse("11:22:33:44:55:66"), "Speaker");
  auto link = connected(rig);
  ASSERT_TRUE(link);
  // The name is the part inside the brackets of the advertised "Omni [SquareGolf(CD01)]".
  EXPECT_EQ(link->name(), "SquareGolf(CD01)");
  EXPECT_EQ(link->address(), "0A:1B:2C:3D:4E:5F");
  EXPECT_TRUE(rig.omni->connected_now());
  EXPECT_TRUE(rig.omni->subscribed(kEvt));
  EXPECT_FALSE(rig.adapter->scanning());
  EXPECT_FALSE(rig.env.has_parked());  // the link holds the adapter
  EXPECT_FALSE(other->connected_now());
  EXPECT_TRUE(link->is_connected());
  EXPECT_EQ(rig.central->script.calls(Op::Adapters), 1);
}

// Case and surrounding spaces do not matter for an address or a Square Golf name. The full
// advertised name with its brackets is no pin, and a blank pin matches nothing instead of standing
// for any device.
TEST(QuenbyBleConnect, PinSelectsByAddressOrSquareGolfName) {
  struct Case {
    const char* pin;
    bool found;
  };
  const Case cases[] = {
      {"0a:1b:2c:3d:4e:5f", true},   {"  0A:1B:2C:3D:4E:5F ", true}, {"squaregolf(cd01)", true},
      {"Omni [SquareGolf(CD01)]", false}, {"0A:1B:2C:3D:4E:50", false}, {"   ", false},
  };
  for (const auto& c : cases) {
    // A new rig for each case, so no parked adapter or clock time carries over.
    BleRig rig;
    const auto start = rig.clock.t;
    auto r = rig.connect(std::string(c.pin));
    EXPECT_EQ(r.has_value(), c.found) << c.pin << ": " << error_text(r);
    if (!c.found) {
      EXPECT_EQ(error_text(r), "no Square Golf device found") << c.pin;
      // Without a match the scan uses its whole 20 s, and the adapter is then kept for the next
      // attempt.
      EXPECT_GE(rig.clock.t - start, 20s);
      EXPECT_TRUE(rig.env.has_parked());
      EXPECT_FALSE(rig.adapter->scanning());
    }
  }
  EXPECT_TRUE(quenby::ble::matches_pin("SquareGolf(CD01)", "", "SquareGolf(CD01)"));
  // Equal strings are not enough: the name has to be a Square Golf one as well.
  EXPECT_FALSE(quenby::ble::matches_pin("Speaker", "", "Speaker"));
}

TEST(QuenbyBleConnect, NameWaitsForTheAdvertisementOfADeviceFoundByItsData) {
  // Found by manufacturer data alone: given 2 s to advertise a Square Golf
  // name, then one more query after connecting.
  BleRig rig(std::nullopt, true, {{0xFFFF, central::Bytes{'0', '3', '0', '0', 'A'}}});
  auto link = connected(rig);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name(), "");
  const int queries = rig.omni->script.calls(Op::Properties);
  EXPECT_GE(queries, 10);  // one per 200 ms over the window, and the refresh

  BleRig later(std::nullopt, true, {{0xFFFF, central::Bytes{'0', '3', '0', '0', 'A'}}});
  int seen = 0;
  // On the 30th move of the clock, at most 3 s in, the device starts to advertise a name, and the
  // connect under way must pick it up. The equality test makes this happen once.
  later.clock.on_advance = [&](auto) {
    if (++seen == 30) {
      // The current properties are copied and only the name is changed, so the manufacturer data
      // that identifies the device stays in place.
      auto props = *later.omni->properties().get();
      props->local_name = "SquareGolf(AB12)";
      later.omni->set_properties(props);
    }
  };
  auto l2 = connected(later);
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->name(), "SquareGolf(AB12)");
}

TEST(QuenbyBleConnect, InitialisationFailures) {
  {
    BleRig rig;
    // The scripted behaviour is used up by the next call of that operation. The permission text
    // replaces "nope", as labelled() does for this kind of error.
    rig.central->script.next(Op::Adapters, Behavior::fail("nope", central::ErrorKind::PermissionDenied));
    EXPECT_EQ(error_text(rig.connect()), "Bluetooth init: Bluetooth permission denied for this application");
    EXPECT_FALSE(rig.env.has_parked());
  }
  {
    fake::FakeCentral empty;
    VirtualClock clock;
    quenby::ble::Env env([&]() -> central::Result<central::CentralPtr> {
      // Shares a pointer without owning it: the central lives on the stack and must not be deleted
      // by the last shared_ptr.
      return std::shared_ptr<central::Central>(std::shared_ptr<central::Central>(), &empty);
    }, clock);
    EXPECT_EQ(error_text(quenby::ble::connect_cancelable(env, std::nullopt, CancelFlag())),
              "no Bluetooth adapter found");
  }
  {
    VirtualClock clock;
    // Here the opener itself fails, before any adapter is asked for, and the message gets the same
    // prefix.
    quenby::ble::Env env([]() -> central::Result<central::CentralPtr> {
      return std::unexpected(central::Error{central::ErrorKind::Failed, "no system bus"});
    }, clock);
    EXPECT_EQ(error_text(quenby::ble::connect_cancelable(env, std::nullopt, CancelFlag())),
              "Bluetooth init: no system bus");
    // The variant without a cancel flag returns a plain error, so no alternative has to be
    // unpacked.
    auto plain = quenby::ble::connect(env, std::nullopt);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().to_string(), "Bluetooth init: no system bus");
  }
  {
    BleRig rig;
    // The adapter query never completes, so only the limit ends it. The virtual clock stops
    // exactly there, hence the equality with 10 s.
    rig.central->script.next(Op::Adapters, Behavior::hang());
    const auto start = rig.clock.t;
    EXPECT_EQ(error_text(rig.connect()), "Bluetooth init: timed out");
    EXPECT_EQ(rig.clock.t - start, 10s);
  }
}

TEST(QuenbyBleConnect, RadioStates) {
  {
    // Powered off: the adapter is dropped and the next attempt initialises again.
    BleRig rig;
    rig.adapter->set_state(central::AdapterState::PoweredOff);
    EXPECT_EQ(error_text(rig.connect()), "Bluetooth is powered off");
    EXPECT_FALSE(rig.env.has_parked());
    rig.adapter->set_state(central::AdapterState::PoweredOn);
    ASSERT_TRUE(connected(rig));
    // The second adapter query shows that the first adapter was not reused after the radio was
    // off.
    EXPECT_EQ(rig.central->script.calls(Op::Adapters), 2);
  }
  {
    // An unknown state is given 2 s, then the scan starts anyway.
    BleRig rig;
    rig.adapter->set_state(central::AdapterState::Unknown);
    std::optional<quenby::transport::Instant> scan_at;
    const auto start = rig.clock.t;
    // The scan can only be seen when the clock moves, so the recorded start may be slightly late;
    // the check below allows up to 3 s.
    rig.clock.on_advance = [&](auto t) {
      if (!scan_at && rig.adapter->scanning()) scan_at = t;
    };
    ASSERT_TRUE(connected(rig));
    ASSERT_TRUE(scan_at);
    EXPECT_GE(*scan_at - start, 2s);
    EXPECT_LT(*scan_at - start, 3s);
  }
  {
    BleRig rig;
    // Unlike a powered-off radio, a failed state query keeps the adapter, and so does the scan
    // that hangs after it.
    rig.adapter->script.next(Op::State, Behavior::fail("busy"));
    EXPECT_EQ(error_text(rig.connect()), "adapter state: busy");
    EXPECT_TRUE(rig.env.has_parked());
    rig.adapter->script.next(Op::StartScan, Behavior::hang());
    EXPECT_EQ(error_text(rig.connect()), "scan: timed out");
    EXPECT_EQ(rig.central->script.calls(Op::Adapters), 1);  // the parked adapter was used
  }
}

TEST(QuenbyBleConnect, CancelDuringTheScanParksTheAdapter) {
  BleRig rig;
  // Without properties the device has neither a name nor data to match, so the scan keeps running
  // until it is canceled.
  rig.omni->set_properties(std::nullopt);  // never matches
  CancelFlag cancel;
  const auto start = rig.clock.t;
  rig.clock.on_advance = [&](auto t) {
    if (t - start >= 3s) cancel.stop();
  };
  auto r = rig.connect(std::nullopt, cancel);
  EXPECT_EQ(error_text(r), "(canceled)");
  // The flag is polled at least every 100 ms, so the attempt ends no more than one slice after the
  // stop.
  EXPECT_LE(rig.clock.t - start, 3s + 100ms);
  EXPECT_FALSE(rig.adapter->scanning());
  EXPECT_TRUE(rig.env.has_parked());

  rig.clock.on_advance = nullptr;
  // With its properties back the device can be found. The adapter count staying at 1 below shows
  // that the parked adapter served the second attempt.
  rig.omni->set_properties(
      central::PeripheralProperties{*central::Address::parse("0A:1B:2C:3D:4E:5F"), "SquareGolf(CD01)", {}, {}, {}, false});
  ASSERT_TRUE(connected(rig));
  EXPECT_EQ(rig.central->script.calls(Op::Adapters), 1);
}

TEST(QuenbyBleConnect, ConnectAndSubscribeFailures) {
  {
    // A connect that never completes: the peripheral is released, the adapter parked.
    BleRig rig;
    rig.omni->script.next(Op::Connect, Behavior::hang());
    EXPECT_EQ(error_text(rig.connect()), "connect: timed out");
    EXPECT_TRUE(rig.env.has_parked());
    // A connect that timed out may still have reached the device, so one disconnect request is
    // expected although the link never came up.
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
  }
  {
    // Canceled while connecting: the same undoing.
    BleRig rig;
    rig.omni->script.next(Op::Connect, Behavior::hang());
    CancelFlag cancel;
    rig.clock.on_advance = [&](auto) {
      // Stops only once the connect is pending, so the cancellation falls into that phase and not
      // into the scan.
      if (rig.omni->script.hanging(Op::Connect) > 0) cancel.stop();
    };
    EXPECT_EQ(error_text(rig.connect(std::nullopt, cancel)), "(canceled)");
    EXPECT_TRUE(rig.env.has_parked());
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
  }
  {
    // Without the event characteristic: disconnected, and the adapter is dropped.
    BleRig rig("SquareGolf(CD01)", false);
    EXPECT_EQ(error_text(rig.connect()), "EVT characteristic missing");
    EXPECT_FALSE(rig.omni->connected_now());
    EXPECT_FALSE(rig.env.has_parked());
    (void)rig.connect();
    // The second attempt queries the adapters again, which shows the first adapter was dropped.
    EXPECT_EQ(rig.central->script.calls(Op::Adapters), 2);
  }
  {
    BleRig rig;
    rig.omni->script.next(Op::Subscribe, Behavior::fail("refused"));
    EXPECT_EQ(error_text(rig.connect()), "subscribe: refused");
    EXPECT_FALSE(rig.omni->connected_now());
    // A refused subscription must not leave its notification stream open.
    EXPECT_EQ(rig.omni->open_streams(), 0);
  }
  {
    BleRig rig;
    rig.adapter->script.next(Op::Events, Behavior::fail("no events"));
    EXPECT_EQ(error_text(rig.connect()), "events: no events");
    EXPECT_TRUE(rig.env.has_parked());
  }
  {
    // Canceled as the subscription completes: the finished link is disconnected.
    BleRig rig;
    rig.omni->script.next(Op::Subscribe, Behavior::hang());
    CancelFlag cancel;
    rig.clock.on_advance = [&](auto) {
      if (rig.omni->script.hanging(Op::Subscribe) > 0) {
        // Completing the operation and stopping the flag in the same move makes both true at once.
        // The wait tests readiness first, so the subscription succeeds and the cancellation has to
        // be caught after it.
        rig.omni->script.release(Op::Subscribe);
        cancel.stop();
      }
    };
    EXPECT_EQ(error_text(rig.connect(std::nullopt, cancel)), "(canceled)");
    EXPECT_FALSE(rig.omni->connected_now());
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
  }
}

// --- The link ---------------------------------------------------------------------------------

TEST(QuenbyBleLink, QueuesOnlyEventNotificationsAndCutsThemToTheBuffer) {
  BleRig rig;
  auto link = connected(rig);
  ASSERT_TRUE(link);
  std::vector<std::uint8_t> got;
  auto none = read(*link, got);
  ASSERT_FALSE(none);
  // An empty queue on an open link is an error of its own kind; a result of 0 is kept for the end
  // of the link.
  EXPECT_EQ(none.error().kind, IoKind::WouldBlock);
  EXPECT_EQ(none.error().message, "no notification");
  EXPECT_FALSE(link->received_at());

  EXPECT_TRUE(rig.omni->notify(kCmd, {1, 2, 3}, true));  // another characteristic: never queued
  // The bytes count from 0 to 99. A 64-byte read ends with 63, and the next read must start at the
  // following notification, not at byte 64.
  central::Bytes big(100);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  rig.omni->notify(kEvt, big);
  rig.omni->notify(kEvt, {0x91, 50, 1});
  ASSERT_EQ(read(*link, got).value(), 64u);
  EXPECT_EQ(got.back(), 63);
  const auto first_at = link->received_at();
  ASSERT_TRUE(first_at);
  ASSERT_EQ(read(*link, got).value(), 3u);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x91, 50, 1}));
  // Not strictly later: two notifications may get the same system time.
  EXPECT_GE(*link->received_at(), *first_at);
  EXPECT_FALSE(read(*link, got));
}

TEST(QuenbyBleLink, WritesAndReads) {
  BleRig rig;
  auto link = connected(rig);
  ASSERT_TRUE(link);
  // The link passes the bytes on unchanged. Opcode 0x83 also makes the rig queue its answer, which
  // this test does not read.
  const std::vector<std::uint8_t> cmd{0, 0x83, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(link->write(cmd));
  const auto writes = rig.omni->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].uuid, kCmd);
  EXPECT_EQ(writes[0].value, cmd);
  EXPECT_EQ(writes[0].type, central::WriteType::WithResponse);
  auto hw = link->read_characteristic(quenby::protocol::kHardwareChar);
  ASSERT_TRUE(hw);
  EXPECT_EQ(*hw, (central::Bytes{'H', 'W', '2'}));
  auto missing = link->read_characteristic("86602999-6b7e-439a-bdd1-489a3213e9bb");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (quenby::error::IoError{IoKind::NotFound, "characteristic not found"}));

  rig.omni->script.next(Op::Write, Behavior::fail("GATT error"));
  EXPECT_EQ(link->write(cmd).error(), (quenby::error::IoError{IoKind::Other, "write: GATT error"}));
  rig.omni->script.next(Op::Write, Behavior::hang());
  const auto start = rig.clock.t;
  EXPECT_EQ(link->write(cmd).error(), (quenby::error::IoError{IoKind::TimedOut, "write: timed out"}));
  // The limit for a single operation, hit exactly because the virtual clock trims its last step.
  EXPECT_EQ(rig.clock.t - start, 5s);
  rig.omni->script.next(Op::Read, Behavior::hang());
  EXPECT_EQ(link->read_characteristic(quenby::protocol::kInfoChar).error().message, "read: timed out");

  // With the cancel flag set, a write that does not complete at once is canceled at once.
  CancelFlag cancel;
  cancel.stop();
  link->set_cancel(cancel);
  rig.omni->script.next(Op::Write, Behavior::hang());
  const auto before = rig.clock.t;
  EXPECT_EQ(link->write(cmd).error(), (quenby::error::IoError{IoKind::Interrupted, "write: canceled"}));
  // No virtual time passes: a flag that is already set is seen before the first step.
  EXPECT_EQ(rig.clock.t, before);
  ASSERT_TRUE(link->write(cmd));  // completes at once: not canceled
  // Set while the write is under way: seen within 100 ms.
  CancelFlag later;
  link->set_cancel(later);
  rig.omni->script.next(Op::Write, Behavior::hang());
  // Runs after the first step of the wait, so the write is pending when the flag is set.
  rig.clock.on_advance = [&](auto) { later.stop(); };
  const auto t0 = rig.clock.t;
  EXPECT_EQ(link->write(cmd).error().message, "write: canceled");
  EXPECT_LE(rig.clock.t - t0, 100ms);
  link->set_cancel(std::nullopt);
}

// After the device drops the connection, queued data can still be read, then each read gives 0 and
// writes fail. Neither release() nor the destructor sends a disconnect request.
TEST(QuenbyBleLink, DeviceGoneAndRelease) {
  BleRig rig;
  auto link = connected(rig);
  ASSERT_TRUE(link);
  rig.omni->notify(kEvt, {0x91, 20, 1});
  rig.omni->drop_connection();
  std::vector<std::uint8_t> got;
  ASSERT_EQ(read(*link, got).value(), 3u);  // what was queued before comes first
  EXPECT_EQ(read(*link, got).value(), 0u);
  EXPECT_EQ(read(*link, got).value(), 0u);
  EXPECT_TRUE(link->gone());
  EXPECT_FALSE(link->is_connected());
  EXPECT_EQ(link->write(std::vector<std::uint8_t>{0, 0x83}).error(),
            (quenby::error::IoError{IoKind::NotConnected, "device disconnected"}));
  ASSERT_TRUE(link->release());
  EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 0);  // the device is gone: no request
  link.reset();
  EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 0);
}

TEST(QuenbyBleLink, ReleaseAndDrop) {
  {
    BleRig rig;
    auto link = connected(rig);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->release());
    ASSERT_TRUE(link->release());  // the second makes no Bluetooth call
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
    EXPECT_FALSE(rig.omni->connected_now());
    std::vector<std::uint8_t> got;
    EXPECT_EQ(read(*link, got).value(), 0u);
    EXPECT_EQ(link->read_characteristic(quenby::protocol::kInfoChar).error().message, "device disconnected");
    // The destructor adds no request after a release, so the count stays at 1.
    link.reset();
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
  }
  {
    // A failed disconnect still leaves the link released.
    BleRig rig;
    auto link = connected(rig);
    ASSERT_TRUE(link);
    rig.omni->script.next(Op::Disconnect, Behavior::hang());
    auto r = link->release();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "disconnect: timed out");
    EXPECT_TRUE(link->released());
    // Scripted for a call that must not happen: the release below succeeds only because it returns
    // before making a request.
    rig.omni->script.next(Op::Disconnect, Behavior::fail("x", central::ErrorKind::PermissionDenied));
    EXPECT_TRUE(link->release());
  }
  {
    // Dropped while open, or after its notification stream ended on its own:
    // a disconnect request.
    BleRig rig;
    auto link = connected(rig);
    ASSERT_TRUE(link);
    link.reset();
    EXPECT_EQ(rig.omni->script.calls(Op::Disconnect), 1);
    EXPECT_FALSE(rig.omni->connected_now());
  }
}

// --- The driver over Bluetooth -------------------------------------------------------------

TEST(QuenbyBleDriver, ConnectsArmsAndReportsAShot) {
  BleRig rig;
  // The answer to the club request: mask 0x01 announces the first reading only, and 0x64 0x00 is
  // 100, a path of 1.00.
  rig.club_reply = Bytes{0x11, 0x07, 0x01, 0x64, 0x00};
  brivane::testing::VirtualHost host;
  brivane::testing::EventRecorder rec;
  skelder::driver::util::Stop stop;
  auto driver = quenby::driver::Omni::with_opener(
      quenby::config::Config{},
      [&](const std::optional<std::string>& pin, const CancelFlag& cancel) -> quenby::driver::LinkResult {
        auto r = quenby::ble::connect_cancelable(rig.env, pin, cancel);
        // Holds only while nothing stops the flag: a cancellation is the other alternative of this
        // variant, and std::get would throw on it.
        if (!r) return std::unexpected(std::get<quenby::error::Error>(r.error()));
        return std::optional<std::unique_ptr<quenby::driver::BleLink>>(std::move(*r));
      },
      [&] { return host.clock; });
  skelder::driver::ConnectCtx ctx(stop, rec.sink(), host);
  auto c = driver.connect(ctx);
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->identity.label(), "Square Golf Omni SquareGolf(CD01) (0A:1B:2C:3D:4E:5F)");
  // This is the "lm" entry of the JSON that the rig serves as the firmware value.
  EXPECT_EQ(c->identity.firmware, "4.5");
  auto ev = rec.sink();
  ASSERT_TRUE(c->session.step(host.clock, ev));
  EXPECT_TRUE(c->session.armed());

  // Seventeen bytes, the shortest ball notification accepted. 0x1388 = 5000 is 50 m/s, 0x03e8 =
  // 1000 is a vertical angle of 10.00, and 0x07d0 = 2000 appears as total and as back spin; the
  // other readings are zero.
  rig.omni->notify(kEvt, Bytes{0x11, 0x02, 0x01, 0x88, 0x13, 0xe8, 0x03, 0, 0, 0xd0, 0x07, 0, 0, 0xd0, 0x07, 0, 0});
  // A step handles at most one event, and the shot needs the club answer too, so several steps are
  // run before looking at the result.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c->session.step(host.clock, ev));
  const auto launches = rec.bodies<skelder::kinds::ShotLaunch>();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].launch.launch_speed, skelder::units::Velocity::MetersPerSecond(50));
  EXPECT_EQ(rec.bodies<skelder::kinds::ShotClub>().size(), 1u);
  EXPECT_EQ(rec.bodies<skelder::kinds::ShotFinished>().size(), 1u);

  c->session.close(ev);
  const auto writes = rig.omni->writes();
  ASSERT_FALSE(writes.empty());
  // The last write is the disarm: opcode 0x81 with byte 3 zero for off. The sequence number is
  // copied from the write itself, since its value does not matter here.
  EXPECT_EQ(writes.back().value, (Bytes{0, 0x81, writes.back().value[2], 0, 0x11, 0, 0, 0, 0}));
  EXPECT_FALSE(rig.omni->connected_now());
}

}  // namespace
