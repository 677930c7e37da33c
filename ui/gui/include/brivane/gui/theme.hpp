#pragma once
// The dashboard's one dark look: palette, text styles, ImGui style values,
// and the custom widgets every screen builds its controls from.
//
// Colours here are ImGui's ImU32 in straight (not premultiplied) alpha.
// Fading and mixing are defined on premultiplied bytes, so `fade` and `mix`
// convert, compute on premultiplied bytes, and convert back.
//
// Widgets take their place in the current window's layout, draw, report
// their label and state to the item hooks and return a `Response`. A label
// may carry an ImGui "##" suffix to tell equal texts apart; only the part
// before it is shown.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

struct ImGuiContext;
struct ImGuiStyle;
struct ImRect;

namespace brivane::gui::theme {

constexpr ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}
constexpr ImU32 rgba(std::uint32_t hex, std::uint8_t alpha) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

inline constexpr ImU32 ACCENT = rgb(0x34D378);
inline constexpr ImU32 ACCENT_HOVER = rgb(0x62E698);
inline constexpr ImU32 ON_ACCENT = rgb(0x061A0F);
inline constexpr ImU32 TEXT = rgb(0xE6EDF5);
inline constexpr ImU32 TEXT_DIM = rgb(0x94A2B6);
inline constexpr ImU32 TEXT_FAINT = rgb(0x5C6A7E);
inline constexpr ImU32 BORDER = rgb(0x283447);
inline constexpr ImU32 PANEL = rgb(0x151D2A);
inline constexpr ImU32 SURFACE = rgb(0x1E293A);
inline constexpr ImU32 SURFACE_HOVER = rgb(0x29374C);
inline constexpr ImU32 BACKGROUND = rgb(0x0D121B);
inline constexpr ImU32 FAINT_BG = rgb(0x111823);
inline constexpr ImU32 EXTREME_BG = rgb(0x080C13);
inline constexpr ImU32 WARN = rgb(0xF7C948);
inline constexpr ImU32 DANGER = rgb(0xF35B63);
inline constexpr ImU32 WHITE = IM_COL32_WHITE;
inline constexpr ImU32 WHITE_12 = IM_COL32(255, 255, 255, 12);
inline constexpr ImU32 WHITE_26 = IM_COL32(255, 255, 255, 26);
inline constexpr ImU32 TRANSPARENT = 0;

// A colour's premultiplied bytes and back.
struct Premultiplied {
  std::uint8_t r, g, b, a;
  bool operator==(const Premultiplied&) const = default;
};
Premultiplied premultiply(ImU32 straight);
ImU32 unpremultiply(Premultiplied p);

// Multiplies the four premultiplied bytes by `factor` (rounded, clamped).
ImU32 fade(ImU32 colour, float factor);
// Blends the premultiplied bytes at t (clamped to 0..1), each rounded with
// halves away from zero; the result is that premultiplied colour (alpha 0:
// fully transparent). For opaque colours a plain per-channel blend.
ImU32 mix(ImU32 a, ImU32 b, float t);

// The accent shades the widgets use.
inline const ImU32 ACCENT_153 = rgba(0x34D378, 153);
ImU32 accent_at(float factor);  // ACCENT faded by factor

enum class TextStyle { Small, Body, Button, Heading, Monospace };
struct TextStyleSpec {
  float size_pt;
  bool monospace;
};
TextStyleSpec text_style(TextStyle style);

// The minimum height of interactive widgets.
inline constexpr float kMinInteractHeight = 24;
// ImGui's frame padding (text fields, drop-downs) above and below the text;
// once a touch has been seen it grows so that frames are touch targets
// (gui::touch_tips_frame).
inline constexpr float kFramePaddingY = 4.5f;
// The page's own fill (the window shell's full-window panels); floating
// windows take PANEL from the style.
inline constexpr ImU32 kPageFill = BACKGROUND;
inline constexpr ImU32 kHyperlink = ACCENT;
inline constexpr float kMenuRounding = 8;
inline constexpr float kMenuMargin = 8;

