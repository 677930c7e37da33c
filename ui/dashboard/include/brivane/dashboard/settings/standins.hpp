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
struct HeaderSwitch {
  std::optional<std::string> disabled_reason;  // why it cannot be used now
  bool on = false;
  bool enabled = true;
};
struct HeaderTag {
  std::string text;
  bool right_side = false;  // with the trailing controls, else after the title
};
// The card's header row: the back icon (phone layout, with a back value),
// the title (with `hover`, also the tag's tooltip), the switch and the tag,
// then the trailing controls and the card key's guide link; whether the
// switch was clicked.
bool card_header_with(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                      std::optional<std::string_view> hover, std::optional<HeaderSwitch> sw,
                      const std::function<void()>& trailing);

// joins setforms at merge
enum class SaveAction { Save, Cancel };
// Save (usable when it may save and no save is in flight) and Cancel.
std::optional<SaveAction> save_cancel(bool can_save, bool saving);
// "Save or cancel your changes".
void lock_hint();
// "Save failed: " and the error, in red.
void save_error_line(std::string_view error);

// joins the device fields at merge
// The fields of a card's entry (its name); true when they ask for the camera
// list again.
bool actor_fields(ui::settings::ActorFormEntry& entry, bool editable,
                  const std::vector<std::pair<std::string, std::string>>& monitor_names,
                  const ui::CameraList* camera_devices);

}  // namespace brivane::dashboard::settings
