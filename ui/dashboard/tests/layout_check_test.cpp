// The layout check over the whole dashboard: every page drawn as the window
// draws it (zoom and font density included) at 1000 x 700, 1600 x 1000 and
// the phone's 390 x 844, and as a browser at a device pixel ratio of 1.25
// draws it, with every control hovered for its tooltip. No text may be
// wider than its place and no tooltip may leave the window or cover the
// controls beside the hovered one.

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/update.hpp"
#include "brivane/gui/layout_check.hpp"
#include "brivane/gui/scale.hpp"
#include "brivane/gui/theme.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using records::ActorStatus;

// A window's (or the browser page's) size in its own pixels, and the
// screen's pixels per point (a browser's device pixel ratio).
struct Size {
  const char* name;
  float width;
  float height;
  float ratio = 1;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }
const Size kSizes[] = {{"1000x700", 1000, 700},
                       {"1600x1000", 1600, 1000},
                       {"phone", 390, 844},
                       // A browser at a ratio of 1.25 lays text out at fractions of a point.
                       {"browser 1000x700 at 1.25", 1000, 700, 1.25f}};

// One card of each kind, named as a user would, with the telemetry its
// driver reports once connected.
struct Kind {
  const char* key;
  const char* name;
  records::StatusRows telemetry;
};
const Kind kKinds[] = {
    {"mevo.0", "Range Mevo",
     {{"device_info", "FlightScope Mevo+ (serial 78120044)"},
      {"temp_c", "31.5"},
      {"external_power", "true"},
      {"tilt", "0.8"},
      {"roll", "-0.3"}}},
    {"r10.0", "Garmin R10", {{"device_info", "Approach R10"}, {"device_state", "standby"}, {"zero_spin_discards", "0"}}},
    {"square.0", "Square", {{"device_info", "Square Golf"}, {"device_state", "ready"}, {"zero_spin_discards", "2"}}},
    {"exputt.0", "ExPutt", {{"device_info", "ExPutt RG"}, {"device_state", "ready"}}},
    {"trackball.0", "Trackball",
     {{"synthetic", "true"}, {"input", "mouse"}, {"cpi", "800"}, {"profile", "putting"}, {"handed", "right"}}},
    {"mock_monitor.0", "Mock monitor",
     {{"device_info", "Mock Launch Monitor (simulated)"}, {"tracking_mode", "full"}, {"radar_mode", "armed"}}},
    {"openconnect_server.0", "Open Connect server", {{"ball_detected", "true"}}},
    {"openconnect_client.0", "Open Connect client",
     {{"monitor_ready", "true"}, {"response", "200"}, {"club", "7 iron"}, {"handed", "right"}, {"error", "none"}}},
    {"pureplay.0", "Pureplay",
     {{"error", "none"}, {"ready_state", "ready"}, {"strict_mode", "off"}, {"club", "driver"}, {"handed", "right"}}},
    {"pureplay_accessory.0", "Pureplay accessory",
     {{"pairing", "paired"},
      {"error", "none"},
      {"name", "Bay 2"},
      {"club", "driver"},
      {"handed", "right"},
      {"hole", "4"},
      {"blockers", "none"},
      {"club_out", "none"},
      {"missed_events", "0"},
      {"pureplay", "connected"}}},
    {"random_club.0", "Random club", {{"club", "7 iron"}, {"hand", "right"}}},
    {"camera.0", "Face cam", {{"device_info", "Integrated Camera"}}},
};

config::BrivaneConfig every_kind() {
  config::BrivaneConfig doc = config::BrivaneConfig::default_document();
  auto named = [](auto& map, const char* name) { map["0"].name = name; };
  named(doc.mevo, "Range Mevo");
  named(doc.r10, "Garmin R10");
  named(doc.square, "Square");
  named(doc.exputt, "ExPutt");
  named(doc.trackball, "Trackball");
  named(doc.mock_monitor, "Mock monitor");
  named(doc.openconnect_server, "Open Connect server");
  named(doc.openconnect_client, "Open Connect client");
  named(doc.pureplay, "Pureplay");
  named(doc.pureplay_accessory, "Pureplay accessory");
  named(doc.random_club, "Random club");
  named(doc.camera, "Face cam");
  for (const char* name : {"Alex Morgan", "Sam"}) {
    config::GolferRecord g;
    g.name = name;
    g.identifiers = {std::string("brivane.") + name[0]};
    g.height = 178;
    doc.golfers.push_back(g);
  }
  return doc;
}

