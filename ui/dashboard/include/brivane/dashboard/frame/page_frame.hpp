#pragma once
// The page frame: what the dashboard's central region draws below the top
// bar every frame. First the monitoring banners (the unreadable settings
// file, card errors, reconnect errors, the auto-chip error), then the page
// chosen in the top bar: the Shots page (list panel, chart column and
// strip, the Shots body, the clear-history confirmation and the replay
// player), the Log page or the Settings page.

#include <string_view>

namespace brivane::ui {
struct BrivaneApp;
namespace markdown {
struct Document;
}
}  // namespace brivane::ui

namespace brivane::dashboard::frame {

// The banners, then the chosen page, in the current window's region.
void page_frame(ui::BrivaneApp& app);

// The parts `page_frame` draws.
void banners(const ui::BrivaneApp& app);
void shots_page(ui::BrivaneApp& app);
void log_page(ui::BrivaneApp& app);
void settings_page(ui::BrivaneApp& app);

// The replay player as a modal dialog while a replay is open, with the
// body-tracking model prompt over it (`model_dialog`) while that shows.
inline constexpr const char* kReplayPlayer = "##replay_player";
void replay_window(ui::BrivaneApp& app);

// A markdown document drawn at the layout cursor over the available width:
// headings larger, wrapped paragraphs, bullets and numbers, code in the
// monospace face on a darker fill, links that open through the platform.
void markdown_view(const ui::markdown::Document& doc);

}  // namespace brivane::dashboard::frame
