/*
 * Maps format names to codes and back, and lays an image's planes out in one block. A name becomes
 * a code, imageBytes sizes the block for it, and setImagePlanes points the planes into it.
 * plane[0] is the start of the block, so freeing it frees them all.
 */
#include "jni/images.h"

#include <android/log.h>

#include <array>
#include <cstring>

#include "image/kvr_sqc_image_data.h"
#include "jni/allocation.h"

namespace bridge {
namespace {

// By code.
constexpr std::array<const char*, 6> kFormatNames{nullptr,       "YUV420_SEMIPLANAR", "YVU420_SEMIPLANAR",
                                                  "YUV422_YUYV", "YUV444_YUV",        "RGB888"};

}  // namespace

BridgeFormatCode getFormatCode(const char* name) {
  // Starts at 1 because entry 0 is null, which strcmp cannot take. The index becomes the code, so
  // the table must keep the enum's order.
  for (size_t code = 1; name && code < kFormatNames.size(); ++code) {
    if (std::strcmp(name, kFormatNames[code]) == 0) return static_cast<BridgeFormatCode>(code);
  }
  return BridgeFormatCode::kNone;
}

const char* getFormatName(BridgeFormatCode code) { return kFormatNames[static_cast<size_t>(code)]; }

const FormatLayout& layoutOf(BridgeFormatCode code) {
  return ::layoutOf(kvr_sqc_Image_getImageFormat(getFormatName(code)));
}

size_t imageBytes(int32_t width, int32_t height, BridgeFormatCode code) {
  return width > 0 && height > 0 ? kvr_sqc_IF_getImageSize(width, height, getFormatName(code)) : 0;
}

LibraryStatus setImagePlanes(BridgeFormatCode code, int32_t width, int32_t height, kavrin_ImageData* image,
                             uint8_t* data) {
  *image = {width, height, {data}};
  // The chroma plane follows the luma rows: at 101 by 50 the pitch is 102 and the offset 5100.
  // Other formats get only plane[0].
  if (isSemiplanar(code)) image->plane[1] = data + ptrdiff_t{semiplanarPitch(width)} * height;
  return code == BridgeFormatCode::kNone ? kErrorUnsupported : kOk;
}

LibraryStatus allocImageData(kavrin_ImageData* image, const char* formatName) {
  const BridgeFormatCode code = getFormatCode(formatName);
  const size_t size = imageBytes(image->width, image->height, code);
  // This also catches an unknown format, so setImagePlanes below cannot fail and lose the released
  // block.
  if (size == 0) return kErrorArgument;
  Block pixels = allocateBlock(size);
  return pixels ? setImagePlanes(code, image->width, image->height, image, pixels.release()) : kErrorMemory;
}

void freeImageData(kavrin_ImageData* image) {
  // The size stays and the planes become null, so the image can be allocated again, and a second
  // call frees nothing.
  std::free(image->plane[0]);
  *image = {image->width, image->height};
}

LibraryStatus adjust_image_data_size(kavrin_ImageData* image, int32_t width, int32_t height, const char* formatName) {
  const BridgeFormatCode code = getFormatCode(formatName);
  // The present shape stands for the block's room. For an unknown format both sizes are 0, and
  // setImagePlanes then gives kErrorUnsupported.
  if (imageBytes(image->width, image->height, code) < imageBytes(width, height, code)) {
    __android_log_print(ANDROID_LOG_INFO, "XJ", "adjust_image_data_size sizeError");
    return kErrorMemory;
  }
  return setImagePlanes(code, width, height, image, static_cast<uint8_t*>(image->plane[0]));
}

}  // namespace bridge
