// The layout check over the whole dashboard: every page, dialog, menu,
// drop-down list and the cameras pane drawn as the window draws them (zoom
// and font density included) at 1024 x 768, 1440 x 900 and the phone's
// 390 x 844, as a browser at a device pixel ratio of 1.25 draws them, and
// on touch screens (the phone upright and turned sideways to 844 x 390, a
// 768 x 1024 tablet, a 1440 x 900 touch laptop, a 360 x 640 phone), with
// every control hovered for its tooltip and every menu opened. No text may
// be wider than its place, no control may be cut by its row, its panel or
// the screen (also a row that scrolls but is less tall than the control;
// nor, on a touch screen, be less tall than a touch target), no menu or
// dialog may leave the display, no dialog sized to its contents may need
// scrolling (the replay player on a phone turned sideways), the cameras
// pane's clip player shows its buttons without scrolling (but in the
// phone's layout), and no tooltip may leave the window or cover the
// controls beside the hovered one. Texts that can be long (the hub's
// messages, paths, names at their limit of 128 characters) may be
// shortened with an ellipsis, never cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/dashboard/update.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/gui/layout_check.hpp"
#include "brivane/gui/scale.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

using records::ActorStatus;

// A window's (or the browser page's) size in its own pixels, the screen's
// pixels per point (a browser's device pixel ratio), and whether it is a
// touch screen (the browser says so at start).
struct Size {
  const char* name;
  float width;
  float height;
  float ratio = 1;
  bool touch = false;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }
const Size kSizes[] = {{"1024x768", 1024, 768},
                       {"1440x900", 1440, 900},
                       {"phone", 390, 844},
                       // A browser at a ratio of 1.25 lays text out at fractions of a point.
                       {"browser 1024x768 at 1.25", 1024, 768, 1.25f},
                       // Touch screens: a phone upright and turned sideways, a tablet, a
                       // touch laptop.
                       {"phone touch", 390, 844, 3, true},
                       {"tablet", 768, 1024, 2, true},
                       {"phone landscape", 844, 390, 3, true},
                       {"1440x900 touch", 1440, 900, 1, true},
                       // A small phone.
                       {"phone 360x640", 360, 640, 3, true}};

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

// Texts at their limits: a name of 128 characters in words, a folder path
// without a blank, and a message of the hub's as long as it writes one.
const std::string kLongName =
    "Range Mevo on the far left of the covered bay, next to the putting green and the coffee machine by the door out";
const std::string kLongPath =
    "/home/golfer-with-a-long-name/.local/share/brivane/clips/on-the-external-drive/that-holds/every-session/"
    "of-the-last-ten-years";
const std::string kHubMessage =
    "400 webserver.0: bind: 10.200.30.40:80 cannot be listened on here (Cannot assign requested address); saving it "
    "would leave the dashboard without its web server, so nothing was saved";

// A refusal of the hub's settings route past 300 characters, as its body
// carries it.
const std::string kRefusal =
    "webserver.0: bind: 10.200.30.40:80 cannot be listened on here (Address already in use); saving it would "
    "leave the dashboard without its web server, so nothing was saved: pick an address this machine holds, or a "
    "port that no other program listens on, and save again; the other cards keep running on the settings in force";
// The refused save of `target` as the dashboard meets it: the hub's 400 answer
// goes through the hub client's reading and the frame loop's bookkeeping of
// the save (in the next frame drawn).
void refuse_save(ui::BrivaneApp& app, const ui::SaveTarget& target, const std::string& reason) {
  app.form.begin_save_with(target, *app.form.saved());
  const std::string body = skelder::json::to_json(std::map<std::string, std::string>{{"error", reason}});
  app.pending->with([&](ui::net::PendingValues& v) {
    v.save_result = ui::net::save_reply(ui::net::HttpResponse{400, "Bad Request", {}, body});
  });
}

std::string at_limit(std::string text) {
  text.resize(128, '.');
  return text;
}

// The index of a three-second 1280 x 720 clip, as the hub serves it.
harlen::sidecar::Sidecar clip_index() {
  harlen::sidecar::Sidecar index;
  index.width = 1280;
  index.height = 720;
  index.impact_ns = 1'500'000'000;
  for (std::uint64_t i = 0; i < 60; ++i) index.frames.push_back({i * 50'000'000, i * 1000, 1000});
  return index;
}

