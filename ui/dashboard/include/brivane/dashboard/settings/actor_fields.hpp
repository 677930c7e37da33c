#pragma once
// The settings rows of one device or software card: the name, the kind's
// own rows (addresses, the radar's installation values and modes, the R10's
// distance and aim, the Square Golf Omni's options and face-impact
// calibration, a simulator output's routing menus and club chips), the
// camera and trackball rows, the impact lead and the driver's error line.
// The rows edit the form entry in memory and mark it edited.

#include <string>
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

// (actor id, display name) of each launch monitor an output may take shots from.
using RoutingChoices = std::vector<std::pair<std::string, std::string>>;

// The entry's rows, top to bottom; for a camera entry whether its rows ask
// for the camera list again, false for every other entry.
bool actor_fields(ui::settings::ActorFormEntry& entry, const RoutingChoices& routing,
                  const ui::CameraList* cameras);

// The card body's fields area: the rows in a scope that is greyed out and
// takes no input unless `editable`; what `actor_fields` returned.
bool card_fields(bool editable, ui::settings::ActorFormEntry& entry, const RoutingChoices& routing,
                 const ui::CameraList* cameras);

}  // namespace brivane::dashboard::settings
