#pragma once
// ImGui's item hooks: every item the frame adds, with its label and state,
// goes to the `ItemRecorder` of the context when one is set (the tests' item
// driver); without one nothing is recorded and a hook costs one flag test.
//
// The dashboard's own widgets call `report_item` after their interaction, so
// each clickable thing is findable by its label like ImGui's own widgets.

#include <string_view>

#include <imgui.h>

struct ImGuiContext;
struct ImRect;

namespace brivane::gui {

// Status bits of our own, beside ImGui's ImGuiItemStatusFlags.
inline constexpr int kItemHovered = 1 << 25;
inline constexpr int kItemClicked = 1 << 26;
inline constexpr int kItemSelected = 1 << 27;
// A control: a pointer or finger presses it (ImGui's own widgets are, and
// report themselves without kItemReported).
inline constexpr int kItemControl = 1 << 24;
// Reported through report_item, not by ImGui itself.
inline constexpr int kItemReported = 1 << 28;

class ItemRecorder {
 public:
  virtual ~ItemRecorder() = default;
  // An item took its place (ImGui::ItemAdd); ImGui's LastItemData holds it.
  virtual void item_added(ImGuiContext& ctx, const ImRect& rect, ImGuiID id) = 0;
  // The item's label and status flags (ImGui's and ours).
  virtual void item_info(ImGuiContext& ctx, ImGuiID id, const char* label, int flags) = 0;
  virtual void log(std::string_view text) = 0;
  // The label recorded for an id, for ImGui's debug tools; null when none.
  virtual const char* label_of(ImGuiID id) = 0;
  // A text drawn into `list` (every ImDrawList::AddText): laid out from
  // `pos` at `size` in `font`, clipped by the list's clip rectangle and
  // `fine_clip` when given.
  virtual void text_drawn(ImGuiContext&, const ImDrawList&, const ImFont&, float /*size*/, const ImVec2& /*pos*/,
                          std::string_view /*text*/, float /*wrap_width*/, const ImVec4* /*fine_clip*/) {}
  // A text that the drawing shortened with an ellipsis: `width` points of
  // it had `room` points.
  virtual void text_shortened(ImGuiContext&, std::string_view /*text*/, float /*width*/, float /*room*/) {}
  // The item `id` opens a menu, popup or drop-down list when clicked, and
  // does nothing else.
  virtual void item_opens_menu(ImGuiContext&, ImGuiID /*id*/) {}
};

// The recorder of the current context; null turns the hooks off.
void set_item_recorder(ItemRecorder* recorder);
ItemRecorder* item_recorder();

// Reports a text shortened with an ellipsis to the recorder, when there is
// one (the ellipsis helpers call it).
void report_shortened(std::string_view text, float width, float room);

// Reports the last added item's label and state (custom widgets; also plain
// texts such as tooltips, so tests can find them): `state` is a mix of
// kItemHovered, kItemClicked, kItemSelected and kItemControl.
void report_item(std::string_view label, int state = 0);
// Reports that the item `id` (0: the last added item) opens a menu, popup
// or drop-down list when clicked and does nothing else (the layout check
// opens each).
void report_menu_opener(ImGuiID id = 0);

}  // namespace brivane::gui
