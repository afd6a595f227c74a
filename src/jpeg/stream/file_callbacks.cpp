#include "jpeg/stream/file_callbacks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The bridge puts the FILE of a descriptor into the first field. The next four are set only while a new file is to
// take the place of another.
struct Cell {
  std::FILE* file;
  char* target;     // What the new file replaces: the path, or the file that its symbolic links lead to.
  char* temporary;  // The new file's name in the folder; empty while it has none.
  int folder;       // The target's, as it was opened. The new file is named, renamed and removed in it.
  int descriptor;   // The new file, locked while it is written. The FILE has a copy.
  mode_t mode;      // The permission bits of the file replaced, or kNoFile.
  bool failed;      // A write fell short.
  uint64_t size;    // Of a regular file when it was opened for reading; else 0.
};

Cell& cellOf(void* cell) { return *static_cast<Cell*>(cell); }

constexpr int kFailed = 1;
// Of the path's last part, so that the temporary's name stays below the system's limit of 255 bytes.
constexpr int kKeptNameBytes = 200;
constexpr size_t kNameBytes = kKeptNameBytes + 32;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNoFile = ~mode_t{0};
// As the system's own limit on the links that a path may go through.
constexpr int kLinkHops = 40;
constexpr size_t kCopyBytes = size_t{1} << 20;

const char* lastPart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

char* folderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return strdup(".");
  char* folder = static_cast<char*>(std::malloc(slash - path + 2));
  if (folder) std::snprintf(folder, slash - path + 2, "%.*s", slash == path ? 1 : static_cast<int>(slash - path), path);
  return folder;
}

// Where a chain of symbolic links ends, each relative to its own folder; the path itself when it is no link.
char* finalTarget(const char* path) {
  char* current = strdup(path);
  for (int hop = 0; current && hop < kLinkHops; ++hop) {
    struct stat status;
    if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t bytes = readlink(current, target, sizeof target);
    if (bytes < 0 || bytes == sizeof target) {
      if (bytes >= 0) errno = ENAMETOOLONG;
      std::free(current);
      return nullptr;
    }
    const int folderBytes = target[0] == '/' ? 0 : static_cast<int>(lastPart(current) - current);
    const size_t size = folderBytes + bytes + 1;
    char* next = static_cast<char*>(std::malloc(size));
    if (next) std::snprintf(next, size, "%.*s%.*s", folderBytes, current, static_cast<int>(bytes), target);
    std::free(current);
    current = next;
  }
  if (current) errno = ELOOP;
  std::free(current);
  return nullptr;
}

// The hidden name .NAME.PID-N~, which a new file has in the target's folder.
void nameTemporary(Cell& cell, unsigned attempt) {
  std::snprintf(cell.temporary, kNameBytes, ".%.*s.%d-%u~", kKeptNameBytes, lastPart(cell.target), getpid(), attempt);
}

// Whether `entry` has the form of the names that nameTemporary gives for `name`, from any process.
bool isTemporaryOf(const char* entry, const char* name) {
  const size_t kept = std::min(std::strlen(name), size_t{kKeptNameBytes});
  if (entry[0] != '.' || std::strncmp(entry + 1, name, kept) != 0 || entry[kept + 1] != '.') return false;
  const char* rest = entry + kept + 2;
  const auto skipDigits = [&rest] {
    const char* start = rest;
    while (*rest >= '0' && *rest <= '9') ++rest;
    return rest > start;
  };
  return skipDigits() && *rest++ == '-' && skipDigits() && std::strcmp(rest, "~") == 0;
}

// A save holds the lock on its new file until it is done with it, and the system lets it go when the process dies.
// So a new file that can be locked is one that a save left behind. It is removed while locked, which keeps the save
// that has just made one with the same name from taking it.
void removeIfLeft(int folder, const char* name) {
  // A new file has the mode of the file that it replaces, which may be written but not read.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int descriptor = openat(folder, name, O_RDONLY | kFlags);
  if (descriptor < 0 && errno == EACCES) descriptor = openat(folder, name, O_WRONLY | kFlags);
  if (descriptor < 0) return;
  struct stat opened, named;
  if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    unlinkat(folder, name, 0);
  }
  close(descriptor);
}

// What killed saves of this target left.
void removeLeftovers(const Cell& cell) {
  const int listing = openat(cell.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) close(listing);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (isTemporaryOf(entry->d_name, lastPart(cell.target))) removeIfLeft(cell.folder, entry->d_name);
  }
  closedir(entries);
}

// Tries the names from N = 0 on, until `take` takes one or fails for another reason than that the name exists.
template <class Take>
bool takeFreeName(Cell& cell, Take take) {
  for (unsigned attempt = 0; attempt < UINT_MAX; ++attempt) {
    nameTemporary(cell, attempt);
    if (take()) return true;
    if (errno != EEXIST) break;
  }
  cell.temporary[0] = '\0';
  return false;
}

