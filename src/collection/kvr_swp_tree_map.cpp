// An entry is the tree's element: the owning map, through which the adapters find the hooks, then the key and the
// value.
#include "collection/kvr_swp_tree_map.h"

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"

namespace {

using Map = kvr_swp_TreeMap;

constexpr uint32_t kKeyOffset = sizeof(void*);

uint32_t valueOffset(uint32_t keySize) { return kKeyOffset + roundUp(keySize, 8); }

const Map* ownerOf(const void* entry) { return *static_cast<const Map* const*>(entry); }
void setOwner(void* entry, const Map* owner) { *static_cast<const Map**>(entry) = owner; }
void* fieldOf(const void* entry, uint32_t offset) { return static_cast<std::byte*>(const_cast<void*>(entry)) + offset; }
void* keyOf(const void* entry) { return fieldOf(entry, kKeyOffset); }
void* valueOf(const void* entry) { return fieldOf(entry, valueOffset(ownerOf(entry)->key.size)); }

LibraryStatus kvr_swp_TreeMap_constructElement(void* entry, void* owner) {
  setOwner(entry, static_cast<Map*>(owner));
  return ownerOf(entry)->key.construct(keyOf(entry)) | ownerOf(entry)->value.construct(valueOf(entry));
}

LibraryStatus kvr_swp_TreeMap_destructElement(void* entry) {
  return ownerOf(entry)->key.destruct(keyOf(entry)) | ownerOf(entry)->value.destruct(valueOf(entry));
}

LibraryStatus kvr_swp_TreeMap_copyElement(void* entry, const void* source) {
  const Map* map = ownerOf(entry);
  return map->key.copy(keyOf(entry), keyOf(source)) | map->value.copy(valueOf(entry), valueOf(source));
}

int32_t kvr_swp_TreeMap_compareElement(const void* a, const void* b) {
  const kvr_swp_CompareHook compare = ownerOf(a)->compareKeys;
  return (compare ? compare : kvr_swp_RedBlackTree_compareFirstWords)(keyOf(a), keyOf(b));
}

// Runs `action` while the probe holds the key.
template <class Action>
LibraryStatus withProbe(Map* map, const void* key, Action action) {
  KVR_TRY(kvr_swp_TreeMap_init(map));
  setOwner(map->probe, map);
  const ScopeExit destructKey([&] { map->key.destruct(keyOf(map->probe)); });
  KVR_TRY(map->key.constructCopy(keyOf(map->probe), key));
  return action();
}

}  // namespace

LibraryStatus kvr_swp_construct_TreeMap(kvr_swp_TreeMap* map, kvr_swp_Env* env, uint32_t keySize, uint32_t valueSize) {
  clearRecord(map);
  map->key = {.size = keySize, .context = env};
  map->value = {.size = valueSize, .context = env};
  kvr_swp_construct_RedBlackTree(map, env, valueOffset(keySize) + valueSize);
  return kvr_swp_RedBlackTree_setElementFunc(map, map, kvr_swp_TreeMap_constructElement,
                                             kvr_swp_TreeMap_destructElement, kvr_swp_TreeMap_copyElement,
                                             kvr_swp_TreeMap_compareElement);
}

LibraryStatus kvr_swp_TreeMap_init(kvr_swp_TreeMap* map) {
  if (!map->probe) map->probe = kvr_swp_allocate<std::byte>(map->env, map->element.size);
  return map->probe ? kOk : kErrorMemory;
}

LibraryStatus kvr_swp_TreeMap_recycle(kvr_swp_TreeMap* map) {
  const LibraryStatus status = kvr_swp_TreeMap_clear(map);
  kvr_swp_release(map->env, map->probe);
  return status;
}

LibraryStatus kvr_swp_destruct_TreeMap(kvr_swp_TreeMap* map) {
  const LibraryStatus status = kvr_swp_TreeMap_recycle(map);
  clearRecord(map);
  return status;
}

LibraryStatus kvr_swp_TreeMap_setKeyFunc(kvr_swp_TreeMap* map, void* context, kvr_swp_ConstructHook construct,
                                         kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy,
                                         kvr_swp_CompareHook compare) {
  map->key.setHooks(context, construct, destruct, copy);
  map->compareKeys = compare;
  return kOk;
}

LibraryStatus kvr_swp_TreeMap_setValueFunc(kvr_swp_TreeMap* map, void* context, kvr_swp_ConstructHook construct,
                                           kvr_swp_DestructHook destruct, kvr_swp_CopyHook copy) {
  map->value.setHooks(context, construct, destruct, copy);
  return kOk;
}

LibraryStatus kvr_swp_TreeMap_put(kvr_swp_TreeMap* map, const void* key, const void* value) {
  return withProbe(map, key, [&] {
    const ScopeExit destructValue([&] { map->value.destruct(valueOf(map->probe)); });
    KVR_TRY(map->value.constructCopy(valueOf(map->probe), value));
    return kvr_swp_RedBlackTree_insert(map, map->probe, true);
  });
}

void* kvr_swp_TreeMap_get(kvr_swp_TreeMap* map, const void* key) {
  void* entry = nullptr;
  withProbe(map, key, [&] {
    entry = kvr_swp_RedBlackTree_get(map, map->probe);
    return kOk;
  });
  return entry ? valueOf(entry) : nullptr;
}

LibraryStatus kvr_swp_TreeMap_remove(kvr_swp_TreeMap* map, const void* key) {
  return withProbe(map, key, [&] { return kvr_swp_RedBlackTree_delete(map, map->probe); });
}

LibraryStatus kvr_swp_TreeMap_copy(kvr_swp_TreeMap* map, const kvr_swp_TreeMap* source) {
  if (map == source) return kOk;
  if (map->key.size != source->key.size || map->value.size != source->value.size) return kErrorArgument;
  const LibraryStatus status = kvr_swp_TreeMap_clear(map);
  map->key = source->key;
  map->compareKeys = source->compareKeys;
  map->value = source->value;

  // The copied entries must name this map as their owner.
  kvr_swp_RedBlackTree entries = *source;
  entries.element.context = map;
  return status | kvr_swp_RedBlackTree_copy(map, &entries);
}

LibraryStatus kvr_swp_TreeMapIterator_next(kvr_swp_TreeMapIterator* iterator, void** key, void** value) {
  kvr_swp_RedBlackTreeNode* node = kvr_swp_RedBlackTreeIterator_next(iterator);
  *key = node ? keyOf(node->element()) : nullptr;
  *value = node ? valueOf(node->element()) : nullptr;
  return node ? kOk : kErrorState;
}
