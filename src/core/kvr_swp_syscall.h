// The processors, as the system shows them.
#pragma once

#include "core/kvr_swp_env.h"

inline constexpr uint32_t kvr_swp_kAllProcessors = 0xFFFFFFFF;

// The processors that the calling thread may run on, as the process or its cpuset gave them: bit i for processor i,
// of the first 32. kAllProcessors when the system does not say.
uint32_t kvr_swp_Syscall_getProcessorMask(const kvr_swp_Env* env);
// How many processors the calling thread may run on, those past the first 32 included; at least 1.
int32_t kvr_swp_Syscall_getNumberOfProcessors(const kvr_swp_Env* env);
// Pins the calling thread to the processors whose bits are set. kErrorSystem when the system refuses.
LibraryStatus kvr_swp_Syscall_setThreadAffinityMask(const kvr_swp_Env* env, uint32_t mask);

// A mask kept within the processors `given` (from getProcessorMask): kAllProcessors is all of them, and so is a mask
// that shares none with them. 0, which leaves a thread where it is, stays 0.
constexpr uint32_t kvr_swp_Syscall_within(uint32_t mask, uint32_t given) {
  if (mask == 0) return 0;
  const uint32_t both = mask & given;
  return both ? both : given;
}
