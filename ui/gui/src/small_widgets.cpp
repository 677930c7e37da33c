/*
 * Draws the small composite controls: button pairs, header icons, the set chips, the shot header
 * and the battery gauge. The widgets keep no state between frames; each draws from its arguments
 * and returns this frame's clicks or response for the caller to act on. The shot header works in
 * two steps: header_layout assigns parts to lines and sizes them, then shot_header places the
 * parts by that result. shot_header_height runs the same layout without drawing, so a caller can
 * reserve the space first.
 */
#include "brivane/gui/small_widgets.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui::small {
namespace {

using theme::Button;

// Both buttons are shown every time, whatever the first one reports. min_height replaces the
// height set in either button, so 0 asks for no extra height.
Pair pair(Button first, std::string_view second, float min_height = 0) {
  Pair out;
  first.min_size.y = min_height;
  out.first = theme::show(first).clicked;
  ImGui::SameLine();
  Button plain = theme::plain_button(second);
  plain.min_size.y = min_height;
  out.second = theme::show(plain).clicked;
  return out;
}

}  // namespace

Pair download_prompt_buttons() { return pair(theme::primary_button("Download", 15), "Cancel"); }
Pair failed_download_buttons() { return pair(theme::primary_button("Retry", 15), "Turn off"); }

Pair clear_history_buttons(bool narrow) {
  return pair(theme::danger_button("Delete", 15), "Cancel", narrow ? 44.0f : 0.0f);
}

Pair remove_entry_buttons(bool busy) {
  Button remove = theme::danger_button("Remove", 15);
  // Busy blocks only the removal; Cancel is built the same way in both states.
  remove.enabled = !busy;
  return pair(remove, "Cancel");
}

namespace {

theme::Response header_icon(Icon icon, float size, bool clickable, bool enabled, std::string_view label) {
  // BeginDisabled pushes a state even when it is passed false, so EndDisabled has to run in both
  // cases.
  ImGui::BeginDisabled(!enabled);
  const theme::Response r = theme::icon(icon, size, theme::rgb(0x34D378), clickable, label);
  ImGui::EndDisabled();
  return r;
}

}  // namespace

theme::Response card_heading_add_button(bool enabled, bool clickable) {
  return header_icon(Icon::Add, 20, clickable, enabled, "add##card_heading");
}

theme::Response settings_back_button(bool enabled, bool locked) {
  // Locked and disabled differ: a locked button is merely not clickable, while a disabled one is
  // also drawn inside ImGui's disabled state.
  return header_icon(Icon::ChevronLeft, 44, !locked, enabled, "back##settings");
}

theme::Response device_card_header_icon(Icon icon, float size, bool clickable, bool enabled) {
  return header_icon(icon, size, clickable, enabled, {});
}

theme::Response settings_header_switch(bool value, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const theme::Response r = theme::on_off_switch(value, "##settings_header_switch");
  ImGui::EndDisabled();
  return r;
}


std::optional<int> grouping_control(std::span<const std::string> labels, int current) {
  return theme::segmented_fill(labels, current, 12);
}

SetChipClicks set_chips(const SetChips& chips) {
  SetChipClicks out;
  // Only the horizontal spacing changes, and the SameLine between the chips picks it up. The pop
  // at the end must stay paired with this push.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(chips.spacing, ImGui::GetStyle().ItemSpacing.y));
  const theme::Response set = theme::chip_button("New set", chips.can_start_set, chips.min_width, chips.min_height);
  // tip works on ImGui's last item, so it has to follow its chip before another item is submitted.
  // The click is copied only when the chip is enabled; otherwise the result keeps its default and
  // the tip gives the reason.
  if (chips.can_start_set) {
    tip(chips.grouped_by_club ? "Start a fresh set with the next shot. By club keeps combining a club's sets until "
                                "New session."
                              : "Close this set; the next shot starts a fresh one.");
    out.new_set = set.clicked;
  } else {
    tip(chips.new_set_disabled_reason);
  }
  ImGui::SameLine();
  const theme::Response session =
      theme::chip_button("New session", chips.set_open, chips.min_width, chips.min_height);
  if (chips.set_open) {
    tip("Close the open set and start a new session: the next shot starts a new set, and By club starts every "
        "club afresh.");
    out.new_session = session.clicked;
  } else {
    tip("No set is open.");
  }
  ImGui::PopStyleVar();
  return out;
}

