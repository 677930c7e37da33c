/*
 * Measures and paints metric readings, and the cards and group headings around them. Text is
 * measured once into a Galley; a Reading combines galleys for value, unit and detail, with offsets
 * from the value's top left corner. fit() picks one value size for a set of metrics, and card()
 * draws a metric at that size, shrinking further only when a detail makes it too wide. Drawing
 * goes straight to the window's draw list, while area_item registers rectangles for hovering,
 * clicks and reporting.
 */
#include "brivane/dashboard/shots/reading.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/shots/values.hpp"
#include "skelder/utf8.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;

constexpr ImU32 kSimBlue = theme::rgb(0x9EC4FF);
using ui::kSimulatedTip;

}  // namespace

// The extent is measured with the same family, size and spacing that paint() uses, so changing one
// of them afterwards makes it stale. The colour has no effect on it.
Galley Galley::make(std::string_view text, float size, ImU32 colour, float spacing) {
  Galley g;
  g.text = std::string(text);
  g.size = size;
  g.spacing = spacing;
  g.colour = colour;
  g.extent = fonts::text_size(g.family, size, text, spacing);
  return g;
}

void Galley::paint(ImDrawList* list, ImVec2 at) const { paint(list, at, colour); }
void Galley::paint(ImDrawList* list, ImVec2 at, ImU32 c) const {
  fonts::draw_text(list, family, size, at, c, text, spacing);
}

Galley caps_galley(std::string_view text, float size, ImU32 colour) {
  return Galley::make(skelder::utf8::to_upper(text), size, colour, 0.6f);
}

ImVec2 to_im(const ui::Box& b) { return ImVec2(b.x0, b.y0); }
ImRect to_rect(const ui::Box& b) { return ImRect(b.x0, b.y0, b.x1, b.y1); }

// a is the value's text size, and unit size and gaps scale from it. A missing metric gets the
// faint colour and no unit.
Reading Reading::make(const ui::Metric& metric, std::string_view text, std::optional<std::string_view> detail,
                      float detail_size, float a, bool highlight) {
  Reading r;
  switch (metric.source) {
    case ui::MetricSource::Measured: r.colour = theme::TEXT; break;
    case ui::MetricSource::Simulated: r.colour = highlight ? theme::mix(theme::TEXT, kSimBlue, 0.35f) : theme::TEXT; break;
    case ui::MetricSource::Missing: r.colour = theme::TEXT_FAINT; break;
  }
  r.value = Galley::make(text, a, r.colour, -0.02f * a);
  const float vw = r.value.width(), vh = r.value.height();
  if (metric.source != ui::MetricSource::Missing && !metric.unit.empty()) {
    // The degree sign is drawn large and near the top, close to the digits, instead of low like
    // other units.
    if (metric.unit == "\u00b0") {
      r.unit = Galley::make(metric.unit, 0.7f * a, theme::TEXT_DIM);
      r.unit_at = ImVec2(vw + 0.03f * a, 0.03f * a);
    } else {
      const float u = std::max(0.36f * a, 12.0f);
      r.unit = Galley::make(metric.unit, u, theme::TEXT_DIM);
      // The unit's box ends 0.2 * (a - u) above the value's, to bring the smaller text near the
      // same baseline. With a = 50, u is 18 and the lift is 6.4; below a of about 33 the unit
      // stays at 12.
      r.unit_at = ImVec2(vw + 0.16f * a, vh - 0.2f * (a - u) - r.unit->height());
    }
  }
  if (detail) {
    r.detail = Galley::make(*detail, detail_size, theme::TEXT);
    // The detail follows the unit if there is one, otherwise the value.
    const float left = r.unit ? r.unit_at.x + r.unit->width() : vw;
    r.detail_at = ImVec2(left + 0.16f * a, vh - 0.2f * (a - detail_size) - r.detail->height());
  }
  return r;
}

// Offsets already include what lies to their left, so the width is the furthest right edge and not
// a sum.
float Reading::width(bool with_detail) const {
  float w = value.width();
  if (unit) w = std::max(w, unit_at.x + unit->width());
  if (with_detail && detail) w = std::max(w, detail_at.x + detail->width());
  return w;
}

void Reading::paint(ImDrawList* list, ImVec2 at) const {
  value.paint(list, at);
  if (unit) unit->paint(list, ImVec2(at.x + unit_at.x, at.y + unit_at.y));
  if (detail) detail->paint(list, ImVec2(at.x + detail_at.x, at.y + detail_at.y));
}

