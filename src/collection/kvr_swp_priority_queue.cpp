#include "collection/kvr_swp_priority_queue.h"

#include "core/numeric.h"

namespace {

std::byte* slot(const kvr_swp_PriorityQueue* queue, int32_t index) { return queue->element.at(queue->storage, index); }

bool ranksAtLeast(const kvr_swp_PriorityQueue* queue, const void* a, const void* b) {
  return queue->compare ? queue->compare(a, b) >= 0 : loadUnaligned<int32_t>(a) >= loadUnaligned<int32_t>(b);
}

}  // namespace

LibraryStatus kvr_swp_construct_PriorityQueue(kvr_swp_PriorityQueue* queue, kvr_swp_Env* env, uint32_t elementSize) {
  queue->compare = nullptr;
  return kvr_swp_construct_ArrayList(queue, env, elementSize);
}

LibraryStatus kvr_swp_PriorityQueue_setElementFunc(kvr_swp_PriorityQueue* queue, void* context,
                                                   kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                   kvr_swp_CopyHook copy, kvr_swp_CompareHook compare) {
  queue->compare = compare;
  return kvr_swp_ArrayList_setElementFunc(queue, context, construct, destruct, copy);
}

LibraryStatus kvr_swp_PriorityQueue_add(kvr_swp_PriorityQueue* queue, const void* element) {
  // One of the queue's own elements moves when the list grows. The sift cannot overwrite it: it stops below an equal.
  const int32_t ownIndex = queue->element.indexIn(queue->storage, queue->size, element);
  KVR_TRY(kvr_swp_ArrayList_resize(queue, queue->size + 1));
  if (ownIndex >= 0) element = slot(queue, ownIndex);

  int32_t hole = queue->size - 1;
  for (; hole > 0 && !ranksAtLeast(queue, slot(queue, (hole - 1) / 2), element); hole = (hole - 1) / 2) {
    queue->element.copy(slot(queue, hole), slot(queue, (hole - 1) / 2));
  }
  queue->element.copy(slot(queue, hole), element);
  return kOk;
}

LibraryStatus kvr_swp_PriorityQueue_pop(kvr_swp_PriorityQueue* queue) {
  if (queue->size == 0) return kErrorState;
  const int32_t last = queue->size - 1;
  int32_t hole = 0;
  for (int32_t child = 1; child < last; hole = child, child = 2 * child + 1) {
    if (child + 1 < last && ranksAtLeast(queue, slot(queue, child + 1), slot(queue, child))) ++child;
    if (ranksAtLeast(queue, slot(queue, last), slot(queue, child))) break;
    queue->element.copy(slot(queue, hole), slot(queue, child));
  }
  queue->element.copy(slot(queue, hole), slot(queue, last));
  return kvr_swp_ArrayList_resize(queue, last);
}
