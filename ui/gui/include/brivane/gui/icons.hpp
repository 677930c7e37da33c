#pragma once
// Icons: line glyphs of the Codicons font ("codicon", baked with the other
// fonts) and the top bar's PNG pictures, drawn as cached textures.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "brivane/gui/theme.hpp"

namespace brivane::gui {

enum class Icon : std::uint8_t {
  Add,
  Trash,
  Play,
  Pause,
  ChevronLeft,
  ChevronRight,
  Camera,
  Refresh,
  Download,
  Export,
  Info,
  Search,
  Disconnect,
  Book,
};

// The glyph's code point in the font and its UTF-8 form; the font's name of
// the glyph ("add", "debug-pause", ...).
char32_t code_point(Icon icon);
std::string glyph(Icon icon);
std::string_view glyph_name(Icon icon);

namespace theme {

// Marks the icon font as wanted in this context (once); the fonts bake it.
void add_icon_font();

// How `icon` draws: `kIconFixed` keeps the square at `size` also once a
// touch has been seen (a caller that lays it into a touch-sized band of its
// own, a table row); `kIconLit` draws the glyph in its colour also while
// the pointer is elsewhere (a clickable one is otherwise dim until hovered).
enum IconFlags : int { kIconFixed = 1 << 0, kIconLit = 1 << 1 };
// The side of a clickable (or not) icon's square of that size: at least the
// touch height once a touch has been seen.
float icon_side(float size, bool clickable);
// A glyph in a size x size square, drawn at 16 points, centred. Once a
// touch has been seen a clickable one is at least the touch height square
// (`icon_side`), unless `kIconFixed`.
Response icon(Icon icon, float size, ImU32 colour, bool clickable, std::string_view label = {}, int flags = 0);
// A chip with a glyph at its left. It and the link-like row are at least
// the touch height tall once a touch has been seen.
Response icon_chip(Icon icon, std::string_view text);
// The size icon_chip() takes for this text.
ImVec2 icon_chip_size(std::string_view text);
// A borderless link-like row: glyph, then the text.
Response icon_text(Icon icon, std::string_view text, float height, ImU32 colour);

}  // namespace theme

namespace icons {

using Bytes = std::span<const unsigned char>;

// Where a picture takes a short text, in design units from its top-left.
struct LabelSlot {
  float x, y, cap_height, max_width;
};

struct IconImage {
  std::string_view name;
  float design_size = 24;
  std::optional<LabelSlot> slot;
  // normal 1x, 2x, 3x, then hover 1x, 2x, 3x
  std::array<Bytes, 6> png;
};

// The program's picture of that name (brivane/ui/assets.hpp) with its label
// slot; none for an unknown name.
std::optional<IconImage> image(std::string_view name);

// The label slot of the program's pictures that have one.
std::optional<LabelSlot> label_slot(std::string_view name);

// The PNG density (1..3) for a picture of `design_size` drawn `size` points
// wide at `pixels_per_point`.
int density(float size, float pixels_per_point, float design_size);
// "<name>-normal@2x" and the like.
std::string texture_key(std::string_view name, bool hover, int density);

// Draws the picture in the square of side `size` centred on `centre`,
// tinted; returns that square. Textures are made once per key through the
// Platform and kept for the context's life; nothing is drawn (and nothing
// kept) while a picture fails to decode.
theme::Response paint(ImVec2 centre, const IconImage& image, float size, bool hover, ImU32 tint = theme::WHITE);
// Where `paint_label` puts a text: its font size and top-left corner; none
// when the picture has no slot.
struct LabelPlacement {
  float font_size = 0;
  ImVec2 pos{0, 0};
  float width = 0;
};
std::optional<LabelPlacement> label_placement(const theme::Response& painted, const IconImage& image,
                                              std::string_view text);
// Writes `text` into the picture's label slot, scaled to where `paint` drew it.
void paint_label(const theme::Response& painted, const IconImage& image, std::string_view text, ImU32 colour);

// The texture keys made so far in this context.
std::vector<std::string> cached_keys();

}  // namespace icons
}  // namespace brivane::gui
