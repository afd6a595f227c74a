// Every block starts with a header of two tags: a copy of the previous block's, then its own. A tag is the block's
// size, header included, with bit 0 set while it is allocated. Allocated sentinels of size 0 stand at both ends.
//
// Blocks are handled as the integer addresses of their payloads, since a damaged heap can hold any value there.
#include "core/kvr_swp_heap2.h"

#include <algorithm>
#include <utility>

#include "core/numeric.h"
#include "core/precondition.h"
#include "core/scope.h"
#include "core/spin.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

using Heap = kvr_swp_Heap2;
using Block = uintptr_t;

constexpr uint32_t kAlignment = 16;
constexpr uint32_t kHeaderSize = 8;
// Room for the header and a free block's two links. Sizes are multiples of 16, so a rest below
// this is 0 or 16 bytes.
constexpr uint32_t kSmallestBlock = 32;
constexpr uint32_t kAllocated = 1;

// Handed out for a request of zero bytes, so that null keeps meaning no memory. All such requests
// share it, and free knows it by its address.
alignas(kAlignment) constexpr std::byte kZeroSizeMarker[kAlignment] = {};

// Under AddressSanitizer all but the bytes that callers asked for is poisoned, so the heap's own words are reached
// through these two.
template <class Word>
__attribute__((no_sanitize("address"))) Word peek(uintptr_t address) {
  using Aliasing [[gnu::may_alias]] = Word;
  return *reinterpret_cast<const Aliasing*>(address);
}

template <class Word>
__attribute__((no_sanitize("address"))) void poke(uintptr_t address, Word value) {
  using Aliasing [[gnu::may_alias]] = Word;
  *reinterpret_cast<Aliasing*>(address) = value;
}

void poison(uintptr_t address, size_t size) { ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(address), size); }
void unpoison(uintptr_t address, size_t size) { ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(address), size); }

uint32_t tagBefore(Block block) { return peek<uint32_t>(block - kHeaderSize); }
uint32_t tagOf(Block block) { return peek<uint32_t>(block - sizeof(uint32_t)); }
uint32_t sizeOf(Block block) { return tagOf(block) & ~kAllocated; }
bool isAllocated(Block block) { return (tagOf(block) & kAllocated) != 0; }
Block nextOf(Block node) { return peek<Block>(node + offsetof(Heap::Links, next)); }
Block previousOf(Block node) { return peek<Block>(node + offsetof(Heap::Links, previous)); }

Block anchorOf(const Heap* heap) { return reinterpret_cast<Block>(&heap->anchor); }
Block firstBlock(const Heap* heap) { return heap->firstHeader + kHeaderSize; }
Block endSentinel(const Heap* heap) { return heap->endHeader + kHeaderSize; }

// Writes the tag twice, in the block's own header and at the start of the next one, so that a
// neighbour can look back. A block at 0x2000 of size 48 has them at 0x1FFC and 0x2028.
void setTag(Block block, uint32_t tag) {
  poke(block - sizeof(uint32_t), tag);
  poke(block + (tag & ~kAllocated) - kHeaderSize, tag);
}

void link(Block previous, Block next) {
  poke(previous + offsetof(Heap::Links, next), next);
  poke(next + offsetof(Heap::Links, previous), previous);
}

void unlink(Block block) { link(previousOf(block), nextOf(block)); }

// Puts the block at the front of the list, so the one added last is tried first. The old head is
// read from the anchor, so it must be linked before the anchor changes.
void addFreeBlock(Heap* heap, Block block, uint32_t size) {
  setTag(block, size);
  link(block, heap->anchor.next);
  link(anchorOf(heap), block);
}

bool isInside(const Heap* heap, Block block) {
  return block % kAlignment == 0 && block >= firstBlock(heap) && block < endSentinel(heap);
}

bool hasSoundTags(const Heap* heap, Block block) {
  if (!isInside(heap, block)) return false;
  const uint32_t size = sizeOf(block);
  // The size is bounded before the next header is read, so that read stays within the heap. The
  // lower bound keeps a walk from block to block moving on.
  return size >= kSmallestBlock && size % kAlignment == 0 && size <= endSentinel(heap) - block &&
         tagBefore(block + size) == tagOf(block);
}

// Checks run from the block outwards: its links are read only once its tags hold, and a neighbour
// only once its address could be a node.
bool isSoundFreeBlock(const Heap* heap, Block block) {
  const auto isNode = [&](Block node) { return node == anchorOf(heap) || isInside(heap, node); };
  return hasSoundTags(heap, block) && !isAllocated(block) &&             //
         isNode(nextOf(block)) && previousOf(nextOf(block)) == block &&  //
         isNode(previousOf(block)) && nextOf(previousOf(block)) == block;
}

// The first free block that `wanted` accepts; 0 when the list ends, or is damaged, before one.
template <class Predicate>
Block findFreeBlock(const Heap* heap, Predicate wanted) {
  for (Block block = heap->anchor.next; isSoundFreeBlock(heap, block); block = nextOf(block)) {
    if (wanted(block)) return block;
  }
  return 0;
}

