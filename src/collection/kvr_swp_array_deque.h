// A double-ended queue in a ring that only grows until it is cleared. A failed addition leaves it unchanged.
#pragma once

#include "collection/kvr_swp_element_type.h"
#include "core/kvr_swp_env.h"
#include "core/scope.h"

struct kvr_swp_ArrayDeque {
  kvr_swp_Env* env;
  void* storage;
  uint32_t head;  // Below the capacity.
  uint32_t tail;  // One past the last element, counted on from the head: equal to it when the deque is empty.
  int32_t capacity;
  int32_t minimumCapacity;
  kvr_swp_ElementType element;
};

LibraryStatus kvr_swp_construct_ArrayDeque(kvr_swp_ArrayDeque* deque, kvr_swp_Env* env, uint32_t elementSize);
LibraryStatus kvr_swp_destruct_ArrayDeque(kvr_swp_ArrayDeque* deque);
KVR_LIFE_CYCLE(kvr_swp_, ArrayDeque);

LibraryStatus kvr_swp_ArrayDeque_setElementFunc(kvr_swp_ArrayDeque* deque, void* context,
                                                kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                kvr_swp_CopyHook copy);

// The element may be one of the deque's own.
LibraryStatus kvr_swp_ArrayDeque_addFirst(kvr_swp_ArrayDeque* deque, const void* element);
LibraryStatus kvr_swp_ArrayDeque_addLast(kvr_swp_ArrayDeque* deque, const void* element);
// Null when the deque is empty.
void* kvr_swp_ArrayDeque_getFirst(const kvr_swp_ArrayDeque* deque);
void* kvr_swp_ArrayDeque_getLast(const kvr_swp_ArrayDeque* deque);
// kErrorState when the deque is empty.
LibraryStatus kvr_swp_ArrayDeque_popFirst(kvr_swp_ArrayDeque* deque);
LibraryStatus kvr_swp_ArrayDeque_popLast(kvr_swp_ArrayDeque* deque);

// The capacity must hold the present elements.
LibraryStatus kvr_swp_ArrayDeque_setCapacity(kvr_swp_ArrayDeque* deque, int32_t capacity);
// The two deques must have the same element size, context and hooks.
LibraryStatus kvr_swp_ArrayDeque_copy(kvr_swp_ArrayDeque* deque, const kvr_swp_ArrayDeque* source);

// Also releases the storage.
LibraryStatus kvr_swp_ArrayDeque_clear(kvr_swp_ArrayDeque* deque);
inline constexpr auto kvr_swp_ArrayDeque_init = kvr_swp_ArrayDeque_clear;
inline constexpr auto kvr_swp_ArrayDeque_recycle = kvr_swp_ArrayDeque_clear;
