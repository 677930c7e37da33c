#pragma once
// The launcher's windows on the hub's window shell: a question with Yes, No
// and Cancel, and the small progress window of an installation. Both need a
// display; without one the question is left to the next way of asking and
// the progress goes nowhere.

#include <memory>
#include <optional>
#include <string_view>

#include "glenvare/dialogs.hpp"
#include "glenvare/handover.hpp"

namespace glenvare::window {

// True when a window system may be reachable: DISPLAY or WAYLAND_DISPLAY is
// set and not empty.
bool display_present();

// One frame of a question inside the current ImGui window: the text, then
// the buttons Yes, No and Cancel; the answer in the frame a button is
// pressed (Escape is Cancel).
std::optional<Answer> draw_question(std::string_view text, bool error);

// One frame of the progress window's text, centred.
void draw_progress(std::string_view text);

// Asks in a window of its own with the caption "Glenvare"; closing the
// window is Cancel. None without a display, when the window cannot be made,
// or while another of the launcher's windows is open.
class WindowPrompt final : public Prompt {
 public:
  std::optional<Answer> ask(std::string_view text, bool error) override;
  // Opens the log in the desktop's viewer (xdg-open), without waiting.
  void open_log(const fs::path& log) override;
};

// The progress window, "Glenvare Update", on a thread of its own; it exists
// (or could not be made) when this returns, and closes when the result goes.
// Without a display: a progress that shows nothing.
std::unique_ptr<Progress> open_progress(std::string_view text);

}  // namespace glenvare::window
