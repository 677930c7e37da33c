/*
 * Checks the picture helpers against input built in memory, so no sample files are needed.
 * TwoColourJpeg and libpng's simplified writer encode pixels with known colours. The decoders turn
 * them back into four bytes a pixel in the order blue, green, red, alpha. Each decoder is also
 * given input it must refuse, and cut or altered data whose result is ignored because only
 * returning matters. Base64 decoding and scaling are compared with exact bytes, while JPEG colours
 * get a tolerance.
 */
#include "quorlin/chromium/jpeg.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>

namespace qrl::cdp {
namespace {

// A 32x16 picture: red on the left half, blue on the right, as JPEG.
std::vector<std::uint8_t> TwoColourJpeg() {
  const int w = 32, h = 16;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
      p[0] = x < w / 2 ? 230 : 10;
      p[1] = 20;
      p[2] = x < w / 2 ? 10 : 220;
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Full chroma resolution (4:4:4) at quality 95 keeps red and blue from bleeding far over the
  // edge at x 16. With a null buffer and size 0, TurboJPEG allocates the output itself.
  EXPECT_EQ(tjCompress2(handle, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0), 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  // The buffer belongs to TurboJPEG, so it goes back through tjFree, after the bytes were copied.
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// JPEG is lossy, so colours may be off by 12. It carries no alpha, so that byte must be exactly
// 255.
void ExpectNear(const std::uint8_t* bgra, int b, int g, int r) {
  EXPECT_NEAR(bgra[0], b, 12);
  EXPECT_NEAR(bgra[1], g, 12);
  EXPECT_NEAR(bgra[2], r, 12);
  EXPECT_EQ(bgra[3], 255);
}

TEST(Jpeg, DecodesIntoOpaqueBgraAndRefusesWhatIsNoPicture) {
  const auto jpeg = TwoColourJpeg();
  auto image = DecodeJpeg(jpeg);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 32);
  ASSERT_EQ(image->height, 16);
  ASSERT_EQ(image->pixels.size(), 32u * 16u * 4u);
  // Row 5, column 3 lies in the red half; row 12, column 28 below lies in the blue one.
  ExpectNear(&image->pixels[(5 * 32 + 3) * 4], 10, 20, 230);
  ExpectNear(&image->pixels[(12 * 32 + 28) * 4], 220, 20, 10);

  EXPECT_FALSE(DecodeJpeg({}));
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'j', 'p', 'g'};
  EXPECT_FALSE(DecodeJpeg(text));
  // The picture has 32 * 16 = 512 pixels, above the limit of 100.
  EXPECT_FALSE(DecodeJpeg(jpeg, 100)) << "larger than the pixel limit";
  // Cut short and flipped bits: an error or a picture, never a crash.
  for (std::size_t cut : {std::size_t{2}, std::size_t{20}, jpeg.size() / 2, jpeg.size() - 1})
    (void)DecodeJpeg(std::span(jpeg.data(), cut));
  // A fixed seed repeats the same damage on each run with the same C library.
  std::srand(7);
  for (int i = 0; i < 200; ++i) {
    auto broken = jpeg;
    for (int k = 0; k < 4; ++k) broken[static_cast<std::size_t>(std::rand()) % broken.size()] ^= 0x5A;
    (void)DecodeJpeg(broken);
  }
}

// Both forms come out premultiplied: a still's PNG as PNG defines it
// (straight), a screencast frame's with its colour multiplied already.
TEST(Png, DecodesEitherFormIntoPremultipliedAlphaAndRefusesWhatIsNoPicture) {
  // RGBA: opaque red, green 200 at alpha 128, white at 64, and (in the
  // premultiplied form, where it cannot be) grey 90 at alpha 60.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 200, 0, 128, 255, 255, 255, 64, 90, 90, 90, 60};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> png(1024);
  // Holds the buffer's capacity going in and the number of bytes written coming out, hence the
  // resize after it.
  png_alloc_size_t size = png.size();
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));
  png.resize(size);
  auto straight = DecodePng(png, PngAlpha::kStraight);
  ASSERT_TRUE(straight) << straight.error();
  ASSERT_EQ(straight->width, 4);
  // Each colour is scaled by its alpha: 200 * 128 / 255 gives 100, and 90 * 60 / 255 gives 21.
  EXPECT_EQ(straight->pixels,
            (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 100, 0, 128, 64, 64, 64, 64, 21, 21, 21, 60}));
  auto premultiplied = DecodePng(png, PngAlpha::kPremultiplied);
  ASSERT_TRUE(premultiplied) << premultiplied.error();
  // Nothing is multiplied here, only capped: green 200 at alpha 128 becomes 128, and grey 90 at
  // alpha 60 becomes 60.
  EXPECT_EQ(premultiplied->pixels,
            (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 128, 0, 128, 64, 64, 64, 64, 60, 60, 60, 60}))
      << "kept as it came, each colour held to its alpha";
  for (const auto alpha : {PngAlpha::kStraight, PngAlpha::kPremultiplied}) {
    EXPECT_FALSE(DecodePng(TwoColourJpeg(), alpha));
    // Four pixels against a limit of one.
    EXPECT_FALSE(DecodePng(png, alpha, 1));
    for (std::size_t cut = 1; cut < png.size(); cut += 7) (void)DecodePng(std::span(png.data(), cut), alpha);
  }
}

TEST(Jpeg, Base64DecodesScreencastDataAndRefusesOtherCharacters) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(DecodeBase64("/9j/4A==", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
  ASSERT_TRUE(DecodeBase64("YWJj", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  // Missing padding is accepted: three characters hold 18 bits, enough for two bytes.
  ASSERT_TRUE(DecodeBase64("YWI", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ab");
  EXPECT_FALSE(DecodeBase64("YW*j", out));
  // A single character holds 6 bits, too few for a byte.
  EXPECT_FALSE(DecodeBase64("Y", out));
}

TEST(Jpeg, ScalingToDevicePixelsKeepsEachSourcePixelsPlace) {
  BgraImage source{2, 1, {1, 1, 1, 255, 2, 2, 2, 255}};
  std::vector<std::uint8_t> out;
  ScaleBgra(source, 5, 3, out);
  ASSERT_EQ(out.size(), 5u * 3u * 4u);
  // Matches x * 2 / 5 in whole numbers: columns 0 to 2 give source pixel 0, columns 3 and 4 give
  // pixel 1.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[static_cast<std::size_t>((y * 5 + x) * 4)], x < 3 ? 1 : 2) << x;
  // The vector still holds the last result, so a zero width has to clear it.
  ScaleBgra(source, 0, 3, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace qrl::cdp
