/*
 * Paints the club face with its shot marks and tells the caller what was clicked. One FaceMapping,
 * built from the panel's rectangle and the family's geometry, turns face coordinates into pixels
 * for the mesh, guides, captions and marks, so they stay aligned at any size and for either hand.
 * Painting also collects the marks in a candidate list, and the hover and click test at the end
 * searches that list instead of asking each mark.
 */
#include "brivane/dashboard/shots/face.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
using ui::Vec2f;

ImVec2 im(Vec2f p) { return ImVec2(p.x, p.y); }

// Dashes of 3 with gaps of 3, the last one cut at the end point: a length of 8 gives 0 to 3 and 6
// to 8. A zero length returns early, as the direction would divide by it.
void dashed(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 colour) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  if (len <= 0) return;
  const ImVec2 dir((b.x - a.x) / len, (b.y - a.y) / len);
  for (float s = 0; s < len; s += 6) {
    const float e = std::min(s + 3, len);
    list->AddLine(ImVec2(a.x + dir.x * s, a.y + dir.y * s), ImVec2(a.x + dir.x * e, a.y + dir.y * e), colour, 1);
  }
}

// Drops the last UTF-8 character.
void pop_char(std::string& t) {
  // UTF-8 continuation bytes have 10 as their top bits. They are popped until a byte of another
  // kind, the character's first, has gone too: for C3 A9 both bytes go in one call.
  while (!t.empty()) {
    const unsigned char c = static_cast<unsigned char>(t.back());
    t.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

// Tries the whole text at 12.5 down to 10 in steps of 0.5, then stays at 10 and trades characters
// for an ellipsis. A lone ellipsis is the last resort and is returned even when it's wider than
// max_width.
Galley readout_galley(std::string_view text, float max_width, ImU32 colour) {
  for (float size = 12.5f; size >= 10; size -= 0.5f) {
    Galley g = Galley::make(text, size, colour);
    if (g.width() <= max_width) return g;
  }
  std::string cut(text);
  while (!cut.empty()) {
    pop_char(cut);
    Galley g = Galley::make(cut + "\u2026", 10, colour);
    if (g.width() <= max_width) return g;
  }
  return Galley::make("\u2026", 10, colour);
}

FaceClick paint_face_panel(const ImRect& r, const ui::FacePanel& panel) {
  FaceClick out;
  // An off-screen panel leaves before area_item, so it registers no item and reports no click.
  if (!ImGui::IsRectVisible(r.Min, r.Max)) return out;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float l = r.Min.x, t = r.Min.y, rt = r.Max.x, b = r.Max.y;
  list->AddRectFilled(r.Min, r.Max, theme::PANEL, 10);
  list->AddRect(r.Min, r.Max, theme::BORDER, 10, 0, 1);

  const bool has_focus = panel.focus.lateral || panel.focus.vertical;
  const Galley readout = readout_galley(panel.readout, r.GetWidth() - 20, has_focus ? theme::TEXT : theme::TEXT_FAINT);
  readout.paint(list, ImVec2((l + rt) / 2 - readout.width() / 2, t + 8));

  // The face box and the mapping of millimetres into it.
  const ui::Box box{l + 10, t + 28, rt - 10, b - 18};
  const ui::Geometry& g = ui::face_geometry(panel.family);
  const float gw = g.max_x - g.min_x, gh = g.max_y - g.min_y;
  // The smaller ratio lets the face fit both ways. A panel too small for its margins makes the box
  // negative, and the negated test below turns that, or a NaN, into 0, which a plain s <= 0 would
  // not do for NaN.
  float s = std::min(box.width() * 0.94f / gw, box.height() * 0.86f / gh);
  if (!(s > 0)) s = 0;
  ui::FaceMapping map;
  map.scale = s;
  map.mirror = panel.left_handed ? 1.0f : -1.0f;
  map.family = panel.family;
  const float cx = (g.min_x + g.max_x) / 2, cy = (g.min_y + g.max_y) / 2;
  // Solves the mapping for the geometry's middle: putting (cx, cy) through screen gives the middle
  // of the box, 2 px lower. The sign of cy differs from that of cx because face y grows upwards
  // and screen y downwards.
  map.centre = Vec2f{(box.x0 + box.x1) / 2 - map.mirror * cx * s, (box.y0 + box.y1) / 2 + 2 + cy * s};
  auto screen = [&](float x, float y) { return ImVec2(map.centre.x + map.mirror * x * s, map.centre.y - y * s); };

  // The face as a mesh, its guides and its outline.
  const ImU32 face = theme::mix(theme::PANEL, theme::SURFACE_HOVER, 0.75f);
  const auto outline = ui::face_outline(panel.family, s);
  if (!outline->triangles.empty()) {
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Exactly this many indices and vertices must be written below. The base index is read after
    // the reservation, which can start a new vertex offset, and before PrimWriteVtx advances it.
    list->PrimReserve(static_cast<int>(outline->triangles.size() * 3), static_cast<int>(outline->points.size()));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (const Vec2f& p : outline->points) list->PrimWriteVtx(screen(p.x, p.y), uv, face);
    for (const auto& tri : outline->triangles)
      for (std::uint32_t i : tri) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  }
  const ImU32 guide = theme::mix(face, theme::TEXT_FAINT, 0.9f);
  dashed(list, screen(g.centre_x_lo + 5, 0), screen(g.centre_x_hi - 5, 0), guide);
  dashed(list, screen(0, g.centre_y_lo + 4), screen(0, g.centre_y_hi - 4), guide);
  const ImU32 edge = theme::mix(theme::TEXT_FAINT, theme::TEXT_DIM, 0.4f);
  if ((edge & IM_COL32_A_MASK) != 0 && outline->points.size() > 1) {
    std::vector<ImVec2> pts;
    for (const Vec2f& p : outline->points) pts.push_back(screen(p.x, p.y));
    list->AddPolyline(pts.data(), static_cast<int>(pts.size()), edge, ImDrawFlags_Closed, 1.2f);
  }
  const Galley toe = caps_galley("toe", 9, theme::TEXT_FAINT);
  const Galley heel = caps_galley("heel", 9, theme::TEXT_FAINT);
  const Galley mm = Galley::make("mm", 10, theme::TEXT_FAINT);
  // The captions go through screen, so toe and heel change sides together with the mirrored face.
  toe.paint(list, ImVec2(screen(g.centre_x_hi - 6, 0).x - toe.width() / 2, b - 15));
  heel.paint(list, ImVec2(screen(g.centre_x_lo + 6, 0).x - heel.width() / 2, b - 15));
  mm.paint(list, ImVec2((l + rt) / 2 - mm.width() / 2, b - 15));

  // The other shots, then the focused one.
  struct Candidate {
    // The label points into panel, so a candidate is valid only during this call.
    ImVec2 at;
    std::size_t row;
    const std::string* label;
  };
  std::vector<Candidate> candidates;
  const ImRect box_rect = to_rect(box);
  std::vector<std::pair<ImVec2, std::size_t>> dot_marks;
  for (const ui::Dot& d : panel.dots) {
    const ui::Mark m = ui::mark_at(map, box, d.lateral, d.vertical);
    const ImVec2 p = im(m.point);
    list->AddCircleFilled(p, 3.6f, theme::EXTREME_BG);
    const ImU32 colour = theme::rgb(d.colour);
    if (m.on_face) {
      list->AddCircleFilled(p, 2.8f, colour);
    } else {
      // The ring's outer edge matches the filled dot: 2.05 plus half the 1.5 stroke is 2.8. The
      // focused mark does the same with 4.25 + 0.75 = 5.
      list->AddCircle(p, 2.05f, colour, 0, 1.5f);
    }
    dot_marks.emplace_back(p, d.row);
  }
  const auto& f = panel.focus;
  if (f.lateral && f.vertical) {
    const ui::Mark m = ui::mark_at(map, box, *f.lateral, *f.vertical);
    const ImVec2 p = im(m.point);
    list->AddCircleFilled(p, 6.5f, theme::EXTREME_BG);
    if (m.on_face) {
      list->AddCircleFilled(p, 5, theme::WARN);
    } else {
      list->AddCircle(p, 4.25f, theme::WARN, 0, 1.5f);
    }
    // The focused shot enters the list before the dots, so it wins when a dot lies at the same
    // distance.
    if (panel.focused) candidates.push_back({p, *panel.focused, &panel.focus_label});
  } else if (f.lateral) {
    // With one coordinate known the focus is a line across the face at that value, held inside the
    // box. It adds no candidate, so it can't be hovered or clicked as a mark.
    const float x = std::clamp(screen(static_cast<float>(*f.lateral), 0).x, box.x0, box.x1);
    const ImVec2 a(x, screen(0, g.centre_y_lo + 4).y), c(x, screen(0, g.centre_y_hi - 4).y);
    list->AddLine(a, c, theme::EXTREME_BG, 4.5f);
    list->AddLine(a, c, theme::WARN, 2);
  } else if (f.vertical) {
    const float y = std::clamp(screen(0, static_cast<float>(*f.vertical)).y, box.y0, box.y1);
    const ImVec2 a(screen(g.centre_x_lo + 5, 0).x, y), c(screen(g.centre_x_hi - 5, 0).x, y);
    list->AddLine(a, c, theme::EXTREME_BG, 4.5f);
    list->AddLine(a, c, theme::WARN, 2);
  }
  for (std::size_t i = 0; i < panel.dots.size(); ++i)
    candidates.push_back({dot_marks[i].first, dot_marks[i].second, &panel.dots[i].label});
  (void)box_rect;

  // Hover and click: the nearest mark within 8 px, the earlier one on a tie.
  bool clicked = false;
  const bool hovered = area_item("face_panel", r, true, &clicked);
  for (const auto& c : candidates) {
    area_item("mark##" + std::to_string(c.row), ImRect(c.at.x - 4, c.at.y - 4, c.at.x + 4, c.at.y + 4));
  }
  const Candidate* near = nullptr;
  if (hovered || clicked) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    float best = 8;
    for (const auto& c : candidates) {
      const float dist = std::hypot(c.at.x - mouse.x, c.at.y - mouse.y);
      // The null test admits a first mark at exactly 8 px; after that a mark has to be strictly
      // nearer to replace it.
      if (dist <= best && (near == nullptr || dist < best)) {
        near = &c;
        best = dist;
      }
    }
  }
  if (near != nullptr && hovered) {
    theme::text_tooltip(ImRect(near->at - ImVec2(8, 8), near->at + ImVec2(8, 8)), *near->label);
  }
  // A click fills one of the two results: the row of the mark found, or the panel flag when no
  // mark was near enough.
  if (clicked) {
    if (near != nullptr) {
      out.shot = near->row;
    } else {
      out.panel = true;
    }
  }
  return out;
}

}  // namespace brivane::dashboard::shots
