// A boundary-tag allocator over one buffer of the caller's: first fit from a last-in-first-out free list.
// Any number of threads may use a heap at once. Damage is reported by the call that meets it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/status.h"

struct kvr_swp_Heap2 {
  // A node of the free list: the start of a free block's payload, or the anchor.
  struct Links {
    uintptr_t next, previous;
  };

  std::atomic<uint32_t> lock;
  uintptr_t firstHeader;
  uintptr_t endHeader;
  Links anchor;
  std::atomic<uint32_t> usedSize;  // Bytes, headers and rounding included.
  std::atomic<uint32_t> maxUsedSize;
};

// A null buffer of size 0 gives a heap in which nothing fits.
LibraryStatus kvr_swp_construct_Heap2(kvr_swp_Heap2* heap, void* buffer, uint32_t size);
// kErrorState when the heap is damaged or blocks were still allocated.
LibraryStatus kvr_swp_destruct_Heap2(kvr_swp_Heap2* heap);
// Neither heap may be in use.
void kvr_swp_swap_Heap2(kvr_swp_Heap2* a, kvr_swp_Heap2* b);

// 16-byte aligned and not cleared; null when nothing fits. A size of 0 gives a shared marker that holds no storage.
// It has C linkage so that the tests can have the linker put a failing allocator in front of it.
extern "C" void* kvr_swp_Heap2_malloc(kvr_swp_Heap2* heap, uint32_t size);
// Accepts null and the marker. kErrorState, and nothing changed, for anything but an allocated block.
LibraryStatus kvr_swp_Heap2_free(kvr_swp_Heap2* heap, const void* payload);

uint32_t kvr_swp_Heap2_getUsedSize(const kvr_swp_Heap2* heap);
uint32_t kvr_swp_Heap2_getMaxUsedSize(const kvr_swp_Heap2* heap);
// The largest request that one allocation can satisfy now.
uint32_t kvr_swp_Heap2_getFreeSize(kvr_swp_Heap2* heap);

using kvr_swp_Heap2Printer = void (*)(const char* format, ...);
void kvr_swp_Heap2_printNothing(const char* format, ...);
void kvr_swp_Heap2_reportNothing(const char* format, ...);

// Checks and prints every block, without taking the lock. Sets the optional `inUse` if one is allocated.
LibraryStatus kvr_swp_Heap2_walk(const kvr_swp_Heap2* heap, kvr_swp_Heap2Printer print, uint32_t* inUse);
bool kvr_swp_Heap2_checks(kvr_swp_Heap2* heap);
LibraryStatus kvr_swp_Heap2_dump(kvr_swp_Heap2* heap);
