/*
 * Turns raw payloads and timestamps into text. Bytes become lower-case hex and Unix milliseconds
 * become a UTC time string. A RawRecord is built holding its payload either as hex or as plain
 * text, and payload_len gives the byte count from whichever is set.
 */
#include "brivane/export.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace brivane::records {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string utc_millis_text(std::int64_t unix_ms) {
  using namespace std::chrono;
  // RFC 3339 has four-digit years only.
  constexpr std::int64_t kFirst = -62167219200000;  // 0000-01-01T00:00:00.000Z
  constexpr std::int64_t kLast = 253402300799999;   // 9999-12-31T23:59:59.999Z
  // One millisecond past the upper bound, 253402300800000, still prints as
  // 9999-12-31T23:59:59.999Z.
  unix_ms = std::clamp(unix_ms, kFirst, kLast);
  const sys_time<milliseconds> t{milliseconds{unix_ms}};
  // floor rounds down even before 1970, so the time of day is never negative: -1 gives 1969-12-31
  // and 23:59:59.999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{t - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()), static_cast<int>(tod.subseconds().count()));
  return buf;
}

RawRecord RawRecord::binary(RawDir dir, std::span<const std::uint8_t> bytes) {
  RawRecord r;
  r.dir = dir;
  r.hex = hex_lower(bytes);
  return r;
}

RawRecord RawRecord::textual(RawDir dir, std::string text) {
  RawRecord r;
  r.dir = dir;
  r.text = std::move(text);
  return r;
}

std::size_t RawRecord::payload_len() const {
  std::size_t n = 0;
  // Two hex digits stand for one byte, so "0aff" counts as 2.
  if (hex) n += hex->size() / 2;
  if (text) n += text->size();
  return n;
}

}  // namespace brivane::records
