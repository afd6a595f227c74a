// The test programs are linked with --wrap for these calls, which sends them here.
#include "support/failing_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

std::atomic<unsigned> armed = 0;  // A bit for each failure.
// What is left for kWrite and kDevice. Each is one budget for the whole process, shared by all the
// files written while the failure is armed.
std::atomic<size_t> roomLeft, deviceBytesLeft;
std::atomic<size_t> fileSyncs = 0, folderListings = 0;
// One slot for each FileMoment, pointing into the living FileHook, or null. A second hook for the
// same moment would take the first one's place.
std::atomic<const std::function<void()>*> hooks[2] = {};

void runHook(FileMoment moment) {
  if (const std::function<void()>* action = hooks[static_cast<int>(moment)].load()) (*action)();
}

unsigned bitOf(FileFailure failure) { return 1u << static_cast<unsigned>(failure); }
bool isArmed(FileFailure failure) { return (armed.load(std::memory_order_relaxed) & bitOf(failure)) != 0; }

// How many of `count` bytes at `position` the armed failures let through, and the error of those that they do not.
size_t bytesLetThrough(int descriptor, off_t position, size_t count, int* error) {
  size_t taken = count;
  // The device's limit comes first and counts overwritten bytes too. What it lets through is then
  // held against the room on the disk.
  if (isArmed(FileFailure::kDevice)) {
    taken = std::min(taken, deviceBytesLeft.load());
    deviceBytesLeft -= taken;
    *error = EIO;
  }
  struct stat status;
  if (isArmed(FileFailure::kWrite) && fstat(descriptor, &status) == 0) {
    // Bytes before the file's present end replace old ones and use no room. With 100 bytes in the
    // file, 50 to write at 80 and room for 10, 20 go over old bytes and 10 are new, so 30 are
    // taken and the error is ENOSPC.
    const size_t over = position < status.st_size ? std::min<size_t>(status.st_size - position, taken) : 0;
    const size_t room = std::min(taken - over, roomLeft.load());
    roomLeft -= room;
    // Set only when room ran out, so that a write cut by the device alone keeps EIO.
    if (over + room < taken) *error = ENOSPC;
    taken = over + room;
  }
  return taken;
}

// The last part of a path, which is what a file system refuses.
bool isNameRefused(const char* path, int* error) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // A name of exactly 143 bytes still passes. The terminating zero is not counted.
  if (isArmed(FileFailure::kShortNames) && std::strlen(name) > kShortNameBytes) {
    *error = ENAMETOOLONG;
    return true;
  }
  if (!isArmed(FileFailure::kCharacterNames)) return false;
  for (const auto* byte = reinterpret_cast<const unsigned char*>(name); *byte;) {
    // The lead byte gives the length of the UTF-8 sequence. A continuation byte in its place, or a
    // byte from 0xF8 up, gives 0 and is refused.
    int length = *byte < 0x80             ? 1
                 : (*byte & 0xE0) == 0xC0 ? 2
                 : (*byte & 0xF0) == 0xE0 ? 3
                 : (*byte & 0xF8) == 0xF0 ? 4
                                          : 0;
    for (int next = 1; next < length; ++next) {
      // A zero length also ends the loop, so a name cut off inside a character is not read past
      // its end: for E2 82 00 the terminator fails the test and nothing after it is looked at.
      if ((byte[next] & 0xC0) != 0x80) length = 0;
    }
    if (length == 0) {
      *error = EILSEQ;
      return true;
    }
    byte += length;
  }
  return false;
}

}  // namespace

// The limit is stored before the bit is set, because the wrapped calls use it as soon as they find
// the bit. For the other failures bytesTaken has no effect.
FailingFiles::FailingFiles(FileFailure failure, size_t bytesTaken) : failure_(failure) {
  if (failure == FileFailure::kWrite) roomLeft = bytesTaken;
  if (failure == FileFailure::kDevice) deviceBytesLeft = bytesTaken;
  armed |= bitOf(failure);
}

// Clears only its own bit, so failures of other kinds stay armed. Two of the same kind share a
// bit, and the first to end disarms both.
FailingFiles::~FailingFiles() { armed &= ~bitOf(failure_); }

FileHook::FileHook(FileMoment moment, std::function<void()> action) : moment_(moment), action_(std::move(action)) {
  // The slot holds the address of this object's own member, so the hook must stay where it is for
  // as long as it is set.
  hooks[static_cast<int>(moment_)] = &action_;
}

FileHook::~FileHook() { hooks[static_cast<int>(moment_)] = nullptr; }

FileCalls fileCalls() { return {fileSyncs.load(), folderListings.load()}; }