// The last shot, with a clip of the face-on camera.
void with_clip(ui::BrivaneApp& app) {
  records::ShotVideo v;
  v.camera = "camera.0";
  v.position = config::CameraPosition::GolferFront;
  v.pose = v.swing = true;
  app.rows.back().video = {v};
  app.rows_changed();
}

config::BrivaneConfig every_kind(const std::string& card_name = {}) {
  config::BrivaneConfig doc = config::BrivaneConfig::default_document();
  auto named = [&](auto& map, const char* name) { map["0"].name = card_name.empty() ? name : card_name; };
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

// How a walk goes: the menus opened as well, and the rules of the check.
struct Walk {
  bool menus = true;
  gui::LayoutRules rules;
};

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
    if (size.touch) gui::note_touch_screen();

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
    d.set_ui([this] {
      if (close_menus_) {
        // Every menu and list closes, as a click beside it would close it.
        close_menus_ = false;
        app->open_menu = ui::Menu::None;
        app->log_filter_open = false;
        if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
      }
      update(*app, d.platform());
    });
  }

  // Settles the page, checks it, then hovers each control on it and checks
  // its tooltip; then opens each menu on it in turn, checks it and hovers
  // its entries.
  void walk(const std::string& page, Walk how = {}) {
    d.frames(4);
    note(page, how.rules);
    hover_all(page, how.rules, [](const gui::RecordedItem&) { return true; });
    // What lies below the fold: every window that scrolls, at its end.
    if (scroll_all(true)) {
      note(page + ", scrolled to the end", how.rules);
      scroll_all(false);
    }
    if (!how.menus) return;
    std::vector<std::string> openers;
    for (const auto& item : d.items())
      if (item.opens_menu && item.enabled && reachable(item)) openers.push_back(item.label);
    for (const std::string& label : openers) {
      const gui::RecordedItem* opener = d.find(label);
      if (opener == nullptr || !reachable(*opener)) continue;
      d.click_at(opener->centre());
      d.frames(3);
      const std::string where = page + ", menu of \"" + label + "\"";
      note(where, how.rules);
      hover_all(where, how.rules, [this](const gui::RecordedItem& item) { return in_popup(item.window); });
      close_menus_ = true;
      d.frames(2);
    }
  }
  template <class Keep>
  void hover_all(const std::string& where, const gui::LayoutRules& rules, const Keep& keep) {
    std::vector<std::pair<std::string, ImVec2>> targets;
    std::set<ImGuiID> seen;
    const ImVec2 display = d.display_size();
    for (const auto& item : d.items()) {
      if (item.id == 0 || !seen.insert(item.id).second || item.window.rfind("##Tooltip", 0) == 0 ||
          !shown(item.window) || !keep(item))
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
      note(where + ", hovering \"" + label + "\"", rules);
    }
    d.mouse_move(ImVec2(-FLT_MAX, -FLT_MAX));
    d.frame();
  }
  // Scrolls every shown window that can scroll down to its end (or back to
  // its top), laid out again; false when none can.
  bool scroll_all(bool to_end) {
    bool any = false;
    for (ImGuiWindow* w : d.context()->Windows) {
      if (!w->WasActive || !(w->ScrollMax.y > 0)) continue;
      ImGui::SetScrollY(w, to_end ? w->ScrollMax.y : 0);
      any = true;
    }
    if (any) d.frames(3);
    return any;
  }
  bool shown(const std::string& window) const {
    for (const auto& w : d.windows())
      if (w.name == window) return true;
    return false;
  }
  bool in_popup(const std::string& window) const {
    for (const auto& w : d.windows())
      if (w.name == window) return (w.flags & ImGuiWindowFlags_Popup) != 0;
    return false;
  }
  // On the display and not scrolled out of its window.
  bool reachable(const gui::RecordedItem& item) const {
    ImRect visible = item.rect;
    visible.ClipWithFull(item.clip);
    visible.ClipWithFull(ImRect(ImVec2(0, 0), d.display_size()));
    return visible.GetWidth() >= 1 && visible.GetHeight() >= 1 && shown(item.window);
  }
  // On a touch screen every control in view is a touch target.
  void note(const std::string& where, gui::LayoutRules rules = {}) {
    if (GetParam().touch) rules.touch_target = gui::kTouchTargetPx / d.platform().zoom_factor - 0.5f;
    for (const std::string& f : gui::layout_faults(d, rules)) faults.insert(where + ": " + f);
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
  bool phone() const { return app->narrow; }
  // Walks every settings entry of these names, clean and with unsaved
  // edits; `failure` shows a save failure of the hub's on each.
  void walk_entries(const std::vector<std::string>& entries, const std::string& prefix, Walk how,
                    const std::optional<std::string>& failure = {});

  std::set<std::string> faults;
  int failures_drawn = 0;  // save-failure lines seen drawn by walk_entries
  bool close_menus_ = false;
};

