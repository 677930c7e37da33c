/*
 * Derives what the settings cards show from the bus states, the form entries and the saved config.
 * Bus announcements are reduced to one actor per sender, and those actors feed both the conflict
 * texts and the cards for remote programs. Conflicts are computed first and passed to
 * remote_cards, which puts them in the card's error row. The other functions settle a card's
 * title, type label, guide page and allowed actions, and the kind tables at the end hold the
 * labels and tooltips for devices and software.
 */
#include "brivane/ui/settings/cards.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/text.hpp"
#include "skelder/message.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::ui {

namespace {

namespace kinds = skelder::kinds;
using skelder::textfmt::join;

// The announcing actors, in actor-id order (the states map's own order:
// kind first, then the sender).
std::vector<std::pair<const std::string*, const kinds::BusActor*>> announced(const States& states) {
  std::vector<std::pair<const std::string*, const kinds::BusActor*>> out;
  for (const auto& entry : states) {
    const auto& message = entry.second;
    const auto* actor = message.body.get_if<kinds::BusActor>();
    if (actor == nullptr) continue;
    // The first announcement found for a sender wins and later ones are dropped. The pairs hold
    // pointers into states, so they must not be used after that map changes.
    const bool seen = std::ranges::any_of(out, [&](const auto& p) { return *p.first == message.from; });
    if (!seen) out.emplace_back(&message.from, actor);
  }
  // The map is ordered by kind before sender, so a sort on the sender is needed to get a fixed
  // order of cards and conflict texts.
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return out;
}

std::optional<std::string_view> role_phrase(std::string_view role) {
  if (role == "practice") return "practice blocks";
  if (role == "game") return "a game";
  if (role == "session") return "golfer turns";
  // A role without a phrase is never reported as a conflict, so several actors may hold it without
  // a warning.
  return std::nullopt;
}

}  // namespace

// Extends the actor's basic rows. The ready row reads true when nothing blocks the actor, and
// otherwise lists the blockers separated by commas.
records::StatusRows remote_rows(const records::BusActor& actor) {
  records::StatusRows rows = records::bus_actor_rows(actor);
  rows["ready"] = actor.blockers.empty() ? std::string("true") : join(actor.blockers, ", ");
  if (actor.device) {
    std::vector<std::string> info;
    // Joins whichever of the three parts are present, in this order; with none of them the row is
    // left out.
    for (const auto* part : {&actor.device->manufacturer, &actor.device->model, &actor.device->firmware}) {
      if (*part) info.push_back(**part);
    }
    if (!info.empty()) rows["device_info"] = join(info, " ");
  }
  return rows;
}

// Compares each actor with each other one and writes the text from the first one's side, so two
// programs that both hold the game role each get a message naming the other. Shared roles and
// shared golfer id namespaces are joined into one sentence per other program, such as: Another
// program also runs a game and practice blocks, followed by its name.
Conflicts conflicts(const States& states) {
  const auto actors = announced(states);
  Conflicts out;
  for (const auto& [o_id, o] : actors) {
    std::vector<std::string> texts;
    for (const auto& [q_id, q] : actors) {
      // Without this skip an actor would clash with itself on all its own roles and namespaces.
      if (*q_id == *o_id) continue;
      std::vector<std::string> phrases;
      for (const auto& role : o->roles) {
        const auto phrase = role_phrase(role);
        if (phrase && q->has_role(role)) phrases.emplace_back(*phrase);
      }
      std::vector<std::string> parts;
      if (!phrases.empty()) parts.push_back("runs " + join(phrases, " and "));
      for (const auto& ns : o->namespaces) {
        if (std::ranges::find(q->namespaces, ns) != q->namespaces.end()) parts.push_back("issues \"" + ns + "\" golfer ids");
      }
      if (!parts.empty()) texts.push_back("Another program also " + join(parts, " and ") + ": " + q->name);
    }
    // An actor without conflicts gets no entry, which lets remote_cards leave its error row alone.
    if (!texts.empty()) out.emplace(*o_id, join(texts, "; "));
  }
  return out;
}

// Makes a card for each announced actor that is neither the hub itself nor already covered by a
// card in actor_cards. These cards are shown as connected on the strength of the announcement
// alone.
std::vector<RemoteCard> remote_cards(const States& states, std::string_view hub_actor, const NameMap& actor_cards,
                                     const Conflicts& conflicts) {
  std::vector<RemoteCard> out;
  for (const auto& [id, actor] : announced(states)) {
    if (*id == hub_actor || actor_cards.contains(*id)) continue;
    RemoteCard card;
    card.id = *id;
    card.status.row = records::ActorStatusResponse::make(actor->name, records::ActorStatus::Connected);
    // This assignment replaces the whole telemetry map, so the conflict error has to be added
    // after it or it would be lost.
    card.status.row.telemetry = remote_rows(*actor);
    card.status.row.flagged = actor->flagged;
    if (auto it = conflicts.find(*id); it != conflicts.end()) card.status.row.telemetry["error"] = it->second;
    card.status.last_status = records::ActorStatus::Connected;
    card.status.ever_connected = true;
    card.group = actor->has_role("launch_monitor") ? CardGroup::LaunchMonitors : CardGroup::Software;
    out.push_back(std::move(card));
  }
  return out;
}

