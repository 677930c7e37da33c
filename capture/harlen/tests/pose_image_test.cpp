// Pictures for body tracking: the picture record, quarter turns, JPEG
// decoding with and without the shared budget, and the detector's letterbox.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "harlen/jpeg.hpp"
#include "harlen/pose/image.hpp"

namespace {

using harlen::Error;
using namespace harlen::pose::image;

// Fills the picture with a fixed pattern, so runs repeat and neighbours differ. Byte i is (i * 37
// + i / 3) % 251: pixel 0 is 0, 37, 74 and pixel 1 is 112, 149, 186. The result is dereferenced
// unchecked, so both sides must be above zero.
Image make(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + i / 3) % 251);
  return *Image::create(w, h, std::move(px));
}

std::vector<std::uint8_t> jpeg_of(const Image& img) {
  return *harlen::jpeg::encode_rgb(img.pixels().data(), img.width(), img.height(), 90);
}

TEST(Image, ChecksItsSizeAndReadsPixels) {
  auto bad = Image::create(1280, 720, std::vector<std::uint8_t>(100));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::InvalidArgument);
  EXPECT_EQ(bad.error().to_string(), "invalid argument: 1280x720 RGB image needs Some(2764800) bytes, got 100");
  // The product of the two sides still fits 64 bits, but three bytes a pixel does not. The size is
  // then reported as None instead of wrapping to a small number that a short buffer could match.
  EXPECT_EQ(Image::create(0xFFFFFFFF, 0xFFFFFFFF, {}).error().to_string(),
            "invalid argument: 4294967295x4294967295 RGB image needs None bytes, got 0");
  // Zero bytes are needed and zero are given, so a length check alone would accept this; the zero
  // width is what refuses it.
  EXPECT_FALSE(Image::create(0, 1, {}));

  auto img = Image::create(2, 1, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixel(0, 0), (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(img->pixel(1, 0), (std::array<std::uint8_t, 3>{4, 5, 6}));
  // The first column and the first row past the edge give an empty optional, not a neighbouring
  // byte.
  EXPECT_EQ(img->pixel(2, 0), std::nullopt);
  EXPECT_EQ(img->pixel(0, 1), std::nullopt);
  EXPECT_EQ(img->debug(), "Image { width: 2, height: 1, .. }");
}

TEST(Image, TurnsByQuarters) {
  const auto ab = *Image::create(2, 1, {1, 1, 1, 2, 2, 2});
  struct Case {
    Rotation r;
    std::uint32_t w, h;
    std::vector<std::uint8_t> px;
  };
  // Turns are clockwise: at 90 degrees the left pixel 1 ends on top, at 270 degrees the right
  // pixel 2 does. Quarter turns swap width and height. A half turn reverses the pixels but keeps
  // each one's three bytes in order.
  for (const auto& c : {Case{Rotation::Deg0, 2, 1, {1, 1, 1, 2, 2, 2}}, Case{Rotation::Deg90, 1, 2, {1, 1, 1, 2, 2, 2}},
                        Case{Rotation::Deg180, 2, 1, {2, 2, 2, 1, 1, 1}},
                        Case{Rotation::Deg270, 1, 2, {2, 2, 2, 1, 1, 1}}}) {
    const auto t = ab.rotated(c.r);
    EXPECT_EQ(t.width(), c.w);
    EXPECT_EQ(t.height(), c.h);
    EXPECT_EQ(t.pixels(), c.px) << degrees(c.r);
  }
  // A full turn in quarters gives the picture back; the table's mapping.
  const auto img = make(5, 3);
  EXPECT_EQ(img.rotated(Rotation::Deg90).rotated(Rotation::Deg90).rotated(Rotation::Deg180).pixels(), img.pixels());
  const auto q = img.rotated(Rotation::Deg90);
  // A quarter turn moves source (x, y) to (height - 1 - y, x). In the 5x3 picture, (4, 1) lands at
  // (1, 4) of a 3x5 result.
  EXPECT_EQ(q.pixel(3 - 1 - 1, 4), img.pixel(4, 1));

  EXPECT_EQ(rotation_from_degrees(90), Rotation::Deg90);
  EXPECT_EQ(degrees(Rotation::Deg270), 270u);
  EXPECT_EQ(rotation_from_degrees(45).error(), "rotation 45: expected 0, 90, 180 or 270");
}

TEST(DecodeJpeg, DecodesRgbAndRefusesWhatIsNoPicture) {
  const auto img = make(64, 48);
  auto d = decode_jpeg(jpeg_of(img));
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_EQ(d->width(), 64u);
  EXPECT_EQ(d->height(), 48u);
  // Lossy, but close to the source.
  long err = 0;
  for (std::size_t i = 0; i < img.pixels().size(); ++i) err += std::abs(int(img.pixels()[i]) - int(d->pixels()[i]));
  // The bound is the mean difference per byte. It is wide because the pattern jumps by 112 or
  // wraps between neighbouring pixels, detail that lossy coding does not keep.
  EXPECT_LT(double(err) / double(img.pixels().size()), 40.0);

  const auto no_header = decode_jpeg(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
  ASSERT_FALSE(no_header);
  EXPECT_EQ(no_header.error().to_string(), "JPEG decoding failed: no frame header");

  auto bytes = jpeg_of(img);
  // Cuts at nothing, a few bytes, one third and two thirds must all fail, so a truncated file does
  // not come back as a partly filled picture.
  for (auto cut : {std::size_t(0), std::size_t(3), bytes.size() / 3, bytes.size() * 2 / 3}) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    auto r = decode_jpeg(part);
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().kind(), Error::Kind::JpegDecode);
  }
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 131 + 7);
  EXPECT_FALSE(decode_jpeg(noise));

  // Larger than 4096 in one direction.
  const auto wide = *Image::create(4100, 8, std::vector<std::uint8_t>(4100 * 8 * 3, 9));
  const auto big = decode_jpeg(jpeg_of(wide));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), Error::Kind::JpegDecode);
}

