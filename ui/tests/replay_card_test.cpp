/*
 * Drives a looping card clip by hand through its whole cycle: due() names the fetches, reply()
 * takes their results, decode_next() turns one frame's bytes into a texture, and tick() moves the
 * clock. The index has to arrive before frames can be asked for, and the clock stands still until
 * the first frame is shown or is known to be unshowable. The card is made with generation 3, which
 * replies must carry to be accepted.
 */
#include "brivane/ui/replay/card.hpp"

#include <gtest/gtest.h>

#include "replay_support.hpp"

namespace brivane::ui {
namespace {

using replay::Fetch;
using testing::sidecar;
using testing::sidecar_reply;
namespace fetch = replay::fetch;

// Clip times are in nanoseconds, so 500 * kMs is half a second.
constexpr std::uint64_t kMs = 1'000'000;

// 40 frames 50 ms apart from 0, 4000 bytes each, impact at 1 s: with a
// lead of 0.5 s the loop runs from frame 10 to 2 s.
struct ReplayCard : ::testing::Test {
  harlen::sidecar::Sidecar index = sidecar(40, 0, 1000 * kMs, 50 * kMs, 4000, 32, 32);
  CardClip card = CardClip::make(3, "s1", "camera.0", 0.5);
  testing::Textures textures;

  void load() {
    (void)card.due();
    ASSERT_TRUE(card.reply(sidecar_reply(3, "camera.0", index)));
  }
  // Delivers frames first to last, both included, with the same picture text for each of them.
  void bytes(std::size_t first, std::size_t last, const std::string& frame) {
    card.reply(testing::frames_reply(3, "camera.0", first, last, testing::window_bytes(index, first, last, frame)));
  }
};

TEST_F(ReplayCard, TheStrideKeepsTheDecodedFramesWithinTheBudget) {
  struct Case {
    std::pair<std::uint32_t, std::uint32_t> size;
    std::size_t stride, kept;
  };
  // The index has to be replaced before load() hands it to the card. Half a second before an
  // impact at 0 lies ahead of the clip, so the start is held at frame 0.
  index = sidecar(240, 0, 0);  // the loop starts at frame 0
  load();
  EXPECT_EQ(card.start_frame(), 0u);
  // Stride 3 keeps 240 / 3 = 80 frames. One 4096 x 4096 picture has more pixels (16.8 million)
  // than the 120 pictures of 480 x 270 that stride 2 would keep (15.6 million), yet one frame is
  // still kept.
  for (const auto& c : {Case{{480, 270}, 3, 80}, Case{{160, 90}, 1, 240}, Case{{4096, 4096}, 240, 1}}) {
    card.resize(c.size);
    EXPECT_EQ(card.stride(), c.stride);
    EXPECT_EQ(card.textures.capacity(), c.kept);
  }
  card.resize({480, 270});
  EXPECT_EQ(card.kept_at(0), 0u);
  // Frames are rounded down to a multiple of the stride: 5 gives 3, and 239 gives 79 * 3 = 237.
  EXPECT_EQ(card.kept_at(5), 3u);
  EXPECT_EQ(card.kept_at(239), 237u);
}

TEST_F(ReplayCard, TheIndexFirstThenTheKeptFramesHereAndAheadWrappingAtTheLoopEnd) {
  EXPECT_EQ(card.due(), std::vector<Fetch>{fetch::Sidecar{"camera.0"}});
  EXPECT_FALSE(card.reply(sidecar_reply(4, "camera.0", index)));  // another card's
  EXPECT_FALSE(card.playback);
  ASSERT_TRUE(card.reply(sidecar_reply(3, "camera.0", index)));
  ASSERT_TRUE(card.playback);
  EXPECT_EQ(card.playback->at_ns, 500 * kMs);
  EXPECT_EQ(card.start_frame(), 10u);
  EXPECT_EQ(card.loop_end(), 2000 * kMs);
  EXPECT_TRUE(card.playback->playing && card.playback->looping);
  auto out = card.due();  // 300 ms ahead lies in the same window
  ASSERT_EQ(out.size(), 1u);
  // The clock is at frame 10 and 300 ms ahead is frame 16; both lie in the window 8 to 18, so one
  // fetch serves them.
  EXPECT_EQ(std::get<fetch::Frames>(out[0]).first, 8u);

  CardClip late = CardClip::make(3, "s1", "camera.0", 0.5);
  (void)late.due();
  late.reply(sidecar_reply(3, "camera.0", index));
  // The wrap is 2200 - 2000 + 500 = 700 ms. Frames 38 and 14 are wanted, and each window begins
  // two frames earlier, at 36 and 12.
  late.playback->at_ns = 1900 * kMs;  // ahead: 2.2 s, wrapped to 0.7 s
  out = late.due();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<fetch::Frames>(out[0]).first, 36u);
  EXPECT_EQ(std::get<fetch::Frames>(out[1]).first, 12u);
}

TEST_F(ReplayCard, FramesAreDecodedAtTheCardsSizeAndTheCardStartsOnItsFirstFrame) {
  load();
  card.resize({16, 8});
  EXPECT_FALSE(card.next_to_decode());  // no bytes yet
  bytes(8, 18, testing::jpeg(32, 32, 200));
  // Frames 8 and 9 have arrived too, but they lie before the loop, so decoding begins at 10.
  EXPECT_EQ(card.next_to_decode(), 10u);
  EXPECT_FALSE(card.frame_texture());
  EXPECT_FALSE(card.started);
  EXPECT_FALSE(card.next_due());
  ASSERT_TRUE(card.decode_next(textures.maker()));
  ASSERT_EQ(textures.made.size(), 1u);
  EXPECT_EQ(textures.made[0].name, "card:camera.0:10");
  EXPECT_EQ(textures.made[0].width, 16u);
  EXPECT_EQ(textures.made[0].height, 8u);
  EXPECT_EQ(card.next_to_decode(), 11u);
  EXPECT_EQ(card.frame_texture(), 1u);
  EXPECT_TRUE(card.started);
  EXPECT_NEAR(*card.next_due(), 0.05, 1e-9);

  // The clock runs once started and the loop wraps to its start.
  card.tick(10.0);
  // The first tick only sets the reference time; this one adds 250 ms to the 500 ms start.
  card.tick(10.25);
  EXPECT_EQ(card.playback->at_ns, 750 * kMs);
  EXPECT_EQ(card.frame_texture(), 1u);  // frame 15 is not decoded: frame 10 stays
  // 750 + 1250 ms lands exactly on the loop end at 2000 ms, which already counts as wrapped.
  card.tick(11.5);
  EXPECT_EQ(card.playback->at_ns, 500 * kMs);

  // A resize drops the pictures, keeps the clock.
  card.resize({32, 16});
  EXPECT_FALSE(card.shown);
  EXPECT_EQ(card.textures.size(), 0u);
  EXPECT_EQ(card.playback->at_ns, 500 * kMs);
  EXPECT_EQ(card.next_to_decode(), 10u);
  card.resize({32, 16});
  EXPECT_EQ(card.next_to_decode(), 10u);
}

TEST_F(ReplayCard, FramesThatCannotBeShownNeverHoldTheCardBack) {
  load();
  bytes(8, 18, "not a jpeg");
  EXPECT_FALSE(card.decode_next(textures.maker()));
  EXPECT_EQ(card.undecodable, std::vector<std::size_t>{10});
  EXPECT_EQ(card.next_to_decode(), 11u);
  EXPECT_FALSE(card.frame_texture());
  EXPECT_TRUE(card.started);  // its first frame can never be shown

  CardClip failed = CardClip::make(3, "s1", "camera.0", 0.5);
  (void)failed.due();
  failed.reply(sidecar_reply(3, "camera.0", index));
  // A window is given up after two failures, and due() has to ask again between them. The card
  // then starts without a picture, so the half second ticked below takes the clock from 500 to
  // 1000 ms.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(failed.due().size(), 1u);
    failed.reply(testing::frames_reply(3, "camera.0", 8, 18, std::unexpected("timed out")));
  }
  EXPECT_FALSE(failed.frame_texture());
  EXPECT_TRUE(failed.started);
  failed.tick(1.0);
  failed.tick(1.5);
  EXPECT_EQ(failed.playback->at_ns, 1000 * kMs);

