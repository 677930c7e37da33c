/*
 * Draws the cards view from a prepared CardsView and hands the clicks back for the caller to act
 * on. Before any drawing, settle_legend decides whether the legend shares the title's line,
 * measuring it with the same routine that later paints it. The resulting layout is relative to the
 * content, and render_shot_cards shifts it to the scrolled screen position before painting. One
 * set of bars feeds both the range bars and the stats card, whose rows line up with the bars where
 * there is room.
 */
#include "brivane/dashboard/shots/cards.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "brivane/dashboard/replay/card.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;

std::string lower(std::string_view t) {
  std::string out(t);
  // The cast to unsigned char matters: passing a negative char to tolower is undefined behaviour.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void this_shot_line(ImDrawList* list, float x, float y0, float y1) {
  // The wider dark line goes first and leaves an edge of 1 on each side, so the marker stands out
  // against a coloured band.
  list->AddLine(ImVec2(x, y0), ImVec2(x, y1), theme::EXTREME_BG, 3.5f);
  list->AddLine(ImVec2(x, y0), ImVec2(x, y1), theme::WARN, 1.5f);
}
// The ring is hollow and its inner edge has a radius of about 5, so an average dot of radius 4 at
// the same spot still shows inside it.
void median_ring(ImDrawList* list, ImVec2 c) { list->AddCircle(c, 6, theme::TEXT, 0, 2); }
void average_dot(ImDrawList* list, ImVec2 c) {
  list->AddCircleFilled(c, 4, theme::WARN);
  list->AddCircle(c, 4, theme::EXTREME_BG, 0, 1);
}
void band(ImDrawList* list, ImVec2 a, ImVec2 b, float rounding, ImU32 colour) {
  // The fill is translucent, so whatever lies beneath it still shows through.
  list->AddRectFilled(a, b, theme::fade(colour, 0.28f), rounding);
  list->AddRect(a, b, theme::fade(colour, 0.60f), rounding, 0, 1);
}

// A band from x(lo) to x(hi), at least 16 wide about its middle.
std::pair<float, float> widened(float a, float b) {
  // One shot, or several equal values, would give a band of no width. From 100 to 104 the middle
  // is 102 and the band becomes 94 to 110.
  if (b - a >= 16) return {a, b};
  const float mid = (a + b) / 2;
  return {mid - 8, mid + 8};
}

}  // namespace

// Sets the entries from right to left and returns the left edge of the last one. The position
// moves by the same amounts whether or not anything is painted, so a call with paint off measures
// the legend and may pass a null draw list.
float bars_legend(ImDrawList* list, float right, float y, std::span<const LegendEntry> devices, bool paint) {
  float x = right;
  auto text = [&](std::string_view t, ImU32 colour) {
    const Galley g = Galley::make(t, 11, colour);
    if (paint) g.paint(list, ImVec2(x - g.width(), y - g.height() / 2));
    x -= g.width();
  };
  text("this shot", theme::TEXT_FAINT);
  x -= 6;
  if (paint) this_shot_line(list, x - 1, y - 6, y + 6);
  // Each step takes off the width of the mark just drawn plus a gap of 16 to the next entry. The
  // mark widths here must match what is painted, or the measured width goes wrong.
  x -= 2 + 16;
  text("median", theme::TEXT_FAINT);
  x -= 6;
  if (paint) median_ring(list, ImVec2(x - 6, y));
  x -= 12 + 16;
  text("avg", theme::TEXT_FAINT);
  x -= 6;
  if (paint) average_dot(list, ImVec2(x - 4, y));
  x -= 8 + 16;
  text("range", theme::TEXT_FAINT);
  x -= 6;
  if (paint) band(list, ImVec2(x - 18, y - 4), ImVec2(x, y + 4), 4, theme::ACCENT);
  x -= 18 + 16;
  // No entry follows, so the last gap of 16 is given back and the result is the edge of the range
  // mark itself.
  if (devices.empty()) return x + 16;
  float left = x;
  // Walking backwards while moving left keeps the devices in their given order when read from left
  // to right.
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    text(it->name, theme::TEXT_DIM);
    x -= 5;
    if (paint) list->AddRectFilled(ImVec2(x - 8, y - 4), ImVec2(x, y + 4), it->colour, 2);
    // Remembers the edge of this swatch before the step to the next entry, so the result includes
    // no trailing gap.
    left = x - 8;
    x -= 20;
  }
  return left;
}

