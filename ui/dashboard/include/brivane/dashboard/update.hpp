#pragma once
// The dashboard's frame: what the window shell calls once to create the
// dashboard in its ImGui context, and then for every frame.

#include <memory>

#include "brivane/ui/app.hpp"

namespace brivane::gui {
class Platform;
}

namespace brivane::dashboard {

// Installs the dashboard's look and zoom handling into the current ImGui
// context (the dark style, the icon font, ImGui's own font zoom off), then
// creates the dashboard, which sends its first request (the settings).
std::unique_ptr<ui::BrivaneApp> start(std::shared_ptr<ui::net::HubApi> hub, ui::prefs::PrefsFile prefs,
                                      ui::SocketConnector connect = {});

// One frame, between ImGui's NewFrame and Render: the zoom, the touch marks,
// the hub client's work of the frame, the repaints it asks for, the removal
// and model dialogs, the API documentation window, then the page: the
// first-run wizard (or an empty page until the hub's status is known), the
// main dashboard with its top bar and notice, or "DISCONNECTED".
void update(ui::BrivaneApp& app, gui::Platform& platform);

}  // namespace brivane::dashboard
