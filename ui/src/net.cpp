/*
 * Turns the outcome of HTTP requests to the hub into typed results or into a reason that can be
 * shown to the user. Most reply functions pass the same gates in order: a transport error is
 * handed on, a failed status goes through error_reason, and only then is the body read. The base
 * URL is shared state behind a mutex, and api_url puts it before each path.
 */
#include "brivane/ui/net.hpp"

#include <charconv>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "brivane/loose.hpp"
#include "skelder/utf8.hpp"

namespace brivane::ui::net {
namespace {

// Guards base, which is read and written only with this lock held.
std::mutex base_mutex;
std::optional<std::string> base;

// Texts other than the hub's own messages (a body that is no JSON, a
// transport error) are cut to this many characters, with an ellipsis.
constexpr std::size_t kReasonChars = 120;
// The hub's messages are shown whole, wrapped; only a body far longer than
// any message the hub writes is cut.
constexpr std::size_t kMessageChars = 4000;

std::string shortened(std::string_view text, std::size_t n) {
  std::string out = first_chars(text, n);
  // first_chars returns a prefix, so fewer bytes than the input means that something was cut. A
  // text of exactly n characters gets no ellipsis.
  if (out.size() < text.size()) out += "\u2026";
  return out;
}

std::string status_and(const HttpResponse& r, std::string_view text) {
  return std::to_string(r.status) + " " + std::string(text);
}

}  // namespace

void set_base_url(std::string url) {
  std::lock_guard lock(base_mutex);
  // The first call decides; later calls leave the address as it is, so it cannot change between
  // requests once set.
  if (!base) base = std::move(url);
}

std::string base_url() {
  std::lock_guard lock(base_mutex);
  return base ? *base : std::string(kDefaultBaseUrl);
}

std::string api_url(std::string_view path) { return base_url() + std::string(path); }

// Counts UTF-8 sequences, not bytes, so a cut never splits a valid character. With n = 2, a text
// that starts with a one-byte letter and a three-byte ellipsis is cut after 4 bytes.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    auto len = skelder::utf8::sequence_length(text, i);
    // A length of zero is stepped over as one byte and counted as one character; without that the
    // index would stand still.
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

std::optional<std::string> json_error(std::string_view body) {
  // With exceptions off, a body that does not parse gives a discarded value, which is no object
  // and so fails the next test.
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("error");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return shortened(text, kMessageChars);
}

// Takes the first text that exists: the hub's own "error" message, then the trimmed body, then the
// status text. The status number goes in front of each.
std::string error_reason(const HttpResponse& r) {
  if (auto e = json_error(r.body)) return status_and(r, *e);
  std::string text;
  // A body that is not valid UTF-8 leaves the text empty, so raw bytes never reach the screen and
  // the status text is used.
  if (skelder::utf8::valid(r.body)) text = std::string(records::trim_white(r.body));
  if (!text.empty()) return status_and(r, shortened(text, kReasonChars));
  return status_and(r, r.status_text);
}

namespace {

// A successful answer's body as `read` reads it (its error told by its
// to_string), or why there is none.
template <class Read>
auto file_reply(const HttpOutcome& outcome, Read read)
    -> OrError<typename std::invoke_result_t<Read, const std::string&>::value_type> {
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->ok()) return std::unexpected(error_reason(*outcome));
  auto r = read(outcome->body);
  if (!r) return std::unexpected(r.error().to_string());
  return std::move(*r);
}

}  // namespace

OrError<records::PoseTrackFile> pose_reply(const HttpOutcome& outcome) {
  return file_reply(outcome, [](const std::string& body) { return records::read_pose_track(body); });
}

OrError<records::SwingReportFile> swing_reply(const HttpOutcome& outcome) {
  return file_reply(outcome, [](const std::string& body) { return records::read_swing_report(body); });
}

namespace {
template <class T>
OrError<T> record_or_unexpected(const HttpOutcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->ok()) return std::unexpected(error_reason(*outcome));
  auto r = skelder::json::from_text<T>(outcome->body);
  // The parser's own error is dropped for a fixed text, unlike in file_reply, which passes on what
  // the reader reported.
  if (!r) return std::unexpected(std::string(kUnexpectedReply));
  return std::move(*r);
}
}  // namespace

OrError<records::PostSettingsResponse> save_reply(const HttpOutcome& outcome) {
  return record_or_unexpected<records::PostSettingsResponse>(outcome);
}

OrError<records::CameraListResponse> cameras_reply(const HttpOutcome& outcome) {
  return record_or_unexpected<records::CameraListResponse>(outcome);
}

