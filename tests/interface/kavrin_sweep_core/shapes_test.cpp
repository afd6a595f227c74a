// The shapes of frames, stills and images that a capture takes.
#include <gtest/gtest.h>

#include <vector>

#include "core/status.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "likeness.h"

namespace {

constexpr ImageFormat kNv21 = kFormatYvu420Semiplanar;

// A capture takes the stills that show its frames' view, and draws them; it refuses any other shape at once, before a
// still could be drawn where the frame did not see it.
TEST(Shapes, AreDrawnWhenTheStillsShowTheFramesViewAndRefusedAtOnceOtherwise) {
  struct Case {
    const char* name;
    PointInt32 frame, still;
    ImageFormat format;
    LibraryStatus status;
    int32_t previewWidth = 0, panoramaWidth = 0;
  };
  const Case cases[] = {
      {"4:3", {240, 180}, {480, 360}, kNv21, kOk},
      {"3:4", {180, 240}, {360, 480}, kNv21, kOk},
      {"16:9", {320, 180}, {640, 360}, kNv21, kOk},
      // 1000 x 750 frames shrunk by 4, each side rounded down to even, beside stills of the camera's size.
      {"rounded down", {250, 186}, {1000, 750}, kNv21, kOk},
      {"within rounding", {240, 180}, {480, 366}, kNv21, kOk},
      {"beyond rounding", {240, 180}, {480, 368}, kNv21, kErrorArgument},
      {"16:9 frames, 4:3 stills", {320, 180}, {640, 480}, kNv21, kErrorArgument},
      {"4:3 frames, 16:9 stills", {240, 180}, {640, 360}, kNv21, kErrorArgument},
      {"square frames", {240, 240}, {480, 360}, kNv21, kErrorArgument},
      {"turned stills", {240, 180}, {360, 480}, kNv21, kErrorArgument},
  };
  for (const Case& shape : cases) {
    SCOPED_TRACE(shape.name);
    Capture capture({.frameSize = shape.frame,
                     .stillSize = shape.still,
                     .format = shape.format,
                     .previewWidth = shape.previewWidth,
                     .panoramaWidth = shape.panoramaWidth});
    ASSERT_EQ(capture.begin(), shape.status);
    if (shape.status != kOk) {
      EXPECT_EQ(capture.handle, nullptr);
      continue;
    }
    EXPECT_EQ(capture.pan(0, 30, 6) | capture.end(), kOk);
    EXPECT_EQ(static_cast<capture::Instance*>(capture.handle)->final_maker.renderedCount,
              static_cast<int32_t>(capture.stills.size()));
    EXPECT_GE(capture.stills.size(), 2u);
    EXPECT_FALSE(isEmpty(capture.clippingRect()));
  }
}

}  // namespace
