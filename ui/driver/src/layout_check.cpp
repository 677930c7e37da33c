#include "brivane/gui/layout_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

namespace brivane::gui {
namespace {

// Laid-out widths and ImGui's whole-point text positions differ by less.
constexpr float kTolerance = 1;

std::string format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// A text on one line, its start only when long.
std::string brief(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 72)) out += c == '\n' ? ' ' : c;
  if (text.size() > 72) out += "...";
  return out;
}

// The text's box leaves the clip on the low or the high side of one axis,
// other than along the edge of a scrolled viewport; with `whole`, only of
// a viewport that can show the box whole (no scrolling shows a control
// taller than its view).
bool cut_on(float box_min, float box_max, float clip_min, float clip_max, std::span<const ImRect> viewports,
            bool x_axis, bool whole = false) {
  auto scrolled_edge = [&](float edge, bool low) {
    return std::any_of(viewports.begin(), viewports.end(), [&](const ImRect& v) {
      const float at = x_axis ? (low ? v.Min.x : v.Max.x) : (low ? v.Min.y : v.Max.y);
      const float view = x_axis ? v.GetWidth() : v.GetHeight();
      return std::abs(at - edge) <= kTolerance && (!whole || box_max - box_min <= view + kTolerance);
    });
  };
  const bool low = box_min < clip_min - kTolerance && !scrolled_edge(clip_min, true);
  const bool high = box_max > clip_max + kTolerance && !scrolled_edge(clip_max, false);
  return low || high;
}

// The window at the root of a window's name ("page" of "page/##list").
std::string_view top_window_of(std::string_view window) { return window.substr(0, window.find('/')); }

float overlap(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

bool shown(const ItemDriver& d, const std::string& window) {
  const auto& ws = d.windows();
  return std::any_of(ws.begin(), ws.end(), [&](const RecordedWindow& w) { return w.name == window; });
}

bool in_tooltip(const ItemDriver& d, const std::string& window) {
  const auto& ws = d.windows();
  return std::any_of(ws.begin(), ws.end(), [&](const RecordedWindow& w) { return w.tooltip() && w.name == window; }) ||
         window.rfind("##Tooltip", 0) == 0;
}

bool visible(const RecordedItem& item) {
  return overlap(item.rect.Min.x, item.rect.Max.x, item.clip.Min.x, item.clip.Max.x) > 0 &&
         overlap(item.rect.Min.y, item.rect.Max.y, item.clip.Min.y, item.clip.Max.y) > 0;
}

// The hovered control: the smallest hovered item with an id outside the
// tooltips.
const RecordedItem* hovered_control(const ItemDriver& d) {
  const RecordedItem* best = nullptr;
  for (const auto& item : d.items()) {
    if (!item.hovered || item.id == 0 || in_tooltip(d, item.window) || !shown(d, item.window)) continue;
    const float area = item.rect.GetWidth() * item.rect.GetHeight();
    if (best == nullptr || area < best->rect.GetWidth() * best->rect.GetHeight()) best = &item;
  }
  return best;
}

void tooltip_faults(const ItemDriver& d, std::vector<std::string>& out) {
  const ImRect display(ImVec2(0, 0), d.display_size());
  const RecordedItem* hovered = hovered_control(d);
  for (const auto& w : d.windows()) {
    if (!w.tooltip()) continue;
    ImRect inside = display;
    inside.Expand(0.5f);
    if (!inside.Contains(w.rect))
      out.push_back(format("tooltip leaves the window: %s at %.1f,%.1f-%.1f,%.1f in %.0fx%.0f", w.name.c_str(),
                           w.rect.Min.x, w.rect.Min.y, w.rect.Max.x, w.rect.Max.y, display.Max.x, display.Max.y));
    if (hovered == nullptr) continue;
    const ImRect& h = hovered->rect;
    for (const auto& item : d.items()) {
      if (item.id == 0 || item.id == hovered->id || in_tooltip(d, item.window) || !visible(item) ||
          !shown(d, item.window))
        continue;
      const ImRect& r = item.rect;
      // Containers around the control, parts inside it and unnamed items
      // (scroll bars, child regions, panels) are no neighbours; nor is
      // anything much taller or shorter than the control, nor what lies in
      // another window (a menu's entry has the page beneath it, not beside).
      if (item.label.empty() || r.Contains(h) || h.Contains(r)) continue;
      if (top_window_of(item.window) != top_window_of(hovered->window)) continue;
      if (std::max(r.GetHeight(), h.GetHeight()) > 2.5f * std::min(r.GetHeight(), h.GetHeight())) continue;
      const float band = overlap(r.Min.y, r.Max.y, h.Min.y, h.Max.y);
      if (band <= 0.5f * std::min(r.GetHeight(), h.GetHeight())) continue;
      // Covered: the tooltip lies across the middle of the control, where
      // its label or icon is.
      const float middle = r.GetCenter().y;
      if (overlap(r.Min.x, r.Max.x, w.rect.Min.x, w.rect.Max.x) > 0.5f && w.rect.Min.y < middle &&
          w.rect.Max.y > middle)
        out.push_back(format("tooltip %s of \"%s\" covers its neighbour \"%s\" at %.1f,%.1f-%.1f,%.1f", w.name.c_str(),
                             hovered->label.c_str(), item.label.c_str(), r.Min.x, r.Min.y, r.Max.x, r.Max.y));
    }
  }
}

}  // namespace

