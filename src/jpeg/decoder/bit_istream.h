// The bit reader of one scan: entropy-coded data, most significant bit first.
//
// Whatever follows a 0xFF is dropped as the buffer is filled: the stuffed zero, or a marker's fill bytes and code. So a
// marker reads as one 0xFF, and the entropy decoders see plain bits that they can fetch without any test.
#pragma once

#include <array>
#include <cstdint>

#include "core/numeric.h"
#include "core/status.h"

struct kvr_sqc_IStream;

struct kvr_sqc_JpegBitIStream {
  static constexpr uint32_t kChunkBytes = 4096;
  // The longest block (64 codes of 16 bits, each with 15 more) and the look beyond it.
  static constexpr uint32_t kReserveBytes = 272;

  kvr_sqc_IStream* stream;  // Null when closed. Others may share it, so every refill seeks.
  uint32_t position;        // Bits from the start of the buffer, as are the next two.
  uint32_t end;             // Zeros follow.
  uint32_t refillPosition;
  uint32_t previousChunkOffset, chunkOffset, nextChunkOffset;  // Stream positions.
  // The tail of the previous chunk, the current chunk, and room for the zeros.
  std::array<uint8_t, kReserveBytes + kChunkBytes + kReserveBytes> buffer;
};

LibraryStatus kvr_sqc_construct_JpegBitIStream(kvr_sqc_JpegBitIStream* reader);
LibraryStatus kvr_sqc_destruct_JpegBitIStream(kvr_sqc_JpegBitIStream* reader);

// Starts at the stream's position, and leaves the stream there. kErrorData when no byte follows; the reader is open
// all the same.
LibraryStatus kvr_sqc_JpegBitIStream_open(kvr_sqc_JpegBitIStream* reader, kvr_sqc_IStream* stream);
LibraryStatus kvr_sqc_JpegBitIStream_close(kvr_sqc_JpegBitIStream* reader);

// The next unread bit, counted from the start of the stream.
uint32_t kvr_sqc_JpegBitIStream_pos(kvr_sqc_JpegBitIStream* reader);
LibraryStatus kvr_sqc_JpegBitIStream_setPos(kvr_sqc_JpegBitIStream* reader, uint32_t bitPosition);
LibraryStatus kvr_sqc_JpegBitIStream_setBytePos(kvr_sqc_JpegBitIStream* reader, uint32_t bytePosition);

// The destination keeps its own stream.
LibraryStatus kvr_sqc_JpegBitIStream_copy(kvr_sqc_JpegBitIStream* destination, const kvr_sqc_JpegBitIStream* source);

void kvr_sqc_JpegBitIStream_refill(kvr_sqc_JpegBitIStream* reader);

namespace jpeg {

// After this, one block can be read.
inline void reserveBlock(kvr_sqc_JpegBitIStream& reader) {
  if (reader.position >= reader.refillPosition) [[unlikely]]
    kvr_sqc_JpegBitIStream_refill(&reader);
}

// Whether a bit beyond the end of the input has been taken.
inline bool isOverrun(const kvr_sqc_JpegBitIStream& reader) { return reader.position > reader.end; }

inline constexpr int kWindowBits = 57;

// The top kWindowBits bits are those from `position` on.
inline uint64_t windowAt(const kvr_sqc_JpegBitIStream& reader, uint32_t position) {
  return __builtin_bswap64(loadUnaligned<uint64_t>(reader.buffer.data() + position / 8)) << position % 8;
}

// 0 to 16 bits.
inline uint32_t takeBits(kvr_sqc_JpegBitIStream& reader, uint32_t count) {
  const uint64_t window = windowAt(reader, reader.position);
  reader.position += count;
  return static_cast<uint32_t>(window >> 1 >> (63 - count));
}

}  // namespace jpeg
