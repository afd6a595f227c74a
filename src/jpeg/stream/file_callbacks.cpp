#include "jpeg/stream/file_callbacks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The bridge puts the FILE of a descriptor into the first field.
struct Cell {
  std::FILE* file;
  char* temporary;  // Null while the file is written in place or read.
  char* path;       // What the temporary becomes.
  bool failed;      // A write fell short.
  uint64_t size;    // Of a regular file when it was opened for reading; else 0.
};

Cell& cellOf(void* cell) { return *static_cast<Cell*>(cell); }

constexpr int kFailed = 1;
constexpr unsigned kNameAttempts = 100;
// Of the path's last part, so that the temporary's name stays below the system's limit of 255 bytes.
constexpr int kKeptNameBytes = 200;
constexpr mode_t kPermissionBits = 07777;

// Keeps errno for the caller across a clean-up.
void removeQuietly(const char* path) {
  const int error = errno;
  unlink(path);
  errno = error;
}

void forgetNames(Cell& cell) {
  std::free(cell.temporary);
  std::free(cell.path);
  cell.temporary = cell.path = nullptr;
  cell.failed = false;
  cell.size = 0;
}

// Where a new file may take the path's place: a regular file, or nothing yet. A symbolic link is written through.
bool isReplaceable(const char* path, struct stat* existing) {
  if (*path == '\0') return false;
  if (lstat(path, existing) == 0) return S_ISREG(existing->st_mode);
  existing->st_mode = 0;
  return errno == ENOENT;
}

// A hidden name beside the path, which no other open has.
int createBeside(const char* path, char** name) {
  const char* slash = std::strrchr(path, '/');
  const int folderBytes = slash ? static_cast<int>(slash + 1 - path) : 0;
  const size_t size = std::strlen(path) + 32;
  *name = static_cast<char*>(std::malloc(size));
  if (!*name) return -1;
  int descriptor = -1;
  for (unsigned attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
    std::snprintf(*name, size, "%.*s.%.*s.%d-%u~", folderBytes, path, kKeptNameBytes, path + folderBytes, getpid(),
                  attempt);
    // Permissions as a new file of the path's would have them.
    descriptor = open(*name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    std::free(*name);
    *name = nullptr;
  }
  return descriptor;
}

std::FILE* openBeside(Cell& cell, const char* path, const char* mode, const struct stat& existing) {
  const int descriptor = createBeside(path, &cell.temporary);
  if (descriptor < 0) {
    // A folder that takes no new file may still have one that can be written in place.
    return errno == EACCES || errno == EPERM || errno == EROFS ? std::fopen(path, mode) : nullptr;
  }
  if (existing.st_mode != 0) fchmod(descriptor, existing.st_mode & kPermissionBits);
  cell.path = strdup(path);
  std::FILE* file = cell.path ? fdopen(descriptor, mode) : nullptr;
  if (!file) {
    close(descriptor);
    removeQuietly(cell.temporary);
    forgetNames(cell);
  }
  return file;
}

std::FILE* openForWriting(Cell& cell, const char* path, const char* mode) {
  struct stat existing;
  if (!isReplaceable(path, &existing)) return std::fopen(path, mode);
  // The new file would take the place of one that may not be written.
  if (existing.st_mode != 0) {
    const int probe = open(path, O_WRONLY | O_CLOEXEC);
    if (probe < 0) return nullptr;
    close(probe);
  }
  return openBeside(cell, path, mode, existing);
}

bool isWritten(std::FILE* file) { return (fcntl(fileno(file), F_GETFL) & O_ACCMODE) != O_RDONLY; }

// A pipe or a device may have nothing to flush.
bool syncsToDevice(int descriptor) { return fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP; }

// So that the new name, too, outlasts a loss of power.
void syncFolderOf(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash) slash[slash == path ? 1 : 0] = '\0';
  const int folder = open(slash ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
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
  if (cell.temporary) {
    if (!failed && rename(cell.temporary, cell.path) == 0) {
      syncFolderOf(cell.path);
    } else {
      failed = true;
      removeQuietly(cell.temporary);
    }
  }
  forgetNames(cell);
  return failed ? kFailed : 0;
}

int kvr_sqc_IF_stdDiscard(void*, void* handle) {
  Cell& cell = cellOf(handle);
  if (cell.file) std::fclose(cell.file);
  cell.file = nullptr;
  if (cell.temporary) removeQuietly(cell.temporary);
  forgetNames(cell);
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
