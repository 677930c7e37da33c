/*
 * Pins the theme's colour arithmetic, text helpers and installed ImGui style to exact values. The
 * colour, capitals and wrapping tests compare inputs with expected results and need no ImGui
 * frame. The style tests draw buttons and a card through ItemDriver, then ask which colours were
 * drawn, mostly within a widget's recorded rectangle. A change to a theme constant or to the
 * rounding therefore shows up here as a failed comparison.
 */
#include "brivane/gui/theme.hpp"

#include <gtest/gtest.h>

#include "brivane/gui/item_driver.hpp"

namespace brivane::gui::theme {
namespace {

TEST(ThemeColours, MixBlendsPremultipliedBytes) {
  struct Case {
    ImU32 a, b;
    float t;
    ImU32 want;
  };
  // t is held to 0..1, so -1 gives the first colour and 2 the second. A quarter of 255 is 63.75,
  // which rounds to 64, or 0x40. A colour with zero alpha adds nothing, so the invisible red
  // leaves 0. The two whites average their alphas: (12 + 26) / 2 is 19.
  const Case cases[] = {
      {rgb(0x102030), rgb(0x405060), -1, rgb(0x102030)},
      {rgb(0x102030), rgb(0x405060), 2, rgb(0x405060)},
      {rgb(0x000000), rgb(0x010101), 0.5f, rgb(0x010101)},  // halves away from zero
      {rgb(0x000000), rgb(0xFFFFFF), 0.25f, rgb(0x404040)},
      {TRANSPARENT, IM_COL32(255, 0, 0, 0), 0.5f, 0},
      // Two translucent whites stay white: the blend is taken back from
      // premultiplied form.
      {WHITE_12, WHITE_26, 0.5f, IM_COL32(255, 255, 255, 19)},
      {TRANSPARENT, rgb(0xFFFFFF), 0.5f, IM_COL32(255, 255, 255, 128)},
  };
  for (const Case& c : cases) EXPECT_EQ(mix(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST(ThemeColours, FadingGivesTheAccentShades) {
  // The last number is the alpha: 0.6 x 255 is 153, 0.45 x 255 rounds to 115 and 0.35 x 255 to 89.
  // The other channels are scaled by the same factor.
  EXPECT_EQ(premultiply(accent_at(0.6f)), (Premultiplied{31, 127, 72, 153}));
  EXPECT_EQ(premultiply(accent_at(0.45f)), (Premultiplied{23, 95, 54, 115}));
  EXPECT_EQ(premultiply(accent_at(0.35f)), (Premultiplied{18, 74, 42, 89}));
  EXPECT_EQ(premultiply(WHITE_12), (Premultiplied{12, 12, 12, 12}));
  EXPECT_EQ(fade(ACCENT, 0), 0u);
  EXPECT_EQ(fade(ACCENT, 1), ACCENT);
}

TEST(ThemeText, UpperCasesAllOfUnicodesLetters) {
  // The result can be longer than the input, as ß becomes SS, so capitals cannot be written over
  // the text in place. Both forms of the dž letter and both small sigmas meet in one capital.
  const std::pair<const char*, const char*> cases[] = {
      {"ß", "SS"},
      {"Straße 12", "STRASSE 12"},
      {"ﬁx", "FIX"},
      {"héllo wörld ÿ", "HÉLLO WÖRLD Ÿ"},
      {"ıi ǆ ǅ", "II Ǆ Ǆ"},
      {"ļņ ź", "ĻŅ Ź"},
      {"αβγς ά", "ΑΒΓΣ Ά"},
      {"привет ё", "ПРИВЕТ Ё"},
      {"\xff", "\xEF\xBF\xBD"},  // a stray byte becomes the replacement character
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(caps(in, 12, TEXT).text, want) << in;
  const RichText c = caps("Carry ß", 12, TEXT_DIM);
  EXPECT_EQ(c.text, "CARRY SS");
  EXPECT_EQ(c.size, 12);
  EXPECT_EQ(c.colour, TEXT_DIM);
  EXPECT_EQ(c.spacing, 1);
}

TEST(ThemeStyle, InstallSetsTheLookAndAHoveredButtonGetsTheAccentBorder) {
  ItemDriver d({600, 400});
  install(d.context());
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_EQ(style.ItemSpacing.x, 8);
  EXPECT_EQ(style.ItemSpacing.y, 6);
  EXPECT_EQ(style.WindowPadding.x, 14);
  EXPECT_EQ(style.IndentSpacing, 20);
  EXPECT_EQ(style.WindowRounding, 10);
  EXPECT_EQ(style.PopupRounding, 8);
  // ImGui keeps style colours as floats; they are packed back into bytes to compare with the
  // theme's constants.
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), PANEL);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TableRowBgAlt]), TRANSPARENT);
  EXPECT_EQ(text_style(TextStyle::Body).size_pt, 15);
  EXPECT_EQ(text_style(TextStyle::Heading).size_pt, 22);
  EXPECT_TRUE(text_style(TextStyle::Monospace).monospace);

