/*
 * Draws the dashboard's two sorts of icon. Font glyphs go through `icon`, `icon_chip` and
 * `icon_text`, which reserve their space with `place`, draw only when visible and end with
 * `finish`; their font may still be missing, and then the item keeps its size and its clicks but
 * shows no glyph. Pictures start from `image`, are painted by `paint` from textures cached in the
 * context's memory, and can take a text laid over them by `paint_label`, which needs the rectangle
 * that `paint` returned.
 */
#include "brivane/gui/icons.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/assets.hpp"
#include "brivane/ui/png.hpp"
#include "context_memory.hpp"

namespace brivane::gui {

namespace {

struct GlyphInfo {
  char32_t code;
  std::string_view name;
};

// Indexed by the value of Icon, so the rows must stay in the order of its enumerators. A new code
// also needs an entry in kIconRanges of fonts.cpp, or it is not baked, and must lie in the range
// that `glyph` encodes.
constexpr GlyphInfo kGlyphs[] = {
    {0xEA60, "add"},          {0xEA81, "trash"},          {0xEB2C, "play"},
    {0xEAD1, "debug-pause"},  {0xEAB5, "chevron-left"},   {0xEAB6, "chevron-right"},
    {0xEAD9, "device-camera-video"}, {0xEB37, "refresh"}, {0xEC74, "download"},
    {0xEBAC, "export"},       {0xEA74, "info"},           {0xEA6D, "search"},
    {0xEAD0, "debug-disconnect"}, {0xEAA4, "book"},
};

}  // namespace

char32_t code_point(Icon icon) { return kGlyphs[static_cast<int>(icon)].code; }
std::string_view glyph_name(Icon icon) { return kGlyphs[static_cast<int>(icon)].name; }

std::string glyph(Icon icon) {
  // As an example, 0xEA60 splits into 0xE, 0x29 and 0x20, which gives the UTF-8 bytes EE A9 A0.
  const char32_t c = code_point(icon);  // all in U+E000..U+EFFF: three bytes
  std::string s;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

namespace theme {
namespace {

using fonts::Family;

// The icon family is ready to draw; when it is not, asks for it.
ImFont* icon_font(float size) {
  ImFont* f = fonts::font(Family::Icons, size);
  // The "add" glyph stands for the whole family. The lookup without fallback matters: the plain
  // one would answer with the font's substitute glyph and hide that the icons are absent.
  if (f == nullptr || f->FindGlyphNoFallback(0xEA60) == nullptr) {
    add_icon_font();
    return nullptr;
  }
  return f;
}

ImVec2 glyph_size(Icon i, float size) { return fonts::text_size(Family::Icons, size, glyph(i)); }

void draw_glyph(ImDrawList* list, Icon i, float size, ImVec2 pos, ImU32 colour) {
  fonts::draw_text(list, Family::Icons, size, pos, colour, glyph(i));
}


}  // namespace

// The marker limits the request to one per context. A baked density of 0 never equals a density
// that `fonts::ensure` works with, so its early return is passed over and the atlas is built
// again.
void add_icon_font() {
  auto& mem = detail::memory();
  if (mem.icon_font_marker) return;
  mem.icon_font_marker = true;
  // The fonts bake the icon family with the text families; a context whose
  // atlas was built elsewhere gets it at the next fonts::ensure.
  if (mem.faces[static_cast<int>(Family::Icons)].empty()) mem.baked_density = 0;
}

float icon_side(float size, bool clickable) { return clickable ? std::max(size, touch_height()) : size; }

Response icon(Icon i, float size, ImU32 colour, bool clickable, std::string_view label, int flags) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const std::string name = label.empty() ? std::string(glyph_name(i)) : std::string(label);
  const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  // kIconFixed keeps the given size even after a touch was seen, for places that cannot grow;
  // otherwise a clickable icon of 20 becomes as large as `touch_height` asks, while the glyph
  // stays at 16 in its centre.
  const float side = (flags & kIconFixed) != 0 ? size : icon_side(size, clickable);
  Placed p = place(name, ImVec2(side, side), clickable && !disabled);
  Response& r = p.r;
  ImFont* font = icon_font(16);
  if (p.visible && font != nullptr) {
    // A clickable icon takes its colour only under the pointer or with kIconLit; one that is not
    // clickable ignores `colour` altogether.
    const ImU32 c = clickable ? (r.hovered || (flags & kIconLit) != 0 ? colour : TEXT_DIM) : TEXT_FAINT;
    const ImVec2 gs = glyph_size(i, 16);
    draw_glyph(ImGui::GetWindowDrawList(), i, 16, r.centre() - gs * 0.5f, c);
  }
  finish(r, name, clickable && !disabled);
  return r;
}

ImVec2 icon_chip_size(std::string_view text) {
  const ImVec2 ts = fonts::text_size(Family::Proportional, 12, visible_label(text));
  // The 40 is the 30 before the text, which holds the glyph, plus 10 after it: a text 50 wide
  // makes a chip of 90. These numbers must change together with the offsets in `icon_chip`.
  return ImVec2(ts.x + 40, std::max(ts.y + 8, touch_height()));
}

Response icon_chip(Icon i, std::string_view text) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const ImVec2 ts = fonts::text_size(Family::Proportional, 12, visible_label(text));
  Placed p = place(text, icon_chip_size(text), true);
  Response& r = p.r;
  ImFont* font = icon_font(14);
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Half the height makes the ends round. The outline is drawn half a unit inside the fill, so
    // its radius is half a unit smaller: a chip 24 high has radii 12 and 11.5.
    const float rounding = std::clamp(std::floor(r.size().y / 2), 0.0f, 255.0f);
    list->AddRectFilled(r.min, r.max, r.hovered ? WHITE_26 : WHITE_12, rounding);
    const ImU32 c = r.hovered ? ACCENT_HOVER : ACCENT;
    list->AddRect(r.min + ImVec2(0.5f, 0.5f), r.max - ImVec2(0.5f, 0.5f), c, rounding - 0.5f, 0, 1);
    const float cy = r.centre().y;
    if (font != nullptr) draw_glyph(list, i, 14, ImVec2(r.min.x + 10, cy - glyph_size(i, 14).y / 2), c);
    fonts::draw_text(list, Family::Proportional, 12, ImVec2(r.min.x + 30, cy - ts.y / 2), c, visible_label(text));
  }
  finish(r, text, true);
  return r;
}