// Joins two optional errors with a semicolon when both are set, otherwise returns the one that is
// set, or nullopt.
std::optional<std::string> error_row(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (first && second) return *first + "; " + *second;
  if (first) return first;
  return second;
}

std::string_view entry_type(std::string_view card_key) { return split_actor_id(card_key).first; }

std::optional<std::string_view> guide_page(std::string_view card_key) {
  // Remote keys are tested by prefix because entry_type splits at a dot, not a colon: remote:abc.1
  // would give the kind remote:abc, which is not in the table.
  if (card_key.starts_with("remote:")) return "devices/remote.md";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kPages{{
      {"global", "general.md"},
      {"simulation", "general.md"},
      {"webserver", "general.md"},
      {"mevo", "devices/flightscope.md"},
      {"r10", "devices/garmin-r10.md"},
      {"square", "devices/square-golf.md"},
      {"exputt", "devices/exputt.md"},
      {"trackball", "devices/trackball.md"},
      {"mock_monitor", "devices/mock.md"},
      {"openconnect_server", "devices/open-connect.md"},
      {"camera", "devices/cameras.md"},
      {"replay", "devices/cameras.md"},
      {"body_tracking", "devices/cameras.md"},
      {"openconnect_client", "outputs/open-connect.md"},
      {"pureplay", "outputs/pureplay.md"},
      {"pureplay_accessory", "devices/pureplay.md"},
      {"random_club", "outputs/random-club.md"},
      {"golfers", "golfers.md"},
      {"remote", "devices/remote.md"},
  }};
  // The id part is dropped before the lookup, so r10.1 finds the page for r10. A kind without a
  // page gives nullopt.
  const std::string_view kind = entry_type(card_key);
  for (const auto& [k, page] : kPages) {
    if (k == kind) return page;
  }
  return std::nullopt;
}

std::string_view type_tooltip(const settings::ActorFormEntry& entry) {
  return settings::kind_tooltip(entry.device() != nullptr, entry.kind());
}

namespace {
// Changes ASCII letters only and ignores the locale; bytes of other UTF-8 characters pass through
// untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

// While the entry has unsaved edits its name comes first, so the header follows the typing;
// otherwise the status name does. A missing or blank name falls through to the other source, and
// the card key is the last resort, so a card with a key has a title.
std::string card_title(const settings::ActorFormEntry* entry, const CardEntry* row, std::string_view key) {
  std::optional<std::string> entry_name;
  if (entry != nullptr && !trim(entry->name()).empty()) entry_name = entry->name();
  std::optional<std::string> status_name;
  // An empty row name (a row the hub has not named yet) would leave the
  // header blank; it counts as no name.
  if (row != nullptr && !row->row.name.empty()) status_name = row->row.name;
  const bool edited = entry != nullptr && entry->edited();
  const auto& first = edited ? entry_name : status_name;
  const auto& second = edited ? status_name : entry_name;
  if (first) return *first;
  if (second) return *second;
  return std::string(key);
}

// Hides the type label when the title already says the same, ignoring ASCII case and outer spaces:
// a card titled mevo does not repeat Mevo beside it.
std::optional<std::string> shown_type_label(const settings::ActorFormEntry* entry, std::string_view title) {
  if (entry == nullptr) return std::nullopt;
  const std::string label(entry->type_label());
  if (lower(label) == lower(trim(title))) return std::nullopt;
  return label;
}

// Pairs actor ids with names for the routing choices. The id is resolved through the saved config
// while the name comes from the form, so a renamed entry is listed under its new name, and an
// entry that has no actor in the saved config is left out.
MonitorNames routing_monitors(const std::vector<settings::ActorFormEntry>& entries,
                              const config::BrivaneConfig* saved) {
  MonitorNames out;
  if (saved == nullptr) return out;
  for (const auto& entry : entries) {
    // Cameras and the Pureplay accessory are device entries too, but they are not offered as
    // monitors to route from.
    if (entry.device() == nullptr || entry.kind() == "camera" || entry.kind() == "pureplay_accessory") continue;
    if (auto actor = config::rules::actor_of_card(*saved, entry.card_key())) out.emplace_back(*actor, entry.name());
  }
  return out;
}

// Adds the remote launch monitors, leaving out any sender that also announces the game role. The
// states are searched again because a RemoteCard does not carry the actor's roles.
MonitorNames remote_monitors(const std::vector<RemoteCard>& remotes, const States& states) {
  MonitorNames out;
  for (const auto& card : remotes) {
    if (card.group != CardGroup::LaunchMonitors) continue;
    const bool game = std::ranges::any_of(states, [&](const auto& kv) {
      // The template keyword is required because kv is a generic lambda parameter, which makes the
      // type of body dependent.
      const auto* actor = kv.second.body.template get_if<kinds::BusActor>();
      return kv.second.from == card.id && actor != nullptr && actor->has_role("game");
    });
    if (!game) out.emplace_back(card.id, card.status.row.name);
  }
  return out;
}

// Works out which actions a card offers from its kind, whether it has a form entry and whether it
// is remote.
CardFlags card_flags(std::string_view key, bool has_entry, bool remote) {
  const std::string_view kind = entry_type(key);
  CardFlags f;
  if (has_entry) f.forget_pairing = kind == "pureplay_accessory";
  // Remote cards stop here, so removal, reconnecting and finding the mat keep their default values
  // for them.
  if (remote) return f;
  f.removable = has_entry && kind != "webserver";
  // This does not depend on has_entry, so a card without a form entry can still be reconnectable.
  f.reconnectable = kind != "webserver" && kind != "camera" && kind != "system";
  f.find_mat = kind == "exputt";
  return f;
}

}  // namespace brivane::ui

