#pragma once
// The settings navigation's model: its five sections, the entries each
// lists (the fixed general pages, the hub's cards, the cards of other
// programs on the bus and the golfers), which entry is selected, the
// entries' labels and the status dot of a card entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/cards.hpp"
#include "brivane/ui/settings/card_order.hpp"

namespace brivane::ui {

struct OrderedCard;
struct RemoteCard;
namespace settings {
struct ActorFormEntry;
}

// In navigation order; the values are kept in `SettingsNav::selected`.
enum class SettingsSection : std::uint8_t { General = 0, LaunchMonitors = 1, Software = 2, Cameras = 3, Golfers = 4 };

// The section that lists a card group.
SettingsSection section_of(CardGroup group);

struct SettingsItem {
  enum class Kind : std::uint8_t { Global, Simulation, Replay, BodyTracking, Card, Golfer };
  Kind kind = Kind::Global;
  std::string card;         // Card: a card key, or "remote:" and an actor id
  std::size_t golfer = 0;  // Golfer: index into the golfer forms

  static SettingsItem of(Kind kind) { return SettingsItem{kind, {}, 0}; }
  static SettingsItem card_item(std::string key) { return SettingsItem{Kind::Card, std::move(key), 0}; }
  static SettingsItem golfer_item(std::size_t index) { return SettingsItem{Kind::Golfer, {}, index}; }
  // The item a key names: the four general keys, "golfer." and a number,
  // else a card.
  static SettingsItem from_key(std::string_view key);

  // "global", "simulation", "replay", "body_tracking", the card key, or
  // "golfer." and the index.
  std::string key() const;
  // Same variant, and the same card key or golfer index.
  bool operator==(const SettingsItem& other) const;
};

// The section of a card key's kind word (the text before its first ".").
SettingsSection of_actor(std::string_view card_key);

struct NavSection {
  SettingsSection section = SettingsSection::General;
  std::vector<SettingsItem> items;
};
// Always all five sections, in navigation order.
using SettingsSections = std::vector<NavSection>;

// The sections: General (Global when loaded, the web server cards, remote
// cards of group 0, Simulation when loaded), Launch monitors, Software,
// Cameras (then Replay and Body tracking when loaded), and one Golfer item
// per golfer form when loaded. Cards in the order given (device card
// order), then the remote cards of the section's group in list order.
SettingsSections settings_sections(bool loaded, std::size_t golfer_count, const std::vector<OrderedCard>& order,
                                   const std::vector<RemoteCard>& remotes);

// The selected entry: Golfer 0 on the golfers section while its edits hold
// no golfer (so that the removal of the last one can be saved); else the
// remembered entry while the section lists it, else the section's first
// entry; none for an empty section.
std::optional<SettingsItem> selected_item(const SettingsSections& sections, SettingsSection section,
                                          const std::optional<SettingsItem>& selection, bool golfers_edited,
                                          std::size_t golfer_count);

// The section that lists the item, if any.
std::optional<SettingsSection> section_listing(const SettingsSections& sections, const SettingsItem& item);

// A golfer's label: its name when it holds more than blanks, else
// "Golfer " and index + 1.
std::string golfer_label(std::string_view name, std::size_t index);

// An entry's label. Cards: a remote card's name; else the status row's
// name when not empty, else the form entry's name, else the key.
std::string item_label(const SettingsItem& item, const Cards& cards, const std::vector<RemoteCard>& remotes,
                       const std::vector<settings::ActorFormEntry>& entries,
                       const std::vector<std::string>& golfer_names);

// Status colours (#RRGGBB).
inline constexpr std::uint32_t kNoRowColour = 0x5C6A7E;
inline constexpr std::uint32_t kOffColour = 0x94A2B6;
inline constexpr std::uint32_t kConnectedColour = 0x34D378;
inline constexpr std::uint32_t kLostColour = 0xF35B63;
inline constexpr std::uint32_t kConnectingColour = 0xF7C948;

// The colour of a card's state: no row, turned off, connected, lost within
// the alert window (red), else connecting or reconnecting (amber).
std::uint32_t status_colour(const CardEntry* row, std::uint64_t now_ms);
// The navigation's dot: turned off by the settings first, else the state.
std::uint32_t dot_colour(const CardEntry* row, bool turned_off, std::uint64_t now_ms);
// "DISABLED", "CONNECTED", "RECONNECTING" or "CONNECTING".
std::string_view badge_text(const CardEntry& row);

}  // namespace brivane::ui
