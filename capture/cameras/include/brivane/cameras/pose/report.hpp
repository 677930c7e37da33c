#pragma once
// What the clip queue hands the swing report writer with each tracked clip,
// and what the writer did with it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "brivane/cameras/settings.hpp"
#include "brivane/cameras/pose/track.hpp"

namespace brivane::cameras::pose {

// What a tracked clip's swing report is made from.
struct ReportRequest {
  std::string camera;
  const PoseTrack* track = nullptr;
  std::filesystem::path clip;
  bool impact_known = false;
  std::int64_t impact_ns = 0;  // from the clip's first frame; only when known
  std::optional<GolferFacts> facts;
  std::optional<skelder::types::Handedness> hand;
  CameraPosition position = CameraPosition::GolferFront;
};

// The camera stands where no swing view can be seen: nothing was written.
struct NotAnalysed {
  bool operator==(const NotAnalysed&) const = default;
};
// The analysis or the writing failed; the error's display text.
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
// The report was written.
struct Written {
  std::filesystem::path path;
  // The refined impact's time less the given one, when the report refined a
  // given impact and the difference fits.
  std::optional<std::int64_t> impact_shift_ns;
  bool swing_found = false;  // the report's impact source is not `given`
  bool operator==(const Written&) const = default;
};
using ReportOutcome = std::variant<NotAnalysed, Failed, Written>;

}  // namespace brivane::cameras::pose
