// A growable array of elements of one size, held by value. A call that fails leaves it unchanged.
// An element's address holds until the size next changes. What the hooks return is ignored.
#pragma once

#include "collection/kvr_swp_element_type.h"
#include "core/kvr_swp_env.h"
#include "core/scope.h"

struct kvr_swp_ArrayList {
  kvr_swp_Env* env;
  void* storage;
  int32_t size;
  int32_t capacity;
  int32_t minimumCapacity;
  kvr_swp_ElementType element;
};

LibraryStatus kvr_swp_construct_ArrayList(kvr_swp_ArrayList* list, kvr_swp_Env* env, uint32_t elementSize);
LibraryStatus kvr_swp_destruct_ArrayList(kvr_swp_ArrayList* list);
KVR_LIFE_CYCLE(kvr_swp_, ArrayList);

LibraryStatus kvr_swp_ArrayList_setElementFunc(kvr_swp_ArrayList* list, void* context, kvr_swp_ConstructHook construct,
                                               kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy);

// Without a construct hook, new elements are not initialised. Shrinking never fails.
LibraryStatus kvr_swp_ArrayList_resize(kvr_swp_ArrayList* list, int32_t size);
// The element may be one of the list's own.
LibraryStatus kvr_swp_ArrayList_add(kvr_swp_ArrayList* list, const void* element);
LibraryStatus kvr_swp_ArrayList_insert(kvr_swp_ArrayList* list, int32_t index, const void* element);
LibraryStatus kvr_swp_ArrayList_erase(kvr_swp_ArrayList* list, int32_t index);
// The two lists must have the same element size, context and hooks.
LibraryStatus kvr_swp_ArrayList_copy(kvr_swp_ArrayList* list, const kvr_swp_ArrayList* source);

// Also releases the storage.
LibraryStatus kvr_swp_ArrayList_clear(kvr_swp_ArrayList* list);
inline constexpr auto kvr_swp_ArrayList_init = kvr_swp_ArrayList_clear;
inline constexpr auto kvr_swp_ArrayList_recycle = kvr_swp_ArrayList_clear;

// A list that knows its element type, for indexing and range-based loops. It is a kvr_swp_ArrayList.
template <class T>
struct kvr_swp_List : kvr_swp_ArrayList {
  T* begin() const { return static_cast<T*>(storage); }
  T* end() const { return begin() + size; }
  T& operator[](int32_t index) const { return begin()[index]; }
  T& back() const { return end()[-1]; }
};

template <class T>
LibraryStatus kvr_swp_construct_List(kvr_swp_List<T>* list, kvr_swp_Env* env) {
  return kvr_swp_construct_ArrayList(list, env, sizeof(T));  // NOLINT(bugprone-sizeof-expression): T may be a pointer.
}

template <class T>
struct LifeCycle<kvr_swp_List<T>> {
  static constexpr auto construct = kvr_swp_construct_List<T>;
  static constexpr auto destruct = kvr_swp_destruct_ArrayList;
};
