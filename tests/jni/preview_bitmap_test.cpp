/*
 * Draws NV21 images into RGBA bitmaps and checks every word of the result, padding included,
 * against a floating-point conversion. The bitmap is filled with a marker value beforehand, so a
 * word outside the picture shows whether it was written. Two further tests fix the alpha of black
 * and compare a drawing made while threads cannot start with a usual one.
 */
#include "jni/preview_bitmap.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>

#include "core/numeric.h"
#include "core/scope.h"
#include "jni/images.h"
#include "support/random.h"

using namespace bridge;

namespace {

constexpr uint32_t kUntouched = 0x12345678;

// The planes of image point into bytes, so the vector must not be resized, nor the struct copied,
// while image is in use.
struct Nv21 {
  Nv21(int32_t width, int32_t height) : bytes(Random().bytes(imageBytes(width, height, kCode))) {
    setImagePlanes(kCode, width, height, &image, bytes.data());
  }

  static constexpr BridgeFormatCode kCode = BridgeFormatCode::kYvu420Semiplanar;
  std::vector<uint8_t> bytes;
  kavrin_ImageData image;
};

// Three pixels of padding on each row, and a spare row below.
struct Bitmap {
  Bitmap(uint32_t columns, uint32_t rows)
      : width(columns), height(rows), words((width + 3) * (height + 1), kUntouched) {}

  uint32_t at(uint32_t x, uint32_t y) const { return words[y * (width + 3) + x]; }
  void draw(const Nv21& source) {
    convertYuvToRgbaSplit(source.image, {reinterpret_cast<uint8_t*>(words.data()), width, height, (width + 3) * 4});
  }

  // Both must stay declared before words, whose size is computed from them during construction.
  uint32_t width, height;
  std::vector<uint32_t> words;
};

// The JPEG standard's conversion.
bool showsPixel(uint32_t word, const Nv21& source, int32_t x, int32_t y) {
  // Rows are padded to an even width. For 33 x 9 the pitch is 34, and pixel (5, 3) finds its V and
  // U in row 9 + 1 at columns 4 and 5.
  const int32_t pitch = roundUp(source.image.width, 2);
  const uint8_t* vu = &source.bytes[(source.image.height + y / 2) * pitch + x / 2 * 2];
  const double luma = source.bytes[y * pitch + x], v = vu[0] - 128, u = vu[1] - 128;
  const auto isNear = [word](int shift, double value) {
    // The drawing holds whole numbers, so a channel may be just over one level away from the exact
    // value. Alpha is not looked at here.
    return std::abs((word >> shift & 255) - std::clamp(value, 0.0, 255.0)) < 1.1;
  };
  return isNear(0, luma + 1.402 * v) && isNear(8, luma - 0.34414 * u - 0.71414 * v) && isNear(16, luma + 1.772 * u);
}

TEST(PreviewBitmap, ShowsEveryNthPixelAndWritesNothingElse) {
  // The step is the smaller whole-number ratio of the sides, and at least 1: 64 x 48 in 25 x 5
  // gives 64 / 25 = 2 and 48 / 5 = 9, hence 2. In 90 x 70 the picture is not enlarged, and the
  // rest stays untouched.
  const struct {
    int32_t width, height;
    uint32_t bitmapWidth, bitmapHeight, step;
  } cases[] = {{64, 48, 64, 48, 1}, {64, 48, 32, 24, 2}, {64, 124, 32, 62, 2}, {16, 481, 16, 481, 1},
               {33, 9, 33, 9, 1},   {64, 48, 90, 70, 1}, {64, 48, 25, 5, 2},   {64, 48, 63, 30, 1},
               {2, 2, 2, 2, 1},     {64, 48, 0, 0, 1}};
  for (const auto& [width, height, bitmapWidth, bitmapHeight, step] : cases) {
    SCOPED_TRACE(testing::Message() << width << " x " << height << " in " << bitmapWidth << " x " << bitmapHeight);
    const Nv21 source(width, height);
    Bitmap bitmap(bitmapWidth, bitmapHeight);
    bitmap.draw(source);
    // The loops run over the padding and the spare row as well, to catch a row drawn too wide or
    // one too many.
    for (uint32_t y = 0; y <= bitmapHeight; ++y) {
      for (uint32_t x = 0; x < bitmapWidth + 3; ++x) {
        const int32_t sourceX = x * step, sourceY = y * step;
        const bool isDrawn = x < bitmapWidth && y < bitmapHeight && sourceX < width && sourceY < height;
        const uint32_t word = bitmap.at(x, y);
        ASSERT_TRUE(isDrawn ? showsPixel(word, source, sourceX, sourceY) : word == kUntouched) << x << ", " << y;
      }
    }
  }
}

TEST(PreviewBitmap, OnlyBlackIsTranslucent) {
  Nv21 source(2, 2);
  // Four luma values, then V and U at 128, which adds no colour.
  std::ranges::copy(std::array{0, 1, 255, 0, 128, 128}, source.bytes.begin());
  Bitmap bitmap(2, 2);
  bitmap.draw(source);
  EXPECT_EQ(bitmap.at(0, 0), 0x40000000u);
  EXPECT_EQ(bitmap.at(1, 0), 0xFF010101u);
  EXPECT_EQ(bitmap.at(0, 1), 0xFFFFFFFFu);
}

TEST(PreviewBitmap, IsWholeWhenNoThreadCanStart) {
  const Nv21 source(64, 48);
  Bitmap usual(64, 48), alone(64, 48);
  usual.draw(source);

  pthread_attr_t normal, impossible;
  // The defaults hold for the whole process, so they are kept here and put back on exit; otherwise
  // later tests could start no threads either.
  pthread_getattr_default_np(&normal);
  pthread_attr_init(&impossible);
  // A stack of 2^60 bytes cannot be mapped, so creating a thread with the default attributes
  // fails. The usual bitmap has to be drawn before this takes effect.
  pthread_attr_setstacksize(&impossible, size_t{1} << 60);
  ASSERT_EQ(pthread_setattr_default_np(&impossible), 0);
  const ScopeExit restore([&normal] { pthread_setattr_default_np(&normal); });
  alone.draw(source);
  EXPECT_EQ(alone.words, usual.words);
}

}  // namespace