TEST(DecodeBudget, TurnsThePictureAndChargesQuarterTurnsTwice) {
  const auto img = make(3, 3);
  const auto bytes = jpeg_of(img);
  // The reference is the decoded picture, not the source: JPEG changes the bytes, so only two
  // decodings of the same data can be compared exactly.
  const auto plain = *decode_jpeg(bytes);
  auto budget = DecodeBudget::create(1000);
  for (const auto r : {Rotation::Deg0, Rotation::Deg90, Rotation::Deg180, Rotation::Deg270}) {
    auto b = budget->decode(bytes, r);
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(b->image.pixels(), plain.rotated(r).pixels()) << degrees(r);
    const bool quarter = r == Rotation::Deg90 || r == Rotation::Deg270;
    // A 3x3 picture is 27 bytes. Quarter turns are charged 54, while the half turn costs no more
    // than no turn at all.
    EXPECT_EQ(b->grant.bytes(), quarter ? 54u : 27u);
    // The grant lives inside the result, so the room stays taken while b exists, here 946 or 973
    // bytes left. It returns at the end of each round, which is why the full 1000 is back after
    // the loop.
    EXPECT_EQ(budget->available(), 1000u - b->grant.bytes());
  }
  EXPECT_EQ(budget->available(), 1000u);
  // The middle pixel stays where it is in a half turn.
  auto half = budget->decode(bytes, Rotation::Deg180);
  EXPECT_EQ(half->image.pixel(1, 1), plain.pixel(1, 1));
  EXPECT_EQ(half->image.pixel(0, 0), plain.pixel(2, 2));

  // A failure reserves nothing.
  EXPECT_FALSE(budget->decode(std::vector<std::uint8_t>{1, 2, 3}, Rotation::Deg90));
  // The 27 bytes still missing belong to half, which is alive until the test ends; the failed
  // decode added nothing to them.
  EXPECT_EQ(budget->available(), 1000u - 27u);
}

