// The Settings page of the page frame: the phone-layout flag for the
// settings widgets, the settings and camera-list requests, and the split
// between the navigation and the selected entry's page (one of them alone
// in the phone layout).

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/borrowed.hpp"
#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/lists.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::frame {
namespace {

namespace theme = gui::theme;
namespace pf = ui::page_frame;

// ---------------------------------------------------------------------------
// Stand-ins for the settings pages, which are not drawn yet: the sections
// with their entries, the selected entry, the remote cards' conflicts, the
// back control's per-frame memory, the navigation and the entry's page.
// Each gives the least the frame needs; the settings pages replace them.

struct Section {
  std::string title;
  std::vector<std::string> entries;  // entry keys: "global", card keys
};

// Stand-in: the card keys of a document's kind maps, with their names.
std::vector<ui::OrderedCard> form_entries(const config::BrivaneConfig& c) {
  std::vector<ui::OrderedCard> out;
  auto add = [&out](std::string_view kind, const auto& map) {
    for (const auto& kv : map) out.push_back(ui::OrderedCard{std::string(kind) + "." + kv.first, kv.first});
  };
  add("webserver", c.webserver);
  add("mevo", c.mevo);
  add("r10", c.r10);
  add("square", c.square);
  add("exputt", c.exputt);
  add("trackball", c.trackball);
  add("mock_monitor", c.mock_monitor);
  add("openconnect_server", c.openconnect_server);
  add("openconnect_client", c.openconnect_client);
  add("pureplay", c.pureplay);
  add("pureplay_accessory", c.pureplay_accessory);
  add("random_club", c.random_club);
  add("camera", c.camera);
  return out;
}

// Stand-in: the remote cards' golfer-id conflicts (none without remote cards).
std::vector<std::string> conflicts(const ui::BrivaneApp&) { return {}; }

// Stand-in: the four sections, the general entries first, then the cards
// in the dashboard's card order by group.
std::vector<Section> settings_sections(const std::vector<ui::OrderedCard>& order) {
  std::vector<Section> sections{{"General", {"global", "simulation", "replay", "body_tracking"}},
                                {"Launch Monitors", {}},
                                {"Cameras", {}},
                                {"Software", {}}};
  for (const auto& card : order) {
    const auto kind = ui::split_actor_id(card.key).first;
    sections[static_cast<std::size_t>(ui::group_of(kind))].entries.push_back(card.key);
  }
  return sections;
}

bool listed(const std::vector<Section>& sections, std::string_view key) {
  return std::ranges::any_of(sections, [&](const Section& s) { return std::ranges::find(s.entries, key) != s.entries.end(); });
}

// Stand-in: the remembered entry while a section lists it, else the first entry.
std::optional<std::string> selected_item(const ui::BrivaneApp& app, const std::vector<Section>& sections) {
  if (app.settings_nav.entry && listed(sections, *app.settings_nav.entry)) return app.settings_nav.entry;
  for (const auto& s : sections) {
    if (!s.entries.empty()) return s.entries.front();
  }
  return std::nullopt;
}

bool locked(const ui::BrivaneApp& app) { return app.form.locked(); }

// Stand-in: the back control's value and go-back mark, per context.
struct BackMemory {
  std::optional<bool> back;  // none: no back control; else the lock flag
  bool clicked = false;
};
BackMemory& back_memory() {
  static std::map<ImGuiContext*, BackMemory> by_context;
  return by_context[ImGui::GetCurrentContext()];
}
void set_page_back(std::optional<bool> value) { back_memory() = BackMemory{value, false}; }
bool take_back() { return std::exchange(back_memory().clicked, false); }

// Stand-in: the navigation, each section's title and its entries.
void render_settings_nav(ui::BrivaneApp& app, const std::vector<Section>& sections,
                         const std::optional<std::string>& selected) {
  for (const auto& section : sections) {
    theme::label(theme::caps(section.title, 11, theme::TEXT_DIM));
    for (const auto& key : section.entries) {
      if (ImGui::Selectable(key.c_str(), selected == key) && !locked(app)) {
        app.settings_nav.entry = key;
        app.settings_nav.changed = true;
        app.settings_page_open = true;
      }
    }
    ImGui::Dummy(ImVec2(0, 8));
  }
}

// Stand-in: the selected entry's page, its header with the back control
// while one is set.
void render_settings_page(const std::string& key, std::size_t conflict_count) {
  const BackMemory memory = back_memory();
  if (memory.back) {
    ImGui::BeginDisabled(*memory.back);
    if (ImGui::Button("Back")) back_memory().clicked = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
  }
  theme::label(theme::RichText{key, 17, theme::TEXT});
  if (conflict_count > 0) {
    theme::label(theme::RichText{std::to_string(conflict_count) + " golfer id conflicts", 13, theme::WARN});
  }
}

// ---------------------------------------------------------------------------

// The entries of kind "camera" of the edited settings, each with whether it
// differs from its saved form.
std::vector<pf::CameraEntry> camera_entries(const ui::SettingsForm& form) {
  std::vector<pf::CameraEntry> out;
  const config::BrivaneConfig* editing = form.editing();
  if (editing == nullptr) return out;
  const config::BrivaneConfig* saved = form.saved();
  for (const auto& [id, section] : editing->camera) {
    bool edited = true;
    if (saved != nullptr) {
      if (auto it = saved->camera.find(id); it != saved->camera.end()) edited = !(it->second == section);
    }
    out.push_back(pf::CameraEntry{id, edited});
  }
  return out;
}

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoBackground;

}  // namespace

