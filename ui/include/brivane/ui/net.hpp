#pragma once
// The dashboard's side of the hub's REST API: the base URL, the holder in
// which completion callbacks leave replies for the frame loop, the reply
// records it carries, and the rules that turn an HTTP outcome into a result.
// Every decoder is a pure function of the outcome.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/clips.hpp"
#include "brivane/config/root.hpp"
#include "brivane/grades.hpp"
#include "brivane/pose.hpp"
#include "brivane/shot.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/replay.hpp"
#include "brivane/ui/replies.hpp"
#include "harlen/sidecar.hpp"
#include "skelder/codec.hpp"

namespace brivane::ui::net {

inline constexpr std::string_view kUnexpectedReply = "unexpected reply from the server";
inline constexpr std::string_view kClipShorter = "the clip is shorter than its index";

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

// The non-empty "error" text of a JSON object body: the hub's message,
// whole (a text past 4000 characters is cut, with an ellipsis).
std::optional<std::string> json_error(std::string_view body);
// "<status> <reason>" for a response that is not ok: the hub's message
// whole, another body's text cut to 120 characters with an ellipsis.
std::string error_reason(const HttpResponse& r);

// A record read from an ok response; the reader's message when it does not
// parse; `error_reason` for a failed response; the transport text.
template <class T>
OrError<T> json_reply(const HttpOutcome& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->ok()) return std::unexpected(error_reason(*outcome));
  auto r = skelder::json::from_text<T>(outcome->body);
  if (!r) return std::unexpected(r.error().to_string());
  return std::move(*r);
}
OrError<records::PoseTrackFile> pose_reply(const HttpOutcome& outcome);
OrError<records::SwingReportFile> swing_reply(const HttpOutcome& outcome);
OrError<records::PostSettingsResponse> save_reply(const HttpOutcome& outcome);
OrError<records::CameraListResponse> cameras_reply(const HttpOutcome& outcome);
OrError<harlen::sidecar::Sidecar> sidecar_reply(const HttpOutcome& outcome);
Done auto_chip_reply(const HttpOutcome& outcome);
bool analyze_done(const HttpOutcome& outcome);

// A record read from any response, whatever its status; none for a transport
// failure or a body that does not parse.
template <class T>
std::optional<T> unchecked_reply(const HttpOutcome& outcome) {
  if (!outcome) return std::nullopt;
  auto r = skelder::json::from_text<T>(outcome->body);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The bytes of [start, end) of a clip file, from a whole-file (200) or a
// partial (206) reply.
OrError<std::string> range_reply(const HttpOutcome& outcome, std::uint64_t start, std::uint64_t end);

OrError<Reconnected> reconnect_reply(const HttpOutcome& outcome);
LiveReply live_reply(const HttpOutcome& outcome);

// An unsigned decimal: an optional "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The settings version of a reply: its ETag, a number in double quotes;
// none without one.
std::optional<std::uint64_t> settings_version(const HttpResponse& r);
// Whether a save's answer is the hub's refusal of a save made on older
// settings than it has: 409 with the current version beside it (an
// address clash, also 409, carries none).
bool stale_save(const HttpOutcome& outcome);

// One settings fetch's reply: its number, its document (none when it
// failed) and the document's version (none from a hub that gives none).
struct SettingsReply {
  std::uint64_t number = 0;
  std::optional<config::BrivaneConfig> doc;
  std::optional<std::uint64_t> version;
};

// The values a frame takes out of `Pending`.
struct PendingValues {
  std::vector<SettingsReply> settings_replies;
  std::optional<records::StatusResponse> status_reply;
  std::optional<std::vector<records::ShotData>> shots_reply;
  std::uint64_t shots_generation = 0;
  std::optional<records::BlocksResponse> blocks_reply;
  std::uint64_t blocks_generation = 0;
  std::optional<OrError<records::PostSettingsResponse>> save_result;
  bool save_stale = false;  // the save_result is a stale_save refusal
  std::optional<Done> tuning_result;
  std::optional<Done> auto_chip_result;
  std::optional<OrError<records::CameraListResponse>> cameras_reply;
  std::vector<std::pair<std::string, OrError<Reconnected>>> action_replies;
  std::vector<ReplayReply> clip_replies;
  std::vector<std::pair<std::uint64_t, LiveReply>> live_replies;
  std::vector<std::pair<ModelsCall, OrError<records::BodyTrackingModels>>> model_replies;
};

// Where completion callbacks leave replies: slots keep the newest reply,
// queues every reply in arrival order, until the frame loop takes them.
// One mutex guards it all; the frame loop only tries it.
class Pending {
 public:
  // Runs `f` on the values under the lock. A holder whose lock was held
  // by a callback that failed is broken and drops what is left for it.
  template <class F>
  void with(F&& f) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    try {
      std::forward<F>(f)(values_);
    } catch (...) {
      broken_ = true;
    }
  }
  // Takes every value out when the lock is free at once; none otherwise.
  std::optional<PendingValues> try_take();
  bool broken() const;

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  PendingValues values_;
};

std::shared_ptr<Pending> new_pending();

}  // namespace brivane::ui::net
