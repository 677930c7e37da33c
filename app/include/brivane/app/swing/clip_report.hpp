#pragma once
// The swing report writer of body tracking's clip queue: the queue hands
// over each tracked clip's pose track with what it knows of the shot, and
// gets back what `write_report` did with it. Given to `BodyTracking` when
// the hub makes it.

#include "brivane/cameras/pose/report.hpp"

namespace brivane::swing {

cameras::pose::ReportOutcome clip_report(const cameras::pose::ReportRequest& request);

}  // namespace brivane::swing
