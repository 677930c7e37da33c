/*
 * Draws the log page: a row of controls with an event count, the filter popup, and the scrolling
 * list of entries. log_page draws the controls first, so a clear or a filter change already shows
 * in the list of the same frame. The list is a three-column grid, or a wrapped flow in the narrow
 * layout; both take their entries from log::shown_entries and their texts from log::log_cells.
 * Sizes known only after drawing, such as the popup's width or the height of its groups, are read
 * back on the next frame.
 */
#include "brivane/dashboard/log/log.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/log/filter.hpp"
#include "brivane/ui/log/view.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;
namespace log = ui::log;

constexpr float kPhoneHeight = 44;
constexpr float kSeparatorSpace = 6;
constexpr float kGroupGap = 4;
constexpr float kKindIndent = 16;
constexpr float kCellGap = 12;
constexpr float kRowGap = 1;
constexpr float kEntryGap = 4;
// The groups' scroll area gets at least this height, even where the screen has less room below it.
constexpr float kPopupMinScroll = 80;
constexpr float kPopupScreenMargin = 8;
// Shared by Begin and FindWindowByName; the popup's last width is found only while both use the
// same name.
constexpr const char* kPopupName = "##log_filter_popup";

// A text without a colour of its own takes the theme's text colour.
theme::RichText rich(const log::CellText& t) {
  return theme::RichText{t.text, log::kCellTextSize, t.colour ? theme::rgb(*t.colour) : theme::TEXT};
}

bool checkbox(const char* label, bool& value, bool strong) {
  if (strong) ImGui::PushStyleColor(ImGuiCol_Text, theme::WHITE);
  const bool changed = theme::checkbox(label, value);
  if (strong) ImGui::PopStyleColor();
  return changed;
}

// A separator line in the middle of a `kSeparatorSpace` gap: across the
// row when `vertical`, else along it over `length`.
void separator(bool vertical, float length) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = vertical ? ImVec2(kSeparatorSpace, length) : ImVec2(length, kSeparatorSpace);
  ImGui::Dummy(size);
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Rounded down to a whole point plus a half, so the thin line falls on one row of pixels: a gap
  // starting at 100 puts it at 103.5.
  const float mid = std::floor((vertical ? at.x : at.y) + kSeparatorSpace / 2) + 0.5f;
  if (vertical) {
    list->AddLine(ImVec2(mid, at.y), ImVec2(mid, at.y + length), colour);
  } else {
    list->AddLine(ImVec2(at.x, mid), ImVec2(at.x + length, mid), colour);
  }
}

