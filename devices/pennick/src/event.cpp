/*
 * Turns a message from the device into a typed Event. Text that is not a JSON object, or has no
 * packet id, becomes Unknown, and N_OK becomes Ack. N_FAIL carries the device's events in its
 * comment, whose first comma-separated word picks the event type; the numbers of a putt go on to
 * PuttResult::parse. An empty optional from parse_filtered stands for a camera frame, not for a
 * failure. Nothing is kept between calls.
 */
#include "pennick/event.hpp"

#include <cmath>
#include <cstdlib>

#include "brivane/loose.hpp"
#include "pennick/driver/raw.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace pennick::event {

namespace raw = driver::raw;

namespace {

// A value equal to kMissing counts as absent, and so does the infinity that read_decimal gives for
// an overflowing number.
bool usable(double v) { return std::isfinite(v) && v != kMissing; }

// A decimal number: optional sign, digits with an optional fraction (or a
// fraction alone), optional exponent. Nothing else, no blanks.
std::optional<double> read_decimal(std::string_view t) {
  std::size_t i = 0;
  // Moves i past a run of digits and returns its length, so zero tells the caller that no digit
  // stood there.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t whole = digits();
  std::size_t fraction = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    fraction = digits();
  }
  // Either side of the point may be empty but not both: "5." and ".5" pass, "." and a lone sign do
  // not.
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // Leftover text refuses the whole piece, so "1.5x" is not read as 1.5, as strtod alone would do.
  if (i != t.size()) return std::nullopt;
  // strtod reads exactly this form (in the C locale); overflow gives an
  // infinity, which the caller treats as a missing number.
  const std::string text(t);
  return std::strtod(text.c_str(), nullptr);
}

std::optional<Incoming> read_incoming(std::string_view text) {
  // Only an object is a packet.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == text.size() || text[i] != '{') return std::nullopt;
  auto r = skelder::json::from_text<Incoming>(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

std::optional<PuttResult> PuttResult::parse(std::string_view text) {
  PuttResult out;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Checked before the write, so a seventeenth piece is refused instead of landing past the end
    // of the array. An empty piece, as in "1,,2", is refused by read_decimal.
    if (count == out.values.size()) return std::nullopt;
    auto v = read_decimal(brivane::records::trim_white(piece));
    if (!v) return std::nullopt;
    out.values[count++] = *v;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != out.values.size()) return std::nullopt;
  out.hla = out.values[0];
  out.speed = out.values[1];
  // hla and speed are required, and the whole result is refused without them. Path and face below
  // just stay empty, and their raw numbers remain in values.
  if (!usable(out.hla) || !usable(out.speed)) return std::nullopt;
  if (usable(out.values[4])) out.path = out.values[4];
  if (usable(out.values[5])) out.face = out.values[5];
  return out;
}

std::optional<Event> Event::parse_filtered(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto incoming = read_incoming(text);
  // The bytes may not be valid UTF-8, so a lossy copy is kept for the log.
  if (!incoming) return Unknown{"", skelder::utf8::from_utf8_lossy(bytes)};
  if (!incoming->packet_id) return Unknown{"", std::move(incoming->comment)};
  const std::string& id = *incoming->packet_id;
  if (id == "N_OK") return Ack{incoming->request_packet_id.value_or(""), std::move(incoming->comment)};
  if (id == "N_FAIL" && incoming->comment) {
    const std::string& comment = *incoming->comment;
    if (comment.size() > 3 && comment.starts_with("/9j/")) return std::nullopt;  // a camera frame
    const std::size_t comma = comment.find(',');
    // Without a comma the count is npos and the word is the whole comment, so events that carry no
    // numbers match too.
    const std::string_view word = std::string_view(comment).substr(0, comma);
    if (word == raw::kPuttResult) {
      const std::string_view rest =
          comma == std::string::npos ? std::string_view() : std::string_view(comment).substr(comma + 1);
      // An unreadable result leaves the chain and ends as Unknown with its comment intact, since
      // word and rest are views and nothing has been moved yet.
      if (auto putt = PuttResult::parse(rest)) return *putt;
    } else if (word == raw::kHeartbeat) {
      return Heartbeat{};
    } else if (word == raw::kFindingMat) {
      return FindingMat{};
    } else if (word == raw::kMatFound) {
      return MatFound{};
    } else if (word == raw::kPuttReady) {
      return PuttReady{};
    } else if (word == raw::kBallDetected) {
      return BallDetected{};
    } else if (word == raw::kIndicator) {
      return Indicator{};
    } else if (word == raw::kIndicatorOut) {
      return IndicatorOut{};
    }
  }
  // id refers to the string that is moved here, so it must not be read after this.
  return Unknown{std::move(*incoming->packet_id), std::move(incoming->comment)};
}

std::string debug_option(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + skelder::textfmt::quoted(*text) + ")";
}

std::string Event::debug_string() const {
  struct Name {
    std::string operator()(const Ack& a) const {
      return "Ack { request: " + skelder::textfmt::quoted(a.request) + ", comment: " + debug_option(a.comment) +
             " }";
    }
    std::string operator()(const Heartbeat&) const { return "Heartbeat"; }
    std::string operator()(const FindingMat&) const { return "FindingMat"; }
    std::string operator()(const MatFound&) const { return "MatFound"; }
    std::string operator()(const PuttReady&) const { return "PuttReady"; }
    std::string operator()(const BallDetected&) const { return "BallDetected"; }
    std::string operator()(const Indicator&) const { return "Indicator"; }
    std::string operator()(const IndicatorOut&) const { return "IndicatorOut"; }
    std::string operator()(const PuttResult&) const { return "PuttResult"; }
    std::string operator()(const Unknown& u) const {
      return "Unknown { packet_id: " + skelder::textfmt::quoted(u.packet_id) + ", comment: " +
             debug_option(u.comment) + " }";
    }
  };
  return std::visit(Name{}, value);
}

}  // namespace pennick::event
