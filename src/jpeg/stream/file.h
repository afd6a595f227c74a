// One file, reached through the environment's callbacks.
#pragma once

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
  void close();
  uint32_t readAt(uint32_t position, void* buffer, uint32_t count);
  // Whether all the bytes were taken.
  bool writeAt(uint32_t position, const void* buffer, uint32_t count);

 private:
  bool moveTo(uint32_t position);

  const kavrin_StillCodecCallback* callbacks_ = nullptr;
  void* handle_ = nullptr;
  uint32_t position_ = 0;
  bool isOpen_ = false;
};

}  // namespace jpeg