// The popup's boxes: "All", then each group and its kinds.
void filter_boxes(ui::BrivaneApp& app) {
  bool all = log::all_on(app.log_kinds);
  // Written straight to the app's kinds, before filter_map reads them below, so all the boxes
  // follow in the same frame.
  if (checkbox("All", all, false)) log::set_all(app.log_kinds, all);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The child region needs its width before its boxes are drawn, so the labels are measured first.
  // Kinds that group_rows leaves out are measured too, which keeps the width steady.
  float widest = 0;
  for (const ui::LogGroup& group : ui::log_groups()) {
    widest = std::max(widest, ImGui::CalcTextSize(std::string(group.name).c_str()).x);
    for (std::string_view kind : group.kinds)
      widest = std::max(widest, kKindIndent + ImGui::CalcTextSize(std::string(kind).c_str()).x);
  }
  // Room for the scrollbar is always included, so it covers no label when it appears.
  const float width = widest + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + style.ScrollbarSize;
  separator(false, width);

  // As tall as the groups, but no lower than the screen allows.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Storage and id are taken before BeginChild; inside the child, ImGui would give the child's
  // own.
  const ImGuiID content_id = ImGui::GetID("##groups_height");
  const float room = ImGui::GetIO().DisplaySize.y - ImGui::GetCursorScreenPos().y - kPopupScreenMargin -
                     style.WindowPadding.y;
  const float max_height = std::max(room, kPopupMinScroll);
  // The height the groups took on the last frame, or the full allowance on the first. With 444
  // points allowed, groups of 300 get 300, and groups of 700 get 444 and scroll.
  const float content = storage->GetFloat(content_id, max_height);
  ImGui::BeginChild("##groups", ImVec2(width, std::min(content, max_height)), false);
  // The boxes edit this map; the app's kinds are rewritten from it only after a change.
  ui::LogFilter filter = log::filter_map(app.log_kinds);
  bool changed = false;
  const auto groups = ui::log_groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const ui::LogGroup& group = groups[g];
    if (g > 0) ImGui::Dummy(ImVec2(0, kGroupGap));
    const std::string name(group.name);
    bool ticked = ui::group_ticked(filter, group);
    if (checkbox(name.c_str(), ticked, true)) {
      // Applied before group_rows is asked, so the rows under the group already follow the press.
      ui::set_group(filter, group, ticked);
      changed = true;
    }
    ImGui::Indent(kKindIndent);
    for (std::string_view kind : ui::group_rows(filter, group)) {
      const std::string label(kind);
      // at() throws for an unknown key, so each kind that group_rows returns must be in the filter
      // map.
      bool& shown = filter.at(label);
      // The |= calls checkbox every time. A short-circuiting || would leave the remaining boxes
      // undrawn on the frame of a change.
      changed |= checkbox(label.c_str(), shown, false);
    }
    ImGui::Unindent(kKindIndent);
  }
  // The cursor's position includes the scroll offset, so this is the whole content's height even
  // when scrolled; the spacing ImGui adds after the last item is taken off.
  const float used = ImGui::GetCursorPosY() - style.ItemSpacing.y;
  ImGui::EndChild();
  storage->SetFloat(content_id, used);
  if (changed) {
    // Kinds outside the filter are kept as they are.
    std::erase_if(app.log_kinds, [](const std::string& k) { return ui::all_log_kinds().contains(k); });
    // Only ticked kinds are put back; the erase above is what drops the unticked ones.
    app.log_kinds.merge(log::kinds_on(filter));
  }
}

// The popup is an ordinary ImGui window, not one on ImGui's popup stack, so its open flag, its
// place in front and its closing on an outside press are handled here.
void filter_popup(ui::BrivaneApp& app, const ImRect& button) {
  ImRect area;
  if (app.log_filter_open) {
    // At the button's lower-left corner, moved left where its width of the
    // last frame would leave the display.
    const ImGuiWindow* last = ImGui::FindWindowByName(kPopupName);
    const float right = ImGui::GetIO().DisplaySize.x - kPopupScreenMargin;
    float x = button.Min.x;
    // On a display 400 wide the right limit is 392: a popup of width 200 at 250 would reach 450,
    // so it moves to 192. Before the window first exists there is no width, and it stays at the
    // button.
    if (last != nullptr && x + last->Size.x > right) x = std::max(kPopupScreenMargin, right - last->Size.x);
    ImGui::SetNextWindowPos(ImVec2(x, button.Max.y));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
    ImGui::Begin(kPopupName, nullptr, kFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    filter_boxes(app);
    area = ImGui::GetCurrentWindow()->Rect();
    ImGui::End();
  }
  if (!app.log_filter_open) return;
  const ImGuiIO& io = ImGui::GetIO();
  const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                       ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
  // A press on the button is left out because the button's own click toggles the flag; closing
  // here as well would handle the press twice.
  if (clicked && !area.Contains(io.MousePos) && !button.Contains(io.MousePos)) app.log_filter_open = false;
}

}  // namespace

