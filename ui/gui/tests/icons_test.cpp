/*
 * Checks the way from PNG bytes to painted icons, then the icons drawn as font glyphs. write_png
 * builds small pictures in memory, and decode_png must turn them into 8-bit RGBA or refuse them.
 * paint picks one of a picture's six PNGs by density and hover, and keeps its texture under a key
 * made of name, state and density. ItemDriver runs the frames and records the textures, items and
 * colours that the tests look at.
 */
#include "brivane/gui/icons.hpp"

#include <csetjmp>

#include <gtest/gtest.h>
#include <png.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/item_driver.hpp"

namespace brivane::gui {
namespace {

// A PNG of the given kind, written with libpng; `rows` hold the packed
// samples of each row.
std::vector<unsigned char> write_png(int w, int h, int colour_type, int depth,
                                     const std::vector<std::vector<unsigned char>>& rows,
                                     const std::vector<png_color>& palette = {},
                                     const std::vector<png_byte>& trns = {}) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a non-zero value, so the jump point has to
  // be set before the calls that write. The test is then marked as failed and the caller gets no
  // bytes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "writing the test picture failed";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // The pointer is the &out given above. libpng hands its output over in pieces, so each one
        // is appended.
        auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  // Header, palette and transparency must all be set before png_write_info, which writes them
  // ahead of the rows.
  png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // trns may be shorter than the palette; the entries it leaves out are opaque.
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  png_write_info(png, info);
  // libpng works out a row's length from the width, depth and colour type, not from the vector, so
  // each row must hold that many bytes and there must be h rows.
  for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<unsigned char> rgba_square(int side, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  std::vector<std::vector<unsigned char>> rows(side);
  for (auto& row : rows)
    for (int x = 0; x < side; ++x) row.insert(row.end(), {r, g, b, a});
  return write_png(side, side, PNG_COLOR_TYPE_RGBA, 8, rows);
}

TEST(IconPictures, DecodingWidensEveryKindToStraightRgba) {
  struct Case {
    const char* what;
    std::vector<unsigned char> png;
    std::vector<std::uint8_t> want;  // the first two pixels
  };
  // The packed samples are read from the high bits down: 0x80 at 1 bit is 1 then 0, so white then
  // black, and 0x10 at 2 bits is index 0 then 1. Of the palette case's two colours only the first
  // has an alpha, 128, so the second comes out as 255. The 16-bit case keeps the high byte of each
  // sample.
  const Case cases[] = {
      {"rgba 8", write_png(2, 1, PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 4, 5, 6, 7, 8}}), {1, 2, 3, 4, 5, 6, 7, 8}},
      {"rgb 8", write_png(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgba 16", write_png(2, 1, PNG_COLOR_TYPE_RGBA, 16, {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}}),
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"grey+alpha 8", write_png(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{9, 200, 10, 100}}),
       {9, 9, 9, 200, 10, 10, 10, 100}},
      {"grey 1-bit", write_png(2, 1, PNG_COLOR_TYPE_GRAY, 1, {{0x80}}), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"palette 2-bit with transparency",
       write_png(2, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0x10}}, {{10, 20, 30}, {40, 50, 60}}, {128}),
       {10, 20, 30, 128, 40, 50, 60, 255}},
  };
  for (const Case& c : cases) {
    const auto decoded = icons::decode_png(c.png);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->width, 2) << c.what;
    EXPECT_EQ(decoded->height, 1) << c.what;
    EXPECT_EQ(decoded->rgba, c.want) << c.what;
  }
  const auto good = rgba_square(4, 1, 2, 3, 4);
  EXPECT_FALSE(icons::decode_png({}));
  EXPECT_FALSE(icons::decode_png(std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
  // The cuts leave the 8-byte signature alone, part of the header chunk, part of the chunk after
  // it, and everything but the 12-byte end chunk. Even that last one must be refused.
  for (std::size_t cut : {8u, 20u, 40u, unsigned(good.size() - 12)})
    EXPECT_FALSE(icons::decode_png(std::span(good).first(cut))) << cut;
  auto flipped = good;
  flipped[good.size() / 2] ^= 0xFF;  // a damaged data chunk fails its check
  EXPECT_FALSE(icons::decode_png(flipped));
}

TEST(IconPictures, GreyAlphaExpansion) {
  const std::vector<std::uint8_t> two{1, 2, 3, 4};
  EXPECT_EQ(icons::expand_grey_alpha(two), (std::vector<std::uint8_t>{1, 1, 1, 2, 3, 3, 3, 4}));
  const std::vector<std::uint8_t> odd{1, 2, 3};
  EXPECT_EQ(icons::expand_grey_alpha(odd), (std::vector<std::uint8_t>{1, 1, 1, 2}));  // the partial pixel is dropped
  const std::vector<std::uint8_t> wide{7, 8, 0, 0, 9, 10, 0, 0};
  // The second argument is the bytes per pixel: the first two are grey and alpha, and the rest are
  // skipped.
  EXPECT_EQ(icons::expand_grey_alpha(wide, 4), (std::vector<std::uint8_t>{7, 7, 7, 8, 9, 9, 9, 10}));
  EXPECT_EQ(icons::expand_grey_alpha(two, 1).size(), two.size() * 2);  // walked in 2-byte pixels
}

TEST(IconPictures, DensityAndKeys) {
  // The result follows size * ppp / design, held between 1 and 3: 24 * 4 / 24 = 4 gives 3, 24 *
  // 0.25 / 24 = 0.25 gives 1, and 1.5 takes the denser 2.
  const std::tuple<float, float, float, int> cases[] = {
      {24, 1.0f, 24, 1}, {24, 1.5f, 24, 2}, {24, 2.0f, 24, 2}, {24, 4.0f, 24, 3},
      {24, 1.0f, 32, 1}, {48, 1.0f, 24, 2}, {24, 0.25f, 24, 1},
  };
  for (const auto& [size, ppp, design, want] : cases)
    EXPECT_EQ(icons::density(size, ppp, design), want) << size << " " << ppp << " " << design;
  EXPECT_EQ(icons::texture_key("nav-shots", false, 2), "nav-shots-normal@2x");
  EXPECT_EQ(icons::texture_key("golfer", true, 3), "golfer-hover@3x");
  EXPECT_TRUE(icons::label_slot("club-iron"));
  EXPECT_FLOAT_EQ(icons::label_slot("golfer")->cap_height, 10.97f);
  EXPECT_FALSE(icons::label_slot("nav-log"));
}

TEST(IconPictures, PaintLoadsOneTexturePerKeyAndRetriesFailures) {
  ItemDriver d({400, 300}, 1.5f);
  const auto n1 = rgba_square(24, 255, 255, 255, 255), n2 = rgba_square(48, 255, 255, 255, 255),
             n3 = rgba_square(72, 255, 255, 255, 255), h1 = rgba_square(24, 0, 255, 0, 255),
             h2 = rgba_square(48, 0, 255, 0, 255), h3 = rgba_square(72, 0, 255, 0, 255);
  // The first three pictures are the normal state at densities 1 to 3, the last three the hover
  // state in the same order.
  const icons::IconImage image{"nav-shots", 24, std::nullopt, {n1, n2, n3, h1, h2, h3}};
  bool hover = false;
  theme::Response painted;
  d.set_ui([&] { painted = icons::paint({100, 100}, image, 24, hover, theme::TEXT_DIM); });
  d.frames(3);
  // Three frames paint the same key, so the picture is uploaded once. At 24 * 1.5 / 24 = 1.5 the
  // 48-pixel one is taken.
  EXPECT_EQ(d.platform().textures.size(), 1u);
  EXPECT_EQ(d.platform().textures[0].width, 48);
  // The picture is centred on the given point: 100 - 12 = 88 and 100 + 12 = 112.
  EXPECT_EQ(painted.min.x, 88);
  EXPECT_EQ(painted.max.y, 112);
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM, ImRect({88, 88}, {112, 112})));
  hover = true;
  d.frames(2);
  // The hover key comes first although its texture was loaded later, so the keys are not in
  // loading order.
  EXPECT_EQ(icons::cached_keys(), (std::vector<std::string>{"nav-shots-hover@2x", "nav-shots-normal@2x"}));
  EXPECT_EQ(d.platform().textures.size(), 2u);

  // With no PNG bytes nothing can be decoded: paint draws nothing and leaves neither a key nor a
  // texture behind, while the two earlier textures stay cached.
  const icons::IconImage broken{"broken", 24, std::nullopt, {}};
  d.frames(1);
  d.set_ui([&] { icons::paint({100, 100}, broken, 24, false, theme::WARN); });
  d.frames(2);
  EXPECT_FALSE(d.drew_colour(theme::WARN));
  EXPECT_EQ(icons::cached_keys().size(), 2u);
  EXPECT_EQ(d.platform().textures.size(), 2u);
}

