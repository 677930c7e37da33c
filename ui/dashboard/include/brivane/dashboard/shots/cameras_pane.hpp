#pragma once
// The shots tab's cameras pane (the live cameras with the last-shot card,
// or the focused shot's header, replay and camera tiles) and the empty
// states of the tab's body views.

#include <optional>
#include <string_view>

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

// The pane in the available region of the current window; `now_s` is the
// frame's input time.
void render_cameras_pane(ui::BrivaneApp& app, double now_s);

// A body view's empty state with its message (the view's own wording).
void render_empty_state(ui::BrivaneApp& app, std::string_view message);
// A centred column 36 % down the available height: the title, then the body.
void empty_state(std::string_view title, std::optional<std::string_view> body);

}  // namespace brivane::dashboard::shots
