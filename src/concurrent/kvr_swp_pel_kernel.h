// Work for the parallel work queue. Write the body and let `kvr_swp_pelKernel<body>` make the record.
#pragma once

#include <atomic>
#include <type_traits>
#include <variant>

#include "concurrent/pel_kernel_kind.h"
#include "core/kvr_swp_syscall.h"

struct kvr_swp_Pel;

// A command's sequence number. The low 8 bits select its record.
using kvr_swp_PelEvent = uint32_t;

struct kvr_swp_PelInfo {
  kvr_swp_Pel* pel;  // Null when the work runs without a queue.
  int32_t threadIndex;
  uint32_t itemCount;  // 0 for a task.
  kvr_swp_PelEvent event;
};

using kvr_swp_PelTaskBody = LibraryStatus (*)(void* argument, const kvr_swp_PelInfo* info);
using kvr_swp_PelItemBody = LibraryStatus (*)(void* argument, int32_t index, const kvr_swp_PelInfo* info);
using kvr_swp_PelRangeBody = LibraryStatus (*)(void* argument, int32_t start, int32_t end, const kvr_swp_PelInfo* info);

// Takes items from the shared counter until it reaches `end`, and returns the OR of their statuses.
using kvr_swp_PelRunner = LibraryStatus (*)(const kvr_swp_PelInfo* info, void* argument, std::atomic<int32_t>* counter,
                                            int32_t end, uint32_t mask, bool* pinned);

struct kvr_swp_PelKernel {
  kvr_swp_PelRunner parallelRunner;
  // Used when there is no queue.
  std::variant<kvr_swp_PelTaskBody, kvr_swp_PelItemBody, kvr_swp_PelRangeBody> singleRunner;

  constexpr PelKernelKind kind() const { return static_cast<PelKernelKind>(singleRunner.index()); }
};

// The parallel runner of a body of any kind. Until the thread is pinned to `mask`, it tries again before each item.
template <auto body>
LibraryStatus kvr_swp_Pel_drain(const kvr_swp_PelInfo* info, void* argument, std::atomic<int32_t>* counter, int32_t end,
                                uint32_t mask, bool* pinned) {
  LibraryStatus status = kOk;
  for (int32_t index; (index = counter->fetch_add(1, std::memory_order_relaxed)) < end;) {
    if (!*pinned) *pinned = mask == 0 || kvr_swp_Syscall_setThreadAffinityMask(nullptr, mask) == kOk;
    if constexpr (std::is_same_v<decltype(body), kvr_swp_PelTaskBody>) {
      status |= body(argument, info);
    } else if constexpr (std::is_same_v<decltype(body), kvr_swp_PelItemBody>) {
      status |= body(argument, index, info);
    } else {
      status |= body(argument, index, index + 1, info);
    }
  }
  return status;
}

template <auto body>
inline constexpr kvr_swp_PelKernel kvr_swp_pelKernel = {kvr_swp_Pel_drain<body>, body};

// The kernel of a marker: a command that does nothing but gather the statuses of those it waits for.
inline LibraryStatus kvr_swp_Pel_idleKernelEnd(void*, const kvr_swp_PelInfo*) { return kOk; }
inline constexpr kvr_swp_PelRunner kvr_swp_Pel_idleKernel = kvr_swp_Pel_drain<kvr_swp_Pel_idleKernelEnd>;
