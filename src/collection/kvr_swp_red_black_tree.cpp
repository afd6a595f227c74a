#include "collection/kvr_swp_red_black_tree.h"

#include <utility>

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"

namespace {

using Tree = kvr_swp_RedBlackTree;
using Node = kvr_swp_RedBlackTreeNode;

// Each case of the rebalancing is written once, for a `side` and its opposite `!side`.
constexpr int kLeft = 0, kRight = 1;

bool isRed(const Node* node) { return node && node->red; }

int sideOf(const Node* node) { return node == node->parent->children[kRight]; }

Node* outermost(Node* node, int side) {
  while (node && node->children[side]) node = node->children[side];
  return node;
}

// Hangs `replacement`, which may be null, where `node` hangs.
void replace(Tree* tree, Node* node, Node* replacement) {
  (node->parent ? node->parent->children[sideOf(node)] : tree->root) = replacement;
  if (replacement) replacement->parent = node->parent;
}

// The node sinks to `side`, and the child that rises in its place exchanges colours with it.
void rotate(Tree* tree, Node* node, int side) {
  Node* risen = node->children[!side];
  Node* inner = std::exchange(risen->children[side], node);
  node->children[!side] = inner;
  if (inner) inner->parent = node;
  replace(tree, node, risen);
  node->parent = risen;
  std::swap(node->red, risen->red);
}

void kvr_swp_RedBlackTree_rotateLeft(Tree* tree, Node* node) { rotate(tree, node, kLeft); }
void kvr_swp_RedBlackTree_rotateRight(Tree* tree, Node* node) { rotate(tree, node, kRight); }
constexpr void (*kRotateTowards[])(Tree*, Node*) = {kvr_swp_RedBlackTree_rotateLeft, kvr_swp_RedBlackTree_rotateRight};

// Where a search ends: at the equal node, or at the missing child where it would hang.
struct Place {
  Node* node;
  Node* parent;
  int side;
};

Place search(const Tree* tree, const void* probe) {
  const kvr_swp_CompareHook compare = tree->compare ? tree->compare : kvr_swp_RedBlackTree_compareFirstWords;
  Place place = {.node = tree->root};
  while (place.node) {
    const int32_t order = compare(probe, place.node->element());
    if (order == 0) break;
    place = {place.node->children[order > 0], place.node, order > 0};
  }
  return place;
}

// Puts a new node with a copy of the element into the empty `link`.
LibraryStatus addNode(Tree* tree, Node*& link, Node* parent, bool red, const void* element) {
  void* storage = kvr_swp_allocate<std::byte>(tree->env, sizeof(Node) + tree->element.size);
  if (!storage) return kErrorMemory;
  link = new (storage) Node{.parent = parent, .red = red};
  ++tree->count;
  return tree->element.constructCopy(link->element(), element);
}

LibraryStatus freeNode(Tree* tree, Node* node) {
  const LibraryStatus status = tree->element.destruct(node->element());
  kvr_swp_Heap2_free(tree->env, node);
  --tree->count;
  return status;
}

void rebalanceAfterInsertion(Tree* tree, Node* node) {
  while (isRed(node->parent)) {
    Node* parent = node->parent;
    Node* grandparent = parent->parent;
    const int side = sideOf(parent);
    Node* uncle = grandparent->children[!side];
    if (!isRed(uncle)) {
      if (sideOf(node) != side) kRotateTowards[side](tree, parent);
      kRotateTowards[!side](tree, grandparent);
      break;
    }
    parent->red = uncle->red = false;
    grandparent->red = true;
    node = grandparent;
  }
  tree->root->red = false;
}

// The paths through `node`, which may be null, lack one black node.
void rebalanceAfterDeletion(Tree* tree, Node* node, Node* parent) {
  while (parent && !isRed(node)) {
    const int side = node != parent->children[kLeft];
    if (isRed(parent->children[!side])) kRotateTowards[side](tree, parent);
    Node* sibling = parent->children[!side];
    if (isRed(sibling->children[kLeft]) || isRed(sibling->children[kRight])) {
      if (!isRed(sibling->children[!side])) kRotateTowards[!side](tree, sibling);
      parent->children[!side]->children[!side]->red = false;
      kRotateTowards[side](tree, parent);
      return;
    }
    sibling->red = true;
    node = std::exchange(parent, parent->parent);
  }
  if (node) node->red = false;
}

LibraryStatus kvr_swp_RedBlackTree_freeNodes(Tree* tree, Node* node) {
  if (!node) return kOk;
  LibraryStatus status = kOk;
  for (Node* child : node->children) status |= kvr_swp_RedBlackTree_freeNodes(tree, child);
  return status | freeNode(tree, node);
}

LibraryStatus kvr_swp_RedBlackTree_copyNodes(Tree* tree, Node*& link, Node* parent, Node* source) {
  if (!source) return kOk;
  LibraryStatus status = addNode(tree, link, parent, source->red, source->element());
  if (!link) return status;
  for (const int side : {kLeft, kRight}) {
    status |= kvr_swp_RedBlackTree_copyNodes(tree, link->children[side], link, source->children[side]);
  }
  return status;
}

}  // namespace

