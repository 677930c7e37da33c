#include "brivane/gui/fonts.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/items.hpp"
#include "context_memory.hpp"

namespace brivane::gui::embedded {
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_oblique[];
extern const std::size_t dejavu_sans_oblique_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
extern const unsigned char codicon[];
extern const std::size_t codicon_size;
}  // namespace brivane::gui::embedded

namespace brivane::gui::fonts {
namespace {

using detail::memory;

// Latin with its extensions, and the punctuation, arrows and signs the
// dashboard's texts use (sigma, dashes, ellipsis, fractions, degree,
// multiplication, minus); and the zero-width joiners and variation
// selectors, which draw nothing, so that an emoji sequence the fonts cannot
// draw shows one placeholder for each of its pictures, not for its joints.
const ImWchar kTextRanges[] = {0x0020, 0x017F, 0x03C3, 0x03C3, 0x200B, 0x200D, 0x2010, 0x2027, 0x2030,
                               0x203A, 0x2153, 0x215E, 0x2190, 0x2193, 0x2212, 0x2212, 0x2713, 0x2713,
                               0xFE00, 0xFE0F, 0};
// The large headings and values need no more than Latin-1 and the dashes
// of a missing value.
const ImWchar kLatin1[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0};
// Only the icon glyphs the dashboard draws (see icons.hpp).
const ImWchar kIconRanges[] = {0xEA60, 0xEA60, 0xEA6D, 0xEA6D, 0xEA74, 0xEA74, 0xEA81, 0xEA81, 0xEAA4, 0xEAA4,
                               0xEAB5, 0xEAB6, 0xEAD0, 0xEAD1, 0xEAD9, 0xEAD9, 0xEB2C, 0xEB2C, 0xEB37, 0xEB37,
                               0xEBAC, 0xEBAC, 0xEC74, 0xEC74, 0};

// Whether a text `width` wide fits `room`: a room laid out from positions
// differs from a text's own width by float rounding, well under this slack.
constexpr float kFitSlack = 0.01f;
bool fits(float width, float room) { return width <= room + kFitSlack; }

struct Source {
  const unsigned char* data;
  std::size_t size;
};

Source source(Family family) {
  switch (family) {
    case Family::Proportional: return {embedded::dejavu_sans, embedded::dejavu_sans_size};
    case Family::Italic: return {embedded::dejavu_sans_oblique, embedded::dejavu_sans_oblique_size};
    case Family::Monospace: return {embedded::dejavu_sans_mono, embedded::dejavu_sans_mono_size};
    case Family::Icons: return {embedded::codicon, embedded::codicon_size};
  }
  return {nullptr, 0};
}

// The sizes in points each family is baked at; any other size draws the
// nearest bigger face scaled down (9 from 10, 12.5 from 13, 30 from 32),
// which keeps the atlas within 4096 x 4096 up to density 4.
std::span<const float> sizes(Family family) {
  static constexpr float kProportional[] = {10, 11, 12, 13, 14, 15, 16, 17, 22, 32};
  static constexpr float kItalic[] = {13, 15};
  static constexpr float kMonospace[] = {13.5f};
  static constexpr float kIcons[] = {14, 16};
  switch (family) {
    case Family::Proportional: return kProportional;
    case Family::Italic: return kItalic;
    case Family::Monospace: return kMonospace;
    case Family::Icons: return kIcons;
  }
  return {};
}

void add_family(ImFontAtlas& atlas, Family family, float density, std::vector<detail::BakedFace>& faces) {
  const Source src = source(family);
  faces.clear();
  for (float size : sizes(family)) {
    ImFontConfig config;
    // The bytes are constant data of the program. Given as not its own, the
    // atlas would copy them for each face (15 copies, 9 MB, which a
    // browser's WebAssembly memory keeps for the life of the page): it is
    // given them as its own, so it reads them where they are, and told once
    // it has them that they are not, so it never frees them.
    config.FontDataOwnedByAtlas = true;
    // Baked at the screen's own pixel size, so no oversampling is needed.
    config.OversampleH = 1;
    config.OversampleV = 1;
    const ImWchar* ranges = family == Family::Icons ? kIconRanges : size > 20 ? kLatin1 : kTextRanges;
    ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(src.data), static_cast<int>(src.size),
                                           size * density, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    faces.push_back({size, f});
  }
}

}  // namespace

bool ensure(float density) {
  if (!(density > 0) || !std::isfinite(density)) density = 1;
  // Past this the atlas would outgrow what graphics cards take; text is
  // then drawn slightly magnified.
  density = std::min(density, kMaxBakedDensity);
  auto& mem = memory();
  ImGuiIO& io = ImGui::GetIO();
  if (mem.baked_density == density && io.Fonts->IsBuilt()) return false;
  io.Fonts->Clear();
  for (int f = 0; f < 4; ++f) add_family(*io.Fonts, static_cast<Family>(f), density, mem.faces[f]);
  io.Fonts->Build();
  mem.baked_density = density;
  io.FontGlobalScale = 1.0f / density;
  io.FontDefault = font(Family::Proportional, 15);
  return true;
}

float baked_density() { return memory().baked_density; }

ImFont* font(Family family, float size_pt) {
  const auto& faces = memory().faces[static_cast<int>(family)];
  if (faces.empty()) return nullptr;
  for (const auto& face : faces)
    if (face.size_pt >= size_pt - 0.001f) return face.font;
  return faces.back().font;
}

std::string ellipsize(Family family, float size_pt, std::string_view text, float width) {
  auto measure = [&](std::string_view s) { return text_size(family, size_pt, s).x; };
  const float full = measure(text);
  if (fits(full, width)) return std::string(text);
  report_shortened(text, full, width);
  std::string head(text);
  while (!head.empty()) {
    std::size_t cut = head.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    head.resize(cut);
    if (fits(measure(head + "\u2026"), width)) return head + "\u2026";
  }
  return "\u2026";
}

void draw_fitted(ImDrawList* list, Family family, float size_pt, const ImVec2& pos, ImU32 colour,
                 std::string_view text, float width) {
  draw_text(list, family, size_pt, pos, colour, ellipsize(family, size_pt, text, width));
}

ImVec2 text_size(Family family, float size_pt, std::string_view text, float spacing) {
  ImFont* f = font(family, size_pt);
  if (f == nullptr) return {0, 0};
  ImVec2 size = f->CalcTextSizeA(size_pt, FLT_MAX, 0, text.data(), text.data() + text.size());
  if (spacing != 0) {
    int count = 0;
    for (const char* p = text.data(); p < text.data() + text.size();) {
      unsigned int c = 0;
      p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
      ++count;
    }
    size.x += spacing * static_cast<float>(count);
  }
  return size;
}

void draw_text(ImDrawList* list, Family family, float size_pt, const ImVec2& pos, ImU32 colour,
               std::string_view text, float spacing) {
  ImFont* f = font(family, size_pt);
  if (f == nullptr || text.empty()) return;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (spacing == 0) {
    list->AddText(f, size_pt, pos, colour, begin, end);
    return;
  }
  const float scale = size_pt / f->FontSize;
  float x = pos.x;
  for (const char* p = begin; p < end;) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (c == 0) break;
    const auto wc = static_cast<ImWchar>(c);
    f->RenderChar(list, size_pt, ImVec2(x, pos.y), colour, wc);
    x += f->GetCharAdvance(wc) * scale + spacing;
  }
}

Scoped::Scoped(Family family, float size_pt) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  previous_scale_ = window->FontWindowScale;
  ImFont* f = font(family, size_pt);
  if (f == nullptr) f = ImGui::GetFont();
  const float baked_pt = f->FontSize * ImGui::GetIO().FontGlobalScale;
  window->FontWindowScale = baked_pt > 0 ? size_pt / baked_pt : 1;
  ImGui::PushFont(f);
}

Scoped::~Scoped() {
  ImGui::PopFont();
  ImGui::SetWindowFontScale(previous_scale_);
}

}  // namespace brivane::gui::fonts
