/*
 * Holds the look of the UI: colour arithmetic, the ImGui style, and the basic text and card
 * drawing. Colours are scaled and blended in premultiplied form and converted back to the straight
 * form ImGui takes. install sets up one context by loading ImGui's dark colours and then laying
 * this palette and these metrics over them. Text is measured with the same font settings it is
 * drawn with, and wrap_lines leaves measuring to its caller, so line breaking itself needs no
 * ImGui state.
 */
#include "brivane/gui/theme.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "skelder/utf8.hpp"

namespace brivane::gui::theme {
namespace {

// Drops the fraction, so callers round first.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

// Rounds to the nearest byte: a channel of 200 at alpha 128 becomes 100. Opaque colours pass
// through unchanged.
Premultiplied premultiply(ImU32 c) {
  const unsigned r = (c >> IM_COL32_R_SHIFT) & 0xFF, g = (c >> IM_COL32_G_SHIFT) & 0xFF,
                 b = (c >> IM_COL32_B_SHIFT) & 0xFF, a = (c >> IM_COL32_A_SHIFT) & 0xFF;
  if (a == 255) return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
  auto mul = [a](unsigned v) { return byte_of(std::floor(v * a / 255.0 + 0.5)); };
  return {mul(r), mul(g), mul(b), std::uint8_t(a)};
}

// Alpha 0 has no colour left to recover and would divide by zero. The way back is not exact at low
// precision: 100 at alpha 128 returns as 199, not the 200 it may have come from.
ImU32 unpremultiply(Premultiplied p) {
  if (p.a == 0) return 0;
  if (p.a == 255) return IM_COL32(p.r, p.g, p.b, 255);
  auto div = [&p](unsigned v) { return byte_of(std::floor(v * 255.0 / p.a + 0.5)); };
  return IM_COL32(div(p.r), div(p.g), div(p.b), p.a);
}

// Scales colour and alpha together in premultiplied form, so the hue stays about the same while
// the opacity drops: opaque at 0.45 gets alpha 115.
ImU32 fade(ImU32 colour, float factor) {
  const Premultiplied p = premultiply(colour);
  auto f = [factor](std::uint8_t v) { return byte_of(std::floor(v * double(factor) + 0.5)); };
  return unpremultiply({f(p.r), f(p.g), f(p.b), f(p.a)});
}

ImU32 mix(ImU32 a, ImU32 b, float t) {
  // clamp lets NaN through, and turning NaN into a byte is undefined, so it counts as 0 here.
  t = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
  // Halfway between opaque white and transparent, all four channels are 128, which converts back
  // to white at alpha 128 rather than to grey.
  const Premultiplied pa = premultiply(a), pb = premultiply(b);
  auto blend = [t](std::uint8_t x, std::uint8_t y) {
    return byte_of(std::round(double(x) + (double(y) - double(x)) * double(t)));
  };
  const std::uint8_t r = blend(pa.r, pb.r), g = blend(pa.g, pb.g), bl = blend(pa.b, pb.b), al = blend(pa.a, pb.a);
  // The blend is a premultiplied colour; taken back to straight form it keeps
  // its hue at any alpha (0 gives the transparent colour).
  return unpremultiply({r, g, bl, al});
}

ImU32 accent_at(float factor) { return fade(ACCENT, factor); }

TextStyleSpec text_style(TextStyle style) {
  switch (style) {
    case TextStyle::Small: return {12, false};
    case TextStyle::Body: return {15, false};
    case TextStyle::Button: return {15, false};
    case TextStyle::Heading: return {22, false};
    case TextStyle::Monospace: return {13.5f, true};
  }
  // Reached only by a value outside the enum, which gets the Body style.
  return {15, false};
}

// Sets only what differs from the style it is given. The vertical frame padding is a starting
// value: touch_tips_frame raises it once a touch has been seen.
void apply(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(8, 6);
  // ImGui's frame height is the font size plus twice this padding: 4.5 keeps
  // a Body-size button at the 24 point minimum height.
  style.FramePadding = ImVec2(10, kFramePaddingY);
  style.WindowPadding = ImVec2(14, 14);
  style.IndentSpacing = 20;
  style.WindowRounding = 10;
  style.ChildRounding = 10;
  style.PopupRounding = kMenuRounding;
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.TabRounding = 6;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 1;
  style.ChildBorderSize = 1;

  auto set = [&style](ImGuiCol idx, ImU32 c) { style.Colors[idx] = ImGui::ColorConvertU32ToFloat4(c); };
  set(ImGuiCol_Text, TEXT);
  set(ImGuiCol_TextDisabled, TEXT_FAINT);
  set(ImGuiCol_WindowBg, PANEL);
  set(ImGuiCol_ChildBg, TRANSPARENT);
  set(ImGuiCol_PopupBg, PANEL);
  set(ImGuiCol_Border, BORDER);
  set(ImGuiCol_BorderShadow, TRANSPARENT);
  set(ImGuiCol_FrameBg, SURFACE);
  set(ImGuiCol_FrameBgHovered, SURFACE_HOVER);
  set(ImGuiCol_FrameBgActive, accent_at(0.45f));
  set(ImGuiCol_TitleBg, PANEL);
  set(ImGuiCol_TitleBgActive, PANEL);
  set(ImGuiCol_TitleBgCollapsed, PANEL);
  set(ImGuiCol_MenuBarBg, PANEL);
  set(ImGuiCol_ScrollbarBg, FAINT_BG);
  set(ImGuiCol_CheckMark, ACCENT);
  set(ImGuiCol_SliderGrab, ACCENT);
  set(ImGuiCol_SliderGrabActive, ACCENT_HOVER);
  set(ImGuiCol_Button, SURFACE);
  set(ImGuiCol_ButtonHovered, SURFACE_HOVER);
  set(ImGuiCol_ButtonActive, accent_at(0.45f));
  set(ImGuiCol_Header, SURFACE_HOVER);
  set(ImGuiCol_HeaderHovered, SURFACE_HOVER);
  set(ImGuiCol_HeaderActive, accent_at(0.45f));
  set(ImGuiCol_Separator, BORDER);
  set(ImGuiCol_SeparatorHovered, ACCENT_153);
  set(ImGuiCol_SeparatorActive, ACCENT);
  set(ImGuiCol_ResizeGrip, TRANSPARENT);
  set(ImGuiCol_ResizeGripHovered, ACCENT_153);
  set(ImGuiCol_ResizeGripActive, ACCENT);
  set(ImGuiCol_Tab, SURFACE);
  set(ImGuiCol_TabHovered, SURFACE_HOVER);
  set(ImGuiCol_TabActive, accent_at(0.45f));
  set(ImGuiCol_TableHeaderBg, SURFACE);
  set(ImGuiCol_TableBorderStrong, BORDER);
  set(ImGuiCol_TableBorderLight, BORDER);
  set(ImGuiCol_TableRowBg, TRANSPARENT);
  set(ImGuiCol_TableRowBgAlt, TRANSPARENT);  // no striped rows
  set(ImGuiCol_TextSelectedBg, accent_at(0.35f));
  set(ImGuiCol_NavHighlight, ACCENT_HOVER);
  set(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 140));
}

void install(ImGuiContext* ctx) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The style and IO calls below act on the current context, so ctx is made current for them and
  // the caller's context is put back at the end.
  ImGui::SetCurrentContext(ctx);
  // Must come before apply: it writes the whole colour table and would overwrite the palette.
  // Colours that apply does not set keep these dark values.
  ImGui::StyleColorsDark();
  apply(ImGui::GetStyle());
  // ImGui's own zoom (Ctrl + wheel) stays off: zoom goes through UiScale.
  ImGui::GetIO().FontAllowUserScaling = false;
  add_icon_font();
  ImGui::SetCurrentContext(previous);
}

