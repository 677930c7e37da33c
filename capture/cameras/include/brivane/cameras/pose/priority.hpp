#pragma once
// Scheduling priority of the threads that track recorded clips.

namespace brivane::cameras::pose {

// Moves the calling thread to below-normal priority (on Linux a nice value
// of at least 10 for this thread alone); a failure is ignored. It never
// raises a thread's priority.
void lower_this_thread();

}  // namespace brivane::cameras::pose
