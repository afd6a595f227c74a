// An ordered map of keys to values, each of one size and aligned to 8 bytes.
// Even a lookup writes to the record, so only one thread at a time may use a map, and it must not be moved.
#pragma once

#include "collection/kvr_swp_red_black_tree.h"

struct kvr_swp_TreeMap : kvr_swp_RedBlackTree {
  kvr_swp_ElementType key;
  kvr_swp_CompareHook compareKeys;
  kvr_swp_ElementType value;
  void* probe;  // An entry's worth of storage in which a lookup or an insertion is put together.
};

struct kvr_swp_TreeMapIterator : kvr_swp_RedBlackTreeIterator {};

LibraryStatus kvr_swp_construct_TreeMap(kvr_swp_TreeMap* map, kvr_swp_Env* env, uint32_t keySize, uint32_t valueSize);
// Optional: the first use does it too.
LibraryStatus kvr_swp_TreeMap_init(kvr_swp_TreeMap* map);
LibraryStatus kvr_swp_TreeMap_recycle(kvr_swp_TreeMap* map);
LibraryStatus kvr_swp_destruct_TreeMap(kvr_swp_TreeMap* map);
KVR_LIFE_CYCLE(kvr_swp_, TreeMap);

LibraryStatus kvr_swp_TreeMap_setKeyFunc(kvr_swp_TreeMap* map, void* context, kvr_swp_ConstructHook construct,
                                         kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy,
                                         kvr_swp_CompareHook compare);
LibraryStatus kvr_swp_TreeMap_setValueFunc(kvr_swp_TreeMap* map, void* context, kvr_swp_ConstructHook construct,
                                           kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy);

// Replaces the entry of an equal key in place.
LibraryStatus kvr_swp_TreeMap_put(kvr_swp_TreeMap* map, const void* key, const void* value);
// The value inside the map, or null.
void* kvr_swp_TreeMap_get(kvr_swp_TreeMap* map, const void* key);
// kErrorArgument when there is no such key.
LibraryStatus kvr_swp_TreeMap_remove(kvr_swp_TreeMap* map, const void* key);
inline constexpr auto kvr_swp_TreeMap_clear = kvr_swp_RedBlackTree_clear;
// The two maps must have the same key and value sizes.
LibraryStatus kvr_swp_TreeMap_copy(kvr_swp_TreeMap* map, const kvr_swp_TreeMap* source);

// Walks in ascending order of the keys.
inline constexpr auto kvr_swp_TreeMap_iterator = kvr_swp_RedBlackTree_iterator;
inline constexpr auto kvr_swp_TreeMapIterator_hasNext = kvr_swp_RedBlackTreeIterator_hasNext;
// kErrorState and two nulls at the end.
LibraryStatus kvr_swp_TreeMapIterator_next(kvr_swp_TreeMapIterator* iterator, void** key, void** value);

// Calls `visit(const Key&, Value&)` for each entry, in order.
template <class Key, class Value, class Visit>
void forEachEntry(const kvr_swp_TreeMap& map, Visit visit) {
  kvr_swp_TreeMapIterator iterator;
  kvr_swp_TreeMap_iterator(&map, &iterator);
  for (void *key, *value; kvr_swp_TreeMapIterator_next(&iterator, &key, &value) == kOk;) {
    visit(*static_cast<const Key*>(key), *static_cast<Value*>(value));
  }
}
