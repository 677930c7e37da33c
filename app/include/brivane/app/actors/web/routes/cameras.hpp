#pragma once
// The camera routes: GET /api/cameras lists the cameras of this computer,
// GET /api/cameras/{actor}/still serves a camera actor's newest still and
// GET /api/cameras/{actor}/live long-polls the camera actor's live picture,
// with the golfer's live pose in the response headers.
//
// No route opens a camera: every picture comes from a camera actor's own
// capture, through the camera service's frame table.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/config/body_tracking.hpp"

namespace brivane::cameras {
class BodyTracking;
}

namespace brivane::actors::web::routes::cameras {

// How long a live request waits for a newer frame.
inline constexpr std::chrono::seconds kLiveWait{1};

// The query of the live route: the "X-Frame-Seq" of the frame the client
// holds, 0 for none.
struct LiveQuery {
  std::uint64_t after = 0;
};

// The live body-tracking state of a camera: "off", "loading", "missing",
// "downloading", "ready" or "failed", the last with an error text.
struct LiveState {
  std::string state;
  std::optional<std::string> error;
};

// The live state of a camera with the body-tracking settings in effect, as
// body tracking reports it.
LiveState live_state(const ::brivane::cameras::BodyTracking& tracking,
                     const config::BodyTrackingSection& body_tracking, std::string_view actor);

// Appends "X-Pose-State" and, with an error text, "X-Pose-Error": the
// text's first 300 characters with every character outside printable ASCII
// replaced by "?".
http::Response& pose_headers(http::Response& response, const LiveState& state);

// Whether the text may stand as a header value as it is: printable ASCII
// and tabs only.
bool valid_header_value(std::string_view text);

// GET /api/cameras: 200 with the camera list; 500 when listing failed.
void get_cameras(std::shared_ptr<WebState> state, http::Exchange exchange);

// GET /api/cameras/{actor}/still: 200 with the JPEG; 404 without a still.
void get_camera_still(std::shared_ptr<WebState> state, http::Exchange exchange);

// GET /api/cameras/{actor}/live?after=N: 200 with a frame newer than `after`
// (at once when one is at hand, else the first within `wait`), 204 when none
// came, 404 for an actor that is no configured camera, 503 while 8 requests
// already wait on the camera.
void get_camera_live(std::shared_ptr<WebState> state, http::Exchange exchange);
void get_camera_live_with(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds wait);

}  // namespace brivane::actors::web::routes::cameras
