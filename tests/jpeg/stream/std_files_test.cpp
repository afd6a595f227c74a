// The default callbacks' saves, byte for byte: each way that a save can take, with the failures of a real file system
// at every stage, what the file and its folder hold afterwards.
#include "jpeg/stream/std_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>

#include "core/scope.h"
#include "support/failing_files.h"
#include "support/files.h"
#include "support/random.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kChunk = 16384;  // As the codec's file streams write.

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Bytes that begin as a JPEG does.
Bytes jpegLike(size_t size, uint32_t seed) {
  Random random(seed);
  Bytes bytes = random.bytes(size);
  bytes[0] = 0xFF;
  bytes[1] = 0xD8;
  return bytes;
}

// As the codec saves: open, the bytes in chunks, then close, or discard after a short write. 0 when it is saved.
// `betweenChunks` runs after each chunk that was taken.
int save(const std::string& path, const Bytes& bytes, const std::function<void()>& betweenChunks = {}) {
  void* cell = kvr_sqc_IF_stdCreate(nullptr);
  const ScopeExit destroy([cell] { kvr_sqc_IF_stdDestroy(nullptr, cell); });
  if (kvr_sqc_IF_stdOpen(nullptr, path.c_str(), "wb", cell) != 0) return -1;
  for (size_t done = 0; done < bytes.size(); done += kChunk) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(kChunk, bytes.size() - done));
    if (kvr_sqc_IF_stdWrite(nullptr, bytes.data() + done, count, cell) != count) {
      kvr_sqc_IF_stdDiscard(nullptr, cell);
      return 1;
    }
    if (betweenChunks) betweenChunks();
  }
  return kvr_sqc_IF_stdClose(nullptr, cell);
}

bool asUser(uid_t user) { return setgid(user) == 0 && setuid(user) == 0; }

// The ways that a save can take, by the failures that send it there.
enum class Way { kUnnamed, kNamed, kRenameRefusedUnnamed, kRenameRefusedNamed, kNoNewFile };

struct WayOf {
  explicit WayOf(Way way) {
    if (way == Way::kNamed || way == Way::kRenameRefusedNamed) failures.emplace_back(FileFailure::kNoUnnamedFile);
    if (way == Way::kRenameRefusedUnnamed || way == Way::kRenameRefusedNamed)
      failures.emplace_back(FileFailure::kRenameRefused);
    if (way == Way::kNoNewFile) failures.emplace_back(FileFailure::kNoNewFile);
  }
  std::list<FailingFiles> failures;
};

const char* nameOf(Way way) {
  constexpr const char* kNames[] = {"unnamed", "named", "rename refused, unnamed", "rename refused, named",
                                    "no new file"};
  return kNames[static_cast<int>(way)];
}

struct Saves : testing::Test {
  const TemporaryFolder folder;
  const std::string path = folder / "photo.jpg", kept = folder / "photo.jpg.new";
  const Bytes oldJpeg = jpegLike(50000, 1), newJpeg = jpegLike(80000, 2);
};

// What a failure at each byte leaves, where its bytes go first to the new file (of newJpeg's size) and then, at close,
// over the old one: first the part past its end, then the rest. Only a failing device can tear the file, where the
// bytes go over it; a full disk finds it whole. Where the new file is whole beside it, it is kept as NAME.new.
TEST_F(Saves, EveryWayKeepsOnePhotographWholeWhateverFailsWhere) {
  enum class Left { kNew, kOld, kNewKept, kTorn };
  const size_t tail = newJpeg.size() - oldJpeg.size(), size = newJpeg.size();
  for (const Way way :
       {Way::kUnnamed, Way::kNamed, Way::kRenameRefusedUnnamed, Way::kRenameRefusedNamed, Way::kNoNewFile}) {
    const bool overwrites = way != Way::kUnnamed && way != Way::kNamed;
    // The bytes that reach a file before the old one's first byte is written over.
    const size_t beforeOld = (way == Way::kNoNewFile ? 0 : size) + (overwrites ? tail : 0);
    for (const FileFailure failure : {FileFailure::kWrite, FileFailure::kDevice}) {
      for (const size_t offset : {size_t{0}, size_t{1}, size_t{kChunk}, size - 1, size, size + tail - 1, size + tail,
                                  size + tail + 1, beforeOld + 1000, 2 * size + 1}) {
        const auto expected = [&] {
          if (offset < beforeOld) return Left::kOld;
          if (!overwrites || failure == FileFailure::kWrite || offset >= beforeOld + oldJpeg.size()) return Left::kNew;
          return way == Way::kNoNewFile ? Left::kTorn : Left::kNewKept;
        }();
        ASSERT_TRUE(writeFile(path, oldJpeg));
        int status;
        {
          const WayOf taken(way);
          const FailingFiles failing(failure, offset);
          status = save(path, newJpeg);
        }
        const std::string what = std::string(nameOf(way)) +
                                 (failure == FileFailure::kWrite ? ", full at " : ", device at ") +
                                 std::to_string(offset);
        EXPECT_EQ(status == 0, expected == Left::kNew) << what;
        const Bytes file = readFile(path);
        EXPECT_TRUE(expected != Left::kNew || file == newJpeg) << what;
        EXPECT_TRUE(expected != Left::kOld || file == oldJpeg) << what;
        EXPECT_TRUE(expected != Left::kNewKept || readFile(kept) == newJpeg) << what;
        std::vector<std::string> names = {"photo.jpg"};
        if (expected == Left::kNewKept) names.push_back("photo.jpg.new");
        EXPECT_EQ(namesIn(folder / ""), names) << what;
        fs::remove(kept);
      }
    }
  }
}

