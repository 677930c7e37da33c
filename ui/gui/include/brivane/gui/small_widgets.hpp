#pragma once
// Small widgets several screens share: dialog button pairs, header icons and
// switches, the Shots tab's grouping control, set chips and shot header, the
// choice list of combo boxes, and the top bar's battery gauge.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "brivane/gui/icons.hpp"
#include "brivane/gui/theme.hpp"

namespace brivane::gui::small {

// Each returns the clicks of (first button, second button).
struct Pair {
  bool first = false;
  bool second = false;
};
Pair download_prompt_buttons();          // "Download", "Cancel"
Pair failed_download_buttons();          // "Retry", "Turn off"
Pair clear_history_buttons(bool narrow); // "Delete", "Cancel"
Pair remove_entry_buttons(bool busy);    // "Remove" (disabled while busy), "Cancel"

theme::Response card_heading_add_button(bool enabled, bool clickable);
theme::Response settings_back_button(bool enabled, bool locked);
theme::Response device_card_header_icon(Icon icon, float size, bool clickable, bool enabled);
theme::Response settings_header_switch(bool value, bool enabled);

// The Shots list's grouping (by set 0, by club 1, none 2).
std::optional<int> grouping_control(std::span<const std::string> labels, int current);

struct SetChips {
  float spacing = 8;
  float min_width = 0;
  float min_height = 0;
  bool grouped_by_club = false;
  bool can_start_set = true;
  std::string new_set_disabled_reason;
  bool set_open = false;
};
struct SetChipClicks {
  bool new_set = false;
  bool new_session = false;
};
SetChipClicks set_chips(const SetChips& chips);
// The height of that row of chips.
float set_chips_height(const SetChips& chips);

enum class HeaderChip { None, Latest, BackToLatest };
struct ShotHeader {
  std::uint32_t number = 0;
  // The device's name as the caller found it, else none; the id is shown
  // without one ("autochip" as "Auto-Chip").
  bool show_device = false;
  std::optional<std::string> device_name;
  std::string device_id;
  HeaderChip chip = HeaderChip::None;
  bool has_clip = false;
};
struct ShotHeaderClicks {
  bool back_to_latest = false;
  bool replay = false;
};
std::string device_label(const std::optional<std::string>& name, std::string_view id);
// The header's parts on the title's line while it has room, each part
// that has none starting the next line.
ShotHeaderClicks shot_header(const ShotHeader& header);
// The height that header takes in `width`.
float shot_header_height(const ShotHeader& header, float width);

// One selectable per option, selected when its value is the current one; a
// click stores the value and sets `changed`.
template <typename T>
void choice_list(std::span<const std::pair<T, std::string>> options, T& current, bool& changed) {
  for (const auto& [value, text] : options) {
    if (ImGui::Selectable(text.c_str(), value == current)) {
      current = value;
      changed = true;
    }
  }
}

// The battery gauge: 24.5 x 11 points, filled by the percent.
ImU32 gauge_fill(std::uint8_t percent);
theme::Response battery_gauge(std::uint8_t percent, std::string_view id = "##battery");

}  // namespace brivane::gui::small
