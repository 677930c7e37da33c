/*
 * Builds the settings navigation from the open cards, the remote cards and the golfer count, and
 * supplies the labels, colours and badge texts shown with it. settings_sections produces the
 * section list, which selected_item and section_listing then search to settle what is selected and
 * where it sits. Items can be turned into text keys and back through SettingsItem::key and
 * from_key. Nothing here keeps state: cards, remotes, entries and the current time come in as
 * arguments.
 */
#include "brivane/ui/settings/nav.hpp"

#include <algorithm>
#include <charconv>

#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::ui {

// Software leaves the switch by break, so the final return also covers a value outside the named
// groups. With no default label, a compiler can warn when a new group is not handled.
SettingsSection section_of(CardGroup group) {
  switch (group) {
    case CardGroup::General: return SettingsSection::General;
    case CardGroup::LaunchMonitors: return SettingsSection::LaunchMonitors;
    case CardGroup::Cameras: return SettingsSection::Cameras;
    case CardGroup::Software: break;
  }
  return SettingsSection::Software;
}

// Never fails: whatever is neither a fixed word nor a well-formed golfer key becomes a card.
// "golfer.2" gives golfer 2, while "golfer.", "golfer.2x" and a number too large for size_t become
// cards that keep the whole text as their key.
SettingsItem SettingsItem::from_key(std::string_view key) {
  if (key == "global") return of(Kind::Global);
  if (key == "simulation") return of(Kind::Simulation);
  if (key == "replay") return of(Kind::Replay);
  if (key == "body_tracking") return of(Kind::BodyTracking);
  constexpr std::string_view golfer = "golfer.";
  if (key.starts_with(golfer)) {
    const std::string_view digits = key.substr(golfer.size());
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars stops at the first non-digit without an error, so the check on end is what
    // rejects trailing text.
    if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size()) return golfer_item(index);
  }
  return card_item(std::string(key));
}

// Card keys go out without a prefix, so reading them back through from_key relies on no card key
// being a fixed word or of the form golfer.N.
std::string SettingsItem::key() const {
  switch (kind) {
    case Kind::Global: return "global";
    case Kind::Simulation: return "simulation";
    case Kind::Replay: return "replay";
    case Kind::BodyTracking: return "body_tracking";
    case Kind::Card: return card;
    case Kind::Golfer: break;
  }
  return "golfer." + std::to_string(golfer);
}

// Compares only the field that the kind uses, so a leftover card key or golfer index in an item of
// another kind has no effect. The searches through section items depend on this.
bool SettingsItem::operator==(const SettingsItem& other) const {
  if (kind != other.kind) return false;
  if (kind == Kind::Card) return card == other.card;
  if (kind == Kind::Golfer) return golfer == other.golfer;
  return true;
}

// Only the first part of the split key decides, so cards that differ in the second part alone
// share a section.
SettingsSection of_actor(std::string_view card_key) {
  return section_of(group_of(split_actor_id(card_key).first));
}

