#include "jpeg/stream/std_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The folder that a file's name lives in, opened only as a place of names, and that name.
struct Place {
  int folder = -1;
  char* name = nullptr;
};

// The bytes of a save that waits to go over its file, where the folder takes no new one.
struct Held {
  uint8_t* bytes;
  size_t size;  // The furthest byte written.
  size_t capacity;
};

// An open file of the default callbacks. The stream is null while the bytes are held in memory. The fields but
// `stream`, `size`, `position` and `end` are set only while a save replaces a file.
struct StdFile {
  std::FILE* stream;
  char* path;       // As opened. Set while the others are.
  Place target;     // What the new file replaces, where the path and its symbolic links lead.
  char* temporary;  // The new file's name in the folder; empty while it has none.
  int descriptor;   // The new file, locked while it is written. The FILE has a copy. -1 while the bytes are held.
  int replaced;     // The file replaced, open for writing from the open on; -1 when there was none.
  Held held;        // Where the folder takes no new file. The file is written over at close.
  bool holds;
  bool failed;     // A write fell short.
  bool cutsAtEnd;  // A caller's descriptor of a regular file, cut at the furthest byte written when it is closed.
  uint64_t position, end;  // Of a file written in place, so that a descriptor can be cut.
  uint64_t size;           // Of a regular file when it was opened for reading; else 0.
};

StdFile& fileOf(void* file) { return *static_cast<StdFile*>(file); }

constexpr int kFailed = 1;
// Of the path's last part, so that the temporary's name stays below the system's limit of 255 bytes.
constexpr size_t kKeptNameBytes = 200;
// Of any name in a folder, its end included.
constexpr size_t kNameBytes = NAME_MAX + 1;
constexpr char kKeptSuffix[] = ".new";
constexpr mode_t kPermissionBits = 07777;
// The rights of a new file while it is written over one that exists: the owner's alone, whatever the old one's.
constexpr mode_t kPrivate = 0600;
// Of a file that replaces none, less the umask, as any new file.
constexpr mode_t kNewFile = 0666;
// As the system's own limit on the links that a path may go through.
constexpr int kLinkHops = 40;
constexpr size_t kCopyBytes = size_t{1} << 20;
constexpr size_t kLeastHeld = size_t{1} << 16;
// The names that saves of one path can take at once. Beyond, a save fails.
constexpr int kSlots = 16;
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr uint8_t kJpegStart[] = {0xFF, 0xD8};

// ---- Where the path leads ----

void forget(Place& place) {
  if (place.folder >= 0) close(place.folder);
  std::free(place.name);
  place = {};
}

// `path`, of `length` bytes, as its folder (relative to `from`) and its last part.
bool enter(int from, const char* path, size_t length, Place& place) {
  const auto* slash = static_cast<const char*>(memrchr(path, '/', length));
  char* folder = slash ? strndup(path, slash == path ? 1 : slash - path) : strdup(".");
  place.name = slash ? strndup(slash + 1, path + length - slash - 1) : strndup(path, length);
  place.folder = folder && place.name ? openat(from, folder, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  std::free(folder);
  if (place.folder >= 0) return true;
  forget(place);
  return false;
}

// Where a chain of symbolic links ends, each relative to its own folder, which is entered as a descriptor: no path is
// ever longer than the caller's or a link's own.
bool resolve(const char* path, Place& place) {
  if (!enter(AT_FDCWD, path, std::strlen(path), place)) return false;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat status;
    if (fstatat(place.folder, place.name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode)) return true;
    char body[PATH_MAX];
    const ssize_t bytes = readlinkat(place.folder, place.name, body, sizeof body);
    Place next;
    if (bytes < 0 || bytes == sizeof body || !enter(place.folder, body, bytes, next)) {
      if (bytes == sizeof body) errno = ENAMETOOLONG;
      forget(place);
      return false;
    }
    forget(place);
    place = next;
  }
  forget(place);
  errno = ELOOP;
  return false;
}