std::vector<std::string> layout_faults(const ItemDriver& d, LayoutRules rules) {
  std::vector<std::string> out;
  std::vector<ImRect> cut_items;  // the items whose texts are cut
  for (const auto& t : rules.shortened_ok ? std::vector<ShortenedText>{} : d.shortened())
    out.push_back(format("shortened: \"%s\" (%.1f wide, room %.1f) in %s", brief(t.text).c_str(), t.width, t.room,
                         t.window.c_str()));
  for (const auto& t : d.texts()) {
    // Texts of windows that end up hidden (ImGui's unused fallback window,
    // a new window's unseen first frame) are not shown.
    if (t.editable || !shown(d, t.window)) continue;
    const bool x = cut_on(t.box.Min.x, t.box.Max.x, t.clip.Min.x, t.clip.Max.x, t.viewports_x, true);
    const bool y = cut_on(t.box.Min.y, t.box.Max.y, t.clip.Min.y, t.clip.Max.y, t.viewports_y, false);
    if (x || y) {
      if (t.item) cut_items.push_back(*t.item);
      out.push_back(format("cut: \"%s\" in %s: box %.1f,%.1f-%.1f,%.1f, clip %.1f,%.1f-%.1f,%.1f", brief(t.text).c_str(),
                           t.window.c_str(), t.box.Min.x, t.box.Min.y, t.box.Max.x, t.box.Max.y, t.clip.Min.x,
                           t.clip.Min.y, t.clip.Max.x, t.clip.Max.y));
      continue;
    }
    // Drawn past the item it belongs to, over whatever comes next.
    if (t.item && (t.box.Max.x > t.item->Max.x + kTolerance || t.box.Max.y > t.item->Max.y + kTolerance)) {
      out.push_back(format("wider than its item: \"%s\" in %s: box %.1f,%.1f-%.1f,%.1f, item %.1f,%.1f-%.1f,%.1f",
                           brief(t.text).c_str(), t.window.c_str(), t.box.Min.x, t.box.Min.y, t.box.Max.x,
                           t.box.Max.y, t.item->Min.x, t.item->Min.y, t.item->Max.x, t.item->Max.y));
      continue;
    }
    // A painted text (a control's is the control's) begun inside the room
    // the layout gave and running past its right end (a card's inner
    // edge), though the window still shows it.
    if (!t.item && t.box.Min.x < t.room_right && t.box.Max.x > t.room_right + kTolerance)
      out.push_back(format("past its room: \"%s\" in %s: box %.1f,%.1f-%.1f,%.1f, room ends at %.1f",
                           brief(t.text).c_str(), t.window.c_str(), t.box.Min.x, t.box.Min.y, t.box.Max.x,
                           t.box.Max.y, t.room_right));
  }
  // A named control begun inside its room and running past its right end,
  // though the window still shows it (a clipped one's text is cut). ImGui's
  // selectable rows reach half the item spacing into the margin.
  const float reach = ImGui::GetStyle().ItemSpacing.x / 2 + kTolerance;
  for (const auto& item : d.items()) {
    if (item.id == 0 || item.label.empty() || in_tooltip(d, item.window) || !shown(d, item.window) || !visible(item))
      continue;
    if (item.rect.Min.x < item.room_right && item.rect.Max.x > item.room_right + reach &&
        item.rect.Max.x <= item.clip.Max.x + kTolerance)
      out.push_back(format("control past its room: \"%s\" in %s: %.1f,%.1f-%.1f,%.1f, room ends at %.1f",
                           brief(item.label).c_str(), item.window.c_str(), item.rect.Min.x, item.rect.Min.y,
                           item.rect.Max.x, item.rect.Max.y, item.room_right));
  }
  // A control whole inside its window's clip (its row, panel or the
  // screen), other than scrolled partly out of view of a window that can
  // show it whole (one whose text is cut is named once, above); and on a
  // touch screen at least a touch target tall.
  for (const auto& item : d.items()) {
    if (!item.control || item.id == 0 || in_tooltip(d, item.window) || !shown(d, item.window) || !visible(item))
      continue;
    const ImRect& r = item.rect;
    const ImRect& c = item.clip;
    const bool text_cut = std::any_of(cut_items.begin(), cut_items.end(), [&](const ImRect& i) {
      return i.Min.x == r.Min.x && i.Min.y == r.Min.y && i.Max.x == r.Max.x && i.Max.y == r.Max.y;
    });
    if (text_cut) continue;
    if (cut_on(r.Min.x, r.Max.x, c.Min.x, c.Max.x, item.viewports_x, true, true) ||
        cut_on(r.Min.y, r.Max.y, c.Min.y, c.Max.y, item.viewports_y, false, true))
      out.push_back(format("control cut: \"%s\" in %s: %.1f,%.1f-%.1f,%.1f, clip %.1f,%.1f-%.1f,%.1f",
                           brief(item.label).c_str(), item.window.c_str(), r.Min.x, r.Min.y, r.Max.x, r.Max.y, c.Min.x,
                           c.Min.y, c.Max.x, c.Max.y));
    else if (rules.touch_target > 0 && r.GetHeight() < rules.touch_target)
      out.push_back(format("control under touch size: \"%s\" in %s: %.1f tall, least %.1f", brief(item.label).c_str(),
                           item.window.c_str(), r.GetHeight(), rules.touch_target));
  }
  // Menus, popups and dialogs stay on the display (tooltips: below).
  const ImRect display(ImVec2(0, 0), d.display_size());
  for (const auto& w : d.windows()) {
    if (w.tooltip() || (w.flags & ImGuiWindowFlags_ChildWindow) != 0) continue;
    ImRect inside = display;
    inside.Expand(0.5f);
    if (!inside.Contains(w.rect))
      out.push_back(format("window leaves the display: %s at %.1f,%.1f-%.1f,%.1f in %.0fx%.0f", w.name.c_str(),
                           w.rect.Min.x, w.rect.Min.y, w.rect.Max.x, w.rect.Max.y, display.Max.x, display.Max.y));
  }
  // A dialog sized to its contents fits the display whole.
  constexpr int kFitted = ImGuiWindowFlags_Modal | ImGuiWindowFlags_AlwaysAutoResize;
  for (const auto& w : d.windows()) {
    if ((w.flags & kFitted) == kFitted && w.scroll_max_y > kTolerance)
      out.push_back(format("dialog scrolls: %s, its contents %.1f taller than its view at %.1f,%.1f-%.1f,%.1f in "
                           "%.0fx%.0f",
                           w.name.c_str(), w.scroll_max_y, w.rect.Min.x, w.rect.Min.y, w.rect.Max.x, w.rect.Max.y,
                           display.Max.x, display.Max.y));
  }
  tooltip_faults(d, out);
  return out;
}

}  // namespace brivane::gui
