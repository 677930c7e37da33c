#pragma once
// The hub's window mode: the dashboard in the native window.

#include <expected>
#include <string>

namespace brivane::window {
class Window;
}

namespace brivane::hub {

// Hands the base URL to the dashboard's client, decodes the window icon
// (a fatal stop when it does not decode), and runs the window "Brivane",
// 1024 x 768, until it is closed.
std::expected<void, std::string> run_dashboard_window(const std::string& base_url);

// One frame of the dashboard: the page background for now.
void dashboard_frame(window::Window& window);

}  // namespace brivane::hub