  // A texture that cannot be made counts as undecodable.
  CardClip refused = CardClip::make(3, "s1", "camera.0", 0.5);
  (void)refused.due();
  refused.reply(sidecar_reply(3, "camera.0", index));
  refused.reply(testing::frames_reply(3, "camera.0", 8, 18,
                                      testing::window_bytes(index, 8, 18, testing::jpeg(32, 32, 10))));
  textures.refuse = true;
  EXPECT_FALSE(refused.decode_next(textures.maker()));
  EXPECT_EQ(refused.undecodable, std::vector<std::size_t>{10});
}

// The last argument of frame() gates sending and the repaint request, but not the picture: a
// decoded frame is returned either way. now_s stays at 1.0, so the full 50 ms to the next frame
// remains at the end.
TEST_F(ReplayCard, AFrameOfTheCardSendsAndRepaintsOnlyWhileFetching) {
  std::vector<Fetch> sent;
  replay::Context ctx;
  ctx.send = [&](std::uint64_t generation, std::string_view shot, std::span<const Fetch> f) {
    EXPECT_EQ(generation, 3u);
    EXPECT_EQ(shot, "s1");
    sent.insert(sent.end(), f.begin(), f.end());
  };
  ctx.now_s = 1.0;
  EXPECT_FALSE(card.frame(ctx, {16, 8}, false));
  EXPECT_TRUE(sent.empty());
  card.frame(ctx, {16, 8}, true);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Sidecar{"camera.0"}});
  card.reply(sidecar_reply(3, "camera.0", index));
  bytes(8, 18, testing::jpeg(32, 32, 200));
  ASSERT_TRUE(card.decode_next(textures.maker()));
  EXPECT_EQ(card.frame(ctx, {16, 8}, false), 1u);
  EXPECT_FALSE(ctx.repaint_in);
  EXPECT_EQ(card.frame(ctx, {16, 8}, true), 1u);
  ASSERT_TRUE(ctx.repaint_in);
  EXPECT_NEAR(*ctx.repaint_in, 0.05, 1e-9);
}

}  // namespace
}  // namespace brivane::ui
