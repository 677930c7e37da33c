#include "context_memory.hpp"

#include <memory>
#include <unordered_map>

#include <imgui_internal.h>

namespace brivane::gui::detail {
namespace {

std::unordered_map<ImGuiContext*, std::unique_ptr<ContextMemory>>& all() {
  static std::unordered_map<ImGuiContext*, std::unique_ptr<ContextMemory>> memories;
  return memories;
}

}  // namespace

ContextMemory& memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  IM_ASSERT(ctx != nullptr);
  auto& memories = all();
  auto found = memories.find(ctx);
  if (found != memories.end()) return *found->second;
  auto& slot = memories[ctx];
  slot = std::make_unique<ContextMemory>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* dying, ImGuiContextHook*) { all().erase(dying); };
  ImGui::AddContextHook(ctx, &hook);
  return *slot;
}

}  // namespace brivane::gui::detail
