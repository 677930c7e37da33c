/*
 * Writes and reads recordings of pointer motion as JSON lines, and plays them back as an input
 * source. The line functions build one line each without a newline, and Recording::parse turns
 * text into a header plus samples and marks in file order. Replay copies the samples and hands
 * each one out once its own clock has reached the sample's time. That clock follows a real one
 * when paced; otherwise it moves a fixed step with each now_us call, so a caller has to keep
 * asking for the time to make progress.
 */
#include "rolvast/recording.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "brivane/loose.hpp"
#include "skelder/utf8.hpp"
#include "util.hpp"

namespace rolvast {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

using util::add_saturating;

const char* kNeedsSample = "report needs integer t_us, dx and dy";

}  // namespace

namespace recording {

// Computes the Gregorian date with integers, on years that begin on 1 March so that the leap day
// falls last. For 0 seconds the steps give z 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which is 1970-01-01T00:00:00Z.
std::string utc_from_unix(std::uint64_t seconds) {
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t sod = seconds % 86400;
  const std::uint64_t hour = sod / 3600, minute = (sod % 3600) / 60, second = sod % 60;
  // Moves day 0 from 1 January 1970 back to 1 March of year 0, the start of a 400-year era of
  // 146097 days.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z % 146097;
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives the year, 0 to
  // 399.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0; five months from March span 153 days, hence the fractions.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began the March before, so they belong to the next
  // calendar year.
  const std::uint64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(hour), static_cast<unsigned long long>(minute),
                static_cast<unsigned long long>(second));
  return buf;
}

std::string utc_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A system clock set before 1970 gives the epoch instead of a huge unsigned number.
  return utc_from_unix(secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

// Accepts a null pointer, so a lookup result can be passed straight in. Missing, negative,
// fractional and infinite values give nothing.
std::optional<std::uint64_t> as_u64(const json::Value* value) {
  const double* d = value ? value->number() : nullptr;
  if (!d || !std::isfinite(*d) || *d < 0 || std::trunc(*d) != *d) return std::nullopt;
  // The bound is 2 to the 64th. Converting a double that large would be undefined, so it saturates
  // first.
  if (*d >= 18446744073709551616.0) return kU64Max;
  return static_cast<std::uint64_t>(*d);
}

// Unlike as_u64, a number out of range is refused, not limited, so a sample with such a value
// fails to parse.
std::optional<std::int32_t> as_i32(const json::Value* value) {
  const double* d = value ? value->number() : nullptr;
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(*d);
}

Error parse_err(std::size_t line, std::string message) {
  // The parser sees only text and no file name, so a fixed placeholder fills the file field.
  return Error::Recording{"<text>", line, std::move(message)};
}

std::string header_line(const Header& h) {
  std::string s = "{\"kind\":\"header\",\"version\":" + std::to_string(h.version);
  s += ",\"device\":" + json::quote(h.device);
  s += ",\"cpi\":" + json::number_text(h.cpi);
  s += ",\"rate_hz\":" + json::number_text(h.rate_hz);
  s += ",\"report_limit\":" + std::to_string(h.report_limit);
  s += std::string(",\"grab\":") + (h.grab ? "true" : "false");
  s += ",\"started\":" + json::quote(h.started);
  // Each extra value must already be JSON text, since it goes in unquoted; parse_header stores it
  // in that form.
  for (const auto& [key, text] : h.extra) {
    s += ',';
    s += json::quote(key);
    s += ':';
    s += text;
  }
  s += "}";
  return s;
}

// Carries no "kind", which is how Recording::parse tells a sample from a mark or a header.
std::string sample_line(const Sample& s) {
  return "{\"t_us\":" + std::to_string(s.t_us) + ",\"dx\":" + std::to_string(s.dx) + ",\"dy\":" + std::to_string(s.dy) +
         "}";
}

std::string mark_line(std::uint64_t t_us, std::string_view note) {
  return "{\"kind\":\"mark\",\"t_us\":" + std::to_string(t_us) + ",\"note\":" + json::quote(note) + "}";
}

// Reads leniently: a number or flag of the wrong type keeps its default, while device and started
// become empty and a bad version becomes 0. Later duplicates overwrite earlier ones.
Header parse_header(const json::Value& object) {
  Header h;
  // Cleared first, so a header without this key does not show a default start time as if it had
  // been recorded.
  h.started.clear();
  const json::Value::Object* members = object.object();
  if (!members) return h;
  for (const json::Member& m : *members) {
    const json::Value& v = m.value;
    if (m.key == "cpi" || m.key == "rate_hz") {
      if (const double* d = v.number()) (m.key == "cpi" ? h.cpi : h.rate_hz) = *d;
    } else if (m.key == "report_limit") {
      if (auto n = as_i32(&v)) h.report_limit = *n;
    } else if (m.key == "grab") {
      if (const bool* b = v.boolean()) h.grab = *b;
    } else if (m.key == "device" || m.key == "started") {
      const std::string* t = v.text();
      (m.key == "device" ? h.device : h.started) = t ? *t : std::string();
    } else if (m.key == "version") {
      const auto n = as_u64(&v);
      h.version = n && *n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*n) : 0;
    } else if (m.key != "kind") {
      h.extra.emplace_back(m.key, json::compact(v));
    }
  }
  return h;
}

}  // namespace recording

