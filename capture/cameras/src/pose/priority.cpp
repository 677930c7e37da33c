#include "brivane/cameras/pose/priority.hpp"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brivane::cameras::pose {

namespace {
constexpr int kBelowNormal = 10;
}

void lower_this_thread() {
  // Linux keeps a nice value per thread: PRIO_PROCESS with a thread id
  // changes only that thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0 || now >= kBelowNormal) return;
  (void)::setpriority(PRIO_PROCESS, tid, kBelowNormal);
}

}  // namespace brivane::cameras::pose