// A process that is killed while it saves, however far it has come, leaves the old photograph whole, and the next save
// of the path leaves nothing of it.
TEST_F(Saves, AKilledSaveLeavesTheOldFileWhole) {
  for (const Way way : {Way::kUnnamed, Way::kNamed, Way::kNoNewFile}) {
    for (const int chunksWritten : {1, 4}) {
      ASSERT_TRUE(writeFile(path, oldJpeg));
      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      const pid_t child = fork();
      if (child == 0) {
        const WayOf taken(way);
        int chunks = 0;
        save(path, newJpeg, [&] {
          const char written = 1;
          if (++chunks == chunksWritten && write(pipe[1], &written, 1) == 1) pause();
        });
        _exit(1);
      }
      close(pipe[1]);
      char written = 0;
      EXPECT_EQ(read(pipe[0], &written, 1), 1);
      close(pipe[0]);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      EXPECT_TRUE(readFile(path) == oldJpeg) << nameOf(way) << chunksWritten;

      const WayOf taken(way);
      EXPECT_EQ(save(path, newJpeg), 0) << nameOf(way);
      EXPECT_TRUE(readFile(path) == newJpeg);
      EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"}) << nameOf(way) << chunksWritten;
    }
  }
}

// Processes that save to one path at once, while another reads it: a read finds one photograph whole, whichever, and
// nothing is left beside it.
TEST_F(Saves, SavesAtOnceToOnePathAreNeverReadTorn) {
  const Bytes photographs[] = {oldJpeg, newJpeg};
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    for (const int savers : {2, 8}) {
      ASSERT_TRUE(writeFile(path, oldJpeg));
      std::vector<pid_t> children;
      for (int saver = 0; saver < savers; ++saver) {
        children.push_back(fork());
        if (children.back() != 0) continue;
        const WayOf taken(way);
        int failed = 0;
        for (int index = 0; index < 100; ++index) failed += save(path, photographs[(saver + index) % 2]) != 0;
        _exit(failed);
      }
      int reads = 0, torn = 0, failed = 0;
      for (size_t running = children.size(); running > 0; ++reads) {
        const Bytes file = readFile(path);
        torn += file != oldJpeg && file != newJpeg;
        for (pid_t& child : children) {
          int status = 0;
          if (child <= 0 || waitpid(child, &status, WNOHANG) != child) continue;
          failed += WIFEXITED(status) ? WEXITSTATUS(status) : 100;
          child = 0;
          --running;
        }
      }
      const std::string what = std::string(nameOf(way)) + ", " + std::to_string(savers) + " savers";
      EXPECT_EQ(torn, 0) << what << " in " << reads << " reads";
      EXPECT_EQ(failed, 0) << what;
      EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"}) << what;
    }
  }
}

