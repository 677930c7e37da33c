#pragma once
// The least of the device fields that the settings pages draw with: the
// fields of a device card (its name only). The settings widgets and the
// card header come with it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/dashboard/settings/header.hpp"
#include "brivane/dashboard/settings/widgets.hpp"

namespace brivane::ui {
struct CameraList;
namespace settings {
struct ActorFormEntry;
}
}  // namespace brivane::ui

namespace brivane::dashboard::settings {

// joins the device fields at merge
// The fields of a card's entry (its name); true when they ask for the camera
// list again.
bool actor_fields(ui::settings::ActorFormEntry& entry, bool editable,
                  const std::vector<std::pair<std::string, std::string>>& monitor_names,
                  const ui::CameraList* camera_devices);

}  // namespace brivane::dashboard::settings
