#pragma once
// The state that the dashboard's pages keep in the application and the
// operations the frame loop calls on it: the settings form, the shot focus,
// the camera list, the replay and clip views and the device card row (the
// live views and tuning are in cameras/live.hpp). Each holds what the frame
// loop and the socket handling need of it; the pages that draw them grow
// them further.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/config/body_tracking.hpp"
#include "brivane/api.hpp"
#include "brivane/clips.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/ui/replies.hpp"
#include "brivane/ui/groups.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/replay/card.hpp"
#include "brivane/ui/replay/tags.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/shots/card_row.hpp"
#include "brivane/ui/cameras/live.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui {

// An entry waiting for the user's confirmation of its removal.
struct PendingRemoval {
  std::string key;   // card key ("mevo.0")
  std::string name;  // shown in the dialog
  bool operator==(const PendingRemoval&) const = default;
};

// The hub's camera list as the dashboard keeps it.
struct CameraList {
  std::optional<records::CameraListResponse> list;
  std::optional<std::string> error;
  bool fetching = false;
};

// The last-shot card of one shot: the cameras whose clip has a swing
// report, with each camera's report and body grades as they arrive. Every
// request made for the card carries its generation, so that replies meant
// for a card that has since been replaced are told apart.
struct LastShot {
  struct Camera {
    std::string name{};
    std::optional<std::string> grades_key{};  // the key the grades were last asked under
    std::shared_ptr<const records::SwingReportFile> report{};
    std::shared_ptr<const records::BodyGrades> grades{};
    bool requested = false;  // the swing report was asked for
  };
  enum class FetchKind : std::uint8_t { Swing, Grades };
  // One request due now.
  struct Fetch {
    FetchKind kind = FetchKind::Swing;
    std::string name;
    bool operator==(const Fetch&) const = default;
  };

  std::string shot_id;
  std::string title;
  std::vector<Camera> cameras;  // in the order first seen
  std::uint64_t generation = 0;

  // A card without cameras: "Last shot · #12 · DR".
  static LastShot make(const ShotRow& row, std::uint64_t generation);
  // Adds the cameras whose clip has a swing report and gives the requests
  // to send now: a camera's report once, then its grades whenever the
  // grading key differs from the one they were asked under.
  std::vector<Fetch> due(std::span<const records::ShotVideo> clips, const std::optional<std::string>& grades_key);
  // Takes a swing-report or grades reply of this card's generation (an
  // error empties the camera's value); false for any other reply.
  bool reply(const net::ReplayReply& r);
  // One camera has both a usable report and its grades.
  bool ready() const;
};
}  // namespace brivane::ui
