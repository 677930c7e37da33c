#include "brivane/ui/frames.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <numeric>

#include "harlen/jpeg.hpp"

namespace brivane::ui::frames {
namespace {

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &rgb[(std::size_t(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = 128;
    }
  }
  return rgb;
}

// The JPEG with its Huffman table segments (DHT, FF C4) taken out, as
// webcams send their MJPEG frames.
std::vector<std::uint8_t> without_dht(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    std::uint8_t marker = jpeg[i + 1];
    std::size_t len = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (marker == 0xDA) break;
    if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + len);
    i += 2 + len;
  }
  out.insert(out.end(), jpeg.begin() + i, jpeg.end());
  return out;
}

TEST(Decode, FramesWithAndWithoutHuffmanTablesDecodeAlike) {
  auto rgb = gradient(48, 32);
  auto jpeg = harlen::jpeg::encode_rgb(rgb.data(), 48, 32, 90);
  ASSERT_TRUE(jpeg);
  auto full = decode(*jpeg);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 48u);
  EXPECT_EQ(full->height, 32u);
  EXPECT_EQ(full->pixels.size(), 48u * 32u * 3u);
  // Close to the source: a lossy round trip.
  EXPECT_NEAR(full->pixels[(10 * 48 + 20) * 3], rgb[(10 * 48 + 20) * 3], 12);

  auto bare = without_dht(*jpeg);
  ASSERT_LT(bare.size(), jpeg->size());
  auto restored = decode(bare);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, *full);
}

TEST(Decode, BadBytesGiveNothing) {
  auto rgb = gradient(16, 16);
  auto jpeg = *harlen::jpeg::encode_rgb(rgb.data(), 16, 16, 80);
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_FALSE(decode(cut));
  EXPECT_FALSE(decode({}));
  std::vector<std::uint8_t> junk{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x01};
  EXPECT_FALSE(decode(junk));
  for (std::size_t n = 0; n < jpeg.size(); n += 7) {
    std::vector<std::uint8_t> prefix(jpeg.begin(), jpeg.begin() + n);
    (void)decode(prefix);  // never crashes
  }
}

// A picture decoded for a smaller size comes out at the decoder's smallest
// scale that is still at least that size (eighths of 1280x720 here), close
// to the full decode shrunk; no wish, or one larger than the picture, gives
// the full size.
TEST(Decode, ShrunkWhileDecodedNoSmallerThanWanted) {
  // A smooth picture: red across, green down.
  std::vector<std::uint8_t> rgb(std::size_t{1280} * 720 * 3);
  for (std::size_t p = 0; p < std::size_t{1280} * 720; ++p) {
    rgb[p * 3] = static_cast<std::uint8_t>(p % 1280 / 6);
    rgb[p * 3 + 1] = static_cast<std::uint8_t>(p / 1280 / 3);
    rgb[p * 3 + 2] = 90;
  }
  const auto jpeg = *harlen::jpeg::encode_rgb(rgb.data(), 1280, 720, 90);
  const auto full = *decode(jpeg);
  struct Case {
    Size wanted;
    Size got;
  };
  const Case cases[] = {
      {{300, 169}, {320, 180}},    // a quarter
      {{321, 100}, {480, 270}},    // three eighths
      {{640, 360}, {640, 360}},    // a half, exactly
      {{10, 10}, {160, 90}},       // an eighth at the least
      {{1280, 720}, {1280, 720}},  // the full size
      {{4000, 10}, {1280, 720}},   // larger than the picture: the full size
  };
  for (const auto& c : cases) {
    auto got = decode(jpeg, c.wanted);
    ASSERT_TRUE(got) << c.wanted.width;
    EXPECT_EQ((Size{got->width, got->height}), c.got) << c.wanted.width << "x" << c.wanted.height;
    EXPECT_EQ(got->pixels.size(), std::size_t{got->width} * got->height * 3);
  }
  // The quarter decode agrees with the full one shrunk by averaging.
  const auto quarter = *decode(jpeg, {320, 180});
  const auto shrunk = crop_scale(full.pixels, 1280, {0, 0, 1280, 720}, 320, 180);
  for (std::size_t at : {std::size_t{0}, std::size_t{(90 * 320 + 160) * 3}, std::size_t{(179 * 320 + 319) * 3 + 1}}) {
    EXPECT_NEAR(quarter.pixels[at], shrunk[at], 6) << at;
  }
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_FALSE(decode(cut, {320, 180}));
}

