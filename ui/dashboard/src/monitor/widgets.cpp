/*
 * Holds the monitor's shared drawing pieces: error banners, download rows, the telemetry table and
 * the mark shown in place of telemetry. They draw at the current ImGui cursor and reserve their
 * own space, so callers simply stack them. Sizes that depend on text are measured first, or, for
 * banners, the background is painted after the contents through a second draw channel. Vertical
 * gaps go through space, which allows for ImGui's own item spacing.
 */
#include "brivane/dashboard/monitor/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/monitor/body_models.hpp"
#include "brivane/ui/monitor/telemetry.hpp"

namespace brivane::dashboard::monitor {
namespace {

namespace theme = gui::theme;
using gui::fonts::Family;

// #F35B63 at 22% opacity: premultiplied (53, 20, 22, 56).
constexpr ImU32 kBannerFill = theme::rgba(0xF35B63, 56);
// Used both to measure and to draw telemetry text; if the two sizes differed, row heights and
// centring would no longer fit the text.
constexpr float kBodySize = 15;

// The banners' frame: a 1-point #F35B63 stroke round a margin of 12 points
// across and 8 down, corner radius 8, as wide as the space; the contents
// are drawn in a group as wide as the inside.
void banner_frame(const std::function<void()>& contents) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  constexpr float kMarginX = 12, kMarginY = 8, kStroke = 1, kRadius = 8;
  ImDrawList* list = window->DrawList;
  ImDrawListSplitter splitter;
  // The banner's height is known only after its contents are drawn. They go to channel 1, the fill
  // and stroke follow on channel 0, and the merge puts channel 0 underneath.
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  const ImVec2 origin = window->DC.CursorPos;
  const float w = ImGui::GetContentRegionAvail().x;
  // Margin and stroke take 13 on each side, so a banner 300 wide leaves 274 for its contents.
  const float inner = std::max(w - 2 * (kMarginX + kStroke), 0.0f);
  ImGui::SetCursorScreenPos(origin + ImVec2(kMarginX + kStroke, kMarginY + kStroke));
  ImGui::BeginGroup();
  {
    // The contents see the inside as the whole space.
    const theme::InnerRight inside(window->DC.CursorPos.x + inner);
    contents();
  }
  ImGui::EndGroup();
  const float inner_h = ImGui::GetItemRectSize().y;
  // Contents 20 high give a banner 38 high: 9 for margin and stroke above, and 9 below.
  const ImRect bb(origin, origin + ImVec2(w, inner_h + 2 * (kMarginY + kStroke)));
  splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(bb.Min, bb.Max, kBannerFill, kRadius);
  list->AddRect(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f), theme::DANGER, kRadius, 0, kStroke);
  splitter.Merge(list);
  // Going back to the origin and adding the whole rectangle makes the banner count as one item, so
  // the next one starts below the frame and not below the text.
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(bb.GetSize());
  ImGui::ItemAdd(bb, 0);
  space(8);
}

// The height of a telemetry text wrapped to `width`.
float wrapped_height(std::string_view text, float width) {
  ImFont* font = gui::fonts::font(Family::Proportional, kBodySize);
  if (font == nullptr) return 0;
  // ImGui takes a wrap width of 0 as no wrapping at all, so the width is kept at 1 or more. cell
  // applies the same floor when it draws.
  return font->CalcTextSizeA(kBodySize, FLT_MAX, std::max(width, 1.0f), text.data(), text.data() + text.size()).y;
}

// One cell of the telemetry body: the text wrapped to the cell's width
// (a value wider than its column goes on to further lines), clipped to the
// cell, centred in its height.
void cell(std::string_view text, ImVec2 size, ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  // The space is reserved even when the cell is clipped, which keeps the columns and the scroll
  // height steady.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return;
  ImFont* font = gui::fonts::font(Family::Proportional, kBodySize);
  if (font == nullptr) return;
  const float h = wrapped_height(text, size.x);
  ImDrawList* list = window->DrawList;
  list->PushClipRect(bb.Min, bb.Max, true);
  // Text 18 high in a cell 36 high starts 9 below the top. The height comes from the same font,
  // size and wrap width as the drawing.
  list->AddText(font, kBodySize, ImVec2(bb.Min.x, bb.Min.y + (size.y - h) / 2), colour, text.data(),
                text.data() + text.size(), std::max(size.x, 1.0f));
  list->PopClipRect();
  gui::report_item(text);
}

}  // namespace

