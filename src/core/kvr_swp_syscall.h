// The processors, as the system shows them.
#pragma once

#include "core/kvr_swp_env.h"

inline constexpr uint32_t kvr_swp_kAllProcessors = 0xFFFFFFFF;

// The configured processors; at least 1.
int32_t kvr_swp_Syscall_getNumberOfProcessors(const kvr_swp_Env* env);
// Pins the calling thread to the processors whose bits are set. kErrorSystem when the system refuses.
LibraryStatus kvr_swp_Syscall_setThreadAffinityMask(const kvr_swp_Env* env, uint32_t mask);
