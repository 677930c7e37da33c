/*
 * Draws a device card's editable part as a single name box, writing changes straight into the form
 * entry and marking it edited.
 */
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

namespace theme = gui::theme;

bool actor_fields(ui::settings::ActorFormEntry& entry, bool editable,
                  const std::vector<std::pair<std::string, std::string>>& /*monitor_names*/,
                  const ui::CameraList* /*camera_devices*/) {
  ImGui::BeginDisabled(!editable);
  std::string name = entry.name();
  char buffer[256] = {};
  // The buffer starts zeroed and the copy leaves its last byte alone, so the text is always
  // terminated for ImGui.
  name.copy(buffer, sizeof(buffer) - 1);
  theme::label(theme::RichText{"Name", 13, theme::TEXT_DIM});
  ImGui::SameLine(140);
  ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x));
  if (ImGui::InputText("##card_name", buffer, sizeof(buffer))) {
    // The entry holds one of several form types; the visit writes the name whichever one it is.
    std::visit([&](auto& e) { e.name = buffer; }, entry.value);
    entry.set_edited(true);
  }
  ImGui::EndDisabled();
  return false;
}

}  // namespace brivane::dashboard::settings
