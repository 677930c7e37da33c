#pragma once
// The rows and the header controls of the general settings cards (Global,
// Simulation, Replay, Body tracking) and of the golfer card; the settings
// page draws the cards around them. All four general cards share one dirty
// state and are saved together.

#include "brivane/ui/settings/fields.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::settings {

using ui::settings::GeneralCard;

// The rows of each card.
void global_fields(ui::BrivaneApp& app);
void simulation_fields(ui::BrivaneApp& app);
void replay_fields(ui::BrivaneApp& app);
void body_tracking_fields(ui::BrivaneApp& app);
// The card's Save and Cancel when its edits call for them; whether shown.
bool general_buttons(ui::BrivaneApp& app, GeneralCard card);
// The card's trailing controls in its header: its Save and Cancel, and
// for Global the "API Docs" button; whether Save and Cancel showed.
bool general_trailing(ui::BrivaneApp& app, GeneralCard card);
// The card's rows by card.
void general_fields(ui::BrivaneApp& app, GeneralCard card);

// The selected golfer's rows.
void golfer_fields(ui::BrivaneApp& app);
// The golfer card's trailing controls: the remove icon while there are
// golfers, Save and Cancel while the golfers are edited; whether Save and
// Cancel showed.
bool golfer_buttons(ui::BrivaneApp& app);

}  // namespace brivane::dashboard::settings
