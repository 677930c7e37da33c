#pragma once
// What the settings page shows of a card before drawing it: the read-only
// cards of other programs on the bus and their golfer-id conflicts, a
// device card's title, type tooltip and which actions it offers, the joined
// error line, and each card kind's page of the online guide.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/status.hpp"
#include "brivane/ui/cards.hpp"
#include "brivane/ui/settings/card_order.hpp"
#include "brivane/ui/states.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui {

namespace settings {
struct ActorFormEntry;
}

// Another program on the bus, shown beside the hub's own cards.
struct RemoteCard {
  CardEntry status;  // connected, its rows, its conflict as the `error` row
  std::string id;    // the actor id
  CardGroup group = CardGroup::Software;
  // "remote:" and the actor id.
  std::string key() const { return "remote:" + id; }
};

// Actor id to the text of its conflicts with the others.
using Conflicts = std::map<std::string, std::string>;

// The telemetry rows of an announcement: its rows, "ready" (the blockers
// joined by ", ", else "true") and "device_info" (manufacturer, model and
// firmware, those present, joined by a blank).
records::StatusRows remote_rows(const records::BusActor& actor);

// Each announcing actor against every other one, in actor-id order: the
// roles both run ("practice blocks", "a game", "golfer turns") and the
// golfer-id namespaces both issue, as "Another program also <parts>: <name>",
// the texts of one actor joined by "; ".
Conflicts conflicts(const States& states);

// Every announcing actor but the hub and its own cards, in actor-id order.
std::vector<RemoteCard> remote_cards(const States& states, std::string_view hub_actor, const NameMap& actor_cards,
                                     const Conflicts& conflicts);

// The present texts joined by "; ".
std::optional<std::string> error_row(const std::optional<std::string>& first, const std::optional<std::string>& second);

// The online guide's address, before each page path.
inline constexpr std::string_view kGuideBase = "https://brivane.app/guide/";
// The guide page of a card key's kind (remote cards: "devices/remote.md");
// none for a kind without one.
std::optional<std::string_view> guide_page(std::string_view card_key);

// The text before the first "." of a card key (the whole key without one).
std::string_view entry_type(std::string_view card_key);

// The kind's tooltip; empty for a kind without one.
std::string_view type_tooltip(const settings::ActorFormEntry& entry);

// A device card's header title: an edited entry's name first, else the
// status row's name first; the card key when neither is there.
std::string card_title(const settings::ActorFormEntry* entry, const CardEntry* row, std::string_view key);
// The type label shown beside that title: none without an entry, or when it
// is the title written otherwise.
std::optional<std::string> shown_type_label(const settings::ActorFormEntry* entry, std::string_view title);

// (actor id, name) of the launch monitors that a card's fields offer.
using MonitorNames = std::vector<std::pair<std::string, std::string>>;
// Every device entry but cameras and Pureplay Accessory cards whose card
// has an actor id in the settings, in entry order.
MonitorNames routing_monitors(const std::vector<settings::ActorFormEntry>& entries,
                              const config::BrivaneConfig* saved);
// The remote launch monitors, in list order, except those whose actor also
// announces a game.
MonitorNames remote_monitors(const std::vector<RemoteCard>& remotes, const States& states);

// Which action icons a card offers.
struct CardFlags {
  bool removable = false;
  bool reconnectable = false;
  bool forget_pairing = false;
  bool find_mat = false;
};
CardFlags card_flags(std::string_view key, bool has_entry, bool remote);

}  // namespace brivane::ui

namespace brivane::ui::settings {
// The display label of a kind, looked up in the table of the entry's form
// (a device entry or a software entry); the kind itself when missing.
std::string_view kind_label(bool device, std::string_view kind);
// Its tooltip; empty when missing.
std::string_view kind_tooltip(bool device, std::string_view kind);
// The removal dialog's header: `Remove "<name>"?`
std::string removal_title(std::string_view name);

}  // namespace brivane::ui::settings
