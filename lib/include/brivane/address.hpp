#pragma once
// Card addresses: the comparison key of an address, the rule by which two
// addresses of one kind collide, the address table of the settings and the
// clashes in it, and switching cards on and off by their card keys.
//
// At most one enabled card of a kind may use one address. The rules work on a
// table of `Card`s; the settings root's side (building the table from its
// per-kind section maps, and setting a section's `enabled`) is written as
// templates over the settings type, which reach its per-kind maps by their
// names (`mevo`, `square`, ...) and each section's address through
// `card_address(section)`, found by argument-dependent lookup:
//
//   std::optional<std::string> card_address(const MevoSection&);  // none or blank: the default
//
// for every section type of an address kind, and each section's `enabled`
// member. None of these operations fails.

#include <algorithm>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivane::records {

// One row of the address table.
struct Card {
  std::string key;      // the kind, a dot and the section id: "mevo.0"
  std::string address;  // trimmed, else the kind's default; never empty
  std::string kind;     // the settings table name: "mevo", "square", ...
  bool enabled = false;

  bool operator==(const Card&) const = default;
};

// Two enabled cards of one kind whose addresses collide.
struct AddressClash {
  std::string card;     // the card that is refused or turned off
  std::string other;    // the enabled card that holds the address
  std::string kind;     // the kind of both
  std::string address;  // the other card's address, as its Card holds it

  // "An Open Connect card already uses 127.0.0.1:921".
  std::string message() const;

  bool operator==(const AddressClash&) const = default;
};

// The comparison key of an address: trimmed; "localhost:<rest>" (any letter
// case) becomes "127.0.0.1:<rest>"; a socket address in its canonical form
// (an IPv4-mapped IPv6 address as the IPv4 one, other IPv6 addresses in the
// RFC 5952 text form, with "%scope" only for a scope id that is not 0);
// anything else with the ASCII letters lowered.
std::string address_key(std::string_view address);

// The address a card of the kind uses when its section names none; empty for
// kinds without a default and for kinds without address cards.
std::string_view default_address(std::string_view kind);

// The kind's display name in messages ("Open Connect", "R10"); the kind text
// itself for an unknown kind.
std::string_view kind_name(std::string_view kind);

// Whether two addresses of cards of the kind collide: equal keys; for the Open
// Connect server's binds, also the same port on an unspecified address
// (0.0.0.0 or ::, which overlaps both families) and any address.
bool addresses_collide(std::string_view kind, std::string_view a, std::string_view b);

// The order of section ids: decimal numbers (an optional "+", digits, at most
// 18446744073709551615) by value, before every other id; other ids byte by
// byte, a prefix first. Ids of equal value ("01", "1") are equivalent. This is
// a strict weak ordering, so it may be handed to the standard sorts.
std::weak_ordering index_order(std::string_view a, std::string_view b);

// index_order, with equivalent ids ordered byte by byte: a total order.
struct IndexLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const auto o = index_order(a, b);
    return o != 0 ? o < 0 : a < b;
  }
};

// The kinds that have address cards, in the address table's order.
inline constexpr std::string_view kAddressKinds[] = {
    "mevo",    "square", "exputt", "trackball", "openconnect_server", "openconnect_client",
    "pureplay", "pureplay_accessory"};

// The kinds whose sections set_actor_enabled switches (every card kind but
// the web server).
inline constexpr std::string_view kSwitchableKinds[] = {
    "mevo",     "r10",         "square",   "exputt",   "trackball",         "mock_monitor", "openconnect_server",
    "openconnect_client", "pureplay", "pureplay_accessory", "random_club", "camera"};

// A card key split at its first dot into kind and id; none without a dot.
std::optional<std::pair<std::string_view, std::string_view>> split_card_key(std::string_view key);

// --- Rules over an address table --------------------------------------------

// Appends the card of one section: the address trimmed, else (missing or
// blank) the kind's default; no card when that is empty too.
void append_card(std::vector<Card>& cards, std::string_view kind, std::string_view id,
                 std::optional<std::string_view> address, bool enabled);

// The clash of the card with this key: the first other enabled card of its
// kind, in table order, whose address collides with its own. None when the
// key names no card. The card itself need not be enabled.
std::optional<AddressClash> find_clash(const std::vector<Card>& cards, std::string_view key);

// The clashes of the cards that `next` turns on (enabled there, not enabled
// under the same key in `previous`), in table order.
std::vector<AddressClash> find_enable_clashes(const std::vector<Card>& next, const std::vector<Card>& previous);

