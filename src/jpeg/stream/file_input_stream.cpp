/*
 * Serves reads at any 32-bit position through one buffered window and, in the compound mode, also
 * through a caller's block that keeps the file's head. The compound path takes what lies below
 * compoundLimit from the block and passes the remainder to the normal path. Both advance the same
 * position and read the file at explicit offsets, so a seek only stores a number. The compound
 * mode needs its block before the open, which is refused without one.
 */
#include <algorithm>

#include "jpeg/stream/file_stream.h"
#include "jpeg/stream/stream_support.h"

using jpeg::Slot;

namespace {

// A reader that has gone past the headers will want the rest too, so the compound mode then reads ahead in bulk.
constexpr uint32_t kHeaderReach = 65535;
constexpr uint32_t kBulkChunk = 1 << 20;

bool isKnown(FileReadMode mode) { return mode == FileReadMode::kNormal || mode == FileReadMode::kCompound; }

// The limit goes back to the capacity because a short read may have lowered it to the size of the
// previous file.
void forgetBufferedBytes(kvr_sqc_IStreamFile* stream) {
  stream->bufferStart = stream->bufferFill = stream->compoundFilled = 0;
  stream->compoundLimit = stream->compoundCapacity;
}

jpeg::File& fileOf(kvr_sqc_IStreamFile* stream) { return stream->shared ? *stream->shared : stream->file; }

void enterMode(kvr_sqc_IStreamFile* stream, FileReadMode mode) {
  stream->mode = mode;
  if (mode == FileReadMode::kNormal) {
    stream->compound = nullptr;
    stream->compoundCapacity = stream->position = 0;
  }
  forgetBufferedBytes(stream);
}

uint32_t kvr_sqc_IStreamFile_read_NormalBuffer(kvr_sqc_IStreamFile* stream, uint8_t* out, uint32_t count) {
  // The sum is taken in 64 bits so that a huge count cannot wrap and pass for buffered. With 16384
  // bytes held from 0, a read of 10 at 16380 would end at 16390, so the window is refilled from
  // 16380.
  const bool isBuffered = stream->position >= stream->bufferStart &&
                          uint64_t{stream->position - stream->bufferStart} + count <= stream->bufferFill;
  if (!isBuffered && count > stream->bufferSize) {
    count = fileOf(stream).readAt(stream->position, out, count);
  } else {
    if (!isBuffered) {
      stream->bufferStart = stream->position;
      stream->bufferFill = fileOf(stream).readAt(stream->position, stream->buffer, stream->bufferSize);
      count = std::min(count, stream->bufferFill);
    }
    std::copy_n(stream->buffer + (stream->position - stream->bufferStart), count, out);
  }
  stream->position += count;
  return count;
}

// The bytes asked for lie below compoundLimit.
uint32_t kvr_sqc_IStreamFile_read_ExtendBuffer(kvr_sqc_IStreamFile* stream, uint8_t* out, uint32_t count) {
  uint32_t& filled = stream->compoundFilled;
  // The block grows from its filled end without gaps, even after a seek forward. With 16384 bytes
  // filled and a limit of 100000, 100 bytes at 70000 need 53716 more; the bulk minimum raises that
  // to 1048576 and the room left cuts it to 83616.
  if (stream->position + count > filled) {
    const uint32_t least = stream->position > kHeaderReach ? kBulkChunk : kFileBufferSize;
    const uint32_t chunk = std::min(std::max(stream->position + count - filled, least), stream->compoundLimit - filled);
    const uint32_t given = fileOf(stream).readAt(filled, stream->compound + filled, chunk);
    filled += given;
    // A short read counts as the end of the file, and the lower limit keeps later reads from
    // trying to fill the block further.
    if (given < chunk) stream->compoundLimit = filled;
  }
  count = std::min(count, filled - std::min(filled, stream->position));
  std::copy_n(stream->compound + stream->position, count, out);
  stream->position += count;
  return count;
}

// A read may cross the limit: with a limit of 100, 30 bytes at 90 take 10 from the block, which
// moves the position to 100, and ask the normal buffer for the other 20.
uint32_t kvr_sqc_IStreamFile_read_CompoundBuffer(kvr_sqc_IStreamFile* stream, uint8_t* out, uint32_t count) {
  uint32_t given = 0;
  if (stream->position < stream->compoundLimit) {
    given =
        kvr_sqc_IStreamFile_read_ExtendBuffer(stream, out, std::min(count, stream->compoundLimit - stream->position));
  }
  return given == count ? given : given + kvr_sqc_IStreamFile_read_NormalBuffer(stream, out + given, count - given);
}

}  // namespace

LibraryStatus kvr_sqc_construct_IStreamFile(kvr_sqc_IStreamFile* stream, kvr_sqc_Env* env) {
  *stream = {{Slot<kvr_sqc_IStreamFile_open>::call, Slot<kvr_sqc_IStreamFile_openExt>::call,
              Slot<kvr_sqc_IStreamFile_close>::call, Slot<kvr_sqc_IStreamFile_read>::call,
              Slot<kvr_sqc_IStreamFile_tell>::call, Slot<kvr_sqc_IStreamFile_seek>::call},
             jpeg::File(env),
             nullptr,
             env};
  stream->bufferSize = kFileBufferSize;
  return kOk;
}