TEST(IconPictures, TheProgramsPicturesDecodeAtEveryDensity) {
  for (const char* name : {"nav-shots", "golfer", "club-driver"}) {
    const auto picture = icons::image(name);
    ASSERT_TRUE(picture) << name;
    for (int i = 0; i < 6; ++i) {
      const auto pixels = icons::decode_png(picture->png[i]);
      ASSERT_TRUE(pixels) << name << " " << i;
      // Index 4 is the hover picture at density 4 % 3 + 1 = 2, so a design size of 24 would need
      // 48 pixels.
      EXPECT_EQ(pixels->width, int(picture->design_size) * (i % 3 + 1)) << name << " " << i;
    }
  }
  EXPECT_TRUE(icons::image("golfer")->slot);
  EXPECT_FALSE(icons::image("nav-log")->slot);
  EXPECT_FALSE(icons::image("no-such-picture"));
}

TEST(IconPictures, LabelsShrinkToTheirSlot) {
  ItemDriver d;
  d.frame();
  const icons::IconImage club{"club-iron", 32, icons::label_slot("club-iron"), {}};
  theme::Response at;
  at.min = {0, 0};
  at.max = {64, 64};  // drawn at twice the design size
  const auto short_text = icons::label_placement(at, club, "7");
  ASSERT_TRUE(short_text);
  // The slot's cap height doubles with the picture, and dividing by 0.7 turns it into a font size:
  // 14.94 / 0.7 is about 21.3.
  EXPECT_FLOAT_EQ(short_text->font_size, 7.47f * 2 / 0.7f);
  EXPECT_NEAR(short_text->pos.x + short_text->width / 2, 2 * 13.07f, 0.01f);
  const auto long_text = icons::label_placement(at, club, "LW 60 degrees");
  ASSERT_TRUE(long_text);
  EXPECT_LT(long_text->font_size, short_text->font_size);
  // A text too wide for the slot gets a smaller font until it fits 2 * 12.8 = 25.6 points, give or
  // take half a point.
  EXPECT_LE(long_text->width, 2 * 12.8f + 0.5f);
  const icons::IconImage plain{"nav-log", 24, std::nullopt, {}};
  EXPECT_FALSE(icons::label_placement(at, plain, "7"));
}

