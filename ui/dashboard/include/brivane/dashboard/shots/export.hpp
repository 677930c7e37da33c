#pragma once
// The shots tab's small shared pieces: a value label that marks simulated
// values, the clear-history button and its confirmation, and the export
// menu with its two downloads.

#include <string_view>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::dashboard::shots {

// One value label: "-" when missing, the number when measured, the number
// in italics with the simulated tooltip when simulated.
void cell(double value, ui::ValueState state, int decimals, bool signed_);

// Clicked, or pressed with the primary button while the pointer is over
// it: a press that the item itself did not take still counts.
bool clicked_or_pressed(const gui::theme::Response& r);

// The red trash icon; enabled while the history holds a shot. The caller
// opens the confirmation on a click (`clicked_or_pressed`).
gui::theme::Response clear_history_button(bool enabled, bool portrait);

// The green export icon and its popup with "JSONL" and "CSV"; each asks the
// platform to open the hub's export link in these units.
void export_menu(bool metric, bool portrait);

enum class ClearChoice { None, Delete, Cancel };
// The clear-history confirmation as a modal dialog, while the caller keeps
// it open (`open`): the title, the warning and "Delete" / "Cancel". Gives
// the button clicked this frame; a press outside or Escape is Cancel.
ClearChoice clear_confirm_dialog(bool open, std::string_view title, bool portrait);

// The page's step of the confirmation: an empty history closes it; while
// it is open the dialog shows, "Delete" sends the clear-history command and
// closes it, "Cancel" or a dismissal only closes it. Gives the choice.
ClearChoice clear_confirmation(ui::BrivaneApp& app, bool portrait);

}  // namespace brivane::dashboard::shots
