#pragma once
// The replay player's state for one shot: one camera per clip, one clock
// that plays every camera together (each shows its last frame at or before
// the position), a small cache of decoded frames and per camera the body
// tracking results the hub offers. The replay window and the cameras pane
// each hold one; every frame they call `prepare`, draw, and apply the
// user's action with `act`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/clips.hpp"
#include "brivane/grades.hpp"
#include "brivane/pose.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/cards.hpp"
#include "brivane/ui/replay/context.hpp"
#include "brivane/ui/rows.hpp"

namespace brivane::ui {

namespace replay {

struct PoseClip {
  std::optional<records::PoseTrackFile> track;
  bool requested = false;
};

struct SwingClip {
  std::optional<std::string> grades_key;  // the key the grades were asked under
  std::shared_ptr<const records::SwingReportFile> report;
  std::shared_ptr<const records::BodyGrades> grades;
  bool requested = false;
};

struct Timeline {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
  std::optional<std::uint64_t> impact;
  std::vector<Track> tracks;  // the cameras with a track, in camera order
  std::vector<std::pair<std::string, std::uint64_t>> markers;
};

namespace action {
struct Close {};
struct Toggle {};
struct Step {
  bool forward = true;
};
struct Speed {
  std::size_t index = 0;
};
struct Loop {
  bool on = true;
};
struct Seek {
  std::uint64_t t_ns = 0;
};
}  // namespace action
using PlayerAction = std::variant<action::Close, action::Toggle, action::Step, action::Speed, action::Loop, action::Seek>;

// The wait for the first frames before playback moves.
struct NotStarted {};
struct Waiting {
  double since = 0;
};
struct Started {};
using StartWait = std::variant<NotStarted, Waiting, Started>;

// How long playback waits for the first frames.
inline constexpr double kStartWaitS = 1.5;

}  // namespace replay

// A screen narrow enough for the replay's smaller frame cache: under 800
// points wide.
inline bool narrow_replay(float screen_w) { return screen_w < 800; }

// Decoded picture bytes (four a pixel) the replay player keeps.
inline constexpr std::uint64_t kReplayTextureBudget = 48u << 20;

class ReplayView {
 public:
  struct Camera {
    replay::Clip clip;
    std::optional<std::pair<std::size_t, replay::Texture>> shown;
    records::ShotVideo video;
    std::string name;
    replay::PoseClip pose;
    replay::SwingClip swing;
    std::uint16_t rotation = 0;
    bool analyze_asked = false;
    // Its analysis was dropped for the clip to be tracked again, and the
    // new swing report has not come yet.
    bool retracking = false;
  };

  std::optional<double> last_time;
  replay::StartWait start_wait;
  std::string shot_id;
  std::vector<Camera> cameras;
  std::string grades_key;
  std::optional<replay::Playback> playback;
  // At most `kept` pictures, and no more than kReplayTextureBudget of
  // their pixels.
  replay::Lru<std::pair<std::size_t, std::size_t>, replay::Texture> textures{32};
  std::size_t kept = 32;
  // The least size the cached pictures were decoded for (none: full size).
  std::optional<frames::Size> decoded_for;
  std::uint64_t generation = 0;
  double lead_s = 2;
  std::uint32_t shot_number = 0;
  bool left_handed = false;
  bool swing_wanted = false;
  bool analysis = false;

  // One camera per clip entry of the shot; names from the status rows. A
  // narrow screen keeps 8 decoded frames, a wider one 32, either as far as
  // kReplayTextureBudget holds them at their decoded size.
  static ReplayView make(std::uint64_t generation, const ShotRow& row, const Cards& status, bool narrow,
                         double lead_s);

  // False for a reply of another generation or camera.
  bool reply(const net::ReplayReply& r);
  replay::Timeline prepare(replay::Context& ctx, bool fetch, bool analysis);
  void act(const std::optional<replay::PlayerAction>& action, const replay::Timeline& timeline);
  // The picture of the camera's frame at the position. Given the size the
  // picture is shown at in pixels (in its own orientation), frames are
  // decoded no larger than that needs (frames::decode); a larger size than
  // the cached pictures were decoded for drops them, so that they are
  // decoded again at the new size.
  std::optional<replay::Texture> frame_texture(replay::Context& ctx, std::size_t camera,
                                               std::optional<frames::Size> shown = std::nullopt);
  std::optional<std::string> camera_error(std::size_t camera) const;
  // Height over width of the tallest picture, at least 9/16.
  float aspect() const;

  void pose_ready(std::string_view camera);
  void swing_ready(std::string_view camera);
  void forget_analysis(std::string_view camera);
  void ask_again();
  void set_grades_key(std::string_view key);
  // Each camera turns by its saved rotation (none: the clip entry's).
  void set_rotations(const std::function<std::optional<std::uint16_t>(std::string_view)>& saved_rotation);

  bool started() const { return std::holds_alternative<replay::Started>(start_wait); }

 private:
  std::vector<replay::Track> tracks() const;
  std::vector<replay::Fetch> requests();
};

// "Replay · Shot #<n>"
std::string replay_title(std::uint32_t shot_number);

}  // namespace brivane::ui