TEST_P(LayoutCheck, ShotsTab) {
  app->page = ui::Page::Shots;
  app->cards_view = true;
  walk("Shots, cards view");
  app->cards_view = false;
  walk("Shots, table view");
  // A shot with a clip: the table's replay column and its icon.
  with_clip(*app);
  walk("Shots, table view, a shot with a clip");
  scroll_all(true);  // the newest row, the one with the clip, in view on a short screen
  EXPECT_NE(d.find("Replay"), nullptr) << "no replay icon";
  scroll_all(false);
  // No shot yet: the empty states' texts.
  app->rows.clear();
  app->rows_changed();
  walk("Shots, table view, no shots", {false, {}});
  app->cards_view = true;
  walk("Shots, cards view, no shots", {false, {}});
  EXPECT_TRUE(faults.empty()) << report();
}

// With touch input (as the browser build reports a touch screen) the Shots
// page's controls and the table's rows are touch targets: at least 40 of
// the window's pixels tall.
TEST_P(LayoutCheck, TouchTargets) {
  gui::note_touch_screen();
  app->page = ui::Page::Shots;
  app->cards_view = false;
  d.frames(4);
  const float least = gui::kTouchTargetPx / d.platform().zoom_factor - 0.5f;
  for (const char* label : {"Cards", "Table", "By set", "By club", "None", "New set", "New session",
                            "Export session##export", "Clear history##clear_history"}) {
    const gui::RecordedItem* control = d.find(label);
    ASSERT_NE(control, nullptr) << label;
    EXPECT_GE(control->rect.GetHeight(), least) << label;
  }
  // The newest two rows (the table shows the newest shot).
  std::vector<float> rows;
  const std::string newest = std::to_string(app->rows.back().shot_number);
  const std::string before = std::to_string(app->rows.back().shot_number - 1);
  for (const auto& t : d.texts())
    if ((t.text == newest || t.text == before) && t.window.find("shot_table") != std::string::npos)
      rows.push_back(t.box.Min.y);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_GE(std::abs(rows[1] - rows[0]), least);
}

// The table's text of a shot number, drawn whole inside the table's view;
// null when it is not.
const gui::RecordedText* number_in_view(const gui::ItemDriver& d, std::uint32_t number) {
  for (const auto& t : d.texts()) {
    if (t.text != std::to_string(number) || t.window.find("shot_table") == std::string::npos) continue;
    ImRect seen = t.box;
    seen.ClipWithFull(t.clip);
    if (seen.GetWidth() >= t.box.GetWidth() - 0.5f && seen.GetHeight() >= t.box.GetHeight() - 0.5f) return &t;
  }
  return nullptr;
}