void settings_page(ui::BrivaneApp& app, double now_s) {
  set_narrow(app.narrow);

  if (pf::settings_fetch_due(app.form.loaded(), app.form.reload_wanted, app.form.last_fetch_s, now_s)) {
    app.form.last_fetch_s = now_s;
    app.hub->fetch_settings();
  }

  const std::vector<std::string> conflict_list = conflicts(app);
  const config::BrivaneConfig* editing = app.form.editing();
  const std::vector<ui::OrderedCard> entries = editing != nullptr ? form_entries(*editing) : std::vector<ui::OrderedCard>{};
  const std::vector<ui::OrderedCard> order = ui::device_card_order(entries, app.cards);
  const std::vector<Section> sections = settings_sections(order);
  const std::optional<std::string> selected = selected_item(app, sections);

  pf::CameraListAsk ask;
  ask.requested = app.cameras.fetching;
  ask.has_entries = !entries.empty();
  ask.stale = app.cameras_stale;
  ask.answered = app.cameras.list.has_value() || app.cameras.error.has_value();
  ask.cameras = camera_entries(app.form);
  ask.selected_card = selected;
  if (pf::camera_list_due(ask)) {
    app.cameras.fetching = true;
    app.cameras_stale = false;
    app.hub->fetch_cameras();
  }

  set_page_back(std::nullopt);

  if (!app.narrow) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float nav = std::clamp(0.18f * avail.x, 212.0f, 248.0f);
    if (ImGui::BeginChild("##settings_nav", ImVec2(nav, avail.y), false, kPanelFlags)) {
      render_settings_nav(app, sections, selected);
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##settings_page", ImVec2(0, avail.y), false, kPanelFlags)) {
      if (selected) render_settings_page(*selected, conflict_list.size());
    }
    ImGui::EndChild();
    return;
  }

  const bool is_locked = locked(app);
  const bool has_selection = app.settings_nav.entry.has_value();
  const pf::PhoneSettings phone =
      pf::phone_settings(app.settings_page_open, has_selection,
                         has_selection && listed(sections, *app.settings_nav.entry), is_locked, selected.has_value());
  app.settings_page_open = phone.page_open;
  if (phone.show_page) {
    set_page_back(is_locked);
    render_settings_page(*selected, conflict_list.size());
    if (take_back()) app.settings_page_open = false;
  } else {
    render_settings_nav(app, sections, selected);
  }
}

}  // namespace brivane::dashboard::frame
