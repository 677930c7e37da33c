#pragma once
// The shots tab as the page frame draws it: the list panel at the left (at
// the top in a portrait window), the header row, the chart panels and the
// body with the cards, the table or the cameras pane, the clear-history
// confirmation and the replay player.

#include "brivane/dashboard/frame/page_frame.hpp"

namespace brivane::dashboard {

inline void shots_page(ui::BrivaneApp& app) { frame::shots_page(app); }

}  // namespace brivane::dashboard
