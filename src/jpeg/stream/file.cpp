#include "jpeg/stream/file.h"

#include <algorithm>

#include "jpeg/stream/std_files.h"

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
  // The default callbacks know how long the file is. With others, it is as long as the reads have found it.
  knownEnd_ = isOpen_ && callbacks_->read == kvr_sqc_IF_stdRead ? kvr_sqc_IF_stdSizeAtOpen(handle_) : 0;
  cutShort_ = false;
  return isOpen_ ? kOk : kErrorData;
}

bool File::close() {
  const bool closed = !isOpen_ || !callbacks_->close || callbacks_->close(callbacks_->user, handle_) == 0;
  isOpen_ = false;
  return closed;
}

// The default callbacks alone can tell a file to keep from one to drop; the bridge's close is theirs too.
void File::discard() {
  if (isOpen_ && callbacks_->close == kvr_sqc_IF_stdClose) {
    kvr_sqc_IF_stdDiscard(callbacks_->user, handle_);
    isOpen_ = false;
  }
  close();
}

uint32_t File::readAt(uint32_t position, void* buffer, uint32_t count) {
  if (lock_) kvr_sqc_Lock_lock(lock_);
  const ScopeExit unlock([this] {
    if (lock_) kvr_sqc_Lock_unlock(lock_);
  });
  if (!moveTo(position) || !callbacks_->read) return 0;
  const uint32_t given = std::min(callbacks_->read(callbacks_->user, buffer, count, handle_), count);
  position_ += given;
  const uint64_t end = uint64_t{position} + given;
  cutShort_ = cutShort_ || (given < count && end < knownEnd_);
  knownEnd_ = std::max(knownEnd_, end);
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
  // A seek that fails, as on a pipe, leaves the file where it stood.
  if (position != position_ && callbacks_->seek && callbacks_->seek(callbacks_->user, handle_, position) == 0)
    position_ = position;
  return position == position_;
}

}  // namespace jpeg