float set_chips_height(const SetChips& chips) {
  // As chip_button sizes them: a touch target once a touch has been seen.
  return std::max({chips.min_height, touch_height(),
                   gui::fonts::text_size(gui::fonts::Family::Proportional, 12, "New set").y + 8});
}

std::string device_label(const std::optional<std::string>& name, std::string_view id) {
  // A name that is present wins even when it is empty; the id is the fallback only when there is
  // no name.
  if (name) return *name;
  if (id == "autochip") return "Auto-Chip";
  return std::string(id);
}

namespace {

// The shot header's parts laid out in `width`: the title, then the device's
// name, the LATEST badge or Back to latest chip and the Replay chip, each on
// the title's line while it has room, else starting the next line. Each
// line is as tall as its tallest text, or a chip's touch target when it
// holds a chip or the badge (whose items sit on its middle line).
struct HeaderLayout {
  // The order is the order on screen, and the lists assigned to shown and gap in header_layout
  // must follow it.
  enum Part { Title, Device, Chip, Replay, Parts };
  std::array<bool, Parts> shown{};
  std::array<ImVec2, Parts> size{};
  std::array<float, Parts> gap{};  // before the part, on its line
  std::array<int, Parts> line{};
  std::vector<float> lines;        // each line's height
  float height = 0;
};

HeaderLayout header_layout(const ShotHeader& h, const theme::RichText& title,
                           const std::optional<theme::RichText>& device, float width) {
  HeaderLayout l;
  const float small = gui::fonts::text_size(gui::fonts::Family::Proportional, 12, "LATEST").y + 8;
  const float chip = std::max(small, touch_height());
  l.shown = {true, device.has_value(), h.chip != HeaderChip::None, h.has_clip};
  l.size[HeaderLayout::Title] = theme::measure(title);
  if (device) l.size[HeaderLayout::Device] = theme::measure(*device);
  l.size[HeaderLayout::Chip] =
      h.chip == HeaderChip::Latest ? theme::badge_size("LATEST") : theme::jump_chip_size("Back to latest");
  l.size[HeaderLayout::Replay] = theme::icon_chip_size("Replay");
  l.gap = {0, ImGui::GetStyle().ItemSpacing.x, 4, 4};
  float x = 0;
  int line = 0;
  std::vector<float> tall(1, 0.0f);
  for (int p = 0; p < HeaderLayout::Parts; ++p) {
    if (!l.shown[p]) continue;
    const float w = l.size[p].x;
    // x is 0 only while the line is empty, so a part wider than the whole width still gets a line
    // and does not leave an empty one before it. A part that wraps drops its gap.
    if (x > 0 && x + l.gap[p] + w > width) {
      ++line;
      tall.push_back(0);
      x = w;
    } else {
      x += (x > 0 ? l.gap[p] : 0) + w;
    }
    l.line[p] = line;
    const bool is_chip = p == HeaderLayout::Chip || p == HeaderLayout::Replay;
    tall.back() = std::max(tall.back(), is_chip ? chip : l.size[p].y);
  }
  l.lines = tall;
  for (float t : tall) l.height += t;
  // Spacing goes between lines only. There is at least one line, so the subtraction cannot wrap
  // round.
  l.height += ImGui::GetStyle().ItemSpacing.y * static_cast<float>(tall.size() - 1);
  return l;
}

theme::RichText header_title(const ShotHeader& h) {
  return theme::RichText{"Shot #" + std::to_string(h.number), 22, theme::rgb(0xE6EDF5)};
}

std::optional<theme::RichText> header_device(const ShotHeader& h) {
  if (!h.show_device) return std::nullopt;
  return theme::RichText{device_label(h.device_name, h.device_id), 15, theme::rgb(0x94A2B6)};
}

}  // namespace

// Matches what shot_header draws only if `width` equals the content width available there and the
// item spacing is the same.
float shot_header_height(const ShotHeader& h, float width) {
  return header_layout(h, header_title(h), header_device(h), width).height;
}

