// Buffered streams over a file. Constructing one creates its handle.
#pragma once

#include "core/scope.h"
#include "jpeg/stream/file.h"
#include "jpeg/stream/stream.h"

inline constexpr uint32_t kFileBufferSize = 16384;

enum class FileReadMode : uint32_t {
  kNormal,
  kCompound,  // The head of the file is also kept, as it is read, in a block of the caller's.
};

struct kvr_sqc_IStreamFile : kvr_sqc_IStream {
  jpeg::File file;
  jpeg::File* shared;  // Null, or the file of the stream that this one reads beside.
  kvr_sqc_Env* env;
  char* path;
  FileReadMode mode;
  uint32_t position;

  uint8_t* buffer;  // Holds bufferFill bytes of the file from bufferStart on.
  uint32_t bufferSize, bufferStart, bufferFill;

  uint8_t* compound;
  uint32_t compoundCapacity, compoundFilled;
  uint32_t compoundLimit;  // The capacity or, once the file has ended inside the block, the file's size.
};

LibraryStatus kvr_sqc_construct_IStreamFile(kvr_sqc_IStreamFile* stream, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_IStreamFile(kvr_sqc_IStreamFile* stream);
KVR_LIFE_CYCLE(kvr_sqc_, IStreamFile);

// Opening the path that is open only rewinds.
LibraryStatus kvr_sqc_IStreamFile_open(kvr_sqc_IStreamFile* stream, const char* path);
LibraryStatus kvr_sqc_IStreamFile_openExt(kvr_sqc_IStreamFile* stream, const char* path, uintptr_t argument);
// A stream of its own over the file that `owner` has open, for a band that reads beside it: it has its own position
// and buffer, and neither opens the file nor closes it. The owner's file must be shared while both read, and the owner
// must outlast it.
LibraryStatus kvr_sqc_IStreamFile_openBeside(kvr_sqc_IStreamFile* stream, kvr_sqc_IStreamFile* owner);
LibraryStatus kvr_sqc_IStreamFile_close(kvr_sqc_IStreamFile* stream);
uint32_t kvr_sqc_IStreamFile_read(kvr_sqc_IStreamFile* stream, void* buffer, uint32_t count);
uint32_t kvr_sqc_IStreamFile_tell(kvr_sqc_IStreamFile* stream);
LibraryStatus kvr_sqc_IStreamFile_seek(kvr_sqc_IStreamFile* stream, uint32_t position);

// Only while the stream is closed.
LibraryStatus kvr_sqc_IStreamFile_setMode(kvr_sqc_IStreamFile* stream, FileReadMode mode);
// At any time. An open stream that goes to the normal mode is rewound.
LibraryStatus kvr_sqc_IStreamFile_changeModeForce(kvr_sqc_IStreamFile* stream, FileReadMode mode);
// A new size rewinds an open stream.
LibraryStatus kvr_sqc_IStreamFile_setBufferSize(kvr_sqc_IStreamFile* stream, uint32_t size);
uint32_t kvr_sqc_IStreamFile_getBufferSize(const kvr_sqc_IStreamFile* stream);
// The block of the compound mode.
LibraryStatus kvr_sqc_IStreamFile_setBuffer(kvr_sqc_IStreamFile* stream, uint8_t* block, uint32_t capacity);

struct kvr_sqc_OStreamFile : kvr_sqc_OStream {
  jpeg::File file;
  kvr_sqc_Env* env;
  char* path;
  uint32_t position;

  uint8_t* buffer;  // Null while closed. Holds bufferFill bytes that belong in the file from bufferStart on.
  uint32_t capacity, bufferStart, bufferFill;
  bool wholeBuffer;  // Everything is collected in the buffer and no file is written.
};

LibraryStatus kvr_sqc_construct_OStreamFile(kvr_sqc_OStreamFile* stream, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_OStreamFile(kvr_sqc_OStreamFile* stream);
KVR_LIFE_CYCLE(kvr_sqc_, OStreamFile);

// Opening the path that is open only rewinds.
LibraryStatus kvr_sqc_OStreamFile_open(kvr_sqc_OStreamFile* stream, const char* path);
// kErrorData when any byte since the open did not reach the file, or the file could not be closed.
LibraryStatus kvr_sqc_OStreamFile_close(kvr_sqc_OStreamFile* stream);
// Closes without keeping what was written, for a job that failed: the file is discarded (jpeg::File::discard).
LibraryStatus kvr_sqc_OStreamFile_discard(kvr_sqc_OStreamFile* stream);
// Closes, and hands over the buffer with the bytes that it still holds. The caller releases it to the heap.
LibraryStatus kvr_sqc_OStreamFile_closeAndProcessBuffer(kvr_sqc_OStreamFile* stream, uint8_t** buffer, uint32_t* size);
uint32_t kvr_sqc_OStreamFile_write(kvr_sqc_OStreamFile* stream, const void* buffer, uint32_t count);
uint32_t kvr_sqc_OStreamFile_tell(kvr_sqc_OStreamFile* stream);
LibraryStatus kvr_sqc_OStreamFile_seek(kvr_sqc_OStreamFile* stream, uint32_t position);
// Always kErrorUnsupported.
LibraryStatus kvr_sqc_OStreamFile_sync(kvr_sqc_OStreamFile* stream);
// For the next open; kErrorState while the stream is open.
LibraryStatus kvr_sqc_OStreamFile_setBufferSize(kvr_sqc_OStreamFile* stream, uint32_t capacity, bool wholeBuffer);
