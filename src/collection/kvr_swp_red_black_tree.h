// A balanced search tree of elements of one size, each in a node of its own. The hooks' statuses are passed on.
// Deleting an element may move one other element, its predecessor; no other call moves any.
#pragma once

#include "collection/kvr_swp_element_type.h"
#include "core/kvr_swp_env.h"
#include "core/scope.h"

// The element follows the node, aligned as the heap aligns.
struct alignas(16) kvr_swp_RedBlackTreeNode {
  kvr_swp_RedBlackTreeNode* parent;
  kvr_swp_RedBlackTreeNode* children[2];  // Left, right.
  bool red;

  void* element() { return this + 1; }
};

struct kvr_swp_RedBlackTree {
  kvr_swp_Env* env;
  int32_t count;
  kvr_swp_RedBlackTreeNode* root;
  kvr_swp_ElementType element;
  kvr_swp_CompareHook compare;
};

struct kvr_swp_RedBlackTreeIterator {
  const kvr_swp_RedBlackTree* tree;
  kvr_swp_RedBlackTreeNode* next;
};

// The order without a compare hook: by the first 32-bit words, as signed numbers.
int32_t kvr_swp_RedBlackTree_compareFirstWords(const void* a, const void* b);

LibraryStatus kvr_swp_construct_RedBlackTree(kvr_swp_RedBlackTree* tree, kvr_swp_Env* env, uint32_t elementSize);
LibraryStatus kvr_swp_RedBlackTree_clear(kvr_swp_RedBlackTree* tree);
inline constexpr auto kvr_swp_RedBlackTree_init = kvr_swp_RedBlackTree_clear;
inline constexpr auto kvr_swp_RedBlackTree_recycle = kvr_swp_RedBlackTree_clear;
inline constexpr auto kvr_swp_destruct_RedBlackTree = kvr_swp_RedBlackTree_clear;
KVR_LIFE_CYCLE(kvr_swp_, RedBlackTree);

LibraryStatus kvr_swp_RedBlackTree_setElementFunc(kvr_swp_RedBlackTree* tree, void* context,
                                                  kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                  kvr_swp_CopyHook copy, kvr_swp_CompareHook compare);

// The element that equals the probe, or null.
void* kvr_swp_RedBlackTree_get(const kvr_swp_RedBlackTree* tree, const void* probe);
// An equal element that is already there is kept, unless `replace` is set.
LibraryStatus kvr_swp_RedBlackTree_insert(kvr_swp_RedBlackTree* tree, const void* element, bool replace);
// kErrorArgument when no element equals the probe.
LibraryStatus kvr_swp_RedBlackTree_delete(kvr_swp_RedBlackTree* tree, const void* probe);
// Takes the source's element size and hooks too. Without memory the tree is left empty.
LibraryStatus kvr_swp_RedBlackTree_copy(kvr_swp_RedBlackTree* tree, const kvr_swp_RedBlackTree* source);
LibraryStatus kvr_swp_RedBlackTree_print(const kvr_swp_RedBlackTree* tree);

// Walks in ascending order.
LibraryStatus kvr_swp_RedBlackTree_iterator(const kvr_swp_RedBlackTree* tree, kvr_swp_RedBlackTreeIterator* iterator);
inline bool kvr_swp_RedBlackTreeIterator_hasNext(const kvr_swp_RedBlackTreeIterator* iterator) {
  return iterator->next;
}
// Null at the end.
kvr_swp_RedBlackTreeNode* kvr_swp_RedBlackTreeIterator_next(kvr_swp_RedBlackTreeIterator* iterator);
