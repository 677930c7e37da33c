#pragma once
// The Settings tab's drawing: the navigation with its group headings and
// add menus, the page of the selected entry, and the device card that shows
// one of the hub's cards (or a card of another program on the bus).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/dashboard/settings/actor_fields.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/ui/settings/card_order.hpp"
#include "brivane/ui/settings/presets.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "brivane/ui/settings/nav.hpp"

namespace brivane::ui {
struct BrivaneApp;
struct CameraList;
struct LiveView;
}  // namespace brivane::ui

namespace brivane::dashboard::settings {

// What a device card asks of the page this frame.
enum class CardAction : std::uint8_t {
  SwitchOff = 0,
  SwitchOn = 1,
  Save = 2,
  Cancel = 3,
  RemoveCard = 4,
  FindMat = 5,
  RefreshCameras = 6,
  Reconnect = 7,
  ForgetPairing = 8,
  NoAction = 9,
};

// What the page lends a device card for one frame.
struct CardContext {
  std::optional<HeaderSwitch> header_switch;
  ui::MonitorNames monitor_names;                 // for the settings fields
  const ui::CameraList* camera_devices = nullptr;  // for the settings fields
  std::optional<ui::CardEntry> status;
  std::uint64_t now_ms = 0;
  std::optional<std::string> save_error;
  float height = 0;
  std::uint16_t picture_rotation_deg = 0;
  bool editable = false;
  bool valid = false;
  bool saving = false;
  bool pending = false;
  bool remote = false;
};

// A camera card's live picture: the card writes whether the picture area
// was visible and draws the latest picture of the view.
struct PictureSlot {
  ui::BrivaneApp* app = nullptr;
  ui::LiveView* view = nullptr;  // the camera's live view, once asked for
  bool visible = false;
};

// One device card filling the available width and the context's height.
CardAction device_card(std::string_view key, const CardContext& context, ui::settings::ActorFormEntry* entry,
                       PictureSlot* slot);

// A header icon (24 points, 44 in the phone layout) with its tooltip; true
// when clicked while usable.
bool header_icon(gui::Icon icon, std::string_view tooltip, std::string_view id, bool clickable);

// The card key's "Docs" button to its guide page; nothing for a key without
// one. True when it was clicked (the page was opened).
bool link(std::string_view key, float size);

// A group heading without an add button.
void group_heading(ui::CardGroup group);
// The add-a-device menu of a group (1 launch monitors, 2 cameras, 3
// software); a click stores the preset in `chosen`.
void add_device_menu(int group, bool trackball_supported, const ui::AddPreset*& chosen);
// A group heading with its add button and menu: the preset chosen this frame.
const ui::AddPreset* add_heading(ui::CardGroup group, bool enabled, bool trackball_supported);
// The golfers heading; true when its add button was clicked.
bool add_golfer_heading(bool enabled);

// The navigation: the heading, then every section with its heading and
// entries; applies a click or an add.
void render_settings_nav(ui::BrivaneApp& app, const ui::SettingsSections& sections,
                         const std::vector<ui::RemoteCard>& remotes);

// The selected entry's page with its card and the card's actions.
void render_settings_page(ui::BrivaneApp& app, const ui::SettingsSections& sections,
                          const std::vector<ui::OrderedCard>& order, const std::vector<ui::RemoteCard>& remotes,
                          const ui::Conflicts& conflicts);

// The app's navigation state as items.
ui::SettingsSection settings_section(const ui::BrivaneApp& app);
std::optional<ui::SettingsItem> settings_selection(const ui::BrivaneApp& app);
void select(ui::BrivaneApp& app, ui::SettingsSection section, const ui::SettingsItem& item);
std::optional<ui::SettingsItem> selected_item(const ui::BrivaneApp& app, const ui::SettingsSections& sections);

}  // namespace brivane::dashboard::settings
