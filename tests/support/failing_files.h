// The failures of a real file system, for the codec's default file callbacks. Until one is armed, the calls that the
// test programs are linked to wrap (fwrite, pwrite, fsync, fclose, openat, linkat, renameat, opendir, fdopendir, flock
// and fcntl) do what they always do.
#pragma once

#include <cstddef>
#include <functional>

enum class FileFailure {
  kWrite,           // As on a full disk: the bytes that need room stop after the given count, with ENOSPC. Bytes
                    // written over those that a file has need none.
  kDevice,          // As a failing device: every byte written from now on stops after the given count, with EIO.
  kSync,            // Flushing to the device fails with EIO.
  kFolderSync,      // Flushing a folder fails with EBADF, as through a descriptor that may only name files.
  kClose,           // Closing closes, but reports EIO, as a file system that writes back only then may.
  kNoUnnamedFile,   // The file system makes no unnamed file in a folder (EOPNOTSUPP), as some have none.
  kNoNewFile,       // No folder takes a new file (EACCES), as one that the user may not write.
  kRenameRefused,   // A rename fails with EBUSY, as over a file mounted at its path.
  kCharacterNames,  // Names are characters, as on exFAT: one that is not UTF-8 is refused with EILSEQ.
  kShortNames,      // Names of more than kShortNameBytes are refused with ENAMETOOLONG, as where they are encrypted.
};

inline constexpr size_t kShortNameBytes = 143;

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

// Where a test may act between the calls, as another process would: before a lock is asked for (flock), and after a
// lease is granted (fcntl F_SETLEASE).
enum class FileMoment { kBeforeLock, kAfterLease };

// While it lives, `action` runs at each such moment.
class FileHook {
 public:
  FileHook(FileMoment moment, std::function<void()> action);
  ~FileHook();
  FileHook(const FileHook&) = delete;
  FileHook& operator=(const FileHook&) = delete;

 private:
  FileMoment moment_;
  std::function<void()> action_;
};

// Counts since the program started, armed or not.
struct FileCalls {
  size_t fileSyncs;       // Flushes of regular files that succeeded.
  size_t folderListings;  // Folders opened to be listed.
};
FileCalls fileCalls();