// Writes the dashboard's spacing, roundings and colours into `style`.
void apply(ImGuiStyle& style);
// Once per context, before the first frame: the style and the icon font.
void install(ImGuiContext* ctx);

// A styled label.
struct RichText {
  std::string text;
  float size = 15;
  ImU32 colour = TEXT;
  float spacing = 0;  // extra points after every character
  bool italic = false;
  bool monospace = false;
};
// `text` upper-cased, at `size`, in `colour`, 1 point letter spacing.
RichText caps(std::string_view text, float size, ImU32 colour);
ImVec2 measure(const RichText& text);
// Shows it as a plain item.
void label(const RichText& text);
// A label at `size` in `colour`, wrapped at `wrap_width` from the layout
// cursor, or at the right end of the space when none is given; lines break
// as `wrap_lines` breaks them.
void wrapped_label(std::string_view text, float size, ImU32 colour, std::optional<float> wrap_width = std::nullopt);
// `text` in lines no wider than `width` (`measure` gives a text's width):
// each line holds as many blank-separated words as fit, and the line breaks
// kept in it. A word wider than a line (a path, an address) breaks after
// its last separator ('/', '\\', ':', '-', '_') that leaves a head that
// fits, else after as many characters as fit (one at least); never inside
// a character.
std::vector<std::string> wrap_lines(std::string_view text, float width,
                                    const std::function<float(std::string_view)>& measure);

// What a widget did this frame.
struct Response {
  ImGuiID id = 0;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool hovered = false;
  bool clicked = false;
  bool held = false;
  ImVec2 size() const { return ImVec2(max.x - min.x, max.y - min.y); }
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// While it lives, the current window's content region ends at `right`:
// what a card holds takes the card's inner width as its room
// (ImGui::GetContentRegionAvail and what measures by it).
class InnerRight {
 public:
  explicit InnerRight(float right);
  ~InnerRight();
  InnerRight(const InnerRight&) = delete;
  InnerRight& operator=(const InnerRight&) = delete;

