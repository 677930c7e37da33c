#include "brivane/dashboard/settings/standins.hpp"

#include <map>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/borrowed.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;

struct BackMemory {
  std::optional<bool> back;
  bool clicked = false;
};
BackMemory& back_memory() {
  static std::map<ImGuiContext*, BackMemory> by_context;
  return by_context[ImGui::GetCurrentContext()];
}

}  // namespace

bool narrow() { return narrow_flag(); }

void set_page_back(std::optional<bool> value) { back_memory() = BackMemory{value, false}; }
std::optional<bool> page_back() { return back_memory().back; }
void page_back_icon(bool locked) {
  if (gui::small::settings_back_button(!locked, locked).clicked && !locked) back_memory().clicked = true;
}
bool take_back() { return std::exchange(back_memory().clicked, false); }

bool card_header_with(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                      std::optional<std::string_view> hover, std::optional<HeaderSwitch> sw,
                      const std::function<void()>& trailing) {
  bool clicked = false;
  const bool phone = narrow();
  if (phone && page_back()) {
    page_back_icon(*page_back());
    ImGui::SameLine();
  }
  theme::label(theme::RichText{std::string(title), 17, theme::TEXT});
  if (hover) gui::tip(*hover);
  if (sw) {
    ImGui::SameLine();
    clicked = gui::small::settings_header_switch(sw->on, sw->enabled).clicked && sw->enabled;
    if (sw->disabled_reason) gui::tip(*sw->disabled_reason);
  }
  if (tag) {
    ImGui::SameLine();
    theme::label(theme::RichText{tag->text, 11, theme::TEXT_DIM});
    if (hover) gui::tip(*hover);
  }
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(12, 0));
  ImGui::SameLine();
  if (trailing) trailing();
  ImGui::SameLine();
  link(key, phone ? 44.0f : 24.0f);
  ImGui::NewLine();
  return clicked;
}

std::optional<SaveAction> save_cancel(bool can_save, bool saving) {
  std::optional<SaveAction> out;
  theme::Button save = theme::primary_button("Save", 13);
  save.enabled = can_save && !saving;
  if (theme::show(save).clicked && save.enabled) out = SaveAction::Save;
  ImGui::SameLine();
  if (theme::show(theme::plain_button("Cancel")).clicked) out = SaveAction::Cancel;
  return out;
}

void lock_hint() { gui::small::lock_hint(); }

void save_error_line(std::string_view error) {
  theme::label(theme::RichText{"Save failed: " + std::string(error), 13, theme::DANGER});
}

bool actor_fields(ui::settings::ActorFormEntry& entry, bool editable,
                  const std::vector<std::pair<std::string, std::string>>& /*monitor_names*/,
                  const ui::CameraList* /*camera_devices*/) {
  ImGui::BeginDisabled(!editable);
  std::string name = entry.name();
  char buffer[256] = {};
  name.copy(buffer, sizeof(buffer) - 1);
  theme::label(theme::RichText{"Name", 13, theme::TEXT_DIM});
  ImGui::SameLine(140);
  ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x));
  if (ImGui::InputText("##card_name", buffer, sizeof(buffer))) {
    std::visit([&](auto& e) { e.name = buffer; }, entry.value);
    entry.set_edited(true);
  }
  ImGui::EndDisabled();
  return false;
}

}  // namespace brivane::dashboard::settings
