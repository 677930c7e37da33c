// Body tracking across threads: decodes sharing one budget, and sessions of
// one model running at once, with and without a shared inference pool.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "harlen/jpeg.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/runtime.hpp"
#include "support/pose_models.hpp"

namespace {

using namespace harlen::pose;

// Four threads compete for a budget sized for two decodes, so zero failures means a decode must
// wait for room rather than return an error.
TEST(PoseThreads, DecodesShareTheBudgetAndNeverExceedIt) {
  std::vector<std::uint8_t> px(160 * 120 * 3, 77);
  const auto jpeg = *harlen::jpeg::encode_rgb(px.data(), 160, 120, 80);
  // 57,600 bytes of RGB doubled is 115,200 per decode, making the whole budget 230,400.
  const std::uint64_t one = 160 * 120 * 3 * 2;  // a quarter turn
  auto budget = image::DecodeBudget::create(one * 2);
  std::atomic<int> held{0}, most{0}, failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto b = budget->decode(jpeg, image::Rotation::Deg90);
        if (!b || b->image.width() != 120) ++failed;
        const int now = ++held;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once the recorded peak is at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Drops the count while b still holds its share; counting down after the release could
        // show three holders when only two existed.
        --held;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(budget->available(), one * 2);
}

TEST(PoseThreads, ForkedSessionsRunAtOnceWithOneSharedPool) {
  const auto bytes = harlen::testing::read_bytes(harlen::testing::pose_model_dir() / "detector.onnx");
  auto net = runtime::Network::load("yolox-tiny", bytes, {1, 3, 416, 416});
  ASSERT_TRUE(net) << net.error().to_string();
  auto pool = runtime::InferencePool::create(2);
  ASSERT_TRUE(pool);
  std::vector<runtime::Session> sessions;
  for (int i = 0; i < 3; ++i) {
    auto s = net->session();
    ASSERT_TRUE(s);
    if (i < 2) s->set_pool(*pool);  // the third runs on its own thread
    sessions.push_back(std::move(*s));
  }
  const std::vector<float> in(3 * 416 * 416, 1.0f);
  // The reference result comes from a pooled session before any thread starts.
  auto want = sessions[0].run(in);
  ASSERT_TRUE(want);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (auto& s : sessions) {
    // Capturing s by reference reaches the vector's element itself, so each thread drives its own
    // session.
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        auto out = s.run(in);
        // Compares the first output without tolerance, so the session without a pool must match
        // the pooled one exactly.
        if (!out || (*out)[0].data != (*want)[0].data) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
