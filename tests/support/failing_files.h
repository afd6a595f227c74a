// The failures of a real file system, for the codec's default file callbacks. Until one is armed, the calls that the
// test programs are linked to wrap (fwrite, fsync, fclose and openat) do what they always do.
#pragma once

#include <cstddef>

enum class FileFailure {
  kWrite,          // As on a full disk: the bytes written from now on stop after the given count, with ENOSPC.
  kSync,           // Flushing to the device fails with EIO.
  kClose,          // Closing closes, but reports EIO, as a file system that writes back only then may.
  kNoUnnamedFile,  // The file system makes no unnamed file in a folder (EOPNOTSUPP), as some have none.
};

// While it lives, the failure is armed. Failures of different kinds may be armed together.
class FailingFiles {
 public:
  explicit FailingFiles(FileFailure failure, size_t bytesTaken = 0);
  ~FailingFiles();
  FailingFiles(const FailingFiles&) = delete;
  FailingFiles& operator=(const FailingFiles&) = delete;

 private:
  FileFailure failure_;
};
