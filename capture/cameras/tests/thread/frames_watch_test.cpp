// A live watch's callback as the web server hands it over: it holds a
// strand of the server's context and posts to it from the camera's thread.
// Once the watch is dropped the callback must be gone from the frame slot,
// so that the server may then end its context.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <thread>
#include <variant>

#include "brivane/cameras/frames.hpp"

using namespace brivane::cameras;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

harlen::Bytes jpeg() { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xD8}); }

// The newest frame's number, none before the first.
std::uint64_t newest(Frames& frames) {
  auto r = frames.next_live("camera.0", 0, 0ms);
  auto* f = std::get_if<std::shared_ptr<const LiveFrame>>(&r);
  return f && *f ? (*f)->seq : 0;
}

}  // namespace

// Frames come as fast as the camera thread can publish them while watches
// are made and dropped, each followed at once by the end of its context.
// Every sixteenth watch is made while the camera thread holds still (so it
// is certainly a watch, not a frame already newer) and dropped only once
// the camera thread has called it, so the camera thread certainly publishes
// to watches while the loop runs (also on one core, where the others are
// mostly dropped before it gets a turn, and on a fast one, where the others
// mostly find a newer frame at once).
TEST(FramesThreads, ADroppedWatchLeavesNothingOfItsContextBehind) {
  Frames frames;
  frames.set_live("camera.0", jpeg(), 1, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<bool> hold{false};
  std::atomic<std::uint64_t> holds{0};  // times the camera thread stood still
  std::thread camera([&] {
    for (std::uint64_t t = 2; !stop.load(); ++t) {
      if (hold.load()) {
        holds.fetch_add(1);
        while (hold.load() && !stop.load()) std::this_thread::yield();
      }
      frames.set_live("camera.0", jpeg(), t, nullptr);
    }
  });

  constexpr int kWatches = 3000;
  constexpr int kCalledFirstEvery = 16;
  std::atomic<std::uint64_t> called{0};
  int waited = 0;
  for (int i = 0; i < kWatches; ++i) {
    auto context = std::make_unique<asio::io_context>();
    {
      auto strand = asio::make_strand(*context);
      auto was_called = std::make_shared<std::atomic<bool>>(false);
      const bool held = i % kCalledFirstEvery == 0;
      if (held) {
        const auto before = holds.load();
        hold = true;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (holds.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_GT(holds.load(), before) << "the camera thread never held still";
      }
      auto next = frames.watch_next_live("camera.0", newest(frames),
                                         [strand, &called, was_called](std::shared_ptr<const LiveFrame> f) {
                                           called.fetch_add(1);
                                           was_called->store(true);
                                           asio::post(strand, [f] {});
                                         });
      auto* watch = std::get_if<std::unique_ptr<LiveWatch>>(&next);
      hold = false;
      if (held) {
        ASSERT_NE(watch, nullptr) << "a newer frame came while the camera thread held still";
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!was_called->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(was_called->load()) << "the camera thread never published a newer frame";
        ++waited;
      }
      // Dropped while the camera thread may be calling it.
      if (watch) watch->reset();
    }
    context.reset();
  }
  stop = true;
  camera.join();
  EXPECT_EQ(frames.waiting("camera.0"), 0u);
  EXPECT_GT(waited, 0);
  EXPECT_GE(called.load(), static_cast<std::uint64_t>(waited));
}
