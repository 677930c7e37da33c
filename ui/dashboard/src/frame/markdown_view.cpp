// A markdown document drawn with the dashboard's faces: words flow over the
// available width, each run in its own face and colour; links open through
// the platform.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/markdown.hpp"

namespace brivane::dashboard::frame {
namespace {

namespace theme = gui::theme;
namespace md = ui::markdown;
using gui::fonts::Family;

constexpr float kBodySize = 14;
constexpr float kCodeSize = 13;
constexpr float kIndent = 18;
constexpr float kBlockGap = 8;
constexpr ImU32 kCodeFill = theme::EXTREME_BG;

// Levels from 4 on share size 15, still just above body text.
float heading_size(int level) {
  switch (level) {
    case 1:
      return 22;
    case 2:
      return 18;
    case 3:
      return 16;
    default:
      return 15;
  }
}

// Code wins over emphasis when a run has both, so it stays monospaced. Strong is not a face here;
// word() handles it.
Family family_of(std::uint8_t style) {
  if ((style & md::kCode) != 0) return Family::Monospace;
  if ((style & md::kEmphasis) != 0) return Family::Italic;
  return Family::Proportional;
}

// Lays out and draws runs from (x0, y0) within `width`; gives the height used.
class Flow {
 public:
  // The right edge lies at least 1 point past the left, even for a zero or negative width. Line
  // height comes from the proportional face at the flow's size, so all lines are equally high
  // whatever faces they hold.
  Flow(ImDrawList* list, float x0, float y0, float width, float size, ImU32 colour)
      : list_(list), x0_(x0), right_(x0 + std::max(width, 1.0f)), x_(x0), y_(y0), y0_(y0), size_(size),
        colour_(colour), line_(gui::fonts::text_size(Family::Proportional, size, "Ag").y) {}

  void runs(const std::vector<md::Span>& spans) {
    for (const auto& span : spans) run(span);
  }

  // Counts the line being written, so a flow without any words is still one line high, and one
  // with two breaks is three.
  float height() const { return y_ + line_ - y0_; }

 private:
  void newline() {
    x_ = x0_;
    y_ += line_;
  }

  void run(const md::Span& span) {
    // A span holding just a newline is a forced break. Other text is cut into words with their
    // trailing spaces: "see the log" becomes "see ", "the " and "log".
    if (span.text == "\n") {
      newline();
      return;
    }
    const std::string_view text = span.text;
    std::size_t at = 0;
    while (at < text.size()) {
      // A word and the spaces after it.
      std::size_t end = text.find(' ', at);
      if (end == std::string_view::npos) end = text.size();
      while (end < text.size() && text[end] == ' ') ++end;
      word(text.substr(at, end - at), span);
      at = end;
    }
  }

  void word(std::string_view w, const md::Span& span) {
    const Family family = family_of(span.style);
    const float size = (span.style & md::kCode) != 0 ? size_ - 1 : size_;
    ImVec2 extent = gui::fonts::text_size(family, size, w);
    // Wraps only when something already stands on the line. A word wider than the whole width
    // therefore runs past the edge instead of breaking lines forever.
    if (x_ > x0_ && x_ + extent.x > right_) {
      newline();
      const std::size_t first = w.find_first_not_of(' ');
      // A piece made of spaces alone is dropped at a break, so the new line starts flush left.
      if (first == std::string_view::npos) return;
      w.remove_prefix(first);
      extent = gui::fonts::text_size(family, size, w);
    }
    // Centres the word in the line, which matters for code, set one size smaller than its
    // surroundings.
    const ImVec2 at(x_, y_ + (line_ - extent.y) / 2);
    ImU32 colour = colour_;
    // Later tests override earlier ones, so a strong link takes the link colour.
    if ((span.style & md::kStrong) != 0) colour = theme::WHITE;
    if ((span.style & md::kLink) != 0) colour = theme::kHyperlink;
    if ((span.style & md::kCode) != 0) {
      std::string_view trimmed = w;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      // The fill is measured without trailing spaces, or it would stretch into the gap before the
      // next word.
      const float tw = gui::fonts::text_size(family, size, trimmed).x;
      list_->AddRectFilled(ImVec2(at.x - 2, y_ + 1), ImVec2(at.x + tw + 2, y_ + line_ - 1), kCodeFill, 3);
    }
    gui::fonts::draw_text(list_, family, size, at, colour, w);
    // Strong text is drawn twice, half a point apart.
    if ((span.style & md::kStrong) != 0) gui::fonts::draw_text(list_, family, size, at + ImVec2(0.5f, 0), colour, w);
    if ((span.style & md::kStruck) != 0) {
      list_->AddLine(ImVec2(at.x, at.y + extent.y / 2), ImVec2(at.x + extent.x, at.y + extent.y / 2), colour);
    }
    // Each word of a link becomes its own clickable item, which lets a link wrap over several
    // lines.
    if ((span.style & md::kLink) != 0 && !span.href.empty()) link(w, span.href, ImRect(at, at + extent), colour);
    x_ += extent.x;
  }