bool legend_place(float width, const std::optional<std::string>& title, std::span<const LegendEntry> devices) {
  if (!title) return false;
  // Measuring from a right edge of 0 gives a negative left edge, whose negation is the legend's
  // width. With a title of 150 and a legend of 260 the line needs 150 + 27 + 260 = 437: a width of
  // 430 sends the legend below, while 437 keeps it beside the title. Without a title no legend is
  // drawn, so there is nothing to move.
  const float legend = -bars_legend(nullptr, 0, 0, devices, false);
  return width < group_title(*title, 0).width() + 11 + 16 + legend;
}

void range_bars(const ui::BarsLayout& layout, const std::optional<ui::BarsTitle>& title,
                const std::array<ui::Bar, 3>& bars, std::span<const LegendEntry> devices, std::string_view placeholder) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImRect label = to_rect(layout.label);
  if (title) {
    const ImRect legend_row = to_rect(layout.legend);
    const float left = bars_legend(list, legend_row.Max.x, legend_row.Min.y + 9, devices);
    // Equal boxes mean that the legend shares the title's line, so the title must end 16 before
    // it. On a line of its own the legend takes nothing from the title.
    if (layout.legend == layout.label) label.Max.x = left - 16;
    group_label(list, label, title->text, theme::rgb(title->colour));
  } else {
    const Galley p = Galley::make(placeholder, 12, theme::TEXT_FAINT);
    p.paint(list, ImVec2(label.Max.x - p.width(), label.Min.y + 9 - p.height() / 2));
    // The placeholder is set against the right edge first, and the label gets what remains to its
    // left.
    label.Max.x = label.Max.x - p.width() - 16;
    group_label(list, label, "Set", theme::TEXT_FAINT);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const ui::Bar& bar = bars[k];
    const ImRect row = to_rect(layout.rows[k]);
    // Rows scrolled out of view are skipped together with their hover areas.
    if (!ImGui::IsRectVisible(row.Min, row.Max)) continue;
    const float x0 = row.Min.x, x1 = row.Max.x, yc = (row.Min.y + row.Max.y) / 2;
    const Galley name = caps_galley(ui::bar_name(bar.kind), 11, theme::TEXT_DIM);
    const Galley unit = Galley::make(bar.unit, 10, theme::TEXT_FAINT);
    const float pair_top = yc - (name.height() + unit.height()) / 2;
    name.paint(list, ImVec2(x0, pair_top));
    unit.paint(list, ImVec2(x0, pair_top + name.height()));
    const ImRect track(x0 + 106, yc - 7, x1, yc + 7);
    list->AddRectFilled(track.Min, track.Max, theme::WHITE_12, 7);
    if (bar.stats && bar.scale) {
      // Named copies: lambdas may not capture structured bindings everywhere.
      const double low = bar.scale->first, high = bar.scale->second;
      // The scale starts 36 inside the track, and xof ends it 36 before the right end. A band
      // widened by up to 8 at either end of the scale therefore stays within the track.
      const float E = x0 + 142;
      auto xof = [&](double v) {
        // With x0 = 0, x1 = 400 and a scale of 0 to 200, the usable run is 142 to 364. A value of
        // 150 gives p = 0.75 and lands at 308.5. Values outside the scale stop at its ends.
        double p = (v - low) / (high - low);
        // A scale of no length divides by zero, so every value goes to the middle. This comes
        // before the clamp, which would let a NaN through.
        if (!std::isfinite(p) || low >= high) p = 0.5;
        return E + static_cast<float>(std::clamp(p, 0.0, 1.0)) * (x1 - 36 - E);
      };
      const ui::Stats& s = *bar.stats;
      const auto [bl, br] = widened(xof(s.min), xof(s.max));
      if (bar.bands.empty()) {
        // Half of the smaller side gives fully rounded ends without asking for more than a short
        // band can hold.
        band(list, ImVec2(bl, track.Min.y), ImVec2(br, track.Max.y), std::min(br - bl, 14.0f) / 2, theme::ACCENT);
      } else {
        // The bands share the track's height of 14: two get 7 each. From seven on each keeps a
        // height of 2 rather than getting thinner.
        const float stripe = std::max(14.0f / bar.bands.size(), 2.0f);
        for (std::size_t j = 0; j < bar.bands.size(); ++j) {
          const auto& d = bar.bands[j];
          // A band without values leaves its stripe empty, so the others keep their places.
          if (!d.stats) continue;
          const auto [dl, dr] = widened(xof(d.stats->min), xof(d.stats->max));
          const float top = yc - 7 + j * stripe;
          band(list, ImVec2(dl, top), ImVec2(dr, top + stripe), std::min(stripe, dr - dl) / 2, theme::rgb(d.colour));
        }
      }
      if (bar.kind == ui::BarKind::Lateral) {
        // Half a pixel past a whole one puts a line of width 1 on a single pixel column, which
        // keeps it sharp.
        const float zx = std::round(xof(0)) + 0.5f;
        list->AddLine(ImVec2(zx, track.Min.y), ImVec2(zx, track.Max.y), theme::TEXT_FAINT, 1);
      }
      const Galley max_label = Galley::make(ui::format_bar(bar.kind, s.max, 0), 11, theme::TEXT_DIM);
      // The label sits just right of the band but is held 4 inside the track's end. The minimum
      // mirrors this on the left.
      max_label.paint(list, ImVec2(std::min(br + 6, x1 - 4 - max_label.width()), yc - max_label.height() / 2));
      // A single shot has the same minimum and maximum, so one label is enough.
      if (s.count > 1) {
        const Galley min_label = Galley::make(ui::format_bar(bar.kind, s.min, 0), 11, theme::TEXT_DIM);
        min_label.paint(list, ImVec2(std::max(x0 + 106 + 4, bl - 6 - min_label.width()), yc - min_label.height() / 2));
      }
      median_ring(list, ImVec2(xof(s.median), yc));
      average_dot(list, ImVec2(xof(s.mean), yc));
      // Drawn after the bands, the ring and the dot, so the focused shot's marker stays on top.
      if (bar.focused) {
        const float fx = xof(*bar.focused);
        this_shot_line(list, fx, track.Min.y - 3, track.Max.y + 3);
        area_item("this shot##" + std::string(ui::bar_name(bar.kind)), ImRect(fx - 2, track.Min.y - 3, fx + 2, track.Max.y + 3));
      }
    }
    // The track reacts to hovering even when it is empty, so the tooltip can say that there are no
    // values.
    if (area_item("bar_track##" + std::string(ui::bar_name(bar.kind)), track)) {
      std::string tip;
      if (!bar.stats) {
        tip = fmt::format("No {} values in these shots", lower(ui::bar_name(bar.kind)));
      } else {
        const ui::Stats& s = *bar.stats;
        tip = fmt::format("n = {} \u00b7 min {} \u00b7 max {} \u00b7 avg {} \u00b7 median {}", s.count,
                          ui::format_bar(bar.kind, s.min, 1), ui::format_bar(bar.kind, s.max, 1),
                          ui::format_bar(bar.kind, s.mean, 1), ui::format_bar(bar.kind, s.median, 1));
        // The deviation is optional and is left out of the tooltip when there is none.
        if (s.std_dev) tip += fmt::format(" \u00b7 sd {:.1f}", *s.std_dev);
      }
      theme::text_tooltip(track, tip);
    }
  }
}