OrError<harlen::sidecar::Sidecar> sidecar_reply(const HttpOutcome& outcome) {
  return file_reply(outcome, [](const std::string& body) {
    // The reader never sees bytes that are not UTF-8; it gets an empty text in their place.
    return harlen::sidecar::Sidecar::from_json(skelder::utf8::valid(body) ? std::string_view(body) : std::string_view());
  });
}

Done auto_chip_reply(const HttpOutcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->ok()) return std::unexpected(error_reason(*outcome));
  return Done{};
}

bool analyze_done(const HttpOutcome& outcome) { return outcome && outcome->status == 200; }

// Gives the bytes from start up to, but not including, end. A 200 carries the whole file, so the
// part is cut out here; a 206 is already the part and is returned as it came. For start 100, end
// 300 and a whole body of 250 bytes, the result is the 150 bytes from 100 to 249.
OrError<std::string> range_reply(const HttpOutcome& outcome, std::uint64_t start, std::uint64_t end) {
  if (!outcome) return std::unexpected(outcome.error());
  const auto& r = *outcome;
  if (r.status == 200) {
    std::uint64_t stop = std::min<std::uint64_t>(end, r.body.size());
    // Must come before the subtraction, which would wrap around in unsigned arithmetic. It also
    // keeps start within the body, as substr throws beyond it.
    if (stop < start) return std::unexpected(std::string(kClipShorter));
    return r.body.substr(start, stop - start);
  }
  if (r.status == 206) return r.body;
  return std::unexpected(error_reason(r));
}

OrError<Reconnected> reconnect_reply(const HttpOutcome& outcome) {
  // Here the transport error is cut to the short limit, and the hub's own message further down is
  // shown without its status number.
  if (!outcome) return std::unexpected(shortened(outcome.error(), kReasonChars));
  const auto& r = *outcome;
  if (r.ok()) return Reconnected{r.status == 202};
  if (auto e = json_error(r.body)) return std::unexpected(std::move(*e));
  return std::unexpected(status_and(r, r.status_text));
}

PoseState PoseState::of(const HttpResponse& r) {
  PoseState s;
  if (auto v = r.header("x-pose-state")) s.state = std::string(*v);
  if (auto v = r.header("x-pose-error")) s.error = std::string(*v);
  return s;
}

// Accepts one leading plus and then digits to the very end. "+5" gives 5, while "++5", "-5", "5x",
// an empty text and a number above 64 bits give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> settings_version(const HttpResponse& r) {
  const auto tag = r.header("ETag");
  // Three characters is the least for two quotes with something between them, so digits is never
  // empty when its front is read below. A weak tag such as W/"7" is refused because it does not
  // begin with a quote.
  if (!tag || tag->size() < 3 || tag->front() != '"' || tag->back() != '"') return std::nullopt;
  const auto digits = tag->substr(1, tag->size() - 2);
  // parse_u64 would let a plus through, but a version tag may not have one.
  if (digits.front() == '+') return std::nullopt;
  return parse_u64(digits);
}

bool stale_save(const HttpOutcome& outcome) {
  // A 409 counts as a stale save only if it also carries a readable version; any other 409 is an
  // ordinary failure.
  return outcome && outcome->status == 409 && settings_version(*outcome).has_value();
}

LiveReply live_reply(const HttpOutcome& outcome) {
  if (!outcome) return LiveFailed{outcome.error()};
  const auto& r = *outcome;
  if (r.status == 200) {
    auto seq_text = r.header("x-frame-seq");
    auto seq = seq_text ? parse_u64(*seq_text) : std::nullopt;
    // A frame without a readable sequence number is a failure, whereas a missing or unreadable
    // pose below only leaves the picture without one.
    if (!seq) return LiveFailed{std::string(kUnexpectedReply)};
    std::optional<records::LivePose> pose;
    if (auto p = r.header("x-pose")) {
      if (auto parsed = skelder::json::from_text<records::LivePose>(*p)) pose = std::move(*parsed);
    }
    return LiveFrame{r.body, *seq, std::move(pose), PoseState::of(r)};
  }
  if (r.status == 204) return LiveNoFrame{PoseState::of(r)};
  return LiveFailed{error_reason(r)};
}

std::optional<PendingValues> Pending::try_take() {
  // Never waits: if another thread holds the lock, the caller gets nothing and the values stay for
  // a later call. That differs from a successful take that finds nothing new, which returns empty
  // values.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  PendingValues out = std::move(values_);
  // A moved-from object may still hold something, so it is replaced with a fresh one before the
  // lock is released.
  values_ = PendingValues{};
  return out;
}

bool Pending::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

std::shared_ptr<Pending> new_pending() { return std::make_shared<Pending>(); }

}  // namespace brivane::ui::net
