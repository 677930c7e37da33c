#include "brivane/app/swing/clip_report.hpp"

#include <utility>

#include "brivane/app/swing/services.hpp"
#include "brivane/cameras/pose/track.hpp"

namespace brivane::swing {

cameras::pose::ReportOutcome clip_report(const cameras::pose::ReportRequest& request) {
  using Kind = cameras::pose::ReportOutcome::Kind;
  cameras::pose::ReportOutcome out;
  if (!request.track) {
    out.kind = Kind::Failed;
    out.error = "no pose track";
    return out;
  }
  SwingRequest swing;
  // The clip's impact lies within its frames when it is known, so it is
  // never before the clip's first frame.
  if (request.impact_known && request.impact_ns >= 0) swing.impact_ns = static_cast<std::uint64_t>(request.impact_ns);
  if (request.facts) swing.height_cm = request.facts->height_cm;
  swing.hand = request.hand == skelder::types::Handedness::Left ? Handed::left : Handed::right;
  swing.position = request.position;
  const auto outcome =
      write_report(request.camera, cameras::pose::swing_track(*request.track), request.clip, swing);
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    out.kind = Kind::Failed;
    out.error = failed->message;
  } else if (const auto* written = std::get_if<Written>(&outcome)) {
    out.kind = Kind::Written;
    out.path = written->path;
    out.refined_shift_ns = written->impact_shift_ns;
    out.estimated = written->swing_found;
  }
  return out;
}

}  // namespace brivane::swing