// Measures first and paints afterwards. The preferred form puts the unit under the name with the
// values beside them; if that doesn't fit even at size 11, the values move below the name and
// unit, with sizes down to 8.
void stats_card(ImDrawList* list, const ImRect& r, const std::array<ui::Bar, 3>& bars,
                const std::array<ImRect, 3>& bar_rows, float title_size) {
  list->AddRectFilled(r.Min, r.Max, theme::PANEL, 10);
  list->AddRect(r.Min, r.Max, theme::BORDER, 10, 0, 1);
  if (r.GetWidth() < 1) return;
  const float left = r.Min.x + 10;
  const Galley title = caps_galley("Stats", title_size, theme::TEXT_DIM);
  title.paint(list, ImVec2(left, r.Min.y + 8));
  const float title_bottom = r.Min.y + 8 + title.height();

  std::array<ui::StatsRow, 3> rows;
  std::array<Galley, 3> names, units;
  std::array<std::optional<Galley>, 3> notes;
  for (std::size_t k = 0; k < 3; ++k) {
    rows[k] = ui::StatsRow::of(bars[k]);
    names[k] = caps_galley(ui::bar_name(bars[k].kind), 11, theme::TEXT_DIM);
    units[k] = Galley::make(bars[k].unit, 10, theme::TEXT_FAINT);
    if (rows[k].note) notes[k] = Galley::make(*rows[k].note, 10, theme::TEXT_DIM);
  }
  const std::array<Galley, 3> headers{caps_galley("Avg", 9.5f, theme::TEXT_DIM), caps_galley("Med", 9.5f, theme::TEXT_DIM),
                                      caps_galley("SD", 9.5f, theme::TEXT_DIM)};
  // Hands out pointers into rows, which is filled above and must not change while they are in use.
  auto texts = [&](std::size_t k) -> std::array<const std::string*, 3> {
    return {&rows[k].average, &rows[k].median, &rows[k].deviation};
  };
  auto columns = [&](float size) {
    std::array<float, 3> w{};
    for (std::size_t j = 0; j < 3; ++j) {
      // A column is as wide as its header or its widest value at this size, whichever is larger.
      // The colour 0 is fine because these texts are only measured.
      w[j] = headers[j].width();
      for (std::size_t k = 0; k < 3; ++k) w[j] = std::max(w[j], Galley::make(*texts(k)[j], size, 0).width());
    }
    return w;
  };
  const float A = r.GetWidth() - 20;
  float label_w = 0;
  for (std::size_t k = 0; k < 3; ++k) label_w = std::max({label_w, names[k].width(), units[k].width()});
  auto required_one = [&](float size, float gap) {
    const auto w = columns(size);
    // With labels 50 wide, columns of 30 and a gap of 8, this needs 50 + 24 + 90 = 164, which fits
    // a card 190 wide with its inner 170. A note shares the unit's line, so it has to fit beside
    // the unit only.
    float need = label_w + 3 * gap + w[0] + w[1] + w[2];
    for (std::size_t k = 0; k < 3; ++k)
      if (notes[k]) need = std::max(need, units[k].width() + gap + notes[k]->width());
    return need;
  };
  auto required_two = [&](float size, float gap) {
    const auto w = columns(size);
    // The values have a line to themselves here, so the label column drops out and two gaps
    // remain. The line above must hold the name, the unit and any note.
    float need = w[0] + w[1] + w[2] + 2 * gap;
    for (std::size_t k = 0; k < 3; ++k) {
      const float line = names[k].width() + 4 + units[k].width();
      need = std::max(need, line + (notes[k] ? gap + notes[k]->width() : 0.0f));
    }
    return need;
  };
  bool two_line_labels = true;  // form 1
  float size = 13, gap = 8;
  bool fitted = false;
  // Tries 13, 12.5, 12, 11.5 and 11. Halves are exact in floating point, so the last size isn't
  // lost to rounding, and the break leaves size at the largest one that fits.
  for (size = 13; size >= 11; size -= 0.5f) {
    if (required_one(size, gap) <= A) {
      fitted = true;
      break;
    }
  }
  if (!fitted) {
    two_line_labels = false;
    for (size = 13; size >= 8; size -= 0.5f) {
      if (required_two(size, gap) <= A) {
        fitted = true;
        break;
      }
    }
    if (!fitted) {
      // The loop has run past its end and left 7.5, so the size is set back to 8. The room left
      // over is split between the two gaps: 100 available and 94 needed gives 3 each. The gap
      // never drops below 2, even if the text then runs over.
      size = 8;
      gap = std::clamp((A - required_two(8, 0)) * 0.5f, 2.0f, 8.0f);
    }
  }
  const auto widths = columns(size);
  std::array<float, 3> right{};
  // The loop adds a gap before each column, so the second form starts one gap further left to put
  // its first column at the edge.
  float x = two_line_labels ? left + label_w : left - gap;
  for (std::size_t j = 0; j < 3; ++j) {
    x += gap + widths[j];
    right[j] = x;
  }
  const float value_h = Galley::make("0", size, 0).height();
  const float label_h = names[0].height();
  const float unit_h = units[0].height();
  const float row_h = two_line_labels ? std::max(value_h, label_h) + unit_h : value_h + label_h;
  const float header_h = headers[0].height();
  std::array<float, 3> centre{};
  const float yc0 = bar_rows[0].GetCenter().y, yc2 = bar_rows[2].GetCenter().y;
  // The rows line up with the range bars only if the headers clear the title above the first row
  // and the last row ends inside the card. Otherwise the rows are spread over the space below the
  // title.
  if (yc0 - row_h / 2 - header_h - 2 >= title_bottom + 2 && yc2 + row_h / 2 <= r.Max.y - 5) {
    for (std::size_t k = 0; k < 3; ++k) centre[k] = bar_rows[k].GetCenter().y;
  } else {
    const float Y = title_bottom + 4 + header_h + 2;
    // Each row gets a third of the space but never less than its own height, so rows don't overlap
    // in a low card.
    const float q = std::max(row_h, (r.Max.y - 5 - Y) / 3);
    for (std::size_t k = 0; k < 3; ++k) centre[k] = Y + (k + 0.5f) * q;
  }
  const float first_top = centre[0] - row_h / 2;
  for (std::size_t j = 0; j < 3; ++j) headers[j].paint(list, ImVec2(right[j] - headers[j].width(), first_top - 2 - header_h));
  for (std::size_t k = 0; k < 3; ++k) {
    const float top = centre[k] - row_h / 2;
    const ImU32 colour = bars[k].stats ? theme::TEXT : theme::TEXT_FAINT;
    names[k].paint(list, ImVec2(left, top));
    float unit_y = 0, values_y = 0;
    if (two_line_labels) {
      unit_y = top + std::max(value_h, label_h);
      units[k].paint(list, ImVec2(left, unit_y));
      values_y = top;
    } else {
      unit_y = top;
      units[k].paint(list, ImVec2(left + names[k].width() + 4, top + (label_h - unit_h) / 2));
      values_y = top + label_h;
    }
    for (std::size_t j = 0; j < 3; ++j) {
      const Galley v = Galley::make(*texts(k)[j], size, colour);
      v.paint(list, ImVec2(right[j] - v.width(), values_y));
      // Different cells can show the same text, so the bar's name and the column number after the
      // ## keep their ids apart.
      area_item(v.text + "##stats-" + std::string(ui::bar_name(bars[k].kind)) + "-" + std::to_string(j),
                ImRect(right[j] - v.width(), values_y, right[j], values_y + v.height()));
    }
    if (notes[k]) {
      // Ends at the right edge of the last column, on the unit's line, which is the room the two
      // measuring functions set aside.
      notes[k]->paint(list, ImVec2(right[2] - notes[k]->width(), unit_y));
      area_item(notes[k]->text + "##stats-note-" + std::string(ui::bar_name(bars[k].kind)),
                ImRect(right[2] - notes[k]->width(), unit_y, right[2], unit_y + notes[k]->height()));
    }
  }
}

