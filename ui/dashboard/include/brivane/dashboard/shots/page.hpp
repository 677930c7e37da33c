#pragma once
// The shots tab: the list panel at the left (at the top in a portrait
// window), the header row, the chart panels and the body with the cards,
// the table or the cameras pane, and the clear-history confirmation.

#include <imgui.h>

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard {

void shots_page(ui::BrivaneApp& app);

// The list panel's default width beside a body of `available` points on a
// screen `screen` points wide, and its default height in a portrait window.
float default_list_width(float available, float screen);
float default_list_height(float available);

}  // namespace brivane::dashboard