// A picture decoded at full size (the browser build's decoder) is shrunk by
// halves as far as the size wanted allows, as averages of its blocks.
TEST(Decode, FullSizePicturesAreShrunkByHalvesNoSmallerThanWanted) {
  const RgbFrame full{1280, 720, std::vector<std::uint8_t>(std::size_t{1280} * 720 * 3, 100)};
  const struct {
    Size wanted;
    Size got;
  } cases[] = {
      {{300, 169}, {320, 180}}, {{321, 100}, {640, 360}},   {{10, 10}, {160, 90}},
      {{1280, 720}, {1280, 720}}, {{641, 1}, {1280, 720}}, {{4000, 10}, {1280, 720}},
  };
  for (const auto& c : cases) {
    const RgbFrame got = shrunk(full, c.wanted);
    EXPECT_EQ((Size{got.width, got.height}), c.got) << c.wanted.width << "x" << c.wanted.height;
    EXPECT_EQ(got.pixels, std::vector<std::uint8_t>(std::size_t{got.width} * got.height * 3, 100));
  }
  // Sides that do not divide: the last blocks are partial.
  RgbFrame odd{5, 3, {}};
  for (int p = 0; p < 15; ++p) odd.pixels.insert(odd.pixels.end(), 3, static_cast<std::uint8_t>(p < 4 ? 10 : 40));
  const RgbFrame one = shrunk(odd, {1, 1});
  EXPECT_EQ((Size{one.width, one.height}), (Size{1, 1}));
  EXPECT_EQ(one.pixels, std::vector<std::uint8_t>(3, 32));  // (4 * 10 + 11 * 40) / 15
  // A frame whose pixels do not match its size is left as it is.
  const RgbFrame bad{64, 64, std::vector<std::uint8_t>(5, 1)};
  EXPECT_EQ(shrunk(bad, {8, 8}), bad);
}

// The size to decode at for a card: the picture scaled so that its centred
// crop to the card's aspect is as large as the card.
TEST(Decode, SizeForACard) {
  // A 16:9 picture on a 1:1 card of 300: the crop (720 of 1280 columns)
  // must be 300 wide, so the picture 534 x 300.
  EXPECT_EQ(decode_size_for(1280, 720, {300, 300}), (Size{534, 300}));
  // The same aspect: the card's own size.
  EXPECT_EQ(decode_size_for(1280, 720, {320, 180}), (Size{320, 180}));
  // A tall card: the crop's height sets it.
  EXPECT_EQ(decode_size_for(1280, 720, {90, 180}), (Size{320, 180}));
  // Unknown sizes: as it is.
  EXPECT_EQ(decode_size_for(0, 0, {300, 300}), (Size{0, 0}));
  EXPECT_EQ(decode_size_for(1280, 720, {0, 0}), (Size{1280, 720}));
}

TEST(Crop, CentredRectangles) {
  EXPECT_EQ(crop(1920, 1080, 1, 1), (Rect{420, 0, 1080, 1080}));
  EXPECT_EQ(crop(1920, 1080, 16, 9), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(crop(1080, 1920, 1, 1), (Rect{0, 420, 1080, 1080}));
  EXPECT_EQ(crop(100, 100, 0, 0), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(crop(3, 1, 1, 1000), (Rect{1, 0, 1, 1}));  // at least one pixel
  EXPECT_EQ(crop(0, 0, 1, 1), (Rect{0, 0, 0, 0}));
}

TEST(CropScale, BoxAverages) {
  // 3 x 3 source with value = 10 * (row * 3 + column) in every channel.
  std::vector<std::uint8_t> src(27);
  for (int p = 0; p < 9; ++p) std::fill_n(&src[p * 3], 3, static_cast<std::uint8_t>(10 * p));
  auto out = crop_scale(src, 3, {0, 0, 3, 3}, 2, 2);
  ASSERT_EQ(out.size(), 12u);
  // (0..1, 0..1) = {0}; (1..3, 0..1) = {10, 20}; (0..1, 1..3) = {30, 60};
  // (1..3, 1..3) = {40, 50, 70, 80}.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 15);
  EXPECT_EQ(out[6], 45);
  EXPECT_EQ(out[9], 60);

  // Enlarging repeats pixels; pixels outside the buffer are skipped.
  auto big = crop_scale(src, 3, {2, 2, 1, 1}, 2, 2);
  EXPECT_EQ(big, std::vector<std::uint8_t>(12, 80));
  auto outside = crop_scale(src, 3, {2, 2, 2, 2}, 2, 2);
  EXPECT_EQ(outside[0], 80);
  EXPECT_EQ(outside[3], 0);  // nothing taken: black
  EXPECT_TRUE(crop_scale(src, 3, {0, 0, 3, 3}, 0, 2).empty());
}

TEST(CardPixels, EvenAndAtLeastTwo) {
  EXPECT_EQ(card_pixels(100.3f, 50.0f, 1.0f), (std::pair<std::uint32_t, std::uint32_t>{102, 50}));
  EXPECT_EQ(card_pixels(0, 0, 1.0f), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
  EXPECT_EQ(card_pixels(10, 10, 1.5f), (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
}

}  // namespace
}  // namespace brivane::ui::frames