bool row_card_clicked(const ImRect& r, std::size_t index) {
  // Written as a negation so that a width that is not a number is refused as well.
  if (!(r.GetWidth() > 0)) return false;
  // The press counts, once: a card steps on at the press, and its release
  // is no second click.
  bool clicked = false;
  const bool hovered =
      area_item("row_card" + std::to_string(index), r, true, &clicked, ImGuiButtonFlags_PressedOnClick);
  // Either signal is enough: the item's own press, or a left click during this frame while the
  // pointer is over the card.
  return clicked || (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left));
}

// Lays the cards out with the legend beside the title and repeats the whole layout if the two
// don't fit, since a legend line of its own can shift the rest. The inputs are taken by value, so
// the caller can reuse them at another width.
ui::CardsLayout settle_legend(const std::optional<ui::BarsTitle>& title, std::span<const LegendEntry> devices,
                              ui::CardsInputs in) {
  in.legend_below = false;
  ui::CardsLayout l = ui::cards_layout(in);
  if (l.bars_present) {
    std::optional<std::string> text;
    if (title) text = title->text;
    if (legend_place(l.bars.label.width(), text, devices)) {
      in.legend_below = true;
      l = ui::cards_layout(in);
    }
  }
  return l;
}

CardsClicks render_shot_cards(ui::BrivaneApp& app, const CardsView& view) {
  (void)app;
  CardsClicks out;
  const ui::CardsLayout& L = view.layout;
  const ImGuiWindowFlags flags = view.always_scroll ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_NoScrollbar;
  ImGui::BeginChild("shot_cards", ImVec2(0, 0), false, flags);
  // The cursor's screen position already includes the scroll, so boxes shifted by it move with the
  // content.
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Adds back the 20 that the caller took off the available height, so content that just fits
  // fills the area without scrolling.
  const float height = L.content_bottom + 2 * 6 + 8;
  ImDrawList* list = ImGui::GetWindowDrawList();
  auto at = [&](const ui::Box& b) { return to_rect(b.moved(o.x, o.y)); };

  // Headline cards share one fitted look.
  if (!L.headline.empty()) {
    const ImRect first = at(L.headline[0]);
    // The look is fitted once, to all the headline metrics at the first card's width, so one long
    // value makes the text smaller on every card alike.
    const ui::CardLook look = fit(ui::CardLook::headline(first.GetWidth(), first.GetHeight()), view.metrics.headline,
                                  first.GetWidth());
    for (std::size_t i = 0; i < std::min(L.headline.size(), view.metrics.headline.size()); ++i)
      card(at(L.headline[i]), view.metrics.headline[i], look, view.highlight);
  }

  if (L.bars_present) {
    // The layout is read-only here, so a copy is moved to screen coordinates. The stats card gets
    // the same moved rows to line up with.
    ui::BarsLayout bars = L.bars;
    bars.translate(o.x, o.y);
    range_bars(bars, view.title, view.bars, view.legend, view.placeholder);
    const std::array<ImRect, 3> bar_rows{to_rect(bars.rows[0]), to_rect(bars.rows[1]), to_rect(bars.rows[2])};
    // The layout and the row may disagree on the number of cards, so only pairs that both have are
    // drawn.
    for (std::size_t i = 0; i < std::min(L.side.size(), view.side.size()); ++i) {
      const ImRect r = at(L.side[i]);
      if (!(r.GetWidth() > 0)) continue;
      const ui::CardSource& source = view.side[i];
      if (std::holds_alternative<ui::StatsSource>(source)) {
        stats_card(list, r, view.bars, bar_rows, view.headline_label);
        if (row_card_clicked(r, i)) out.side_card = i;
      } else if (std::holds_alternative<ui::ImpactSource>(source)) {
        // An impact slot without a panel is left blank.
        if (view.face == nullptr) continue;
        const FaceClick click = paint_face_panel(r, *view.face);
        // The panel tells a click on one of its shots from a click on the card itself, and the two
        // are passed on separately.
        if (click.shot) out.shot = click.shot;
        if (click.panel) out.side_card = i;
      } else {
        replay::camera_card(app, r, std::get<ui::CameraSource>(source).camera);
        if (row_card_clicked(r, i)) out.side_card = i;
      }
    }
  }

  // Detail groups share another look.
  const ui::DetailPlacement* sized = nullptr;
  for (const auto& g : L.groups) {
    // The first group that has cards supplies the size, because a group before it may be empty and
    // have no first card to read.
    if (!g.cards.empty()) {
      sized = &g;
      break;
    }
  }
  if (sized != nullptr) {
    const ImRect first = at(sized->cards[0]);
    // All the groups' metrics go into one fit, so the text size doesn't differ from group to
    // group.
    std::vector<ui::Metric> all;
    for (const auto& g : view.metrics.groups) all.insert(all.end(), g.metrics.begin(), g.metrics.end());
    const ui::CardLook look = fit(ui::CardLook::detail(first.GetWidth(), first.GetHeight()), all, first.GetWidth());
    for (std::size_t g = 0; g < std::min<std::size_t>({L.groups.size(), view.metrics.groups.size(), 3}); ++g) {
      const auto& place = L.groups[g];
      const auto& group = view.metrics.groups[g];
      group_label(list, at(place.title), group.title, theme::ACCENT);
      for (std::size_t i = 0; i < std::min(place.cards.size(), group.metrics.size()); ++i)
        card(at(place.cards[i]), group.metrics[i], look, view.highlight);
    }
  }

  // The shot header row in its own child area.
  if (view.header) {
    const ImRect h = at(L.header);
    ImGui::SetCursorScreenPos(h.Min);
    ImGui::BeginChild("shot_header_row", h.GetSize(), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    out.header = view.header(h);
    ImGui::EndChild();
  }
  // Everything above was placed at absolute positions. Returning to the origin and reserving the
  // full size gives the child its scroll range.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(width, height));
  // On a narrow pane two charts follow the cards, each 240 tall after a gap of 14. With content
  // 600 high they start at 614 and 868.
  if (view.portrait && view.chart_slot) {
    float y = o.y + height;
    for (int slot = 0; slot < 2; ++slot) {
      y += 14;
      const ImRect r(o.x, y, o.x + width, y + 240);
      ImGui::SetCursorScreenPos(r.Min);
      ImGui::BeginGroup();
      view.chart_slot(r, slot);
      ImGui::EndGroup();
      // Goes back and reserves the full rectangle, so the chart takes up its 240 even if it drew
      // less.
      ImGui::SetCursorScreenPos(r.Min);
      ImGui::Dummy(r.GetSize());
      y += 240;
    }
  }
  ImGui::EndChild();
  return out;
}

}  // namespace brivane::dashboard::shots
