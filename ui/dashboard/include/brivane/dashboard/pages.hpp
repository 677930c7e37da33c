#pragma once
// The pages of the central panel.

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard {

// The page frame: the banners, then the page that `page` and `pane` select.
void main_page(ui::BrivaneApp& app);

// "DISCONNECTED", 32 pt, #5C6A7E, centred in the current window.
void disconnected_page();

}  // namespace brivane::dashboard
