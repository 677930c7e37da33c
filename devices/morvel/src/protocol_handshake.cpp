/*
 * Handles the payloads exchanged to identify a device and set it up: device, product and network
 * information, calibration requests and time. DevInfoResp::decode reduces several payload layouts
 * to one line of text, and version() and build_date() then search that text on each call, storing
 * nothing. Short information payloads give empty or partial text, whereas CalDataReq and TimeSync
 * report an error.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "fields.hpp"
#include "morvel/codec.hpp"
#include "morvel/protocol/handshake.hpp"
#include "text.hpp"

namespace morvel::protocol {

namespace {

constexpr std::size_t kSlot = 16;

// A 16-byte slot at `at`, read to its first zero byte; empty when the
// payload does not hold the whole slot.
std::string slot_text(ByteView p, std::size_t at) {
  if (at + kSlot > p.size()) return {};
  return text::from_utf8_lossy(text::until_nul(p.subspan(at, kSlot)));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_month(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::find(kMonths.begin(), kMonths.end(), s) != kMonths.end();
}

// One or two characters, an optional leading '+', digits, 1 to 31.
bool is_day(std::string_view s) {
  // The limit of two counts the plus sign, so "+7" is a day and "+12" is not. It also keeps the
  // sum below from overflowing.
  if (s.empty() || s.size() > 2) return false;
  if (s.front() == '+') s.remove_prefix(1);
  // The second empty check catches a lone "+", for which all_of would be true over no characters.
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return false;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v >= 1 && v <= 31;
}

bool is_year(std::string_view s) { return s.size() == 4 && std::all_of(s.begin(), s.end(), is_digit); }

}  // namespace

DeviceModel device_model_from_dev_info(ByteView payload) {
  static constexpr std::array<std::uint8_t, 5> kXi{'F', 'S', ' ', 'X', 'i'};
  // Looks for the five bytes anywhere in the raw payload. Mevo is the fallback, so an empty or
  // unrelated payload gives it too.
  return std::search(payload.begin(), payload.end(), kXi.begin(), kXi.end()) != payload.end() ? DeviceModel::Xi
                                                                                               : DeviceModel::Mevo;
}

std::string_view to_text(DeviceModel model) {
  return model == DeviceModel::Xi ? "FlightScope Xi" : "FlightScope Mevo";
}

DeviceGen DeviceGen::from_dsp_type(std::uint8_t dsp_type) {
  switch (dsp_type) {
    case 0x80: return {Kind::MevoPlus, dsp_type};
    case 0xC0: return {Kind::MevoGen2, dsp_type};
    // The byte is kept for every kind, so to_string can print an unrecognised one.
    default: return {Kind::Other, dsp_type};
  }
}

std::string DeviceGen::to_string() const {
  switch (kind) {
    case Kind::MevoPlus: return "Mevo+ (0x80)";
    case Kind::MevoGen2: return "Mevo Gen2 (0xC0)";
    case Kind::Other: break;
  }
  return "Unknown (0x" + text::hex2(byte) + ")";
}

std::expected<DevInfoResp, WireError> DevInfoResp::decode(ByteView p) {
  DevInfoResp r;
  r.payload.assign(p.begin(), p.end());
  // From 77 bytes on, the text is the last 16 bytes, wherever that slot falls.
  if (p.size() >= 77) {
    const std::string last = text::from_utf8_lossy(text::until_nul(p.last(kSlot)));
    r.text = std::string(text::trim_end_white(last));
    return r;
  }
  // Three slots take 48 bytes, so they end exactly at 76 when starting at 28, and at 75 when
  // starting at 27. A shorter payload yields the slots it holds in full: 60 bytes give those at 27
  // and 43 but not the one at 59.
  const std::size_t base = p.size() == 76 ? 28 : 27;
  for (std::size_t i = 0; i < 3; ++i) {
    std::string s = slot_text(p, base + i * kSlot);
    if (s.empty()) continue;
    if (!r.text.empty()) r.text += ' ';
    r.text += s;
  }
  return r;
}

std::optional<std::string> DevInfoResp::version() const {
  const auto pieces = text::split_white(text);
  // Only the first word counts, and it must be digits and dots starting with a digit: "1.02"
  // passes, "v1.02" gives nullopt. front() relies on split_white returning no empty pieces.
  if (pieces.empty() || !is_digit(pieces[0].front())) return std::nullopt;
  const std::string_view v = pieces[0];
  if (!std::all_of(v.begin(), v.end(), [](char c) { return is_digit(c) || c == '.'; })) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> DevInfoResp::build_date() const {
  const auto pieces = text::split_white(text);
  // Written as i + 3 <= size because size - 3 would wrap around for fewer than three words. The
  // first month, day and year in a row win, joined by single spaces.
  for (std::size_t i = 0; i + 3 <= pieces.size(); ++i) {
    if (is_month(pieces[i]) && is_day(pieces[i + 1]) && is_year(pieces[i + 2])) {
      std::string out(pieces[i]);
      out += ' ';
      out += pieces[i + 1];
      out += ' ';
      out += pieces[i + 2];
      return out;
    }
  }
  return std::nullopt;
}

Bytes ProdInfoReq::encode(std::uint8_t index) { return {0x01, index}; }

std::expected<ProdInfoResp, WireError> ProdInfoResp::decode(ByteView p) {
  return ProdInfoResp{text::from_utf8_lossy(text::until_nul(p))};
}

// The index sits above the low three bits, so 2 is sent as 0x10. The cast drops what passes bit 7:
// indexes above 31 wrap, and 32 is sent as 0.
Bytes NetConfigReq::encode(std::uint8_t index) { return {0x01, static_cast<std::uint8_t>(index << 3)}; }

std::expected<NetConfigResp, WireError> NetConfigResp::decode(ByteView p) {
  NetConfigResp r;
  // Too short for the first slot, which ends at 37, is not an error; the text stays empty.
  if (p.size() < 37) return r;
  r.text = slot_text(p, 21);
  const std::string second = slot_text(p, 37);  // empty below 53 bytes
  if (!second.empty()) {
    // The zero byte separates the two texts inside one std::string. Code that reads it through
    // c_str() sees only the first.
    r.text += '\0';
    r.text += second;
  }
  return r;
}

Bytes CalDataReq::encode_factory() { return {0x09, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA5}; }

Bytes CalDataReq::encode_post_shot() { return {0x09, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }

std::expected<CalDataReq::Decoded, WireError> CalDataReq::decode(ByteView p) {
  if (p.size() < 4) return std::unexpected(WireError::payload_too_short("CalDataReq", 4, p.size()));
  // Byte 3 is the one that tells the factory request (0x03) from the post-shot request (0x07); it
  // is returned beside the full copy.
  return Decoded{Bytes(p.begin(), p.end()), p[3]};
}

std::expected<CalDataResp, WireError> CalDataResp::decode(ByteView p) {
  return CalDataResp{Bytes(p.begin(), p.end())};
}

Bytes CalParamReq::encode() { return {0x02, 0x00, 0x08}; }

std::expected<CalParamResp, WireError> CalParamResp::decode(ByteView p) {
  return CalParamResp{Bytes(p.begin(), p.end())};
}

Bytes TimeSync::encode() const {
  // Braces make this a list of two bytes. The epoch then lands at offset 2, the session at 6 and
  // the tail at 7, where decode reads them.
  Bytes out{0x08, 0x00};
  out.reserve(9);
  write_uint32(out, epoch);
  out.push_back(session);
  out.push_back(tail[0]);
  out.push_back(tail[1]);
  return out;
}

std::expected<TimeSync, WireError> TimeSync::decode(ByteView p) {
  if (p.size() < 9) return std::unexpected(WireError::payload_too_short("TimeSync", 9, p.size()));
  return TimeSync{fields::u32(p, 2), p[6], {p[7], p[8]}};
}

}  // namespace morvel::protocol