void log_top_row(ui::BrivaneApp& app) {
  // In the wide layout 0 sets no minimum, and the controls keep their own height.
  const float height = app.narrow ? kPhoneHeight : 0;
  theme::Button clear = theme::plain_button("Clear");
  clear.min_size.y = height;
  // Clears before the count is made, so the count is right in the same frame.
  if (theme::show(clear).clicked) app.log.clear();

  ImGui::SameLine();
  theme::checkbox("Auto-scroll", app.log_auto_scroll, height);

  ImGui::SameLine();
  separator(true, std::max(height, ImGui::GetFrameHeight()));
  ImGui::SameLine();

  theme::Button filters = theme::plain_button(log::filter_button_text(app.log_kinds));
  filters.min_size.y = height;
  filters.open = app.log_filter_open;
  const theme::Response r = theme::show(filters);
  gui::report_menu_opener();
  if (r.clicked) app.log_filter_open = !app.log_filter_open;

  const theme::RichText count{log::events_text(app.log.size()), theme::text_style(theme::TextStyle::Body).size_pt,
                              theme::TEXT};
  const float width = theme::measure(count).x;
  ImGui::SameLine();
  // At the row's right end; on a line of its own under the row where the
  // row has no room left for it (a small phone).
  const float right = ImGui::GetWindowContentRegionMax().x - width;
  // `right` is where the count must start to end flush. With a content edge at 360 and a count 90
  // wide that is 270: a cursor at 250 leaves it beside the controls, one at 300 sends it to the
  // next line.
  const bool beside = right >= ImGui::GetCursorPosX();
  if (!beside) ImGui::NewLine();
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  const float row = beside ? std::max(height, ImGui::GetFrameHeight()) : 0;
  // Centres the count on the row: in a row of 44, a text 16 high moves down 14. On its own line
  // `row` is 0 and the count does not move.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (row - theme::measure(count).y) / 2));
  theme::label(count);

  // Comes after the button's toggle, so the popup opens or closes in the frame of the click.
  filter_popup(app, ImRect(r.min, r.max));
}

void render_log_grid(const ui::BrivaneApp& app) {
  // Rows are as tall as their texts' lines, so the entries out of view are
  // skipped without measuring their long texts. The texts' column takes the
  // widest text drawn since the list was last empty.
  const float line = theme::measure(theme::RichText{"", log::kCellTextSize}).y;
  // A text has one line more than it has newlines: "a\nb" counts 2, an empty text 1.
  const auto lines = [](const std::string& t) { return 1 + static_cast<float>(std::ranges::count(t, '\n')); };
  const auto width_of = [](const std::string& t) {
    return theme::measure(theme::RichText{t, log::kCellTextSize}).x;
  };
  const std::vector<std::size_t> shown = log::shown_entries(app.log, app.log_kinds);
  // Measured over every shown entry, in view or not, so these two columns do not shift while
  // scrolling.
  std::array<float, 2> widths{};
  for (std::size_t i : shown) {
    const ui::LogEntry& e = app.log[i];
    widths[0] = std::max({widths[0], width_of(log::time_of_day(e.time)), width_of(e.kind)});
    widths[1] = std::max({widths[1], width_of(e.name), width_of(e.card)});
  }
  ImGui::PushID("log_grid");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID text_width_id = ImGui::GetID("text_width");
  float text_width = app.log.empty() ? 0 : storage->GetFloat(text_width_id, 0);
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Widths of 60 and 100 put the columns at 0, 72 and 184 from the origin.
  const std::array<float, 3> column{origin.x, origin.x + widths[0] + kCellGap,
                                    origin.x + widths[0] + widths[1] + 2 * kCellGap};
  float y = origin.y;
  for (std::size_t i : shown) {
    const ui::LogEntry& e = app.log[i];
    // Each entry fills two rows, and the cell with the most lines sets a row's height. The fields
    // stand in the order of the cells drawn below.
    const std::array<float, 2> rows{line * std::max({lines(e.time), lines(e.name), lines(e.text)}),
                                    line * std::max({lines(e.kind), lines(e.card), lines(e.json)})};
    const float bottom = y + rows[0] + kRowGap + rows[1] + kRowGap + kEntryGap + kRowGap;
    if (y < clip.Max.y && bottom > clip.Min.y) {
      const auto cells = log::log_cells(e);
      float row_y = y;
      for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
          ImGui::SetCursorScreenPos(ImVec2(column[c], row_y));
          theme::label(rich(cells[r][c]));
        }
        // The last item drawn is the third column's label, so this is the text's width.
        text_width = std::max(text_width, ImGui::GetItemRectSize().x);
        row_y += rows[r] + kRowGap;
      }
    }
    y = bottom;
  }
  storage->SetFloat(text_width_id, text_width);
  ImGui::SetCursorScreenPos(origin);
  // One item from the origin over the whole grid gives the child its scroll range, skipped entries
  // included. The gap after the last entry's end is taken off.
  ImGui::Dummy(ImVec2(column[2] - origin.x + text_width, std::max(0.0f, y - origin.y - kRowGap)));
  ImGui::PopID();
}

