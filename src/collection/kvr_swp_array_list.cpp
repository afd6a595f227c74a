/*
 * Keeps the slots below size constructed and those above it raw, with resize as the one place
 * where the size grows. Insert and erase shift values between constructed slots by assignment and
 * leave the storage and the end slot to resize. Storage is replaced in fitStorage both when it is
 * too small and when it is far too large, so even an erase can move the elements.
 */
#include "collection/kvr_swp_array_list.h"

#include <algorithm>
#include <bit>

#include "core/kvr_swp_allocation.h"

namespace {

using List = kvr_swp_ArrayList;

constexpr int32_t kMinimumCapacity = 4;
// The storage shrinks once it is more than this many times too large.
constexpr int64_t kSlack = 4;

std::byte* slot(const List* list, int32_t index) { return list->element.at(list->storage, index); }

// A size above the present one changes nothing: the loop doesn't run and the minimum keeps the old
// size.
void truncate(List* list, int32_t size) {
  if (list->element.destructHook) {
    for (int32_t i = size; i < list->size; ++i) list->element.destruct(slot(list, i));
  }
  list->size = std::min(list->size, size);
}

// Moves the elements into storage that suits a list of `size`.
LibraryStatus fitStorage(List* list, int32_t size) {
  // The added one leaves a spare slot even at a power of two: size 7 gives 8, but size 8 gives 16.
  const int64_t capacity = std::max<int64_t>(list->minimumCapacity, std::bit_ceil(uint32_t{1} + size));
  if (capacity == list->capacity) return kOk;
  void* storage =
      capacity <= INT32_MAX ? kvr_swp_allocate<std::byte>(list->env, capacity * list->element.size) : nullptr;
  if (!storage) return kErrorMemory;

  // Elements with any hook are moved one by one, since they may not survive a byte copy. Plain
  // ones go in one block, skipped for an empty list, whose storage may be null.
  if (!list->element.isPlain()) {
    for (int32_t i = 0; i < list->size; ++i) list->element.relocate(list->element.at(storage, i), slot(list, i));
  } else if (list->size > 0) {
    std::memcpy(storage, list->storage, slot(list, list->size) - slot(list, 0));
  }
  kvr_swp_Heap2_free(list->env, list->storage);
  list->storage = storage;
  list->capacity = static_cast<int32_t>(capacity);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_ArrayList(kvr_swp_ArrayList* list, kvr_swp_Env* env, uint32_t elementSize) {
  *list = {.env = env, .minimumCapacity = kMinimumCapacity, .element = {.size = elementSize, .context = env}};
  return kOk;
}

LibraryStatus kvr_swp_destruct_ArrayList(kvr_swp_ArrayList* list) {
  kvr_swp_ArrayList_clear(list);
  clearRecord(list);
  return kOk;
}

LibraryStatus kvr_swp_ArrayList_setElementFunc(kvr_swp_ArrayList* list, void* context, kvr_swp_ConstructHook construct,
                                               kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy) {
  list->element.setHooks(context, construct, destruct, copy);
  return kOk;
}

LibraryStatus kvr_swp_ArrayList_resize(kvr_swp_ArrayList* list, int32_t size) {
  if (size < 0) return kErrorArgument;
  // Surplus elements must go first, because fitStorage moves all that remain and the smaller
  // storage might not hold them. When growing, this does nothing, so a failed allocation leaves
  // the list as it was.
  truncate(list, size);
  if (size > list->capacity) {
    KVR_TRY(fitStorage(list, size));
  } else if (list->capacity > kSlack * size) {
    fitStorage(list, size);  // Without memory the large storage stays.
  }
  if (list->element.constructHook) {
    for (int32_t i = list->size; i < size; ++i) list->element.construct(slot(list, i));
  }
  list->size = size;
  return kOk;
}

LibraryStatus kvr_swp_ArrayList_add(kvr_swp_ArrayList* list, const void* element) {
  return kvr_swp_ArrayList_insert(list, list->size, element);
}

LibraryStatus kvr_swp_ArrayList_insert(kvr_swp_ArrayList* list, int32_t index, const void* element) {
  if (index < 0 || index > list->size) return kErrorArgument;
  // The index is taken before resize, which may free the storage that element points into.
  const int32_t ownIndex = list->element.indexIn(list->storage, list->size, element);
  KVR_TRY(kvr_swp_ArrayList_resize(list, list->size + 1));
  // Going from the end down, each value is copied before its slot is overwritten.
  for (int32_t i = list->size - 1; i > index; --i) list->element.copy(slot(list, i), slot(list, i - 1));
  // The shift moved elements from index onwards up by one: when inserting at 1, own element 2 is
  // now at 3, while element 0 stayed.
  if (ownIndex >= 0) element = slot(list, ownIndex < index ? ownIndex : ownIndex + 1);
  list->element.copy(slot(list, index), element);
  return kOk;
}

LibraryStatus kvr_swp_ArrayList_erase(kvr_swp_ArrayList* list, int32_t index) {
  if (index < 0 || index >= list->size) return kErrorArgument;
  // The last slot is left as a duplicate, which resize then destructs.
  for (int32_t i = index + 1; i < list->size; ++i) list->element.copy(slot(list, i - 1), slot(list, i));
  return kvr_swp_ArrayList_resize(list, list->size - 1);
}

LibraryStatus kvr_swp_ArrayList_copy(kvr_swp_ArrayList* list, const kvr_swp_ArrayList* source) {
  if (list->element != source->element) return kErrorArgument;
  list->minimumCapacity = source->minimumCapacity;
  // Afterwards all slots below the new size are constructed, as a copy hook requires.
  KVR_TRY(kvr_swp_ArrayList_resize(list, source->size));
  for (int32_t i = 0; i < list->size; ++i) list->element.copy(slot(list, i), slot(source, i));
  return kOk;
}

LibraryStatus kvr_swp_ArrayList_clear(kvr_swp_ArrayList* list) {
  truncate(list, 0);
  kvr_swp_release(list->env, list->storage);
  list->capacity = 0;
  return kOk;
}
