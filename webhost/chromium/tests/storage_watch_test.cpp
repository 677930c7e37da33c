#include "../src/storage_watch.hpp"

#include <brivane/testing/files.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qrl::cdp {
namespace {

using namespace std::chrono_literals;

TEST(SitesToClear, FromTheLeastRecentlyUsedUntilTheyHoldWhatIsOver) {
  struct Case {
    std::vector<std::uint64_t> held;
    std::uint64_t over;
    std::size_t cleared;
  };
  const Case cases[] = {
      {{}, 10, 0},             // no site known
      {{5, 96, 96}, 44, 2},    // a small one, then the next
      {{100, 1, 1}, 50, 1},    // the first holds enough
      {{0, 0, 0}, 1, 3},       // what is over is not theirs: all of them
      {{5, 5}, 0, 1},          // at least one
      {{40, 60, 10}, 100, 2},  // exactly what is over
  };
  for (const auto& c : cases) EXPECT_EQ(SitesToClear(c.held, c.over), c.cleared) << c.over;
}

TEST(DiskBytes, CountsWhatTheFilesTakeOnTheDiskBelowTheFolder) {
  brivane::testing::TempDir folder("quorlin-storage");
  std::filesystem::create_directories(folder / "a" / "b");
  {
    std::ofstream written(folder / "a" / "b" / "written", std::ios::binary);
    const std::string block(1 << 20, 'x');
    written << block;
  }
  // A sparse file is as large as it says, and takes next to nothing.
  std::ofstream(folder / "sparse").close();
  std::filesystem::resize_file(folder / "sparse", std::uint64_t{64} << 20);
  const auto bytes = DiskBytes(folder.path());
  EXPECT_GE(bytes, std::uint64_t{1} << 20);
  EXPECT_LT(bytes, std::uint64_t{8} << 20);
  EXPECT_EQ(DiskBytes(folder / "missing"), 0u);
}

TEST(StorageWatch, TellsWhatTheFolderHoldsPastItsBound) {
  brivane::testing::TempDir folder("quorlin-storage");
  {
    std::ofstream written(folder / "written", std::ios::binary);
    written << std::string(2 << 20, 'x');
  }
  std::atomic<std::uint64_t> over{0};
  StorageWatch watch(folder.path(), std::uint64_t{1} << 20, [&](std::uint64_t bytes) { over = bytes; }, 10ms);
  for (int i = 0; i < 500 && over == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(over.load(), std::uint64_t{1} << 20);
}

}  // namespace
}  // namespace qrl::cdp