// Heights depend on the wrapping, so every shown entry is measured and laid out, in view or not.
void render_log_wrapped(const ui::BrivaneApp& app) {
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + ImGui::GetContentRegionAvail().x;
  float y = ImGui::GetCursorScreenPos().y;
  for (std::size_t i : log::shown_entries(app.log, app.log_kinds)) {
    for (const log::Cell& cell : log::log_cells(app.log[i])) {
      float x = left;
      float line = 0;
      for (const log::CellText& t : cell) {
        const theme::RichText text = rich(t);
        const ImVec2 size = theme::measure(text);
        // In a width of 300, texts of 120 and 150 fill the line up to 282, and a third of 80
        // starts a new one. The x > left test keeps the first text of a line from leaving an empty
        // line behind.
        if (x > left && x + size.x > right) {
          x = left;
          y += line + kRowGap;
          line = 0;
        }
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (size.x <= right - left) {
          theme::label(text);
          line = std::max(line, size.y);
          x += size.x + kCellGap;
        } else {
          // Too wide for a line of its own: wrapped inside the width.
          theme::wrapped_label(text.text, text.size, text.colour, right - left);
          // The wrapped height is known only after drawing, so y comes from the item's real
          // bottom. With `line` at 0, the step after the cell adds nothing more.
          y = ImGui::GetItemRectMax().y + kRowGap;
          x = left;
          line = 0;
          continue;
        }
      }
      if (line > 0) y += line + kRowGap;
    }
    y += kEntryGap;
  }
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  // Moving the cursor alone does not extend the content; an empty item at the end does.
  ImGui::Dummy(ImVec2(0, 0));
}

void log_page(ui::BrivaneApp& app) {
  log_top_row(app);
  // Wrapped texts stay within the width, so only the grid needs to scroll sideways.
  const ImGuiWindowFlags flags = app.narrow ? ImGuiWindowFlags_None : ImGuiWindowFlags_HorizontalScrollbar;
  ImGui::BeginChild("##log_list", ImVec2(0, 0), false, flags);
  if (app.narrow) {
    render_log_wrapped(app);
  } else {
    render_log_grid(app);
  }
  if (app.log_auto_scroll) {
    // The scroll range follows the content one frame late: when new entries
    // push the bottom down, draw once more so they come into view.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken from what this frame has drawn, because ImGui's own scroll maximum still belongs to
    // the last frame's content. Content of 900 in a view of 400 gives a bottom of 500.
    const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    const float bottom = std::max(0.0f, content - window->InnerRect.GetHeight());
    ImGui::SetScrollY(bottom);
    // The half-point tolerance keeps a small rounding difference from asking for a repaint on
    // every frame.
    if (std::abs(window->Scroll.y - bottom) > 0.5f) gui::platform().repaint_after(std::chrono::milliseconds(0));
  }
  ImGui::EndChild();
}

}  // namespace brivane::dashboard
