/*
 * Reads from and writes to a caller's block of bytes through the same tables of calls as other
 * streams. Construction fills the table, setMemory then lends the block, and open, read or write,
 * seek and close move one current pointer between start and end. The input side ignores names,
 * while the output side keeps the name it was opened with, because sync uses it as the path of the
 * file it saves. Since close gives that name up, a sync has to come before the close.
 */
#include "jpeg/stream/memory_stream.h"

#include <algorithm>

#include "jpeg/stream/file.h"
#include "jpeg/stream/stream_support.h"

using jpeg::Slot;

LibraryStatus kvr_sqc_construct_IStreamMemory(kvr_sqc_IStreamMemory* stream, kvr_sqc_Env* env) {
  *stream = {{Slot<kvr_sqc_IStreamMemory_open>::call, Slot<kvr_sqc_IStreamMemory_openExt>::call,
              Slot<kvr_sqc_IStreamMemory_close>::call, Slot<kvr_sqc_IStreamMemory_read>::call,
              Slot<kvr_sqc_IStreamMemory_tell>::call, Slot<kvr_sqc_IStreamMemory_seek>::call}};
  stream->env = env;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_IStreamMemory(kvr_sqc_IStreamMemory*) { return kOk; }

LibraryStatus kvr_sqc_IStreamMemory_setMemory(kvr_sqc_IStreamMemory* stream, const uint8_t* start, const uint8_t* end) {
  stream->start = stream->current = start;
  stream->end = end;
  return kOk;
}

LibraryStatus kvr_sqc_IStreamMemory_open(kvr_sqc_IStreamMemory* stream, const char*) {
  return kvr_sqc_IStreamMemory_seek(stream, 0);
}

LibraryStatus kvr_sqc_IStreamMemory_openExt(kvr_sqc_IStreamMemory* stream, const char* name, uintptr_t) {
  return kvr_sqc_IStreamMemory_open(stream, name);
}

LibraryStatus kvr_sqc_IStreamMemory_close(kvr_sqc_IStreamMemory* stream) {
  return kvr_sqc_IStreamMemory_seek(stream, 0);
}

uint32_t kvr_sqc_IStreamMemory_read(kvr_sqc_IStreamMemory* stream, void* buffer, uint32_t count) {
  // The difference can't be negative, since seek and read both keep current at or before end. With
  // 10 bytes asked for and 4 left, 4 are copied and returned; at the end the result is 0.
  count = std::min<size_t>(count, stream->end - stream->current);
  std::copy_n(stream->current, count, static_cast<uint8_t*>(buffer));
  stream->current += count;
  return count;
}

uint32_t kvr_sqc_IStreamMemory_tell(kvr_sqc_IStreamMemory* stream) { return stream->current - stream->start; }

LibraryStatus kvr_sqc_IStreamMemory_seek(kvr_sqc_IStreamMemory* stream, uint32_t position) {
  stream->current = stream->start + std::min<size_t>(position, stream->end - stream->start);
  return kOk;
}

LibraryStatus kvr_sqc_construct_OStreamMemory(kvr_sqc_OStreamMemory* stream, kvr_sqc_Env* env) {
  *stream = {{Slot<kvr_sqc_OStreamMemory_open>::call, Slot<kvr_sqc_OStreamMemory_close>::call,
              Slot<kvr_sqc_OStreamMemory_write>::call, Slot<kvr_sqc_OStreamMemory_tell>::call,
              Slot<kvr_sqc_OStreamMemory_seek>::call, Slot<kvr_sqc_OStreamMemory_sync>::call}};
  stream->env = env;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_OStreamMemory(kvr_sqc_OStreamMemory* stream) {
  return kvr_sqc_OStreamMemory_close(stream);
}

LibraryStatus kvr_sqc_OStreamMemory_setMemory(kvr_sqc_OStreamMemory* stream, uint8_t* start, uint8_t* end) {
  stream->start = stream->highWater = start;
  stream->end = end;
  // The start must be set before this call, which rewinds to it and drops the name of the former
  // block's stream.
  return kvr_sqc_OStreamMemory_close(stream);
}

LibraryStatus kvr_sqc_OStreamMemory_open(kvr_sqc_OStreamMemory* stream, const char* name) {
  stream->current = stream->start;
  stream->synced = false;
  stream->error = kOk;
  // Opening again under the name still held keeps highWater, so bytes written earlier stay part of
  // what sync saves. Another name starts again from nothing.
  if (jpeg::isSameName(stream->name, name)) return kOk;
  stream->highWater = stream->start;
  return jpeg::keepName(stream->env, stream->name, name);
}

LibraryStatus kvr_sqc_OStreamMemory_close(kvr_sqc_OStreamMemory* stream) {
  stream->current = stream->start;
  return kvr_sqc_release(stream->env, stream->name);
}

uint32_t kvr_sqc_OStreamMemory_write(kvr_sqc_OStreamMemory* stream, const void* buffer, uint32_t count) {
  const uint32_t taken = std::min<size_t>(count, stream->end - stream->current);
  stream->current = std::copy_n(static_cast<const uint8_t*>(buffer), taken, stream->current);
  stream->highWater = std::max(stream->highWater, stream->current);
  // The error stays set until the next open, even if later writes fit.
  if (taken < count) stream->error = kErrorData;
  return taken;
}

uint32_t kvr_sqc_OStreamMemory_tell(kvr_sqc_OStreamMemory* stream) { return stream->current - stream->start; }

LibraryStatus kvr_sqc_OStreamMemory_seek(kvr_sqc_OStreamMemory* stream, uint32_t position) {
  // Unlike the input stream, which clamps, this refuses a position past the end and leaves current
  // where it was. The end itself is allowed, though a write there takes nothing.
  if (position > stream->end - stream->start) return kErrorData;
  stream->current = stream->start + position;
  // Seeking forward counts as extent: after a seek to 100 in a fresh stream, sync saves 100 bytes,
  // as the block holds them.
  stream->highWater = std::max(stream->highWater, stream->current);
  return kOk;
}

LibraryStatus kvr_sqc_OStreamMemory_sync(kvr_sqc_OStreamMemory* stream) {
  if (!stream->name || stream->synced) return kErrorState;
  jpeg::File file(stream->env);
  const ScopeExit destroy([&] { file.destroy(); });
  if (file.open(stream->name, "wb") != kOk) return kErrorState;
  if (!file.writeAt(0, stream->start, stream->highWater - stream->start)) {
    file.discard();
    return kErrorData;
  }
  // Set only by a successful close, so a sync that failed can be tried again without another open.
  stream->synced = file.close();
  return stream->synced ? kOk : kErrorData;
}
