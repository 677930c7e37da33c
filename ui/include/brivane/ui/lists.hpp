#pragma once
// List builders and small menu contents that several dashboard screens share:
// the card groups and the order of cards, the presets offered to add (the
// add-a-device menus and the first-run wizard), the export menu, the
// distance-unit choice, the log filter groups, dialog header texts, the
// settings field error indent.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/ui/cards.hpp"
#include "brivane/ui/golfers.hpp"

namespace brivane::config {
struct BrivaneConfig;
}
namespace skelder::message {
struct StateKey;
struct SkpMessage;
}  // namespace skelder::message

namespace brivane::ui {

struct OrderedCard;
using States = std::map<skelder::message::StateKey, skelder::message::SkpMessage>;
using NameMap = std::map<std::string, std::string>;

// --- Card groups and card order ---------------------------------------------------

enum class CardGroup : std::uint8_t { General = 0, LaunchMonitors = 1, Cameras = 2, Software = 3 };

// By kind word, exactly: webserver; the launch monitors (r10, mevo, square,
// exputt, trackball, mock_monitor, openconnect_server); camera; every other.
CardGroup group_of(std::string_view kind);

// (before the first ".", after it); (the text, "") without a ".".
std::pair<std::string_view, std::string_view> split_actor_id(std::string_view text);

// The sort key of a card: the kind's rank, the kind, numeric ids (up to 16
// digits with an optional "+", or longer ones that fit 64 bits) before the
// others and by value, then the id's bytes.
struct OrderKey {
  std::uint8_t rank = 0;
  std::string kind;
  bool numeric_last = true;  // false for a numeric id, so those sort first
  std::uint64_t number = 0;
  std::string id;
  auto operator<=>(const OrderKey&) const = default;
  bool operator==(const OrderKey&) const = default;
};
OrderKey order_key(std::string_view kind, std::string_view id);

// The hub's own cards in the order of the whole dashboard: the settings'
// entries (card key, section name) in entry order, then the status rows'
// keys that no entry has, each key once; stably sorted into the four card
// groups, each by order_key.
std::vector<OrderedCard> device_card_order(const std::vector<OrderedCard>& entries, const Cards& cards);

// --- Presets to add ----------------------------------------------------------------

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

// --- Menus and texts -----------------------------------------------------------

struct ExportEntry {
  std::string_view label;
  std::string_view hover;
  std::string_view format;  // for export_url
};
// "JSONL" then "CSV".
std::span<const ExportEntry> export_entries();

struct UnitChoice {
  std::string_view label;  // "in"
  std::string_view word;   // "inches", as stored
};
// in, ft, yd, m, cm.
std::span<const UnitChoice> distance_units();
// A click on a unit: stores its word and reports the change.
void pick_unit(std::string& current, bool& changed, const UnitChoice& choice);

// The Log tab's filter: entry kind to shown. A kind missing from it counts
// as shown and gets no checkbox.
using LogFilter = std::map<std::string, bool>;
struct LogGroup {
  std::string_view name;
  std::span<const std::string_view> kinds;
};
// Launch Monitor, Game, Camera, System, Alert.
std::span<const LogGroup> log_groups();
// No kind of the group is switched off.
bool group_ticked(const LogFilter& filter, const LogGroup& group);
// Sets every kind of the group that the filter holds.
void set_group(LogFilter& filter, const LogGroup& group, bool shown);
// The group's kinds that the filter holds: the indented checkboxes.
std::vector<std::string_view> group_rows(const LogFilter& filter, const LogGroup& group);

// `Remove "<name>"?`
std::string removal_title(std::string_view name);
// "Replay · Shot #<n>"
std::string replay_title(std::uint32_t shot_number);

// The settings field error line's indent: 96 in a narrow window, else 140,
// or 45 % of the row's width when wider inside a form's rows; plus the item
// spacing, rounded to 1/32.
float field_error_indent(bool narrow, bool in_form_rows, float row_width, float item_spacing);

}  // namespace brivane::ui
