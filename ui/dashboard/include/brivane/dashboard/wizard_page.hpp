#pragma once
// The first-run wizard's page: what the user has, ticked from two groups of
// presets, then "Get Started" saves them as the hub's first settings.

namespace brivane::ui {
struct BrivaneApp;
struct AddPreset;
}  // namespace brivane::ui

namespace brivane::dashboard {

// One option's box; a new tick drops the options claiming its connection.
void wizard_checkbox(ui::BrivaneApp& app, const ui::AddPreset& option);

// The page, centred in the current window.
void wizard_page(ui::BrivaneApp& app);

}  // namespace brivane::dashboard
