/*
 * Moves unsigned integers between a stream and memory in a byte order fixed by the function
 * called, whatever the machine's own. The typed reads and writes each go through one template,
 * which reverses the bytes where the two orders differ and makes a single exact read or write. The
 * exact calls turn a short count from the stream's own function into kErrorData. Nothing is kept
 * here between calls.
 */
#include "jpeg/stream/stream.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::endian kBig = std::endian::big, kLittle = std::endian::little;

template <std::endian order, class T>
LibraryStatus readValue(kvr_sqc_IStream* stream, T* value) {
  // Zeroed because a short read is still converted: if a 32-bit big-endian value ends after the
  // bytes 12 34, it becomes 0x12340000 and the status is kErrorData.
  std::array<uint8_t, sizeof(T)> bytes{};
  const LibraryStatus status = kvr_sqc_IStream_readExactly(stream, bytes.data(), bytes.size());
  if (order != std::endian::native) std::reverse(bytes.begin(), bytes.end());
  *value = std::bit_cast<T>(bytes);
  return status;
}

template <std::endian order, class T>
LibraryStatus writeValue(kvr_sqc_OStream* stream, T value) {
  auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
  // 0x1234 must leave as 12 34 in big-endian order, but a little-endian machine holds it as 34 12.
  if (order != std::endian::native) std::reverse(bytes.begin(), bytes.end());
  return kvr_sqc_OStream_writeExactly(stream, bytes.data(), bytes.size());
}

}  // namespace

LibraryStatus kvr_sqc_IStream_readExactly(kvr_sqc_IStream* stream, void* buffer, uint32_t count) {
  // There is no second try, since a stream gives fewer bytes only at its end.
  return stream->read(stream, buffer, count) == count ? kOk : kErrorData;
}

// A single byte has no order, so either constant would do.
LibraryStatus kvr_sqc_IStream_read8(kvr_sqc_IStream* stream, uint8_t* value) { return readValue<kBig>(stream, value); }
LibraryStatus kvr_sqc_IStream_read16BE(kvr_sqc_IStream* stream, uint16_t* value) {
  return readValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_IStream_read32BE(kvr_sqc_IStream* stream, uint32_t* value) {
  return readValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_IStream_read64BE(kvr_sqc_IStream* stream, uint64_t* value) {
  return readValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_IStream_read16LE(kvr_sqc_IStream* stream, uint16_t* value) {
  return readValue<kLittle>(stream, value);
}
LibraryStatus kvr_sqc_IStream_read32LE(kvr_sqc_IStream* stream, uint32_t* value) {
  return readValue<kLittle>(stream, value);
}
LibraryStatus kvr_sqc_IStream_read64LE(kvr_sqc_IStream* stream, uint64_t* value) {
  return readValue<kLittle>(stream, value);
}

LibraryStatus kvr_sqc_OStream_writeExactly(kvr_sqc_OStream* stream, const void* buffer, uint32_t count) {
  // Bytes taken before a shortfall are not taken back, and stream->error is not set here.
  return stream->write(stream, buffer, count) == count ? kOk : kErrorData;
}

LibraryStatus kvr_sqc_OStream_write8(kvr_sqc_OStream* stream, uint8_t value) { return writeValue<kBig>(stream, value); }
LibraryStatus kvr_sqc_OStream_write16BE(kvr_sqc_OStream* stream, uint16_t value) {
  return writeValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_OStream_write32BE(kvr_sqc_OStream* stream, uint32_t value) {
  return writeValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_OStream_write64BE(kvr_sqc_OStream* stream, uint64_t value) {
  return writeValue<kBig>(stream, value);
}
LibraryStatus kvr_sqc_OStream_write16LE(kvr_sqc_OStream* stream, uint16_t value) {
  return writeValue<kLittle>(stream, value);
}
LibraryStatus kvr_sqc_OStream_write32LE(kvr_sqc_OStream* stream, uint32_t value) {
  return writeValue<kLittle>(stream, value);
}
LibraryStatus kvr_sqc_OStream_write64LE(kvr_sqc_OStream* stream, uint64_t value) {
  return writeValue<kLittle>(stream, value);
}
