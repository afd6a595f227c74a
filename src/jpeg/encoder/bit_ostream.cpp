/*
 * Gathers bits into bytes and passes them to a stream, with a zero stuffed after each 0xFF unless
 * the output is plain. Bits go through the cursor into the buffer's first part, and flush empties
 * that part. Bits short of a byte stay in the cursor across a flush, so a close pads them first. A
 * stream must be opened before bits are flushed.
 */
#include "jpeg/encoder/bit_ostream.h"

#include "core/kvr_sqc_allocation.h"
#include "jpeg/markers.h"

namespace {

// The buffer's first part collects bytes. They are stuffed into its second, which is twice as long.
constexpr uint32_t kCollectingSize = kvr_sqc_JpegBitOStream::kChunkSize + kvr_sqc_JpegBitOStream::kRoom;

// FF D9 becomes FF 00 D9. If all bytes are 0xFF the output doubles, which is why the second part
// is twice as long.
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
  // One share for collecting and two for stuffing.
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
  // Fills the last byte with ones: with 3 bits pending, 0xFF >> 3 supplies the other 5.
  if (const uint32_t pending = bits->cursor.pending) bits->cursor.append(0xFF >> pending, 8 - pending);
  kvr_sqc_JpegBitOStream_flush(bits);
  return bits->stream->error;
}

LibraryStatus kvr_sqc_JpegBitOStream_close(kvr_sqc_JpegBitOStream* bits) {
  // Without a stream there is nothing to finish, so closing again gives kOk.
  const LibraryStatus status = bits->stream ? kvr_sqc_JpegBitOStream_fill_code(bits) : kOk;
  bits->stream = nullptr;
  return status;
}

uint32_t kvr_sqc_JpegBitOStream_pos(kvr_sqc_JpegBitOStream* bits) {
  // Flushed first, so that tell counts the stuffed zeros too. Ten bytes written and 3 bits pending
  // give 83.
  kvr_sqc_JpegBitOStream_flush(bits);
  return bits->stream->tell(bits->stream) * 8 + bits->cursor.pending;
}

uint32_t kvr_sqc_JpegBitOStream_closePlain(kvr_sqc_JpegBitOStream* bits) {
  // Returns how many bits of the last byte count, 0 if it is full. The padding is zeros here.
  const uint32_t pending = bits->cursor.pending;
  if (pending) bits->cursor.append(0, 8 - pending);
  kvr_sqc_JpegBitOStream_flush(bits);
  bits->stream = nullptr;
  return pending;
}

void kvr_sqc_JpegBitOStream_appendBits(kvr_sqc_JpegBitOStream* bits, const uint8_t* data, uint64_t count) {
  // Seven bytes at a time, which the accumulator takes beside the 7 bits that may be pending, read as eight while
  // eight are left, and as many at a time as the room after makeRoom takes.
  constexpr uint32_t kStep = 7, kStepBits = 8 * kStep;
  constexpr uint64_t kStepsPerRoom = (kvr_sqc_JpegBitOStream::kRoom - sizeof(uint64_t)) / kStep;
  const uint8_t* end = data + count / 8;
  // More than seven bytes left means at least eight, so the eight-byte load stays inside the data.
  while (end - data > kStep) {
    kvr_sqc_JpegBitOStream_makeRoom(bits);
    // Copied after makeRoom, which may move the cursor, and written back after the steps.
    jpeg::BitCursor cursor = bits->cursor;
    // With 20 bytes left, 19 / 7 = 2 steps read up to byte 15 and leave 6 for the loop below.
    const uint64_t steps = std::min<uint64_t>((end - data - 1) / kStep, kStepsPerRoom);
    for (const uint8_t* last = data + kStep * steps; data != last; data += kStep) {
      // The swap puts the first byte on top, and the shift drops the eighth, which the next step
      // reads again.
      cursor.accumulator = cursor.accumulator << kStepBits | __builtin_bswap64(loadUnaligned<uint64_t>(data)) >> 8;
      cursor.pending += kStepBits;
      cursor.settle();
    }
    bits->cursor = cursor;
  }
  kvr_sqc_JpegBitOStream_makeRoom(bits);
  for (; data != end; ++data) bits->cursor.append(*data, 8);
  // The rest sits in the byte's top bits: a count of 19 takes two bytes, then *data >> 5 for 3
  // bits.
  if (const uint32_t rest = count % 8) bits->cursor.append(*data >> (8 - rest), rest);
}
