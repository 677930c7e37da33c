/*
 * Decides the order in which settings cards appear. A card key is split into kind and id, the kind
 * picks a group and a rank, and ids that are numbers are compared by value instead of as text.
 * device_card_order merges configured entries with cards that have no entry, then sorts them by
 * group and order key.
 */
#include "brivane/ui/settings/card_order.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "brivane/ui/helpers.hpp"

namespace brivane::ui {
namespace {

bool all_digits(std::string_view s) {
  // Empty text is refused explicitly because all_of is true for an empty range.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> card_number(std::string_view id) {
  // One leading plus sign is accepted, so +7 and 7 both give 7.
  if (id.starts_with('+')) id.remove_prefix(1);
  if (!all_digits(id)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : id) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. 18446744073709551615
    // still passes, while the same digits ending in 6 give nullopt and the id is then treated as
    // text.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;  // only longer ids can get here
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

CardGroup group_of(std::string_view kind) {
  if (kind == "webserver") return CardGroup::General;
  constexpr std::array<std::string_view, 7> monitors{"r10",       "mevo",         "square",            "exputt",
                                                     "trackball", "mock_monitor", "openconnect_server"};
  if (std::ranges::find(monitors, kind) != monitors.end()) return CardGroup::LaunchMonitors;
  if (kind == "camera") return CardGroup::Cameras;
  // An unknown kind lands among the software cards.
  return CardGroup::Software;
}

// Splits at the first dot only: r10.1.2 gives r10 and 1.2. Without a dot the id is empty. Both
// views point into text.
std::pair<std::string_view, std::string_view> split_actor_id(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

OrderKey order_key(std::string_view kind, std::string_view id) {
  constexpr std::array<std::string_view, 13> ranked{
      "webserver", "mevo",   "r10",      "square",   "exputt",             "trackball",  "mock_monitor",
      "openconnect_server", "camera", "openconnect_client", "pureplay", "pureplay_accessory", "random_club"};
  OrderKey key;
  // find returns the end for an unlisted kind, which gives it rank 13, one past the last listed
  // kind.
  key.rank = static_cast<std::uint8_t>(std::ranges::find(ranked, kind) - ranked.begin());
  key.kind = std::string(kind);
  auto number = card_number(id);
  key.numeric_last = !number;
  key.number = number.value_or(0);
  // The text is kept beside the number because different ids, such as 7 and 07, can share one
  // value.
  key.id = std::string(id);
  return key;
}

std::vector<OrderedCard> device_card_order(const std::vector<OrderedCard>& entries, const Cards& cards) {
  std::vector<OrderedCard> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& e : entries) {
    // The first occurrence of a key wins. Entries go in before the cards, so a key found in both
    // keeps the entry's OrderedCard.
    if (seen.insert(e.key).second) out.push_back(e);
  }
  for (const auto& [key, row] : cards) {
    if (seen.insert(key).second) out.push_back(OrderedCard{key, {}});
  }
  auto key_of = [](const OrderedCard& c) {
    auto [kind, id] = split_actor_id(c.key);
    return std::pair{group_of(kind), order_key(kind, id)};
  };
  std::ranges::stable_sort(out, [&](const OrderedCard& a, const OrderedCard& b) { return key_of(a) < key_of(b); });
  return out;
}

}  // namespace brivane::ui
