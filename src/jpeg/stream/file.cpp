#include "jpeg/stream/file.h"

#include <algorithm>

// A caller's table may leave out what its jobs do not need, so every slot is tested before it is called.
namespace jpeg {

File::File(kvr_sqc_Env* env) {
  if (!env || !env->callbacks.create) return;
  callbacks_ = &env->callbacks;
  handle_ = callbacks_->create(callbacks_->user);
}

void File::destroy() {
  close();
  if (handle_ && callbacks_->destroy) callbacks_->destroy(callbacks_->user, handle_);
  handle_ = nullptr;
}

LibraryStatus File::open(const char* path, const char* mode) {
  if (!handle_ || !callbacks_->open) return kErrorState;
  close();
  isOpen_ = callbacks_->open(callbacks_->user, path, mode, handle_) == 0;
  position_ = 0;
  return isOpen_ ? kOk : kErrorData;
}

void File::close() {
  if (isOpen_ && callbacks_->close) callbacks_->close(callbacks_->user, handle_);
  isOpen_ = false;
}

uint32_t File::readAt(uint32_t position, void* buffer, uint32_t count) {
  if (!moveTo(position) || !callbacks_->read) return 0;
  const uint32_t given = std::min(callbacks_->read(callbacks_->user, buffer, count, handle_), count);
  position_ += given;
  return given;
}

bool File::writeAt(uint32_t position, const void* buffer, uint32_t count) {
  if (!moveTo(position) || !callbacks_->write) return false;
  const uint32_t taken = callbacks_->write(callbacks_->user, buffer, count, handle_);
  position_ += taken;
  return taken == count;
}

bool File::moveTo(uint32_t position) {
  if (!isOpen_) return false;
  if (position != position_ && callbacks_->seek) {
    callbacks_->seek(callbacks_->user, handle_, position);
    position_ = position;
  }
  return position == position_;
}

}  // namespace jpeg
