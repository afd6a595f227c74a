// A binary max-heap of plain integers. A failed addition leaves it unchanged.
#pragma once

#include "core/kvr_swp_env.h"
#include "core/scope.h"

struct kvr_swp_PriorityQueueInt32 {
  kvr_swp_Env* env;
  int32_t* values;  // The largest is first.
  int32_t count;
  int32_t capacity;
};

LibraryStatus kvr_swp_construct_PriorityQueueInt32(kvr_swp_PriorityQueueInt32* queue, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_PriorityQueueInt32(kvr_swp_PriorityQueueInt32* queue);
KVR_LIFE_CYCLE(kvr_swp_, PriorityQueueInt32);

// Never shrinks.
LibraryStatus kvr_swp_PriorityQueueInt32_setCapacity(kvr_swp_PriorityQueueInt32* queue, int32_t capacity);
LibraryStatus kvr_swp_PriorityQueueInt32_add(kvr_swp_PriorityQueueInt32* queue, int32_t value);
// Takes out the largest value; -1 when the queue is empty.
int32_t kvr_swp_PriorityQueueInt32_remove(kvr_swp_PriorityQueueInt32* queue);
// Takes out one entry of this value; kErrorNotFound when there is none.
LibraryStatus kvr_swp_PriorityQueueInt32_removeX(kvr_swp_PriorityQueueInt32* queue, int32_t value);

// Also releases the storage.
LibraryStatus kvr_swp_PriorityQueueInt32_clear(kvr_swp_PriorityQueueInt32* queue);
inline constexpr auto kvr_swp_PriorityQueueInt32_init = kvr_swp_PriorityQueueInt32_clear;
inline constexpr auto kvr_swp_PriorityQueueInt32_recycle = kvr_swp_PriorityQueueInt32_clear;
