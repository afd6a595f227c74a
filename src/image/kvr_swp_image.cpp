#include "image/kvr_swp_image.h"

#include <algorithm>
#include <cstring>

#include "core/kvr_swp_allocation.h"

namespace {

// The first size that is too large. Sizes saturate here, so that their products and sums cannot wrap.
constexpr int64_t kTooLarge = int64_t{INT32_MAX} + 1;

bool isDescribable(int32_t width, int32_t height, ImageFormat format) {
  return width >= 0 && height >= 0 && format < kvr_swp_kFormatCount;
}

int64_t planeSize(const FormatLayout& layout, int plane, int32_t width, int32_t height) {
  return std::min(std::min(layout.minimalPitch(plane, width), kTooLarge) * layout.storedRows(plane, height), kTooLarge);
}

int64_t totalSize(int32_t width, int32_t height, ImageFormat format) {
  int64_t total = 0;
  for (int plane = 0; plane < kMaxPlanes; ++plane) total += planeSize(layoutOf(format), plane, width, height);
  return total;
}

int64_t selectedSize(int32_t width, int32_t height, ImageFormat format, ImageSizeSelector selector) {
  const FormatLayout& layout = layoutOf(format);
  const int plane = selector < kImageSizeU ? 0 : selector >= kImageSizeV && selector <= kImagePitchV ? 2 : 1;
  switch (selector) {
    case kImageSizeTotal: return totalSize(width, height, format);
    case kImageSizeY:
    case kImageSizeU:
    case kImageSizeV:
    case kImageSizeUv: return planeSize(layout, plane, width, height);
    case kImageRows:
    case kImageRowsY:
    case kImageRowsU:
    case kImageRowsV:
    case kImageRowsUv: return layout.storedRows(plane, height);
    case kImagePitchY:
    case kImagePitchU:
    case kImagePitchV:
    case kImagePitchUv: return layout.minimalPitch(plane, width);
  }
  return 0;
}

// False when a row is too long to have a pitch.
bool setMinimalPitches(PlaneSet& planes, int32_t width, ImageFormat format) {
  for (int plane = 0; plane < kMaxPlanes; ++plane) {
    const int64_t pitch = layoutOf(format).minimalPitch(plane, width);
    if (pitch >= kTooLarge) return false;
    planes.pitch[plane] = static_cast<int32_t>(pitch);
  }
  return true;
}

void describe(kvr_swp_Image* image, int32_t width, int32_t height, ImageFormat format, const PlaneSet& planes,
              bool external) {
  *image = {width, height, format, external, {}, {}, image->env};
  for (int plane = 0; plane < layoutOf(format).planeCount; ++plane) {
    image->plane[plane] = static_cast<uint8_t*>(planes.plane[plane]);
    image->pitch[plane] = planes.pitch[plane];
  }
}

bool ownsBuffer(const kvr_swp_Image* image) { return image->plane[0] && !image->external; }

LibraryStatus makeEmpty(kvr_swp_Image* image) {
  if (ownsBuffer(image)) KVR_TRY(kvr_swp_release(image->env, image->plane[0]));
  describe(image, 0, 0, kFormatNone, {}, false);
  return kOk;
}

LibraryStatus initOwning(kvr_swp_Image* image, int32_t width, int32_t height, ImageFormat format) {
  const int64_t size = totalSize(width, height, format);
  if (!ownsBuffer(image) || size != totalSize(image->width, image->height, image->format)) KVR_TRY(makeEmpty(image));

  PlaneSet planes{};
  if (size >= kTooLarge || !setMinimalPitches(planes, width, format)) return kErrorMemory;
  uint8_t* next = image->plane[0];
  if (!next && size > 0) {
    next = image->env ? kvr_swp_allocate<uint8_t>(image->env, size) : nullptr;
    if (!next) return kErrorMemory;
  }
  for (int plane = 0; next && plane < kMaxPlanes; ++plane) {
    planes.plane[plane] = next;
    next += planeSize(layoutOf(format), plane, width, height);
  }
  describe(image, width, height, format, planes, false);
  return kOk;
}

struct Window {
  int32_t x, y, width, height;

