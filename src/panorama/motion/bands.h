// Splits a loop over rows or points among an executor's threads.
#pragma once

#include <algorithm>

#include "concurrent/kvr_swp_parallel_executor.h"

namespace motion {

inline constexpr int32_t kMaxBands = 16;

// As many bands as the executor has room for. A null executor has room for one.
inline int32_t bandsFitting(const kvr_swp_ParallelExecutor* executor) {
  return executor ? std::min(kvr_swp_ParallelExecutor_getCapacity(executor), kMaxBands) : 1;
}

// Calls `work(first, end)` on `bands` ranges that make up 0 to `count`, or without an executor once on all of it.
// Returns when all are done, with the OR of their statuses and the executor's.
template <class Work>
LibraryStatus forEachBand(kvr_swp_ParallelExecutor* executor, int32_t bands, int32_t count, const Work& work) {
  if (!executor) return work(0, count);
  struct Band {
    const Work* work;
    int32_t first, end;
  };
  const auto run = [](void* argument) -> LibraryStatus {
    const auto* band = static_cast<const Band*>(argument);
    return (*band->work)(band->first, band->end);
  };
  const auto boundary = [&](int64_t index) { return static_cast<int32_t>(index * count / bands); };
  LibraryStatus status = kOk;
  for (int32_t index = 0; index < bands; ++index) {
    const Band band = {&work, boundary(index), boundary(index + 1)};
    status |= kvr_swp_ParallelExecutor_fork(executor, run, &band, sizeof band);
  }
  return status | kvr_swp_ParallelExecutor_join(executor);
}

}  // namespace motion
