// The Settings page of the page frame: the phone-layout flag for the
// settings widgets, the settings and camera-list requests, and the split
// between the navigation and the selected entry's page (one of them alone
// in the phone layout).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::dashboard::frame {
namespace {

namespace pf = ui::page_frame;
namespace st = settings;

// The camera entries, each with whether it holds unsaved edits.
std::vector<pf::CameraEntry> camera_entries(const ui::SettingsForm& form) {
  // Entries of other kinds are skipped, and the rest keep the form's order.
  std::vector<pf::CameraEntry> out;
  for (const auto& entry : form.entries) {
    if (entry.kind() == "camera") out.push_back(pf::CameraEntry{entry.id(), entry.edited()});
  }
  return out;
}

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoBackground;

}  // namespace

void settings_page(ui::BrivaneApp& app) {
  // Set ahead of all the drawing below, so the widgets of this frame follow this frame's layout.
  st::set_narrow(app.narrow);

  const ui::Conflicts conflicts = ui::conflicts(app.states);
  const std::vector<ui::RemoteCard> remotes = ui::remote_cards(app.states, app.hub_actor, app.actor_cards, conflicts);
  const std::vector<ui::OrderedCard> order = app.device_cards();
  const ui::SettingsSections sections =
      ui::settings_sections(app.form.loaded(), app.form.golfers.forms.size(), order, remotes);
  const std::optional<ui::SettingsItem> selected = st::selected_item(app, sections);

  pf::CameraListAsk ask;
  ask.requested = app.cameras.fetching;
  ask.has_entries = !app.form.entries.empty();
  ask.stale = app.cameras_stale;
  ask.answered = app.cameras.list.has_value() || app.cameras.error.has_value();
  ask.cameras = camera_entries(app.form);
  if (selected && selected->kind == ui::SettingsItem::Kind::Card) ask.selected_card = selected->card;
  // Both flags change before the request goes out, so the next frame's ask no longer reports the
  // list as stale and unrequested.
  if (pf::camera_list_due(ask)) {
    app.cameras.fetching = true;
    app.cameras_stale = false;
    app.hub->fetch_cameras();
  }

  // Cleared on each frame; only the phone branch that shows a page sets it again, so no back state
  // lingers after a change to the wide layout.
  st::set_page_back(std::nullopt);

  if (!app.narrow) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // 18% of the width within bounds: 1000 points give 180, raised to 212; 1300 give 234; 1600
    // give 288, cut to 248.
    const float nav = std::clamp(0.18f * avail.x, 212.0f, 248.0f);
    if (ImGui::BeginChild("##settings_nav", ImVec2(nav, avail.y), false, kPanelFlags)) {
      st::render_settings_nav(app, sections, remotes);
    }
    // ImGui needs EndChild whatever BeginChild returned, so it stands outside the if.
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##settings_page", ImVec2(0, avail.y), false, kPanelFlags)) {
      st::render_settings_page(app, sections, order, remotes, conflicts);
    }
    ImGui::EndChild();
    return;
  }

  const bool is_locked = app.form.locked();
  const std::optional<ui::SettingsItem> remembered = st::settings_selection(app);
  // A remembered entry may be gone from the sections, so it is looked up again on each frame.
  const bool listed = remembered && ui::section_listing(sections, *remembered).has_value();
  const pf::PhoneSettings phone =
      pf::phone_settings(app.settings_page_open, remembered.has_value(), listed, is_locked, selected.has_value());
  // Stored before the page is drawn, so that a back press below has the last word.
  app.settings_page_open = phone.page_open;
  if (phone.show_page) {
    st::set_page_back(is_locked);
    st::render_settings_page(app, sections, order, remotes, conflicts);
    // Read after the page has drawn its back control; the navigation replaces the page from the
    // next frame on.
    if (st::take_back()) app.settings_page_open = false;
  } else {
    st::render_settings_nav(app, sections, remotes);
  }
}

}  // namespace brivane::dashboard::frame
