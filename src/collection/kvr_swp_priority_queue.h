// kvr_swp_PriorityQueue: a binary max-heap of elements of one size. Without a compare hook an element's first int32
// is its priority. The seam search's paths depend on how ties are broken.
#pragma once

#include <bit>
#include <type_traits>

#include "collection/kvr_swp_array_list.h"
#include "core/precondition.h"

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
inline void* kvr_swp_PriorityQueue_front(const kvr_swp_PriorityQueue* queue) {
  KVR_EXPECTS(queue->size > 0);
  return queue->storage;
}
// kErrorState when the queue is empty.
LibraryStatus kvr_swp_PriorityQueue_pop(kvr_swp_PriorityQueue* queue);

inline constexpr auto kvr_swp_PriorityQueue_clear = kvr_swp_ArrayList_clear;
inline constexpr auto kvr_swp_PriorityQueue_init = kvr_swp_ArrayList_clear;
inline constexpr auto kvr_swp_PriorityQueue_recycle = kvr_swp_ArrayList_clear;

// The heap's two walks, which hold its rules for ties. Each finds the place of `element` and copies it there.
// `slots` has `at(index)`, `ranksAtLeast(a, b)` and `copy(to, from)`, all on addresses.

// From the free slot `hole` upwards. The element stays below an equal.
void kvr_swp_PriorityQueue_siftUp(auto slots, int32_t hole, const auto* element) {
  for (; hole > 0 && !slots.ranksAtLeast(slots.at((hole - 1) / 2), element); hole = (hole - 1) / 2) {
    slots.copy(slots.at(hole), slots.at((hole - 1) / 2));
  }
  slots.copy(slots.at(hole), element);
}

// From the top down through `size` slots. The element stays above an equal, and of equal children the right one rises.
// The hole sinks along the larger children to the bottom, and rises again as far as the element's place on that path,
// which an element from the end of the heap seldom leaves: about half the comparisons of a walk that stops early.
// A walk begun elsewhere starts at `hole`, a slot on that path that the larger children above have already left.
void kvr_swp_PriorityQueue_siftDown(auto slots, int64_t size, const auto* element, int64_t hole = 0) {
  for (int64_t child = 2 * hole + 1; child < size; hole = child, child = 2 * child + 1) {
    if (child + 1 < size) child += slots.ranksAtLeast(slots.at(child + 1), slots.at(child));
    slots.copy(slots.at(hole), slots.at(child));
  }
  for (; hole > 0 && slots.ranksAtLeast(element, slots.at((hole - 1) / 2)); hole = (hole - 1) / 2) {
    slots.copy(slots.at(hole), slots.at((hole - 1) / 2));
  }
  slots.copy(slots.at(hole), element);
}

// A queue without hooks that knows its element type, for hot loops. T's first field is its int32 `priority`. Elements
// leave in the same order as through the functions above, but the storage never shrinks.
template <class T>
class kvr_swp_PriorityQueueOf : public Scoped<kvr_swp_PriorityQueue> {
 public:
  explicit kvr_swp_PriorityQueueOf(kvr_swp_Env* heap) : Scoped(heap, sizeof(T)) {}

  LibraryStatus add(T value) {
    if (size == capacity) return addGrowing(value);
    kvr_swp_PriorityQueue_siftUp(slots(), size++, &value);
    return kOk;
  }

  // The queue must not be empty.
  T take() {
    KVR_EXPECTS(size > 0);
    const T top = *slots().at(0), last = *slots().at(--size);
    kvr_swp_PriorityQueue_siftDown(slots(), size, &last, sinkAhead());
    return top;
  }

 private:
  // Apart, so that only here does the value need an address: in add it can stay in a register, and is not stored in
  // halves and loaded whole, which the processor cannot forward.
  [[gnu::noinline]] LibraryStatus addGrowing(T value) { return kvr_swp_PriorityQueue_add(this, &value); }

  // The first levels of the sift's walk to the bottom, while all four children of the two candidates lie in the heap.
  // Those are loaded before the candidates are compared, and the larger's are picked with a mask, so that a level
  // waits for its compare and not for a load or a mispredicted branch. The walk makes the same choices as the sift's,
  // and goes on there from the hole that this returns.
  int64_t sinkAhead() {
    using Bits = uint64_t;
    static_assert(sizeof(T) == sizeof(Bits) && std::is_trivially_copyable_v<T>);
    const auto bitsAt = [first = static_cast<const T*>(storage)](int64_t index) {
      return std::bit_cast<Bits>(first[index]);
    };
    const auto priorityOf = [](Bits bits) { return std::bit_cast<T>(bits).priority; };
    const auto pick = [](bool second, Bits a, Bits b) {
      const Bits mask = Bits{0} - second;
      return (a & ~mask) | (b & mask);
    };
    int64_t hole = 0;
    if (size <= 6) return hole;
    Bits left = bitsAt(1), right = bitsAt(2);
    for (int64_t child = 1;;) {
      const Bits leftsLeft = bitsAt(2 * child + 1), leftsRight = bitsAt(2 * child + 2);
      const Bits rightsLeft = bitsAt(2 * child + 3), rightsRight = bitsAt(2 * child + 4);
      const bool rightRises = priorityOf(right) >= priorityOf(left);
      static_cast<T*>(storage)[hole] = std::bit_cast<T>(pick(rightRises, left, right));
      hole = child + rightRises;
      child = 2 * hole + 1;
      if (2 * child + 4 >= size) return hole;
      left = pick(rightRises, leftsLeft, rightsLeft);
      right = pick(rightRises, leftsRight, rightsRight);
    }
  }

  struct Slots {
    T* first;

    T* at(int64_t index) const { return first + index; }
    static bool ranksAtLeast(const T* a, const T* b) { return a->priority >= b->priority; }
    static void copy(T* to, const T* from) { *to = *from; }
  };

  Slots slots() const { return {static_cast<T*>(storage)}; }
};