  bool isNull() const { return kvr_swp_kEmptyViewsAreNull && (width == 0 || height == 0); }
};

bool isUsablePlane(const kvr_swp_Image* image, int plane) { return image->plane[plane] && image->pitch[plane] >= 1; }

bool canView(const kvr_swp_Image* view, const kvr_swp_Image* source, const Window& window) {
  // An owner that became a view of itself would free the pixels that it shows.
  if (!view || !source || (view == source && ownsBuffer(source))) return false;
  return window.x >= 0 && window.y >= 0 && window.width >= 0 && window.height >= 0 &&
         int64_t{window.x} + window.width <= source->width && int64_t{window.y} + window.height <= source->height &&
         isUsablePlane(source, 0);
}

uint8_t* cornerOf(const kvr_swp_Image* source, int plane, const Window& window) {
  const PlaneLayout& layout = layoutOf(source->format).plane[plane];
  // A packed Bayer pixel has a high byte of its own inside its group.
  const int32_t inGroup = kvr_swp_Image_isBayer10M8L2Packed(source->format) ? window.x % 4 : 0;
  return rowOf(source, window.y >> layout.shiftY, plane) + ptrdiff_t{window.x >> layout.shiftX} * layout.groupBytes +
         inGroup;
}

LibraryStatus initPlaneView(kvr_swp_Image* view, const kvr_swp_Image* source, const Window& window, int plane,
                            ImageFormat viewFormat, bool (*hasView)(ImageFormat)) {
  if (!canView(view, source, window)) return kErrorArgument;
  PlaneSet planes{{}, {source->pitch[plane]}};
  if (window.isNull()) return kvr_swp_Image_initWithPitch(view, window.width, window.height, &planes, viewFormat);
  if (!hasView(source->format)) return kErrorUnsupported;
  if (!source->plane[plane]) return kErrorArgument;

  const PlaneLayout& layout = layoutOf(source->format).plane[plane];
  planes.plane[0] = cornerOf(source, plane, window);
  return kvr_swp_Image_initWithPitch(view, window.width >> layout.shiftX, window.height >> layout.shiftY, &planes,
                                     viewFormat);
}

bool hasChromaPlane(ImageFormat format) {
  return kvr_swp_Image_isYuvSemiplanar(format) || kvr_swp_Image_isYvuSemiplanar(format);
}

void copyPlane(kvr_swp_Image* destination, const kvr_swp_Image* source, int plane) {
  const PlaneLayout& layout = layoutOf(source->format).plane[plane];
  int64_t bytes = layout.rowBytes(source->width);
  int64_t rows = layout.rows(source->height);
  if (source->pitch[plane] == bytes && destination->pitch[plane] == bytes) bytes *= std::exchange(rows, 1);
  for (int32_t y = 0; y < rows; ++y) std::memmove(rowOf(destination, y, plane), rowOf(source, y, plane), bytes);
}

}  // namespace

bool hasPlanes(const kvr_swp_Image* image) {
  return isBetween(image->format, kFormatRgb565, ImageFormat{kvr_swp_kFormatCount - 1}) &&
         std::count(image->plane, image->plane + layoutOf(image->format).planeCount, nullptr) == 0;
}

bool hasPixels(const kvr_swp_Image* image) { return image && !isEmpty(boundsOf(image)) && hasPlanes(image); }

