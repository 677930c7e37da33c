#pragma once
// The cameras' live views and the live tuning of body tracking: each live
// camera's newest frame and pose with its frame rate, the tuned
// body-tracking values on their way to the hub, a camera picture's aspect,
// the live columns' width, and the texts the live pane shows (pose status,
// readout line, posture tiles). The frame loop and the Shots tab drive them;
// the drawing only reads them.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/config/body_tracking.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/pose.hpp"
#include "brivane/ui/replay/context.hpp"
#include "brivane/ui/replay/tags.hpp"
#include "brivane/ui/replies.hpp"

namespace brivane::ui {

struct BrivaneApp;

// A texture of the window with its size in pixels.
struct Picture {
  replay::Texture id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Picture&) const = default;
};

// The window's textures as the model uses them: made once, overwritten in
// place, freed when no longer shown.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  // A texture of the picture under `name` (linear filtering, no mipmaps);
  // none when it cannot be made.
  virtual std::optional<replay::Texture> create(std::string_view name, const frames::RgbFrame& rgb) = 0;
  // Overwrites the texture with a picture of any size; false when it cannot.
  virtual bool update(replay::Texture texture, const frames::RgbFrame& rgb) = 0;
  virtual void release(replay::Texture texture) = 0;
  // Frees the clip pictures it made (`replay::TextureMaker`) that are not
  // in `in_use`.
  virtual void release_clips(const std::set<replay::Texture>& in_use) = 0;
};

// One camera's live view.
struct LiveView {
  struct Frame {
    std::string jpeg;
    std::optional<records::LivePose> pose;
  };

  std::optional<Picture> picture;       // the last decoded frame
  std::shared_ptr<TextureStore> store;  // where `picture` lives
  net::PoseState pose_state;
  std::deque<double> arrivals;  // new frames' reply times, the last 2 s
  std::optional<Frame> pending;  // the newest frame not yet decoded
  std::optional<records::LivePose> pose;  // the pose of the frame in `picture`
  std::optional<float> ms;                // smoothed time body tracking took
  std::uint64_t token = 0;
  std::uint64_t last_seq = 0;  // sent as `after` with the next request
  double retry_at = 0;         // no request before this time (s)
  bool in_flight = false;

  // Takes one reply of the live-frame request at `now_s`.
  void reply(net::LiveReply r, double now_s);
  // Decodes the pending frame, if any, into the texture "live:<camera>"
  // (made once, then overwritten); the texture now shown.
  std::optional<Picture> texture(const std::shared_ptr<TextureStore>& textures, std::string_view camera);
  // Frames per second over the last 2 s; none with fewer than two frames.
  std::optional<double> fps(double now_s) const;
  // Height over width of the texture.
  std::optional<float> aspect() const;
  // Frees the texture.
  void release();
};

// Body tracking's live tuning: the values chosen from the live view, the
// values of the save in flight, and the values the hub last accepted.
struct Tuning {
  std::optional<config::BodyTrackingSection> wanted;
  std::optional<config::BodyTrackingSection> sent;
  std::optional<config::BodyTrackingSection> acked;

  // The tuned fields are equal (numbers compared as numbers).
  static bool same(const config::BodyTrackingSection& a, const config::BodyTrackingSection& b);
  // Forgets a tuning the saved settings (`in_effect`) now carry.
  void settle(const config::BodyTrackingSection& in_effect);
  // The values to post now; they become `sent`.
  std::optional<config::BodyTrackingSection> due(const config::BodyTrackingSection& in_effect);
  // The save's outcome: kept as accepted, or on a refusal the tuning is dropped.
  void reply(const net::Done& outcome);
};

// One live camera as the readout line names it.
struct CameraReading {
  std::string name;
  std::optional<double> fps;
  std::optional<float> ms;
};

inline constexpr float kDefaultAspect = 0.5625f;  // 16:9, height over width
// The gap between camera columns and tiles, on every camera page.
inline constexpr float kColumnGap = 12;
inline constexpr float kColumnHeader = 24;

// "WIDTHxHEIGHT" (blanks around the parts allowed) as height over width;
// none unless both parse and are above 0.
std::optional<float> resolution_aspect(std::string_view text);
// (A camera's own aspect is `BrivaneApp::camera_aspect`.)
// The width of each of `count` camera columns 12 apart with a 24-point
// header in the available size, for the largest picture aspect `aspect`
// (never flatter than 16:9): at least 1.
float column_width(std::size_t count, float width, float height, float aspect);

// The live pages are drawn at all: false while the window is minimised.
inline bool page_visible(bool minimised) { return !minimised; }

// The band over a live picture for the hub's body-tracking state; none
// while tracking runs.
std::optional<std::string> pose_status_text(const net::PoseState& state);
// The line under the live columns: the tuned values, then each camera's
// rate and pose time.
std::string readout(const config::BodyTrackingSection& tuned, std::span<const CameraReading> cameras);
// The posture values a camera at `position` shows: (label, value text).
std::vector<std::pair<std::string, std::string>> posture_tiles(config::CameraPosition position,
                                                               const std::optional<records::LivePosture>& posture);

// The body-tracking mode in effect (`frame::tracking_in_effect`).
config::BodyTrackingMode live_mode(const BrivaneApp& app);
// The current golfer is left-handed.
bool golfer_left_handed(const BrivaneApp& app);

// Keeps one live view per wanted camera (new ones with a fresh token),
// freeing the textures of the views it drops; all are dropped while the
// window is minimised.
void keep_live_views(BrivaneApp& app, const std::vector<std::string>& wanted, bool minimised);
// Frees the clip pictures that no replay view or clip card holds any more
// (through `app.textures`, once the drawing has handed it over).
void release_unused_textures(BrivaneApp& app);
// Hands a live reply to the view with its token; ignored when there is none.
void route_live_reply(BrivaneApp& app, std::uint64_t token, net::LiveReply reply, double now_s);

}  // namespace brivane::ui