// Another save finishes while this one's clean-up looks at that save's new file: renamed over the photograph, and let
// go. The clean-up leaves it, and holds nothing on it that would keep another save, or a reader, from opening it.
TEST_F(Saves, TheCleanUpLeavesASaveThatFinishesMeanwhileFreeToOpen) {
  const std::string other = folder / ".photo.jpg.kavrin-0~";
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    ASSERT_TRUE(writeFile(path, oldJpeg));
    ASSERT_TRUE(writeFile(other, newJpeg));
    int held = open(other.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const FileHook finish(FileMoment::kBeforeLock, [&] {
      if (held < 0) return;
      EXPECT_EQ(rename(other.c_str(), path.c_str()), 0);
      close(held);
      held = -1;
    });
    int refused = 0;
    const FileHook opening(FileMoment::kAfterLease, [&] {
      const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      refused += descriptor < 0;
      if (descriptor >= 0) close(descriptor);
    });
    const WayOf taken(way);
    EXPECT_EQ(save(path, oldJpeg), 0) << nameOf(way);
    EXPECT_EQ(held, -1) << nameOf(way);
    EXPECT_EQ(refused, 0) << nameOf(way);
    EXPECT_TRUE(readFile(path) == oldJpeg) << nameOf(way);
    EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"}) << nameOf(way);
  }
}