int32_t kvr_swp_RedBlackTree_compareFirstWords(const void* a, const void* b) {
  const int32_t x = loadUnaligned<int32_t>(a), y = loadUnaligned<int32_t>(b);
  return (x > y) - (x < y);
}

LibraryStatus kvr_swp_construct_RedBlackTree(kvr_swp_RedBlackTree* tree, kvr_swp_Env* env, uint32_t elementSize) {
  *tree = {.env = env, .element = {.size = elementSize, .context = env}};
  return kOk;
}

LibraryStatus kvr_swp_RedBlackTree_clear(kvr_swp_RedBlackTree* tree) {
  return kvr_swp_RedBlackTree_freeNodes(tree, std::exchange(tree->root, nullptr));
}

LibraryStatus kvr_swp_RedBlackTree_setElementFunc(kvr_swp_RedBlackTree* tree, void* context,
                                                  kvr_swp_ConstructHook construct, kvr_swp_DestructHook destruct,
                                                  kvr_swp_CopyHook copy, kvr_swp_CompareHook compare) {
  tree->element.setHooks(context, construct, destruct, copy);
  tree->compare = compare;
  return kOk;
}

void* kvr_swp_RedBlackTree_get(const kvr_swp_RedBlackTree* tree, const void* probe) {
  Node* node = search(tree, probe).node;
  return node ? node->element() : nullptr;
}

LibraryStatus kvr_swp_RedBlackTree_insert(kvr_swp_RedBlackTree* tree, const void* element, bool replace) {
  const Place place = search(tree, element);
  if (place.node) return replace ? tree->element.copy(place.node->element(), element) : kOk;

  Node*& link = place.parent ? place.parent->children[place.side] : tree->root;
  const LibraryStatus status = addNode(tree, link, place.parent, true, element);
  if (link) rebalanceAfterInsertion(tree, link);
  return status;
}

LibraryStatus kvr_swp_RedBlackTree_delete(kvr_swp_RedBlackTree* tree, const void* probe) {
  Node* node = search(tree, probe).node;
  if (!node) return kErrorArgument;

  LibraryStatus status = kOk;
  if (node->children[kLeft] && node->children[kRight]) {
    Node* predecessor = outermost(node->children[kLeft], kRight);
    status = tree->element.copy(node->element(), predecessor->element());
    node = predecessor;
  }
  Node* child = node->children[kLeft] ? node->children[kLeft] : node->children[kRight];
  replace(tree, node, child);
  if (!node->red) rebalanceAfterDeletion(tree, child, node->parent);
  return status | freeNode(tree, node);
}

LibraryStatus kvr_swp_RedBlackTree_copy(kvr_swp_RedBlackTree* tree, const kvr_swp_RedBlackTree* source) {
  if (tree == source) return kOk;
  LibraryStatus status = kvr_swp_RedBlackTree_clear(tree);
  tree->element = source->element;
  tree->compare = source->compare;
  status |= kvr_swp_RedBlackTree_copyNodes(tree, tree->root, nullptr, source->root);
  // A part of a tree is not balanced.
  if (tree->count != source->count) kvr_swp_RedBlackTree_clear(tree);
  return status;
}

LibraryStatus kvr_swp_RedBlackTree_print(const kvr_swp_RedBlackTree*) { return kOk; }

LibraryStatus kvr_swp_RedBlackTree_iterator(const kvr_swp_RedBlackTree* tree, kvr_swp_RedBlackTreeIterator* iterator) {
  *iterator = {tree, outermost(tree->root, kLeft)};
  return kOk;
}

kvr_swp_RedBlackTreeNode* kvr_swp_RedBlackTreeIterator_next(kvr_swp_RedBlackTreeIterator* iterator) {
  Node* node = iterator->next;
  if (!node) return nullptr;
  if (node->children[kRight]) return std::exchange(iterator->next, outermost(node->children[kRight], kLeft));
  while (node->parent && sideOf(node) == kRight) node = node->parent;
  return std::exchange(iterator->next, node->parent);
}
