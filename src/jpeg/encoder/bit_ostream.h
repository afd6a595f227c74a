// Collects the codes of an entropy-coded segment and writes them with the zero byte that follows every 0xFF.
#pragma once

#include <bit>

#include "core/kvr_sqc_env.h"
#include "core/numeric.h"
#include "core/scope.h"
#include "jpeg/stream/stream.h"

namespace jpeg {

// The end of the bits so far. Coding loops work on a local copy, which stays in registers.
struct BitCursor {
  uint8_t* next;         // The byte being filled.
  uint64_t accumulator;  // The newest bit is bit 0.
  uint32_t pending;      // The bits in that byte, 0 to 7 outside a coding loop.

  // 1 to 32 bits, in a value that has no others.
  void append(uint32_t value, uint32_t length) {
    put(value, length);
    settle();
  }

  // Adds bits without storing them, which a coding loop may do as long as the accumulator keeps its 64: up to 57 bits
  // after a settle.
  void put(uint32_t value, uint32_t length) {
    accumulator = accumulator << length | value;
    pending += length;
  }

  // Stores the bits put, which leaves 0 to 7 pending. There is no branch: the store always covers eight bytes, and
  // whatever it leaves behind the newest bit is overwritten by the next.
  void settle() {
    storeUnaligned(next, __builtin_bswap64(std::rotr(accumulator, pending)));
    next += pending / 8;
    pending %= 8;
  }
};

}  // namespace jpeg

struct kvr_sqc_JpegBitOStream {
  static constexpr uint32_t kChunkSize = 4096;
  // What may be appended after makeRoom: an MCU of six blocks, each of 64 of the longest codes, and the cursor's store.
  static constexpr uint32_t kRoom = 6 * 256;

  kvr_sqc_OStream* stream;
  uint8_t* buffer;  // Bytes are stuffed as they leave it, unless the stream is plain.
  bool isPlain;     // Set after open: the bits of a piece of a segment, which its joiner stuffs.
  jpeg::BitCursor cursor;
  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_JpegBitOStream(kvr_sqc_JpegBitOStream* bits, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegBitOStream(kvr_sqc_JpegBitOStream* bits);
KVR_LIFE_CYCLE(kvr_sqc_, JpegBitOStream);

void kvr_sqc_JpegBitOStream_open(kvr_sqc_JpegBitOStream* bits, kvr_sqc_OStream* stream);
// Writes every whole byte to the stream.
void kvr_sqc_JpegBitOStream_flush(kvr_sqc_JpegBitOStream* bits);

inline void kvr_sqc_JpegBitOStream_makeRoom(kvr_sqc_JpegBitOStream* bits) {
  if (bits->cursor.next >= bits->buffer + bits->kChunkSize) kvr_sqc_JpegBitOStream_flush(bits);
}

// Pads the last byte with one-bits and flushes, as is due before a marker. Both return the stream's error.
LibraryStatus kvr_sqc_JpegBitOStream_fill_code(kvr_sqc_JpegBitOStream* bits);
LibraryStatus kvr_sqc_JpegBitOStream_close(kvr_sqc_JpegBitOStream* bits);
// The position in the stream, in bits.
uint32_t kvr_sqc_JpegBitOStream_pos(kvr_sqc_JpegBitOStream* bits);

// Writes every bit, the last byte filled out with zeros, and gives how many bits that byte holds: 1 to 8, or 0 for
// none.
uint32_t kvr_sqc_JpegBitOStream_closePlain(kvr_sqc_JpegBitOStream* bits);
// Appends the first `count` bits of plain bits, most significant first, as if they were coded here.
void kvr_sqc_JpegBitOStream_appendBits(kvr_sqc_JpegBitOStream* bits, const uint8_t* data, uint64_t count);
