/*
 * Passes what the dashboard draws to an ItemRecorder, kept in the TestEngine field of the ImGui
 * context. Without a recorder the reports do nothing.
 */
#include "brivane/gui/items.hpp"

#include <string>

#include <imgui_internal.h>

namespace brivane::gui {
namespace {

ItemRecorder* recorder_of(ImGuiContext* ctx) {
  return ctx != nullptr && ctx->TestEngineHookItems ? static_cast<ItemRecorder*>(ctx->TestEngine) : nullptr;
}

}  // namespace

void set_item_recorder(ItemRecorder* recorder) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.TestEngine = recorder;
  g.TestEngineHookItems = recorder != nullptr;
}

ItemRecorder* item_recorder() { return recorder_of(ImGui::GetCurrentContext()); }

void report_shortened(std::string_view text, float width, float room) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (auto* r = recorder_of(ctx)) r->text_shortened(*ctx, text, width, room);
}

void report_item(std::string_view label, int state) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.TestEngineHookItems) return;
  // The hook takes a C string, and a view need not end in a null.
  const std::string text(label);
  const int flags = g.LastItemData.StatusFlags | state | kItemReported;
  ImGuiTestEngineHook_ItemInfo(&g, g.LastItemData.ID, text.c_str(), flags);
}

// An id of 0 means the item submitted last, so such a call must come before the next item.
void report_menu_opener(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (ItemRecorder* recorder = item_recorder()) recorder->item_opens_menu(g, id != 0 ? id : g.LastItemData.ID);
}

}  // namespace brivane::gui

