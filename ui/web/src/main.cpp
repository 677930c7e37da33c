// The dashboard in the browser: the page's own origin is the hub, the
// canvas is the window; the same dashboard as the native window draws into it.

#include <emscripten.h>

#include <chrono>
#include <memory>

#include "brivane/dashboard/update.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/web/fetch.hpp"
#include "brivane/web/page.hpp"
#include "brivane/web/storage.hpp"
#include "skelder/log.hpp"

namespace {

// The page's origin ("http://host:port"), which serves the hub's API.
EM_JS(char*, page_origin, (), {
  var origin = (typeof location !== 'undefined' && location.origin) ? location.origin : "";
  var size = lengthBytesUTF8(origin) + 1;
  var out = _malloc(size);
  stringToUTF8(origin, out, size);
  return out;
});

}  // namespace

int main() {
  using namespace brivane;
  char* origin = page_origin();
  const std::string base(origin);
  std::free(origin);
  if (base.starts_with("http://") || base.starts_with("https://")) ui::net::set_base_url(base);

  auto page = web::Page::open();
  if (!page) {
    skelder::log::get("brivane")->error("the dashboard cannot start: {}", page.error());
    return 1;
  }
  web::Page* shown = *page;
  // The page lives as long as the tab: nothing here is ever torn down.
  auto http = std::make_shared<web::FetchHttpClient>();
  auto hub = std::make_shared<ui::net::HubApi>(http, ui::net::new_pending(),
                                               [shown] { shown->repaint_after(std::chrono::milliseconds(0)); });
  auto prefs = ui::prefs::PrefsFile(std::make_shared<web::LocalStorage>(web::kPrefsKey));
  std::shared_ptr<ui::BrivaneApp> app(dashboard::start(hub, prefs));
  shown->run([app](web::Page& p) { dashboard::update(*app, p); });
  return 0;
}
