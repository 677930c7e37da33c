#pragma once
// The shots tab's body views: the cards view of the focused shot and the
// table of the shown shots.

namespace brivane::ui {
struct BrivaneApp;
struct CardsLayout;
}  // namespace brivane::ui

namespace brivane::dashboard::shots {

// The cards view in the available region of the current window.
void shots_cards_view(ui::BrivaneApp& app);
// The table view in the available region of the current window.
void shots_table_view(ui::BrivaneApp& app);

// The statistics card's title size for the height of the first headline card.
float headline_label_size(const ui::CardsLayout& layout);

}  // namespace brivane::dashboard::shots
