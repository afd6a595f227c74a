// kvr_swp_PriorityQueue: a binary max-heap of elements of one size. Without a compare hook an element's first int32
// is its priority. The seam search's paths depend on how ties are broken.
#pragma once

#include <algorithm>
#include <bit>
#include <type_traits>

#include "collection/kvr_swp_array_list.h"
#include "core/kvr_swp_allocation.h"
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

// A queue without hooks that knows its element type, for hot loops. T is eight bytes, and its first field is its int32
// `priority`, above kNoPriority. Elements leave in the same order as through the functions above. The slots past the
// heap, as many again and three more, hold elements of no priority, which never outrank one in the heap: the walk down
// reads them in place of bounds checks.
template <class T>
class kvr_swp_PriorityQueueOf {
  static_assert(sizeof(T) == sizeof(uint64_t) && std::is_trivially_copyable_v<T>);

 public:
  static constexpr int32_t kNoPriority = INT32_MIN;

  explicit kvr_swp_PriorityQueueOf(kvr_swp_Env* env) : env_(env) {}
  ~kvr_swp_PriorityQueueOf() { kvr_swp_Heap2_free(env_, slots_); }
  kvr_swp_PriorityQueueOf(const kvr_swp_PriorityQueueOf&) = delete;
  kvr_swp_PriorityQueueOf& operator=(const kvr_swp_PriorityQueueOf&) = delete;

  int32_t size() const { return static_cast<int32_t>(size_); }

  // Room for `count` more elements, which addReserved needs.
  LibraryStatus reserve(int32_t count) {
    if (2 * (size_ + count) + 3 <= capacity_) return kOk;
    const int64_t capacity =
        std::max<int64_t>(kLeastCapacity, std::bit_ceil(static_cast<uint64_t>(2 * (size_ + count) + 3)));
    T* const slots = moved(env_, slots_, size_, capacity);
    if (!slots) return kErrorMemory;
    slots_ = slots;
    capacity_ = capacity;
    return kOk;
  }

  LibraryStatus add(T value) {
    KVR_TRY(reserve(1));
    addReserved(value);
    return kOk;
  }

  // An element of no priority is left out, with no branch on whether it is.
  void addReserved(T value) {
    const int64_t hole = size_;
    size_ += value.priority != kNoPriority;
    kvr_swp_PriorityQueue_siftUp(Slots{slots_}, hole, &value);
  }

  // The queue must not be empty.
  T take() {
    KVR_EXPECTS(size_ > 0);
    const T top = slots_[0], last = slots_[--size_];
    slots_[size_] = none();
    if (size_ == 0) return top;
    int64_t hole = sink();
    // The first two levels of the way up, with selects: the element seldom rises further, and often not at all.
    if (hole >= 3) {
      const int64_t parent = (hole - 1) / 2, grandparent = (parent - 1) / 2;
      const T above = slots_[parent], twoAbove = slots_[grandparent];
      const bool rises = last.priority >= above.priority, risesTwice = last.priority >= twoAbove.priority;
      slots_[hole] = select(rises, above, last);
      if (!risesTwice) {
        slots_[parent] = select(rises, last, above);
        return top;
      }
      slots_[parent] = twoAbove;
      hole = grandparent;
    }
    for (; hole > 0 && last.priority >= slots_[(hole - 1) / 2].priority; hole = (hole - 1) / 2) {
      slots_[hole] = slots_[(hole - 1) / 2];
    }
    slots_[hole] = last;
    return top;
  }

 private:
  using Bits = uint64_t;
  static constexpr int64_t kLeastCapacity = 64;

  // `chosen ? a : b` with a mask, where a compiler would branch.
  static Bits select(bool chosen, Bits a, Bits b) { return b ^ ((a ^ b) & (Bits{0} - chosen)); }
  static T select(bool chosen, T a, T b) {
    return std::bit_cast<T>(select(chosen, std::bit_cast<Bits>(a), std::bit_cast<Bits>(b)));
  }

  static T none() {
    T element{};
    element.priority = kNoPriority;
    return element;
  }

  // The slots in new storage, or null without memory. Apart and on values, so that the queue's own fields can stay in
  // registers in a hot loop.
  [[gnu::noinline]] static T* moved(kvr_swp_Env* env, T* slots, int64_t size, int64_t capacity) {
    T* const moved = kvr_swp_allocate<T>(env, capacity);
    if (!moved) return nullptr;
    std::copy_n(slots, size, moved);
    std::fill(moved + size, moved + capacity, none());
    kvr_swp_Heap2_free(env, slots);
    return moved;
  }

  // Moves the hole from the top to the bottom along the larger children, and returns it. Each level loads the four
  // children of the two candidates before it compares them, so that it waits for the compare and not for a load. Apart,
  // so that its registers suffice and the two picks of the next candidates become conditional moves.
  [[gnu::noinline]] int64_t sink() {
    const auto bitsAt = [this](int64_t index) { return std::bit_cast<Bits>(slots_[index]); };
    const auto priorityOf = [](Bits bits) { return std::bit_cast<T>(bits).priority; };
    int64_t hole = 0;
    if (size_ < 2) return hole;
    Bits left = bitsAt(1), right = bitsAt(2);
    for (int64_t child = 1;;) {
      const Bits leftsLeft = bitsAt(2 * child + 1), leftsRight = bitsAt(2 * child + 2);
      const Bits rightsLeft = bitsAt(2 * child + 3), rightsRight = bitsAt(2 * child + 4);
      const bool rightRises = priorityOf(right) >= priorityOf(left);
      slots_[hole] = std::bit_cast<T>(select(rightRises, right, left));
      hole = child + rightRises;
      child = 2 * hole + 1;
      if (child >= size_) return hole;
      left = rightRises ? rightsLeft : leftsLeft;
      right = rightRises ? rightsRight : leftsRight;
    }
  }

  struct Slots {
    T* first;

    T* at(int64_t index) const { return first + index; }
    static bool ranksAtLeast(const T* a, const T* b) { return a->priority >= b->priority; }
    static void copy(T* to, const T* from) { *to = *from; }
  };

  kvr_swp_Env* env_;
  T* slots_ = nullptr;
  int64_t size_ = 0, capacity_ = 0;
};
