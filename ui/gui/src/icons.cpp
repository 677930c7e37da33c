#include "brivane/gui/icons.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <imgui_internal.h>
#include <png.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/ui/assets.hpp"
#include "context_memory.hpp"

namespace brivane::gui {

namespace {

struct GlyphInfo {
  char32_t code;
  std::string_view name;
};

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

struct Placed {
  Response r;
  bool visible = false;
};

Placed place(std::string_view label, ImVec2 size, bool click) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Placed p;
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size);
  p.visible = ImGui::ItemAdd(bb, id);
  p.r.id = id;
  p.r.min = bb.Min;
  p.r.max = bb.Max;
  if (!p.visible) return p;
  if (click)
    p.r.clicked = ImGui::ButtonBehavior(bb, id, &p.r.hovered, &p.r.held);
  else
    p.r.hovered = ImGui::ItemHoverable(bb, id);
  return p;
}

void finish(const Response& r, std::string_view label, bool clickable) {
  if (clickable) hand_cursor_if(r.hovered);
  report_item(label, (r.hovered ? kItemHovered : 0) | (r.clicked ? kItemClicked : 0));
}

std::string_view shown(std::string_view label) {
  const auto hashes = label.find("##");
  return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

}  // namespace

void add_icon_font() {
  auto& mem = detail::memory();
  if (mem.icon_font_marker) return;
  mem.icon_font_marker = true;
  // The fonts bake the icon family with the text families; a context whose
  // atlas was built elsewhere gets it at the next fonts::ensure.
  if (mem.faces[static_cast<int>(Family::Icons)].empty()) mem.baked_density = 0;
}

Response icon(Icon i, float size, ImU32 colour, bool clickable, std::string_view label) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const std::string name = label.empty() ? std::string(glyph_name(i)) : std::string(label);
  const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  Placed p = place(name, ImVec2(size, size), clickable && !disabled);
  Response& r = p.r;
  ImFont* font = icon_font(16);
  if (p.visible && font != nullptr) {
    const ImU32 c = clickable ? (r.hovered ? colour : TEXT_DIM) : TEXT_FAINT;
    const ImVec2 gs = glyph_size(i, 16);
    draw_glyph(ImGui::GetWindowDrawList(), i, 16, r.centre() - gs * 0.5f, c);
  }
  finish(r, name, clickable && !disabled);
  return r;
}

Response icon_chip(Icon i, std::string_view text) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const ImVec2 ts = fonts::text_size(Family::Proportional, 12, shown(text));
  Placed p = place(text, ImVec2(ts.x + 40, ts.y + 8), true);
  Response& r = p.r;
  ImFont* font = icon_font(14);
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float rounding = std::clamp(std::floor(r.size().y / 2), 0.0f, 255.0f);
    list->AddRectFilled(r.min, r.max, r.hovered ? WHITE_26 : WHITE_12, rounding);
    const ImU32 c = r.hovered ? ACCENT_HOVER : ACCENT;
    list->AddRect(r.min + ImVec2(0.5f, 0.5f), r.max - ImVec2(0.5f, 0.5f), c, rounding - 0.5f, 0, 1);
    const float cy = r.centre().y;
    if (font != nullptr) draw_glyph(list, i, 14, ImVec2(r.min.x + 10, cy - glyph_size(i, 14).y / 2), c);
    fonts::draw_text(list, Family::Proportional, 12, ImVec2(r.min.x + 30, cy - ts.y / 2), c, shown(text));
  }
  finish(r, text, true);
  return r;
}

Response icon_text(Icon i, std::string_view text, float height, ImU32 colour) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  ImFont* font = icon_font(16);
  const ImVec2 ts = fonts::text_size(Family::Proportional, 13, shown(text));
  Placed p = place(text, ImVec2(ts.x + 20, height), true);
  Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = r.centre().y;
    if (font != nullptr) {
      const ImVec2 gs = glyph_size(i, 16);
      draw_glyph(list, i, 16, ImVec2(r.min.x + (16 - gs.x) / 2, cy - gs.y / 2), r.hovered ? colour : TEXT_DIM);
    }
    fonts::draw_text(list, Family::Proportional, 13, ImVec2(r.min.x + 20, cy - ts.y / 2), TEXT_DIM, shown(text));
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
  const float d = std::ceil(size * pixels_per_point / design_size - 0.01f);
  if (!(d >= 1)) return 1;  // also NaN
  return static_cast<int>(std::min(d, 3.0f));
}

std::string texture_key(std::string_view name, bool hover, int density) {
  std::string key(name);
  key += hover ? "-hover@" : "-normal@";
  key += static_cast<char>('0' + density);
  key += 'x';
  return key;
}

std::vector<std::uint8_t> expand_grey_alpha(std::span<const std::uint8_t> source, std::size_t pixel_size) {
  pixel_size = std::max<std::size_t>(pixel_size, 2);
  std::vector<std::uint8_t> out;
  out.reserve(source.size() / pixel_size * 4);
  for (std::size_t i = 0; i + pixel_size <= source.size(); i += pixel_size) {
    out.insert(out.end(), {source[i], source[i], source[i], source[i + 1]});
  }
  return out;
}

namespace {

struct Reader {
  Bytes bytes;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (count > r->bytes.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, count);
  r->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Pictures are small; anything bigger is no icon.
constexpr png_uint_32 kMaxSide = 4096;

}  // namespace

std::optional<Pixels> decode_png(Bytes bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  // Everything with a destructor lives before setjmp, so the jump skips none.
  Reader reader{bytes};
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, read_bytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  channels = png_get_channels(png, info);
  const png_size_t stride = png_get_rowbytes(png, info);
  if ((channels != 2 && channels != 4) || stride != png_size_t(width) * channels) png_error(png, "unexpected layout");
  pixels.resize(stride * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  Pixels out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgba = channels == 2 ? expand_grey_alpha(pixels, 2) : std::move(pixels);
  return out;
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
    const auto decoded = decode_png(image.png[(hover ? 3 : 0) + d - 1]);
    if (!decoded) return r;
    const ImTextureID tex = platform().upload_texture(decoded->rgba.data(), decoded->width, decoded->height);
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
  float f = slot.cap_height * s / 0.7f;
  float width = fonts::text_size(fonts::Family::Proportional, f, text).x;
  if (width > slot.max_width * s && width > 0) {
    f = f * (slot.max_width * s) / width;
    width = fonts::text_size(fonts::Family::Proportional, f, text).x;
  }
  ImFont* font = fonts::font(fonts::Family::Proportional, f);
  if (font == nullptr) return std::nullopt;
  // The baseline's distance from the text's top, or the text's height when
  // it has no glyphs.
  const float b = text.empty() ? fonts::text_size(fonts::Family::Proportional, f, text).y
                               : font->Ascent * (f / font->FontSize);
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
