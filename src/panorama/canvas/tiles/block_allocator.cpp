/*
 * Hands out blocks of one size, first from a linked list of freed blocks, then from the untouched
 * rest of the newest chunk, and fetches another chunk when both are used up. Until init has set
 * the sizes, alloc returns null. alloc and free run under the pool's spin lock, while init,
 * freeAll and the destructor take no lock and need the pool to themselves.
 */
#include "panorama/canvas/tiles/block_allocator.h"

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"
#include "core/spin.h"

namespace {

using Pool = kvr_swp_Panorama4BlockAllocator;

bool addChunk(Pool* pool) {
  // A negative maxChunks sets no limit; 0 refuses even the first chunk.
  if (pool->maxChunks >= 0 && pool->chunkCount >= pool->maxChunks) {
    pool->state = Pool::kLimitReached;
    return false;
  }
  uint8_t* chunk = pool->chunkBytes > 0 ? kvr_swp_allocate<uint8_t>(pool->env, pool->chunkBytes) : nullptr;
  // freeAll finds chunks through this list alone, so a chunk that cannot be added is released at
  // once.
  if (!chunk || failed(kvr_swp_ArrayList_add(&pool->chunks, &chunk))) {
    kvr_swp_release(pool->env, chunk);
    pool->state = Pool::kOutOfMemory;
    return false;
  }
  ++pool->chunkCount;
  pool->nextFresh = chunk;
  pool->blocksLeft = pool->blocksPerChunk;
  return true;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4BlockAllocator(Pool* pool, kvr_swp_Env* env) {
  clearRecord(pool);
  pool->env = env;
  return kvr_swp_construct_List(&pool->chunks, env);
}

LibraryStatus kvr_swp_destruct_Panorama4BlockAllocator(Pool* pool) {
  const LibraryStatus status = kvr_swp_Panorama4BlockAllocator_freeAll(pool);
  return status | kvr_swp_destruct_ArrayList(&pool->chunks);
}

LibraryStatus kvr_swp_Panorama4BlockAllocator_init(Pool* pool, int32_t blockSize, int32_t blocksPerChunk,
                                                   int32_t maxChunks) {
  const LibraryStatus status = kvr_swp_Panorama4BlockAllocator_freeAll(pool);
  // A free block keeps the link to the next in its own first bytes, so with 8-byte pointers a
  // request for 5 bytes gives blocks of 8.
  pool->blockSize = std::max<int32_t>(blockSize, sizeof(void*));
  const int64_t chunkBytes = int64_t{pool->blockSize} * blocksPerChunk;
  const bool usable = chunkBytes > 0 && chunkBytes <= INT32_MAX;
  pool->blocksPerChunk = blocksPerChunk;
  // A size of 0 makes addChunk fail, so alloc returns null after a refused init.
  pool->chunkBytes = usable ? static_cast<int32_t>(chunkBytes) : 0;
  pool->maxChunks = maxChunks;
  pool->state = usable ? Pool::kReady : Pool::kConstructed;
  pool->lock = 0;
  return usable ? status : status | kErrorArgument;
}

void* kvr_swp_Panorama4BlockAllocator_alloc(Pool* pool) {
  const SpinGuard guard(pool->lock);
  // The link is read unaligned because blocks lie blockSize apart, which need not be a multiple of
  // a pointer's alignment.
  if (pool->freeList) return std::exchange(pool->freeList, loadUnaligned<void*>(pool->freeList));
  if (pool->blocksLeft == 0 && !addChunk(pool)) return nullptr;
  --pool->blocksLeft;
  return std::exchange(pool->nextFresh, pool->nextFresh + pool->blockSize);
}

LibraryStatus kvr_swp_Panorama4BlockAllocator_free(Pool* pool, void* block) {
  const SpinGuard guard(pool->lock);
  storeUnaligned(block, std::exchange(pool->freeList, block));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4BlockAllocator_freeAll(Pool* pool) {
  pool->freeList = pool->nextFresh = nullptr;
  pool->blocksLeft = pool->chunkCount = 0;
  LibraryStatus status = kOk;
  for (uint8_t*& chunk : pool->chunks) status |= kvr_swp_release(pool->env, chunk);
  return status | kvr_swp_ArrayList_clear(&pool->chunks);
}
