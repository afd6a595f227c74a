/*
 * Encodes a random 320 x 240 image through a JpegTarget, to a path or to an open descriptor, and
 * looks at what is left behind. Both tests wrap the target and the encoder in a save lambda, so
 * the target is already destroyed when the status is checked and the file or descriptor is
 * examined. A first successful save by path supplies the bytes that the later results are compared
 * with.
 */
#include "jni/codec_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/failing_files.h"
#include "support/files.h"
#include "support/test_image.h"

using namespace bridge;

namespace {

// The bridge's own callbacks replace a file as the codec's do: whole, or not at all.
TEST(BridgeSaves, AFailedSaveLeavesTheFileAsItWas) {
  const TemporaryFolder folder;
  const std::string path = folder / "panorama.jpg";
  Random random(7);
  const OwnedImage<kvr_swp_Image> image(320, 240, kFormatYvu420Semiplanar, random);
  // The third plane stays null, since a semiplanar image keeps both chroma channels interleaved in
  // plane 1.
  const kavrin_ImageData pixels{image.width, image.height, {image.plane[0], image.plane[1], nullptr}};
  const auto save = [&] {
    JpegTarget target(path.c_str(), -1);
    return encodeImageToJpeg(&pixels, "YVU420_SEMIPLANAR", &target, {.orientation = 1, .dcfThumbnail = true});
  };
  ASSERT_EQ(save(), kOk);
  const Bytes saved = readFile(path);
  for (const FileFailure failure : {FileFailure::kWrite, FileFailure::kSync, FileFailure::kClose}) {
    const FailingFiles failing(failure, saved.size() / 2);
    EXPECT_EQ(save(), kErrorData);
    EXPECT_TRUE(readFile(path) == saved);
    // The one entry is panorama.jpg itself, so a failed save may not leave a temporary file beside
    // it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 1);
  }
}

// A descriptor is written in place, from where it stands, and always closed. A regular file is cut at the JPEG's end,
// whatever it held; one opened for appending to data is refused, with nothing written.
TEST(BridgeSaves, ADescriptorGetsTheJpegAloneOrIsRefused) {
  const TemporaryFolder folder;
  const std::string path = folder / "panorama.jpg", other = folder / "other.jpg";
  Random random(8);
  const OwnedImage<kvr_swp_Image> image(320, 240, kFormatYvu420Semiplanar, random);
  const kavrin_ImageData pixels{image.width, image.height, {image.plane[0], image.plane[1], nullptr}};
  const auto save = [&](const char* to, int descriptor) {
    JpegTarget target(to, descriptor);
    return encodeImageToJpeg(&pixels, "YVU420_SEMIPLANAR", &target, {.orientation = 1});
  };
  ASSERT_EQ(save(path.c_str(), -1), kOk);
  const Bytes jpeg = readFile(path);
  struct Case {
    const char* what;
    Bytes before;
    int flags;
    LibraryStatus status;
  };
  for (const Case& c :
       {Case{"longer, not emptied", Bytes(jpeg.size() * 2, 7), O_WRONLY, kOk},
        Case{"shorter", Bytes(10, 7), O_RDWR, kOk}, Case{"emptied", Bytes(100, 7), O_WRONLY | O_TRUNC, kOk},
        Case{"appending to nothing", {}, O_WRONLY | O_APPEND, kOk},
        Case{"appending to data", Bytes(100, 7), O_WRONLY | O_APPEND, kErrorData}}) {
    // The file is filled again for each case, because the save before it may have changed the
    // contents.
    ASSERT_TRUE(writeFile(other, c.before));
    const int descriptor = open(other.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(save(nullptr, descriptor), c.status) << c.what;
    EXPECT_TRUE(readFile(other) == (c.status == kOk ? jpeg : c.before)) << c.what;
    // F_GETFD gives -1 for a number that is no longer open. The refused case goes through this
    // check too, so the descriptor must be closed on failure as well.
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << c.what << ": closed";
  }
  // A pipe takes the same bytes.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Writer and reader share this thread, so the pipe has to hold the whole JPEG; with less room
  // the write would block for ever. The call returns the capacity it has set.
  ASSERT_EQ(fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
  EXPECT_EQ(save(nullptr, pipe[1]), kOk);
  // One byte more than expected, so that anything written after the JPEG shows in the count.
  Bytes received(jpeg.size() + 1);
  EXPECT_EQ(read(pipe[0], received.data(), received.size()), static_cast<ssize_t>(jpeg.size()));
  received.resize(jpeg.size());
  EXPECT_TRUE(received == jpeg);
  close(pipe[0]);
}

}  // namespace