TEST(DecodeBudget, WaitsForRoomAndNeverForMoreThanTheWhole) {
  auto budget = DecodeBudget::create(256);
  // Two grants of 96 leave 64 of 256, so a third one of 96 has to wait until one is given back.
  auto a = budget->reserve(96);
  auto b = budget->reserve(96);
  std::atomic<bool> third{false};
  std::thread t([&] {
    auto c = budget->reserve(96);
    third = true;
  });
  // While a is held the third request cannot be met, so a slow machine cannot make this check fail
  // wrongly; the pause only gives a wrongly early grant time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third.load());
  { auto gone = std::move(a); }
  // Giving back a leaves 160 free, enough for 96. If the release did not wake the waiter, this
  // join would hang.
  t.join();
  EXPECT_TRUE(third.load());

  // More than the whole budget takes the whole, once everything is back.
  std::atomic<bool> huge{false};
  std::thread u([&] {
    // The request is cut to 256, otherwise it could not be met at all. The third grant ended with
    // its thread, so 160 bytes are free and only b holds this one up.
    auto all = budget->reserve(10'000);
    EXPECT_EQ(all.bytes(), 256u);
    huge = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(huge.load());
  { auto gone = std::move(b); }
  u.join();
  EXPECT_TRUE(huge.load());
  EXPECT_EQ(budget->available(), 256u);
}

TEST(Letterbox, ScalesIntoTheTopLeftCornerAndPadsTheRest) {
  const auto wide = make(1280, 720);
  const auto lb = letterbox_to_tensor(wide, 416, 114.0f, false);
  // The longer side decides: 416 / 1280 = 0.325, and 720 * 0.325 = 234, so the picture fills rows
  // 0 to 233 and padding starts at row 234.
  EXPECT_DOUBLE_EQ(lb.scale, 0.325);
  ASSERT_EQ(lb.tensor.size(), 3u * 416 * 416);
  // The tensor holds one whole colour plane after another, each row by row. The side of 416 is
  // fixed here, so this helper does not fit the 4x4 result further down.
  const auto at = [&](const Letterbox& l, int c, int y, int x) { return l.tensor[std::size_t(c) * 416 * 416 + y * 416 + x]; };
  for (int c = 0; c < 3; ++c) {
    EXPECT_NE(at(lb, c, 233, 415), 114.0f);
    for (int y = 234; y < 416; y += 30) EXPECT_EQ(at(lb, c, y, 0), 114.0f);
    EXPECT_EQ(at(lb, c, 415, 415), 114.0f);
  }
  const auto tall = letterbox_to_tensor(make(720, 1280), 416, 114.0f, false);
  // For the upright picture the same edge lies between columns: 233 is the last with picture, 234
  // the first with padding.
  EXPECT_EQ(at(tall, 0, 415, 234), 114.0f);
  EXPECT_NE(at(tall, 0, 415, 233), 114.0f);

  // At the target size the picture is copied; blue first when asked.
  const auto same = make(416, 416);
  const auto rgb = letterbox_to_tensor(same, 416, 114.0f, false);
  const auto bgr = letterbox_to_tensor(same, 416, 114.0f, true);
  EXPECT_DOUBLE_EQ(rgb.scale, 1.0);
  // The pairs are x, then y. The point (17, 300) lies off the diagonal, so swapped axes would show
  // there.
  for (const auto& [x, y] : {std::pair{0, 0}, {415, 415}, {17, 300}}) {
    const auto p = *same.pixel(x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(at(rgb, c, y, x), float(p[c]));
      // With blue first, channel c is found in plane 2 - c; green stays in plane 1.
      EXPECT_EQ(at(bgr, 2 - c, y, x), float(p[c]));
    }
  }
  // A 2x2 picture grown to 4: bilinear on pixel centres, edges clamped.
  const auto tiny = *Image::create(2, 2, {0, 0, 0, 100, 100, 100, 0, 0, 0, 100, 100, 100});
  const auto grown = letterbox_to_tensor(tiny, 4, 114.0f, false);
  // These four values are the top row of the first plane. Output column x samples the source at (x
  // + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25. Between columns of 0 and 100 this gives
  // 0, 25, 75 and 100, the outer two by clamping.
  EXPECT_FLOAT_EQ(grown.tensor[0], 0.0f);
  EXPECT_FLOAT_EQ(grown.tensor[1], 25.0f);
  EXPECT_FLOAT_EQ(grown.tensor[2], 75.0f);
  EXPECT_FLOAT_EQ(grown.tensor[3], 100.0f);
}

}  // namespace