// A link whose folder and body together pass PATH_MAX leads to a file like any other. Its folders are reached through
// descriptors, since no path may name them.
TEST_F(Saves, ALinkLongerThanAPathReplacesItsFileAsAnyOther) {
  constexpr int kLevels = 20;
  const std::string level(203, 'd');
  int deep = open((folder / "").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string body;
  for (int index = 0; index < kLevels; ++index) {
    ASSERT_EQ(mkdirat(deep, level.c_str(), 0755), 0);
    const int next = openat(deep, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(deep);
    deep = next;
    body += level + "/";
  }
  const ScopeExit closeDeep([deep] { close(deep); });
  body += "photo.jpg";
  ASSERT_LT(body.size(), size_t{PATH_MAX});
  ASSERT_GT(body.size() + (folder / "").size(), size_t{PATH_MAX});
  const std::string link = folder / "link.jpg", photo = "/proc/self/fd/" + std::to_string(deep) + "/photo.jpg";
  ASSERT_EQ(symlink(body.c_str(), link.c_str()), 0);
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    ASSERT_TRUE(writeFile(photo, oldJpeg));
    {
      const WayOf taken(way);
      const FailingFiles full(FileFailure::kWrite, 1000);
      EXPECT_NE(save(link, newJpeg), 0) << nameOf(way);
    }
    EXPECT_TRUE(readFile(photo) == oldJpeg) << nameOf(way);
    const WayOf taken(way);
    EXPECT_EQ(save(link, newJpeg), 0) << nameOf(way);
    EXPECT_TRUE(readFile(photo) == newJpeg);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(namesIn("/proc/self/fd/" + std::to_string(deep)), std::vector<std::string>{"photo.jpg"}) << nameOf(way);
  }
}

// Only what a save of this library can be shown to have left is removed: a name of its own form, that no save holds
// locked, that no process holds open, and that holds a JPEG's start or nothing.
TEST_F(Saves, TheCleanUpRemovesOnlyItsOwnLeftovers) {
  const auto slot = [&](int index) { return folder / (".photo.jpg.kavrin-" + std::to_string(index) + "~"); };
  const std::string shortSlot = folder / ".kavrin-1~";
  struct Other {
    std::string name;
    Bytes bytes;
  };
  const std::vector<Other> others = {
      {".photo.jpg.123-4~", oldJpeg}, {".photo.jpg.77-0~", {}}, {".photo.jpg.kavrin-2~.bak", {}},
      {".photo.jpgx.kavrin-2~", {}},  {"photo.jpg~", {}},       {".photo.jpg.kavrin-3~", {'n', 'o', 't', 'e'}}};
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    ASSERT_TRUE(writeFile(path, oldJpeg));
    for (const Other& other : others) ASSERT_TRUE(writeFile(folder / other.name, other.bytes));
    // Held open, though not locked, by another program.
    ASSERT_TRUE(writeFile(slot(4), oldJpeg));
    const int held = open(slot(4).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const ScopeExit release([held] { close(held); });
    // Left by killed saves: empty, cut short, and of the short form, which is not this path's.
    for (const int index : {0, 1, 5, 15}) ASSERT_TRUE(writeFile(slot(index), index == 0 ? Bytes{} : oldJpeg));
    ASSERT_TRUE(writeFile(shortSlot, oldJpeg));

    const size_t listings = fileCalls().folderListings;
    {
      const WayOf taken(way);
      EXPECT_EQ(save(path, newJpeg), 0) << nameOf(way);
    }
    EXPECT_EQ(fileCalls().folderListings, listings) << "a save reads no folder";
    EXPECT_TRUE(readFile(path) == newJpeg);
    std::vector<std::string> expected = {"photo.jpg", ".photo.jpg.kavrin-4~", ".kavrin-1~"};
    for (const Other& other : others) expected.push_back(other.name);
    std::ranges::sort(expected);
    EXPECT_EQ(namesIn(folder / ""), expected) << nameOf(way);
    for (const std::string& name : expected) fs::remove(folder / name);
  }
}

// Every name that a save may take is another's meanwhile: the save fails and leaves them all.
TEST_F(Saves, ASaveThatFindsNoFreeNameFailsAndTouchesNothing) {
  ASSERT_TRUE(writeFile(path, oldJpeg));
  std::vector<int> held;
  for (int index = 0; index < 16; ++index) {
    const std::string name = folder / (".photo.jpg.kavrin-" + std::to_string(index) + "~");
    ASSERT_TRUE(writeFile(name, {}));
    held.push_back(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  }
  {
    const WayOf taken(Way::kNamed);
    EXPECT_NE(save(path, newJpeg), 0);
  }
  for (const int descriptor : held) close(descriptor);
  EXPECT_TRUE(readFile(path) == oldJpeg);
  EXPECT_EQ(namesIn(folder / "").size(), 17u);
}

// Long names are cut on a character's boundary, and a file system that refuses the hidden name gets a shorter one.
TEST_F(Saves, LongNamesAreSavedOnFileSystemsThatKeepFewerBytesOrOnlyCharacters) {
  std::string accented = "a";
  for (int index = 0; index < 110; ++index) accented += "\xC3\xA9";  // é
  struct Case {
    std::string name;
    std::optional<FileFailure> rule;
  };
  for (const Case& c : {Case{accented + ".jpg", FileFailure::kCharacterNames},
                        Case{std::string(251, 'b') + ".jpg", FileFailure::kCharacterNames},
                        Case{std::string(kShortNameBytes - 4, 'c') + ".jpg", FileFailure::kShortNames},
                        Case{accented + ".jpg", std::nullopt}}) {
    for (const Way way : {Way::kUnnamed, Way::kNamed}) {
      for (const bool hadFile : {false, true}) {
        const std::string file = folder / c.name;
        ASSERT_TRUE(!hadFile || writeFile(file, oldJpeg));
        std::optional<FailingFiles> rule;
        if (c.rule) rule.emplace(*c.rule);
        const WayOf taken(way);
        EXPECT_EQ(save(file, newJpeg), 0) << c.name.size() << nameOf(way) << hadFile;
        EXPECT_TRUE(readFile(file) == newJpeg);
        EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{c.name}) << c.name.size() << nameOf(way);
        fs::remove(file);
      }
    }
  }
}

// The new file of a save over a file is the owner's alone until it is in place. Another user, as root can be, cannot
// open it meanwhile; without root only its rights are looked at.
TEST_F(Saves, TheNewFileIsPrivateUntilItTakesTheOldOnesRights) {
  constexpr uid_t kOther = 1002;
  ASSERT_EQ(chmod((folder / "").c_str(), 0755), 0);
  for (const mode_t oldMode : {0600, 0640, 0644}) {
    ASSERT_TRUE(writeFile(path, oldJpeg));
    ASSERT_EQ(chmod(path.c_str(), oldMode), 0);
    bool looked = false;
    const WayOf taken(Way::kNamed);
    EXPECT_EQ(save(path, newJpeg,
                   [&] {
                     if (looked) return;
                     looked = true;
                     // The one name beside the photograph, whatever its form.
                     const std::vector<std::string> names = namesIn(folder / "");
                     ASSERT_EQ(names.size(), 2u);
                     const std::string hidden = folder / names[names[0] == "photo.jpg" ? 1 : 0];
                     struct stat status;
                     ASSERT_EQ(stat(hidden.c_str(), &status), 0);
                     EXPECT_EQ(status.st_mode & 07777, 0600u) << std::oct << oldMode;
                     if (geteuid() != 0) return;
                     EXPECT_EQ(inChild([&] {
                                 if (!asUser(kOther)) return 2;
                                 return open(hidden.c_str(), O_RDONLY) < 0 ? 0 : 1;
                               }),
                               0)
                         << std::oct << oldMode;
                   }),
              0);
    EXPECT_TRUE(looked);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, oldMode);
  }
}

