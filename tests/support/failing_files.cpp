// The test programs are linked with --wrap for these calls, which sends them here.
#include "support/failing_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<unsigned> armed = 0;  // A bit for each failure.
std::atomic<size_t> bytesLeft;

unsigned bitOf(FileFailure failure) { return 1u << static_cast<unsigned>(failure); }
bool isArmed(FileFailure failure) { return (armed.load(std::memory_order_relaxed) & bitOf(failure)) != 0; }

}  // namespace

FailingFiles::FailingFiles(FileFailure failure, size_t bytesTaken) : failure_(failure) {
  if (failure == FileFailure::kWrite) bytesLeft = bytesTaken;
  armed |= bitOf(failure);
}

FailingFiles::~FailingFiles() { armed &= ~bitOf(failure_); }

extern "C" {

size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
int __real_fsync(int descriptor);
int __real_fclose(FILE* file);
int __real_openat(int folder, const char* path, int flags, ...);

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

int __wrap_openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && isArmed(FileFailure::kNoUnnamedFile)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return __real_openat(folder, path, flags, mode);
}

}  // extern "C"
