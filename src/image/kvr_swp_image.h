// The image record: up to three planes, in one buffer of its own or in someone else's memory.
#pragma once

#include <cstddef>

#include "core/kvr_swp_env.h"
#include "core/rect.h"
#include "core/scope.h"
#include "image/kvr_swp_image_format.h"

struct kvr_swp_Image {
  int32_t width, height;
  ImageFormat format;
  bool external;               // The planes are someone else's, and are never freed.
  uint8_t* plane[kMaxPlanes];  // Luma or packed pixels; U or both chromas; V. Null where the format has none.
  int32_t pitch[kMaxPlanes];   // Bytes from one row to the next.
  kvr_swp_Env* env;            // May be null in an image that only ever is a view.
};

LibraryStatus kvr_swp_construct_Image(kvr_swp_Image* image, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Image(kvr_swp_Image* image);
KVR_LIFE_CYCLE(kvr_swp_, Image);

// Describes the given planes, which are not checked. With null the image owns a buffer with minimal pitches; it keeps
// the one it has while the total size stays the same, and is left empty by kErrorMemory.
LibraryStatus kvr_swp_Image_initWithPitch(kvr_swp_Image* image, int32_t width, int32_t height, const PlaneSet* planes,
                                          ImageFormat format);
// The same with minimal pitches. `data` is null, the pixels of a one-plane format, or else an array of plane addresses.
// (0, 0, nullptr, kFormatNone) releases the buffer.
LibraryStatus kvr_swp_Image_init(kvr_swp_Image* image, int32_t width, int32_t height, const void* data,
                                 ImageFormat format);

// Views share the source's pixels and must not outlive them. kErrorArgument for a rectangle that is not inside the
// source, kErrorUnsupported for a format that has no such view. Shared chroma starts at the group that holds (x, y).
LibraryStatus kvr_swp_Image_initSubImage(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                         int32_t width, int32_t height);
// One plane as UINT8, or the interleaved chroma as UINT88. The rectangle is in the source's pixels, and a subsampled
// view's size is rounded down.
LibraryStatus kvr_swp_Image_initSubImageY(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height);
LibraryStatus kvr_swp_Image_initSubImageU(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height);
LibraryStatus kvr_swp_Image_initSubImageV(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                          int32_t width, int32_t height);
LibraryStatus kvr_swp_Image_initSubImageUV(kvr_swp_Image* view, const kvr_swp_Image* source, int32_t x, int32_t y,
                                           int32_t width, int32_t height);

// An external destination must have the source's size and format already; any other is initialised to them.
LibraryStatus kvr_swp_Image_copy(kvr_swp_Image* destination, const kvr_swp_Image* source);
// Copies `rect` of the source to (x, y). Both corners must lie on the format's granules.
LibraryStatus kvr_swp_Image_partialCopy(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t x, int32_t y,
                                        const RectInt32* rect);

// 0 for bad arguments, and for a result above INT32_MAX.
uint32_t kvr_swp_Image_getSize(int32_t width, int32_t height, ImageFormat format, ImageSizeSelector selector);

// Row `y` of a plane, counted in that plane's own rows.
template <class Sample = uint8_t>
Sample* rowOf(const kvr_swp_Image* image, int32_t y, int plane = 0) {
  return reinterpret_cast<Sample*>(image->plane[plane] + ptrdiff_t{y} * image->pitch[plane]);
}

constexpr RectInt32 boundsOf(const kvr_swp_Image* image) { return {0, 0, image->width, image->height}; }

// Whether the image has a format and every plane of it.
bool hasPlanes(const kvr_swp_Image* image);
// Whether it has those and at least one pixel. False for null.
bool hasPixels(const kvr_swp_Image* image);
