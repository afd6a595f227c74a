/*
 * Allocates an 8 x 4 image and asks for two other shapes in the same block, one that fits and one
 * that must be refused without changing the image.
 */
#include "jni/images.h"

#include <gtest/gtest.h>

#include "core/scope.h"

using namespace bridge;

namespace {

TEST(BridgeImages, TakeOnlyAShapeThatFitsTheirBlock) {
  constexpr const char* kFormat = "YVU420_SEMIPLANAR";
  kavrin_ImageData image{8, 4};
  ASSERT_EQ(allocImageData(&image, kFormat), kOk);
  const ScopeExit release([&image] { freeImageData(&image); });
  // At 1.5 bytes a pixel, 8 x 4 takes 48 bytes: 4 x 6 needs 36 and fits, while 6 x 6 needs 54.
  EXPECT_EQ(adjust_image_data_size(&image, 4, 6, kFormat), kOk);

  testing::internal::CaptureStderr();
  EXPECT_EQ(adjust_image_data_size(&image, 6, 6, kFormat), kErrorMemory);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "XJ: adjust_image_data_size sizeError\n");
  // Width and chroma plane are still those of the 4 x 6 shape.
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.plane[1], static_cast<uint8_t*>(image.plane[0]) + 4 * 6);
}

}  // namespace
