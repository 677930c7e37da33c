#pragma once
// The last-shot card (title, tempo tiles, body-metric tiles) and the worded
// tiles the camera pages show values in.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "brivane/ui/cameras/notes.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

// Where a value and its small word go in a tile: their sizes and the word's
// offset from the value's top-left, so that both share a baseline.
struct WordFit {
  float value_size = 0;
  float word_size = 0;
  ImVec2 word_offset{0, 0};
  bool fits = true;  // false: too wide even at the least sizes
};
// A text's size at a point size.
using Measure = std::function<ImVec2(std::string_view text, float size)>;
// Shrinks the word (to 9 at the least), then the value (to 8 at the least),
// until value, gap and word fit in `max_width`.
WordFit fit_word(const Measure& measure, std::string_view value, std::optional<std::string_view> word, float size,
                 float max_width);

// Paints a value and its optional small word after it, fitted as
// `fit_word` does, with the value's top-left corner at `at`; gives the
// value's size.
ImVec2 worded_value(ImDrawList* list, ImVec2 at, std::string_view value, std::optional<std::string_view> word,
                    float size, float max_width, ImU32 colour);
// The size of the value alone as `worded_value` lays it out.
ImVec2 worded_value_size(std::string_view value, std::optional<std::string_view> word, float size, float max_width);

// A strip `width` wide and 44 high of equal tiles 6 apart.
void worded_tiles(std::span<const ui::cameras::FrameValue> tiles, float width);
// Worded tiles without words: (label, value text) pairs, all in the value colour.
void number_tiles(std::span<const std::pair<std::string, std::string>> tiles, float width);

// The shown last-shot card, centred in the available width, `width` wide.
void render_last_shot(ui::BrivaneApp& app, float width);

}  // namespace brivane::dashboard::shots
