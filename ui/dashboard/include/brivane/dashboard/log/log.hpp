#pragma once
// The Log tab: its top row (clear, auto-scroll, the kind filter and its
// popup, the entry count) and the list of received messages, newest at the
// bottom.

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard {

// The top row, then the list in a scroll area filling the rest.
void log_page(ui::BrivaneApp& app);

// The parts `log_page` places.
void log_top_row(ui::BrivaneApp& app);
// Wide layout: a three-column grid, two rows per entry and a 4 point gap.
void render_log_grid(const ui::BrivaneApp& app);
// Phone layout: each entry's two cells as wrapping rows of labels.
void render_log_wrapped(const ui::BrivaneApp& app);

}  // namespace brivane::dashboard