// Where a descriptor's file can be reached by name, to be linked into a folder.
void nameOfDescriptor(int descriptor, char (&name)[32]) {
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", descriptor);
}

// A file without a name, of which nothing outlives the process, where the file system makes one and it can be
// linked in later.
int createUnnamed(const Cell& cell) {
  const int descriptor = openat(cell.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  char name[32];
  nameOfDescriptor(descriptor, name);
  if (access(name, F_OK) != 0) {
    close(descriptor);
    return -1;
  }
  flock(descriptor, LOCK_EX | LOCK_NB);
  return descriptor;
}

// Else a hidden name. One that another save's removeIfLeft has taken meanwhile is given up for the next.
int createNamed(Cell& cell) {
  int descriptor = -1;
  takeFreeName(cell, [&] {
    descriptor = openat(cell.folder, cell.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    struct stat status;
    const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (locked && fstat(descriptor, &status) == 0 && status.st_nlink > 0) return true;
    close(descriptor);
    descriptor = -1;
    errno = EEXIST;
    return false;
  });
  return descriptor;
}

// Gives the unnamed file a name, which renameat then moves over the target: a link cannot replace a file.
bool linkUnnamed(Cell& cell) {
  char name[32];
  nameOfDescriptor(cell.descriptor, name);
  return takeFreeName(cell,
                      [&] { return linkat(AT_FDCWD, name, cell.folder, cell.temporary, AT_SYMLINK_FOLLOW) == 0; });
}

// Drops what is left of a new file, and forgets the target. Keeps errno for the caller.
void forgetNewFile(Cell& cell) {
  const int error = errno;
  if (cell.target) {
    if (cell.temporary && cell.temporary[0] != '\0') unlinkat(cell.folder, cell.temporary, 0);
    if (cell.descriptor >= 0) close(cell.descriptor);
    if (cell.folder >= 0) close(cell.folder);
  }
  std::free(cell.target);
  std::free(cell.temporary);
  cell.target = cell.temporary = nullptr;
  cell.failed = false;
  cell.size = 0;
  errno = error;
}

// Read, for its list of names and its flush to the device, where it may be; else only as the place of names.
int openFolder(const char* target) {
  char* path = folderOf(target);
  if (!path) return -1;
  int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 && errno == EACCES) folder = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::free(path);
  return folder;
}

// A folder moved since the open takes no file: the path no longer leads there.
bool isFolderAtPath(const Cell& cell) {
  char* path = folderOf(cell.target);
  struct stat named, opened;
  const bool isSame = path && stat(path, &named) == 0 && fstat(cell.folder, &opened) == 0 &&
                      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  std::free(path);
  return isSame;
}

std::FILE* openBeside(Cell& cell, const char* path, const char* mode) {
  removeLeftovers(cell);
  cell.descriptor = createUnnamed(cell);
  if (cell.descriptor < 0) cell.descriptor = createNamed(cell);
  if (cell.descriptor < 0) {
    const bool mayWriteInPlace = errno == EACCES || errno == EPERM || errno == EROFS;
    forgetNewFile(cell);
    // A folder that takes no new file may still have one that can be written in place.
    return mayWriteInPlace ? std::fopen(path, mode) : nullptr;
  }
  // Permissions as the file replaced has them, before a byte of it is in the new one.
  if (cell.mode != kNoFile) fchmod(cell.descriptor, cell.mode);
  const int copy = dup(cell.descriptor);
  std::FILE* file = copy >= 0 ? fdopen(copy, mode) : nullptr;
  if (!file) {
    if (copy >= 0) close(copy);
    forgetNewFile(cell);
  }
  return file;
}

// Where a new file may take the target's place: a regular file, or nothing yet. Anything else is written in place.
std::FILE* openForWriting(Cell& cell, const char* path, const char* mode) {
  if (*path == '\0') return std::fopen(path, mode);
  cell.target = finalTarget(path);
  cell.temporary = static_cast<char*>(std::calloc(1, kNameBytes));
  cell.folder = cell.descriptor = -1;
  if (!cell.target || !cell.temporary) {
    forgetNewFile(cell);
    return nullptr;
  }
  struct stat existing;
  const bool exists = lstat(cell.target, &existing) == 0;
  if (exists ? !S_ISREG(existing.st_mode) : errno != ENOENT) {
    forgetNewFile(cell);
    return std::fopen(path, mode);
  }
  cell.mode = kNoFile;
  if (exists) {
    // The new file would take the place of one that may not be written.
    const int probe = open(cell.target, O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
      forgetNewFile(cell);
      return nullptr;
    }
    close(probe);
    cell.mode = existing.st_mode & kPermissionBits;
  }
  cell.folder = openFolder(cell.target);
  if (cell.folder < 0) {
    forgetNewFile(cell);
    return nullptr;
  }
  return openBeside(cell, path, mode);
}

bool isWritten(std::FILE* file) { return (fcntl(fileno(file), F_GETFL) & O_ACCMODE) != O_RDONLY; }

// A pipe or a device may have nothing to flush.
bool syncsToDevice(int descriptor) { return fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP; }

bool copyAll(int from, int to, off_t size) {
  char* buffer = static_cast<char*>(std::malloc(kCopyBytes));
  off_t done = 0;
  while (buffer && done < size) {
    const ssize_t given = pread(from, buffer, std::min<off_t>(kCopyBytes, size - done), done);
    if (given < 0 && errno == EINTR) continue;
    if (given <= 0) break;
    ssize_t written = 0;
    while (written < given) {
      const ssize_t taken = pwrite(to, buffer + written, given - written, done + written);
      if (taken < 0 && errno == EINTR) continue;
      if (taken <= 0) break;
      written += taken;
    }
    if (written < given) break;
    done += given;
  }
  std::free(buffer);
  return done == size;
}

// The finished bytes over the target, which keeps its owner and mode. Unlike the rename, this can leave it half
// written.
bool writeOver(const Cell& cell) {
  const int target = openat(cell.folder, lastPart(cell.target), O_WRONLY | O_CLOEXEC);
  if (target < 0) return false;
  struct stat written;
  const bool copied = fstat(cell.descriptor, &written) == 0 && copyAll(cell.descriptor, target, written.st_size) &&
                      ftruncate(target, written.st_size) == 0 && syncsToDevice(target);
  return close(target) == 0 && copied;
}

// Puts the complete new file in the target's place. Where the folder refuses to replace a file that may be written,
// such as another user's in a folder with the sticky bit or one mounted over the path, the bytes go over it instead.
bool replaceTarget(Cell& cell) {
  if (!isFolderAtPath(cell)) return false;
  if (cell.temporary[0] == '\0' && !linkUnnamed(cell)) return false;
  if (renameat(cell.folder, cell.temporary, cell.folder, lastPart(cell.target)) == 0) {
    cell.temporary[0] = '\0';
    // So that the new name, too, outlasts a loss of power.
    fsync(cell.folder);
    return true;
  }
  return (errno == EBUSY || errno == EPERM || errno == EACCES) && writeOver(cell);
}

}  // namespace