namespace brivane::ui::settings {

namespace {
struct KindText {
  std::string_view kind;
  std::string_view label;
  std::string_view tooltip;
};
// The device flag chooses between this table and the software one, so a kind must be listed in the
// table its entries belong to. One put in the wrong table is not found and loses its label and
// tooltip.
constexpr std::array<KindText, 9> kDeviceKinds{{
    {"mevo", "Mevo", "FlightScope Mevo / Mevo+ / Xi — connects via WiFi (TCP)"},
    {"r10", "R10", "Garmin R10 — auto-detects from system connected Bluetooth devices"},
    {"square", "Square Golf Omni", "Square Golf Omni — BLE, no pairing required; leave address blank to auto-discover"},
    {"exputt", "ExPutt",
     "ExPutt RG putting device — WiFi; put the device in its mobile mode on the same network. Leave the IP address "
     "blank to find it automatically"},
    {"camera", "Camera",
     "Swing camera (beta) — a USB camera on this computer. Records a clip around every shot for replay on the Shots "
     "tab"},
    {"trackball", "Trackball",
     "Trackball (alpha) — a trackball or mouse on this computer (Linux): pull the ball back, then push it forward, "
     "for a full shot. Every value is made from the swing"},
    {"mock_monitor", "Mock", "Mock launch monitor — generates random shots for testing"},
    {"openconnect_server", "Open Connect Server",
     "Accepts inbound shots from launch monitor software that sends GSPro Open Connect. Bind address, default "
     "0.0.0.0:921 — to share a host with GSPro, move GSPConnect to 922 via OpenAPIUseAltPort"},
    {"pureplay_accessory", "Pureplay Accessory",
     "Pureplay Accessory (beta) — Pureplay's Accessory API (port 9770): Pureplay's club, hand, shots and results in "
     "brivane, and brivane's club picks in Pureplay. Approve brivane in Pureplay the first time"},
}};
constexpr std::array<KindText, 4> kSoftwareKinds{{
    {"pureplay", "Pureplay Connect",
     "Sends shots to Pureplay over Pureplay Connect (port 9760) and takes its club and hand — connects via TCP"},
    {"webserver", "Web Server", "HTTP/WebSocket server for the dashboard UI and API"},
    {"random_club", "Random Club", "Cycles through clubs automatically on each shot"},
    {"openconnect_client", "Open Connect Client",
     "Sends shots to a simulator that accepts GSPro Open Connect (GSPro and Pureplay on 921, Muni Golf on 9210) — "
     "connects via TCP"},
}};

const KindText* find_kind(bool device, std::string_view kind) {
  // The lambda is generic because the two tables have different array sizes and so different
  // types. The return type is spelled out because a pointer and nullptr would not deduce to one
  // type.
  auto look = [kind](const auto& table) -> const KindText* {
    for (const auto& k : table) {
      if (k.kind == kind) return &k;
    }
    return nullptr;
  };
  return device ? look(kDeviceKinds) : look(kSoftwareKinds);
}
}  // namespace

// An unknown kind is shown by its own name. In that case the result views the caller's string, not
// a table literal, and lives only as long as that string.
std::string_view kind_label(bool device, std::string_view kind) {
  const KindText* k = find_kind(device, kind);
  return k != nullptr ? k->label : kind;
}

// An unknown kind gives an empty tooltip, not the kind's name as kind_label does.
std::string_view kind_tooltip(bool device, std::string_view kind) {
  const KindText* k = find_kind(device, kind);
  return k != nullptr ? k->tooltip : std::string_view{};
}

std::string removal_title(std::string_view name) { return "Remove \"" + std::string(name) + "\"?"; }

}  // namespace brivane::ui::settings
