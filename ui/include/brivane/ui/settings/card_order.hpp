#pragma once
// The settings page's card groups and the order of the hub's cards in them.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/ui/cards.hpp"

namespace brivane::ui {

struct OrderedCard;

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

}  // namespace brivane::ui
