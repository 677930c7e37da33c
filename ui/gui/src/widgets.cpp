/*
 * Draws the dashboard's own immediate-mode controls on ImGui's internal item calls: pills, chips,
 * badges, segmented rows, switches, buttons, cards, tooltips and progress rings. Most of the
 * hand-drawn controls follow one path: measure the label, let place() reserve the rectangle and
 * read the pointer, draw only if the item is visible, then let finish() set the cursor and report
 * the item. Controls on a track draw it first, put their pills on it, and then submit the whole
 * track as one layout item. Nothing is kept between frames here; state such as selected, on or
 * open comes in from the caller, and clicks go back in the result.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui::theme {
namespace {

using fonts::Family;

// Measures only what will be drawn: a "##" suffix takes no room, so every size built on this
// agrees with draw_label().
ImVec2 text_size(std::string_view label, float font) { return fonts::text_size(Family::Proportional, font, visible_label(label)); }

// The corner radius that turns a box into a pill: height 33 gives floor(16.5) = 16.
float full_round(float height) { return std::clamp(std::floor(height / 2), 0.0f, 255.0f); }

// Reads the disabled state set by an enclosing BeginDisabled. Callers read it before opening a
// disabled scope of their own, or they would see their own setting.
bool layout_disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

// The rectangle and its rounding both shrink by half the line width, so the stroke stays within
// `r` and its corners follow those of a fill of the same size. Width 1 with rounding 16 gives an
// inset of 0.5 and a rounding of 15.5.
void inner_border(ImDrawList* list, const Response& r, ImU32 colour, float rounding, float width = 1) {
  const float h = width / 2;
  list->AddRect(r.min + ImVec2(h, h), r.max - ImVec2(h, h), colour, std::max(0.0f, rounding - h), 0, width);
}

void draw_label(ImDrawList* list, std::string_view label, float font, ImVec2 pos, ImU32 colour) {
  fonts::draw_text(list, Family::Proportional, font, pos, colour, visible_label(label));
}

ImVec2 centred(const Response& r, ImVec2 size) { return r.centre() - size * 0.5f; }

}  // namespace

// Narrows the window's right edge for the life of the object. std::min means it can only pull the
// edge inwards, so nested ones never widen what an outer one set.
InnerRight::InnerRight(float right) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  work_ = window->WorkRect.Max.x;
  content_ = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x = std::min(work_, right);
  window->ContentRegionRect.Max.x = std::min(content_, right);
}

// Restores into whichever window is current now, so the object has to end with the same window
// current as when it was made, and nested ones in reverse order.
InnerRight::~InnerRight() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x = work_;
  window->ContentRegionRect.Max.x = content_;
}

void hand_cursor_if(bool hovered) {
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Prefers the place below the anchor and goes above only when below overflows and above fits. With
// a display 100 high, a margin of 3, an anchor from 80 to 95 and a height of 20, below would end
// at 119, past 97, so y becomes 80 - 4 - 20 = 56.
ImVec2 tooltip_pos(const ImRect& anchor, ImVec2 size, const ImRect& display, ImVec2 margin) {
  constexpr float kGap = 4;
  const ImRect room(display.Min + margin, display.Max - margin);
  ImVec2 pos(anchor.Min.x, anchor.Max.y + kGap);
  const float above = anchor.Min.y - kGap - size.y;
  if (pos.y + size.y > room.Max.y && above >= room.Min.y) pos.y = above;
  // The outer max makes the left and top edges win when the tooltip is larger than the room, so
  // its beginning stays in view.
  pos.x = std::max(std::min(pos.x, room.Max.x - size.x), room.Min.x);
  pos.y = std::max(std::min(pos.y, room.Max.y - size.y), room.Min.y);
  return pos;
}

void place_tooltip(std::string_view window_name, const ImRect& anchor) {
  const std::string name(window_name);
  // The size the window's contents of the last frame give it (a tooltip
  // window is shared: its contents may have changed since it was sized).
  ImGuiWindow* last = ImGui::FindWindowByName(name.c_str());
  // A window that does not exist yet counts as size zero, so its first placement cannot allow for
  // its real extent. One that was not active in the last frame has no fresh contents to measure
  // and uses its stored size.
  const ImVec2 size = last == nullptr ? ImVec2(0, 0) : last->WasActive ? ImGui::CalcWindowNextAutoFitSize(last) : last->SizeFull;
  const ImRect display(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  ImGui::SetNextWindowPos(tooltip_pos(anchor, size, display, ImGui::GetStyle().DisplaySafeAreaPadding));
}

// The position is measured from the window's left edge, so the padding is added back to the usable
// width. A display 320 wide with safe area 3, padding 8 and border 1 has 296 of room; at font size
// 14 the limit of 420 does not apply, and the result is 304. The floor of 1 keeps the wrap width
// positive on a tiny display.
float tooltip_wrap_pos() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room =
      ImGui::GetIO().DisplaySize.x - 2 * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x + style.WindowBorderSize);
  return style.WindowPadding.x + std::max(1.0f, std::min(30 * ImGui::GetFontSize(), room));
}

void begin_tooltip(const ImRect& anchor) {
  // ImGui's own name for the tooltip window.
  char name[32];
  ImFormatString(name, sizeof name, "##Tooltip_%02d", GImGui->TooltipOverrideCount);
  // Has to come before BeginTooltip: the position applies to the next window begun.
  place_tooltip(name, anchor);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(tooltip_wrap_pos());
}

// Closes what begin_tooltip() opened, in reverse: the wrap position was pushed inside the tooltip
// window and has to be popped there.
void end_tooltip() {
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void text_tooltip(const ImRect& anchor, std::string_view text) {
  begin_tooltip(anchor);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  report_item(text);
  end_tooltip();
}

// "Save##2" shows as "Save", and "##x" as nothing. The result is a view into the caller's text and
// lives no longer than that text does.
std::string_view visible_label(std::string_view label) {
  const auto hashes = label.find("##");
  return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

// Callers check SkipItems first. The id comes from the whole label, hidden suffix included, so two
// controls with the same visible text can be told apart by what follows "##".
Placed place(std::string_view label, ImVec2 size, bool sense_click) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Placed p;
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  // Taken before ItemSize, which moves the cursor on to the next item.
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size);
  p.visible = ImGui::ItemAdd(bb, id);
  p.r.id = id;
  p.r.min = bb.Min;
  p.r.max = bb.Max;
  // A clipped item still has its id, its rectangle and its space in the layout, but gets no hover
  // or click handling.
  if (!p.visible) return p;
  if (sense_click) {
    p.r.clicked = ImGui::ButtonBehavior(bb, id, &p.r.hovered, &p.r.held);
  } else {
    p.r.hovered = ImGui::ItemHoverable(bb, id);
  }
  return p;
}

// Called outside the visibility check by the controls here, so items scrolled out of view are
// reported too. `clickable` also decides whether the item counts as a control.
void finish(const Response& r, std::string_view label, bool clickable, bool selected) {
  if (clickable) hand_cursor_if(r.hovered);
  report_item(label, (r.hovered ? kItemHovered : 0) | (r.clicked ? kItemClicked : 0) | (selected ? kItemSelected : 0) |
                         (clickable ? kItemControl : 0));
}

Response pill_with(bool selected, std::string_view text, ImU32 fill, float min_width, float min_height, float font) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  // The padding is designed for font size 14 and scales with the font: 14 adds 28 to the text's
  // width and 12 to its height, 7 adds half of that.
  const float k = font / 14;
  const ImVec2 ts = text_size(text, font);
  const ImVec2 size(std::max(min_width, ts.x + 28 * k), std::max({min_height, ts.y + 12 * k, touch_height()}));
  Placed p = place(text, size, true);
  Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float rounding = full_round(size.y);
    const ImU32 bg = selected ? (r.hovered ? ACCENT_HOVER : ACCENT) : r.hovered ? WHITE_26 : fill;
    // A fill of 0 stands for no background, which lets whatever lies beneath the pill show
    // through.
    if (bg != 0) list->AddRectFilled(r.min, r.max, bg, rounding);
    if (r.hovered && !selected) inner_border(list, r, WHITE_26, rounding);
    const ImU32 fg = selected ? ON_ACCENT : r.hovered ? TEXT : TEXT_DIM;
    draw_label(list, text, font, centred(r, ts), fg);
  }
  finish(r, text, true, selected);
  return r;
}

Response pill_sized(bool selected, std::string_view text, float min_width, float min_height) {
  return pill_with(selected, text, WHITE_12, min_width, min_height, 14);
}

Response chip_button(std::string_view text, bool enabled, float min_width, float min_height) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const ImVec2 ts = text_size(text, 12);
  const ImVec2 size(std::max(min_width, ts.x + 24), std::max({min_height, ts.y + 8, touch_height()}));
  // The disabled state covers only the submission of the item; the drawing below picks its own
  // colours for a disabled chip.
  ImGui::BeginDisabled(!enabled);
  Placed p = place(text, size, enabled);
  ImGui::EndDisabled();
  Response& r = p.r;
  // Makes sure a disabled chip never reports a press to its caller.
  if (!enabled) r.clicked = r.held = false;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float rounding = full_round(size.y);
    if (enabled) list->AddRectFilled(r.min, r.max, r.hovered ? WHITE_26 : WHITE_12, rounding);
    const ImU32 c = !enabled ? TEXT_FAINT : r.hovered ? ACCENT_HOVER : ACCENT;
    inner_border(list, r, c, rounding);
    draw_label(list, text, 12, centred(r, ts), c);
  }
  finish(r, text, enabled);
  return r;
}

// The 36 is the 24 before the text, where the arrow goes, plus 12 after it. jump_chip() draws with
// the same 24, so change both together.
ImVec2 jump_chip_size(std::string_view text) {
  const ImVec2 ts = text_size(text, 12);
  return ImVec2(ts.x + 36, std::max(ts.y + 8, touch_height()));
}

Response jump_chip(std::string_view text) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const ImVec2 ts = text_size(text, 12);
  Placed p = place(text, jump_chip_size(text), true);
  Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float rounding = full_round(r.size().y);
    list->AddRectFilled(r.min, r.max, r.hovered ? WHITE_26 : WHITE_12, rounding);
    const ImU32 c = r.hovered ? ACCENT_HOVER : ACCENT;
    inner_border(list, r, c, rounding);
    const float cy = r.centre().y, x0 = r.min.x;
    draw_label(list, text, 12, ImVec2(x0 + 24, cy - ts.y / 2), c);
    // An upward arrow, as y grows downwards: the shaft stands at x0 + 14, and the head spreads 4
    // to each side of it with its tip at cy - 4.5.
    list->AddLine(ImVec2(x0 + 14, cy - 4), ImVec2(x0 + 14, cy + 4.5f), c, 1.5f);
    const ImVec2 head[] = {{x0 + 10, cy - 0.5f}, {x0 + 14, cy - 4.5f}, {x0 + 18, cy - 0.5f}};
    list->AddPolyline(head, 3, c, ImDrawFlags_None, 1.5f);
  }
  finish(r, text, true);
  return r;
}

// The 29 is the text's offset of 21 in badge() plus 8 after it. The dot there spans 9 to 16 from
// the left edge, which leaves 5 before the text.
ImVec2 badge_size(std::string_view text) {
  const ImVec2 ts = text_size(text, 12);
  return ImVec2(ts.x + 29, ts.y + 8);
}

Response badge(std::string_view text, ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  const ImVec2 ts = text_size(text, 12);
  Placed p = place(text, badge_size(text), false);
  Response& r = p.r;
  // A badge paints even outside the clip area.
  ImDrawList* list = window->DrawList;
  const float rounding = full_round(r.size().y);
  list->AddRectFilled(r.min, r.max, WHITE_12, rounding);
  inner_border(list, r, colour, rounding);
  const float cy = r.centre().y;
  draw_label(list, text, 12, ImVec2(r.min.x + 21, cy - ts.y / 2), colour);
  list->AddCircleFilled(ImVec2(r.min.x + 12.5f, cy), 3.5f, colour, 16);
  finish(r, text, false);
  return r;
}

namespace {

// The margin lies on all four sides of the pills, the gap only between neighbours. Measuring and
// drawing both use these two, so a row's computed width matches what is drawn.
constexpr float kTrackMargin = 3;
constexpr float kTrackGap = 2;

// `text` views a string of the caller's options, which have to outlive the plan.
struct PillPlan {
  std::string_view text;
  int index;
  ImVec2 size;
};

// Draws the track for a row of pills and returns the track's rectangle.
ImRect track(ImVec2 origin, float row_width, float row_height) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect bb(origin, origin + ImVec2(row_width + 2 * kTrackMargin, row_height + 2 * kTrackMargin));
  // ImGui limits the rounding to what the rectangle can take, so 255 simply gives fully round
  // ends.
  list->AddRectFilled(bb.Min, bb.Max, WHITE_12, 255);
  return bb;
}

// The pills have moved the layout cursor, so it goes back to the track's corner and the whole
// track is submitted as one item; what follows is then laid out after the track and not after the
// last pill.
Response close_track(const ImRect& bb, std::string_view id_label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::SetCursorScreenPos(bb.Min);
  ImGui::ItemSize(bb.GetSize());
  Response r;
  r.id = window->GetID(id_label.data(), id_label.data() + id_label.size());
  r.min = bb.Min;
  r.max = bb.Max;
  // Submitted with id 0, the track takes no clicks from its pills. The hover flag keeps it hovered
  // while one of the pills is held down.
  if (ImGui::ItemAdd(bb, 0)) r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  return r;
}

// Centred on the pill's top edge and drawn after the pill, so the panel-coloured disc of radius
// 5.5 cuts a ring out of it around the red one of 3.5.
void segment_dot(const Response& pill) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 c(pill.centre().x, pill.min.y);
  list->AddCircleFilled(c, 4.5f + 1, PANEL, 20);  // the 2 px border straddles the edge
  list->AddCircleFilled(c, 4.5f - 1, DANGER, 20);
}

// The pills of a row, and the row's width and height inside the track.
struct RowPlan {
  std::vector<PillPlan> pills;
  float width = 0;
  float height = 0;
};

// Pills 50 and 60 wide give a row of 50 + 2 + 60 = 112, without the track's margins. No options
// give width 0 and the minimum control height. `min_width` is a floor for each pill, so long texts
// still widen theirs.
RowPlan plan_row(std::span<const std::string> options, float font, float min_width) {
  const float k = font / 14;
  RowPlan plan;
  plan.height = min_control_height();
  for (int i = 0; i < int(options.size()); ++i) {
    const ImVec2 ts = text_size(options[i], font);
    // With touch input each segment is a touch target of its own.
    const ImVec2 size(std::max(min_width, ts.x + 28 * k), std::max(ts.y + 12 * k, touch_height()));
    plan.pills.push_back({options[i], i, size});
    plan.width += size.x + (i > 0 ? kTrackGap : 0);
    plan.height = std::max(plan.height, size.y);
  }
  return plan;
}

Segmented segmented_row(std::span<const std::string> options, int current, std::optional<int> dot, float font,
                        float min_width) {
  Segmented out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return out;
  const RowPlan row = plan_row(options, font, min_width);
  const std::vector<PillPlan>& plan = row.pills;
  const float row_w = row.width, row_h = row.height;
  const ImVec2 origin = window->DC.CursorPos;
  const ImRect bb = track(origin, row_w, row_h);
  ImGui::PushID(&options);
  // One response per option, under the option's own index, so callers can find the rectangle of a
  // given segment.
  out.options.resize(options.size());
  float x = origin.x + kTrackMargin;
  for (const PillPlan& pp : plan) {
    // The row may be taller than its pills because of the minimum control height, so each pill is
    // centred in it.
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y + kTrackMargin + (row_h - pp.size.y) / 2));
    ImGui::PushID(pp.index);
    // The planned width goes in as the minimum, so the pill comes out as wide as the step to the
    // next one assumes, even when it was stretched beyond its text.
    const Response r = pill_with(pp.index == current, pp.text, TRANSPARENT, pp.size.x, 0, font);
    ImGui::PopID();
    if (dot && *dot == pp.index) segment_dot(r);
    // A click on the segment already chosen is no selection, so a value here means a change.
    if (r.clicked && pp.index != current) out.selection = pp.index;
    out.options[pp.index] = r;
    x += pp.size.x + kTrackGap;
  }
  ImGui::PopID();
  out.response = close_track(bb, "##segmented");
  return out;
}

}  // namespace

float segmented_width(std::span<const std::string> options, float font) {
  return plan_row(options, font, 0).width + 2 * kTrackMargin;
}

Segmented segmented_sized(std::span<const std::string> options, int current, std::optional<int> dot, float font) {
  return segmented_row(options, current, dot, font, 0);
}

Segmented segmented(std::span<const std::string> options, int current, std::optional<int> dot) {
  return segmented_sized(options, current, dot, 14);
}

std::optional<int> segmented_fill(std::span<const std::string> options, int current, float font) {
  // Counting at least one option avoids a division by zero for an empty list.
  const float n = float(std::max<std::size_t>(1, options.size()));
  const float avail = ImGui::GetContentRegionAvail().x;
  // Room of 308 for three options gives (308 - 6 - 4) / 3 = 99.3 each. This is only a minimum, so
  // a longer text can still make the row wider than the room.
  const float each = std::max(0.0f, (avail - 2 * kTrackMargin - kTrackGap * (n - 1)) / n);
  return segmented_row(options, current, std::nullopt, font, each).selection;
}

Response switch_pill(bool on, std::string_view text, ImU32 dot_colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  const ImVec2 ts = text_size(text, 14);
  // The 44 is the text's offset of 30, which leaves space for the dot, plus 14 after the text.
  const ImVec2 size(ts.x + 44, std::max(ts.y + 12, touch_height()));
  const float row_h = std::max(min_control_height(), size.y);
  const ImVec2 origin = window->DC.CursorPos;
  // Drawn before the pill, which has to lie on top of it.
  const ImRect bb = track(origin, size.x, row_h);
  ImGui::SetCursorScreenPos(origin + ImVec2(kTrackMargin, kTrackMargin + (row_h - size.y) / 2));
  Placed p = place(text, size, true);
  Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = window->DrawList;
    const float rounding = full_round(size.y);
    ImU32 fg = TEXT_DIM;
    if (on) {
      list->AddRectFilled(r.min, r.max, r.hovered ? ACCENT_HOVER : ACCENT, rounding);
      fg = ON_ACCENT;
    } else if (r.hovered) {
      list->AddRectFilled(r.min, r.max, WHITE_26, rounding);
      inner_border(list, r, WHITE_26, rounding);
      fg = TEXT;
    }
    const float cy = r.centre().y;
    list->AddCircleFilled(ImVec2(r.min.x + 18.5f, cy), 4.5f, dot_colour, 16);
    draw_label(list, text, 14, ImVec2(r.min.x + 30, cy - ts.y / 2), fg);
  }
  finish(r, text, true, on);
  const Response pill = r;
  // The result has the track's rectangle but the pill's id and pointer state, so the margin around
  // the pill neither hovers nor clicks.
  Response out = close_track(bb, "##switch_pill");
  out.id = pill.id;
  out.clicked = pill.clicked;
  out.hovered = pill.hovered;
  out.held = pill.held;
  return out;
}

Response on_off_switch(bool on, std::string_view id) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  // Read once at the start; it decides whether clicks are sensed, how the switch is drawn and how
  // it is reported.
  const bool disabled = layout_disabled();
  constexpr float kTrackHeight = 16;
  Placed p = place(id, ImVec2(30, std::max(kTrackHeight, touch_height())), !disabled);
  Response& r = p.r;
  if (disabled) r.hovered = r.clicked = r.held = false;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The track on the middle of the clickable area.
    Response track = r;
    // Only the drawn track is 16 high. The item itself may be taller for touch, so `r` stays as it
    // is for hits and reporting.
    track.min.y = r.centre().y - kTrackHeight / 2;
    track.max.y = track.min.y + kTrackHeight;
    const float radius = kTrackHeight / 2;
    ImU32 track_fill = on ? ACCENT : SURFACE_HOVER;
    ImU32 border = r.hovered ? (on ? ACCENT_HOVER : TEXT_DIM) : (on ? ACCENT : TEXT_FAINT);
    ImU32 knob = on ? ON_ACCENT : TEXT_DIM;
    if (disabled) {
      track_fill = fade(track_fill, 0.45f);
      border = fade(border, 0.45f);
      knob = fade(knob, 0.45f);
    }
    const float rounding = full_round(kTrackHeight);
    list->AddRectFilled(track.min, track.max, track_fill, rounding);
    inner_border(list, track, border, rounding);
    // The radius is 8 - 3 = 5, so the knob's centre lies 8 from either end of the 30 wide track
    // and travels 14 between off and on.
    const float kr = radius - 3;
    const float kx = on ? r.max.x - 3 - kr : r.min.x + 3 + kr;
    list->AddCircleFilled(ImVec2(kx, r.centre().y), kr, knob, 20);
  }
  finish(r, id, !disabled, on);
  return r;
}

bool checkbox(std::string_view label, bool& value, float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  // ImGui's calls below need a terminated string, which a string_view does not promise.
  const std::string text(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(text.c_str());
  const ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
  // The box is a frame's height without the touch padding (ImGui's own
  // check box's size); the row is the touch target.
  const float box = ImGui::GetFontSize() + 2 * std::min(style.FramePadding.y, kFramePaddingY);
  const float tall = std::max({height, box, touch_height()});
  const ImVec2 pos = window->DC.CursorPos;
  // The label is part of the clickable rectangle. A label with no visible text leaves just the
  // box, without the spacing after it.
  const ImRect bb(pos, pos + ImVec2(box + (text_size.x > 0 ? style.ItemInnerSpacing.x + text_size.x : 0), tall));
  ImGui::ItemSize(bb);
  const bool added = ImGui::ItemAdd(bb, id);
  bool hovered = false, held = false;
  const bool pressed = added && ImGui::ButtonBehavior(bb, id, &hovered, &held);
  if (pressed) {
    // Toggled before the drawing, so the mark shows the new value in the frame of the click.
    value = !value;
    ImGui::MarkItemEdited(id);
  }
  [[maybe_unused]] ImGuiContext& g = *GImGui;  // the item hook reads it
  // Comes before the early return, so a clipped box is reported along with its checked state.
  IMGUI_TEST_ENGINE_ITEM_INFO(id, text.c_str(), ImGui::GetItemStatusFlags() | ImGuiItemStatusFlags_Checkable |
                                                    (value ? ImGuiItemStatusFlags_Checked : 0));
  if (!added) return false;
  const ImVec2 box_min(pos.x, pos.y + (tall - box) / 2);
  ImGui::RenderFrame(box_min, box_min + ImVec2(box, box),
                     ImGui::GetColorU32(held && hovered ? ImGuiCol_FrameBgActive
                                        : hovered       ? ImGuiCol_FrameBgHovered
                                                        : ImGuiCol_FrameBg),
                     true, style.FrameRounding);
  if (value) {
    // A box of 20 gives a pad of floor(3.33) = 3 and a mark of 14; the floor of 1 keeps the mark
    // off the edge of a very small box.
    const float pad = std::max(1.0f, std::floor(box / 6));
    ImGui::RenderCheckMark(window->DrawList, box_min + ImVec2(pad, pad), ImGui::GetColorU32(ImGuiCol_CheckMark),
                           box - 2 * pad);
  }
  if (text_size.x > 0) {
    ImGui::RenderText(ImVec2(box_min.x + box + style.ItemInnerSpacing.x, pos.y + (tall - text_size.y) / 2), text.c_str());
  }
  return pressed;
}

// The arrow's square, a frame's height wide, plus the text with padding on both sides of it.
float drop_down_whole_width(std::string_view shown) {
  return ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().FramePadding.x +
         fonts::text_size(Family::Proportional, ImGui::GetFontSize(), shown).x;
}

bool begin_drop_down(std::string_view id, std::string_view shown, float width) {
  const std::string label(id);
  // A narrow one is widened to show its text whole beside its arrow (a
  // touch-sized arrow's square takes most of a short unit's drop-down), as
  // far as the line has room.
  if (width > 0) width = std::max(width, std::min(drop_down_whole_width(shown), ImGui::GetContentRegionAvail().x));
  // Only a positive width was widened, as ImGui gives zero and negative ones meanings of their
  // own. The requested width is never reduced: 60 asked, 90 needed and 80 available gives 80, but
  // with 50 available it stays 60.
  ImGui::SetNextItemWidth(width);
  // As ImGui lays the closed line out: the text after the padding, up to
  // the arrow's square (a frame's height) at the right end.
  const float room = ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
  const std::string preview = fonts::ellipsize(Family::Proportional, ImGui::GetFontSize(), shown, room);
  // Taken before BeginCombo: once the popup is open it is the current window, and the same label
  // would give another id there.
  const ImGuiID combo = ImGui::GetID(label.c_str());
  const bool open = ImGui::BeginCombo(label.c_str(), preview.c_str());
  // ImGui's combo reports no label of its own.
  if (ItemRecorder* recorder = item_recorder()) recorder->item_info(*ImGui::GetCurrentContext(), combo, label.c_str(), 0);
  report_menu_opener(combo);
  // As with ImGui's BeginCombo, the caller ends the combo only when this is true.
  return open;
}

bool list_row(std::string_view label, bool selected) {
  const std::string text(label);
  // Selectable rows are their height plus the item spacing, half above and
  // half below.
  const float height = std::max(0.0f, touch_height() - ImGui::GetStyle().ItemSpacing.y);
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f));
  // A height of 0, when the touch height does not exceed the spacing, makes ImGui use the text's
  // own height.
  const bool chosen = ImGui::Selectable(text.c_str(), selected, 0, ImVec2(0, height));
  ImGui::PopStyleVar();
  return chosen;
}

namespace {

Button filled_button(std::string_view text, float font, ImU32 fill, ImU32 text_colour) {
  Button b;
  b.text = std::string(text);
  b.font = font;
  b.fill = fill;
  b.text_colour = text_colour;
  return b;
}

}  // namespace

Button primary_button(std::string_view text, float font) { return filled_button(text, font, ACCENT, ON_ACCENT); }

Button danger_button(std::string_view text, float font) { return filled_button(text, font, DANGER, WHITE); }

// Sets neither fill nor text colour, unlike filled_button(), which fixes both.
Button plain_button(std::string_view text) {
  Button b;
  b.text = std::string(text);
  return b;
}

// The text's height gets 4 above and 4 below; the button's own minimum and the common control
// height can raise the result. show() uses this same function, so a caller can reserve the exact
// space beforehand.
ImVec2 button_size(const Button& button) {
  const ImVec2 ts = text_size(button.text, button.font);
  return ImVec2(std::max(button.min_size.x, ts.x + 2 * ImGui::GetStyle().FramePadding.x),
                std::max({button.min_size.y, ts.y + 2 * 4.0f, min_control_height()}));
}

Response show(const Button& button) {
  if (ImGui::GetCurrentWindow()->SkipItems) return {};
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 ts = text_size(button.text, button.font);
  const ImVec2 size = button_size(button);
  const bool enabled = button.enabled && !layout_disabled();
  // Stays open until the drawing is done: BeginDisabled lowers the style's alpha, and the fading
  // below reads it through the `style` reference. Ended earlier, a disabled button would be drawn
  // at full strength.
  ImGui::BeginDisabled(!enabled);
  Placed p = place(button.text, size, enabled);
  Response& r = p.r;
  if (!enabled) r.clicked = r.held = false;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The style's state colours: inactive, hovered, pressed.
    ImU32 fill = SURFACE, border = BORDER, fg = TEXT;
    float border_w = 1;
    // A press dragged off the button loses this look although it is still held.
    if (r.held && r.hovered) {
      fill = accent_at(0.45f), border = ACCENT, fg = WHITE;
    } else if (r.hovered) {
      fill = SURFACE_HOVER, border = ACCENT_153, fg = WHITE;
    } else if (button.open) {
      fill = SURFACE_HOVER, border = ACCENT_153;
    }
    // A fill of the button's own replaces the state's fill in every state, so hover and press then
    // show in the border, and in the text when no text colour is set.
    if (button.fill) fill = *button.fill;
    if (button.text_colour) fg = *button.text_colour;
    if (!enabled) {
      // Disabled buttons fade like the rest of a disabled layout.
      fill = fade(fill, style.Alpha);
      border = fade(border, style.Alpha);
      fg = fade(fg, style.Alpha);
    }
    list->AddRectFilled(r.min, r.max, fill, 6);
    inner_border(list, r, border, 6, border_w);
    draw_label(list, button.text, button.font, centred(r, ts), fg);
  }
  ImGui::EndDisabled();
  finish(r, button.text, enabled);
  return r;
}

Response accent_card(ImU32 accent, float height, const std::function<void()>& contents) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  constexpr float kLeft = 18, kRight = 14, kTop = 12, kBottom = 12, kBorder = 1;
  const float w = ImGui::GetContentRegionAvail().x;
  // The 26 is the vertical padding and borders, 12 + 12 + 2, so `height` is the outer height: 100
  // leaves 74 for the contents. Anything below 26 gives a card of 26 with no content height.
  const float content_h = std::max(height - 26, 0.0f);
  const float total_h = content_h + kTop + kBottom + 2 * kBorder;
  const ImVec2 origin = window->DC.CursorPos;
  const ImRect bb(origin, origin + ImVec2(w, total_h));
  ImDrawList* list = window->DrawList;
  list->AddRectFilled(bb.Min, bb.Max, PANEL, 10);
  list->AddRect(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f), BORDER, 10, 0, 1);
  const ImRect content(origin + ImVec2(kLeft + kBorder, kTop + kBorder),
                       ImVec2(bb.Max.x - kRight - kBorder, bb.Max.y - kBottom - kBorder));
  ImGui::SetCursorScreenPos(content.Min);
  // Intersected with the clip area already in force, so a card partly scrolled away does not draw
  // over its surroundings.
  ImGui::PushClipRect(content.Min, ImVec2(content.Max.x, content.Max.y), true);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(std::max(0.0f, content.GetWidth()));
  if (contents) {
    const InnerRight inner(content.Max.x);
    // The content region ends at the card's inner bottom edge too: a child
    // region that takes the rest of the height ends where the card clips.
    const float bottom = window->ContentRegionRect.Max.y;
    window->ContentRegionRect.Max.y = content.Max.y;
    // Has to leave the current window and the ID, clip and group stacks as it found them, since
    // the code after it restores and pops on that assumption.
    contents();
    window->ContentRegionRect.Max.y = bottom;
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  // Drawn after the content clip is popped: the bar, 6 to 9 from the left edge, lies outside the
  // content area, which begins at 19.
  list->AddRectFilled(ImVec2(bb.Min.x + 6, bb.Min.y + 12), ImVec2(bb.Min.x + 9, bb.Max.y - 12), accent, 2);
  // The layout goes on from the card's fixed size, whatever the contents took, so contents that
  // overflow are clipped and do not push the next item down.
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(bb.GetSize());
  Response r;
  r.min = bb.Min;
  r.max = bb.Max;
  if (ImGui::ItemAdd(bb, 0)) r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  return r;
}

// Discs of the line's half width on every point round off the ends and the joints, which the
// polyline alone leaves angular.
void round_line(ImDrawList* list, std::span<const ImVec2> points, ImU32 colour) {
  if (points.empty()) return;
  list->AddPolyline(points.data(), int(points.size()), colour, ImDrawFlags_None, 4);
  for (const ImVec2& p : points) list->AddCircleFilled(p, 2, colour, 12);
}

void loading_ring(ImDrawList* list, ImVec2 centre, ImU32 colour, double t) {
  list->AddCircle(centre, 22, fade(colour, 0.18f), 48, 4);
  const double tau = 2 * std::numbers::pi;
  // One turn takes 1.1 seconds, while the arc's length swings from 40 degrees at t = 0 to 40 + 210
  // = 250 at t = 0.8 and back by 1.6. The picture depends on `t` alone.
  const double start = t * tau / 1.1;
  const double sweep = (40 + 105 * (1 - std::cos(t * tau / 1.6))) * std::numbers::pi / 180;
  // 32 segments need 33 points, so the loop includes both ends of the arc.
  ImVec2 points[33];
  for (int i = 0; i <= 32; ++i) {
    const double a = start + sweep * i / 32;
    points[i] = ImVec2(centre.x + 22 * float(std::cos(a)), centre.y + 22 * float(std::sin(a)));
  }
  round_line(list, points, colour);
}

void spinner(std::string_view id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(20, 20));
  ImGui::ItemSize(bb.GetSize());
  if (ImGui::ItemAdd(bb, window->GetID(id.data(), id.data() + id.size()))) {
    loading_ring(window->DrawList, bb.GetCenter(), ACCENT, ImGui::GetTime());
    report_item(id);
  }
}

void connected_ring(ImDrawList* list, ImVec2 centre) {
  list->AddCircle(centre, 22, ACCENT, 48, 4);
  // Offsets scaled to the ring's radius of 22, such as -0.42 * 22 = -9.24; with another radius
  // they have to be scaled again. The middle point is the lowest, as y grows downwards.
  const ImVec2 check[] = {centre + ImVec2(-9.24f, 0.44f), centre + ImVec2(-2.64f, 7.04f),
                          centre + ImVec2(9.68f, -6.6f)};
  round_line(list, check, ACCENT);
}

}  // namespace brivane::gui::theme
