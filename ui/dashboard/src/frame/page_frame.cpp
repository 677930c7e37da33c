/*
 * Draws the dashboard's content for a frame: the banners first, then the page that app.page
 * selects, so errors stay in view above whichever page is open.
 */
#include "brivane/dashboard/frame/page_frame.hpp"

#include <imgui.h>

#include "brivane/dashboard/log/log.hpp"
#include "brivane/dashboard/monitor/widgets.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/page_frame.hpp"

namespace brivane::dashboard::frame {

void banners(const ui::BrivaneApp& app) {
  // The selection is made elsewhere from the app's error state; here the configuration error
  // simply goes above the others.
  const ui::page_frame::Banners shown =
      ui::page_frame::banners(app.config_error, app.cards, app.reconnects.errors, app.auto_chip_error);
  // Each widget leaves its own 8 points below it.
  if (shown.config) monitor::config_error_frame(*shown.config);
  for (const auto& text : shown.errors) monitor::error_banner(text);
}

void log_page(ui::BrivaneApp& app) { dashboard::log_page(app); }

void page_frame(ui::BrivaneApp& app) {
  banners(app);
  switch (app.page) {
    case ui::Page::Shots:
      shots_page(app);
      break;
    case ui::Page::Log:
      log_page(app);
      break;
    case ui::Page::Settings:
      settings_page(app);
      break;
  }
}

}  // namespace brivane::dashboard::frame