class LayoutCheck : public testing::DashFixture, public ::testing::WithParamInterface<Size> {
 protected:
  LayoutCheck() {
    gui::theme::install(d.context());
    // As the window shows that size: its zoom for the size, the page in
    // points, the fonts baked at the screen's pixels per point.
    const Size size = GetParam();
    const float zoom = gui::zoom_factor(0, size.width, size.height);
    d.platform().native_ppp = size.ratio;
    d.platform().zoom_factor = zoom;
    d.set_display_size({size.width / zoom, size.height / zoom});
    d.set_density(size.ratio * zoom);

    load(every_kind());
    app->has_cards = true;
    app->cameras_supported = true;
    app->trackball_supported = true;
    for (const Kind& k : kKinds) app->cards.emplace(k.key, testing::card(ActorStatus::Connected, k.name, k.telemetry));
    testing::open_set(*app, 6);
    for (int i = 0; i < 6; ++i) testing::add_traced_shot(*app, 120 + 18 * i, -6 + 3 * i);
    for (int i = 0; i < 8; ++i)
      app->log.push_back({"2024-05-01T10:00:0" + std::to_string(i) + ".000Z", "Range Mevo", "mevo.0", "shot",
                          "Shot " + std::to_string(i + 1) + ": 142.3 mph ball speed, 12.1° launch", "{}", std::nullopt});
    d.set_ui([this] { update(*app, d.platform()); });
  }

  // Settles the page, checks it, then hovers each control on it and checks
  // its tooltip.
  void walk(const std::string& page) {
    d.frames(4);
    note(page);
    std::vector<std::pair<std::string, ImVec2>> targets;
    std::set<ImGuiID> seen;
    const ImVec2 display = d.display_size();
    for (const auto& item : d.items()) {
      if (item.id == 0 || !seen.insert(item.id).second || item.window.rfind("##Tooltip", 0) == 0 ||
          !shown(item.window))
        continue;
      ImRect visible = item.rect;
      visible.ClipWithFull(item.clip);
      // Containers (child windows, tables) are not controls.
      const float area = visible.GetWidth() * visible.GetHeight();
      if (visible.GetWidth() < 1 || visible.GetHeight() < 1 || area > display.x * display.y / 8) continue;
      targets.emplace_back(item.label, visible.GetCenter());
    }
    for (const auto& [label, at] : targets) {
      d.mouse_move(at);
      d.frames(2);
      note(page + ", hovering \"" + label + "\"");
    }
    d.mouse_move(ImVec2(-FLT_MAX, -FLT_MAX));
    d.frame();
  }
  bool shown(const std::string& window) const {
    for (const auto& w : d.windows())
      if (w.name == window) return true;
    return false;
  }
  void note(const std::string& where) {
    for (const std::string& f : gui::layout_faults(d)) faults.insert(where + ": " + f);
  }
  // The navigation's entry of that label.
  const gui::RecordedItem* nav(std::string_view label) const {
    for (const auto& i : d.items())
      if (i.label == label && i.window.find("settings_nav") != std::string::npos) return &i;
    return nullptr;
  }
  std::string report() const {
    std::string out;
    for (const auto& f : faults) out += "  " + f + "\n";
    return out;
  }

  std::set<std::string> faults;
};

TEST_P(LayoutCheck, ShotsTab) {
  app->page = ui::Page::Shots;
  app->cards_view = true;
  walk("Shots, cards view");
  app->cards_view = false;
  walk("Shots, table view");
  EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(LayoutCheck, LogTab) {
  app->page = ui::Page::Log;
  walk("Log");
  EXPECT_TRUE(faults.empty()) << report();
}

// Marks the page of `entry` as holding unsaved edits (its Save and Cancel
// and the lock hint show), or clears the marks.
void mark_edited(ui::SettingsForm& form, std::string_view entry, bool on) {
  ui::EditedCards& marks = form.edited_cards;
  bool* general = entry == "Global"          ? &marks.global
                  : entry == "Simulation"    ? &marks.simulation
                  : entry == "Replay"        ? &marks.replay
                  : entry == "Body tracking" ? &marks.body_tracking
                                             : nullptr;
  if (general != nullptr) {
    *general = on;
    form.general_dirty = on;
  } else if (entry == "Alex Morgan" || entry == "Sam") {
    form.golfers.edited = on;
  } else {
    for (auto& e : form.entries)
      if (e.name() == entry) e.set_edited(on);
  }
}

TEST_P(LayoutCheck, SettingsEntries) {
  app->page = ui::Page::Settings;
  std::vector<std::string> entries = {"Global", "Simulation", "Replay", "Body tracking"};
  for (const Kind& k : kKinds) entries.push_back(k.name);
  for (const char* golfer : {"Alex Morgan", "Sam"}) entries.push_back(golfer);
  d.frames(3);
  if (app->narrow) walk("Settings list");
  for (const std::string& entry : entries) {
    d.frames(2);
    const gui::RecordedItem* row = nav(entry);
    if (row == nullptr) {
      ADD_FAILURE() << "no navigation entry " << entry;
      continue;
    }
    d.click_at(row->centre());
    walk("Settings, " + entry);
    mark_edited(app->form, entry, true);
    walk("Settings, " + entry + ", edited");
    mark_edited(app->form, entry, false);
    // The phone shows one page at a time: back to the list.
    if (app->narrow) app->settings_page_open = false;
  }
  EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(LayoutCheck, FirstRunWizard) {
  load(config::BrivaneConfig{});
  app->cards.clear();
  app->has_cards = false;
  app->settings_seen = true;
  app->status_seen = true;
  walk("Wizard");
  EXPECT_TRUE(faults.empty()) << report();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutCheck, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) && c != 'x' ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace brivane::dashboard
