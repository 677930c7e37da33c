#pragma once
// The frame's modal dialogs and the API documentation window. Each shows
// only while the dashboard state asks for it and hands the user's answer to
// the frame loop's handlers.

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard {

// The dialogs' content width: 470, or less where the display is narrower,
// so that the dialog (with its inner margin of 20) keeps 8 from each edge.
inline constexpr float kDialogWidth = 470;
float dialog_width(float display_width);

// "Remove "<name>"?" while an entry waits for its removal to be confirmed.
void removal_dialog(ui::BrivaneApp& app);

// The body-tracking model prompt: asking to download, the download's
// progress, or the failed download. The frame draws it over the page, and
// the replay player over itself while it is open.
void model_dialog(ui::BrivaneApp& app);

// "API Documentation", 0.9 of the screen at first, while it is open.
void api_docs_window(ui::BrivaneApp& app);

// Closes the popup `id` of the current ID stack when it is open but no
// longer wanted (its state changed elsewhere).
void close_if_open(const char* id);

// The web API document the window shows.
const char* api_document();

}  // namespace brivane::dashboard
