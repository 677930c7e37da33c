/*
 * Builds Open Connect messages and responses and converts clubs and hands to and from their
 * two-character codes. The named constructors set the fields that tell one kind of message from
 * another and leave the rest at their defaults. An incoming club code is trimmed, upper-cased and
 * looked up in the table, with the skelder name parser as fallback. Reading and writing JSON is
 * left to skelder::json.
 */
#include "openconnect/client/api.hpp"

#include <array>
#include <utility>

#include "skelder/utf8.hpp"

namespace brivane::openconnect::client::api {

namespace {

// Open Connect codes of the 33 clubs, in bag order.
constexpr std::array<std::string_view, 33> kClubCodes{
    "DR", "DR", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9", "H1", "H2", "H3", "H4", "H5", "H6", "H7",
    "H8", "H9", "I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "PW", "GW", "SW", "LW", "PT"};

// The code point of the valid UTF-8 sequence of `len` bytes at text[i].
char32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (len == 1) return b0;
  // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4, and each byte after it adds
  // 6. The bytes C2 A0 give 0x02, then (0x02 << 6) | 0x20 = 0xA0.
  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Leading and trailing white space removed. Bytes that are not valid UTF-8
// stop the trimming on their side.
std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = skelder::utf8::sequence_length(text, begin);
    if (len == 0 || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Start of the last sequence: at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = skelder::utf8::sequence_length(text, start);
    // The sequence must reach exactly to `end`. A stray continuation byte or a cut sequence gives
    // another length and stops the trimming before decode_at sees it.
    if (len != end - start || !is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Independent of the locale, unlike std::toupper, and leaves the bytes of multi-byte sequences as
// they are.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Common base of heartbeats and readiness messages, which differ only in is_heart_beat. The shot
// number is 0 because no shot is carried.
GsProMessage GsProMessage::status(bool ready, bool ball_detected, bool heartbeat) {
  GsProMessage m;
  m.device_id = kDeviceId;
  m.units = kUnits;
  m.shot_number = 0;
  m.api_version = kApiVersion;
  m.shot_data_options.launch_monitor_is_ready = ready;
  m.shot_data_options.launch_monitor_ball_detected = ball_detected;
  m.shot_data_options.is_heart_beat = heartbeat;
  return m;
}

GsProMessage GsProMessage::heartbeat_with_readiness(bool ready, bool ball_detected) {
  return status(ready, ball_detected, true);
}

GsProMessage GsProMessage::readiness(bool ready, bool ball_detected) { return status(ready, ball_detected, false); }

GsProResponse GsProResponse::ok(std::string message) {
  return GsProResponse{.code = kCodeOk, .message = std::move(message), .player_info = std::nullopt};
}

// player_info is present in the result even when both arguments are empty; only its fields are
// then left unset.
GsProResponse GsProResponse::player(std::optional<Handedness> handedness, std::optional<Club> club) {
  PlayerInfo info;
  if (handedness) info.handed = std::string(hand_to_code(*handedness));
  if (club) info.club = std::string(club_to_code(*club));
  return GsProResponse{.code = kCodePlayer, .message = std::string(kPlayerMessage), .player_info = std::move(info)};
}

// The enum value is the index, so kClubCodes must keep the order of Club and cover all of its
// values.
std::string_view club_to_code(Club club) { return kClubCodes[static_cast<std::size_t>(club)]; }

std::string_view hand_to_code(Handedness hand) { return hand == Handedness::Left ? "LH" : "RH"; }

std::optional<Club> club_from_code(std::string_view text) {
  std::string upper(trim_unicode(text));
  for (char& c : upper) c = ascii_upper(c);
  if (upper.size() == 2) {
    for (std::size_t i = 0; i < kClubCodes.size(); ++i) {
      // The first match wins: "DR" stands at indexes 0 and 1 and reads back as value 0, so value 1
      // does not survive a round trip through club_to_code.
      if (kClubCodes[i] == upper) return static_cast<Club>(i);
    }
  }
  // Text that is no code, whatever its length, gets a second try as a club name, already trimmed
  // and upper-cased.
  if (auto c = skelder::types::club_from_str(upper)) return *c;
  return std::nullopt;
}

std::optional<Handedness> hand_from_code(std::string_view text) {
  // There is no trimming here, unlike in club_from_code: "rh" and "Rh" give Right, but " rh" has
  // three bytes and gives nothing.
  if (text.size() != 2) return std::nullopt;
  const char a = ascii_upper(text[0]);
  const char b = ascii_upper(text[1]);
  if (b != 'H') return std::nullopt;
  if (a == 'R') return Handedness::Right;
  if (a == 'L') return Handedness::Left;
  return std::nullopt;
}

std::string write_message(const GsProMessage& message) { return skelder::json::to_json(message); }

std::string write_response(const GsProResponse& response) { return skelder::json::to_json(response); }

skelder::json::Result<GsProMessage> read_message(std::string_view text) {
  return skelder::json::from_text<GsProMessage>(text);
}

skelder::json::Result<GsProResponse> read_response(std::string_view text) {
  return skelder::json::from_text<GsProResponse>(text);
}

}  // namespace brivane::openconnect::client::api
