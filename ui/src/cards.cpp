/*
 * Builds the card entry for a status row and turns the relative red_for_ms into a deadline on the
 * caller's clock. served() fills the row's derived fields first, then goes through rebased() to
 * rebase(), which sets the entry's own fields.
 */
#include "brivane/ui/cards.hpp"

#include <limits>

namespace brivane::ui {

CardEntry CardEntry::rebased(ActorStatusResponse row, std::uint64_t now_ms) {
  CardEntry e;
  e.row = std::move(row);
  e.rebase(now_ms);
  return e;
}

CardEntry CardEntry::served(ActorStatusResponse row, std::uint64_t now_ms) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  row.last_status = row.status;
  row.card_off = row.state == ConnectionState::Disabled;
  row.seen_connected = !row.card_off && (row.state != ConnectionState::Connecting || row.status == ActorStatus::Connected);
  row.red_until_ms.reset();
  // The sum saturates: with now_ms 5 below the maximum and red_for_ms 10, the deadline is the
  // maximum instead of a small wrapped number.
  if (row.red_for_ms > 0) row.red_until_ms = row.red_for_ms > kMax - now_ms ? kMax : now_ms + row.red_for_ms;
  return rebased(std::move(row), now_ms);
}

void CardEntry::rebase(std::uint64_t now_ms) {
  if (row.state == ConnectionState::Disabled) {
    alert_at.reset();
    ever_connected = false;
    turned_off = true;
  } else {
    if (row.red_for_ms == 0) {
      alert_at.reset();
    } else {
      constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
      alert_at = row.red_for_ms > kMax - now_ms ? kMax : now_ms + row.red_for_ms;
    }
    ever_connected = !(row.state == ConnectionState::Connecting && row.status != ActorStatus::Connected);
    turned_off = false;
  }
  last_status = row.status;
}

}  // namespace brivane::ui