RichText caps(std::string_view text, float size, ImU32 colour) {
  return RichText{skelder::utf8::to_upper(text), size, colour, 1.0f, false, false};
}

namespace {

fonts::Family family_of(const RichText& t) {
  // Monospace wins when a text is also marked italic.
  return t.monospace ? fonts::Family::Monospace : t.italic ? fonts::Family::Italic : fonts::Family::Proportional;
}

}  // namespace

ImVec2 measure(const RichText& t) { return fonts::text_size(family_of(t), t.size, t.text, t.spacing); }

void label(const RichText& t) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 size = measure(t);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  // The layout advances even when the label is clipped; drawing and reporting are skipped in that
  // case.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return;
  fonts::draw_text(window->DrawList, family_of(t), t.size, bb.Min, t.colour, t.text, t.spacing);
  report_item(t.text);
}

// Breaks at newlines, then fills each line with as many words as fit. Blanks at the start of a
// line are dropped, but runs inside a line are kept. Each paragraph yields at least one line, so
// empty text gives one empty line and a final newline adds another.
std::vector<std::string> wrap_lines(std::string_view text, float width,
                                    const std::function<float(std::string_view)>& measure) {
  std::vector<std::string> lines;
  const auto fits = [&](std::string_view t) { return measure(t) <= width; };
  // The longest head of `word` that fits: up to its last separator where one
  // leaves a head that fits, else up to the last whole character that fits.
  const auto head = [&](std::string_view word) {
    std::size_t chars = 0, separator = 0;
    for (std::size_t i = 0; i < word.size();) {
      const std::size_t len = std::max<std::size_t>(skelder::utf8::sequence_length(word, i), 1);
      // Stops at the first head that is too wide, so `measure` is expected not to shrink as text
      // is added.
      if (!fits(word.substr(0, i + len))) break;
      i += len;
      chars = i;
      if (std::string_view("/\\:-_").find(word[i - 1]) != std::string_view::npos) separator = i;
    }
    if (separator > 0) return separator;
    if (chars > 0) return chars;
    // Not even one character fits. It is returned all the same, so that the caller's loop moves
    // forward.
    return std::max<std::size_t>(skelder::utf8::sequence_length(word, 0), 1);
  };
  std::size_t start = 0;
  // The comparison includes the end, so the empty paragraph after a final newline is visited too.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      const std::size_t blank = std::min(paragraph.find(' ', at), paragraph.size());
      std::string_view word = paragraph.substr(at, blank - at);
      at = blank + 1;
      if (line.empty() && word.empty()) continue;
      const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (fits(joined)) {
        line = joined;
        continue;
      }
      // The word moves to a fresh line whole and is cut only if it is too wide for that line as
      // well.
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      while (!fits(word)) {
        const std::size_t n = head(word);
        if (n >= word.size()) break;  // one character wider than the line
        lines.emplace_back(word.substr(0, n));
        word.remove_prefix(n);
      }
      // What remains of a cut word opens the next line, and later words can still join it.
      line = std::string(word);
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void wrapped_label(std::string_view text, float size, ImU32 colour, std::optional<float> wrap_width) {
  const fonts::Scoped font(fonts::Family::Proportional, size);
  // The floor of 1 keeps the width positive when the region has no room left.
  const float width = wrap_width.value_or(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  // Measured under the font pushed above, so the breaks match the text as it is drawn.
  const auto lines =
      wrap_lines(text, width, [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shown += '\n';
    shown += lines[i];
  }
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Reports the caller's text, without the line breaks added here.
  report_item(text);
}

// The card's height is known only after its contents have run, so they are drawn first into the
// upper channel and the panel then goes into the lower one. Merging puts the panel behind. When
// the window skips items, `contents` is not called at all.
Response card(const std::function<void()>& contents, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Response r;
  if (window->SkipItems) return r;
  ImDrawList* list = window->DrawList;
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  const ImVec2 origin = window->DC.CursorPos;
  const float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  constexpr float kMargin = 12, kBorder = 1;
  ImGui::SetCursorScreenPos(origin + ImVec2(kMargin + kBorder, kMargin + kBorder));
  ImGui::BeginGroup();
  // Margin and border take 13 points on each side, so a card 300 wide gives its items 274.
  ImGui::PushItemWidth(std::max(0.0f, w - 2 * (kMargin + kBorder)));
  if (contents) {
    const InnerRight inner(origin.x + w - kMargin - kBorder);
    contents();
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // EndGroup makes the group the last item, so this is the height of everything drawn inside.
  const float inner_h = ImGui::GetItemRectSize().y;
  const ImRect bb(origin, origin + ImVec2(w, inner_h + 2 * (kMargin + kBorder)));
  splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(bb.Min, bb.Max, PANEL, 10);
  list->AddRect(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f), BORDER, 10, 0, 1);
  splitter.Merge(list);
  // Going back to the origin lets the card be submitted as one item with its full size, margins
  // included. It is then the last item, which the hover test below relies on.
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(bb.GetSize());
  ImGui::ItemAdd(bb, 0);
  r.min = bb.Min;
  r.max = bb.Max;
  r.hovered = ImGui::IsItemHovered();
  return r;
}

}  // namespace brivane::gui::theme