TEST(IconGlyphs, CodePointsAndWidgets) {
  EXPECT_EQ(code_point(Icon::Add), 0xEA60u);
  EXPECT_EQ(code_point(Icon::Book), 0xEAA4u);
  // U+EC74 in UTF-8: the bits 1110, 110001 and 110100 go into three bytes, EE B1 B4.
  EXPECT_EQ(glyph(Icon::Download), "\xEE\xB1\xB4");
  EXPECT_EQ(glyph_name(Icon::Pause), "debug-pause");

  ItemDriver d;
  int plays = 0, replays = 0;
  d.set_ui([&] {
    // The last argument says whether the icon reacts to the pointer. Without it the icon stays
    // faint whatever colour is passed; with it the icon is dim and takes the colour when hovered.
    theme::icon(Icon::Info, 20, theme::WARN, false);
    if (theme::icon(Icon::Play, 20, theme::WARN, true).clicked) ++plays;
    if (theme::icon_chip(Icon::Camera, "Replay").clicked) ++replays;
    theme::icon_text(Icon::Book, "API docs", 24, theme::ACCENT);
  });
  d.frame();
  ASSERT_NE(d.find("info"), nullptr);
  EXPECT_EQ(d.find("info")->rect.GetWidth(), 20);
  EXPECT_TRUE(d.drew_colour(theme::TEXT_FAINT, d.find("info")->rect));
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM, d.find("play")->rect));
  d.hover("play");
  EXPECT_TRUE(d.drew_colour(theme::WARN, d.find("play")->rect));
  d.click("play");
  d.click("Replay");
  // The interface function runs on every frame, so a count of 1 also shows that clicked is true
  // for just one frame per click.
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(replays, 1);
  const ImRect docs = d.find("API docs")->rect;
  EXPECT_EQ(docs.GetHeight(), 24);
  EXPECT_FLOAT_EQ(docs.GetWidth(), fonts::text_size(fonts::Family::Proportional, 13, "API docs").x + 20);
}

}  // namespace
}  // namespace brivane::gui
