/*
 * Checks how faces are baked into the ImGui atlas, picked by size and measured, and that the
 * platform pointer belongs to one ImGui context. The fixture gives its tests a fresh context, so
 * nothing is baked until a test calls fonts::ensure with a density. Callers ask for sizes in
 * points while the faces hold pixels, points times density, and FontGlobalScale turns them back
 * into points. The scoped-size test draws real frames with ItemDriver instead.
 */
#include "brivane/gui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/platform.hpp"

namespace brivane::gui {
namespace {

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(FontsTest, BakesAtTheDensityAndOnlyAgainWhenItChanges) {
  EXPECT_EQ(fonts::baked_density(), 0.0f);
  EXPECT_EQ(fonts::font(fonts::Family::Proportional, 15), nullptr);
  // The result tells whether the atlas was baked by this call, so a second call with the same
  // density gives false.
  EXPECT_TRUE(fonts::ensure(1));
  EXPECT_FALSE(fonts::ensure(1));
  EXPECT_EQ(fonts::font(fonts::Family::Proportional, 15)->FontSize, 15.0f);

  // At density 2 the 15-point face is baked at 30 pixels, and the global scale of 1/2 brings it
  // back to 15 points.
  EXPECT_TRUE(fonts::ensure(2));
  EXPECT_EQ(fonts::baked_density(), 2.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  ImFont* body = fonts::font(fonts::Family::Proportional, 15);
  EXPECT_EQ(body->FontSize, 30.0f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, body);
  EXPECT_EQ(fonts::font(fonts::Family::Monospace, 13.5f)->FontSize, 27.0f);
  // Between baked sizes the next bigger face serves; past the biggest, the biggest.
  EXPECT_EQ(fonts::font(fonts::Family::Proportional, 13.2f)->FontSize, 28.0f);
  // The biggest face has 64 pixels at density 2, so it serves 32 points and any size above that.
  EXPECT_EQ(fonts::font(fonts::Family::Proportional, 80)->FontSize, 64.0f);

  // Very dense screens share the densest atlas.
  EXPECT_TRUE(fonts::ensure(8));
  // The density is capped before it is compared, so 8 and then 12 come to the same value and the
  // second call has nothing to bake.
  EXPECT_EQ(fonts::baked_density(), fonts::kMaxBakedDensity);
  EXPECT_FALSE(fonts::ensure(12));
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1 / fonts::kMaxBakedDensity);
  EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, 4096);
}

// The faces read the program's own font bytes: a copy per face would cost
// megabytes, and the atlas must never free bytes it did not allocate (the
// sanitized build catches that when the atlas is rebuilt or destroyed).
TEST_F(FontsTest, FacesShareTheProgramsFontBytes) {
  fonts::ensure(3);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // ConfigData has an entry for each font source added, so adding or removing a face changes this
  // 15. It is asserted because entry 0 is read below.
  ASSERT_EQ(atlas.ConfigData.Size, 15);
  std::set<const void*> bytes;
  for (const ImFontConfig& c : atlas.ConfigData) {
    EXPECT_FALSE(c.FontDataOwnedByAtlas);
    bytes.insert(c.FontData);
  }
  EXPECT_EQ(bytes.size(), 4u);  // one per family
  const void* first = atlas.ConfigData[0].FontData;
  // atlas was taken before this call, so the next check relies on ensure refilling the same
  // ImFontAtlas object.
  fonts::ensure(1);
  EXPECT_EQ(atlas.ConfigData[0].FontData, first);
  // This drops the ConfigData entries; looking up a baked face must not depend on them.
  ImGui::GetIO().Fonts->ClearInputData();
  EXPECT_NE(fonts::font(fonts::Family::Proportional, 15), nullptr);
}

TEST_F(FontsTest, EveryFamilyHasItsGlyphs) {
  fonts::ensure(1.5f);
  // FindGlyphNoFallback gives null for a missing glyph, where FindGlyph would return the fallback
  // and hide the gap.
  EXPECT_NE(fonts::font(fonts::Family::Icons, 16)->FindGlyphNoFallback(0xEA60), nullptr);  // add
  EXPECT_NE(fonts::font(fonts::Family::Icons, 16)->FindGlyphNoFallback(0xEC74), nullptr);  // download
  EXPECT_NE(fonts::font(fonts::Family::Proportional, 12)->FindGlyphNoFallback(0x00DF), nullptr);  // sharp s
  EXPECT_NE(fonts::font(fonts::Family::Proportional, 12)->FindGlyphNoFallback(0x2026), nullptr);  // ellipsis
  EXPECT_NE(fonts::font(fonts::Family::Italic, 15)->FindGlyphNoFallback('A'), nullptr);
  // Joiners and variation selectors draw nothing; a character beyond
  // U+FFFF that no font has takes a placeholder's room.
  const auto width = [](const char* text) { return fonts::text_size(fonts::Family::Proportional, 15, text).x; };
  EXPECT_FLOAT_EQ(width("a\u200D\uFE0Fb"), width("ab"));
  EXPECT_GT(width("a\U0001F44Db"), width("ab"));
}

TEST_F(FontsTest, TextMeasuresInPointsWhateverTheDensity) {
  fonts::ensure(1);
  const ImVec2 at1 = fonts::text_size(fonts::Family::Proportional, 15, "Shots");
  fonts::ensure(3);
  const ImVec2 at3 = fonts::text_size(fonts::Family::Proportional, 15, "Shots");
  // The two widths come from separate bakes, so they may differ by up to a point.
  EXPECT_NEAR(at1.x, at3.x, 1.0f);
  EXPECT_FLOAT_EQ(at3.y, 15.0f * fonts::font(fonts::Family::Proportional, 15)->FontSize / 45.0f);
  // An exact size between baked ones scales the nearest face.
  EXPECT_NEAR(fonts::text_size(fonts::Family::Proportional, 28, "Shots").x,
              fonts::text_size(fonts::Family::Proportional, 30, "Shots").x * 28 / 30, 0.01f);
  // The last argument adds room per letter, the last letter included: five letters at 1 point make
  // 5.
  EXPECT_FLOAT_EQ(fonts::text_size(fonts::Family::Proportional, 15, "Shots", 1).x, at3.x + 5);
}

struct NullPlatform : Platform {
  void repaint_after(std::chrono::milliseconds) override {}
  float zoom() const override { return 1; }
  void set_zoom(float) override {}
  std::optional<float> native_pixels_per_point() const override { return std::nullopt; }
  void discard_frame(std::string_view) override {}
  bool minimised() const override { return false; }
  void open_url(std::string_view) override {}
  ImTextureID upload_texture(const std::uint8_t*, int, int) override { return nullptr; }
  bool update_texture(ImTextureID, const std::uint8_t*, int, int) override { return false; }
  void free_texture(ImTextureID) override {}
};

TEST(FontsScoped, SetsTheExactSizeAndRestoresIt) {
  ItemDriver d({400, 300}, 2);
  d.frame([] {
    const float before = ImGui::GetFontSize();
    {
      // Both scopes last to the end of this block and end in reverse order, so the 12.5 is undone
      // before the 22 and the outer size comes back.
      fonts::Scoped heading(fonts::Family::Proportional, 22);
      EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 22);
      fonts::Scoped odd(fonts::Family::Monospace, 12.5f);
      EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.5f);
      EXPECT_EQ(ImGui::GetFont(), fonts::font(fonts::Family::Monospace, 12.5f));
    }
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), before);
    EXPECT_FLOAT_EQ(before, 15);
  });
}

TEST_F(FontsTest, PlatformLivesInTheContext) {
  NullPlatform p;
  set_platform(&p);
  EXPECT_EQ(&platform(), &p);
  ImGuiContext* other = ImGui::CreateContext();
  // CreateContext leaves a context that is already current in place, so the switch has to be made
  // here.
  ImGui::SetCurrentContext(other);
  EXPECT_EQ(ImGui::GetIO().UserData, nullptr);
  ImGui::DestroyContext(other);
  // Destroying the current context leaves none current, so ctx_ must be set again before
  // platform() can find its pointer.
  ImGui::SetCurrentContext(ctx_);
  EXPECT_EQ(&platform(), &p);
}

}  // namespace
}  // namespace brivane::gui