  d.set_ui([] { show(plain_button("Save")); });
  d.frame();
  const ImRect at = d.find("Save")->rect;
  EXPECT_GE(at.GetHeight(), kMinInteractHeight);
  EXPECT_TRUE(d.drew_colour(SURFACE, at));
  EXPECT_TRUE(d.drew_colour(BORDER, at));
  // Checked before the hover, so that the accent border found afterwards can only come from the
  // pointer.
  EXPECT_FALSE(d.drew_colour(ACCENT_153, at));
  d.hover("Save");
  EXPECT_TRUE(d.find("Save")->hovered);
  EXPECT_TRUE(d.drew_colour(ACCENT_153, at));
  EXPECT_TRUE(d.drew_colour(SURFACE_HOVER, at));
  EXPECT_EQ(d.cursor(), ImGuiMouseCursor_Hand);

  // A menu button with its menu open keeps the hovered look without the pointer.
  d.mouse_move({590, 390});
  d.frame([] {
    Button menu = plain_button("Club");
    menu.open = true;
    show(menu);
  });
  EXPECT_TRUE(d.drew_colour(ACCENT_153, d.find("Club")->rect));
  EXPECT_TRUE(d.drew_colour(TEXT, d.find("Club")->rect));
}

// Wrapped texts break between words, and a word wider than the line at its
// separators (never inside an address's numbers or a path's names where a
// separator will do), else as late as fits; one unit per character here.
TEST(ThemeText, WrappedLinesBreakBetweenWordsThenAtSeparators) {
  // Counts characters and not bytes: UTF-8 continuation bytes have the top bits 10 and are
  // skipped, so é, two bytes long, measures 1.
  const auto measure = [](std::string_view t) {
    float n = 0;
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return n;
  };
  using Lines = std::vector<std::string>;
  const struct {
    std::string_view text;
    float width;
    Lines want;
  } cases[] = {
      {"the quick brown fox", 10, {"the quick", "brown fox"}},
      {"clips go to /home/golfer/.local/share/brivane now", 14,
       {"clips go to", "/home/golfer/", ".local/share/", "brivane now"}},
      {"listen on 127.0.0.1:9000 again", 16, {"listen on", "127.0.0.1:9000", "again"}},
      {"at 127.0.0.1:9000", 12, {"at", "127.0.0.1:", "9000"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
      {"one\n\ntwo", 10, {"one", "", "two"}},
      {"", 10, {""}},
      {"wide", 0, {"w", "i", "d", "e"}},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::theme::wrap_lines(c.text, c.width, measure), c.want) << c.text;
}

TEST(ThemeStyle, CardsWrapTheirContents) {
  ItemDriver d({600, 400});
  d.frame([] {
    const Response r = card([] { ImGui::Dummy(ImVec2(100, 40)); }, 300);
    // The card takes the 300 points asked for although its content is 100 wide; its height is the
    // content's 40 plus 13 above and below, 66 in all.
    EXPECT_FLOAT_EQ(r.size().x, 300);
    EXPECT_FLOAT_EQ(r.size().y, 40 + 2 * 13);
  });
  EXPECT_TRUE(d.drew_colour(PANEL));
  EXPECT_TRUE(d.drew_colour(BORDER));
}

}  // namespace
}  // namespace brivane::gui::theme
