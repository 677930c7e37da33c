#pragma once
// One camera's clip as a replay fetches it: the frame track from the clip's
// index, the byte windows of the video fetched so far (bounded per clip),
// the windows asked for and not answered, and the windows whose requests
// failed. The owner says which frames it wants; the clip says which
// requests to make for them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/ui/replay.hpp"
#include "brivane/ui/replies.hpp"

namespace brivane::ui::net {
class HubApi;
}

namespace brivane::ui::replay {

// The requests a replay makes about one camera's clip.
namespace fetch {
struct Sidecar {
  std::string camera;
  bool operator==(const Sidecar&) const = default;
};
// Frames first..last: the video's bytes from..to-1.
struct Frames {
  std::string camera;
  std::uint64_t first = 0, last = 0;
  std::uint64_t from = 0, to = 0;
  bool operator==(const Frames&) const = default;
};
struct Pose {
  std::string camera;
  bool operator==(const Pose&) const = default;
};
struct Swing {
  std::string camera;
  bool operator==(const Swing&) const = default;
};
struct Grades {
  std::string camera;
  bool operator==(const Grades&) const = default;
};
struct Analyze {
  std::string camera;
  bool operator==(const Analyze&) const = default;
};
}  // namespace fetch
using Fetch = std::variant<fetch::Sidecar, fetch::Frames, fetch::Pose, fetch::Swing, fetch::Grades, fetch::Analyze>;

// How often a window's request failed (up to 255) and the last error text.
struct Failure {
  std::uint8_t count = 0;
  std::string text;
};

// Frame windows in flight per clip.
inline constexpr std::size_t kMaxPending = 2;
// How far ahead of the position a playing replay fetches frames.
inline constexpr std::uint64_t kLookaheadNs = 300'000'000;
// A window is asked for at most this often.
inline constexpr std::uint8_t kMaxTries = 2;

struct Clip {
  std::optional<Track> track;
  std::string camera;
  ByteCache bytes{kClipBudget};
  std::vector<Window> pending;
  std::optional<std::string> error;  // the index could not be fetched
  std::vector<std::pair<Window, Failure>> failures;
  bool sidecar_asked = false;

  static Clip make(std::string camera);

  // The requests to make so that the wanted frames (best first) can be
  // shown soon: the index once, then the windows around wanted frames that
  // are neither cached nor in flight, at most two in flight.
  std::vector<Fetch> due(std::span<const std::size_t> wanted);
  void take_sidecar(const net::OrError<harlen::sidecar::Sidecar>& reply);
  void take_frames(Window window, const net::OrError<std::string>& reply);

  const Failure* failure(Window window) const;
  // The error of a window holding frame i that was given up (failed twice
  // or more); none when a cached window holds the frame.
  const std::string* given_up(std::size_t i) const;
  // The track has frames.
  bool has_frames() const { return track && !track->frames.empty(); }
};

// Issues the requests in order; each carries the generation as its tag and
// the camera, so that its reply finds its way back.
using Sender = std::function<void(std::uint64_t generation, std::string_view shot, std::span<const Fetch> fetches)>;
void send(net::HubApi& hub, std::uint64_t generation, std::string_view shot, std::span<const Fetch> fetches);

// The camera a request is about.
const std::string& camera_of(const Fetch& f);

}  // namespace brivane::ui::replay
