/*
 * Collects written bytes in a buffer and sends them to the file at explicit offsets when the
 * buffer fills, when the position leaves the buffered range, before a large write, and on close.
 * In the whole-buffer mode nothing goes to the file, and the close can hand the collected bytes to
 * the caller. A failed write is remembered in the stream's error, which the close returns and
 * which is cleared when another path is opened.
 */
#include <algorithm>
#include <utility>

#include "jpeg/stream/file_stream.h"
#include "jpeg/stream/stream_support.h"

using jpeg::Slot;

namespace {

constexpr LibraryStatus kSeekBeyondBuffer = 0xFFFFFFFF;

void writeToFile(kvr_sqc_OStreamFile* stream, uint32_t position, const uint8_t* bytes, uint32_t count) {
  if (!stream->file.writeAt(position, bytes, count)) stream->error = kErrorData;
}

void kvr_sqc_OStreamFile_flush(kvr_sqc_OStreamFile* stream) {
  if (stream->bufferFill != 0) writeToFile(stream, stream->bufferStart, stream->buffer, stream->bufferFill);
  stream->bufferStart = stream->bufferFill = 0;
}

// Takes what fits between the position and the end of the buffer.
uint32_t collect(kvr_sqc_OStreamFile* stream, const uint8_t* bytes, uint32_t count) {
  const uint32_t offset = stream->position - stream->bufferStart;
  count = std::min(count, stream->capacity - offset);
  std::copy_n(bytes, count, stream->buffer + offset);
  // The maximum keeps bytes behind an overwrite: with 100 held, 4 bytes written at offset 10 leave
  // the fill at 100.
  stream->bufferFill = std::max(stream->bufferFill, offset + count);
  stream->position += count;
  return count;
}

void writeThroughBuffer(kvr_sqc_OStreamFile* stream, const uint8_t* bytes, uint32_t count) {
  // Only a position inside the held bytes or right at their end may continue the buffer; beyond
  // that, a flush would write bytes that were never set.
  if (stream->position < stream->bufferStart || stream->position - stream->bufferStart > stream->bufferFill) {
    kvr_sqc_OStreamFile_flush(stream);
  }
  while (count != 0) {
    // An empty buffer starts wherever the position is. With a capacity of 16384 and 16380 bytes
    // held, a write of 10 takes 4, flushes, and restarts here for the other 6. As a full buffer is
    // flushed at once, each round has room for at least one byte.
    if (stream->bufferFill == 0) stream->bufferStart = stream->position;
    const uint32_t taken = collect(stream, bytes, count);
    if (stream->bufferFill == stream->capacity) kvr_sqc_OStreamFile_flush(stream);
    bytes += taken;
    count -= taken;
  }
}

}  // namespace