 private:
  float work_ = 0;
  float content_ = 0;
};

// The standard card: PANEL, 1 px BORDER, margin 12, rounding 10. `width` 0
// takes the available width; the height follows the contents; inside it the
// content region ends at its inner right edge.
Response card(const std::function<void()>& contents, float width = 0);

// Pills and chips; the clickable ones are at least the touch height tall
// once a touch has been seen.
Response pill_with(bool selected, std::string_view text, ImU32 fill, float min_width, float min_height, float font);
Response pill_sized(bool selected, std::string_view text, float min_width, float min_height);
Response chip_button(std::string_view text, bool enabled, float min_width, float min_height);
Response jump_chip(std::string_view text);
// The size jump_chip() takes for this text.
ImVec2 jump_chip_size(std::string_view text);
Response badge(std::string_view text, ImU32 colour);
// The size badge() takes for this text.
ImVec2 badge_size(std::string_view text);

// Segmented controls: a row of pills on a round track.
struct Segmented {
  std::optional<int> selection;  // a newly picked index
  std::vector<Response> options;
  Response response;  // the track's
};
Segmented segmented_sized(std::span<const std::string> options, int current, std::optional<int> dot, float font);
// The width segmented_sized takes for these options, its track included.
float segmented_width(std::span<const std::string> options, float font);
Segmented segmented(std::span<const std::string> options, int current, std::optional<int> dot);
std::optional<int> segmented_fill(std::span<const std::string> options, int current, float font);

Response switch_pill(bool on, std::string_view text, ImU32 dot_colour);
// 30 x 16 (its clickable area a touch target's height once a touch has been
// seen); the caller flips its value on a click.
Response on_off_switch(bool on, std::string_view id = "##switch");

// A check box whose clickable row is at least `height` tall (and a touch
// target once a touch has been seen), the box and its label on the row's
// middle; true when a click toggled `value`.
bool checkbox(std::string_view label, bool& value, float height = 0);
// A drop-down's closed line, `width` wide (wider where its text would not
// fit whole before the arrow and the line has room), showing `shown` (ended
// with an ellipsis where it still does not fit), reported as a menu
// opener; `id` is its ImGui label ("##name"). True while it is open: its
// rows follow (`list_row`), then ImGui::EndCombo.
bool begin_drop_down(std::string_view id, std::string_view shown, float width);
// The width a drop-down's closed line needs to show `shown` whole before
// its arrow.
float drop_down_whole_width(std::string_view shown);
// A row of an open drop-down list, its text on its middle, a touch target
// once a touch has been seen; true when it was chosen.
bool list_row(std::string_view label, bool selected);

// A button to place with `show`: text at a size, optional fill and label
// colour (else the style's state colours), rounding 6.
struct Button {
  std::string text;
  float font = 15;
  std::optional<ImU32> fill;
  std::optional<ImU32> text_colour;
  ImVec2 min_size{0, 0};
  bool enabled = true;
  bool open = false;  // a menu button whose menu is open
};
Button primary_button(std::string_view text, float font);
Button danger_button(std::string_view text, float font);
Button plain_button(std::string_view text);
Response show(const Button& button);
// The size show() gives that button.
ImVec2 button_size(const Button& button);

// A card with a coloured bar at its left: exactly `height` tall; inside it
// the content region ends at its inner right and bottom edges.
Response accent_card(ImU32 accent, float height, const std::function<void()>& contents);

// A 20 x 20 item showing the loading ring, reported as `id`.
void spinner(std::string_view id);

// Painting only (no layout).
void loading_ring(ImDrawList* list, ImVec2 centre, ImU32 colour, double time);
void connected_ring(ImDrawList* list, ImVec2 centre);
void round_line(ImDrawList* list, std::span<const ImVec2> points, ImU32 colour);

// The pointing hand while the last item is hovered.
void hand_cursor_if(bool hovered);

// Tooltips sit beside the control they explain, never over the controls on
// its row, and always inside the display.
//
// `tooltip_pos`: the top-left corner for a tooltip of `size` that explains
// `anchor`: 4 below it with their left edges aligned; above it when only
// there it fits; moved in to stay inside `display` shrunk by `margin` (its
// top-left corner stays inside when it is bigger than that).
ImVec2 tooltip_pos(const ImRect& anchor, ImVec2 size, const ImRect& display, ImVec2 margin);
// Places the next window, the tooltip window `window_name`, by
// `tooltip_pos` with the size that window took the frame before (a tooltip
// lays itself out unseen in its first frame) inside ImGui's display margin.
void place_tooltip(std::string_view window_name, const ImRect& anchor);
// For ImGui::PushTextWrapPos inside a tooltip window: its text wraps at 30
// font heights, or sooner where the display is narrower.
float tooltip_wrap_pos();
// ImGui's tooltip window for `anchor`, placed and wrapping as above;
// closed by `end_tooltip`.
void begin_tooltip(const ImRect& anchor);
void end_tooltip();
// Such a tooltip holding `text` (reported, so tests find it).
void text_tooltip(const ImRect& anchor, std::string_view text);

// Custom items. `place` takes an item of `size` at the layout cursor,
// identified by `label` in the current window (hover only unless
// `sense_click`); `visible` is false when it is clipped: nothing to draw,
// though the space is taken. `finish` shows the pointing hand over a
// clickable item and reports its label and state to the item recorder.
struct Placed {
  Response r;
  bool visible = false;
};
Placed place(std::string_view label, ImVec2 size, bool sense_click);
void finish(const Response& r, std::string_view label, bool clickable, bool selected = false);
// A label as it is shown: without its "##" identity suffix.
std::string_view visible_label(std::string_view label);

}  // namespace brivane::gui::theme
