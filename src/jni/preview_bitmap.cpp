/*
 * Turns the semiplanar preview into RGBA pixels, reduced by a whole number. drawPreviewBitmap
 * checks and locks the bitmap, then convertYuvToRgbaSplit cuts the image into two jobs that
 * convertYuvToRgba carries out. The jobs share only their source and write separate rows, so they
 * need no lock. Both are finished when the split returns, so the pixels can be unlocked straight
 * away.
 */
#include "jni/preview_bitmap.h"

#include <android/bitmap.h>
#include <pthread.h>

#include "image/colour.h"
#include "jni/images.h"

namespace bridge {
namespace {

constexpr int kRefused = -1;
// As a little-endian word, alpha is the top byte and red the lowest, which puts R, G, B, A in
// memory order.
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kTranslucentBlack = 0x40000000;

// Full-range BT.601 in 16.16.
constexpr int kShift = 16;
// The factors 1.402, 0.344, 0.714 and 1.772 times 65536, rounded: 0.714 gives 46793.
constexpr int32_t kRedOfV = 91881, kGreenOfU = 22544, kGreenOfV = 46793, kBlueOfU = 116130;

// One half of the image.
struct ConversionJob {
  const uint8_t* luma;
  const uint8_t* chroma;
  size_t pitch;
  size_t step;     // Image pixels per bitmap pixel.
  RgbaPixels out;  // Just the pixels to write.
};

uint32_t toRgba(int32_t luma, const uint8_t* vu) {
  // V comes first in each pair. With luma 100, V 100 above neutral and U neutral, red is (6553600
  // + 9188100) >> 16 = 240, green 28 and blue 100.
  const int32_t y = luma << kShift, v = vu[0] - colour::kNeutralChroma, u = vu[1] - colour::kNeutralChroma;
  const uint32_t red = clampToByte((y + kRedOfV * v) >> kShift);
  const uint32_t green = clampToByte((y - kGreenOfU * u - kGreenOfV * v) >> kShift);
  const uint32_t blue = clampToByte((y + kBlueOfU * u) >> kShift);
  const uint32_t word = kOpaqueBlack | blue << 16 | green << 8 | red;
  // Only the colour is tested, so a drawn pixel that comes out as exactly 0, 0, 0 turns
  // translucent too.
  return word == kOpaqueBlack ? kTranslucentBlack : word;
}

void convertYuvToRgba(const ConversionJob job) {
  for (size_t row = 0; row < job.out.height; ++row) {
    const size_t y = row * job.step;
    const uint8_t* luma = job.luma + y * job.pitch;
    const uint8_t* chroma = job.chroma + y / 2 * job.pitch;
    uint8_t* out = job.out.first + row * job.out.stride;
    for (size_t column = 0; column < job.out.width; ++column) {
      const size_t x = column * job.step;
      // Rounding x down to even finds the V of its pair: columns 4 and 5 both read bytes 4 and 5.
      storeUnaligned(out + column * sizeof(uint32_t), toRgba(luma[x], chroma + x / 2 * 2));
    }
  }
}

void* convertYuvToRgbaTask(void* job) {
  convertYuvToRgba(*static_cast<ConversionJob*>(job));
  return nullptr;
}

bool isDrawable(const AndroidBitmapInfo& info) {
  return info.format == ANDROID_BITMAP_FORMAT_RGBA_8888 && info.stride / sizeof(uint32_t) >= info.width;
}

}  // namespace

void convertYuvToRgbaSplit(const kavrin_ImageData& image, const RgbaPixels& bitmap) {
  // The next line divides by the width.
  if (bitmap.width == 0) return;
  // An image 1920 wide gives step 4 for a bitmap of 480. For one of 500 it gives 3, hence 640
  // columns, of which the last 140 are cut off.
  const uint32_t width = image.width, step = std::max(width / bitmap.width, 1u);
  const size_t pitch = semiplanarPitch(image.width);
  uint32_t rowsTaken = 0;
  // Has to be called for the upper half first: rowsTaken carries the bitmap row where the next job
  // starts.
  const auto nextJob = [&](uint32_t firstRow, uint32_t endRow) {
    const RgbaPixels out{bitmap.first + rowsTaken * bitmap.stride, std::min(divideUp(width, step), bitmap.width),
                         std::min(divideUp(endRow - firstRow, step), bitmap.height - rowsTaken), bitmap.stride};
    rowsTaken += out.height;
    return ConversionJob{static_cast<const uint8_t*>(image.plane[0]) + firstRow * pitch,
                         static_cast<const uint8_t*>(image.plane[1]) + firstRow / 2 * pitch, pitch, step, out};
  };
  // Two luma rows share a chroma row, so the cut must fall on an even one: a height of 1083 gives
  // 541, then 540.
  const uint32_t middle = roundDownToEven(image.height / 2);
  ConversionJob upper = nextJob(0, middle);
  const ConversionJob lower = nextJob(middle, image.height);

  pthread_t thread;
  // `upper` lives on this stack, so the join below must come before the return. If no thread can
  // be made, this one converts both halves.
  const bool hasThread = pthread_create(&thread, nullptr, convertYuvToRgbaTask, &upper) == 0;
  convertYuvToRgba(lower);
  if (hasThread)
    pthread_join(thread, nullptr);
  else
    convertYuvToRgba(upper);
}

LibraryStatus checkPreviewBitmap(JNIEnv* jni, jobject bitmap) {
  AndroidBitmapInfo info;
  if (AndroidBitmap_getInfo(jni, bitmap, &info) < 0) return kErrorArgument;
  return isDrawable(info) ? kOk : kErrorUnsupported;
}

int drawPreviewBitmap(JNIEnv* jni, const kavrin_ImageData* preview, jobject bitmap) {
  AndroidBitmapInfo info;
  int result = AndroidBitmap_getInfo(jni, bitmap, &info);
  if (result < 0) return result;
  if (!isDrawable(info)) return kRefused;

  void* pixels;
  result |= AndroidBitmap_lockPixels(jni, bitmap, &pixels);
  if (result < 0) return result;
  convertYuvToRgbaSplit(*preview, {static_cast<uint8_t*>(pixels), info.width, info.height, info.stride});
  // OR keeps the sign bit, so a failed unlock makes the result negative.
  return result | AndroidBitmap_unlockPixels(jni, bitmap);
}

}  // namespace bridge