LibraryStatus kvr_sqc_construct_OStreamFile(kvr_sqc_OStreamFile* stream, kvr_sqc_Env* env) {
  *stream = {{Slot<kvr_sqc_OStreamFile_open>::call, Slot<kvr_sqc_OStreamFile_close>::call,
              Slot<kvr_sqc_OStreamFile_write>::call, Slot<kvr_sqc_OStreamFile_tell>::call,
              Slot<kvr_sqc_OStreamFile_seek>::call, Slot<kvr_sqc_OStreamFile_sync>::call},
             jpeg::File(env),
             env};
  stream->capacity = kFileBufferSize;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_OStreamFile(kvr_sqc_OStreamFile* stream) {
  const LibraryStatus status = kvr_sqc_OStreamFile_close(stream);
  stream->file.destroy();
  return status;
}

LibraryStatus kvr_sqc_OStreamFile_open(kvr_sqc_OStreamFile* stream, const char* path) {
  if (jpeg::isSameName(stream->path, path)) return kvr_sqc_OStreamFile_seek(stream, 0);
  // An error left from the previous file is returned here, and the new path is then not opened.
  if (stream->buffer) KVR_TRY(kvr_sqc_OStreamFile_close(stream));
  stream->error = kOk;
  stream->position = 0;
  // Without a handle the stream stays closed, and the first write reports it.
  if (!stream->env || !(stream->wholeBuffer || stream->file.hasHandle())) return kOk;

  // Memory comes first, because opening empties the file.
  ScopeExit unwind([&] { kvr_sqc_release(stream->env, stream->buffer, stream->path); });
  KVR_TRY(jpeg::keepName(stream->env, stream->path, path));
  KVR_TRY(jpeg::replaceBuffer(stream->env, stream->buffer, stream->capacity));
  if (!stream->wholeBuffer) KVR_TRY(stream->file.open(path, "wb"));
  unwind.dismiss();
  return kOk;
}

LibraryStatus kvr_sqc_OStreamFile_close(kvr_sqc_OStreamFile* stream) {
  uint8_t* buffer;
  uint32_t size;
  const LibraryStatus status = kvr_sqc_OStreamFile_closeAndProcessBuffer(stream, &buffer, &size);
  return buffer ? status | kvr_sqc_release(stream->env, buffer) : status;
}

LibraryStatus kvr_sqc_OStreamFile_discard(kvr_sqc_OStreamFile* stream) {
  stream->bufferFill = 0;
  stream->file.discard();
  return kvr_sqc_OStreamFile_close(stream);
}

// In the whole-buffer mode the size is the count of collected bytes. Otherwise the flush has
// emptied the buffer and the size is 0, yet the buffer still passes to the caller. A stream
// already closed gives null and 0, with the last error.
LibraryStatus kvr_sqc_OStreamFile_closeAndProcessBuffer(kvr_sqc_OStreamFile* stream, uint8_t** buffer, uint32_t* size) {
  if (stream->buffer) {
    if (!stream->wholeBuffer) kvr_sqc_OStreamFile_flush(stream);
    if (!stream->file.close()) stream->error = kErrorData;
    stream->wholeBuffer = false;
    kvr_sqc_release(stream->env, stream->path);
  }
  *buffer = std::exchange(stream->buffer, nullptr);
  *size = std::exchange(stream->bufferFill, 0);
  stream->capacity = kFileBufferSize;
  stream->position = 0;
  return stream->error;
}

uint32_t kvr_sqc_OStreamFile_write(kvr_sqc_OStreamFile* stream, const void* buffer, uint32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // The whole buffer never grows, so a write fits entirely or stores nothing: at 90 of 100, a
  // write of 20 is refused. The seek keeps the position within the capacity, so the difference
  // cannot wrap.
  if (!stream->buffer || (stream->wholeBuffer && count > stream->capacity - stream->position)) {
    stream->error = kErrorData;
    return 0;
  }
  if (stream->wholeBuffer) return collect(stream, bytes, count);

  if (count < stream->capacity) {
    writeThroughBuffer(stream, bytes, count);
  } else {
    // Older bytes must go first, or a later flush could overwrite the newer ones where the two
    // overlap.
    kvr_sqc_OStreamFile_flush(stream);
    writeToFile(stream, stream->position, bytes, count);
    stream->position += count;
  }
  return stream->error == kOk ? count : 0;
}

uint32_t kvr_sqc_OStreamFile_tell(kvr_sqc_OStreamFile* stream) { return stream->position; }

// In an open whole buffer, a seek past the end adds to the size handed over: from 10 bytes, a seek
// to 14 makes it 14.
LibraryStatus kvr_sqc_OStreamFile_seek(kvr_sqc_OStreamFile* stream, uint32_t position) {
  if (stream->wholeBuffer && stream->buffer) {
    if (position > stream->capacity) return kSeekBeyondBuffer;
    // A gap reads as zeros, as it would in a file.
    for (; stream->bufferFill < position; ++stream->bufferFill) stream->buffer[stream->bufferFill] = 0;
  }
  stream->position = position;
  return kOk;
}

LibraryStatus kvr_sqc_OStreamFile_sync(kvr_sqc_OStreamFile*) { return kErrorUnsupported; }

// Both settings last for one open, because closing an open stream restores the default capacity
// and the file mode.
LibraryStatus kvr_sqc_OStreamFile_setBufferSize(kvr_sqc_OStreamFile* stream, uint32_t capacity, bool wholeBuffer) {
  if (stream->buffer) return kErrorState;
  stream->capacity = capacity;
  stream->wholeBuffer = wholeBuffer;
  return kOk;
}
