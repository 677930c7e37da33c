#include "support/dash_fixture.hpp"

#include <unistd.h>

#include "brivane/dashboard/topbar.hpp"

namespace brivane::dashboard::testing {

std::size_t RecordingHttp::count(std::string_view method, std::string_view path_end) const {
  std::size_t n = 0;
  for (const auto& r : requests) {
    std::string_view url = r.url;
    url = url.substr(0, url.find('?'));
    n += r.method == method && url.ends_with(path_end);
  }
  return n;
}

ui::CardEntry card(records::ActorStatus status, std::string name, records::StatusRows rows) {
  ui::CardEntry e = ui::CardEntry::rebased(records::ActorStatusResponse::make(std::move(name), status), 0);
  e.row.telemetry = std::move(rows);
  return e;
}

DashFixture::DashFixture() {
  dir = std::filesystem::temp_directory_path() / ("brivane-dash-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  auto hub = std::make_shared<ui::net::HubApi>(http, ui::net::new_pending(), [] {});
  app = ui::BrivaneApp::create(hub, ui::prefs::PrefsFile(dir / "ui.json"),
                               []() -> std::optional<ui::net::WsHandles> { return std::nullopt; });
  d.set_bare(true);
}

DashFixture::~DashFixture() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void DashFixture::load(const config::BrivaneConfig& doc) { app->form.load_from(doc); }

void DashFixture::draw(std::function<void()> ui) {
  d.set_ui([this, ui = std::move(ui)] {
    picks = {};
    gui::touch_tips_frame();
    ui();
  });
  d.frame();
}

void DashFixture::draw_bar() {
  draw([this] { top_panels(*app, picks); });
}

const gui::RecordedItem& DashFixture::item(std::string_view label) const {
  const gui::RecordedItem* found = d.find(label);
  if (found == nullptr) {
    ADD_FAILURE() << "no item " << label;
    static const gui::RecordedItem none;
    return none;
  }
  return *found;
}

bool DashFixture::tooltip_shows(std::string_view text) const {
  for (const auto& i : d.items())
    if (i.label == text && (i.window.rfind("##Tooltip", 0) == 0 || i.window.rfind("##touch_tip_", 0) == 0)) return true;
  return false;
}

}  // namespace brivane::dashboard::testing