extern "C" {

// With --wrap, the linker sends a call of fwrite to __wrap_fwrite and binds __real_fwrite to the
// library's own function. The other pairs work alike.
size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
ssize_t __real_pwrite(int descriptor, const void* buffer, size_t count, off_t position);
int __real_fsync(int descriptor);
int __real_fclose(FILE* file);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
DIR* __real_opendir(const char* path);
DIR* __real_fdopendir(int descriptor);
int __real_flock(int descriptor, int operation);
int __real_fcntl(int descriptor, int command, ...);

size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
  // Only with a size of 1 is the count a number of bytes that can be cut anywhere. Other sizes
  // pass through uncut.
  if (!(isArmed(FileFailure::kWrite) || isArmed(FileFailure::kDevice)) || size != 1)
    return __real_fwrite(buffer, size, count, file);
  int error = 0;
  // Room is used up as the bytes enter the stream, not when its buffer is flushed.
  const size_t taken = bytesLetThrough(fileno(file), ftello(file), count, &error);
  const size_t written = taken == 0 ? 0 : __real_fwrite(buffer, 1, taken, file);
  if (written < count) errno = error;
  return written;
}

ssize_t __wrap_pwrite(int descriptor, const void* buffer, size_t count, off_t position) {
  int error = 0;
  const size_t taken = bytesLetThrough(descriptor, position, count, &error);
  // As with a real disk, a write that partly fits returns a short count, and only one of which
  // nothing fits returns -1. With no failure armed, everything is taken.
  if (taken == 0 && count > 0) {
    errno = error;
    return -1;
  }
  return __real_pwrite(descriptor, buffer, taken, position);
}

int __wrap_fsync(int descriptor) {
  struct stat status;
  const bool isFolder = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  // kSync fails folders as well as files, and its EIO wins when both failures are armed.
  if (isArmed(FileFailure::kSync) || (isFolder && isArmed(FileFailure::kFolderSync))) {
    errno = isArmed(FileFailure::kSync) ? EIO : EBADF;
    return -1;
  }
  const int result = __real_fsync(descriptor);
  if (result == 0 && !isFolder) ++fileSyncs;
  return result;
}

int __wrap_fclose(FILE* file) {
  // The stream is really closed first, so its buffer is written out and its descriptor freed.
  // errno is set afterwards, since the real call may change it.
  const int result = __real_fclose(file);
  if (!isArmed(FileFailure::kClose)) return result;
  errno = EIO;
  return EOF;
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  // O_TMPFILE consists of several bits, one of them shared with O_DIRECTORY, so all of them must
  // match.
  const bool isTemporary = (flags & O_TMPFILE) == O_TMPFILE, creates = (flags & O_CREAT) != 0 || isTemporary;
  // The caller passes a mode only when the call may create a file. Reading one otherwise would be
  // undefined behaviour.
  if (creates) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  int error = 0;
  // A plain O_CREAT gets past kNoNewFile, as it may just open a file that exists. O_EXCL insists
  // on a new one.
  if ((isTemporary && isArmed(FileFailure::kNoUnnamedFile)) ||
      (creates && (flags & (O_EXCL | O_TMPFILE)) != 0 && isArmed(FileFailure::kNoNewFile))) {
    errno = isTemporary && isArmed(FileFailure::kNoUnnamedFile) ? EOPNOTSUPP : EACCES;
    return -1;
  }
  // For an unnamed file the path is that of the folder, so there is no new name to refuse.
  if (!isTemporary && isNameRefused(path, &error)) {
    errno = error;
    return -1;
  }
  return __real_openat(folder, path, flags, mode);
}

int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  int error = 0;
  if (isNameRefused(to, &error) || isArmed(FileFailure::kNoNewFile)) {
    // A refused name has set its own error. Zero means that kNoNewFile was the reason.
    errno = error ? error : EACCES;
    return -1;
  }
  return __real_linkat(fromFolder, from, toFolder, to, flags);
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  if (isArmed(FileFailure::kRenameRefused)) {
    errno = EBUSY;
    return -1;
  }
  return __real_renameat(fromFolder, from, toFolder, to);
}

DIR* __wrap_opendir(const char* path) {
  // Counted before the call, so an attempt that fails counts as well.
  ++folderListings;
  return __real_opendir(path);
}

DIR* __wrap_fdopendir(int descriptor) {
  ++folderListings;
  return __real_fdopendir(descriptor);
}

int __wrap_flock(int descriptor, int operation) {
  // Runs on the caller's thread and returns before the lock is asked for, so the real call meets
  // whatever the action did.
  runHook(FileMoment::kBeforeLock);
  return __real_flock(descriptor, operation);
}

// Every command's one argument, where it has one, is an integer or a pointer, and is passed on as the latter.
int __wrap_fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = __real_fcntl(descriptor, command, argument);
  // A refused lease runs no hook. For a granted one, the action has finished before the caller
  // learns of it.
  if (command == F_SETLEASE && result == 0) runHook(FileMoment::kAfterLease);
  return result;
}

}  // extern "C"
