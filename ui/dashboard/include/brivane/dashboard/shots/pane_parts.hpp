#pragma once
// Pieces the cameras pane's live and shot views share: the pane's title
// row and a camera picture's aspect.

#include <string>
#include <string_view>
#include <vector>

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

// The left offset that centres `width` in the available width.
float centred_x(float width);
// The pane's title row, the full width and 40 high.
void pane_title(std::string_view text);
// The largest aspect of the cameras, never below 16:9.
float largest_aspect(const ui::BrivaneApp& app, const std::vector<std::string>& cameras);
// A camera picture's height over width (`BrivaneApp::camera_aspect`).
float camera_aspect(const ui::BrivaneApp& app, std::string_view camera);

}  // namespace brivane::dashboard::shots