// Returns all five sections in display order, empty ones included. Until loaded is true they hold
// cards and remotes only. Once loaded, General runs Global, cards, remotes, Simulation.
SettingsSections settings_sections(bool loaded, std::size_t golfer_count, const std::vector<OrderedCard>& order,
                                   const std::vector<RemoteCard>& remotes) {
  using Kind = SettingsItem::Kind;
  constexpr SettingsSection kOrder[] = {SettingsSection::General, SettingsSection::LaunchMonitors,
                                        SettingsSection::Software, SettingsSection::Cameras,
                                        SettingsSection::Golfers};
  SettingsSections out;
  for (const SettingsSection section : kOrder) {
    NavSection s{section, {}};
    if (section == SettingsSection::General && loaded) s.items.push_back(SettingsItem::of(Kind::Global));
    // section_of never yields Golfers, so the card and remote scans could add nothing there.
    if (section != SettingsSection::Golfers) {
      for (const auto& card : order) {
        if (of_actor(card.key) == section) s.items.push_back(SettingsItem::card_item(card.key));
      }
      for (const auto& remote : remotes) {
        if (section_of(remote.group) == section) s.items.push_back(SettingsItem::card_item(remote.key()));
      }
    }
    if (loaded) {
      if (section == SettingsSection::General) s.items.push_back(SettingsItem::of(Kind::Simulation));
      if (section == SettingsSection::Cameras) {
        s.items.push_back(SettingsItem::of(Kind::Replay));
        s.items.push_back(SettingsItem::of(Kind::BodyTracking));
      }
      if (section == SettingsSection::Golfers) {
        for (std::size_t i = 0; i < golfer_count; ++i) s.items.push_back(SettingsItem::golfer_item(i));
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<SettingsItem> selected_item(const SettingsSections& sections, SettingsSection section,
                                          const std::optional<SettingsItem>& selection, bool golfers_edited,
                                          std::size_t golfer_count) {
  // With edited golfers and none left, golfer 0 is returned although a list built with that count
  // does not contain it.
  if (section == SettingsSection::Golfers && golfers_edited && golfer_count == 0) return SettingsItem::golfer_item(0);
  const auto it = std::ranges::find(sections, section, &NavSection::section);
  if (it == sections.end() || it->items.empty()) return std::nullopt;
  // A selection counts only while its section still lists it; after its card is gone, the first
  // item takes over.
  if (selection && std::ranges::find(it->items, *selection) != it->items.end()) return *selection;
  return it->items.front();
}

std::optional<SettingsSection> section_listing(const SettingsSections& sections, const SettingsItem& item) {
  for (const auto& s : sections) {
    if (std::ranges::find(s.items, item) != s.items.end()) return s.section;
  }
  return std::nullopt;
}

namespace {
// all_of is true for an empty range, so empty text counts as blank too.
bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}
}  // namespace

// Indexes start at 0 and labels at 1: a blank name at index 0 gives "Golfer 1". A name that is not
// blank is returned untrimmed.
std::string golfer_label(std::string_view name, std::size_t index) {
  if (!blank(name)) return std::string(name);
  return "Golfer " + std::to_string(index + 1);
}

// For a card the first source that matches wins: a remote's name, then a non-empty name in the
// card's row, then the form entry's name, and last the key itself.
std::string item_label(const SettingsItem& item, const Cards& cards, const std::vector<RemoteCard>& remotes,
                       const std::vector<settings::ActorFormEntry>& entries,
                       const std::vector<std::string>& golfer_names) {
  using Kind = SettingsItem::Kind;
  switch (item.kind) {
    case Kind::Global: return "Global";
    case Kind::Simulation: return "Simulation";
    case Kind::Replay: return "Replay";
    case Kind::BodyTracking: return "Body tracking";
    case Kind::Golfer:
      return golfer_label(item.golfer < golfer_names.size() ? std::string_view(golfer_names[item.golfer]) : "",
                          item.golfer);
    case Kind::Card: break;
  }
  for (const auto& remote : remotes) {
    if (remote.key() == item.card) return remote.status.row.name;
  }
  if (auto it = cards.find(item.card); it != cards.end() && !it->second.row.name.empty()) return it->second.row.name;
  for (const auto& entry : entries) {
    if (entry.card_key() == item.card) return entry.name();
  }
  return item.card;
}

std::uint32_t status_colour(const CardEntry* row, std::uint64_t now_ms) {
  if (row == nullptr) return kNoRowColour;
  if (row->turned_off) return kOffColour;
  if (row->last_status == ActorStatus::Connected) return kConnectedColour;
  if (row->ever_connected && row->alert_at && now_ms < *row->alert_at) return kLostColour;
  return kConnectingColour;
}

// The flag is tested before the row, so a turned-off item without a row gets kOffColour and not
// kNoRowColour.
std::uint32_t dot_colour(const CardEntry* row, bool turned_off, std::uint64_t now_ms) {
  if (turned_off) return kOffColour;
  return status_colour(row, now_ms);
}

// The order of the tests matters: a row that is turned off reads DISABLED even if its last status
// was Connected.
std::string_view badge_text(const CardEntry& row) {
  if (row.turned_off) return "DISABLED";
  if (row.last_status == ActorStatus::Connected) return "CONNECTED";
  if (row.ever_connected) return "RECONNECTING";
  return "CONNECTING";
}

}  // namespace brivane::ui