bool isSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder` is the file of `status` itself, not a link to it.
bool namesFile(int folder, const char* name, const struct stat& status) {
  struct stat named;
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && isSameFile(named, status);
}

// A folder moved since the open takes no file: the path no longer leads there.
bool leadsToTarget(const StdFile& file) {
  Place now;
  if (!resolve(file.path, now)) return false;
  struct stat named, opened;
  const bool isSame = std::strcmp(now.name, file.target.name) == 0 && fstat(now.folder, &named) == 0 &&
                      fstat(file.target.folder, &opened) == 0 && isSameFile(named, opened);
  forget(now);
  return isSame;
}

// Whether the name still leads to the file that the save replaces, which is to be written over.
bool namesReplaced(const StdFile& file) {
  struct stat opened;
  return fstat(file.replaced, &opened) == 0 && namesFile(file.target.folder, file.target.name, opened);
}

// ---- The names of new files ----

// The first bytes of `name`, at most `most`, never cut before a UTF-8 continuation byte (10xxxxxx): file systems that
// keep names as characters refuse half of one.
int keptBytes(const char* name, size_t most = kKeptNameBytes) {
  size_t length = std::strlen(name);
  if (length > most) {
    length = most;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  return static_cast<int>(length);
}

// A hidden name .NAME.kavrin-N~ for N below kSlots, which no other program makes. Where the file system refuses it,
// as one that keeps fewer bytes of a name, the short form .kavrin-N~, which saves of every path in the folder share.
enum class NameForm { kLong, kShort };
constexpr std::array kNameForms = {NameForm::kLong, NameForm::kShort};

void nameSlot(const char* name, NameForm form, int slot, char* into) {
  if (form == NameForm::kLong) {
    std::snprintf(into, kNameBytes, ".%.*s.kavrin-%d~", keptBytes(name), name, slot);
  } else {
    std::snprintf(into, kNameBytes, ".kavrin-%d~", slot);
  }
}

bool isNameRefused(int error) { return error == ENAMETOOLONG || error == EILSEQ || error == EINVAL; }

// A save holds the lock on its new file until it is done with it, and the system lets it go when the process dies. A
// leftover is one that can be locked, that still has its name once locked, that no process holds open (a lease is
// granted only then) and that holds the start of a JPEG or nothing. A save lets its lock go only once its file has
// left the name, so a lease is never taken on a finished photograph, which would keep others from opening it. The
// lease's break, should another open it meanwhile, is told with SIGURG, which is ignored unless a handler is set, in
// place of SIGIO, which would end the process. The name is looked at again before it goes: a save that found the
// file locked gives the name up, and another may take it. A file that the process may not read, or a system without
// leases, keeps it.
enum class Probe { kNoName, kRefused, kExists };

Probe removeIfLeft(int folder, const char* name) {
  const int descriptor = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return isNameRefused(errno) ? Probe::kRefused : errno == ENOENT ? Probe::kNoName : Probe::kExists;
  struct stat opened;
  uint8_t start[2];
  const bool isLeft = fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      flock(descriptor, LOCK_EX | LOCK_NB) == 0 && namesFile(folder, name, opened) &&
                      fcntl(descriptor, F_SETSIG, SIGURG) == 0 && fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0 &&
                      (opened.st_size == 0 || (pread(descriptor, start, sizeof start, 0) == sizeof start &&
                                               std::equal(start, start + sizeof start, kJpegStart))) &&
                      namesFile(folder, name, opened);
  if (isLeft) unlinkat(folder, name, 0);
  close(descriptor);
  return Probe::kExists;
}

// What killed saves of this name left, looked up by the names that they could take, so that a save costs the same in
// a folder of any size. A form that the file system refuses holds none.
void removeLeftovers(const StdFile& file) {
  char name[kNameBytes];
  for (const NameForm form : kNameForms) {
    for (int slot = 0; slot < kSlots; ++slot) {
      nameSlot(file.target.name, form, slot, name);
      if (removeIfLeft(file.target.folder, name) == Probe::kRefused) break;
      if (slot == kSlots - 1) return;
    }
  }
}

// Tries the names in order until `take` takes one, or fails for another reason than that the name exists or is
// refused.
template <class Take>
bool takeFreeName(StdFile& file, Take take) {
  for (const NameForm form : kNameForms) {
    bool isRefused = false;
    for (int slot = 0; slot < kSlots && !isRefused; ++slot) {
      nameSlot(file.target.name, form, slot, file.temporary);
      if (take()) return true;
      isRefused = isNameRefused(errno);
      if (!isRefused && errno != EEXIST) break;
    }
    if (!isRefused) break;
  }
  file.temporary[0] = '\0';
  return false;
}

// ---- The new file ----

// Where a descriptor's file can be reached by name, to be linked into a folder.
void nameOfDescriptor(int descriptor, char (&name)[32]) {
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", descriptor);
}

mode_t creationMode(const StdFile& file) { return file.replaced >= 0 ? kPrivate : kNewFile; }

// A file without a name, of which nothing outlives the process, where the file system makes one and it can be
// linked in later.
int createUnnamed(const StdFile& file) {
  const int descriptor = openat(file.target.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, creationMode(file));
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

// Else a hidden name. One that another save's removeIfLeft holds meanwhile is given up for the next.
int createNamed(StdFile& file) {
  int descriptor = -1;
  takeFreeName(file, [&] {
    descriptor = openat(file.target.folder, file.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, creationMode(file));
    if (descriptor < 0) return false;
    // A system without locks has no leftover removed either. One that removeIfLeft holds may be about to go.
    struct stat status;
    const bool isHeld = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!isHeld && fstat(descriptor, &status) == 0 && status.st_nlink > 0) return true;
    if (isHeld) unlinkat(file.target.folder, file.temporary, 0);
    close(descriptor);
    descriptor = -1;
    errno = EEXIST;
    return false;
  });
  return descriptor;
}

// Gives the unnamed file a name, which renameat then moves over the target: a link cannot replace a file.
bool linkUnnamed(StdFile& file) {
  char name[32];
  nameOfDescriptor(file.descriptor, name);
  return takeFreeName(
      file, [&] { return linkat(AT_FDCWD, name, file.target.folder, file.temporary, AT_SYMLINK_FOLLOW) == 0; });
}

// Drops what is left of a new file, and forgets the target. Keeps errno for the caller.
void forgetNewFile(StdFile& file) {
  const int error = errno;
  if (file.path) {
    if (file.temporary && file.temporary[0] != '\0') unlinkat(file.target.folder, file.temporary, 0);
    if (file.descriptor >= 0) close(file.descriptor);
    if (file.replaced >= 0) close(file.replaced);
    forget(file.target);
  }
  std::free(file.path);
  std::free(file.temporary);
  std::free(file.held.bytes);
  file.path = file.temporary = nullptr;
  file.held = {};
  file.holds = file.failed = file.cutsAtEnd = false;
  file.position = file.end = file.size = 0;
  errno = error;
}

// A folder that takes no new file, where the file itself may be written: the bytes are held until close, which
// writes them over it.
bool holdInMemory(StdFile& file) {
  file.held.bytes = static_cast<uint8_t*>(std::malloc(kLeastHeld));
  if (!file.held.bytes) return false;
  file.held.capacity = kLeastHeld;
  file.holds = true;
  return true;
}

bool openBeside(StdFile& file, const char* mode) {
  removeLeftovers(file);
  file.descriptor = createUnnamed(file);
  if (file.descriptor < 0) file.descriptor = createNamed(file);
  if (file.descriptor < 0) {
    const bool takesNoFile = errno == EACCES || errno == EPERM || errno == EROFS;
    return takesNoFile && file.replaced >= 0 && holdInMemory(file);
  }
  const int copy = dup(file.descriptor);
  file.stream = copy >= 0 ? fdopen(copy, mode) : nullptr;
  if (!file.stream && copy >= 0) close(copy);
  return file.stream != nullptr;
}

// Where a new file may take the target's place: a regular file, or nothing yet. Anything else is written in place.
bool openForWriting(StdFile& file, const char* path, const char* mode) {
  const auto inPlace = [&] {
    forgetNewFile(file);
    file.stream = std::fopen(path, mode);
    return file.stream != nullptr;
  };
  if (*path == '\0') return inPlace();
  file.path = strdup(path);
  file.temporary = static_cast<char*>(std::calloc(1, kNameBytes));
  file.descriptor = file.replaced = -1;
  if (!file.path || !file.temporary || !resolve(path, file.target)) {
    forgetNewFile(file);
    return false;
  }
  if (file.target.name[0] == '\0') return inPlace();
  struct stat existing;
  const bool exists = fstatat(file.target.folder, file.target.name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists ? !S_ISREG(existing.st_mode) : errno != ENOENT) {
    if (exists) return inPlace();
    forgetNewFile(file);
    return false;
  }
  if (exists) {
    // The new file would take the place of one that may not be written.
    file.replaced =
        openat(file.target.folder, file.target.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (file.replaced < 0 || fstat(file.replaced, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      forgetNewFile(file);
      return false;
    }
  }
  if (openBeside(file, mode)) return true;
  forgetNewFile(file);
  return false;
}

// ---- Closing ----

bool isWritten(std::FILE* file) { return (fcntl(fileno(file), F_GETFL) & O_ACCMODE) != O_RDONLY; }

// A pipe or a device may have nothing to flush.
bool syncsToDevice(int descriptor) { return fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP; }

// The finished bytes, in the new file or in memory.
struct Source {
  int descriptor;
  const uint8_t* bytes;
  uint64_t size;
};

bool writeAll(int to, const uint8_t* bytes, size_t count, uint64_t at) {
  while (count > 0) {
    const ssize_t taken = pwrite(to, bytes, count, at);
    if (taken < 0 && errno == EINTR) continue;
    if (taken <= 0) return false;
    bytes += taken;
    count -= taken;
    at += taken;
  }
  return true;
}

// Bytes [from, to) of the source to the same place in `target`.
bool copyRange(const Source& source, int target, uint64_t from, uint64_t to) {
  if (source.bytes) return writeAll(target, source.bytes + from, to - from, from);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kCopyBytes));
  bool copied = buffer != nullptr;
  for (uint64_t done = from; copied && done < to;) {
    const ssize_t given = pread(source.descriptor, buffer, std::min<uint64_t>(kCopyBytes, to - done), done);
    if (given < 0 && errno == EINTR) continue;
    copied = given > 0 && writeAll(target, buffer, given, done);
    done += given;
  }
  std::free(buffer);
  return copied;
}

enum class Overwrite { kDone, kUnchanged, kTorn };

// The finished bytes over the file, which keeps its owner, rights and attributes. What goes past its end goes first:
// a full disk, the likely failure, then finds the file as it was, and it is cut back to its length. The rest goes over
// bytes that the file already has, which needs no more room, so only a failing device, or the end of the process,
// can leave it torn. A reader meanwhile may see it torn.
Overwrite writeOver(int target, const Source& source) {
  struct stat status;
  if (fstat(target, &status) != 0) return Overwrite::kUnchanged;
  const uint64_t length = status.st_size;
  if (source.size > length && !copyRange(source, target, length, source.size)) {
    ftruncate(target, length);
    return Overwrite::kUnchanged;
  }
  const bool isWhole = copyRange(source, target, 0, std::min(length, source.size)) &&
                       ftruncate(target, source.size) == 0 && syncsToDevice(target);
  return isWhole ? Overwrite::kDone : Overwrite::kTorn;
}

// The replaced file's owner and group where the process may give them (both, else the group alone), its rights, and
// every extended attribute that the process may read and set, the access list (system.posix_acl_access) among them,
// as careful editors keep them. The owner comes first, since a change of owner clears the set-ID bits and
// capabilities. A new file that inherited an access list from its folder loses it where the old file had none.
void copyExtendedAttributes(int from, int to) {
  ssize_t size = flistxattr(from, nullptr, 0);
  char* names = size > 0 ? static_cast<char*>(std::malloc(size)) : nullptr;
  size = names ? flistxattr(from, names, size) : 0;
  bool hadAccessList = false;
  for (const char* name = names; size > 0 && name < names + size; name += std::strlen(name) + 1) {
    hadAccessList = hadAccessList || std::strcmp(name, kAccessList) == 0;
    const ssize_t bytes = fgetxattr(from, name, nullptr, 0);
    void* value = bytes >= 0 ? std::malloc(std::max<ssize_t>(bytes, 1)) : nullptr;
    const ssize_t given = value ? fgetxattr(from, name, value, bytes) : -1;
    if (given >= 0) fsetxattr(to, name, value, given, 0);
    std::free(value);
  }
  std::free(names);
  if (!hadAccessList) fremovexattr(to, kAccessList);
}

bool adoptAttributes(int from, int to) {
  struct stat old;
  if (fstat(from, &old) != 0) return false;
  if (fchown(to, old.st_uid, old.st_gid) != 0) fchown(to, -1, old.st_gid);
  if (fchmod(to, old.st_mode & kPermissionBits) != 0) return false;
  copyExtendedAttributes(from, to);
  return true;
}

// So that the new name, too, outlasts a loss of power. A folder that the process may not read is open only as a place
// of names, and cannot be flushed; nor does every file system flush folders. The new file's own flush then stands in,
// which a journalling file system commits with the rename. Either way the photograph is in place under its name, and
// the save has succeeded.
void flushName(const StdFile& file) {
  const int folder = openat(file.target.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool flushed = folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  if (!flushed) fsync(file.descriptor);
}

// The name of the finished new file beside the file, where its bytes go over it: NAME.new, NAME cut on a character's
// boundary where the whole would pass the system's limit.
void nameKept(const StdFile& file, char* into) {
  constexpr size_t kMost = NAME_MAX - sizeof kKeptSuffix + 1;
  std::snprintf(into, kNameBytes, "%.*s%s", keptBytes(file.target.name, kMost), file.target.name, kKeptSuffix);
}

// The rename was refused, as over a file mounted at the path or another user's in a folder with the sticky bit: the
// bytes go over the file. The new file keeps a name that the caller is told until then, so that whatever tears the
// file leaves it whole; where the file was left as it was, it goes.
bool writeOverKeepingNew(StdFile& file) {
  if (file.replaced < 0 || !namesReplaced(file)) return false;
  char kept[kNameBytes];
  nameKept(file, kept);
  const int folder = file.target.folder;
  if (renameat2(folder, file.temporary, folder, kept, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL || linkat(folder, file.temporary, folder, kept, 0) != 0) return false;
    unlinkat(folder, file.temporary, 0);
  }
  std::strcpy(file.temporary, kept);
  struct stat status;
  const Overwrite result = fstat(file.descriptor, &status) != 0
                               ? Overwrite::kUnchanged
                               : writeOver(file.replaced, {file.descriptor, nullptr, uint64_t(status.st_size)});
  if (result == Overwrite::kTorn) file.temporary[0] = '\0';
  return result == Overwrite::kDone;
}

// Puts the complete new file in the target's place, with the replaced one's owner, rights and attributes.
bool replaceTarget(StdFile& file) {
  if (!leadsToTarget(file)) return false;
  if (file.replaced >= 0 && !adoptAttributes(file.replaced, file.descriptor)) return false;
  if (file.temporary[0] == '\0' && !linkUnnamed(file)) return false;
  if (renameat(file.target.folder, file.temporary, file.target.folder, file.target.name) == 0) {
    file.temporary[0] = '\0';
    flushName(file);
    return true;
  }
  return (errno == EBUSY || errno == EPERM || errno == EACCES) && writeOverKeepingNew(file);
}

bool writeHeldOver(const StdFile& file) {
  return leadsToTarget(file) && namesReplaced(file) &&
         writeOver(file.replaced, {-1, file.held.bytes, file.held.size}) == Overwrite::kDone;
}

uint32_t hold(StdFile& file, const void* buffer, uint32_t count) {
  Held& held = file.held;
  const uint64_t end = file.position + count;
  if (end > held.capacity) {
    const size_t capacity = std::max<size_t>(end, held.capacity * 2);
    auto* bytes = static_cast<uint8_t*>(std::realloc(held.bytes, capacity));
    if (!bytes) return 0;
    held.bytes = bytes;
    held.capacity = capacity;
  }
  // A gap reads as zeros, as it would in a file.
  if (file.position > held.size) std::fill(held.bytes + held.size, held.bytes + file.position, 0);
  std::memcpy(held.bytes + file.position, buffer, count);
  file.position = end;
  held.size = std::max<size_t>(held.size, end);
  return count;
}

}  // namespace

void* kvr_sqc_IF_stdCreate(void*) { return std::calloc(1, sizeof(StdFile)); }

int kvr_sqc_IF_stdDestroy(void* user, void* file) {
  kvr_sqc_IF_stdDiscard(user, file);
  std::free(file);
  return 0;
}

int kvr_sqc_IF_stdOpen(void* user, const char* path, const char* mode, void* handle) {
  kvr_sqc_IF_stdDiscard(user, handle);
  StdFile& file = fileOf(handle);
  const bool replaces = mode[0] == 'w' && !std::strchr(mode, '+');
  if (replaces && !openForWriting(file, path, mode)) return kFailed;
  if (file.holds) return 0;
  if (!replaces) file.stream = std::fopen(path, mode);
  if (!file.stream) return kFailed;
  struct stat status;
  if (!replaces && fstat(fileno(file.stream), &status) == 0 && S_ISREG(status.st_mode)) file.size = status.st_size;
  // The streams have buffers of their own, and a second one would hide a full disk until the file is closed.
  std::setvbuf(file.stream, nullptr, _IONBF, 0);
  return 0;
}

int kvr_sqc_IF_stdOpenDescriptor(void* user, int descriptor, const char* mode, void* handle) {
  kvr_sqc_IF_stdDiscard(user, handle);
  StdFile& file = fileOf(handle);
  struct stat status;
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fstat(descriptor, &status) != 0) return kFailed;
  const bool isFile = S_ISREG(status.st_mode);
  // Appending would put the JPEG after the file's bytes.
  if (isFile && (flags & O_APPEND) != 0 && status.st_size > 0) return kFailed;
  file.stream = fdopen(descriptor, mode);
  if (!file.stream) return kFailed;
  std::setvbuf(file.stream, nullptr, _IONBF, 0);
  const off_t start = isFile ? lseek(descriptor, 0, SEEK_CUR) : -1;
  file.cutsAtEnd = start >= 0;
  file.position = file.end = std::max<off_t>(start, 0);
  return 0;
}

int kvr_sqc_IF_stdClose(void*, void* handle) {
  StdFile& file = fileOf(handle);
  bool failed = file.failed;
  if (file.holds) {
    failed = failed || !writeHeldOver(file);
  } else if (file.stream) {
    const int descriptor = fileno(file.stream);
    if (file.cutsAtEnd) failed = failed || ftruncate(descriptor, file.end) != 0;
    failed = failed || (isWritten(file.stream) && !syncsToDevice(descriptor));
    failed = (std::fclose(file.stream) != 0) || failed;
    file.stream = nullptr;
    if (file.path) failed = failed || !replaceTarget(file);
  } else {
    return 0;
  }
  forgetNewFile(file);
  return failed ? kFailed : 0;
}

int kvr_sqc_IF_stdDiscard(void*, void* handle) {
  StdFile& file = fileOf(handle);
  if (file.stream) std::fclose(file.stream);
  file.stream = nullptr;
  forgetNewFile(file);
  return 0;
}

uint64_t kvr_sqc_IF_stdSizeAtOpen(void* handle) { return fileOf(handle).size; }

uint32_t kvr_sqc_IF_stdRead(void*, void* buffer, uint32_t count, void* handle) {
  StdFile& file = fileOf(handle);
  return file.stream ? std::fread(buffer, 1, count, file.stream) : 0;
}

uint32_t kvr_sqc_IF_stdWrite(void*, const void* buffer, uint32_t count, void* handle) {
  StdFile& file = fileOf(handle);
  const size_t written = file.holds ? hold(file, buffer, count) : std::fwrite(buffer, 1, count, file.stream);
  if (written < count) file.failed = true;
  if (!file.holds) file.position += written;
  file.end = std::max(file.end, file.position);
  return written;
}

int kvr_sqc_IF_stdSeek(void*, void* handle, uint32_t offset) {
  StdFile& file = fileOf(handle);
  if (!file.holds && std::fseek(file.stream, offset, SEEK_SET) != 0) return -1;
  file.position = offset;
  return 0;
}

uint32_t kvr_sqc_IF_stdTell(void*, void* handle) {
  StdFile& file = fileOf(handle);
  return file.holds ? file.position : std::ftell(file.stream);
}