// Lowers the value size until the widest reading fits between the pads. Both sample and current
// value are measured, but not details. An empty set leaves the look unchanged.
ui::CardLook fit(ui::CardLook look, std::span<const ui::Metric> metrics, float width) {
  const float avail = width - 2 * look.pad;
  auto widest = [&](float s) {
    float w = 0;
    for (const auto& m : metrics) {
      w = std::max(w, Reading::make(m, m.sample, std::nullopt, 0, s, true).width(false));
      w = std::max(w, Reading::make(m, m.value, std::nullopt, 0, s, true).width(false));
    }
    return w;
  };
  const float w100 = widest(100);
  if (w100 > 0) {
    // A first guess by proportion: 250 wide at size 100 with 120 available gives 48. Units have a
    // minimum size, so width does not shrink in proportion, and the loop corrects the guess by
    // whole points, stopping at 8.
    float m = std::min(look.value, std::floor(100 * avail / w100));
    while (m > 8) {
      if (widest(m) > avail) {
        m -= 1;
      } else {
        break;
      }
    }
    look.value = m;
  }
  return look;
}

// Six outlines, each a point further out and fainter by the square of f. The fourth has f = 0.5,
// so its strength is 0.8 * 0.25 = 0.2 of the level.
void glow(ImDrawList* list, const ImRect& r, float rounding, float level) {
  if (level <= 0) return;
  for (int i = 0; i < 6; ++i) {
    const float f = 1 - i / 6.0f;
    const float grow = static_cast<float>(i);
    list->AddRect(ImVec2(r.Min.x - grow, r.Min.y - grow), ImVec2(r.Max.x + grow, r.Max.y + grow),
                  theme::fade(theme::ACCENT, level * 0.8f * f * f), rounding + grow, 0, 1);
  }
}

// Seven barely visible fills share the top edge and end lower each time, down to 75% of the
// height. The top strip gets all seven and the lowest just one, which makes a gradient.
void sheen(ImDrawList* list, const ImRect& r, float rounding) {
  for (int j = 1; j <= 7; ++j) {
    const float bottom = r.Min.y + 0.75f * r.GetHeight() * j / 7;
    list->AddRectFilled(r.Min, ImVec2(r.Max.x, bottom), IM_COL32(255, 255, 255, 1), rounding,
                        ImDrawFlags_RoundCornersTop);
  }
}

bool area_item(std::string_view label, const ImRect& r, bool clickable, bool* clicked, ImGuiButtonFlags flags) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  // A clipped item returns here without writing *clicked, so callers must initialise it. ItemAdd
  // doesn't move the layout cursor, so areas may overlap things already drawn.
  if (!ImGui::ItemAdd(r, id)) return false;
  bool hovered = false, held = false, pressed = false;
  if (clickable) {
    pressed = ImGui::ButtonBehavior(r, id, &hovered, &held, flags);
  } else {
    hovered = ImGui::IsItemHovered();
  }
  if (clickable) theme::hand_cursor_if(hovered);
  if (clicked != nullptr) *clicked = pressed;
  gui::report_item(label, (hovered ? gui::kItemHovered : 0) | (pressed ? gui::kItemClicked : 0) |
                              (clickable ? gui::kItemControl : 0));
  return hovered;
}