ShotHeaderClicks shot_header(const ShotHeader& h) {
  ShotHeaderClicks out;
  const theme::RichText title = header_title(h);
  const std::optional<theme::RichText> device = header_device(h);
  const HeaderLayout l = header_layout(h, title, device, ImGui::GetContentRegionAvail().x);
  const float left = ImGui::GetCursorPosX();
  std::vector<float> tops(l.lines.size(), ImGui::GetCursorPosY());
  for (std::size_t k = 1; k < tops.size(); ++k) {
    tops[k] = tops[k - 1] + l.lines[k - 1] + ImGui::GetStyle().ItemSpacing.y;
  }
  // A part follows the one before it on its line, or starts its line at the
  // left; it sits on the line's middle.
  int on_line = 0;
  // Must be called just before its part is drawn, and in enum order: SameLine continues from the
  // item submitted last, and on_line remembers the line reached.
  const auto place = [&](int part) {
    const auto k = static_cast<std::size_t>(l.line[part]);
    if (part != HeaderLayout::Title) {
      if (l.line[part] != on_line) {
        on_line = l.line[part];
        // After an item ImGui returns to the window's own indent, which need not be where this
        // header began.
        ImGui::SetCursorPosX(left);
      } else {
        ImGui::SameLine(0, 0);
        ImGui::Dummy(ImVec2(l.gap[part], 0));
        ImGui::SameLine(0, 0);
      }
    }
    // A chip's line height comes from text and touch sizes, not from the chip's measured size, so
    // the difference can be negative; the limit keeps the part from rising above its line.
    ImGui::SetCursorPosY(tops[k] + std::max(0.0f, (l.lines[k] - l.size[part].y) / 2));
  };
  place(HeaderLayout::Title);
  theme::label(title);
  if (device) {
    place(HeaderLayout::Device);
    theme::label(*device);
  }
  if (h.chip == HeaderChip::Latest) {
    place(HeaderLayout::Chip);
    theme::badge("LATEST", theme::rgb(0xF7C948));
  } else if (h.chip == HeaderChip::BackToLatest) {
    place(HeaderLayout::Chip);
    out.back_to_latest = theme::jump_chip("Back to latest").clicked;
  }
  if (h.has_clip) {
    place(HeaderLayout::Replay);
    out.replay = theme::icon_chip(Icon::Camera, "Replay").clicked;
  }
  return out;
}

// The limits are exclusive: 9 is red, 10 to 19 yellow, 20 and up green.
ImU32 gauge_fill(std::uint8_t percent) {
  if (percent < 10) return theme::rgb(0xF35B63);
  if (percent < 20) return theme::rgb(0xF7C948);
  return theme::rgb(0x34D378);
}

theme::Response battery_gauge(std::uint8_t percent, std::string_view id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response r;
  if (window->SkipItems) return r;
  const ImVec2 size(24.5f, 11);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  // Space is taken before the clipping test, so the layout stays the same when the gauge is
  // scrolled out of view. A clipped gauge returns its id and rectangle but is neither drawn nor
  // reported.
  ImGui::ItemSize(size);
  r.id = window->GetID(id.data(), id.data() + id.size());
  r.min = bb.Min;
  r.max = bb.Max;
  if (!ImGui::ItemAdd(bb, r.id)) return r;
  r.hovered = ImGui::ItemHoverable(bb, r.id);
  ImDrawList* list = window->DrawList;
  const ImVec2 o = bb.Min;
  const ImU32 grey = theme::rgb(0x94A2B6);
  list->AddRectFilled(o + ImVec2(22.5f, 3), o + ImVec2(24.5f, 8), grey, 1);
  // Values above 100 count as full, which keeps the fill inside the outline. The bar is 18 points
  // wide at full, so 50 percent fills from x = 2 to x = 11.
  const float p = std::min<float>(percent, 100);
  list->AddRectFilled(o + ImVec2(2, 2), o + ImVec2(2 + 18 * p / 100, 9), gauge_fill(percent), 1);
  list->AddRect(o + ImVec2(0.5f, 0.5f), o + ImVec2(21.5f, 10.5f), grey, 3, 0, 1);
  report_item(id, r.hovered ? kItemHovered : 0);
  return r;
}

}  // namespace brivane::gui::small