// What the replaced file had stays: owner and group where the process may give them, rights, extended attributes and
// the access list. Root gives another user's file back to its owner, also in a folder whose group new files take.
TEST_F(Saves, TheNewFileKeepsTheOwnerGroupAttributesAndAccessListOfTheOld) {
  constexpr uid_t kOwner = 1001, kGroup = 1002, kFolderGroup = 1003, kNamedUser = 1004;
  ASSERT_TRUE(writeFile(path, oldJpeg));
  if (setxattr(path.c_str(), "user.rating", "5", 1, 0) != 0) GTEST_SKIP() << "the file system keeps no user attributes";
  // The owner, one named user, the group, the mask and others, as the system's calls take an access list.
  struct Entry {
    uint16_t tag, permissions;
    uint32_t id;
  };
  constexpr uint32_t kVersion = 2, kNoId = UINT32_MAX;
  const Entry entries[] = {{1, 6, kNoId}, {2, 4, kNamedUser}, {4, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}};
  Bytes accessList(sizeof kVersion + sizeof entries);
  std::memcpy(accessList.data(), &kVersion, sizeof kVersion);
  std::memcpy(accessList.data() + sizeof kVersion, entries, sizeof entries);
  const std::vector<std::pair<std::string, Bytes>> attributes = {
      {"user.rating", {'5'}},
      {"user.xdg.origin.url", {'h', 't', 't', 'p', 's', ':', '/', '/', 'e', '.', 'o', 'r', 'g'}},
      {"system.posix_acl_access", accessList}};
  const auto attributeOf = [&](const std::string& name) {
    Bytes value(256);
    const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(std::max<ssize_t>(size, 0));
    return value;
  };
  const auto makeOld = [&](uid_t owner, gid_t group) {
    ASSERT_TRUE(writeFile(path, oldJpeg));
    for (const auto& [name, value] : attributes) {
      const bool isList = name == "system.posix_acl_access";
      ASSERT_TRUE(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 || isList) << name;
    }
    ASSERT_EQ(chown(path.c_str(), owner, group) | chmod(path.c_str(), 0660), 0);
  };
  const auto expectKept = [&](uid_t owner, gid_t group, const Bytes& bytes, const std::string& what) {
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner) << what;
    EXPECT_EQ(status.st_gid, group) << what;
    EXPECT_EQ(status.st_mode & 07777, 0660u) << what;
    for (const auto& [name, value] : attributes) EXPECT_TRUE(attributeOf(name) == value) << what << " " << name;
    EXPECT_TRUE(readFile(path) == bytes) << what;
    EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"}) << what;
  };
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    const std::string name = nameOf(way);
    makeOld(geteuid(), getegid());
    {
      const WayOf taken(way);
      EXPECT_EQ(save(path, newJpeg), 0);
    }
    expectKept(geteuid(), getegid(), newJpeg, name + ", the owner");
    if (geteuid() != 0) continue;

    ASSERT_EQ(chown((folder / "").c_str(), 0, kFolderGroup) | chmod((folder / "").c_str(), 02777), 0);
    makeOld(kOwner, kGroup);
    {
      const WayOf taken(way);
      EXPECT_EQ(save(path, newJpeg), 0);
    }
    expectKept(kOwner, kGroup, newJpeg, name + ", root over another user's in a folder with its own group");
    EXPECT_EQ(inChild([&] {
                const WayOf taken(way);
                if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kOwner) != 0) return 2;
                return save(path, oldJpeg) == 0 ? 0 : 1;
              }),
              0);
    expectKept(kOwner, kGroup, oldJpeg, name + ", another user over their own in that folder");
    ASSERT_EQ(chown((folder / "").c_str(), 0, 0) | chmod((folder / "").c_str(), 0700), 0);
  }
}

// A second name of the old file is a second file once the save has put a new one at the path.
TEST_F(Saves, ASecondHardLinkKeepsTheOldPhotograph) {
  const std::string second = folder / "second.jpg";
  ASSERT_TRUE(writeFile(path, oldJpeg));
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  EXPECT_EQ(save(path, newJpeg), 0);
  EXPECT_TRUE(readFile(path) == newJpeg);
  EXPECT_TRUE(readFile(second) == oldJpeg);
}