// Takes `size` bytes from the front of a free block. A rest too small to be a block goes with them.
void carve(Heap* heap, Block block, uint32_t size) {
  KVR_EXPECTS(isSoundFreeBlock(heap, block) && size >= kSmallestBlock && size % kAlignment == 0 &&
              size <= sizeOf(block));
  // Must come before the rest is added: for the first block in the list, unlinking afterwards
  // would set the anchor past the rest and lose it.
  unlink(block);
  const uint32_t rest = sizeOf(block) - size;
  // Taking 112 bytes from a block of 224 leaves a new free block of 112; taking 32 from one of 48
  // leaves only 16, so all 48 are handed out.
  if (rest >= kSmallestBlock) {
    addFreeBlock(heap, block + size, rest);
  } else {
    size += rest;
  }
  setTag(block, size | kAllocated);

  // The lock makes a plain load and store enough here; the counters are atomic for the getters,
  // which read them without it. They count headers too.
  const uint32_t used = heap->usedSize.load(std::memory_order_relaxed) + size;
  heap->usedSize.store(used, std::memory_order_relaxed);
  if (used > heap->maxUsedSize.load(std::memory_order_relaxed))
    heap->maxUsedSize.store(used, std::memory_order_relaxed);
}

// After the anchor has moved here from `former`, points the list's ends at it.
void adoptFreeList(Heap* heap, const Heap* former) {
  const Heap::Links ends = heap->anchor;
  // An empty list still points at the former anchor and becomes a ring of its own here. The anchor
  // of a destructed heap matches neither case and stays closed.
  if (ends.next == anchorOf(former)) {
    link(anchorOf(heap), anchorOf(heap));
  } else if (isInside(heap, ends.next)) {
    link(anchorOf(heap), ends.next);
    link(ends.previous, anchorOf(heap));
  }
}

void swapCounters(std::atomic<uint32_t>& a, std::atomic<uint32_t>& b) { a = b.exchange(a); }

}  // namespace

LibraryStatus kvr_swp_construct_Heap2(kvr_swp_Heap2* heap, void* buffer, uint32_t size) {
  if (!buffer && size != 0) return kErrorArgument;
  clearRecord(heap);
  // An anchor linked to itself is the empty list, so a heap without a buffer gives null for any
  // request above zero bytes.
  link(anchorOf(heap), anchorOf(heap));
  if (!buffer) return kOk;

  const auto start = reinterpret_cast<uintptr_t>(buffer);
  // Both ends are rounded inwards, each with its header inside the buffer. For 256 bytes at 0x1004
  // the first block is at 0x1010 and the end at 0x10F0, which leaves one free block of 224 bytes.
  const Block first = roundUp(start + kHeaderSize, kAlignment);
  const Block end = (start + size - kHeaderSize) / kAlignment * kAlignment;
  if (end < first + kSmallestBlock) return kErrorArgument;

  heap->firstHeader = first - kHeaderSize;
  heap->endHeader = end - kHeaderSize;
  // The sentinels count as allocated, so free never merges past either end. Of the first only the
  // tag copy exists; the last one's copy of its neighbour's tag is written by addFreeBlock.
  poke(heap->firstHeader, kAllocated);
  poke(end - sizeof(uint32_t), kAllocated);
  addFreeBlock(heap, first, end - first);
  poison(heap->firstHeader, end - heap->firstHeader);
  return kOk;
}

LibraryStatus kvr_swp_destruct_Heap2(kvr_swp_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  uint32_t inUse = 0;
  // Damage ends it here with the heap left as it is, while blocks still in use are only reported:
  // the heap is closed all the same.
  KVR_TRY(kvr_swp_Heap2_walk(heap, kvr_swp_Heap2_reportNothing, &inUse));

  if (heap->firstHeader) unpoison(heap->firstHeader, endSentinel(heap) - heap->firstHeader);
  heap->firstHeader = heap->endHeader = 0;
  heap->usedSize = heap->maxUsedSize = 0;
  // The marker is never a sound block, which closes the list.
  heap->anchor = {reinterpret_cast<Block>(kZeroSizeMarker), 0};
  return inUse ? kErrorState : kOk;
}

void kvr_swp_swap_Heap2(kvr_swp_Heap2* a, kvr_swp_Heap2* b) {
  KVR_EXPECTS(a->lock.load(std::memory_order_relaxed) == 0 && b->lock.load(std::memory_order_relaxed) == 0);
  std::swap(a->firstHeader, b->firstHeader);
  std::swap(a->endHeader, b->endHeader);
  std::swap(a->anchor, b->anchor);
  swapCounters(a->usedSize, b->usedSize);
  swapCounters(a->maxUsedSize, b->maxUsedSize);
  // Has to follow the swap of the headers, since adoptFreeList tests the list's ends against the
  // new range.
  adoptFreeList(a, b);
  adoptFreeList(b, a);
}

