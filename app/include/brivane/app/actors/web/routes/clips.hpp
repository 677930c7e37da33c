#pragma once
// The clip routes: GET /api/shots/{shot_id}/video lists the clip entries of
// the clip a shot belongs to, GET /api/shots/{shot_id}/video/{file} serves
// one file of a camera's clip with byte ranges and conditional requests.
//
// Both read the camera service's clip store, which outlives a restart of
// the hub; the shot history is not consulted. Only a file that the clip
// store lists for the shot and camera is ever opened.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::clips {

// A clip file name split into its camera and kind: "camera.0.avi" is camera
// "camera.0", kind "avi"; "camera.0.pose.json" and "camera.0.swing.json"
// keep their two-part kinds.
struct ClipFileName {
  std::string camera;
  std::string kind;
  bool operator==(const ClipFileName&) const = default;
};
// None for a name without a '.'.
std::optional<ClipFileName> split_file_name(std::string_view name);

// Answers a request for one file by HTTP's rules for a single file:
// Content-Type from the extension, Accept-Ranges, Last-Modified, one byte
// range (206, or 416 when it cannot be satisfied or several are asked),
// If-Modified-Since (304) and If-Unmodified-Since (412); 404 with an empty
// body for a file that is gone, 500 for one that cannot be read. Only the
// bytes of the answer are read, while it is sent, in pieces of at most
// `kFilePiece` bytes from the file opened here, on `pool` (on the sending
// thread without one, or when the pool is full); a HEAD request reads none.
http::Response serve_file(const http::Request& request, const std::filesystem::path& path,
                          std::shared_ptr<BlockingPool> pool = nullptr);

// The largest piece of a file read at once while it is sent.
inline constexpr std::size_t kFilePiece = std::size_t{1} << 20;

// GET /api/shots/{shot_id}/video: 200 with the JSON list of the clip's
// entries, [] for a shot without a clip.
void get_shot_video(std::shared_ptr<WebState> state, http::Exchange exchange);

// GET /api/shots/{shot_id}/video/{file}: the file, with Cache-Control
// "private, no-cache" on every answer of the file service; 404 in plain
// text when the clip store lists no such file.
void get_shot_video_file(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::clips
