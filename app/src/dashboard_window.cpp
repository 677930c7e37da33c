#include "brivane/app/dashboard_window.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include "brivane/app/fatal.hpp"
#include "brivane/dashboard/update.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/assets.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"
#include "brivane/ui/png.hpp"
#include "brivane/ui/prefs.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/window/window.hpp"
#include "skelder/log.hpp"

namespace brivane::hub {

namespace {

// The repaints the hub client asks for from its own threads reach the window
// only while it is attached; detaching waits for a request under way.
class RepaintRelay {
 public:
  void attach(gui::Platform* platform) {
    std::lock_guard lock(mutex_);
    platform_ = platform;
  }
  void repaint() {
    std::lock_guard lock(mutex_);
    if (platform_ != nullptr) platform_->repaint_after(std::chrono::milliseconds(0));
  }

 private:
  std::mutex mutex_;
  gui::Platform* platform_ = nullptr;
};

}  // namespace

std::expected<void, std::string> run_dashboard_window(const std::string& base_url) {
  ui::net::set_base_url(base_url);
  auto icon = ui::decode_png_rgba(ui::assets::window_icon_png());
  if (!icon) fatal("embedded icon.png: " + icon.error());
  skelder::log::get("brivane")->info("launching native GUI");

  auto relay = std::make_shared<RepaintRelay>();
  auto http = std::make_shared<ui::net::BeastHttpClient>();
  auto hub = std::make_shared<ui::net::HubApi>(http, ui::net::new_pending(), [relay] { relay->repaint(); });
  std::unique_ptr<ui::BrivaneApp> app;

  window::WindowOptions options{"Brivane", 1024, 768, std::move(*icon)};
  options.closing = [&](window::Window&) {
    // The dashboard goes first (its socket closes), then the HTTP client,
    // whose destructor finishes every callback still under way; only then
    // may the window go.
    app.reset();
    hub.reset();
    http.reset();
    relay->attach(nullptr);
  };
  return window::run_window(options, [&](window::Window& window) {
    relay->attach(&window);
    // Once the window's ImGui context exists: the look goes into it.
    if (!app) app = dashboard::start(hub, ui::prefs::PrefsFile::user());
    dashboard::update(*app, window);
  });
}

}  // namespace brivane::hub
