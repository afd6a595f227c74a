#include "core/kvr_swp_syscall.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

int32_t kvr_swp_Syscall_getNumberOfProcessors(const kvr_swp_Env*) {
  return static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_CONF), 1L));
}

LibraryStatus kvr_swp_Syscall_setThreadAffinityMask(const kvr_swp_Env*, uint32_t mask) {
  const unsigned long processors = mask;  // The kernel counts the set in whole words.
  return systemStatus(static_cast<int>(syscall(SYS_sched_setaffinity, 0, sizeof processors, &processors)));
}
