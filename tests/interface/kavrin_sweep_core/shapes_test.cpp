// The shapes of frames, stills and images that a capture takes.
#include <gtest/gtest.h>

#include <vector>

#include "core/status.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "likeness.h"

namespace {

constexpr ImageFormat kNv21 = kFormatYvu420Semiplanar;

// A capture takes the stills that show its frames' view in sides of whole chroma groups, and draws them; it refuses
// any other shape at once, before a still could be drawn where the frame did not see it.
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
      // Odd sides where the format halves them, and where it does not.
      {"4:2:0, odd frame width", {241, 180}, {482, 360}, kNv21, kErrorArgument},
      {"4:2:0, odd frame height", {240, 181}, {480, 362}, kNv21, kErrorArgument},
      {"4:2:0, odd still height", {240, 180}, {480, 361}, kNv21, kErrorArgument},
      {"4:2:0, odd preview width", {240, 180}, {480, 360}, kNv21, kErrorArgument, 301},
      {"4:2:0, odd panorama width", {240, 180}, {480, 360}, kNv21, kErrorArgument, 0, 1001},
      {"4:2:2, odd frame width", {241, 180}, {482, 360}, kFormatYuv422Yuyv, kErrorArgument},
      {"4:2:2, odd heights", {240, 181}, {480, 363}, kFormatYuv422Yuyv, kOk},
      {"4:4:4, odd sides", {241, 181}, {481, 361}, kFormatYuv444Yuv, kOk},
  };
  for (const Case& shape : cases) {
    SCOPED_TRACE(shape.name);
    Capture capture({.frameSize = shape.frame,
                     .stillSize = shape.still,
                     .format = shape.format,
                     .previewWidth = shape.previewWidth,
                     .panoramaWidth = shape.panoramaWidth});
    const LibraryStatus status = capture.begin();
    EXPECT_EQ(status, shape.status);
    if (status != kOk || shape.status != kOk) {
      EXPECT_EQ(capture.handle == nullptr, status != kOk);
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
