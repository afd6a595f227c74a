/*
 * Runs the header's two sifts over a list whose element size is known only at run time, with Slots
 * as the adapter that turns indexes into addresses and applies the hooks. Adding grows the list
 * first, so the sift starts from a constructed slot at the end; popping sifts first and shrinks
 * afterwards.
 */
#include "collection/kvr_swp_priority_queue.h"

#include "core/numeric.h"

namespace {

struct Slots {
  const kvr_swp_PriorityQueue* queue;

  std::byte* at(int64_t index) const { return queue->element.at(queue->storage, index); }
  bool ranksAtLeast(const void* a, const void* b) const {
    // Without a hook, priorities are read unaligned, as the element size need not be a multiple of
    // four.
    return queue->compare ? queue->compare(a, b) >= 0 : loadUnaligned<int32_t>(a) >= loadUnaligned<int32_t>(b);
  }
  void copy(void* to, const void* from) const { queue->element.copy(to, from); }
};

}  // namespace

LibraryStatus kvr_swp_construct_PriorityQueue(kvr_swp_PriorityQueue* queue, kvr_swp_Env* env, uint32_t elementSize) {
  // The list's constructor assigns only the base part, so compare has to be set here.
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
  const Slots slots{queue};
  kvr_swp_PriorityQueue_siftUp(slots, queue->size - 1, ownIndex >= 0 ? slots.at(ownIndex) : element);
  return kOk;
}

LibraryStatus kvr_swp_PriorityQueue_pop(kvr_swp_PriorityQueue* queue) {
  if (queue->size == 0) return kErrorState;
  const int32_t last = queue->size - 1;
  const Slots slots{queue};
  // The last element refills the top, walking only the slots before its own, so its source stays
  // intact until resize drops it. With a single element it is copied onto itself, which does
  // nothing.
  kvr_swp_PriorityQueue_siftDown(slots, last, slots.at(last));
  return kvr_swp_ArrayList_resize(queue, last);
}
