#include "jni/exif_snapshot.h"

#include <gtest/gtest.h>

#include "core/scope.h"
#include "jni/codec_jobs.h"
#include "jni/images.h"
#include "support/decoding.h"
#include "support/memory_streams.h"

using namespace bridge;

namespace {

// The source's 0th directory has Make, and two LONGs that lead to directories of its own at 38: its SubIFDs and a
// vendor's. The panorama keeps Make, and no offset that would lead into its own bytes.
TEST(ExifSnapshot, LeavesOutOffsetsIntoTheSource) {
  const Bytes jpeg = makeJpeg(16, 16, "");
  const Bytes exif = hexBytes(
      "FF E1 00 40 45 78 69 66 00 00 4D 4D 00 2A 00 00 00 08 "
      "00 03 01 0F 00 02 00 00 00 03 61 62 00 00 01 4A 00 04 00 00 00 01 00 00 00 32 "
      "82 90 00 04 00 00 00 01 00 00 00 32 00 00 00 00 "
      "00 01 01 00 00 03 00 00 00 01 00 10 00 00 00 00 00 00");
  Bytes source(jpeg.begin(), jpeg.begin() + 2);
  source.insert(source.end(), exif.begin(), exif.end());
  source.insert(source.end(), jpeg.begin() + 2, jpeg.end());
  auto snapshot = std::make_unique<ExifSnapshot>();
  ASSERT_EQ(readExifSnapshot(source, snapshot.get()), kOk);

  constexpr const char* kFormat = "YVU420_SEMIPLANAR";
  kavrin_ImageData image{16, 16};
  ASSERT_EQ(allocImageData(&image, kFormat), kOk);
  const ScopeExit release([&image] { freeImageData(&image); });
  const TemporaryFolder folder;
  const std::string path = folder / "panorama.jpg";
  {
    JpegTarget target(path.c_str(), -1);
    ASSERT_EQ(encodeImageToJpeg(&image, kFormat, &target, {1, false, snapshot.get()}), kOk);
  }
  EXPECT_EQ(runCommand("exiftool -a -s3 -validate -warning -Make -SubIFD:all " + path).output, "OK\nab\n");
}

}  // namespace