void card(const ImRect& r, const ui::Metric& metric, const ui::CardLook& look, float v) {
  // Grown by 6 on each side so that a card just out of view still shows its glow.
  if (!ImGui::IsRectVisible(ImVec2(r.Min.x - 6, r.Min.y - 6), ImVec2(r.Max.x + 6, r.Max.y + 6))) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float rounding = look.rounding;
  glow(list, r, rounding, v);
  list->AddRectFilled(r.Min, r.Max, theme::mix(theme::PANEL, theme::SURFACE, 0.35f + 0.65f * v), rounding);
  sheen(list, r, rounding);
  list->AddRect(r.Min, r.Max, theme::mix(theme::BORDER, theme::ACCENT, v), rounding, 0, 1 + v);
  const float pad = look.pad;
  // The metric's label after ## keeps the ids of different cards apart.
  const std::string card_label = "card##" + std::string(metric.label);
  const bool hovered = area_item(card_label, r);
  const Galley label = caps_galley(metric.label, look.label, theme::TEXT_DIM);
  const ImVec2 label_at(r.Min.x + pad, r.Min.y + 0.8f * pad);
  label.paint(list, label_at);
  const float label_bottom = label_at.y + label.height();
  const bool simulated = metric.source == ui::MetricSource::Simulated;
  if (simulated) {
    const Galley sim = Galley::make("SIM", 0.85f * look.label, kSimBlue);
    const ImVec2 size(sim.width() + 10, sim.height() + 4);
    const float right = r.Max.x - pad;
    // Centres the pill one point above the middle of the label's text size.
    const float top = label_bottom - (size.y + look.label) / 2 - 1;
    const ImRect pill(right - size.x, top, right, top + size.y);
    list->AddRectFilled(pill.Min, pill.Max, theme::fade(kSimBlue, 0.14f), 4);
    list->AddRect(pill.Min, pill.Max, theme::fade(kSimBlue, 0.45f), 4, 0, 1);
    sim.paint(list, ImVec2(pill.Min.x + 5, pill.Min.y + 2));
    area_item("SIM##" + std::string(metric.label), pill);
  }
  // The reading, shrunk to the card when a sign word makes it too wide.
  float g = look.value;
  float d = std::max(0.36f * g, 12.0f);
  Reading reading = Reading::make(metric, metric.value, metric.detail, d, g, true);
  if (metric.detail) {
    const float avail = r.GetWidth() - 2 * pad;
    // The detail shrinks first, by 0.5 down to 9; then the value loses a point and the detail
    // starts again from its normal size. From g = 30 and d = 12, d falls to 9 before trying g = 29
    // with d = 12. It ends when the reading fits or both are at their minimum, 9 and 8.
    while (reading.width() > avail && !(d <= 9 && g <= 8)) {
      if (d > 9) {
        d = std::max(d - 0.5f, 9.0f);
      } else {
        g = std::max(g - 1, 8.0f);
        d = std::max(0.36f * g, 12.0f);
      }
      reading = Reading::make(metric, metric.value, metric.detail, d, g, true);
    }
  }
  const float y = std::round((label_bottom + r.Max.y) / 2 - (reading.value.height() - 0.55f * g));
  const float x = r.Min.x + pad;
  // Drawing the value three times within k points thickens its strokes. k grows with the size: 0.5
  // at 28, 1 at 56.
  const float k = std::clamp(g / 56, 0.5f, 1.4f);
  reading.value.paint(list, ImVec2(x, y));
  reading.value.paint(list, ImVec2(x + k, y));
  reading.value.paint(list, ImVec2(x + k / 2, y));
  if (reading.unit) reading.unit->paint(list, ImVec2(x + reading.unit_at.x, y + reading.unit_at.y));
  if (reading.detail) reading.detail->paint(list, ImVec2(x + reading.detail_at.x, y + reading.detail_at.y));
  area_item(metric.value + "##value-" + std::string(metric.label),
            ImRect(x, y, x + reading.width(), y + reading.value.height()));
  if (simulated && hovered) {
    theme::text_tooltip(ImRect(x, y, x + reading.width(), y + reading.value.height()), kSimulatedTip);
  }
}

Galley group_title(std::string_view text, ImU32 colour) {
  return Galley::make(skelder::utf8::to_upper(text), 12.5f, colour, 1.5f);
}

void group_label(ImDrawList* list, const ImRect& area, std::string_view text, ImU32 colour) {
  const ImVec2 p = area.Min;
  list->AddRectFilled(ImVec2(p.x, p.y + 1), ImVec2(p.x + 3, p.y + 17), colour, 2);
  const Galley title = group_title(text, colour);
  title.paint(list, ImVec2(p.x + 11, p.y + 9 - title.height() / 2));
  // The rule starts 12 points after the title and is left out when the title reaches the edge.
  const float from = p.x + 11 + title.width() + 12;
  if (from < area.Max.x) list->AddLine(ImVec2(from, p.y + 9), ImVec2(area.Max.x, p.y + 9), theme::BORDER, 1);
}

// The colour is irrelevant to measuring, so 0 will do; 11 is the title's offset past the bar in
// group_label.
float group_label_width(std::string_view text) { return group_title(text, 0).width() + 11; }

}  // namespace brivane::dashboard::shots
