// The failures of a real file system, for the codec's default file callbacks. Until one is armed, the calls that the
// test programs are linked to wrap (fwrite, fsync and fclose) do what they always do.
#pragma once

#include <cstddef>

enum class FileFailure {
  kWrite,  // As on a full disk: the bytes written from now on stop after the given count, with ENOSPC.
  kSync,   // Flushing to the device fails with EIO.
  kClose,  // Closing closes, but reports EIO, as a file system that writes back only then may.
};

// While it lives, the failure is armed.
class FailingFiles {
 public:
  explicit FailingFiles(FileFailure failure, size_t bytesTaken = 0);
  ~FailingFiles();
  FailingFiles(const FailingFiles&) = delete;
  FailingFiles& operator=(const FailingFiles&) = delete;
};
