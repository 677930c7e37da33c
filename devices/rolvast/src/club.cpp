/*
 * Translates clubs and hands to and from text and steps through the clubs in a ring. Parsing trims
 * the text and ignores ASCII case, and several codes can fold into one club. The JSON codecs go
 * through the same parsers, so settings accept the same spellings as other callers of these
 * functions.
 */
#include "rolvast/club.hpp"

#include <array>
#include <utility>

#include "brivane/loose.hpp"
#include "skelder/textfmt.hpp"

namespace rolvast {

namespace {

// Size of both tables below and the modulus in next and prev, so it has to match the number of
// Club values.
constexpr std::size_t kClubs = 16;

// Indexed by the numeric value of Club, so the order must follow the enum. Each code here is also
// in kAccepted for the same club, which lets written text be read back unchanged.
constexpr std::array<std::string_view, kClubs> kCodes{
    "DR", "3W", "5W", "3H", "3I", "4I", "5I", "6I", "7I", "8I", "9I", "PW", "GW", "SW", "LW", "PT"};

constexpr std::array<std::string_view, kClubs> kNames{
    "Driver", "Wood3", "Wood5", "Hybrid3", "Iron3", "Iron4", "Iron5", "Iron6",
    "Iron7", "Iron8", "Iron9", "PitchingWedge", "GapWedge", "SandWedge", "LobWedge", "Putter"};

// Every code that names a club, with the club it names.
constexpr std::array<std::pair<std::string_view, Club>, 33> kAccepted{{
    {"DR", Club::Driver}, {"MD", Club::Driver},
    {"2W", Club::Wood3}, {"3W", Club::Wood3}, {"4W", Club::Wood3},
    {"5W", Club::Wood5}, {"6W", Club::Wood5}, {"7W", Club::Wood5}, {"8W", Club::Wood5}, {"9W", Club::Wood5},
    {"1H", Club::Hybrid3}, {"2H", Club::Hybrid3}, {"3H", Club::Hybrid3}, {"4H", Club::Hybrid3},
    {"5H", Club::Hybrid3}, {"6H", Club::Hybrid3}, {"7H", Club::Hybrid3}, {"8H", Club::Hybrid3},
    {"9H", Club::Hybrid3},
    {"1I", Club::Iron3}, {"2I", Club::Iron3}, {"3I", Club::Iron3},
    {"4I", Club::Iron4}, {"5I", Club::Iron5}, {"6I", Club::Iron6}, {"7I", Club::Iron7},
    {"8I", Club::Iron8}, {"9I", Club::Iron9},
    {"PW", Club::PitchingWedge}, {"GW", Club::GapWedge}, {"SW", Club::SandWedge},
    {"LW", Club::LobWedge}, {"PT", Club::Putter},
}};

std::size_t index(Club club) { return static_cast<std::size_t>(club); }

// Handles ASCII letters only and passes other bytes through, so the result does not depend on the
// locale.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string UnknownClub::to_string() const { return "unknown club code " + skelder::textfmt::quoted(text); }

std::string UnknownHand::to_string() const {
  return "unknown hand " + skelder::textfmt::quoted(text) + " (rh or lh)";
}

// Wraps at the end: index 15 gives (15 + 1) % 16 = 0.
Club next(Club club) { return static_cast<Club>((index(club) + 1) % kClubs); }

// Adding kClubs first keeps the unsigned sum from dropping below zero: index 0 gives (0 + 16 - 1)
// % 16 = 15.
Club prev(Club club) { return static_cast<Club>((index(club) + kClubs - 1) % kClubs); }

// Folds a code to its club, or gives nullopt. For example " 7w " is trimmed to "7w", raised to
// "7W" and found as Wood5, while "10I" fails the length test.
std::optional<Club> club_from_code(std::string_view text) {
  const std::string_view trimmed = brivane::records::trim_white(text);
  if (trimmed.size() != 2) return std::nullopt;
  const std::array<char, 2> upper{ascii_upper(trimmed[0]), ascii_upper(trimmed[1])};
  // A view into the local array, valid only inside this function; the result is a Club, so nothing
  // dangles.
  const std::string_view code(upper.data(), upper.size());
  for (const auto& [accepted, club] : kAccepted) {
    if (accepted == code) return club;
  }
  return std::nullopt;
}

std::expected<Club, UnknownClub> club_from_text(std::string_view text) {
  if (auto club = club_from_code(text)) return *club;
  // The error quotes the text as it was given, before trimming or case folding, so users recognise
  // their own input.
  return std::unexpected(UnknownClub{std::string(text)});
}

Club from_bus_club(skelder::types::Club club) {
  // Every bus code is accepted; the fallback is never taken.
  return club_from_code(skelder::types::to_text(club)).value_or(Club::Iron7);
}

std::string_view to_text(Club club) { return kCodes[index(club)]; }

std::string_view debug_name(Club club) { return kNames[index(club)]; }

// Accepts the short and the long word for a hand in either case, so " Left " and "lh" both give
// Left. The error keeps the untouched text.
std::expected<Hand, UnknownHand> hand_from_text(std::string_view text) {
  std::string lower(brivane::records::trim_white(text));
  for (char& c : lower) c = ascii_lower(c);
  if (lower == "rh" || lower == "right") return Hand::Right;
  if (lower == "lh" || lower == "left") return Hand::Left;
  return std::unexpected(UnknownHand{std::string(text)});
}

std::string_view to_text(Hand hand) { return hand == Hand::Left ? "LH" : "RH"; }

// Lower-case form, used when a hand is written to JSON; to_text gives the upper-case one.
// hand_from_text reads both.
std::string_view code(Hand hand) { return hand == Hand::Left ? "lh" : "rh"; }

std::string_view debug_name(Hand hand) { return hand == Hand::Left ? "Left" : "Right"; }

}  // namespace rolvast

namespace skelder::json {

Result<rolvast::Club> Codec<rolvast::Club>::read(const Value& v) {
  // The type is tested before the string is taken, so a number or null gives a type error instead
  // of reaching the parser.
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto club = rolvast::club_from_text(v.get_ref<const std::string&>());
  if (!club) return std::unexpected(custom_error(club.error().to_string()));
  return *club;
}

void Codec<rolvast::Club>::write(Writer& w, rolvast::Club club) { w.string(rolvast::to_text(club)); }

Result<rolvast::Hand> Codec<rolvast::Hand>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  auto hand = rolvast::hand_from_text(v.get_ref<const std::string&>());
  if (!hand) return std::unexpected(custom_error(hand.error().to_string()));
  return *hand;
}

void Codec<rolvast::Hand>::write(Writer& w, rolvast::Hand hand) { w.string(rolvast::code(hand)); }

}  // namespace skelder::json
