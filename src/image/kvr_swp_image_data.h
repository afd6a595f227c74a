// Between the public interfaces' image descriptors and format names, and the image record.
#pragma once

#include "image/kvr_swp_image.h"

// The size class of width x height pixels: 0 is 8K, each further class is smaller, 23 is the smallest and 24 is above
// 8K.
int32_t kvr_swp_IF_getDisplayMode(int32_t width, int32_t height);
// The fewest pixels that a class holds; 0 from class 23 on.
int32_t kvr_swp_IF_getPixelSize(int32_t displayMode);

// Bytes of the whole image and of one plane; 0 for an unknown name.
uint32_t kvr_swp_IF_getImageSize(int32_t width, int32_t height, const char* formatName);
uint32_t kvr_swp_IF_getImageSizeY(int32_t width, int32_t height, const char* formatName);
uint32_t kvr_swp_IF_getImageSizeU(int32_t width, int32_t height, const char* formatName);
uint32_t kvr_swp_IF_getImageSizeV(int32_t width, int32_t height, const char* formatName);
uint32_t kvr_swp_IF_getImageSizeUV(int32_t width, int32_t height, const char* formatName);

// Make a constructed image describe the descriptor's memory. The planes are not checked: see hasPlanes. As in
// kvr_swp_Image_init, a null plane in a plain one-plane descriptor gives an image that owns a buffer.
LibraryStatus kvr_swp_IF_initImage(kvr_swp_Image* image, const kavrin_ImageData* data, ImageFormat format);
LibraryStatus kvr_swp_IF_initImageEx(kvr_swp_Image* image, const kavrin_ImageDataEx* data, ImageFormat format);
// Leaves the entries of planes that the format lacks as they are.
LibraryStatus kvr_swp_IF_initImageData(kavrin_ImageData* data, const kvr_swp_Image* image);

// Whether the pitches leave room for the column that a subsampled planar format adds to an odd width. Nothing else is
// examined, and a plain descriptor's pitches always do.
bool kvr_swp_IF_isAvailableImage(const kavrin_ImageData* data, ImageFormat format);
bool kvr_swp_IF_isAvailableImageEx(const kavrin_ImageDataEx* data, ImageFormat format);
