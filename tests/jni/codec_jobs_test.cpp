#include "jni/codec_jobs.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 1);
  }
}

}  // namespace