LibraryStatus kvr_swp_construct_Image(kvr_swp_Image* image, kvr_swp_Env* env) {
  if (!image) return kErrorArgument;
  clearRecord(image);
  image->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Image(kvr_swp_Image* image) {
  if (!image) return kErrorArgument;
  KVR_TRY(makeEmpty(image));
  clearRecord(image);
  return kOk;
}

LibraryStatus kvr_swp_Image_initWithPitch(kvr_swp_Image* image, int32_t width, int32_t height, const PlaneSet* planes,
                                          ImageFormat format) {
  if (!image || !isDescribable(width, height, format)) return kErrorArgument;
  if (!planes) return initOwning(image, width, height, format);
  KVR_TRY(makeEmpty(image));
  describe(image, width, height, format, *planes, true);
  return kOk;
}

LibraryStatus kvr_swp_Image_init(kvr_swp_Image* image, int32_t width, int32_t height, const void* data,
                                 ImageFormat format) {
  if (!data) return kvr_swp_Image_initWithPitch(image, width, height, nullptr, format);
  PlaneSet planes{{const_cast<void*>(data)}, {}};
  if (!isDescribable(width, height, format) || !setMinimalPitches(planes, width, format)) return kErrorArgument;
  if (const int count = layoutOf(format).planeCount; count > 1) std::memcpy(planes.plane, data, count * sizeof(void*));
  return kvr_swp_Image_initWithPitch(image, width, height, &planes, format);
}

LibraryStatus kvr_swp_Image_initSubImage(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                         int32_t width, int32_t height) {
  const Window window{x, y, width, height};
  if (!canView(view, source, window)) return kErrorArgument;
  PlaneSet planes{};
  for (int plane = 0; plane < layoutOf(source->format).planeCount; ++plane) {
    if (!isUsablePlane(source, plane)) return kErrorArgument;
    planes.plane[plane] = window.isNull() ? nullptr : cornerOf(source, plane, window);
    planes.pitch[plane] = source->pitch[plane];
  }
  const bool viewable = source->format != kFormatNone && source->format < kvr_swp_kViewableFormatCount;
  if (!viewable && !window.isNull()) return kErrorUnsupported;
  return kvr_swp_Image_initWithPitch(view, width, height, &planes, source->format);
}

LibraryStatus kvr_swp_Image_initSubImageY(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height) {
  return initPlaneView(view, source, {x, y, width, height}, 0, kFormatUint8, hasLumaPlane);
}

LibraryStatus kvr_swp_Image_initSubImageU(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height) {
  return initPlaneView(view, source, {x, y, width, height}, 1, kFormatUint8, kvr_swp_Image_isYuvPlanar);
}

LibraryStatus kvr_swp_Image_initSubImageV(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height) {
  return initPlaneView(view, source, {x, y, width, height}, 2, kFormatUint8, kvr_swp_Image_isYuvPlanar);
}

LibraryStatus kvr_swp_Image_initSubImageUV(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                           int32_t width, int32_t height) {
  return initPlaneView(view, source, {x, y, width, height}, 1, kFormatUint88, hasChromaPlane);
}

LibraryStatus kvr_swp_Image_copy(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!destination || !source) return kErrorArgument;
  if (destination->plane[0] == source->plane[0]) return kOk;
  if (!hasPixels(source)) return kErrorArgument;

  if (!destination->external) {
    KVR_TRY(kvr_swp_Image_init(destination, source->width, source->height, nullptr, source->format));
  } else if (boundsOf(destination) != boundsOf(source) || destination->format != source->format ||
             !hasPlanes(destination)) {
    return kErrorArgument;
  }
  for (int plane = 0; plane < layoutOf(source->format).planeCount; ++plane) copyPlane(destination, source, plane);
  return kOk;
}

LibraryStatus kvr_swp_Image_partialCopy(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t x, int32_t y,
                                        const RectInt32* rect) {
  if (!destination || !source || !rect) return kErrorArgument;
  if (destination->plane[0] == source->plane[0] || isEmpty(*rect)) return kOk;
  const FormatLayout& layout = layoutOf(destination->format);
  const bool offGranule =
      (x | rect->left) % (1 << layout.granuleShiftX) || (y | rect->top) % (1 << layout.granuleShiftY);
  if (offGranule || !contains(boundsOf(source), *rect)) return kErrorArgument;

  kvr_swp_Image to{}, from{};
  KVR_TRY(kvr_swp_Image_initSubImage(&to, destination, x, y, widthOf(*rect), heightOf(*rect)));
  KVR_TRY(kvr_swp_Image_initSubImage(&from, source, rect->left, rect->top, to.width, to.height));
  return kvr_swp_Image_copy(&to, &from);
}

uint32_t kvr_swp_Image_getSize(int32_t width, int32_t height, ImageFormat format, ImageSizeSelector selector) {
  if (!isDescribable(width, height, format)) return 0;
  const int64_t size = selectedSize(width, height, format, selector);
  return size < kTooLarge ? static_cast<uint32_t>(size) : 0;
}