// Moves the cursor down by the given points in total. ImGui adds its item spacing after the dummy,
// so with a spacing of 4, space(10) makes a dummy 6 high; a request below the spacing still moves
// by the spacing.
void space(float points) { ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

void banner_text(std::string_view message) { theme::wrapped_label(message, kBodySize, theme::TEXT); }

void error_banner(std::string_view text) {
  banner_frame([&] { banner_text(text); });
}

// Puts three wrapped texts in one frame: the fixed message, the file's path and the error.
void config_error_frame(const records::ConfigLoadError& error) {
  banner_frame([&] {
    theme::wrapped_label("The config file couldn't be read. The defaults are in use.", kBodySize, theme::TEXT);
    theme::wrapped_label(error.path, kBodySize, theme::TEXT);
    theme::wrapped_label(error.error, kBodySize, theme::TEXT);
  });
}

void download_row(std::string_view label, std::uint64_t done, std::uint64_t total) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const theme::RichText left{std::string(label), 14, theme::TEXT};
  const theme::RichText right{ui::body_models::amounts({std::string(label), done, total}), 13, theme::TEXT_DIM};
  const ImVec2 ls = theme::measure(left), rs = theme::measure(right);
  const float w = ImGui::GetContentRegionAvail().x;
  const float h = std::max(ls.y, rs.y);
  const ImVec2 origin = window->DC.CursorPos;
  // The label at the left; the amounts laid out from the right end; both
  // centred in the row's height.
  ImGui::SetCursorScreenPos(origin + ImVec2(0, (h - ls.y) / 2));
  theme::label(left);
  ImGui::SetCursorScreenPos(origin + ImVec2(std::max(w - rs.x, 0.0f), (h - rs.y) / 2));
  theme::label(right);
  ImGui::SetCursorScreenPos(origin);
  // The labels were placed by hand, so the cursor returns to the origin and one dummy covers the
  // full row. Following items then depend on the row's size and not on whichever label came last.
  ImGui::Dummy(ImVec2(w, h));
}

// Draws one row per telemetry line, with the name column sized from the widest name. With no lines
// it draws nothing, not even the leading gap.
void telemetry_body(std::string_view /*key*/, const records::ActorStatusResponse& row) {
  const std::vector<ui::monitor::TelemetryLine> lines = ui::monitor::telemetry_lines(row);
  if (lines.empty()) return;
  space(6);
  float widest = 0;
  for (const auto& line : lines) {
    widest = std::max(widest, gui::fonts::text_size(Family::Proportional, kBodySize, line.name).x);
  }
  const auto columns = ui::monitor::telemetry_columns(ImGui::GetContentRegionAvail().x, widest);
  const float row_h = std::min(theme::kMinInteractHeight, 18.0f);
  // SameLine takes its gap from the horizontal item spacing, so this sets the distance between the
  // columns, and 4 between rows. It is pushed after space(6), which relies on the normal spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui::monitor::kTelemetryGap, 4));
  for (const auto& line : lines) {
    // A row grows to hold a value wrapped to its column.
    const float h =
        std::max({row_h, wrapped_height(line.name, columns.name), wrapped_height(line.value, columns.value)});
    // Both cells get the height of the taller one, so a value on several lines keeps its name
    // centred beside it.
    cell(line.name, ImVec2(columns.name, h), theme::TEXT_DIM);
    ImGui::SameLine();
    cell(line.value, ImVec2(columns.value, h), line.flagged ? theme::DANGER : theme::TEXT);
  }
  ImGui::PopStyleVar();
}

void no_telemetry(std::string_view key, const records::ActorStatusResponse& row, ImU32 accent) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Fills the rest of the area but is at least 48 high: 120.5 available gives 119, and 30 gives
  // 48.
  const ImVec2 size(avail.x, std::floor(std::max(avail.y - 1, 48.0f)));
  const std::string id = "##no_telemetry_" + std::string(key);
  theme::Placed p = theme::place(id, size, false);
  if (!p.visible) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 c = p.r.centre();
  // Names the drawn state for report_item. The rings have no text of their own, so they report a
  // fixed marker.
  std::string_view shown;
  switch (ui::monitor::card_mark(row)) {
    case ui::monitor::CardMark::Disabled: {
      shown = "Disabled";
      const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 15, shown);
      gui::fonts::draw_text(list, Family::Proportional, 15, c - ts * 0.5f, theme::TEXT_DIM, shown);
      break;
    }
    case ui::monitor::CardMark::Connected:
      shown = "##connected";
      theme::connected_ring(list, c);
      break;
    case ui::monitor::CardMark::Loading:
      shown = "##loading";
      theme::loading_ring(list, c, accent, ImGui::GetTime());
      // The loading ring depends on the time, so it needs a new frame about 30 times a second. The
      // other two marks ask for none.
      gui::platform().repaint_after(std::chrono::milliseconds(33));
      break;
  }
  gui::report_item(shown);
}

}  // namespace brivane::dashboard::monitor
