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

#include "brivane/ui/shots/frame_values.hpp"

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
};
// A text's size at a point size.
using Measure = std::function<ImVec2(std::string_view text, float size)>;
// Shrinks the word (to 9 at the least), then the value (to 8 at the least),
// until value, gap and word fit in `max_width`.
WordFit fit_word(const Measure& measure, std::string_view value, std::optional<std::string_view> word, float size,
                 float max_width);

// A strip `width` wide and 44 high of equal tiles 6 apart.
void worded_tiles(std::span<const ui::shots::FrameValue> tiles, float width);
// Worded tiles without words: (label, value text) pairs, all in the value colour.
void number_tiles(std::span<const std::pair<std::string, std::string>> tiles, float width);

// The shown last-shot card, centred in the available width, `width` wide.
void render_last_shot(ui::BrivaneApp& app, float width);

}  // namespace brivane::dashboard::shots