Response icon_text(Icon i, std::string_view text, float height, ImU32 colour) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  ImFont* font = icon_font(16);
  const ImVec2 ts = fonts::text_size(Family::Proportional, 13, visible_label(text));
  // The 20 is a column of 16 in which the glyph is centred, then a gap of 4; the text is drawn
  // from the same offset. Before any touch `touch_height` is 0 and `height` decides.
  Placed p = place(text, ImVec2(ts.x + 20, std::max(height, touch_height())), true);
  Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = r.centre().y;
    if (font != nullptr) {
      const ImVec2 gs = glyph_size(i, 16);
      draw_glyph(list, i, 16, ImVec2(r.min.x + (16 - gs.x) / 2, cy - gs.y / 2), r.hovered ? colour : TEXT_DIM);
    }
    fonts::draw_text(list, Family::Proportional, 13, ImVec2(r.min.x + 20, cy - ts.y / 2), TEXT_DIM, visible_label(text));
  }
  finish(r, text, true);
  return r;
}

}  // namespace theme

namespace icons {

std::optional<LabelSlot> label_slot(std::string_view name) {
  struct Entry {
    std::string_view name;
    LabelSlot slot;
  };
  static constexpr Entry kSlots[] = {
      {"golfer", {14, 14.12f, 10.97f, 14}},          {"club-driver", {13.87f, 17.76f, 7.47f, 16.53f}},
      {"club-wood", {13.87f, 20.16f, 7.47f, 15.2f}}, {"club-hybrid", {12.27f, 20.16f, 7.47f, 13.33f}},
      {"club-iron", {13.07f, 19.36f, 7.47f, 12.8f}}, {"club-wedge", {12.8f, 18.4f, 7.47f, 13.33f}},
      {"club-putter", {13.33f, 21.2f, 7.47f, 13.87f}},
  };
  for (const auto& e : kSlots)
    if (e.name == name) return e.slot;
  return std::nullopt;
}

std::optional<IconImage> image(std::string_view name) {
  const ui::assets::IconPictures* pictures = ui::assets::icon_picture(name);
  if (pictures == nullptr) return std::nullopt;
  IconImage out{pictures->name, pictures->design_size, label_slot(pictures->name), {}};
  for (std::size_t i = 0; i < out.png.size(); ++i) out.png[i] = pictures->png[i];
  return out;
}

int density(float size, float pixels_per_point, float design_size) {
  if (!(design_size > 0)) return 1;
  // The 0.01 keeps rounding noise from asking for a bigger picture: a ratio of 2.005 still gives
  // 2, while 2.2 gives 3. The result is held to 1..3, which `paint` relies on for its index.
  const float d = std::ceil(size * pixels_per_point / design_size - 0.01f);
  if (!(d >= 1)) return 1;  // also NaN
  return static_cast<int>(std::min(d, 3.0f));
}

std::string texture_key(std::string_view name, bool hover, int density) {
  std::string key(name);
  key += hover ? "-hover@" : "-normal@";
  // Writes a single digit, so the density must be below 10. A hovered "golfer" at density 2 has
  // the key "golfer-hover@2x".
  key += static_cast<char>('0' + density);
  key += 'x';
  return key;
}

theme::Response paint(ImVec2 centre, const IconImage& image, float size, bool hover, ImU32 tint) {
  theme::Response r;
  r.min = centre - ImVec2(size / 2, size / 2);
  r.max = centre + ImVec2(size / 2, size / 2);
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  const int d = density(size, ppp > 0 ? ppp : 1, image.design_size);
  const std::string key = texture_key(image.name, hover, d);
  auto& cache = detail::memory().textures;
  auto found = cache.find(key);
  if (found == cache.end()) {
    // The pictures are ordered as three normal densities, then three hover ones, so hover at
    // density 2 is index 4. When decoding or uploading fails, nothing is cached: the caller still
    // gets the rectangle, and the next paint tries again.
    const auto decoded = ui::decode_png_rgba(image.png[(hover ? 3 : 0) + d - 1]);
    if (!decoded) return r;
    const ImTextureID tex = platform().upload_texture(decoded->pixels.data(), decoded->width, decoded->height);
    if (tex == nullptr) return r;
    found = cache.emplace(key, tex).first;
  }
  ImGui::GetWindowDrawList()->AddImage(found->second, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), tint);
  return r;
}

