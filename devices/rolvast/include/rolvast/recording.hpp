#pragma once
// Recordings of trackball motion: JSON lines of one header (what input was
// recorded, with which settings), samples (one report each, with its time)
// and marks (a note at a time); and Replay, an input that plays one back,
// either against the monotonic clock or one millisecond per clock query.
//
//   {"kind":"header","version":1,"device":"Kestrom Ball","cpi":400,...}
//   {"t_us":1000,"dx":0,"dy":3}
//   {"kind":"mark","t_us":2000,"note":"push"}

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rolvast/error.hpp"
#include "rolvast/input.hpp"
#include "rolvast/json.hpp"
#include "rolvast/sample.hpp"

namespace rolvast {

namespace recording {

// The UTC time text of a count of seconds since 1970: 1970-01-01T00:00:00Z.
std::string utc_from_unix(std::uint64_t seconds);
// The system clock now as UTC time text (second 0 before 1970).
std::string utc_now();

// A whole number of 0 or more (saturating at the largest 64-bit number).
std::optional<std::uint64_t> as_u64(const json::Value* value);
// A whole number of magnitude at most 2147483647.
std::optional<std::int32_t> as_i32(const json::Value* value);

// The recording error at a line of the text being read.
Error parse_err(std::size_t line, std::string message);

}  // namespace recording

struct Header {
  std::uint32_t version = 1;
  std::string device;        // name of the recorded input
  double cpi = 400;          // counts per inch of the device
  double rate_hz = 125;      // its report rate
  std::int32_t report_limit = 127;
  bool grab = true;
  std::string started = recording::utc_now();  // when the recording began, UTC
  // Members this format does not know, as compact JSON, in order.
  std::vector<std::pair<std::string, std::string>> extra;

  bool operator==(const Header&) const = default;
};

struct Mark {
  std::uint64_t t_us = 0;
  std::string note;
  bool operator==(const Mark&) const = default;
};

// One line after the header, in file order.
using Entry = std::variant<Sample, Mark>;

namespace recording {

// One line each, without a line break.
std::string header_line(const Header& header);
std::string sample_line(const Sample& sample);
std::string mark_line(std::uint64_t t_us, std::string_view note);

// The header of a parsed header object; members of the wrong kind leave or
// clear their field, unknown ones are kept as extra fields.
Header parse_header(const json::Value& object);

}  // namespace recording

struct Recording {
  Header header;
  std::vector<Entry> entries;
  std::optional<std::string> source;  // the file it came from, when known

  // Reads a recording's text; the first bad line ends the reading.
  static std::expected<Recording, Error> parse(std::string_view text);

  bool operator==(const Recording&) const = default;
};

// Plays a recording's samples back as an input.
class Replay : public Input {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long after the last sample a replay counts as finished.
  static constexpr std::uint64_t kTailUs = 3'000'000;

  // Paced: the recording's time runs with the monotonic clock from the
  // first query on. Unpaced: each clock query is one millisecond.
  Replay(const Recording& recording, bool paced, Clock clock = std::chrono::steady_clock::now);

  // Every sample handed out and the clock 3 s past the last one.
  bool finished() const;

  const DeviceInfo& info() const override { return info_; }
  // Unpaced: rests only once finished, so its owner steps it at full speed.
  bool paced() const override { return paced_ || finished(); }
  std::uint64_t now_us() override;
  std::expected<std::optional<Sample>, Error> try_recv() override;

 private:
  void paced_update();

  std::vector<Sample> samples_;
  DeviceInfo info_;
  Clock monotonic_;
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::size_t next_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t clock_ = 0;
  bool paced_ = false;
};

}  // namespace rolvast
