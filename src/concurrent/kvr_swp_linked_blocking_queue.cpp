#include "concurrent/kvr_swp_linked_blocking_queue.h"

#include <optional>

#include "core/kvr_swp_allocation.h"

namespace {

using Queue = kvr_swp_LinkedBlockingQueue;
using Patience = std::optional<int32_t>;  // Milliseconds.

constexpr Patience kForever;

bool await(Queue::End& end, Patience patience) {
  if (!patience) return kvr_swp_Condition_await(&end.ready) == kOk;
  return *patience > 0 && kvr_swp_Condition_awaitMillis(&end.ready, *patience) == kOk;
}

// Putting and taking mirror each other: wait while the count blocks this end, use the end's slot and step the count,
// then wake whoever can go on because of it.
template <class UseSlot>
bool passEnd(Queue* queue, bool putting, Patience patience, UseSlot useSlot) {
  if (!queue || queue->capacity == 0) return false;
  Queue::End& end = putting ? queue->putEnd : queue->takeEnd;
  Queue::End& otherEnd = putting ? queue->takeEnd : queue->putEnd;
  const int32_t blocking = putting ? queue->capacity : 0;
  const int32_t step = putting ? 1 : -1;

  int32_t countBefore;
  {
    const kvr_swp_LockGuard guard(&end.lock);
    while (queue->count == blocking) {
      if (!await(end, patience)) return false;
    }
    useSlot(queue->ring[end.index]);
    end.index = (end.index + 1) % queue->capacity;
    countBefore = kvr_swp_AtomicInt32_getAndAdd(&queue->count, step);
    if (countBefore + step != blocking) kvr_swp_Condition_signal(&end.ready);
  }
  if (countBefore == queue->capacity - blocking) {
    const kvr_swp_LockGuard guard(&otherEnd.lock);
    kvr_swp_Condition_signal(&otherEnd.ready);
  }
  return true;
}

bool put(Queue* queue, void* item, Patience patience) {
  return item && passEnd(queue, true, patience, [&](void*& slot) { slot = item; });
}

void* take(Queue* queue, Patience patience) {
  void* item = nullptr;
  passEnd(queue, false, patience, [&](void* slot) { item = slot; });
  return item;
}

}  // namespace

LibraryStatus kvr_swp_construct_LinkedBlockingQueue(kvr_swp_LinkedBlockingQueue* queue, kvr_swp_Env* env) {
  clearRecord(queue);
  queue->env = env;
  for (Queue::End* end : {&queue->putEnd, &queue->takeEnd}) {
    kvr_swp_construct_Lock(&end->lock, env);
    kvr_swp_construct_Condition(&end->ready, env);
  }
  return kOk;
}

LibraryStatus kvr_swp_LinkedBlockingQueue_init(kvr_swp_LinkedBlockingQueue* queue, int32_t capacity) {
  if (capacity < 1) return kErrorArgument;
  KVR_TRY(kvr_swp_LinkedBlockingQueue_recycle(queue));
  for (Queue::End* end : {&queue->putEnd, &queue->takeEnd}) {
    KVR_TRY(kvr_swp_Lock_init(&end->lock, kvr_swp_kReentrantLock));
    KVR_TRY(kvr_swp_Condition_init(&end->ready, &end->lock));
  }
  queue->ring = kvr_swp_allocate<void*>(queue->env, capacity);
  if (!queue->ring) return kErrorMemory;
  queue->capacity = capacity;
  return kOk;
}

LibraryStatus kvr_swp_LinkedBlockingQueue_recycle(kvr_swp_LinkedBlockingQueue* queue) {
  if (!queue) return kErrorArgument;
  if (queue->count != 0) return kErrorState;
  KVR_TRY(kvr_swp_release(queue->env, queue->ring));
  for (Queue::End* end : {&queue->putEnd, &queue->takeEnd}) {
    KVR_TRY(kvr_swp_destruct_Condition(&end->ready));
    KVR_TRY(kvr_swp_destruct_Lock(&end->lock));
  }
  return kvr_swp_construct_LinkedBlockingQueue(queue, queue->env);
}

LibraryStatus kvr_swp_destruct_LinkedBlockingQueue(kvr_swp_LinkedBlockingQueue* queue) {
  KVR_TRY(kvr_swp_LinkedBlockingQueue_recycle(queue));
  clearRecord(queue);
  return kOk;
}

int32_t kvr_swp_LinkedBlockingQueue_getCapacity(const kvr_swp_LinkedBlockingQueue* queue) {
  return queue ? queue->capacity : -1;
}

int32_t kvr_swp_LinkedBlockingQueue_size(const kvr_swp_LinkedBlockingQueue* queue) {
  return queue ? queue->count.load() : -1;
}

bool kvr_swp_LinkedBlockingQueue_put(kvr_swp_LinkedBlockingQueue* queue, void* item) {
  return put(queue, item, kForever);
}

bool kvr_swp_LinkedBlockingQueue_offer(kvr_swp_LinkedBlockingQueue* queue, void* item) { return put(queue, item, 0); }

bool kvr_swp_LinkedBlockingQueue_offerMillis(kvr_swp_LinkedBlockingQueue* queue, void* item, int32_t milliseconds) {
  return put(queue, item, milliseconds);
}

void* kvr_swp_LinkedBlockingQueue_take(kvr_swp_LinkedBlockingQueue* queue) { return take(queue, kForever); }

void* kvr_swp_LinkedBlockingQueue_poll(kvr_swp_LinkedBlockingQueue* queue) { return take(queue, 0); }

void* kvr_swp_LinkedBlockingQueue_pollMillis(kvr_swp_LinkedBlockingQueue* queue, int32_t milliseconds) {
  return take(queue, milliseconds);
}
