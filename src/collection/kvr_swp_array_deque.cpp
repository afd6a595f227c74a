/*
 * Keeps the elements in a ring addressed by two counters, which slot() folds into the storage once
 * they pass its end. Slots outside the span from head to tail are raw storage, so additions
 * construct there and removals destruct. An addition first calls makeRoom, which may move
 * everything through setCapacity, so element addresses don't survive growth. Construction
 * allocates nothing.
 */
#include "collection/kvr_swp_array_deque.h"

#include <algorithm>
#include <bit>

#include "core/kvr_swp_allocation.h"

namespace {

using Deque = kvr_swp_ArrayDeque;

constexpr int32_t kMinimumCapacity = 4;

int32_t countOf(const Deque* deque) { return static_cast<int32_t>(deque->tail - deque->head); }

// One subtraction is enough because a counter stays below twice the capacity: at capacity 4,
// counter 5 is slot 1.
std::byte* slot(const Deque* deque, uint32_t counter) {
  const uint32_t capacity = deque->capacity;
  return deque->element.at(deque->storage, counter < capacity ? counter : counter - capacity);
}

// Grows a full ring. An `element` that lies in it is pointed to its new place.
LibraryStatus makeRoom(Deque* deque, const void*& element) {
  if (countOf(deque) < deque->capacity) return kOk;
  // A full ring of 4 asks for bit_ceil(5), which is 8; the minimum takes over when that is larger.
  const uint32_t capacity = std::max<uint32_t>(deque->minimumCapacity, std::bit_ceil(uint32_t{1} + deque->capacity));
  if (capacity > INT32_MAX) return kErrorMemory;

  // The slot must be found before the old storage is freed. One below the head has wrapped, so its
  // counter is a capacity higher: in a ring of 4 with head 3, slot 1 is counter 5. Growth keeps
  // the head, so that counter still finds the element.
  const int32_t ownSlot = deque->element.indexIn(deque->storage, deque->capacity, element);
  const uint32_t ownCounter = ownSlot < static_cast<int32_t>(deque->head) ? ownSlot + deque->capacity : ownSlot;
  KVR_TRY(kvr_swp_ArrayDeque_setCapacity(deque, static_cast<int32_t>(capacity)));
  if (ownSlot >= 0) element = slot(deque, ownCounter);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_ArrayDeque(kvr_swp_ArrayDeque* deque, kvr_swp_Env* env, uint32_t elementSize) {
  *deque = {.env = env, .minimumCapacity = kMinimumCapacity, .element = {.size = elementSize, .context = env}};
  return kOk;
}

LibraryStatus kvr_swp_destruct_ArrayDeque(kvr_swp_ArrayDeque* deque) {
  kvr_swp_ArrayDeque_clear(deque);
  clearRecord(deque);
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_setElementFunc(kvr_swp_ArrayDeque* deque, void* context,
                                                kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                kvr_swp_CopyHook copy) {
  deque->element.setHooks(context, construct, destruct, copy);
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_addFirst(kvr_swp_ArrayDeque* deque, const void* element) {
  KVR_TRY(makeRoom(deque, element));
  // Raising both counters keeps the decrement from wrapping below zero: at capacity 4, head 0 and
  // tail 2 become 4 and 6, then the head drops to 3.
  if (deque->head == 0) {
    deque->head += deque->capacity;
    deque->tail += deque->capacity;
  }
  deque->element.constructCopy(slot(deque, --deque->head), element);
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_addLast(kvr_swp_ArrayDeque* deque, const void* element) {
  KVR_TRY(makeRoom(deque, element));
  deque->element.constructCopy(slot(deque, deque->tail++), element);
  return kOk;
}

void* kvr_swp_ArrayDeque_getFirst(const kvr_swp_ArrayDeque* deque) {
  return countOf(deque) > 0 ? slot(deque, deque->head) : nullptr;
}

void* kvr_swp_ArrayDeque_getLast(const kvr_swp_ArrayDeque* deque) {
  return countOf(deque) > 0 ? slot(deque, deque->tail - 1) : nullptr;
}

LibraryStatus kvr_swp_ArrayDeque_popFirst(kvr_swp_ArrayDeque* deque) {
  if (countOf(deque) == 0) return kErrorState;
  deque->element.destruct(slot(deque, deque->head++));
  // Lowering both counters keeps the count and brings the head back into range: at capacity 4,
  // head 4 and tail 5 become 0 and 1.
  if (deque->head == static_cast<uint32_t>(deque->capacity)) {
    deque->head -= deque->capacity;
    deque->tail -= deque->capacity;
  }
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_popLast(kvr_swp_ArrayDeque* deque) {
  if (countOf(deque) == 0) return kErrorState;
  deque->element.destruct(slot(deque, --deque->tail));
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_setCapacity(kvr_swp_ArrayDeque* deque, int32_t capacity) {
  const int32_t count = countOf(deque);
  if (capacity < std::max(count, 1)) return kErrorArgument;
  Deque moved = *deque;
  moved.storage = kvr_swp_allocate<std::byte>(deque->env, int64_t{capacity} * deque->element.size);
  if (!moved.storage) return kErrorMemory;
  moved.capacity = capacity;
  // The remainder matters when the ring shrinks: from capacity 8 to 4, head 5 with two elements
  // becomes head 1 and tail 3. It also needs a capacity of at least 1, even for an empty deque.
  moved.head = deque->head % capacity;
  moved.tail = moved.head + count;

  for (int32_t i = 0; i < count; ++i)
    deque->element.relocate(slot(&moved, moved.head + i), slot(deque, deque->head + i));
  kvr_swp_Heap2_free(deque->env, deque->storage);
  *deque = moved;
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_copy(kvr_swp_ArrayDeque* deque, const kvr_swp_ArrayDeque* source) {
  if (deque->element != source->element) return kErrorArgument;
  // The copy is built apart, so a failed allocation leaves the target as it was and a deque can be
  // copied to itself. With the source's capacity set beforehand, addLast never has to grow.
  Deque copy = {.env = deque->env, .minimumCapacity = source->minimumCapacity, .element = source->element};
  if (source->capacity > 0) KVR_TRY(kvr_swp_ArrayDeque_setCapacity(&copy, source->capacity));
  for (uint32_t i = source->head; i != source->tail; ++i) kvr_swp_ArrayDeque_addLast(&copy, slot(source, i));
  kvr_swp_ArrayDeque_clear(deque);
  *deque = copy;
  return kOk;
}

LibraryStatus kvr_swp_ArrayDeque_clear(kvr_swp_ArrayDeque* deque) {
  for (uint32_t i = deque->head; i != deque->tail; ++i) deque->element.destruct(slot(deque, i));
  kvr_swp_release(deque->env, deque->storage);
  deque->head = deque->tail = deque->capacity = 0;
  return kOk;
}
