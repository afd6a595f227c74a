// Streams over a block that stays the caller's.
#pragma once

#include "core/kvr_sqc_env.h"
#include "core/scope.h"
#include "jpeg/stream/stream.h"

// The name under which the codec's jobs open their memory streams.
inline constexpr char kMemoryStreamName[] = "dummy.tmp";

struct kvr_sqc_IStreamMemory : kvr_sqc_IStream {
  const uint8_t *start, *end, *current;
  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_IStreamMemory(kvr_sqc_IStreamMemory* stream, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_IStreamMemory(kvr_sqc_IStreamMemory* stream);
KVR_LIFE_CYCLE(kvr_sqc_, IStreamMemory);

LibraryStatus kvr_sqc_IStreamMemory_setMemory(kvr_sqc_IStreamMemory* stream, const uint8_t* start, const uint8_t* end);
// Opening and closing only rewind.
LibraryStatus kvr_sqc_IStreamMemory_open(kvr_sqc_IStreamMemory* stream, const char* name);
LibraryStatus kvr_sqc_IStreamMemory_openExt(kvr_sqc_IStreamMemory* stream, const char* name, uintptr_t argument);
LibraryStatus kvr_sqc_IStreamMemory_close(kvr_sqc_IStreamMemory* stream);
uint32_t kvr_sqc_IStreamMemory_read(kvr_sqc_IStreamMemory* stream, void* buffer, uint32_t count);
uint32_t kvr_sqc_IStreamMemory_tell(kvr_sqc_IStreamMemory* stream);
// Stops at the end of the block.
LibraryStatus kvr_sqc_IStreamMemory_seek(kvr_sqc_IStreamMemory* stream, uint32_t position);

struct kvr_sqc_OStreamMemory : kvr_sqc_OStream {
  char* name;
  uint8_t *start, *end, *current;
  uint8_t* highWater;  // Just past the furthest byte written.
  bool synced;
  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_OStreamMemory(kvr_sqc_OStreamMemory* stream, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_OStreamMemory(kvr_sqc_OStreamMemory* stream);
KVR_LIFE_CYCLE(kvr_sqc_, OStreamMemory);

LibraryStatus kvr_sqc_OStreamMemory_setMemory(kvr_sqc_OStreamMemory* stream, uint8_t* start, uint8_t* end);
LibraryStatus kvr_sqc_OStreamMemory_open(kvr_sqc_OStreamMemory* stream, const char* name);
LibraryStatus kvr_sqc_OStreamMemory_close(kvr_sqc_OStreamMemory* stream);
// Takes what fits.
uint32_t kvr_sqc_OStreamMemory_write(kvr_sqc_OStreamMemory* stream, const void* buffer, uint32_t count);
uint32_t kvr_sqc_OStreamMemory_tell(kvr_sqc_OStreamMemory* stream);
LibraryStatus kvr_sqc_OStreamMemory_seek(kvr_sqc_OStreamMemory* stream, uint32_t position);
// Saves what was written as a file of the stream's name, once for each open.
LibraryStatus kvr_sqc_OStreamMemory_sync(kvr_sqc_OStreamMemory* stream);