std::expected<Recording, Error> Recording::parse(std::string_view text) {
  using recording::parse_err;
  Recording rec;
  bool have_header = false;
  std::size_t line_no = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Blank lines count too, so error messages give the position in the text.
    ++line_no;
    // Drops the carriage return of a CRLF ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!skelder::utf8::valid(line)) {
      return std::unexpected(Error::Io{std::make_error_code(std::errc::illegal_byte_sequence)});
    }
    line = brivane::records::trim_white(line);
    if (line.empty()) continue;

    auto value = json::parse(line);
    if (!value) return std::unexpected(parse_err(line_no, std::move(value.error())));
    const json::Value::Object* object = value->object();
    // An empty object is refused before lookup with the same message as an incomplete sample.
    if (!object || object->empty()) return std::unexpected(parse_err(line_no, kNeedsSample));

    const json::Value* kind = value->get("kind");
    const std::string* kind_text = kind ? kind->text() : nullptr;
    // Objects with an unknown text kind are skipped. A kind that is not text does not count as
    // one, and the line is then read as a sample.
    if (kind_text) {
      if (*kind_text == "mark") {
        const auto t = recording::as_u64(value->get("t_us"));
        if (!t) return std::unexpected(parse_err(line_no, "mark without t_us"));
        const json::Value* note = value->get("note");
        const std::string* note_text = note ? note->text() : nullptr;
        rec.entries.emplace_back(Mark{*t, note_text ? *note_text : std::string()});
      } else if (*kind_text == "header") {
        // The header may stand on any line, and a later one replaces the earlier one completely.
        rec.header = recording::parse_header(*value);
        have_header = true;
      }
      continue;
    }
    const auto t = recording::as_u64(value->get("t_us"));
    const auto dx = recording::as_i32(value->get("dx"));
    const auto dy = recording::as_i32(value->get("dy"));
    if (!t || !dx || !dy) return std::unexpected(parse_err(line_no, kNeedsSample));
    rec.entries.emplace_back(Sample{*t, *dx, *dy});
  }
  if (!have_header) return std::unexpected(parse_err(1, "no header line"));
  return rec;
}

// --- Replay ------------------------------------------------------------------------

Replay::Replay(const Recording& recording, bool paced, Clock clock) : monotonic_(std::move(clock)), paced_(paced) {
  // Marks are left out, and the samples are copied, so the recording need not outlive the replay.
  for (const Entry& e : recording.entries) {
    if (const Sample* s = std::get_if<Sample>(&e)) samples_.push_back(*s);
  }
  info_.path = recording.source.value_or("");
  info_.name = recording.header.device;
  info_.relative = true;
  info_.readable = true;
  info_.synthetic = true;
  // Starting the clock at the first sample makes that sample due at once, whatever its absolute
  // time is.
  first_ = samples_.empty() ? 0 : samples_.front().t_us;
  clock_ = first_;
}

void Replay::paced_update() {
  const auto now = monotonic_();
  // Time runs from the first poll, not from construction, so a delay before it skips nothing.
  if (!start_) start_ = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - *start_).count();
  clock_ = add_saturating(first_, elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed));
}

// Handing out the last sample is not enough; the clock must also pass it by kTailUs, leaving quiet
// time after the motion.
bool Replay::finished() const {
  const std::uint64_t last = samples_.empty() ? 0 : samples_.back().t_us;
  return next_ >= samples_.size() && clock_ >= add_saturating(last, kTailUs);
}

std::uint64_t Replay::now_us() {
  if (paced_) {
    paced_update();
    return clock_;
  }
  // Without pacing, each call returns the present time and then moves on by 1000 us, so a run does
  // not depend on real time.
  const std::uint64_t now = clock_;
  clock_ = add_saturating(clock_, 1000);
  return now;
}

// Gives at most one sample per call and looks only at the next one in order. Unpaced, with samples
// at 5000 and 6500, the first is due at once and the second after two now_us calls, when the clock
// stands at 7000.
std::expected<std::optional<Sample>, Error> Replay::try_recv() {
  if (paced_) paced_update();
  if (next_ < samples_.size() && samples_[next_].t_us <= clock_) return samples_[next_++];
  return std::nullopt;
}

}  // namespace rolvast