// The owner must have opened its file itself. One that was set up by this function is refused,
// because its own file is not open.
LibraryStatus kvr_sqc_IStreamFile_openBeside(kvr_sqc_IStreamFile* stream, kvr_sqc_IStreamFile* owner) {
  kvr_sqc_construct_IStreamFile(stream, nullptr);
  stream->env = owner->env;
  stream->shared = &owner->file;
  if (!owner->file.isOpen()) return kErrorState;
  return jpeg::replaceBuffer(stream->env, stream->buffer, stream->bufferSize);
}

LibraryStatus kvr_sqc_destruct_IStreamFile(kvr_sqc_IStreamFile* stream) {
  kvr_sqc_IStreamFile_close(stream);
  stream->file.destroy();
  return kOk;
}

LibraryStatus kvr_sqc_IStreamFile_open(kvr_sqc_IStreamFile* stream, const char* path) {
  return kvr_sqc_IStreamFile_openExt(stream, path, 0);
}

LibraryStatus kvr_sqc_IStreamFile_openExt(kvr_sqc_IStreamFile* stream, const char* path, uintptr_t) {
  if (jpeg::isSameName(stream->path, path)) return kvr_sqc_IStreamFile_seek(stream, 0);
  kvr_sqc_IStreamFile_close(stream);
  if (!isKnown(stream->mode) || (stream->mode == FileReadMode::kCompound && !stream->compound)) return kErrorState;

  KVR_TRY(stream->file.open(path, "rb"));
  // The guard comes after the file is open, since close returns early on a closed file.
  ScopeExit unwind([&] { kvr_sqc_IStreamFile_close(stream); });
  KVR_TRY(jpeg::keepName(stream->env, stream->path, path));
  KVR_TRY(jpeg::replaceBuffer(stream->env, stream->buffer, stream->bufferSize));
  unwind.dismiss();
  return kOk;
}

// The mode, the block and the buffer size outlast the close, but the bytes held are forgotten so
// that they cannot be served for the next file. Close a stream that reads beside another while the
// owner's file is still open: the release comes after that check.
LibraryStatus kvr_sqc_IStreamFile_close(kvr_sqc_IStreamFile* stream) {
  if (!fileOf(stream).isOpen()) return kErrorState;
  if (!stream->shared) stream->file.close();
  stream->position = 0;
  forgetBufferedBytes(stream);
  return kvr_sqc_release(stream->env, stream->buffer, stream->path);
}

uint32_t kvr_sqc_IStreamFile_read(kvr_sqc_IStreamFile* stream, void* buffer, uint32_t count) {
  if (!fileOf(stream).isOpen() || !stream->buffer) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  return stream->mode == FileReadMode::kCompound ? kvr_sqc_IStreamFile_read_CompoundBuffer(stream, out, count)
                                                 : kvr_sqc_IStreamFile_read_NormalBuffer(stream, out, count);
}

uint32_t kvr_sqc_IStreamFile_tell(kvr_sqc_IStreamFile* stream) { return stream->position; }

LibraryStatus kvr_sqc_IStreamFile_seek(kvr_sqc_IStreamFile* stream, uint32_t position) {
  if (!fileOf(stream).isOpen()) return kErrorData;
  stream->position = position;
  return kOk;
}

// A real change also resets the buffer size, so a size of the caller's own must be set afterwards.
// An unknown mode is accepted here and refused by the open.
LibraryStatus kvr_sqc_IStreamFile_setMode(kvr_sqc_IStreamFile* stream, FileReadMode mode) {
  if (stream->file.isOpen()) return kErrorState;
  if (mode == stream->mode) return kOk;
  stream->bufferSize = kFileBufferSize;
  enterMode(stream, mode);
  return kOk;
}

LibraryStatus kvr_sqc_IStreamFile_changeModeForce(kvr_sqc_IStreamFile* stream, FileReadMode mode) {
  if (!stream->file.isOpen()) return kvr_sqc_IStreamFile_setMode(stream, mode);
  if (!isKnown(mode)) return kErrorState;
  enterMode(stream, mode);
  return kOk;
}

LibraryStatus kvr_sqc_IStreamFile_setBufferSize(kvr_sqc_IStreamFile* stream, uint32_t size) {
  // Allocating before releasing leaves the old buffer, its contents and the position intact when
  // memory runs out.
  if (stream->file.isOpen() && size != stream->bufferSize) {
    uint8_t* buffer = kvr_sqc_allocate<uint8_t>(stream->env, size);
    if (!buffer) return kErrorMemory;
    kvr_sqc_release(stream->env, stream->buffer);
    stream->buffer = buffer;
    stream->bufferStart = stream->bufferFill = stream->position = 0;
  }
  stream->bufferSize = size;
  return kOk;
}

uint32_t kvr_sqc_IStreamFile_getBufferSize(const kvr_sqc_IStreamFile* stream) { return stream->bufferSize; }

LibraryStatus kvr_sqc_IStreamFile_setBuffer(kvr_sqc_IStreamFile* stream, uint8_t* block, uint32_t capacity) {
  if (stream->mode != FileReadMode::kCompound) return kErrorState;
  // The same block given again keeps its bytes. A different one is filled from the start of the
  // file, while the position stays.
  if (block == stream->compound && capacity == stream->compoundCapacity) return kOk;
  stream->compound = block;
  stream->compoundCapacity = block ? capacity : 0;
  forgetBufferedBytes(stream);
  return kOk;
}
