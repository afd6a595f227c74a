#include "jpeg/encoder/bit_ostream.h"

#include "core/kvr_sqc_allocation.h"
#include "jpeg/markers.h"

namespace {

// The buffer's first part collects bytes. They are stuffed into its second, which is twice as long.
constexpr uint32_t kCollectingSize = kvr_sqc_JpegBitOStream::kChunkSize + kvr_sqc_JpegBitOStream::kRoom;

uint8_t* copyStuffed(const uint8_t* next, const uint8_t* end, uint8_t* out) {
  while (const void* found = std::memchr(next, jpeg::kMarkerPrefix, end - next)) {
    const uint8_t* after = static_cast<const uint8_t*>(found) + 1;
    out = std::copy(next, after, out);
    *out++ = 0;
    next = after;
  }
  return std::copy(next, end, out);
}

}  // namespace

LibraryStatus kvr_sqc_construct_JpegBitOStream(kvr_sqc_JpegBitOStream* bits, kvr_sqc_Env* env) {
  clearRecord(bits);
  bits->env = env;
  bits->cursor.next = bits->buffer = kvr_sqc_allocate<uint8_t>(env, 3 * kCollectingSize);
  return bits->buffer ? kOk : kErrorMemory;
}

LibraryStatus kvr_sqc_destruct_JpegBitOStream(kvr_sqc_JpegBitOStream* bits) {
  return kvr_sqc_release(bits->env, bits->buffer);
}

void kvr_sqc_JpegBitOStream_open(kvr_sqc_JpegBitOStream* bits, kvr_sqc_OStream* stream) {
  bits->stream = stream;
  bits->cursor = {bits->buffer};
  bits->isPlain = false;
}

void kvr_sqc_JpegBitOStream_flush(kvr_sqc_JpegBitOStream* bits) {
  if (bits->cursor.next == bits->buffer) return;
  if (bits->isPlain) {
    bits->stream->write(bits->stream, bits->buffer, bits->cursor.next - bits->buffer);
    bits->cursor.next = bits->buffer;
    return;
  }
  uint8_t* stuffed = bits->buffer + kCollectingSize;
  bits->stream->write(bits->stream, stuffed, copyStuffed(bits->buffer, bits->cursor.next, stuffed) - stuffed);
  bits->cursor.next = bits->buffer;
}

LibraryStatus kvr_sqc_JpegBitOStream_fill_code(kvr_sqc_JpegBitOStream* bits) {
  if (const uint32_t pending = bits->cursor.pending) bits->cursor.append(0xFF >> pending, 8 - pending);
  kvr_sqc_JpegBitOStream_flush(bits);
  return bits->stream->error;
}

LibraryStatus kvr_sqc_JpegBitOStream_close(kvr_sqc_JpegBitOStream* bits) {
  const LibraryStatus status = bits->stream ? kvr_sqc_JpegBitOStream_fill_code(bits) : kOk;
  bits->stream = nullptr;
  return status;
}

uint32_t kvr_sqc_JpegBitOStream_pos(kvr_sqc_JpegBitOStream* bits) {
  kvr_sqc_JpegBitOStream_flush(bits);
  return bits->stream->tell(bits->stream) * 8 + bits->cursor.pending;
}

uint32_t kvr_sqc_JpegBitOStream_closePlain(kvr_sqc_JpegBitOStream* bits) {
  const uint32_t pending = bits->cursor.pending;
  if (pending) bits->cursor.append(0, 8 - pending);
  kvr_sqc_JpegBitOStream_flush(bits);
  bits->stream = nullptr;
  return pending;
}

void kvr_sqc_JpegBitOStream_appendBits(kvr_sqc_JpegBitOStream* bits, const uint8_t* data, uint64_t count) {
  // Words of 32 bits, as many at a time as the room after makeRoom takes.
  constexpr uint64_t kWordsPerRoom = (kvr_sqc_JpegBitOStream::kRoom - sizeof(uint64_t)) / sizeof(uint32_t);
  jpeg::BitCursor cursor = bits->cursor;
  for (uint64_t words = count / 32; words != 0;) {
    bits->cursor = cursor;
    kvr_sqc_JpegBitOStream_makeRoom(bits);
    cursor = bits->cursor;
    const uint64_t batch = std::min(words, kWordsPerRoom);
    for (const uint8_t* end = data + 4 * batch; data != end; data += 4) {
      cursor.put(__builtin_bswap32(loadUnaligned<uint32_t>(data)), 32);
      cursor.settle();
    }
    words -= batch;
  }
  bits->cursor = cursor;
  kvr_sqc_JpegBitOStream_makeRoom(bits);
  for (uint32_t rest = count % 32; rest != 0; ++data) {
    const uint32_t length = std::min<uint32_t>(rest, 8);
    bits->cursor.append(*data >> (8 - length), length);
    rest -= length;
  }
}
