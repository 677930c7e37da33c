#pragma once
// A value kept with each ImGui context for as long as it lives (never
// saved): made on first use, freed with the context.

#include <memory>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

namespace brivane::gui {

// The current context's value of type T.
template <class T>
T& context_value() {
  static std::unordered_map<ImGuiContext*, std::unique_ptr<T>> values;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  IM_ASSERT(ctx != nullptr);
  if (auto found = values.find(ctx); found != values.end()) return *found->second;
  auto& slot = values[ctx];
  slot = std::make_unique<T>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  // Runs from inside DestroyContext; the map outlives every context.
  hook.Callback = [](ImGuiContext* dying, ImGuiContextHook*) { values.erase(dying); };
  ImGui::AddContextHook(ctx, &hook);
  return *slot;
}

}  // namespace brivane::gui
