// The item hooks that ImGui calls when it is compiled with them switched on.
// These defaults do nothing; a recorder of drawn items links its own (strong)
// definitions in their place.
#include <imgui.h>
#include <imgui_internal.h>

__attribute__((weak)) void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect&, ImGuiID) {}
__attribute__((weak)) void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID, const char*, ImGuiItemStatusFlags) {}
__attribute__((weak)) void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
__attribute__((weak)) const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
