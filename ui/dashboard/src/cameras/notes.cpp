/*
 * Draws value tiles and the box of swing notes. The box is built in two passes: the first wraps
 * each text and adds up the heights, the second paints from that list. The box's background and
 * layout size need the total height before any text goes down. Measuring and painting must
 * therefore use the same font sizes and the same wrap widths.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/cameras/notes.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"

namespace brivane::dashboard::cameras {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
namespace model = ui::cameras;
using fonts::Family;

void frame_row(std::span<const model::FrameValue> values, float width) { shots::worded_tiles(values, width); }
void value_tiles(std::span<const model::FrameValue> values, float width) { shots::worded_tiles(values, width); }

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because `toupper` is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The measure handed to the wrapping; it must match the font and the size 13 of the painting
// below.
float width13(std::string_view t) { return fonts::text_size(Family::Proportional, 13, t).x; }

// One thing in the box: a heading, a note's lines, or the all-within text.
struct Item {
  // A Heading has no lines and is painted from its label, while Note and Text are painted from
  // `lines`.
  enum Kind { Heading, Note, Text } kind = Heading;
  std::string label;  // what the tests find it by
  std::vector<model::Line> lines;
  float height = 0;
};

}  // namespace

void notes_box(const model::SwingNotes& notes, bool amateur, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // ImGui sets this for windows whose content isn't shown, so the wrapping work is spared.
  if (window->SkipItems) return;
  const float bullet = width13("\u2022");
  const float line_h = fonts::text_size(Family::Proportional, 13, "X").y;
  // Kept at 1 or more, so a very narrow box still passes a positive width to the wrapping.
  const float wrap = std::max(model::note_wrap_width(width, bullet), 1.0f);

  std::vector<Item> items;
  for (const auto& [group, list] : notes) {
    items.push_back(Item{Item::Heading, upper(model::group_label(group)), {}, 18});
    for (const auto& note : list) {
      const auto runs = model::note_runs(note);
      Item item{Item::Note, note.label + " \u2014 " + note.text, model::wrap_runs(runs, wrap, width13), 0};
      // The height follows from the wrapped lines, plus 3 below the note: two lines of 15 make 33.
      item.height = static_cast<float>(item.lines.size()) * line_h + 3;
      items.push_back(std::move(item));
    }
  }
  if (notes.empty()) {
    const model::Run run{model::all_within_text(amateur), model::kMutedText};
    // This text has no bullet, so it wraps at the box width less the 10 of padding on each side.
    Item item{Item::Text, run.text, model::wrap_runs({&run, 1}, std::max(width - 20, 1.0f), width13), 0};
    item.height = static_cast<float>(item.lines.size()) * line_h;
    items.push_back(std::move(item));
  }
  float inner = 0;
  for (const auto& i : items) inner += i.height;

  const ImVec2 origin = window->DC.CursorPos;
  const ImRect box(origin, origin + ImVec2(width, inner + 20));
  // The space is claimed before the visibility test, so a box scrolled out of view still counts
  // towards the scroll height and nothing jumps.
  ImGui::ItemSize(box.GetSize());
  if (!ImGui::ItemAdd(box, window->GetID("notes-box")) || !ImGui::IsRectVisible(box.Min, box.Max)) return;
  gui::report_item("notes-box");
  ImDrawList* draw = window->DrawList;
  draw->AddRectFilled(box.Min, box.Max, theme::PANEL, 6);
  float y = origin.y + 10;
  const float x = origin.x + 10;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const Item& item = items[n];
    ImRect at(ImVec2(x, y), ImVec2(box.Max.x - 10, y + item.height));
    if (item.kind == Item::Heading) {
      const ImVec2 ts = fonts::text_size(Family::Proportional, 10, item.label);
      // Sets the heading's bottom edge 3 above the end of its row of 18, nearer to its notes: text
      // 12 high starts at y + 3.
      fonts::draw_text(draw, Family::Proportional, 10, ImVec2(x, y + 18 - 3 - ts.y), theme::TEXT_DIM, item.label);
    } else {
      // Wrapped lines of a note align after the bullet with a gap of 6, not under it.
      const float text_x = item.kind == Item::Note ? x + bullet + 6 : x;
      if (item.kind == Item::Note) fonts::draw_text(draw, Family::Proportional, 13, ImVec2(x, y), theme::TEXT_DIM, "\u2022");
      float ly = y;
      for (const auto& line : item.lines) {
        for (const auto& placed : line) {
          fonts::draw_text(draw, Family::Proportional, 13, ImVec2(text_x + placed.x, ly), theme::rgb(placed.colour),
                           placed.text);
        }
        ly += line_h;
      }
    }
    // The id comes from the position in the list, so two notes with the same label don't clash.
    const ImGuiID id = window->GetID(("note" + std::to_string(n)).c_str());
    if (ImGui::ItemAdd(at, id, nullptr, ImGuiItemFlags_NoNav)) gui::report_item("notes/" + item.label);
    // Moves on by the height from the first pass even if the item was clipped, which keeps the
    // rows inside the measured box.
    y += item.height;
  }
}

}  // namespace brivane::dashboard::cameras