// With touch input, as shots keep coming, with clips and without: the
// table's last row in view is the newest shot, its replay icon on its own
// row; the newest row carries its gold mark and a tapped row the green one.
TEST_P(LayoutCheck, TouchTableFollowsTheNewestShot) {
  gui::note_touch_screen();
  app->page = ui::Page::Shots;
  app->cards_view = false;
  d.frames(4);
  for (const bool clips : {false, true}) {
    for (int i = 0; i < 30; ++i) {
      testing::add_traced_shot(*app, 120 + i, 3);
      if (clips) with_clip(*app);
      d.frames(3);
      const std::uint32_t newest = app->rows.back().shot_number;
      const gui::RecordedText* shown = number_in_view(d, newest);
      ASSERT_NE(shown, nullptr) << "shot " << newest << " is not in view" << (clips ? ", with clips" : "");
      if (clips) {
        // The row's icon: the one nearest its number.
        const float y = shown->box.GetCenter().y;
        const gui::RecordedItem* icon = nullptr;
        for (const auto& item : d.items()) {
          if (!item.label.starts_with("Replay##replay")) continue;
          if (icon == nullptr || std::abs(item.rect.GetCenter().y - y) < std::abs(icon->rect.GetCenter().y - y))
            icon = &item;
        }
        ASSERT_NE(icon, nullptr) << newest;
        EXPECT_NEAR(icon->rect.GetCenter().y, y, shown->box.GetHeight() / 2) << newest;
      }
    }
  }
  // A bar left of a row's number (the number itself may be gold) on the
  // number's middle, where it shows: not clipped away.
  const auto marked = [this](const gui::RecordedText& number, ImU32 colour) {
    const float y = number.box.GetCenter().y;
    for (float x = number.box.Min.x - 20; x < number.box.Min.x - 1; x += 0.5f)
      if (d.shows_colour_at(colour, ImVec2(x, y))) return true;
    return false;
  };
  const gui::RecordedText* newest = number_in_view(d, app->rows.back().shot_number);
  ASSERT_NE(newest, nullptr);
  EXPECT_TRUE(marked(*newest, gui::theme::WARN));
  const std::size_t older = app->rows.size() - 3;
  const gui::RecordedText* number = number_in_view(d, app->rows[older].shot_number);
  ASSERT_NE(number, nullptr);
  d.tap(number->box.GetCenter());
  d.frames(2);
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), older);
  number = number_in_view(d, app->rows[older].shot_number);
  ASSERT_NE(number, nullptr);
  EXPECT_TRUE(marked(*number, gui::theme::ACCENT)) << "the focused row has no green bar";
}

// A replay opened from the table with body tracking on and the model files
// missing: the check the open player asks for finds them missing, the
// player stays open, and the prompt asks over it.
TEST_P(LayoutCheck, AReplayAsksForMissingModelsOverItself) {
  gui::note_touch_screen();
  config::BrivaneConfig doc = every_kind();
  doc.body_tracking.mode = config::BodyTrackingMode::Historical;
  load(doc);
  with_clip(*app);
  app->page = ui::Page::Shots;
  app->cards_view = false;
  d.frames(4);
  const gui::RecordedItem* icon = d.find("Replay");
  ASSERT_NE(icon, nullptr);
  d.tap(icon->centre());
  ASSERT_TRUE(app->replay);
  d.frames(2);
  EXPECT_EQ(http->count("GET", "/api/body_tracking/models"), 1u);
  records::BodyTrackingModels missing;
  missing.state = records::ModelFilesState::Missing;
  missing.files = {{"rtmpose-m.onnx", "RTMPose-m pose model", "models.example.org", 55'700'000, false}};
  app->pending->with([&](ui::net::PendingValues& v) { v.model_replies.emplace_back(ui::net::ModelsCall::ListModels, missing); });
  d.frames(120);  // two seconds
  EXPECT_TRUE(app->replay) << "the replay closed";
  EXPECT_TRUE(shown("##replay_player"));
  ASSERT_TRUE(std::holds_alternative<ui::ModelsAsking>(app->models));
  // The dialog's Download (the player has a Download of its own).
  const gui::RecordedItem* download = nullptr;
  for (const auto& item : d.items())
    if (item.label == "Download" && item.window.find("##models") != std::string::npos) download = &item;
  ASSERT_NE(download, nullptr) << "no asking dialog";
  ASSERT_TRUE(reachable(*download));
  d.tap(download->centre());
  EXPECT_TRUE(std::holds_alternative<ui::ModelsDownloading>(app->models));
  EXPECT_EQ(http->count("POST", "/api/body_tracking/models/download"), 1u);
  d.frames(2);
  EXPECT_TRUE(app->replay);
  EXPECT_TRUE(has("Cancel"));
}

