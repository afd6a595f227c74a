// The pixel formats that Java may name, and images whose planes lie in one block.
#pragma once

#include <cstddef>

#include "core/status.h"
#include "image/image_format.h"

namespace bridge {

enum class BridgeFormatCode : int32_t { kNone, kYuv420Semiplanar, kYvu420Semiplanar, kYuyv, kYuv444, kRgb888 };

BridgeFormatCode getFormatCode(const char* name);
// A constant text; null for kNone.
const char* getFormatName(BridgeFormatCode code);
// The planes of an image in the format; none for kNone.
const FormatLayout& layoutOf(BridgeFormatCode code);

constexpr bool isSemiplanar(BridgeFormatCode code) {
  return code == BridgeFormatCode::kYuv420Semiplanar || code == BridgeFormatCode::kYvu420Semiplanar;
}

constexpr int32_t roundDownToEven(int32_t value) { return value & ~1; }

// Bytes per row of both planes of a semi-planar image. The libraries round an odd width up.
constexpr int32_t semiplanarPitch(int32_t width) { return roundDownToEven(width + 1); }

// 0 when the image is empty, too large or in no format.
size_t imageBytes(int32_t width, int32_t height, BridgeFormatCode code);

// kErrorUnsupported for kNone.
LibraryStatus setImagePlanes(BridgeFormatCode code, int32_t width, int32_t height, kavrin_ImageData* image,
                             uint8_t* data);

// Gives an image that has its size a zeroed block. A failure leaves the image as it was.
LibraryStatus allocImageData(kavrin_ImageData* image, const char* formatName);
void freeImageData(kavrin_ImageData* image);

// Gives the image another shape in the block that it has; kErrorMemory when that would not fit.
LibraryStatus adjust_image_data_size(kavrin_ImageData* image, int32_t width, int32_t height, const char* formatName);

}  // namespace bridge