std::optional<LabelPlacement> label_placement(const theme::Response& painted, const IconImage& image,
                                              std::string_view text) {
  if (!image.slot || !(image.design_size > 0)) return std::nullopt;
  const LabelSlot& slot = *image.slot;
  const float s = (painted.max.x - painted.min.x) / image.design_size;
  // Capitals are taken as 0.7 of the font size, so this size makes them as high as the slot wants
  // at the painted scale.
  float f = slot.cap_height * s / 0.7f;
  float width = fonts::text_size(fonts::Family::Proportional, f, text).x;
  if (width > slot.max_width * s && width > 0) {
    // Shrinks in proportion: size 20 with a width of 40 in a room of 30 becomes 15. The width is
    // measured again because the smaller size may use another baked face.
    f = f * (slot.max_width * s) / width;
    width = fonts::text_size(fonts::Family::Proportional, f, text).x;
  }
  ImFont* font = fonts::font(fonts::Family::Proportional, f);
  if (font == nullptr) return std::nullopt;
  // The baseline's distance from the text's top, or the text's height when
  // it has no glyphs.
  const float b = text.empty() ? fonts::text_size(fonts::Family::Proportional, f, text).y
                               : font->Ascent * (f / font->FontSize);
  // The slot's point is the middle of the capitals: the baseline lies half their height, 0.35 of
  // the size, below it, and subtracting `b` turns the baseline into the text's top.
  return LabelPlacement{f, ImVec2(painted.min.x + s * slot.x - width / 2, painted.min.y + s * slot.y + 0.35f * f - b),
                        width};
}

void paint_label(const theme::Response& painted, const IconImage& image, std::string_view text, ImU32 colour) {
  const auto at = label_placement(painted, image, text);
  if (!at || text.empty()) return;
  fonts::draw_text(ImGui::GetWindowDrawList(), fonts::Family::Proportional, at->font_size, at->pos, colour, text);
}

std::vector<std::string> cached_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, tex] : detail::memory().textures) keys.push_back(key);
  return keys;
}

}  // namespace icons
}  // namespace brivane::gui
