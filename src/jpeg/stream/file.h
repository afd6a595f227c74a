// One file, reached through the environment's callbacks.
#pragma once

#include "concurrent/locks/kvr_sqc_lock.h"
#include "core/kvr_sqc_env.h"

namespace jpeg {

// It remembers where the file stands, and seeks only when an access is somewhere else. Its holder calls destroy.
class File {
 public:
  File() = default;
  explicit File(kvr_sqc_Env* env);
  void destroy();

  bool hasHandle() const { return handle_ != nullptr; }
  bool isOpen() const { return isOpen_; }

  // kErrorState without a handle, kErrorData when the callback refuses.
  LibraryStatus open(const char* path, const char* mode);
  // Whether the callback closed it without a failure.
  bool close();
  // Closes a file that is not to be kept. The default callbacks then leave its path as it was before the open; a
  // caller's get an ordinary close.
  void discard();

  // While a lock is given, several threads may read, one call at a time, each at its own position.
  void share(kvr_sqc_Lock* lock) { lock_ = lock; }
  uint32_t readAt(uint32_t position, void* buffer, uint32_t count);
  // Whether a read has ended before the file's known end (its size at the open, or the furthest byte that a read was
  // given): the file has been cut short since the open.
  bool wasCutShort() const { return cutShort_; }
  // Whether all the bytes were taken.
  bool writeAt(uint32_t position, const void* buffer, uint32_t count);

 private:
  bool moveTo(uint32_t position);

  const kavrin_StillCodecCallback* callbacks_ = nullptr;
  void* handle_ = nullptr;
  kvr_sqc_Lock* lock_ = nullptr;
  uint32_t position_ = 0;
  uint64_t knownEnd_ = 0;
  bool isOpen_ = false;
  bool cutShort_ = false;
};

}  // namespace jpeg
