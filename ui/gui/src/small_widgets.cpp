#include "brivane/gui/small_widgets.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui::small {
namespace {

using theme::Button;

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
  remove.enabled = !busy;
  return pair(remove, "Cancel");
}

namespace {

theme::Response header_icon(Icon icon, float size, bool clickable, bool enabled, std::string_view label) {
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
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(chips.spacing, ImGui::GetStyle().ItemSpacing.y));
  const theme::Response set = theme::chip_button("New set", chips.can_start_set, chips.min_width, chips.min_height);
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
  if (name) return *name;
  if (id == "autochip") return "Auto-Chip";
  return std::string(id);
}

ShotHeaderClicks shot_header(const ShotHeader& h) {
  ShotHeaderClicks out;
  // The row's items sit on its middle line: its chips are touch targets
  // once a touch has been seen, taller than the title.
  const theme::RichText title{"Shot #" + std::to_string(h.number), 22, theme::rgb(0xE6EDF5)};
  const float small = gui::fonts::text_size(gui::fonts::Family::Proportional, 12, "LATEST").y + 8;
  const float chip = std::max(small, touch_height());
  const bool chips = h.chip != HeaderChip::None || h.has_clip;
  const float row = std::max(theme::measure(title).y, chips ? chip : 0.0f);
  const float top = ImGui::GetCursorPosY();
  const auto centred = [&](float tall) { ImGui::SetCursorPosY(top + std::max(0.0f, (row - tall) / 2)); };
  centred(theme::measure(title).y);
  theme::label(title);
  if (h.show_device) {
    const theme::RichText device{device_label(h.device_name, h.device_id), 15, theme::rgb(0x94A2B6)};
    ImGui::SameLine();
    centred(theme::measure(device).y);
    theme::label(device);
  }
  if (h.chip != HeaderChip::None) {
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    if (h.chip == HeaderChip::Latest) {
      centred(small);
      theme::badge("LATEST", theme::rgb(0xF7C948));
    } else {
      centred(chip);
      out.back_to_latest = theme::jump_chip("Back to latest").clicked;
    }
  }
  if (h.has_clip) {
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    centred(chip);
    out.replay = theme::icon_chip(Icon::Camera, "Replay").clicked;
  }
  return out;
}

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
  const float p = std::min<float>(percent, 100);
  list->AddRectFilled(o + ImVec2(2, 2), o + ImVec2(2 + 18 * p / 100, 9), gauge_fill(percent), 1);
  list->AddRect(o + ImVec2(0.5f, 0.5f), o + ImVec2(21.5f, 10.5f), grey, 3, 0, 1);
  report_item(id, r.hovered ? kItemHovered : 0);
  return r;
}

}  // namespace brivane::gui::small
