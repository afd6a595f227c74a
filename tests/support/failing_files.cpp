// The test programs are linked with --wrap for these calls, which sends them here.
#include "support/failing_files.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::atomic<int> armed = -1;
std::atomic<size_t> bytesLeft;

bool isArmed(FileFailure failure) { return armed.load(std::memory_order_relaxed) == static_cast<int>(failure); }

}  // namespace

FailingFiles::FailingFiles(FileFailure failure, size_t bytesTaken) {
  bytesLeft = bytesTaken;
  armed = static_cast<int>(failure);
}

FailingFiles::~FailingFiles() { armed = -1; }

extern "C" {

size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
int __real_fsync(int descriptor);
int __real_fclose(FILE* file);

size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
  if (!isArmed(FileFailure::kWrite) || size == 0) return __real_fwrite(buffer, size, count, file);
  const size_t taken = std::min(count, bytesLeft.load() / size);
  bytesLeft -= taken * size;
  const size_t written = taken == 0 ? 0 : __real_fwrite(buffer, size, taken, file);
  if (written < count) errno = ENOSPC;
  return written;
}

int __wrap_fsync(int descriptor) {
  if (!isArmed(FileFailure::kSync)) return __real_fsync(descriptor);
  errno = EIO;
  return -1;
}

int __wrap_fclose(FILE* file) {
  const int result = __real_fclose(file);
  if (!isArmed(FileFailure::kClose)) return result;
  errno = EIO;
  return EOF;
}

}  // extern "C"
