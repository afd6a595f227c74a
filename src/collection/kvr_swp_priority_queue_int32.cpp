#include "collection/kvr_swp_priority_queue_int32.h"

#include <algorithm>

#include "core/kvr_swp_allocation.h"

namespace {

using Queue = kvr_swp_PriorityQueueInt32;

constexpr int32_t kGrowthStep = 4096;

void siftUp(Queue* queue, int32_t hole, int32_t value) {
  for (; hole > 0 && value >= queue->values[(hole - 1) / 2]; hole = (hole - 1) / 2) {
    queue->values[hole] = queue->values[(hole - 1) / 2];
  }
  queue->values[hole] = value;
}

void siftDown(Queue* queue, int32_t hole, int32_t value) {
  for (int32_t child = 2 * hole + 1; child < queue->count; hole = child, child = 2 * child + 1) {
    if (child + 1 < queue->count && queue->values[child + 1] > queue->values[child]) ++child;
    if (value > queue->values[child]) break;
    queue->values[hole] = queue->values[child];
  }
  queue->values[hole] = value;
}

// Fills the place with the last value.
void removeAt(Queue* queue, int32_t index) {
  const int32_t last = queue->values[--queue->count];
  if (index == queue->count) return;
  siftDown(queue, index, last);
  if (queue->values[index] == last) siftUp(queue, index, last);
}

}  // namespace

LibraryStatus kvr_swp_construct_PriorityQueueInt32(kvr_swp_PriorityQueueInt32* queue, kvr_swp_Env* env) {
  *queue = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_destruct_PriorityQueueInt32(kvr_swp_PriorityQueueInt32* queue) {
  kvr_swp_PriorityQueueInt32_clear(queue);
  clearRecord(queue);
  return kOk;
}

LibraryStatus kvr_swp_PriorityQueueInt32_setCapacity(kvr_swp_PriorityQueueInt32* queue, int32_t capacity) {
  if (capacity <= queue->capacity) return kOk;
  auto* values = kvr_swp_allocate<int32_t>(queue->env, capacity);
  if (!values) return kErrorMemory;
  std::copy_n(queue->values, queue->count, values);
  kvr_swp_Heap2_free(queue->env, queue->values);
  queue->values = values;
  queue->capacity = capacity;
  return kOk;
}

LibraryStatus kvr_swp_PriorityQueueInt32_add(kvr_swp_PriorityQueueInt32* queue, int32_t value) {
  if (queue->count == queue->capacity) {
    KVR_TRY(kvr_swp_PriorityQueueInt32_setCapacity(queue, queue->capacity + kGrowthStep));
  }
  siftUp(queue, queue->count++, value);
  return kOk;
}

int32_t kvr_swp_PriorityQueueInt32_remove(kvr_swp_PriorityQueueInt32* queue) {
  if (queue->count == 0) return -1;
  const int32_t largest = queue->values[0];
  removeAt(queue, 0);
  return largest;
}

LibraryStatus kvr_swp_PriorityQueueInt32_removeX(kvr_swp_PriorityQueueInt32* queue, int32_t value) {
  if (!queue) return kErrorArgument;
  const auto index = std::find(queue->values, queue->values + queue->count, value) - queue->values;
  if (index == queue->count) return kErrorNotFound;
  removeAt(queue, static_cast<int32_t>(index));
  return kOk;
}

LibraryStatus kvr_swp_PriorityQueueInt32_clear(kvr_swp_PriorityQueueInt32* queue) {
  kvr_swp_release(queue->env, queue->values);
  queue->count = queue->capacity = 0;
  return kOk;
}
