// The R10 link over the BlueZ central, against the fake BlueZ on a private
// bus: found by name, characteristics set up, writes relayed and
// notifications delivered through the relay thread.
#include <gtest/gtest.h>

#include <thread>

#include "brivane/ble/bluez.hpp"
#include "brivane/ble/fake_bluez_bus.hpp"
#include "dunmere/central.hpp"

using namespace dunmere;
using namespace std::chrono_literals;

TEST(DunmereBluezLink, RelaysOverDBus) {
  brivane::ble::testing::FakeBluezBus bus(DUNMERE_FAKE_BLUEZ);
  ASSERT_TRUE(bus.start()) << bus.failure;
  central::Timing timing;
  timing.scan_window = 0ms;
  std::vector<std::string> status;
  auto t = central::CentralTransport::auto_connect_with(
      [&]() -> std::expected<brivane::ble::CentralPtr, std::string> {
        auto c = brivane::ble::bluez::open(brivane::ble::bluez::Options{bus.address});
        if (!c) return std::unexpected(c.error().message);
        return *c;
      },
      {}, [&](std::string s) { status.push_back(std::move(s)); }, timing);
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->address(), "C0:FF:EE:00:00:10");
  ASSERT_GE(status.size(), 4u);
  EXPECT_EQ(status[2], "C0:FF:EE:00:00:10  \"Approach R10\"");

  // The fake echoes each write as a notification with 0xEE in front.
  ASSERT_TRUE(t->write(std::vector<std::uint8_t>{4, 5, 6}));
  std::uint8_t buf[16];
  std::expected<std::size_t, error::IoError> got = std::unexpected(error::IoError::would_block());
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!got && got.error().is_would_block() && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
    got = t->read(buf);
  }
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(*got, 4u);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(buf[3], 6);
  EXPECT_TRUE(t->stop_worker());
  std::uint8_t rest[4];
  auto after = t->read(rest);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, "BLE background thread exited");
}
