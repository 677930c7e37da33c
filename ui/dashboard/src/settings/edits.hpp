#pragma once
// Small editors the settings cards share: a one-line text box on a string,
// a drop-down of texts and a segmented control, each reporting a change.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brivane/gui/text_entry.hpp"

namespace brivane::dashboard::settings {

// A single-line text box taking `kind` of text (for the keyboard of a
// touch screen); true when the text changed this frame.
bool text_box(std::string_view id, std::string& text, float width, gui::TextKind kind);
// As text_box, showing `hint` while the text is empty.
bool hinted_box(std::string_view id, std::string& text, float width, std::string_view hint, gui::TextKind kind);
// A drop-down's closed line showing `shown`, reported as a menu opener;
// true while it is open (its items follow, then ImGui::EndCombo).
bool begin_drop_down(std::string_view id, std::string_view shown, float width);
// A drop-down showing `shown`; the index of the item chosen this frame.
// `help`, when given, is the hover text of each item.
std::optional<std::size_t> drop_down(std::string_view id, std::string_view shown, float width,
                                     std::span<const std::string_view> items, std::optional<std::size_t> current,
                                     std::span<const std::string_view> help = {});
// A segmented control at text size 14, beside its label where it fits,
// else under it; the segment clicked this frame.
std::optional<int> segments(std::span<const std::string> options, int current);

}  // namespace brivane::dashboard::settings
