// A pool of blocks of one size, carved from chunks of the heap. Only alloc and free may be called by several threads.
#pragma once

#include "collection/kvr_swp_array_list.h"
#include "core/scope.h"

struct kvr_swp_Panorama4BlockAllocator {
  // The last two record the latest refusal, and stay after it.
  enum State : int32_t { kConstructed, kReady, kLimitReached, kOutOfMemory };
  static constexpr int32_t kNoChunkLimit = -1;

  State state;
  int32_t blockSize;
  int32_t blocksLeft;  // Never handed out, in the newest chunk.
  int32_t blocksPerChunk;
  int32_t chunkBytes;
  int32_t chunkCount;
  int32_t maxChunks;
  void* freeList;  // A free block starts with the address of the next.
  uint8_t* nextFresh;
  kvr_swp_List<uint8_t*> chunks;
  kvr_swp_Env* env;
  std::atomic<uint32_t> lock;
};

LibraryStatus kvr_swp_construct_Panorama4BlockAllocator(kvr_swp_Panorama4BlockAllocator* pool, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4BlockAllocator(kvr_swp_Panorama4BlockAllocator* pool);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4BlockAllocator);

LibraryStatus kvr_swp_Panorama4BlockAllocator_init(kvr_swp_Panorama4BlockAllocator* pool, int32_t blockSize,
                                                   int32_t blocksPerChunk, int32_t maxChunks);

// Not cleared; null when there is none to be had. The block freed last comes first.
void* kvr_swp_Panorama4BlockAllocator_alloc(kvr_swp_Panorama4BlockAllocator* pool);
LibraryStatus kvr_swp_Panorama4BlockAllocator_free(kvr_swp_Panorama4BlockAllocator* pool, void* block);
// Gives the chunks back to the heap, which ends the life of every block.
LibraryStatus kvr_swp_Panorama4BlockAllocator_freeAll(kvr_swp_Panorama4BlockAllocator* pool);
