// Every text a frame draws, for the layout checks: the test programs are
// linked with `--wrap` of ImDrawList::AddText (both forms) and of
// ImGui::RenderTextEllipsis (see this folder's CMakeLists.txt), so that each
// call from ImGui's widgets and from our drawing code comes here first. The
// wrappers tell the context's item recorder and then draw as ImGui would.
//
// The linker only redirects calls between object files: ImGui's own calls
// inside imgui_draw.cpp (the short AddText form calling the long one) go
// straight to the real function, which is why both forms are wrapped.
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "brivane/gui/items.hpp"

namespace {

brivane::gui::ItemRecorder* recorder() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  return ctx != nullptr && ctx->TestEngineHookItems ? static_cast<brivane::gui::ItemRecorder*>(ctx->TestEngine)
                                                    : nullptr;
}

void note(const ImDrawList& list, const ImFont* font, float size, const ImVec2& pos, ImU32 colour,
          const char* begin, const char* end, float wrap_width, const ImVec4* fine_clip) {
  brivane::gui::ItemRecorder* r = recorder();
  // As AddText: nothing is drawn in a transparent colour or of an empty text.
  if (r == nullptr || begin == nullptr || (colour & IM_COL32_A_MASK) == 0) return;
  if (end == nullptr) end = begin + std::char_traits<char>::length(begin);
  if (begin == end) return;
  if (font == nullptr) font = list._Data->Font;
  if (size == 0.0f) size = list._Data->FontSize;
  if (font == nullptr) return;
  r->text_drawn(*ImGui::GetCurrentContext(), list, *font, size, pos, std::string_view(begin, end - begin),
                wrap_width, fine_clip);
}

}  // namespace

extern "C" {

// ImDrawList::AddText(const ImFont*, float, const ImVec2&, ImU32, const char*, const char*, float, const ImVec4*)
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                         const ImVec2&, ImU32, const char*,
                                                                         const char*, float, const ImVec4*);
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                         float size, const ImVec2& pos, ImU32 colour,
                                                                         const char* begin, const char* end,
                                                                         float wrap_width, const ImVec4* fine_clip) {
  note(*list, font, size, pos, colour, begin, end, wrap_width, fine_clip);
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(list, font, size, pos, colour, begin, end,
                                                                      wrap_width, fine_clip);
}

// ImDrawList::AddText(const ImVec2&, ImU32, const char*, const char*)
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList*, const ImVec2&, ImU32, const char*, const char*);
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& pos, ImU32 colour,
                                                     const char* begin, const char* end) {
  note(*list, nullptr, 0.0f, pos, colour, begin, end, 0.0f, nullptr);
  __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(list, pos, colour, begin, end);
}

// ImGui::RenderTextEllipsis(ImDrawList*, const ImVec2&, const ImVec2&, float, float, const char*, const char*,
//                           const ImVec2*): shortens the text when it is wider than pos_max.x - pos_min.x.
void __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(ImDrawList*, const ImVec2&,
                                                                               const ImVec2&, float, float,
                                                                               const char*, const char*,
                                                                               const ImVec2*);
void __wrap__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(
    ImDrawList* list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x, float ellipsis_max_x,
    const char* text, const char* text_end, const ImVec2* text_size) {
  if (brivane::gui::ItemRecorder* r = recorder(); r != nullptr && text != nullptr) {
    const char* end = text_end != nullptr ? text_end : ImGui::FindRenderedTextEnd(text);
    const float width = text_size != nullptr ? text_size->x : ImGui::CalcTextSize(text, end, false, 0.0f).x;
    const float room = pos_max.x - pos_min.x;
    if (width > room) r->text_shortened(*ImGui::GetCurrentContext(), std::string_view(text, end - text), width, room);
  }
  __real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_(list, pos_min, pos_max, clip_max_x,
                                                                            ellipsis_max_x, text, text_end,
                                                                            text_size);
}

}  // extern "C"
