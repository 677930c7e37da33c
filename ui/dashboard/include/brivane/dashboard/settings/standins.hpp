#pragma once
// The least of the settings widgets and card header that the settings
// pages draw with: the back control's per-frame memory, the card header
// row, the save and cancel pair, the lock hint and save error line, and the
// fields of a device card (its name only).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivane::ui {
struct CameraList;
namespace settings {
struct ActorFormEntry;
}
}  // namespace brivane::ui

namespace brivane::dashboard::settings {

// joins setforms at merge
// The phone-layout flag that the page frame stored for this frame.
bool narrow();

// joins setforms at merge
// The back control of a card header in the phone layout: none, or whether
// the form is locked; setting it clears the go-back mark.
void set_page_back(std::optional<bool> value);
std::optional<bool> page_back();
// The back icon, usable while not locked; a click sets the go-back mark.
void page_back_icon(bool locked);
// Removes the go-back mark; true when it was set.
bool take_back();

// joins setforms at merge
struct HeaderTag {
  std::string text;
  bool at_right = true;
  std::string tooltip;
};
struct HeaderSwitch {
  bool on = false;
  bool usable = true;
  std::optional<std::string> reason;
};
struct HeaderResult {
  bool switch_flipped = false;
};
// The card's header row: the back icon (phone layout, with a back value),
// the title, the switch and the tag, then the trailing controls and the
// guide link (`link_size` points) of the card key.
HeaderResult card_header_with(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                              const std::optional<std::string>& help, const std::optional<HeaderSwitch>& header_switch,
                              const std::function<void()>& trailing);

// joins setforms at merge
enum class SaveCancel { Save, Cancel };
// Save (usable when enabled and no save is in flight) and Cancel.
std::optional<SaveCancel> save_cancel(std::string_view id, bool save_enabled, bool saving);
// "Save or cancel your changes".
void lock_hint();
// "Save failed: " and the message, in red.
void save_error_line(std::string_view message);

// joins the device fields at merge
// The fields of a card's entry (its name); true when they ask for the camera
// list again.
bool actor_fields(ui::settings::ActorFormEntry& entry, bool editable,
                  const std::vector<std::pair<std::string, std::string>>& monitor_names,
                  const ui::CameraList* camera_devices);

}  // namespace brivane::dashboard::settings