  void link(std::string_view w, const std::string& href, const ImRect& rect, ImU32 colour) {
    // The position is mixed into the id because the same word may occur more than once among a
    // block's links.
    const ImGuiID id = ImGui::GetID(w.data(), w.data() + w.size()) ^ static_cast<ImGuiID>(rect.Min.y * 131 + rect.Min.x);
    // ItemAdd is false when the word is clipped away, and there is then nothing to hover or click.
    if (!ImGui::ItemAdd(rect, id)) return;
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    if (hovered) list_->AddLine(ImVec2(rect.Min.x, rect.Max.y), rect.Max, colour);
    theme::hand_cursor_if(hovered);
    // A link is words within running text, at the text's own line height:
    // not reported as a control, so the touch-size rule leaves it out
    // (touch-target guidance exempts inline links, whose size the text's
    // line sets).
    gui::report_item(w, (hovered ? gui::kItemHovered : 0) | (clicked ? gui::kItemClicked : 0));
    if (clicked) gui::platform().open_url(href);
  }

  ImDrawList* list_;
  // x_ and y_ are the pen, x0_ and right_ the line's limits; y0_ is kept for height().
  float x0_, right_, x_, y_, y0_, size_;
  ImU32 colour_;
  float line_;
};

// Takes a block's place at the cursor: `height` points over the full width,
// an item that carries the block's text.
void take(ImVec2 origin, float width, float height, std::string_view text = {}) {
  // Drawing straight to the draw list does not move ImGui's cursor. The dummy claims the space, so
  // that the next block starts below and the window knows its scroll range.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
  if (!text.empty()) gui::report_item(text);
}

// Goes over the text twice with the same line splitting: first to count and measure, then to draw,
// since the fill must be in the list before the text it lies under.
void code_block(ImDrawList* list, const std::string& code, ImVec2 origin, float width) {
  constexpr float kPad = 8;
  std::string_view text = code;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const float line = gui::fonts::text_size(Family::Monospace, kCodeSize, "Ag").y;
  std::size_t lines = 1;
  float widest = 0;
  for (std::size_t at = 0; at <= text.size();) {
    // A missing newline gives npos, which min() turns into the end of the text. Empty code still
    // passes through once and counts as one line.
    std::size_t end = std::min(text.find('\n', at), text.size());
    widest = std::max(widest, gui::fonts::text_size(Family::Monospace, kCodeSize, text.substr(at, end - at)).x);
    if (end >= text.size()) break;
    ++lines;
    at = end + 1;
  }
  // Code is not wrapped: the box grows to the widest line plus padding on both sides, and that
  // full width is claimed below so the window can scroll sideways.
  const float w = std::max(width, widest + 2 * kPad);
  const float h = static_cast<float>(lines) * line + 2 * kPad;
  list->AddRectFilled(origin, origin + ImVec2(w, h), kCodeFill, 6);
  float y = origin.y + kPad;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    gui::fonts::draw_text(list, Family::Monospace, kCodeSize, ImVec2(origin.x + kPad, y), theme::TEXT,
                          text.substr(at, end - at));
    y += line;
    if (end >= text.size()) break;
    at = end + 1;
  }
  take(origin, w, h, code);
}

void table_row(ImDrawList* list, const md::Block& b, ImVec2 origin, float width) {
  // At least one column, so a row without cells does not divide by zero.
  const std::size_t n = std::max<std::size_t>(b.cells.size(), 1);
  const float column = width / static_cast<float>(n);
  float height = 0;
  for (std::size_t i = 0; i < b.cells.size(); ++i) {
    // Each cell flows on its own within its column, less a gutter of 12 to the next one.
    Flow flow(list, origin.x + column * static_cast<float>(i), origin.y + 4, column - 12, kBodySize,
              b.header ? theme::TEXT_DIM : theme::TEXT);
    flow.runs(b.cells[i]);
    // The tallest cell sets the row's height; the 8 is 4 above the text and 4 below.
    height = std::max(height, flow.height() + 8);
  }
  list->AddLine(ImVec2(origin.x, origin.y + height), ImVec2(origin.x + width, origin.y + height), theme::BORDER);
  take(origin, width, height);
}

}  // namespace

