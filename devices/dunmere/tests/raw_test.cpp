#include "dunmere/raw.hpp"

#include <gtest/gtest.h>

#include "dunmere/cobs.hpp"
#include "dunmere/gfdi.hpp"
#include "fake_r10.hpp"

using namespace dunmere;
using driver::raw::Captured;
using driver::raw::Splitter;
using driver::raw::Tap;
using fakes::Bytes;

namespace {

Bytes chunk(std::uint8_t handle, const Bytes& stream) {
  Bytes out{handle};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

struct TapRig {
  fakes::FakeR10 device;
  std::shared_ptr<fakes::MemoryTransport::Shared> link = std::make_shared<fakes::MemoryTransport::Shared>();
  Tap tap{std::make_unique<fakes::MemoryTransport>(device, link)};

  std::size_t read() {
    std::uint8_t buf[512];
    auto n = tap.read(buf);
    return n ? *n : 0;
  }
};

}  // namespace

TEST(DunmereRaw, SplitterCutsFramesAcrossChunks) {
  std::deque<Captured> recs;
  Splitter s;
  auto stream = gfdi::wrap_cobs(gfdi::build_frame(5024, Bytes(30, 7)));
  s.feed(0, "notify", Bytes{5}, true, recs);  // the handle alone: nothing
  const std::size_t third = stream.size() / 3;
  s.feed(0, "notify", chunk(5, Bytes(stream.begin(), stream.begin() + third)), true, recs);
  s.feed(0, "notify", chunk(5, Bytes(stream.begin() + third, stream.begin() + 2 * third)), true, recs);
  EXPECT_TRUE(recs.empty());
  s.feed(0, "notify", chunk(5, Bytes(stream.begin() + 2 * third, stream.end())), true, recs);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "notify 13a0");
  EXPECT_EQ(recs[0].data, gfdi::build_frame(5024, Bytes(30, 7)));
  EXPECT_TRUE(recs[0].identifying);
  EXPECT_EQ(recs[0].direction, 0);

  // Two delimiters in a row: one record; an oversized frame: unparsed, first 8192 bytes.
  recs.clear();
  auto two = gfdi::wrap_cobs(gfdi::build_frame(5050, {}));
  auto both = two;
  both.insert(both.end(), two.begin(), two.end());
  s.feed(1, "write", chunk(5, both), true, recs);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].label, "write 13ba");
  EXPECT_FALSE(recs[0].identifying);
  recs.clear();
  Bytes big(9000, 0x41);
  big.push_back(0);
  s.feed(1, "write", chunk(5, big), true, recs);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "write unparsed");
  EXPECT_EQ(recs[0].data.size(), 8192u);
  EXPECT_TRUE(recs[0].identifying);
  // The splitter recovers: the next frame is whole again.
  recs.clear();
  s.feed(1, "write", chunk(5, two), true, recs);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "write 13ba");
}

TEST(DunmereRaw, CaptureOffKeepsBoundaries) {
  std::deque<Captured> recs;
  Splitter s;
  auto a = gfdi::wrap_cobs(gfdi::build_frame(5050, {}));
  auto b = gfdi::wrap_cobs(gfdi::build_frame(5043, Bytes(4, 1)));
  // a ends while capture is off; b starts while off and ends while on.
  s.feed(0, "notify", chunk(1, a), false, recs);
  s.feed(0, "notify", chunk(1, Bytes(b.begin(), b.begin() + 4)), false, recs);
  EXPECT_TRUE(recs.empty());
  s.feed(0, "notify", chunk(1, Bytes(b.begin() + 4, b.end())), true, recs);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "notify 13b3");
  EXPECT_EQ(recs[0].data, gfdi::build_frame(5043, Bytes(4, 1)));
}

TEST(DunmereRaw, TapRecordsRegisterAnswersAndWrites) {
  TapRig rig;
  rig.device.auto_handshake = false;
  rig.device.register_status = 2;
  const Bytes reg = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  ASSERT_TRUE(rig.tap.write_register(reg));
  EXPECT_EQ(rig.read(), 15u);
  auto recs = rig.tap.drain();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].label, "register");
  EXPECT_EQ(recs[0].direction, 1);
  EXPECT_EQ(recs[0].data, reg);
  EXPECT_EQ(recs[1].label, "register");
  EXPECT_EQ(recs[1].direction, 0);
  // Status 2 keeps expecting a register answer.
  rig.device.register_status = 0;
  ASSERT_TRUE(rig.tap.write_register(reg));
  EXPECT_EQ(rig.read(), 15u);
  recs = rig.tap.drain();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].label, "register");
  // Now a register-shaped notification is stream data.
  Bytes shaped(15, 0);
  shaped[0] = 5;
  shaped[1] = 1;
  rig.link->inbox.push_back(shaped);
  EXPECT_EQ(rig.read(), 15u);
  recs = rig.tap.drain();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "notify unparsed");

  // A failed write records nothing; a good one goes to the "write" splitter.
  rig.link->fail_write = error::IoError{error::IoError::Kind::Other, "gone"};
  rig.link->writes_until_failure = 0;
  auto frame = chunk(5, gfdi::wrap_cobs(gfdi::build_frame(5050, {})));
  EXPECT_FALSE(rig.tap.write(frame));
  EXPECT_TRUE(rig.tap.drain().empty());
  rig.link->writes_until_failure = -1;
  ASSERT_TRUE(rig.tap.write(frame));
  recs = rig.tap.drain();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].label, "write 13ba");
  EXPECT_TRUE(recs[0].time);
  // Errors pass through unrecorded.
  rig.link->fail_read = error::IoError::broken_pipe("x");
  std::uint8_t buf[4];
  EXPECT_FALSE(rig.tap.read(buf));
  EXPECT_TRUE(rig.tap.drain().empty());
}