// The cards to turn off so that no two enabled cards of a kind collide, as
// clashes in the order found. Cards that are as they were in `previous` (same
// key, switch and address; every card when there is no previous table) keep
// their addresses before the changed ones; within each group, table order.
std::vector<AddressClash> find_demotions(const std::vector<Card>& cards, const std::vector<Card>* previous);

// --- The settings root's side -----------------------------------------------

// Appends the cards of one kind's section map, its ids in IndexLess order.
template <class Map>
void push_cards(std::vector<Card>& cards, std::string_view kind, const Map& sections) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(sections.size());
  for (const auto& entry : sections) entries.push_back(&entry);
  std::ranges::sort(entries, [](const auto* a, const auto* b) { return IndexLess{}(a->first, b->first); });
  for (const auto* entry : entries) {
    const auto& address = card_address(entry->second);
    append_card(cards, kind, entry->first,
                address ? std::optional<std::string_view>(*address) : std::nullopt, entry->second.enabled);
  }
}

// Sets the switch of one section of a kind's map through `enabled_of`
// (section -> bool&); false when the map holds no such id.
template <class Map, class EnabledOf>
bool set_enabled(Map& sections, std::string_view id, bool on, EnabledOf enabled_of) {
  const auto it = sections.find(typename Map::key_type(id));
  if (it == sections.end()) return false;
  enabled_of(it->second) = on;
  return true;
}

// The address table of the settings: one push per address kind, in order.
template <class Settings>
std::vector<Card> address_cards(const Settings& s) {
  std::vector<Card> cards;
  push_cards(cards, "mevo", s.mevo);
  push_cards(cards, "square", s.square);
  push_cards(cards, "exputt", s.exputt);
  push_cards(cards, "trackball", s.trackball);
  push_cards(cards, "openconnect_server", s.openconnect_server);
  push_cards(cards, "openconnect_client", s.openconnect_client);
  push_cards(cards, "pureplay", s.pureplay);
  push_cards(cards, "pureplay_accessory", s.pureplay_accessory);
  return cards;
}

template <class Settings>
std::optional<AddressClash> address_clash(const Settings& s, std::string_view key) {
  return find_clash(address_cards(s), key);
}

// Called on the new settings with the settings in effect.
template <class Settings>
std::vector<AddressClash> enable_clashes(const Settings& next, const Settings& previous) {
  return find_enable_clashes(address_cards(next), address_cards(previous));
}

// Sets `enabled` of the section that the card key names; false, changing
// nothing, for a key without a dot, an id the kind's map lacks, and any kind
// that has no switchable sections (the web server's among them).
template <class Settings>
bool set_actor_enabled(Settings& s, std::string_view key, bool on) {
  const auto parts = split_card_key(key);
  if (!parts) return false;
  const auto [kind, id] = *parts;
  const auto enabled = [](auto& section) -> bool& { return section.enabled; };
  if (kind == "mevo") return set_enabled(s.mevo, id, on, enabled);
  if (kind == "r10") return set_enabled(s.r10, id, on, enabled);
  if (kind == "square") return set_enabled(s.square, id, on, enabled);
  if (kind == "exputt") return set_enabled(s.exputt, id, on, enabled);
  if (kind == "trackball") return set_enabled(s.trackball, id, on, enabled);
  if (kind == "mock_monitor") return set_enabled(s.mock_monitor, id, on, enabled);
  if (kind == "openconnect_server") return set_enabled(s.openconnect_server, id, on, enabled);
  if (kind == "openconnect_client") return set_enabled(s.openconnect_client, id, on, enabled);
  if (kind == "pureplay") return set_enabled(s.pureplay, id, on, enabled);
  if (kind == "pureplay_accessory") return set_enabled(s.pureplay_accessory, id, on, enabled);
  if (kind == "random_club") return set_enabled(s.random_club, id, on, enabled);
  if (kind == "camera") return set_enabled(s.camera, id, on, enabled);
  return false;
}

// Turns off the cards that clash (see find_demotions), changing `s` in
// place, and gives the clashes. `previous` is the settings in effect, or
// null when the settings are being loaded.
template <class Settings>
std::vector<AddressClash> demote_clashing(Settings& s, const Settings* previous) {
  const auto cards = address_cards(s);
  std::optional<std::vector<Card>> before;
  if (previous) before = address_cards(*previous);
  auto clashes = find_demotions(cards, before ? &*before : nullptr);
  for (const auto& c : clashes) set_actor_enabled(s, c.card, false);
  return clashes;
}

}  // namespace brivane::records
