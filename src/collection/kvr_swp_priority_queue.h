// A binary max-heap of elements of one size. Without a compare hook an element's first int32 is its priority.
// The seam search's paths depend on how ties are broken.
#pragma once

#include "collection/kvr_swp_array_list.h"

struct kvr_swp_PriorityQueue : kvr_swp_ArrayList {
  kvr_swp_CompareHook compare;
};

LibraryStatus kvr_swp_construct_PriorityQueue(kvr_swp_PriorityQueue* queue, kvr_swp_Env* env, uint32_t elementSize);
inline constexpr auto kvr_swp_destruct_PriorityQueue = kvr_swp_destruct_ArrayList;
KVR_LIFE_CYCLE(kvr_swp_, PriorityQueue);

LibraryStatus kvr_swp_PriorityQueue_setElementFunc(kvr_swp_PriorityQueue* queue, void* context,
                                                   kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                   kvr_swp_CopyHook copy, kvr_swp_CompareHook compare);

LibraryStatus kvr_swp_PriorityQueue_add(kvr_swp_PriorityQueue* queue, const void* element);
// The queue must not be empty.
inline void* kvr_swp_PriorityQueue_front(const kvr_swp_PriorityQueue* queue) { return queue->storage; }
// kErrorState when the queue is empty.
LibraryStatus kvr_swp_PriorityQueue_pop(kvr_swp_PriorityQueue* queue);

inline constexpr auto kvr_swp_PriorityQueue_clear = kvr_swp_ArrayList_clear;
inline constexpr auto kvr_swp_PriorityQueue_init = kvr_swp_ArrayList_clear;
inline constexpr auto kvr_swp_PriorityQueue_recycle = kvr_swp_ArrayList_clear;
