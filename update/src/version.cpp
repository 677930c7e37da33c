/*
 * Parses and compares version numbers and converts UTC times to and from text. Release versions
 * have three parts packed into one integer, while system versions have two to four parts kept in
 * an array. Both go through the same strict splitting and digit parsing, which turns malformed
 * input into an error. Times are held as nanoseconds, and year 1 at midnight stands for "no time"
 * in both directions.
 */
#include "glenvare/version.hpp"

#include <charconv>
#include <cstdio>
#include <vector>

namespace glenvare {
namespace {

// Keeps empty pieces: "1..2" gives "1", "" and "2". The number parser then rejects the empty one,
// so doubled or trailing dots do not pass.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

template <class T>
std::optional<T> number(std::string_view s) {
  // from_chars alone would accept a minus sign for signed types and stop quietly at the first
  // other character. Values too large for T come back as an error from it.
  if (!all_digits(s)) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Fixed-width decimal field; nullopt unless every character is a digit.
std::optional<int> fixed(std::string_view s, std::size_t at, std::size_t width) {
  if (at + width > s.size()) return std::nullopt;
  auto part = s.substr(at, width);
  if (!all_digits(part)) return std::nullopt;
  return number<int>(part);
}

}  // namespace

Result<std::uint64_t> version(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() != 3) return fail(kInvalidRelease);
  std::uint64_t value = 0;
  for (auto part : parts) {
    // Refusing leading zeros leaves one spelling for each version: "0" passes, "01" does not.
    if (part.size() > 1 && part[0] == '0') return fail(kInvalidRelease);
    auto n = number<std::uint32_t>(part);
    if (!n || *n > 65535) return fail(kInvalidRelease);
    // Each part takes 16 bits, hence the limit of 65535, and packed values order as versions do.
    // "1.2.3" becomes 1 * 2^32 + 2 * 2^16 + 3 = 4295098371.
    value = value << 16 | *n;
  }
  return value;
}

Result<std::array<std::uint32_t, 4>> os_version(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() < 2 || parts.size() > 4) return fail(kInvalidRelease);
  std::array<std::uint32_t, 4> out{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].size() > 5) return fail(kInvalidRelease);
    auto n = number<std::uint32_t>(parts[i]);
    if (!n) return fail(kInvalidRelease);
    out[i] = *n;
  }
  return out;
}

bool os_at_least(const std::array<std::uint32_t, 4>& running, const std::array<std::uint32_t, 4>& minimum) {
  for (std::size_t i = 0; i < 4; ++i)
    if (running[i] != minimum[i]) return running[i] > minimum[i];
  return true;
}

namespace {

std::string date_time(std::chrono::sys_seconds s) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is not negative before 1970: -1 s gives
  // 1969-12-31T23:59:59.
  auto day = floor<days>(s);
  year_month_day ymd{day};
  hh_mm_ss hms{s - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace

std::string utc_seconds(UtcTime t) {
  return date_time(std::chrono::floor<std::chrono::seconds>(t)) + "Z";
}

std::string utc_fraction(std::optional<UtcTime> t) {
  if (!t) return "0001-01-01T00:00:00Z";
  auto secs = std::chrono::floor<std::chrono::seconds>(*t);
  auto frac = (*t - secs).count();
  std::string out = date_time(secs);
  if (frac != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    // Trailing zeros are dropped: 250000000 ns becomes ".250000000" and then ".25". A nonzero
    // fraction keeps at least one digit, so the loop stops before the dot.
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

Result<std::optional<UtcTime>> parse_utc(std::string_view s) {
  using namespace std::chrono;
  auto y = fixed(s, 0, 4), mo = fixed(s, 5, 2), d = fixed(s, 8, 2), h = fixed(s, 11, 2), mi = fixed(s, 14, 2),
       se = fixed(s, 17, 2);
  // The test of se comes before the separators for a reason: it holds only if the text has at
  // least 19 characters, which makes the indexes up to 16 valid.
  if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
      s[13] != ':' || s[16] != ':')
    return fail(kInvalidRelease);
  year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 59) return fail(kInvalidRelease);
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits after the ninth are read but dropped, so finer fractions are cut, not rounded.
      // Shorter ones are scaled up below: ".5" becomes 500000000.
      if (digits < 9) nanos = nanos * 10 + (s[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return fail(kInvalidRelease);
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int offset_minutes = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    auto oh = fixed(s, at + 1, 2), om = fixed(s, at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return fail(kInvalidRelease);
    // The offset is subtracted later to reach UTC: 12:00 at +02:00 is +120 minutes and gives
    // 10:00Z.
    offset_minutes = (*oh * 60 + *om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return fail(kInvalidRelease);
  }
  if (at != s.size()) return fail(kInvalidRelease);
  // The "no time" value is a success with an empty optional. It must be recognised before the year
  // check, which would refuse year 1.
  if (*y == 1 && *mo == 1 && *d == 1 && *h == 0 && *mi == 0 && *se == 0 && nanos == 0 && offset_minutes == 0)
    return std::optional<UtcTime>{};
  // Nanoseconds since 1970 reach only years 1678 to 2262.
  if (*y < 1678 || *y > 2261) return fail(kInvalidRelease);
  auto t = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*se} - minutes{offset_minutes};
  return std::optional<UtcTime>{UtcTime{duration_cast<nanoseconds>(t.time_since_epoch()) + nanoseconds{nanos}}};
}

}  // namespace glenvare
