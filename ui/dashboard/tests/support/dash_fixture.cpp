/*
 * Builds a dashboard app on a recording HTTP client and drives it through an item driver. The
 * constructor gives a test its own preferences directory and an app that gets no WebSocket
 * handles; the destructor removes the directory. draw() installs the page that runs in each frame,
 * and the click, type and choose helpers need it installed first, since they work on recorded
 * items.
 */
#include "support/dash_fixture.hpp"

#include <unistd.h>

#include "brivane/dashboard/topbar.hpp"
#include "brivane/gui/keys.hpp"

namespace brivane::dashboard::testing {

std::size_t RecordingHttp::count(std::string_view method, std::string_view path_end) const {
  std::size_t n = 0;
  for (const auto& r : requests) {
    // The query is cut off before the match; without a ? find() gives npos and substr keeps the
    // whole URL. The path is matched as a suffix, so host and prefix don't matter.
    std::string_view url = r.url;
    url = url.substr(0, url.find('?'));
    n += r.method == method && url.ends_with(path_end);
  }
  return n;
}

void open_set(ui::BrivaneApp& app, std::uint32_t shots) {
  ui::SetInfo set;
  set.id = "s1";
  set.number = 1;
  set.session = 1;
  set.shots = shots;
  set.open = true;
  app.groups.sets = {set};
  app.groups.session = 1;
}

ui::ShotRow& add_traced_shot(ui::BrivaneApp& app, double carry_m, double lateral_m) {
  using skelder::units::Distance;
  ui::ShotRow r;
  r.key = "mevo.0";
  // Id and number come from the row count before the push: the first shot is shot-0, number 1.
  r.shot_id = "shot-" + std::to_string(app.rows.size());
  r.shot_number = static_cast<std::uint32_t>(app.rows.size() + 1);
  r.block = "s1";
  r.launch = records::Launch{};
  records::DerivedFlight flight;
  records::FlightPath p;
  // 21 points along a parabola: height 100 * u * (1 - u) peaks at 25 halfway (k = 10) and is 0 at
  // u = 1, where the ground path takes over at time 5.
  for (int k = 0; k <= 20; ++k) {
    const double u = k / 20.0;
    p.flight.push_back({u * 5, u * carry_m, 100 * u * (1 - u), u * lateral_m});
  }
  p.ground = {{5, carry_m, 0, lateral_m}, {6, carry_m + 8, 0, lateral_m}};
  flight.path = p;
  flight.carry_distance = Distance::Meters(carry_m);
  flight.total_distance = Distance::Meters(carry_m + 8);
  r.derived = flight;
  app.rows.push_back(std::move(r));
  app.rows_changed();
  return app.rows.back();
}

ui::CardEntry card(records::ActorStatus status, std::string name, records::StatusRows rows) {
  ui::CardEntry e = ui::CardEntry::rebased(records::ActorStatusResponse::make(std::move(name), status), 0);
  e.row.telemetry = std::move(rows);
  return e;
}

DashFixture::DashFixture() {
  // Process id and test name keep test processes running at once out of each other's directory.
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
  // The error_code overload reports a failed removal without throwing, as an exception must not
  // leave a destructor.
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

const gui::RecordedItem& item_of(const gui::ItemDriver& d, std::string_view label) {
  const gui::RecordedItem* found = d.find(label);
  if (found == nullptr) {
    ADD_FAILURE() << "no item " << label;
    // Static, so the reference outlives the call; ADD_FAILURE lets the test go on with this empty
    // item.
    static const gui::RecordedItem none;
    return none;
  }
  return *found;
}

const gui::RecordedItem& DashFixture::item(std::string_view label) const { return item_of(d, label); }

void DashFixture::type(std::string_view box, std::string_view text) {
  ASSERT_TRUE(d.click(box)) << box;
  d.press_key(gui::keys::kA, {.ctrl = true});
  d.press_key(gui::keys::kBackspace);
  if (!text.empty()) d.text(text);
  d.frames(2);
}

void DashFixture::choose(std::string_view menu, std::string_view item) {
  ASSERT_TRUE(d.click(menu)) << menu;
  // The menu's items can be found only once a frame has drawn it open.
  d.frame();
  ASSERT_TRUE(d.click(item)) << item;
  d.frames(2);
}

bool DashFixture::tooltip_shows(std::string_view text) const {
  for (const auto& i : d.items())
    if (i.label == text && (i.window.rfind("##Tooltip", 0) == 0 || i.window.rfind("##touch_tip_", 0) == 0)) return true;
  return false;
}

}  // namespace brivane::dashboard::testing