// With touch input every control of the settings pages (their fields,
// drop-downs and the rows of their open lists, check boxes, switches,
// segments and buttons) and of the replay player is a touch target: at
// least 40 of the window's pixels tall.
TEST_P(LayoutCheck, TouchControls) {
  gui::note_touch_screen();
  const float least = gui::kTouchTargetPx / d.platform().zoom_factor - 0.5f;
  std::set<std::string> small;
  int controls = 0;
  // The window (and its children) whose controls count: a modal's, or
  // any window when empty.
  std::string under;
  const auto counts = [&](const gui::RecordedItem& item) {
    return reachable(item) && item.window.rfind("##Tooltip", 0) != 0 && item.window.rfind(under, 0) == 0;
  };
  const auto check = [&](const std::string& where) {
    for (const auto& item : d.items()) {
      if (!item.control || !counts(item)) continue;
      ++controls;
      if (item.rect.GetHeight() < least)
        small.insert(where + ": \"" + item.label + "\" is " + std::to_string(item.rect.GetHeight()) + " tall");
      // Begun in view, a control ends in view too (not under a scroll bar).
      if (item.rect.Min.x < item.clip.Max.x && item.rect.Max.x > item.clip.Max.x + 1)
        small.insert(where + ": \"" + item.label + "\" runs to " + std::to_string(item.rect.Max.x) + " past " +
                     std::to_string(item.clip.Max.x));
    }
  };
  // A page's controls, then each list it opens.
  const auto page = [&](const std::string& where) {
    d.frames(4);
    check(where);
    std::vector<std::string> openers;
    for (const auto& item : d.items())
      if (item.opens_menu && item.enabled && counts(item)) openers.push_back(item.label);
    for (const std::string& label : openers) {
      const gui::RecordedItem* opener = d.find(label);
      if (opener == nullptr || !counts(*opener)) continue;
      d.tap(opener->centre());
      d.frames(3);
      check(where + ", list of \"" + label + "\"");
      close_menus_ = true;
      d.frames(2);
    }
  };
  app->page = ui::Page::Settings;
  d.frames(3);
  std::vector<std::string> entries = {"Global", "Simulation", "Replay", "Body tracking", "Alex Morgan", "Sam"};
  for (const Kind& k : kKinds) entries.push_back(k.name);
  for (const std::string& entry : entries) {
    if (phone()) app->settings_page_open = false;
    d.frames(2);
    const gui::RecordedItem* row = nav(entry);
    if (row == nullptr) {
      ADD_FAILURE() << "no navigation entry " << entry;
      continue;
    }
    d.tap(row->centre());
    page("Settings, " + entry);
    // What lies below the fold.
    if (scroll_all(true)) page("Settings, " + entry + ", scrolled to the end");
  }
  // A new golfer's page: its linked profiles' list.
  if (phone()) app->settings_page_open = false;
  d.frames(2);
  ASSERT_TRUE(d.click("add##add_golfer_heading"));
  page("Settings, a new golfer");
  EXPECT_TRUE(has("##golfer_link_pick") && has("Left-handed"));
  if (scroll_all(true)) page("Settings, a new golfer, scrolled to the end");
  scroll_all(false);
  app->page = ui::Page::Shots;
  with_clip(*app);
  ui::shots::open_replay(*app, app->rows.size() - 1);
  ASSERT_TRUE(app->replay);
  app->replay->reply(ui::net::ClipSidecar{"camera.0", app->replay->generation, clip_index()});
  // The player is modal: what it covers is out of reach.
  under = frame::kReplayPlayer;
  page("replay player");
  EXPECT_TRUE(shown("##replay_player"));
  EXPECT_GT(controls, 100);
  std::string report;
  for (const auto& s : small) report += "  " + s + "\n";
  EXPECT_TRUE(small.empty()) << report;
}

