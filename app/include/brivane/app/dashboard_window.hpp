#pragma once
// The hub's window mode: the dashboard in the native window.

#include <expected>
#include <string>

namespace brivane::hub {

// Hands the base URL to the dashboard's client, decodes the window icon
// (a fatal stop when it does not decode), and runs the window "Brivane",
// 1024 x 768, with the dashboard until it is closed. The dashboard talks to
// the hub's own web server at that URL.
std::expected<void, std::string> run_dashboard_window(const std::string& base_url);

}  // namespace brivane::hub
