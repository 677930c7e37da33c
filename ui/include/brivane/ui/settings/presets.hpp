#pragma once
// The cards that the add-a-device menus and the first-run wizard offer.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brivane::ui {

// A card that the add menus and the wizard offer: the label of its menu
// entry, the kind and name of the new card and its default address.
struct AddPreset {
  std::optional<std::string_view> wizard_label;
  std::optional<std::string_view> hint;  // the wizard's tooltip
  std::string_view label;
  std::string_view kind;
  std::string_view name;
  std::string_view address;  // empty when the kind has none
  bool in_wizard = true;
  // Listed with the software but offered by the wizard as a launch monitor.
  bool wizard_monitor = false;

  // The wizard's view of a preset: its key (unique), title, tooltip and the
  // connection it claims.
  std::string_view key() const { return label; }
  std::string_view title() const { return wizard_label ? *wizard_label : label; }
  std::optional<std::string_view> tooltip() const { return hint; }
  std::string_view connection() const { return address; }

  // Different presets of one kind claiming the same non-empty address.
  bool same_connection(const AddPreset& other) const;
};

// Every preset, by the group whose add menu offers it, in menu order.
std::span<const AddPreset> presets();

// The add menu of a group (1 launch monitors, 2 cameras, 3 software; any
// other lists nothing), without "Trackball" when trackball input is not
// supported.
std::vector<const AddPreset*> offered(int group, bool trackball_supported);

// The wizard's options of a group: for 1 the launch monitors (without
// "Trackball" when unsupported) and then the software offered as monitors;
// for 3 the other software; nothing for any other group.
std::vector<const AddPreset*> welcome_options(int group, bool trackball_supported);

}  // namespace brivane::ui