void* kvr_sqc_IF_stdCreate(void*) { return std::calloc(1, sizeof(Cell)); }

int kvr_sqc_IF_stdDestroy(void* user, void* cell) {
  kvr_sqc_IF_stdDiscard(user, cell);
  std::free(cell);
  return 0;
}

int kvr_sqc_IF_stdOpen(void* user, const char* path, const char* mode, void* handle) {
  kvr_sqc_IF_stdDiscard(user, handle);
  Cell& cell = cellOf(handle);
  const bool replaces = mode[0] == 'w' && !std::strchr(mode, '+');
  cell.file = replaces ? openForWriting(cell, path, mode) : std::fopen(path, mode);
  if (!cell.file) return kFailed;
  struct stat status;
  if (!replaces && fstat(fileno(cell.file), &status) == 0 && S_ISREG(status.st_mode)) cell.size = status.st_size;
  // The streams have buffers of their own, and a second one would hide a full disk until the file is closed.
  std::setvbuf(cell.file, nullptr, _IONBF, 0);
  return 0;
}

int kvr_sqc_IF_stdClose(void*, void* handle) {
  Cell& cell = cellOf(handle);
  if (!cell.file) return 0;
  bool failed = cell.failed || (isWritten(cell.file) && !syncsToDevice(fileno(cell.file)));
  failed = (std::fclose(cell.file) != 0) || failed;
  cell.file = nullptr;
  if (cell.target) failed = failed || !replaceTarget(cell);
  forgetNewFile(cell);
  return failed ? kFailed : 0;
}

int kvr_sqc_IF_stdDiscard(void*, void* handle) {
  Cell& cell = cellOf(handle);
  if (cell.file) std::fclose(cell.file);
  cell.file = nullptr;
  forgetNewFile(cell);
  return 0;
}

uint64_t kvr_sqc_IF_stdSizeAtOpen(void* handle) { return cellOf(handle).size; }

uint32_t kvr_sqc_IF_stdRead(void*, void* buffer, uint32_t count, void* handle) {
  return std::fread(buffer, 1, count, cellOf(handle).file);
}

uint32_t kvr_sqc_IF_stdWrite(void*, const void* buffer, uint32_t count, void* handle) {
  Cell& cell = cellOf(handle);
  const size_t written = std::fwrite(buffer, 1, count, cell.file);
  if (written < count) cell.failed = true;
  return written;
}

int kvr_sqc_IF_stdSeek(void*, void* handle, uint32_t offset) {
  return std::fseek(cellOf(handle).file, offset, SEEK_SET);
}

uint32_t kvr_sqc_IF_stdTell(void*, void* handle) { return std::ftell(cellOf(handle).file); }