TEST_P(LayoutCheck, LogTab) {
  app->page = ui::Page::Log;
  walk("Log");
  // As many events as the log keeps: the widest count.
  while (app->log.size() < ui::kLogLimit) app->log.push_back(app->log.front());
  walk("Log, full", {false, {}});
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

// The save target a failure on the entry's page belongs to.
ui::SaveTarget target_of(const ui::SettingsForm& form, std::string_view entry) {
  if (entry == "Global" || entry == "Simulation" || entry == "Replay" || entry == "Body tracking")
    return ui::SaveTarget::global();
  if (entry == "Alex Morgan" || entry == "Sam") return ui::SaveTarget::golfers();
  for (const auto& e : form.entries)
    if (e.name() == entry) return ui::SaveTarget::actor(e.card_key());
  return ui::SaveTarget::all();
}

void LayoutCheck::walk_entries(const std::vector<std::string>& entries, const std::string& prefix, Walk how,
                               const std::optional<std::string>& failure) {
  app->page = ui::Page::Settings;
  d.frames(3);
  if (phone()) walk(prefix + "Settings list", how);
  for (const std::string& entry : entries) {
    d.frames(2);
    const gui::RecordedItem* row = nav(entry);
    if (row == nullptr) {
      ADD_FAILURE() << "no navigation entry " << entry;
      continue;
    }
    d.click_at(row->centre());
    walk(prefix + "Settings, " + entry, how);
    mark_edited(app->form, entry, true);
    if (failure) refuse_save(*app, target_of(app->form, entry), *failure);
    walk(prefix + "Settings, " + entry + ", edited", how);
    if (failure) {
      // The hub's whole message reaches the page and shows wrapped, its
      // last word too, wherever the line is drawn (a long page may keep it
      // below the view).
      ASSERT_TRUE(app->form.save_failure);
      EXPECT_TRUE(app->form.save_failure->message.ends_with(*failure)) << app->form.save_failure->message;
      const std::string tail = failure->substr(failure->rfind(' ') + 1);
      for (const auto& t : d.texts()) {
        if (!t.text.starts_with("Save failed")) continue;
        ++failures_drawn;
        EXPECT_NE(t.text.find(tail), std::string::npos) << prefix << entry << ": " << t.text;
      }
    }
    mark_edited(app->form, entry, false);
    app->form.save_failure.reset();
    // The phone shows one page at a time: back to the list.
    if (phone()) app->settings_page_open = false;
  }
}

TEST_P(LayoutCheck, SettingsEntries) {
  std::vector<std::string> entries = {"Global", "Simulation", "Replay", "Body tracking"};
  for (const Kind& k : kKinds) entries.push_back(k.name);
  for (const char* golfer : {"Alex Morgan", "Sam"}) entries.push_back(golfer);
  walk_entries(entries, "", {});
  EXPECT_TRUE(faults.empty()) << report();
}

// Names at their limit on every card and golfer, a long clip folder, and a
// long refusal of the hub's under every page's Save.
TEST_P(LayoutCheck, LongTexts) {
  const std::string name = at_limit(kLongName);
  config::BrivaneConfig doc = every_kind(name);
  doc.golfers[0].name = at_limit("Alexandra Morgan-Featherstonehaugh, who plays off four and practises on Tuesdays");
  doc.replay.clip_dir = kLongPath;
  load(doc);
  app->clip_dir = kLongPath;
  app->cards.clear();
  for (const Kind& k : kKinds) app->cards.emplace(k.key, testing::card(ActorStatus::Connected, name, k.telemetry));
  app->reconnects.errors["mevo.0"] = kHubMessage;
  const Walk how{false, {.shortened_ok = true}};
  app->page = ui::Page::Shots;
  walk("Shots, long names", how);
  // The entries are all named alike: the navigation lists the kinds' names
  // of the document's golfers and the general cards only.
  walk_entries({"Global", "Replay", "Body tracking", doc.golfers[0].name}, "long texts: ", how, kRefusal);
  EXPECT_GT(failures_drawn, 0);
  // One card's page: the first device card in the navigation.
  app->page = ui::Page::Settings;
  d.frames(3);
  if (const gui::RecordedItem* row = nav(name)) {
    d.click_at(row->centre());
    app->form.entries.front().set_edited(true);
    refuse_save(*app, ui::SaveTarget::actor(app->form.entries.front().card_key()), kRefusal);
    walk("long texts: Settings, a card named at the limit, edited", how);
  } else {
    ADD_FAILURE() << "no navigation entry for a card named at the limit";
  }
  EXPECT_TRUE(faults.empty()) << report();
}

// The golfer menu with names at their limit: a configured golfer's and a
// game's golfer whose turn it is. Each name ends in an ellipsis before what
// its row shows at its right end (the game's name, the turn's dot).
TEST_P(LayoutCheck, GolferMenuLongNames) {
  config::BrivaneConfig doc = every_kind();
  doc.golfers[0].name = at_limit("Alexandra Morgan-Featherstonehaugh, who plays off four and practises on Tuesdays");
  load(doc);
  const std::string game_golfer = at_limit("Guest of the Pureplay game who signed in with a very long name indeed");
  app->turn_golfer = "pureplay.9";
  app->golfer_names["pureplay.9"] = game_golfer;
  app->page = ui::Page::Shots;
  app->open_menu = ui::Menu::Golfer;
  d.frames(4);
  note("golfer menu, long names", {.shortened_ok = true});
  EXPECT_TRUE(faults.empty()) << report();
  std::set<std::string> shortened;
  for (const auto& t : d.shortened()) shortened.insert(t.text);
  // On a short screen the menu scrolls: its last rows at its end.
  if (scroll_all(true)) {
    note("golfer menu, long names, scrolled to the end", {.shortened_ok = true});
    EXPECT_TRUE(faults.empty()) << report();
    for (const auto& t : d.shortened()) shortened.insert(t.text);
  }
  for (const std::string& name : {doc.golfers[0].name, game_golfer})
    EXPECT_TRUE(shortened.contains(name)) << "not shortened: " << name;
  // The game golfer's row: its shortened name ends before the game's name.
  const auto& texts = d.texts();
  const auto game_text = std::ranges::find(texts, std::string("Pureplay"), &gui::RecordedText::text);
  ASSERT_NE(game_text, texts.end());
  const float row_y = game_text->box.GetCenter().y;
  const auto name_text = std::ranges::find_if(texts, [&](const gui::RecordedText& t) {
    return t.text.starts_with(game_golfer.substr(0, 12)) && t.box.Min.y < row_y && t.box.Max.y > row_y;
  });
  ASSERT_NE(name_text, texts.end());
  EXPECT_TRUE(name_text->text.ends_with("\u2026")) << name_text->text;
  EXPECT_LE(name_text->box.Max.x, game_text->box.Min.x);
}

// The dialogs over the Shots page: the removal question with a name at its
// limit, the body-tracking model dialog in each of its views, the
// clear-history question, the API documentation, a long notice and the
// replay player.
TEST_P(LayoutCheck, Dialogs) {
  app->page = ui::Page::Shots;
  const Walk how{false, {}};
  app->pending_removal = ui::PendingRemoval{"mevo.0", at_limit(kLongName)};
  walk("removal dialog", how);
  app->pending_removal.reset();

  records::BodyTrackingModels models;
  models.dir = kLongPath;
  records::ModelFile pose{"rtmpose-m.onnx", "RTMPose-m pose model", "models.example.org", 55'700'000, false};
  records::ModelFile detector{"yolox-tiny.onnx", "YOLOX-Tiny person detector", "models.example.org", 20'100'000, false};
  models.files = {pose, detector};
  app->models = ui::ModelsAsking{models, std::nullopt};
  walk("model dialog, asking", how);
  records::BodyTrackingModels unsourced = models;
  for (auto& f : unsourced.files) f.host.clear();
  app->models = ui::ModelsAsking{unsourced, std::nullopt};
  walk("model dialog, no source", how);
  records::BodyTrackingModels running = models;
  running.state = records::ModelFilesState::Downloading;
  app->models = ui::ModelsDownloading{running, true};
  walk("model dialog, progress", how);
  records::BodyTrackingModels failed = models;
  failed.state = records::ModelFilesState::Failed;
  failed.error = kHubMessage;
  app->models = ui::ModelsDownloading{failed, true};
  walk("model dialog, failed", how);
  app->models = ui::ModelsNone{};

  app->confirm_clear = true;
  walk("clear-history dialog", how);
  app->confirm_clear = false;

  app->toast = ui::Toast{kHubMessage, ImGui::GetTime()};
  walk("notice", how);
  app->toast.reset();

  app->api_docs_open = true;
  walk("API documentation", how);
  app->api_docs_open = false;

  // The replay player over the page, on the last shot's clip.
  with_clip(*app);
  ui::shots::open_replay(*app, app->rows.size() - 1);
  ASSERT_TRUE(app->replay);
  app->replay->reply(ui::net::ClipSidecar{"camera.0", app->replay->generation, clip_index()});
  walk("replay player", how);
  EXPECT_TRUE(shown("##replay_player")) << "the replay player did not show";
  app->replay.reset();
  EXPECT_TRUE(faults.empty()) << report();
}

// The cameras pane: the live columns, and a shot's replay with its swing
// metrics, tiles and notes.
TEST_P(LayoutCheck, CamerasPane) {
  config::BrivaneConfig doc = every_kind();
  doc.body_tracking.mode = config::BodyTrackingMode::Live;
  load(doc);
  app->page = ui::Page::Shots;
  app->pane = ui::Pane::Cameras;
  app->cameras_live = true;
  walk("Cameras, live");

  app->cameras_live = false;
  with_clip(*app);
  ui::shots::keep_shot_replay(*app, app->rows.size() - 1);
  ASSERT_TRUE(app->shot_replay);
  auto& view = *app->shot_replay;
  view.reply(ui::net::ClipSidecar{"camera.0", view.generation, clip_index()});
  records::SwingReportFile swing;
  swing.view = records::SwingView::FaceOn;
  swing.tempo = records::SwingTempo{900'000'000, 300'000'000, 3.0};
  // Values as a swing gives them: turns and bends in degrees, sways as a
  // share of the torso.
  for (const char* id : {"hip_turn", "shoulder_turn", "hip_sway", "head_lateral", "spine_forward_bend"}) {
    const bool degrees = std::string_view(id).ends_with("turn") || std::string_view(id) == "spine_forward_bend";
    records::SwingMetric m{id, degrees ? "degrees" : "torso", {}, std::nullopt};
    const double scale = degrees ? 1 : 0.002;
    m.values.address = 2 * scale;
    m.values.top = -44.5 * scale;
    m.values.impact = 12 * scale;
    m.values.finish = 88 * scale;
    swing.metrics.push_back(m);
  }
  view.reply(ui::net::ClipSwing{"camera.0", view.generation, swing});
  walk("Cameras, shot replay");
  EXPECT_TRUE(faults.empty()) << report();
  // The clip's player shows its timeline and buttons as the pane opens,
  // without its page scrolled (the phone's pane, under the shot list,
  // scrolls as a page does).
  d.frames(2);
  ASSERT_TRUE(has("Shot #" + std::to_string(app->rows.back().shot_number)));
  if (phone()) return;
  const ImRect display(ImVec2(0, 0), d.display_size());
  for (const char* label : {"timeline", "play", "Previous frame", "Next frame", "Loop"}) {
    const gui::RecordedItem* control = d.find(label);
    ASSERT_NE(control, nullptr) << label;
    ImRect shown = control->rect;
    shown.ClipWithFull(control->clip);
    shown.ClipWithFull(display);
    EXPECT_GE(shown.GetHeight(), control->rect.GetHeight() - 0.5f)
        << label << " at " << control->rect.Min.y << "-" << control->rect.Max.y << ", shown to " << shown.Max.y;
  }
}

// The first-run wizard fits the window whole: no scrolling to its buttons
// (on a screen too short for its touch-sized rows, a phone turned
// sideways, it scrolls as the phone's does).
TEST_P(LayoutCheck, FirstRunWizard) {
  load(config::BrivaneConfig{});
  app->cards.clear();
  app->has_cards = false;
  app->settings_seen = true;
  app->status_seen = true;
  walk("Wizard");
  if (!phone() && !(GetParam().touch && GetParam().height < 600)) {
    const ImVec2 display = d.display_size();
    for (const auto& item : d.items()) {
      if (item.label.empty()) continue;
      EXPECT_LE(item.rect.Max.y, display.y - 8) << item.label << " is not above the window's bottom edge";
    }
  }
  app->wizard_error = kHubMessage;
  walk("Wizard, refused");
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
