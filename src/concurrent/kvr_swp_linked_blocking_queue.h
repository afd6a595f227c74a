// A bounded first-in-first-out queue of pointers that are not null, for any number of producers and consumers.
// Each end has its own lock, and the two are never held together. Nothing is allocated after init.
#pragma once

#include "concurrent/kvr_swp_atomic_int32.h"
#include "concurrent/locks/kvr_swp_condition.h"

struct kvr_swp_LinkedBlockingQueue {
  struct End {
    kvr_swp_Lock lock;
    kvr_swp_Condition ready;  // There is room, or there is an item.
    int32_t index;
  };

  kvr_swp_Env* env;
  int32_t capacity;
  void** ring;
  kvr_swp_AtomicInt32 count;
  End putEnd, takeEnd;
};

// Heap bytes, with room for the blocks' headers.
constexpr uint32_t kvr_swp_LinkedBlockingQueue_getBufferSize(uint32_t capacity) {
  return 2 * (kvr_swp_Lock_getBufferSize(kvr_swp_kReentrantLock) + kvr_swp_Condition_getBufferSize()) +
         (capacity + 2) * 16;
}

// Init, recycle and destruct give kErrorState, and change nothing, while the queue holds items.
LibraryStatus kvr_swp_construct_LinkedBlockingQueue(kvr_swp_LinkedBlockingQueue* queue, kvr_swp_Env* env);
LibraryStatus kvr_swp_LinkedBlockingQueue_init(kvr_swp_LinkedBlockingQueue* queue, int32_t capacity);
LibraryStatus kvr_swp_LinkedBlockingQueue_recycle(kvr_swp_LinkedBlockingQueue* queue);
LibraryStatus kvr_swp_destruct_LinkedBlockingQueue(kvr_swp_LinkedBlockingQueue* queue);
KVR_LIFE_CYCLE(kvr_swp_, LinkedBlockingQueue);

// -1 for a null queue.
int32_t kvr_swp_LinkedBlockingQueue_getCapacity(const kvr_swp_LinkedBlockingQueue* queue);
int32_t kvr_swp_LinkedBlockingQueue_size(const kvr_swp_LinkedBlockingQueue* queue);

// Whether the item was queued. Put waits for room, offer does not, and offerMillis does for a while.
bool kvr_swp_LinkedBlockingQueue_put(kvr_swp_LinkedBlockingQueue* queue, void* item);
bool kvr_swp_LinkedBlockingQueue_offer(kvr_swp_LinkedBlockingQueue* queue, void* item);
bool kvr_swp_LinkedBlockingQueue_offerMillis(kvr_swp_LinkedBlockingQueue* queue, void* item, int32_t milliseconds);

// The oldest item, or null. Take waits for one, poll does not, and pollMillis does for a while.
void* kvr_swp_LinkedBlockingQueue_take(kvr_swp_LinkedBlockingQueue* queue);
void* kvr_swp_LinkedBlockingQueue_poll(kvr_swp_LinkedBlockingQueue* queue);
void* kvr_swp_LinkedBlockingQueue_pollMillis(kvr_swp_LinkedBlockingQueue* queue, int32_t milliseconds);
