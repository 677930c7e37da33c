/*
 * Draws the last shot's title and its rows of tiles, where a value may carry a smaller word beside
 * it. fit_word finds the sizes at which the pair fits a width, and both measuring and drawing go
 * through it. worded_tiles lays out a row, number_tiles feeds it plain label and text pairs, and
 * render_last_shot centres the title with two rows in a block of a minimum height.
 */
#include "brivane/dashboard/shots/last_shot.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/last_shot.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;
using gui::fonts::Family;

// Shrinks the word first, in steps of 0.5 down to 9, then takes 1 off the value and gives the word
// its larger size back. For size 18 the word starts at max(6.48, 12) = 12; if 9 is still too wide,
// the next try is 17 with 12 again. The floors of 8 and 9 end the search, and fits tells whether
// the pair got inside max_width. Without a word the size is returned untouched and no width is
// checked.
WordFit fit_word(const Measure& measure, std::string_view value, std::optional<std::string_view> word, float size,
                 float max_width) {
  WordFit fit{size, 0, {0, 0}};
  if (!word) return fit;
  float s = size, v = std::max(0.36f * s, 12.0f);
  // Captures s by reference, so the gap shrinks along with the value.
  auto gap = [&] { return std::max(0.16f * s, 4.0f); };
  while (measure(value, s).x + gap() + measure(*word, v).x > max_width) {
    if (v > 9) {
      v = std::max(v - 0.5f, 9.0f);
    } else if (s > 8) {
      s = std::max(s - 1, 8.0f);
      v = std::max(0.36f * s, 12.0f);
    } else {
      break;
    }
  }
  const ImVec2 vs = measure(value, s), ws = measure(*word, v);
  fit.value_size = s;
  fit.word_size = v;
  // Lines up the bottoms of both texts, then lifts the word by a fifth of the size difference: 1.2
  // for 18 and 12.
  fit.word_offset = ImVec2(vs.x + gap(), vs.y - ws.y - 0.2f * (s - v));
  fit.fits = vs.x + gap() + ws.x <= max_width;
  return fit;
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast matters: toupper has undefined behaviour for a negative char, which a byte of a
  // non-ASCII letter can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

ImVec2 measure_proportional(std::string_view text, float size) {
  return gui::fonts::text_size(Family::Proportional, size, text);
}

}  // namespace

ImVec2 worded_value_size(std::string_view value, std::optional<std::string_view> word, float size, float max_width) {
  const WordFit fit = fit_word(measure_proportional, value, word, size, max_width);
  return measure_proportional(value, fit.value_size);
}

// Returns the size of the value alone, without the word, just as worded_value_size does.
ImVec2 worded_value(ImDrawList* list, ImVec2 at, std::string_view value, std::optional<std::string_view> word,
                    float size, float max_width, ImU32 colour) {
  const WordFit fit = fit_word(measure_proportional, value, word, size, max_width);
  gui::fonts::draw_text(list, Family::Proportional, fit.value_size, at, colour, value);
  if (word) gui::fonts::draw_text(list, Family::Proportional, fit.word_size, at + fit.word_offset, colour, *word);
  return measure_proportional(value, fit.value_size);
}

void worded_tiles(std::span<const ui::cameras::FrameValue> tiles, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImRect strip(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, 44));
  // Takes the strip's room before the checks below, so an empty or clipped row still moves the
  // layout on by the same height.
  ImGui::ItemSize(strip.GetSize());
  if (tiles.empty() || !ImGui::IsRectVisible(strip.Min, strip.Max)) return;
  const float n = static_cast<float>(tiles.size());
  // Shares the width left after the gaps of 6: three tiles in 306 get (306 - 12) / 3 = 98 and
  // start at 0, 104 and 208. The empty case has returned by now, so n isn't 0.
  const float t = std::max((width - 6 * (n - 1)) / n, 1.0f);
  ImDrawList* list = window->DrawList;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const auto& tile = tiles[i];
    const float left = strip.Min.x + static_cast<float>(i) * (t + 6);
    const ImRect r(ImVec2(left, strip.Min.y), ImVec2(left + t, strip.Max.y));
    const ImU32 colour = theme::rgb(tile.colour);
    list->AddRectFilled(r.Min, r.Max, theme::rgb(ui::cameras::kTileFill), 6);
    gui::fonts::draw_text(list, Family::Proportional, 10, ImVec2(left + 8, r.Min.y + 5), theme::TEXT_DIM,
                          upper(tile.label));
    const std::optional<std::string_view> word =
        tile.word ? std::optional<std::string_view>(*tile.word) : std::nullopt;
    // The fitted height is needed first, because the value sits 4 above the tile's bottom while
    // draw_text takes its top. Both calls must get the same size and width, here t less 8 on
    // either side.
    const ImVec2 vs = worded_value_size(tile.text, word, 18, t - 16);
    worded_value(list, ImVec2(left + 8, r.Max.y - 4 - vs.y), tile.text, word, 18, t - 16, colour);
    // Each tile is an item of its own, so that its words can be found.
    const std::string label = tile.label + ": " + tile.text + (tile.word ? " " + *tile.word : std::string());
    const ImGuiID id = window->GetID(label.c_str());
    if (ImGui::ItemAdd(r, id, nullptr, ImGuiItemFlags_NoNav)) gui::report_item(label);
  }
}

void number_tiles(std::span<const std::pair<std::string, std::string>> tiles, float width) {
  std::vector<ui::cameras::FrameValue> values;
  values.reserve(tiles.size());
  // Fields not named here, the colour among them, keep their defaults.
  for (const auto& [label, text] : tiles) values.push_back({.text = text, .label = label});
  worded_tiles(values, width);
}

void render_last_shot(ui::BrivaneApp& app, float width) {
  const auto& shown = app.last_cards.shown;
  if (!shown) return;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, ImGui::GetStyle().ItemSpacing.y));
  const float offset = std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2 - 12);
  // Rounds the indent to 1/32 of a point: 88.02 becomes 88.03125.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round(offset * 32) / 32);
  ImGui::BeginGroup();
  const float top = ImGui::GetCursorPosY();
  theme::label({shown->title, 16, theme::TEXT});
  const auto tiles = ui::shots::last_shot_tiles(
      *shown, app.reference == ui::Reference::Amateur ? records::ReferenceKind::Amateur : records::ReferenceKind::Tour,
      !app.unit_metric());
  worded_tiles(tiles.tempo, width);
  worded_tiles(tiles.metrics, width);
  const float used = ImGui::GetCursorPosY() - top;
  // used already contains the spacing after the last row, and the filler adds one more after
  // itself, hence the subtraction: with 100 used and a spacing of 8, a filler of 28 plus 8 ends at
  // 136.
  if (used < 136) ImGui::Dummy(ImVec2(width, 136 - used - ImGui::GetStyle().ItemSpacing.y));
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace brivane::dashboard::shots
