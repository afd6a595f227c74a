#include "jpeg/decoder/bit_istream.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/scope.h"
#include "jpeg/markers.h"
#include "jpeg/stream/stream.h"

namespace {

using Reader = kvr_sqc_JpegBitIStream;

constexpr uint32_t kChunkStart = 8 * Reader::kReserveBytes;  // In bits, as is the next.
constexpr uint32_t kChunkBits = 8 * Reader::kChunkBytes;

// Drops what follows each 0xFF from bytes just read, going on in the stream for the last. Returns the new end.
uint8_t* unstuff(kvr_sqc_IStream* stream, uint8_t* next, const uint8_t* end) {
  for (uint8_t* kept = next;;) {
    auto* prefix = static_cast<uint8_t*>(std::memchr(next, jpeg::kMarkerPrefix, end - next));
    const ptrdiff_t length = (prefix ? prefix + 1 : end) - next;
    std::memmove(kept, next, length);
    kept += length;
    next += length;
    if (!prefix) return kept;

    uint8_t dropped = jpeg::kMarkerPrefix;
    while (dropped == jpeg::kMarkerPrefix) {
      if (next != end) {
        dropped = *next++;
      } else if (stream->read(stream, &dropped, 1) == 0) {
        return kept;
      }
    }
  }
}

// Fills `bytes` with plain data from `offset` on, and returns their number, which is less only at the input's end.
uint32_t readPlain(kvr_sqc_IStream* stream, uint32_t offset, std::span<uint8_t> bytes) {
  stream->seek(stream, offset);
  uint32_t filled = 0;
  while (filled < bytes.size()) {
    uint8_t* next = bytes.data() + filled;
    const uint32_t count = stream->read(stream, next, bytes.size() - filled);
    if (count == 0) break;
    filled = unstuff(stream, next, next + count) - bytes.data();
  }
  return filled;
}

void loadNextChunk(Reader* reader) {
  reader->previousChunkOffset = reader->chunkOffset;
  reader->chunkOffset = reader->nextChunkOffset;
  const auto chunk = std::span(reader->buffer).subspan(Reader::kReserveBytes, Reader::kChunkBytes);
  const uint32_t count = readPlain(reader->stream, reader->chunkOffset, chunk);
  reader->nextChunkOffset = reader->stream->tell(reader->stream);
  std::fill_n(chunk.data() + count, Reader::kReserveBytes, 0);
  reader->end = kChunkStart + 8 * count;
  reader->refillPosition = count == Reader::kChunkBytes ? reader->end - kChunkStart : reader->end + 1;
}

}  // namespace

LibraryStatus kvr_sqc_construct_JpegBitIStream(Reader* reader) {
  clearRecord(reader);
  return kOk;
}

LibraryStatus kvr_sqc_destruct_JpegBitIStream(Reader* reader) { return kvr_sqc_JpegBitIStream_close(reader); }

LibraryStatus kvr_sqc_JpegBitIStream_open(Reader* reader, kvr_sqc_IStream* stream) {
  if (!stream) return kErrorArgument;
  reader->stream = stream;
  const uint32_t start = stream->tell(stream);
  kvr_sqc_JpegBitIStream_setBytePos(reader, start);
  stream->seek(stream, start);
  return reader->position < reader->end ? kOk : kErrorData;
}

LibraryStatus kvr_sqc_JpegBitIStream_close(Reader* reader) {
  reader->stream = nullptr;
  reader->position = reader->end = reader->refillPosition = 0;
  return kOk;
}

// The buffer no longer tells how many bytes were dropped, so the chunk is read again as far as the position.
uint32_t kvr_sqc_JpegBitIStream_pos(Reader* reader) {
  jpeg::reserveBlock(*reader);
  const bool inPreviousChunk = reader->position < kChunkStart;
  const uint32_t bits = reader->position + (inPreviousChunk ? kChunkBits : 0) - kChunkStart;
  std::array<uint8_t, Reader::kChunkBytes> passed;
  readPlain(reader->stream, inPreviousChunk ? reader->previousChunkOffset : reader->chunkOffset,
            std::span(passed).first(bits / 8));
  return 8 * reader->stream->tell(reader->stream) + bits % 8;
}

LibraryStatus kvr_sqc_JpegBitIStream_setPos(Reader* reader, uint32_t bitPosition) {
  kvr_sqc_JpegBitIStream_setBytePos(reader, bitPosition / 8);
  reader->position += bitPosition % 8;
  return kOk;
}

LibraryStatus kvr_sqc_JpegBitIStream_setBytePos(Reader* reader, uint32_t bytePosition) {
  reader->nextChunkOffset = bytePosition;
  reader->position = kChunkStart;
  loadNextChunk(reader);
  return kOk;
}

LibraryStatus kvr_sqc_JpegBitIStream_copy(Reader* destination, const Reader* source) {
  if (!destination || !source) return kErrorArgument;
  kvr_sqc_IStream* stream = destination->stream;
  *destination = *source;
  destination->stream = stream;
  return kOk;
}

void kvr_sqc_JpegBitIStream_refill(Reader* reader) {
  if (reader->refillPosition <= reader->end) {
    std::copy_n(reader->buffer.begin() + Reader::kChunkBytes, Reader::kReserveBytes, reader->buffer.begin());
    reader->position -= kChunkBits;
    loadNextChunk(reader);
  }
  // However long the reading goes on past the end, it stays among the zeros.
  reader->position = std::min(reader->position, reader->end + 1);
}
