#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "core/scope.h"
#include "support/decoding.h"
#include "support/failing_allocation.h"
#include "support/failing_files.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Noise, which takes about its raw bytes at the camera's quality. Large enough to be encoded and decoded in bands.
CodecTestImage noise(int32_t width, int32_t height, uint32_t seed) {
  Random random(seed);
  return CodecTestImage(width, height, kFormatRgb888, random);
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Start, process and stop, each of which may fail. `beforeProcess` runs in between.
LibraryStatus saveTo(const CodecImage& image, const std::string& path,
                     const std::function<void()>& beforeProcess = {}) {
  TestCodec codec(image.encodeBufferSize());
  KVR_TRY(setUpEncode(&codec, image));
  KVR_TRY(kavrin_StillCodec_setOutputFile(&codec, path.c_str(), path.size()));
  LibraryStatus status = kavrin_StillCodec_start(&codec);
  if (beforeProcess) beforeProcess();
  if (status == kOk) status = kavrin_StillCodec_process(&codec);
  return status | kavrin_StillCodec_stop(&codec);
}

struct Saves : testing::Test {
  const TemporaryFolder folder;
  const std::string path = folder / "photo.jpg";
  const CodecTestImage oldImage = noise(400, 300, 1), newImage = noise(480, 320, 2);
  const Bytes oldJpeg = encodeJpeg(oldImage), newJpeg = encodeJpeg(newImage);
};

// Where the file system makes no unnamed file, the new file has a hidden name while it is written.
struct NamedNewFiles {
  explicit NamedNewFiles(bool isNamed) {
    if (isNamed) failure.emplace(FileFailure::kNoUnnamedFile);
  }
  std::optional<FailingFiles> failure;
};

TEST_F(Saves, AFailedSaveChangesNothingAndARetryGivesTheSameFile) {
  ASSERT_GT(newJpeg.size(), 100000u);
  struct Case {
    const char* what;
    std::function<void()> arm;  // Runs between start and process.
  };
  std::optional<FailingFiles> failure;
  std::optional<FailingAllocation> allocation;
  const std::vector<Case> cases = {
      {"full at the first byte", [&] { failure.emplace(FileFailure::kWrite, 0); }},
      {"full at byte 1000", [&] { failure.emplace(FileFailure::kWrite, 1000); }},
      {"full at the last byte", [&] { failure.emplace(FileFailure::kWrite, newJpeg.size() - 1); }},
      {"flushing to the device", [&] { failure.emplace(FileFailure::kSync); }},
      {"closing", [&] { failure.emplace(FileFailure::kClose); }},
      {"an encode that runs out of memory", [&] { allocation.emplace(0); }},
  };
  for (const bool isNamed : {false, true}) {
    const NamedNewFiles named(isNamed);
    for (const bool hadFile : {true, false}) {
      for (const Case& c : cases) {
        ASSERT_TRUE(!hadFile || writeFile(path, oldJpeg));
        ASSERT_NE(saveTo(newImage, path, c.arm), kOk) << c.what;
        failure.reset();
        allocation.reset();
        EXPECT_EQ(namesIn(folder / ""), hadFile ? std::vector<std::string>{"photo.jpg"} : std::vector<std::string>{})
            << c.what << isNamed;
        EXPECT_TRUE(!hadFile || readFile(path) == oldJpeg) << c.what << isNamed;
        fs::remove(path);
      }
    }
  }
  // A start without process, and a start that cannot begin the encode, make no file either.
  {
    TestCodec codec(CodecImage(newImage).encodeBufferSize());
    ASSERT_EQ(setUpEncode(&codec, newImage), kOk);
    ASSERT_EQ(kavrin_StillCodec_setOutputFile(&codec, path.c_str(), path.size()), kOk);
    ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
    EXPECT_EQ(kavrin_StillCodec_stop(&codec), kOk);
    EXPECT_TRUE(namesIn(folder / "").empty());
  }

  // What stays of an old file is its mode.
  ASSERT_TRUE(writeFile(path, oldJpeg));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(saveTo(newImage, path), kOk);
  EXPECT_TRUE(readFile(path) == newJpeg);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
  EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"});
  // A file that may not be written is not replaced.
  ASSERT_EQ(chmod(path.c_str(), 0440), 0);
  if (access(path.c_str(), W_OK) != 0) {
    EXPECT_EQ(saveTo(oldImage, path), kErrorData);
    EXPECT_TRUE(readFile(path) == newJpeg);
  }
}

// A process killed in the middle of a save, as a phone ends an application. It leaves its new file as it stands.
pid_t killSaving(const CodecImage& image, const std::string& path, bool isNamed) {
  int pipe[2];
  if (::pipe(pipe) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const NamedNewFiles named(isNamed);
    saveTo(image, path, [&] {
      const char started = 1;
      if (write(pipe[1], &started, 1) == 1) pause();
    });
    _exit(1);
  }
  close(pipe[1]);
  char started = 0;
  const bool hasStarted = read(pipe[0], &started, 1) == 1;
  close(pipe[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return hasStarted ? child : -1;
}

std::string temporaryName(int slot) { return ".photo.jpg.kavrin-" + std::to_string(slot) + "~"; }

TEST_F(Saves, AKilledSaveLeavesNothingThatOutlivesTheNextSave) {
  // Names that only look like those of a save's new file are not its own.
  const std::vector<std::string> others = {".photo.jpg.kavrin-3~.bak", ".photo.jpgx.kavrin-3~", ".photo.jpg.12-3~",
                                           "photo.jpg~"};
  for (const bool isNamed : {false, true}) {
    ASSERT_TRUE(writeFile(path, oldJpeg));
    for (const std::string& name : others) ASSERT_TRUE(writeFile(folder / name, {}));
    const pid_t killed = killSaving(newImage, path, isNamed);
    ASSERT_GT(killed, 0);
    EXPECT_TRUE(readFile(path) == oldJpeg);
    // An unnamed new file leaves nothing.
    EXPECT_EQ(fs::exists(folder / temporaryName(0)), isNamed);

    // What killed saves left under every other name that a save may take.
    for (int slot = 1; slot < 16; ++slot) ASSERT_TRUE(writeFile(folder / temporaryName(slot), oldJpeg));
    const NamedNewFiles named(isNamed);
    TestCodec underWay(CodecImage(oldImage).encodeBufferSize());
    ASSERT_EQ(setUpEncode(&underWay, oldImage), kOk);
    ASSERT_EQ(kavrin_StillCodec_setOutputFile(&underWay, path.c_str(), path.size()), kOk);
    ASSERT_EQ(kavrin_StillCodec_start(&underWay), kOk) << isNamed;
    // A save meanwhile leaves the new file of the one under way alone.
    EXPECT_EQ(saveTo(newImage, path), kOk) << isNamed;
    EXPECT_TRUE(readFile(path) == newJpeg);
    EXPECT_EQ(kavrin_StillCodec_process(&underWay), kOk);
    EXPECT_EQ(kavrin_StillCodec_stop(&underWay), kOk) << isNamed;
    EXPECT_TRUE(readFile(path) == oldJpeg);

    std::vector<std::string> expected = others;
    expected.push_back("photo.jpg");
    std::ranges::sort(expected);
    EXPECT_EQ(namesIn(folder / ""), expected) << isNamed;
    for (const std::string& name : expected) fs::remove(folder / name);
  }
}

TEST_F(Saves, AFolderMovedDuringASaveFailsItAndKeepsNothingOfIt) {
  const std::string inner = folder / "inner", moved = folder / "moved";
  for (const bool isNamed : {false, true}) {
    const NamedNewFiles named(isNamed);
    fs::create_directory(inner);
    ASSERT_TRUE(writeFile(inner + "/photo.jpg", oldJpeg));
    EXPECT_EQ(saveTo(newImage, inner + "/photo.jpg", [&] { fs::rename(inner, moved); }), kErrorData);
    EXPECT_EQ(namesIn(moved), std::vector<std::string>{"photo.jpg"}) << isNamed;
    EXPECT_TRUE(readFile(moved + "/photo.jpg") == oldJpeg);
    EXPECT_FALSE(fs::exists(inner));
    fs::remove_all(moved);
  }
}

// The new file goes beside the file that the links lead to, so that a failure leaves that file as it was.
TEST_F(Saves, ASaveThroughALinkReplacesTheFileThatItLeadsTo) {
  const std::string files = folder / "files", file = files + "/photo.jpg", second = folder / "second";
  fs::create_directory(files);
  struct Case {
    const char* what;
    std::string target;  // Of the link at the path.
    bool hadFile;
  };
  for (const Case& c :
       {Case{"relative", "files/photo.jpg", true}, Case{"absolute", file, true},
        Case{"through a second link", "second", true}, Case{"to no file yet", "files/photo.jpg", false}}) {
    fs::create_symlink(c.target, path);
    fs::create_symlink("files/photo.jpg", second);
    ASSERT_TRUE(!c.hadFile || writeFile(file, oldJpeg));
    const auto expectLinksAndFile = [&](const std::vector<std::string>& inFiles, const char* when) {
      EXPECT_TRUE(fs::is_symlink(path) && fs::read_symlink(path) == c.target) << c.what << when;
      EXPECT_TRUE(fs::is_symlink(second)) << c.what << when;
      EXPECT_EQ(namesIn(files), inFiles) << c.what << when;
      EXPECT_EQ(namesIn(folder / "").size(), 3u) << c.what << when;
    };
    {
      const FailingFiles full(FileFailure::kWrite, 24576);
      EXPECT_EQ(saveTo(newImage, path), kErrorData) << c.what;
    }
    EXPECT_TRUE(!c.hadFile || readFile(file) == oldJpeg) << c.what;
    expectLinksAndFile(c.hadFile ? std::vector<std::string>{"photo.jpg"} : std::vector<std::string>{}, " failed");

    EXPECT_EQ(saveTo(newImage, path), kOk) << c.what;
    EXPECT_TRUE(readFile(file) == newJpeg) << c.what;
    expectLinksAndFile({"photo.jpg"}, " saved");
    fs::remove(path);
    fs::remove(second);
    fs::remove(file);
  }
}

// Another user's file in a folder with the sticky bit may be written, but not replaced: it gets the finished bytes in
// place, as a plain write would give it them. Only root can be another user.
TEST_F(Saves, AnotherUsersFileInAStickyFolderIsWrittenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can save as another user";
  constexpr uid_t kOwner = 1001, kOther = 1002;
  const std::string shared = folder / "shared", photo = shared + "/photo.jpg";
  ASSERT_EQ(chmod((folder / "").c_str(), 0755), 0);
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_TRUE(writeFile(photo, oldJpeg));
  ASSERT_EQ(chown(photo.c_str(), kOwner, kOwner) | chmod(photo.c_str(), 0666), 0);
  EXPECT_EQ(inChild([&] {
              if (setgid(kOther) != 0 || setuid(kOther) != 0) return 2;
              return saveTo(newImage, photo) == kOk ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(readFile(photo) == newJpeg);
  struct stat status;
  ASSERT_EQ(stat(photo.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOwner);
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{"photo.jpg"});
}

// A file mounted over the path cannot be renamed over either. Mounting needs the right to; the test is skipped without
// it.
TEST_F(Saves, AFileMountedOverThePathIsWrittenOver) {
  const std::string source = folder / "source.jpg";
  ASSERT_TRUE(writeFile(path, oldJpeg) && writeFile(source, oldJpeg));
  if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "no file can be mounted";
  ScopeExit unmount([&] { umount(path.c_str()); });
  EXPECT_EQ(saveTo(newImage, path), kOk);
  EXPECT_TRUE(readFile(path) == newJpeg);
  EXPECT_EQ(namesIn(folder / ""), (std::vector<std::string>{"photo.jpg", "source.jpg"}));
  unmount.dismiss();
  ASSERT_EQ(umount(path.c_str()), 0);
  EXPECT_TRUE(readFile(source) == newJpeg);
  EXPECT_TRUE(readFile(path) == oldJpeg);
}

// A caller who copies the default table keeps its saves and adds its own segments.
TEST_F(Saves, TheDefaultTableTakesTheCallersSegments) {
  const Bytes segment = {0xFF, 0xE5, 0, 6, 'p', 'a', 'n', 'o'};
  kavrin_StillCodecCallback callbacks = kavrin_StillCodec_defaultCallback;
  callbacks.user = const_cast<Bytes*>(&segment);
  callbacks.getAppSegmentData = [](void* user, void* buffer, uint32_t* size, int) {
    const Bytes& bytes = *static_cast<const Bytes*>(user);
    std::ranges::copy(bytes, static_cast<uint8_t*>(buffer));
    *size = bytes.size();
    return 0;
  };
  const auto save = [&](bool toFile, Bytes* kept) {
    TestCodec codec(CodecImage(newImage).encodeBufferSize(), &callbacks);
    KVR_TRY(setUpEncode(&codec, newImage));
    KVR_TRY(kavrin_StillCodec_setAppSegment(&codec, 1));
    if (!toFile) return encodeInto(&codec, kept);
    KVR_TRY(kavrin_StillCodec_setOutputFile(&codec, path.c_str(), path.size()));
    return runJob(&codec);
  };
  Bytes expected(1 << 20);
  ASSERT_EQ(save(false, &expected), kOk);
  ASSERT_NE(std::search(expected.begin(), expected.end(), segment.begin(), segment.end()), expected.end());

  ASSERT_TRUE(writeFile(path, oldJpeg));
  {
    const FailingFiles full(FileFailure::kWrite, 1000);
    EXPECT_EQ(save(true, nullptr), kErrorData);
  }
  EXPECT_TRUE(readFile(path) == oldJpeg);
  EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(save(true, nullptr), kOk);
  EXPECT_TRUE(readFile(path) == expected);
}

// Where a new file cannot take the path's place, the JPEG goes there directly, as it goes to a caller's pipe.
TEST_F(Saves, APipeIsWrittenInPlace) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] { received = readFile(path); });
  EXPECT_EQ(saveTo(newImage, path), kOk);
  reader.join();
  EXPECT_TRUE(received == newJpeg);
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(namesIn(folder / ""), std::vector<std::string>{"photo.jpg"});
}

// A real file system that fills up. Mounting one needs the right to; the test is skipped without it.
TEST_F(Saves, AFullFileSystemKeepsTheOldFile) {
  const std::string disk = folder / "disk", photo = disk + "/photo.jpg", filler = disk + "/filler";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=600k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  const ScopeExit unmount([&] { umount(disk.c_str()); });
  ASSERT_TRUE(writeFile(photo, oldJpeg));
  // Room for a part of the new JPEG only, even where the old one's is given up.
  constexpr size_t kPage = 4096, kFree = 2 * kPage;
  ASSERT_GT(newJpeg.size(), oldJpeg.size() + 2 * kFree);
  ASSERT_TRUE(writeFile(filler, Bytes(600 * 1024 - (oldJpeg.size() + kPage - 1) / kPage * kPage - kFree)));
  EXPECT_EQ(saveTo(newImage, photo), kErrorData);
  EXPECT_TRUE(readFile(photo) == oldJpeg);
  EXPECT_EQ(namesIn(disk), (std::vector<std::string>{"filler", "photo.jpg"}));

  fs::remove(filler);
  EXPECT_EQ(saveTo(newImage, photo), kOk);
  EXPECT_TRUE(readFile(photo) == newJpeg);
  EXPECT_EQ(namesIn(disk), std::vector<std::string>{"photo.jpg"});
}

// A caller's own callbacks write in place, as they choose; the codec looks at what their write and close answer.
TEST(CallersFiles, AFailedWriteOrCloseFailsTheSave) {
  struct File {
    uint64_t room;
    int closeResult;
    int closes = 0;
    Bytes bytes;
  };
  kavrin_StillCodecCallback callbacks{.create = [](void* user) { return user; }};
  callbacks.open = [](void*, const char*, const char*, void*) { return 0; };
  callbacks.close = [](void* user, void*) {
    File& file = *static_cast<File*>(user);
    ++file.closes;
    return file.closeResult;
  };
  callbacks.write = [](void* user, const void* buffer, uint32_t count, void*) {
    File& file = *static_cast<File*>(user);
    const auto taken = static_cast<uint32_t>(std::min<uint64_t>(count, file.room - file.bytes.size()));
    std::copy_n(static_cast<const uint8_t*>(buffer), taken, std::back_inserter(file.bytes));
    return taken;
  };
  const CodecTestImage image = noise(200, 150, 3);
  const Bytes jpeg = encodeJpeg(image);
  struct Case {
    uint64_t room;
    int closeResult;
    LibraryStatus expected;
  };
  for (const Case c : {Case{0, 0, kErrorData}, Case{1000, 0, kErrorData}, Case{jpeg.size() - 1, 0, kErrorData},
                       Case{jpeg.size(), 1, kErrorData}, Case{jpeg.size(), 0, kOk}}) {
    File file{c.room, c.closeResult};
    callbacks.user = &file;
    TestCodec codec(CodecImage(image).encodeBufferSize(), &callbacks);
    ASSERT_EQ(setUpEncode(&codec, image), kOk);
    ASSERT_EQ(kavrin_StillCodec_setOutputFile(&codec, "file", 4), kOk);
    EXPECT_EQ(runJob(&codec), c.expected) << c.room << " " << c.closeResult;
    EXPECT_EQ(file.closes, 1);
    EXPECT_TRUE(c.expected != kOk || file.bytes == jpeg);
  }
}

// A decode by path reads the file that start opened in all of its bands, whatever becomes of the path.
TEST(FileDecodes, EveryBandReadsTheFileThatStartOpened) {
  const TemporaryFolder folder;
  const std::string path = folder / "still.jpg", other = folder / "other.jpg";
  const CodecTestImage first = noise(640, 480, 4), second = noise(640, 480, 5);
  const Bytes jpeg = encodeJpeg(first), replacement = encodeJpeg(second);
  CodecTestImage expected(640, 480, kFormatRgb888);
  ASSERT_EQ(DecodingCodec(640, "RGB888").decode(jpeg, expected), kOk);

  struct Case {
    const char* what;
    std::function<void()> change;
    LibraryStatus status;
  };
  for (const Case& c : std::vector<Case>{
           {"untouched", [] {}, kOk},
           {"replaced",
            [&] {
              writeFile(other, replacement);
              fs::rename(other, path);
            },
            kOk},
           {"replaced by an empty file",
            [&] {
              writeFile(other, {});
              fs::rename(other, path);
            },
            kOk},
           {"removed", [&] { fs::remove(path); }, kOk},
           {"cut short", [&] { fs::resize_file(path, jpeg.size() / 2); }, kErrorData},
       }) {
    ASSERT_TRUE(writeFile(path, jpeg));
    CodecTestImage output(640, 480, kFormatRgb888);
    const CodecImage image(output);
    TestCodec codec(kavrin_StillCodec_getBufferSize("RGB888", 640, 480, 0, 0, KAVRIN_FUNCTION_DECODE));
    ASSERT_EQ(kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE), kOk);
    ASSERT_EQ(kavrin_StillCodec_setInputFile(&codec, path.c_str(), path.size()), kOk);
    ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
    c.change();
    ASSERT_EQ(kavrin_StillCodec_setOutputImageEx(&codec, &image.data), kOk);
    EXPECT_EQ(kavrin_StillCodec_process(&codec), c.status) << c.what;
    EXPECT_EQ(kavrin_StillCodec_stop(&codec), kOk);
    EXPECT_TRUE(c.status != kOk || pixelsOf(output) == pixelsOf(expected)) << c.what;
  }
}

}  // namespace
