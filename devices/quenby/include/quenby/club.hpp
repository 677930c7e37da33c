#pragma once
// The Omni's own clubs and hands, how the bus's clubs are played on it, and
// the loose club texts of its settings.
//
// The Omni knows 19 clubs, each sent as a two-byte code (a number, then a
// category: 0 driver, 1 woods and hybrids, 2 irons and wedges, 3 putter).
// Every bus club is played as one of them; 19 bus clubs have a code of their
// own, the other 14 borrow a neighbour's.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "skelder/types.hpp"

namespace quenby::club {

class Club {
 public:
  enum Value : std::uint8_t { Dr, W3, W5, W7, H3, H4, H5, I3, I4, I5, I6, I7, I8, I9, PW, GW, SW, LW, Pt };
  static constexpr std::size_t kCount = 19;

  constexpr Club(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }

  // "Dr", "3w", ..., "Pt", as log lines show it.
  std::string_view text() const;
  std::uint8_t number() const;
  std::uint8_t category() const;

  // The club with this code, or none.
  static std::optional<Club> from_code(std::uint8_t number, std::uint8_t category);
  // The Omni club a bus club is played as.
  static Club from_bus(skelder::types::Club club);

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& os, Club club);

// Whether the bus club is played under a code of its own rather than a
// neighbour's.
bool has_own_code(skelder::types::Club club);

// The golfer's hand as the select-club command sends it (0 right, 1 left).
enum class Handed : std::uint8_t { Right, Left };
// "Right", "Left".
std::string_view text(Handed hand);
constexpr std::uint8_t wire_byte(Handed hand) { return hand == Handed::Left ? 1 : 0; }

// A bus club from loosely written text ("7i", "i7", "3hy", "Mini Driver",
// "52", "52W", ...): trimmed and upper-cased; anything else gives none.
std::optional<skelder::types::Club> parse_club(std::string_view text);

}  // namespace quenby::club
