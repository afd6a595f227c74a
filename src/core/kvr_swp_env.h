// The environment: what every object of one library instance shares. It is the instance's heap.
#pragma once

#include "core/kvr_swp_heap2.h"
#include "core/kvr_swp_variant.h"

struct kvr_swp_Env : kvr_swp_Heap2, kvr_swp_EnvExtension {
  uint64_t reserved;
};

LibraryStatus kvr_swp_construct_Env(kvr_swp_Env* env, void* buffer, uint32_t size);
// kErrorState when the heap is damaged or blocks were still allocated.
LibraryStatus kvr_swp_destruct_Env(kvr_swp_Env* env);
void kvr_swp_swap_Env(kvr_swp_Env* a, kvr_swp_Env* b);

// Monotonic nanoseconds; 0 when the clock cannot be read.
uint64_t kvr_swp_Env_getTick(const kvr_swp_Env* env);
