#pragma once
// The trackball input's clubs (one per launch profile) and the golfer's hand,
// with their text and settings forms.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/codec.hpp"
#include "skelder/types.hpp"

namespace rolvast {

// In bag order.
enum class Club : std::uint8_t {
  Driver, Wood3, Wood5, Hybrid3, Iron3, Iron4, Iron5, Iron6, Iron7, Iron8, Iron9,
  PitchingWedge, GapWedge, SandWedge, LobWedge, Putter,
};

enum class Hand : std::uint8_t { Right, Left };

// A club text that names no club, as given.
struct UnknownClub {
  std::string text;
  // unknown club code "AW"
  std::string to_string() const;
  bool operator==(const UnknownClub&) const = default;
};

// A hand text that names no hand, as given.
struct UnknownHand {
  std::string text;
  // unknown hand "l" (rh or lh)
  std::string to_string() const;
  bool operator==(const UnknownHand&) const = default;
};

// The next and previous club in bag order, wrapping around.
Club next(Club club);
Club prev(Club club);

// The club for a code: the text trimmed and upper-cased, then matched as a
// two-character code. Every bus club code names a club (MD the driver, 2W
// and 4W the 3-wood, 6W to 9W the 5-wood, every hybrid the 3-hybrid, 1I and
// 2I the 3-iron); anything else gives none.
std::optional<Club> club_from_code(std::string_view text);
// club_from_code, failing with the text as given.
std::expected<Club, UnknownClub> club_from_text(std::string_view text);
// The trackball club of a bus club.
Club from_bus_club(skelder::types::Club club);
// The two-character code: "DR", "3W", "7I", ...
std::string_view to_text(Club club);
// "Driver", "Iron7", ...
std::string_view debug_name(Club club);

// Trimmed and lower-cased: "rh" or "right", "lh" or "left".
std::expected<Hand, UnknownHand> hand_from_text(std::string_view text);
// "RH" or "LH".
std::string_view to_text(Hand hand);
// The settings form: "rh" or "lh".
std::string_view code(Hand hand);
// "Right" or "Left".
std::string_view debug_name(Hand hand);

}  // namespace rolvast

namespace skelder::json {

// Settings form: the code, read through club_from_text.
template <>
struct Codec<rolvast::Club> {
  static Result<rolvast::Club> read(const Value& v);
  static Result<rolvast::Club> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, rolvast::Club club);
};

// Settings form: "rh" or "lh", read through hand_from_text.
template <>
struct Codec<rolvast::Hand> {
  static Result<rolvast::Hand> read(const Value& v);
  static Result<rolvast::Hand> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, rolvast::Hand hand);
};

}  // namespace skelder::json