// Draws the blocks one after another, each in the same steps: work out the indent, draw from the
// resulting origin, claim the height with take(), then add the quote bar and the gap.
void markdown_view(const md::Document& doc) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImDrawList* list = window->DrawList;
  const float full = ImGui::GetContentRegionAvail().x;
  int index = 0;
  for (const md::Block& b : doc.blocks) {
    // Separates the ids of equal link words in different blocks.
    ImGui::PushID(index++);
    const float quote = static_cast<float>(b.quote) * 14;
    // Quote and list nesting add up: one quote level and depth 2 give 14 + 36 = 50 points.
    const float indent = quote + static_cast<float>(b.depth) * kIndent;
    if (b.kind == md::BlockKind::Heading) ImGui::Dummy(ImVec2(0, 6));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 origin(start.x + indent, start.y);
    const float width = std::max(full - indent, 1.0f);
    switch (b.kind) {
      case md::BlockKind::Heading:
      case md::BlockKind::Paragraph: {
        const bool heading = b.kind == md::BlockKind::Heading;
        Flow flow(list, origin.x, origin.y, width, heading ? heading_size(b.level) : kBodySize, theme::TEXT);
        flow.runs(b.spans);
        take(origin, width, flow.height(), md::plain_text(b.spans));
        break;
      }
      case md::BlockKind::Item: {
        const std::string mark = b.ordered ? std::to_string(b.number) + "." : "\u2022";
        const float mark_w = gui::fonts::text_size(Family::Proportional, kBodySize, mark).x;
        // The marker hangs to the left, its right edge 6 points before the text, so wrapped lines
        // align with the first and longer numbers grow leftwards.
        gui::fonts::draw_text(list, Family::Proportional, kBodySize, ImVec2(origin.x - 6 - mark_w, origin.y),
                              theme::TEXT_DIM, mark);
        Flow flow(list, origin.x, origin.y, width, kBodySize, theme::TEXT);
        flow.runs(b.spans);
        take(origin, width, flow.height(), md::plain_text(b.spans));
        break;
      }
      case md::BlockKind::Code:
        code_block(list, b.code, origin, width);
        break;
      case md::BlockKind::Rule:
        list->AddLine(origin + ImVec2(0, 6), origin + ImVec2(width, 6), theme::BORDER);
        take(origin, width, 12);
        break;
      case md::BlockKind::Row:
        table_row(list, b, origin, width);
        break;
    }
    // Drawn after the block, when the cursor shows how far down it reached. Nested quotes still
    // get a single bar.
    if (b.quote > 0) {
      const ImVec2 end = ImGui::GetCursorScreenPos();
      list->AddLine(ImVec2(start.x + 4, start.y), ImVec2(start.x + 4, end.y), theme::BORDER, 2);
    }
    // Table rows and list items get no extra gap, so they read as one group.
    if (b.kind != md::BlockKind::Row && b.kind != md::BlockKind::Item) ImGui::Dummy(ImVec2(0, kBlockGap - 4));
    ImGui::PopID();
  }
}

}  // namespace brivane::dashboard::frame
