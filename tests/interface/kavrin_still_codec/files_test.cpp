#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/scope.h"
#include "support/decoding.h"
#include "support/failing_allocation.h"
#include "support/failing_files.h"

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
  for (const bool hadFile : {true, false}) {
    for (const Case& c : cases) {
      ASSERT_TRUE(!hadFile || writeFile(path, oldJpeg));
      ASSERT_NE(saveTo(newImage, path, c.arm), kOk) << c.what;
      failure.reset();
      allocation.reset();
      EXPECT_EQ(namesIn(folder / ""), hadFile ? std::vector<std::string>{"photo.jpg"} : std::vector<std::string>{})
          << c.what;
      EXPECT_TRUE(!hadFile || readFile(path) == oldJpeg) << c.what;
      fs::remove(path);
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
