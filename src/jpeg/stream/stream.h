// What the codec reads from and writes to, whether a file or memory. One thread uses a stream at a time.
#pragma once

#include <cstdint>

#include "core/status.h"

// Called as `stream->read(stream, buffer, count)`.
struct kvr_sqc_IStream {
  LibraryStatus (*open)(kvr_sqc_IStream* self, const char* name);
  LibraryStatus (*openExt)(kvr_sqc_IStream* self, const char* name, uintptr_t argument);
  LibraryStatus (*close)(kvr_sqc_IStream* self);
  uint32_t (*read)(kvr_sqc_IStream* self, void* buffer, uint32_t count);  // Gives fewer bytes only at the end.
  uint32_t (*tell)(kvr_sqc_IStream* self);
  LibraryStatus (*seek)(kvr_sqc_IStream* self, uint32_t position);
};

struct kvr_sqc_OStream {
  LibraryStatus (*open)(kvr_sqc_OStream* self, const char* name);
  LibraryStatus (*close)(kvr_sqc_OStream* self);
  uint32_t (*write)(kvr_sqc_OStream* self, const void* buffer, uint32_t count);  // Returns the bytes taken.
  uint32_t (*tell)(kvr_sqc_OStream* self);
  LibraryStatus (*seek)(kvr_sqc_OStream* self, uint32_t position);
  LibraryStatus (*sync)(kvr_sqc_OStream* self);

  // kErrorData from the first byte that is lost until the next open, so a writer need look only once, at its end.
  LibraryStatus error;
};

// kErrorData when the stream ends first. A value's missing bytes are then zero.
LibraryStatus kvr_sqc_IStream_readExactly(kvr_sqc_IStream* stream, void* buffer, uint32_t count);
LibraryStatus kvr_sqc_IStream_read8(kvr_sqc_IStream* stream, uint8_t* value);
LibraryStatus kvr_sqc_IStream_read16BE(kvr_sqc_IStream* stream, uint16_t* value);
LibraryStatus kvr_sqc_IStream_read32BE(kvr_sqc_IStream* stream, uint32_t* value);
LibraryStatus kvr_sqc_IStream_read64BE(kvr_sqc_IStream* stream, uint64_t* value);
LibraryStatus kvr_sqc_IStream_read16LE(kvr_sqc_IStream* stream, uint16_t* value);
LibraryStatus kvr_sqc_IStream_read32LE(kvr_sqc_IStream* stream, uint32_t* value);
LibraryStatus kvr_sqc_IStream_read64LE(kvr_sqc_IStream* stream, uint64_t* value);

// kErrorData when the stream takes fewer bytes.
LibraryStatus kvr_sqc_OStream_writeExactly(kvr_sqc_OStream* stream, const void* buffer, uint32_t count);
LibraryStatus kvr_sqc_OStream_write8(kvr_sqc_OStream* stream, uint8_t value);
LibraryStatus kvr_sqc_OStream_write16BE(kvr_sqc_OStream* stream, uint16_t value);
LibraryStatus kvr_sqc_OStream_write32BE(kvr_sqc_OStream* stream, uint32_t value);
LibraryStatus kvr_sqc_OStream_write64BE(kvr_sqc_OStream* stream, uint64_t value);
LibraryStatus kvr_sqc_OStream_write16LE(kvr_sqc_OStream* stream, uint16_t value);
LibraryStatus kvr_sqc_OStream_write32LE(kvr_sqc_OStream* stream, uint32_t value);
LibraryStatus kvr_sqc_OStream_write64LE(kvr_sqc_OStream* stream, uint64_t value);