void* kvr_swp_Heap2_malloc(kvr_swp_Heap2* heap, uint32_t size) {
  if (size == 0) return const_cast<std::byte*>(kZeroSizeMarker);
  // With the header, rounded up to 16 and at least 32, 1 byte takes 32, 24 take 32 and 25 take 48.
  // The sum has 64 bits, so a size near UINT32_MAX cannot wrap into a small one and just finds no
  // block.
  const uint64_t needed = std::max<uint64_t>(roundUp(uint64_t{size} + kHeaderSize, kAlignment), kSmallestBlock);

  const SpinGuard guard(heap->lock);
  const Block block = findFreeBlock(heap, [&](Block candidate) { return sizeOf(candidate) >= needed; });
  if (!block) return nullptr;
  carve(heap, block, needed);
  unpoison(block, size);
  return reinterpret_cast<void*>(block);
}

LibraryStatus kvr_swp_Heap2_free(kvr_swp_Heap2* heap, const void* payload) {
  if (!payload || payload == kZeroSizeMarker) return kOk;
  const auto block = reinterpret_cast<Block>(payload);

  const SpinGuard guard(heap->lock);
  if (!hasSoundTags(heap, block) || !isAllocated(block)) return kErrorState;
  const uint32_t size = sizeOf(block);
  const uint32_t freeBefore = tagBefore(block) & kAllocated ? 0 : tagBefore(block);
  const uint32_t freeAfter = isAllocated(block + size) ? 0 : sizeOf(block + size);
  const Block merged = block - freeBefore;
  // These checks come before the first write, so a refused free changes nothing.
  if (freeBefore && !(isSoundFreeBlock(heap, merged) && sizeOf(merged) == freeBefore)) return kErrorState;
  if (freeAfter && !isSoundFreeBlock(heap, block + size)) return kErrorState;

  // The header may end up inside the merged block, where it must not pass for an allocated one.
  setTag(block, size);
  if (freeBefore) unlink(merged);
  if (freeAfter) unlink(block + size);
  // With 48 free bytes before a block of 32 at 0x2000 and 64 after it, this makes one block of 144
  // at 0x1FD0. Merging at each free keeps two free blocks from lying side by side.
  addFreeBlock(heap, merged, freeBefore + size + freeAfter);
  heap->usedSize.fetch_sub(size, std::memory_order_relaxed);
  poison(block, size - kHeaderSize);
  return kOk;
}

uint32_t kvr_swp_Heap2_getUsedSize(const kvr_swp_Heap2* heap) { return heap->usedSize; }

uint32_t kvr_swp_Heap2_getMaxUsedSize(const kvr_swp_Heap2* heap) { return heap->maxUsedSize; }

// Gives the largest payload a single request could get, not the sum: free blocks of 48 and 112
// give 104. The predicate turns each block down so that the search goes through the whole list.
uint32_t kvr_swp_Heap2_getFreeSize(kvr_swp_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  uint32_t largest = 0;
  findFreeBlock(heap, [&](Block block) {
    largest = std::max(largest, sizeOf(block) - kHeaderSize);
    return false;
  });
  return largest;
}

void kvr_swp_Heap2_printNothing(const char*, ...) {}

void kvr_swp_Heap2_reportNothing(const char*, ...) {}

// Steps through the blocks in address order by their tags, and wants each free one to be in the
// list too, at the cost of a search for each. It takes no lock, so the caller must hold it.
// `inUse` is set but never cleared, so it must start at 0.
LibraryStatus kvr_swp_Heap2_walk(const kvr_swp_Heap2* heap, kvr_swp_Heap2Printer print, uint32_t* inUse) {
  const auto low = [](uintptr_t value) { return static_cast<uint32_t>(value); };
  print("[HEAP2] -- dump --\n");
  print("[HEAP2] %u bytes alloced (max %u, whole %u)\n", heap->usedSize.load(), heap->maxUsedSize.load(),
        low(heap->endHeader - heap->firstHeader));

  for (Block block = firstBlock(heap); block < endSentinel(heap); block += sizeOf(block)) {
    if (!hasSoundTags(heap, block)) return kErrorState;
    const uint32_t payloadSize = sizeOf(block) - kHeaderSize;
    if (isAllocated(block)) {
      print("[HEAP2]  use #%08X:#%08X(%10u)\n", low(block), low(block + payloadSize), payloadSize);
      if (inUse) *inUse = 1;
    } else {
      if (!findFreeBlock(heap, [&](Block listed) { return listed == block; })) return kErrorState;
      print("[HEAP2] FREE #%08X:#%08X(%10u) --> #%08X (--> #%08X)\n", low(block), low(block + payloadSize), payloadSize,
            low(nextOf(block)), low(nextOf(nextOf(block))));
    }
  }
  print("[HEAP2]\n");
  return kOk;
}

bool kvr_swp_Heap2_checks(kvr_swp_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  return kvr_swp_Heap2_walk(heap, kvr_swp_Heap2_reportNothing, nullptr) == kOk;
}

LibraryStatus kvr_swp_Heap2_dump(kvr_swp_Heap2* heap) {
  const SpinGuard guard(heap->lock);
  return kvr_swp_Heap2_walk(heap, kvr_swp_Heap2_printNothing, nullptr);
}
