#include "image/kvr_swp_image_data.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<int32_t, 24> kDisplayModePixels{
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728, 2073600, 1920000, 1470000, 1310720,
    1228800,  1049088,  995328,   921600,  786432,  480000,  307200,  76800,   57600,   25344,   12288,   0};
constexpr int32_t kDisplayModeCount = kDisplayModePixels.size();

}  // namespace

int32_t kvr_swp_IF_getDisplayMode(int32_t width, int32_t height) {
  const int64_t pixels = std::max<int64_t>(int64_t{width} * height, 0);
  if (pixels > kDisplayModePixels.front()) return kDisplayModeCount;
  int32_t mode = 0;
  while (pixels < kDisplayModePixels[mode]) ++mode;
  return mode;
}

int32_t kvr_swp_IF_getPixelSize(int32_t displayMode) {
  return displayMode >= 0 && displayMode < kDisplayModeCount ? kDisplayModePixels[displayMode] : 0;
}

uint32_t kvr_swp_IF_getImageSize(int32_t width, int32_t height, const char* formatName) {
  return kvr_swp_Image_getSize(width, height, kvr_swp_Image_getImageFormat(formatName), kImageSizeTotal);
}

uint32_t kvr_swp_IF_getImageSizeY(int32_t width, int32_t height, const char* formatName) {
  return kvr_swp_Image_getSize(width, height, kvr_swp_Image_getImageFormat(formatName), kImageSizeY);
}

uint32_t kvr_swp_IF_getImageSizeU(int32_t width, int32_t height, const char* formatName) {
  return kvr_swp_Image_getSize(width, height, kvr_swp_Image_getImageFormat(formatName), kImageSizeU);
}

uint32_t kvr_swp_IF_getImageSizeV(int32_t width, int32_t height, const char* formatName) {
  return kvr_swp_Image_getSize(width, height, kvr_swp_Image_getImageFormat(formatName), kImageSizeV);
}

uint32_t kvr_swp_IF_getImageSizeUV(int32_t width, int32_t height, const char* formatName) {
  return kvr_swp_Image_getSize(width, height, kvr_swp_Image_getImageFormat(formatName), kImageSizeUv);
}

LibraryStatus kvr_swp_IF_initImage(kvr_swp_Image* image, const kavrin_ImageData* data, ImageFormat format) {
  const void* pixels = layoutOf(format).planeCount > 1 ? data->plane : data->plane[0];
  return kvr_swp_Image_init(image, data->width, data->height, pixels, format);
}

LibraryStatus kvr_swp_IF_initImageEx(kvr_swp_Image* image, const kavrin_ImageDataEx* data, ImageFormat format) {
  PlaneSet planes{};
  std::copy_n(data->plane, layoutOf(format).planeCount, planes.plane);
  std::copy_n(data->pitch, layoutOf(format).planeCount, planes.pitch);
  return kvr_swp_Image_initWithPitch(image, data->width, data->height, &planes, format);
}

LibraryStatus kvr_swp_IF_initImageData(kavrin_ImageData* data, const kvr_swp_Image* image) {
  data->width = image->width;
  data->height = image->height;
  std::copy_n(image->plane, std::max(layoutOf(image->format).planeCount, 1), data->plane);
  return kOk;
}

bool kvr_swp_IF_isAvailableImage(const kavrin_ImageData*, ImageFormat) { return true; }

bool kvr_swp_IF_isAvailableImageEx(const kavrin_ImageDataEx* data, ImageFormat format) {
  if (!isBetween(format, kFormatYuv422Planar, kFormatYvu420Semiplanar) || data->width % 2 == 0) return true;
  const FormatLayout& layout = layoutOf(format);
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    if (data->pitch[plane] < layout.minimalPitch(plane, std::max(data->width, 0))) return false;
  }
  return true;
}
