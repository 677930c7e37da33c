// ImGui's item hooks, compiled into the ImGui library itself (it calls
// them), forwarding to the context's ItemRecorder.
#include <cstdarg>
#include <cstdio>

#include <imgui_internal.h>

#include "brivane/gui/items.hpp"

namespace {

brivane::gui::ItemRecorder* recorder_of(ImGuiContext* ctx) {
  return ctx != nullptr && ctx->TestEngineHookItems ? static_cast<brivane::gui::ItemRecorder*>(ctx->TestEngine)
                                                    : nullptr;
}

}  // namespace

// The hooks ImGui calls when compiled with IMGUI_ENABLE_TEST_ENGINE.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  if (auto* r = recorder_of(ctx)) r->item_added(*ctx, bb, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (auto* r = recorder_of(ctx)) r->item_info(*ctx, id, label != nullptr ? label : "", flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext* ctx, const char* fmt, ...) {
  auto* r = recorder_of(ctx);
  if (r == nullptr) return;
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  r->log(buffer);
}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
  auto* r = recorder_of(ctx);
  return r != nullptr ? r->label_of(id) : nullptr;
}
