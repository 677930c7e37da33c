#include "brivane/app/swing/clip_report.hpp"

#include "brivane/app/swing/services.hpp"

namespace brivane::swing {

cameras::pose::ReportOutcome clip_report(const cameras::pose::ReportRequest& request) {
  if (!request.track) return Failed{"no pose track"};
  SwingRequest swing;
  // The clip's impact lies within its frames when it is known, so it is
  // never before the clip's first frame.
  if (request.impact_known && request.impact_ns >= 0) swing.impact_ns = static_cast<std::uint64_t>(request.impact_ns);
  if (request.facts) swing.height_cm = request.facts->height_cm;
  swing.hand = request.hand == skelder::types::Handedness::Left ? Handed::left : Handed::right;
  swing.position = request.position;
  return write_report(request.camera, *request.track, request.clip, swing);
}

}  // namespace brivane::swing
