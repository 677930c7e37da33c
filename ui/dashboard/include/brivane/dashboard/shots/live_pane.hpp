#pragma once
// The cameras pane's live view: the live cameras side by side, the
// readout and posture tiles, the last-shot card below.

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

// The live view in the available region; `now_s` is the frame's input time.
void render_live_pane(ui::BrivaneApp& app, double now_s);

}  // namespace brivane::dashboard::shots
