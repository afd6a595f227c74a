/*
 * Sets up, swaps and tears down the environment, mostly by handing over to the heap it is built
 * on, and reads a clock for time stamps.
 */
#include "core/kvr_swp_env.h"

#include <ctime>
#include <utility>

#include "core/scope.h"

LibraryStatus kvr_swp_construct_Env(kvr_swp_Env* env, void* buffer, uint32_t size) {
  clearRecord(env);
  return kvr_swp_construct_Heap2(env, buffer, size);
}

LibraryStatus kvr_swp_destruct_Env(kvr_swp_Env* env) { return kvr_swp_destruct_Heap2(env); }

void kvr_swp_swap_Env(kvr_swp_Env* a, kvr_swp_Env* b) {
  // The heap's free list points back into its own record, so a plain swap of the fields would
  // leave those pointers on the wrong heap.
  kvr_swp_swap_Heap2(a, b);
  std::swap<kvr_swp_EnvExtension>(*a, *b);
  std::swap(a->reserved, b->reserved);
}

uint64_t kvr_swp_Env_getTick(const kvr_swp_Env*) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
