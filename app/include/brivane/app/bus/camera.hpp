#pragma once
// The camera service's events as local events of a camera card: the
// camera's rows, its alerts, stored and removed clips, pose tracks and swing
// reports.

#include <string>

#include "brivane/app/bus/events.hpp"
#include "brivane/app/bus/queue.hpp"
#include "brivane/cameras/settings.hpp"

namespace brivane::bus {

// The local event one camera event becomes.
LocalEvent camera_event(cameras::Event event);

// The callback the camera service's worker threads report through: each
// event goes straight on the queue as a local event of `card` (no muted
// flag, no heartbeat table; a failed put is dropped). It may be copied,
// kept and called from any thread.
cameras::Events camera_raw(QueueSender queue, std::string card);

}  // namespace brivane::bus