// Where the folder cannot be flushed, as one that the process may only name files in, the photograph is in place and
// the save has succeeded; the new file is flushed again after the rename, which journalling file systems commit it
// with.
TEST_F(Saves, AFolderThatCannotBeFlushedLeavesASucceededSave) {
  ASSERT_TRUE(writeFile(path, oldJpeg));
  for (const Way way : {Way::kUnnamed, Way::kNamed}) {
    const WayOf taken(way);
    const size_t syncs = fileCalls().fileSyncs;
    {
      const FailingFiles failing(FileFailure::kFolderSync);
      EXPECT_EQ(save(path, newJpeg), 0) << nameOf(way);
    }
    EXPECT_EQ(fileCalls().fileSyncs, syncs + 2) << nameOf(way);
    EXPECT_TRUE(readFile(path) == newJpeg);
    EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"});
    ASSERT_TRUE(writeFile(path, oldJpeg));
  }
  if (geteuid() != 0) GTEST_SKIP() << "only root can save as another user";
  // A folder that another user may write in but not read is opened only as a place of names.
  constexpr uid_t kOther = 1002;
  const std::string shared = folder / "shared", photo = shared + "/photo.jpg";
  ASSERT_EQ(chmod((folder / "").c_str(), 0755), 0);
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 0733), 0);
  EXPECT_EQ(inChild([&] { return asUser(kOther) && save(photo, newJpeg) == 0 ? 0 : 1; }), 0);
  EXPECT_TRUE(readFile(photo) == newJpeg);
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{"photo.jpg"});
}

// On a real file system that fills up, with the rename refused by a file mounted over the path or the folder taking no
// new file, at every page of room. Mounting and another user need root; the test is skipped without.
TEST_F(Saves, AFullFileSystemKeepsOnePhotographWholeOnEveryWay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount a file system and save as another user";
  constexpr uid_t kOther = 1002;
  constexpr size_t kPage = 4096, kSize = 1 << 20;
  const std::string disk = folder / "disk", photo = disk + "/photo.jpg", filler = disk + "/filler",
                    source = disk + "/source.jpg";
  ASSERT_EQ(chmod((folder / "").c_str(), 0755), 0);
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) GTEST_SKIP() << "no tmpfs can be mounted";
  const ScopeExit unmount([&] { umount2(disk.c_str(), MNT_DETACH); });
  const auto pages = [](size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
  enum class RealWay { kUsual, kMountedOver, kNoNewFile };
  for (const RealWay way : {RealWay::kUsual, RealWay::kMountedOver, RealWay::kNoNewFile}) {
    const bool mounts = way == RealWay::kMountedOver;
    int saved = 0, refused = 0;
    for (size_t room = 0; room <= 2 * newJpeg.size() + 2 * kPage; room += 3 * kPage) {
      const std::string what = std::to_string(static_cast<int>(way)) + ", room " + std::to_string(room);
      ASSERT_TRUE(writeFile(photo, oldJpeg));
      ASSERT_EQ(chmod(photo.c_str(), 0666), 0);
      if (mounts) {
        ASSERT_TRUE(writeFile(source, oldJpeg));
        ASSERT_EQ(chmod(source.c_str(), 0666), 0);
        ASSERT_EQ(mount(source.c_str(), photo.c_str(), nullptr, MS_BIND, nullptr), 0);
      }
      ASSERT_TRUE(writeFile(filler, Bytes(kSize - pages(oldJpeg.size()) * (mounts ? 2 : 1) - room))) << what;
      ASSERT_EQ(chmod(disk.c_str(), way == RealWay::kNoNewFile ? 0555 : 0755), 0);
      const int status = inChild([&] {
        if (way == RealWay::kNoNewFile && !asUser(kOther)) return 2;
        return save(photo, newJpeg);
      });
      const Bytes file = readFile(photo);
      EXPECT_TRUE(status == 0 ? file == newJpeg : file == oldJpeg) << what << ", status " << status;
      ++(status == 0 ? saved : refused);
      ASSERT_TRUE(!mounts || umount(photo.c_str()) == 0);
      ASSERT_EQ(chmod(disk.c_str(), 0755), 0);
      std::vector<std::string> names = {"filler", "photo.jpg"};
      if (mounts) names.push_back("source.jpg");
      EXPECT_EQ(namesIn(disk), names) << what;
      fs::remove(filler);
      fs::remove(source);
    }
    EXPECT_TRUE(saved > 0 && refused > 0) << static_cast<int>(way);
  }
}

}  // namespace
