// kvr_swp_Panorama4ImageFunc: the table through which every pixel operation of the canvas goes. It hides the planes of
// a pixel format. getFuncTable (image_func.cpp) has the builder of the format's family fill it with the kernels'
// variants (kernels/family_tables.cpp).
#pragma once

#include "core/point.h"
#include "image/kvr_swp_image.h"

struct kvr_swp_Panorama4Image;
struct kvr_swp_Panorama4ImageCell;
struct kvr_swp_Panorama4ImageCellRenderInfo;

enum Panorama4SamplingMode : int32_t { kSamplingDefault = -1, kSamplingBilinear, kSamplingNearest };

// For a table whose user does not warp.
inline constexpr int32_t kUnknownRotation = -1;

// Only drawLine checks bounds. For the others, rectangles, steps and sizes are the caller's to keep inside both images;
// where preconditions are checked, the copies, reduce and fillRectBlack trap outside them.

// Sets `first` to 1, and gives the number of colour components in each plane that the format has.
using Panorama4ImageFunc_getSampleLayout = LibraryStatus(int32_t* first, int32_t perPlane[kMaxPlanes]);
// The planes of a cell's buffer lie back to back. The side is even.
using Panorama4ImageFunc_getCellLayout = LibraryStatus(int32_t* bufferBytes, int32_t planeBytes[kMaxPlanes],
                                                       int32_t pitches[kMaxPlanes], int32_t side);
// The pixel may lie outside the image.
using Panorama4ImageFunc_getPixelAddress = LibraryStatus(uint8_t* planes[kMaxPlanes], const kvr_swp_Image* image,
                                                         int32_t x, int32_t y);
// Fills the cell's valid rectangle. A shared chroma sample goes with the first of its pixels.
using Panorama4ImageFunc_fillBlack = LibraryStatus(kvr_swp_Panorama4ImageCell* target, ImageFormat format);
// Warps a frame into the cell's valid rectangle.
using Panorama4ImageFunc_render = LibraryStatus(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4Image* canvas,
                                                const kvr_swp_Panorama4ImageCellRenderInfo* info);
// A masked kernel draws only what falls inside the source rectangle, and keeps the cell's mask and covered count.
// The others need a wholly valid cell whose corners are well inside. The offset kernels always sample bilinearly.
using Panorama4ImageFunc_renderOpaque = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderOpaqueMasked = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderBlend = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderBlendMasked = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderOpaqueOffset = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderOpaqueOffsetMasked = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderBlendOffset = Panorama4ImageFunc_render;
using Panorama4ImageFunc_renderBlendOffsetMasked = Panorama4ImageFunc_render;
// Fills `outRect` with every step-th pixel and row, from the cell's origin on.
using Panorama4ImageFunc_copyToImage = LibraryStatus(kvr_swp_Image* out, const RectInt32* outRect,
                                                     const kvr_swp_Panorama4ImageCell* source, int32_t step);
// The same from the cell's pixel `start` on. The Q15 scale must be a whole number, or it gives kErrorUnsupported.
using Panorama4ImageFunc_copyToImageScaled = LibraryStatus(kvr_swp_Image* out, const RectInt32* outRect,
                                                           const kvr_swp_Panorama4ImageCell* source, PointInt32 start,
                                                           int32_t scale);
// The end point is not drawn. The colour is B, G, R in a four-byte format and in stored order in any other.
using Panorama4ImageFunc_drawLine = LibraryStatus(kvr_swp_Image* image, PointInt32 from, PointInt32 to,
                                                  std::array<uint8_t, 3> colour);
// Fills the destination from every step-th pixel and row of a source of the same format.
using Panorama4ImageFunc_reduce = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t step);
// Pixel (x, y) takes the old value of (x + dx, y + dy), where there is one.
using Panorama4ImageFunc_scroll = LibraryStatus(kvr_swp_Image* image, int32_t dx, int32_t dy);
// Averages square boxes into a YUV444_YUV image, or gives kErrorUnsupported. Four-byte pixels are converted; all others
// keep their components in stored order.
using Panorama4ImageFunc_reduceToYuv444 = LibraryStatus(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        int32_t boxSide);
// The offsets are whole steps of the components that reduceToYuv444 gives.
using Panorama4ImageFunc_addColorOffset = LibraryStatus(kvr_swp_Image* image, const int32_t offsets[3]);
// The maps are INT32 images of one size that span the image and hold Q15 offsets.
using Panorama4ImageFunc_applyColorCorrectMap = LibraryStatus(kvr_swp_Image* image, const kvr_swp_Image maps[3]);

struct kvr_swp_Panorama4ImageFunc {
  Panorama4ImageFunc_getSampleLayout* getSampleLayout;
  Panorama4ImageFunc_getCellLayout* getCellLayout;
  Panorama4ImageFunc_getPixelAddress* getPixelAddress;
  Panorama4ImageFunc_fillBlack* fillBlack;

  Panorama4ImageFunc_renderOpaque* renderOpaque;
  Panorama4ImageFunc_renderOpaqueMasked* renderOpaqueMasked;
  Panorama4ImageFunc_renderBlend* renderBlend;
  Panorama4ImageFunc_renderBlendMasked* renderBlendMasked;
  Panorama4ImageFunc_renderOpaqueOffset* renderOpaqueOffset;
  Panorama4ImageFunc_renderOpaqueOffsetMasked* renderOpaqueOffsetMasked;
  Panorama4ImageFunc_renderBlendOffset* renderBlendOffset;
  Panorama4ImageFunc_renderBlendOffsetMasked* renderBlendOffsetMasked;

  Panorama4ImageFunc_copyToImage* copyToImage;
  Panorama4ImageFunc_copyToImageScaled* copyToImageScaled;
  Panorama4ImageFunc_drawLine* drawLine;
  Panorama4ImageFunc_reduce* reduce;
  Panorama4ImageFunc_scroll* scroll;  // Null but for three and four bytes a pixel.
  Panorama4ImageFunc_reduceToYuv444* reduceToYuv444;
  Panorama4ImageFunc_addColorOffset* addColorOffset;  // Null but for those and 4:2:0 semi-planar.
  // For three bytes a pixel. It does nothing in 4:2:0 semi-planar and is null elsewhere.
  Panorama4ImageFunc_applyColorCorrectMap* applyColorCorrectMap;

  ImageFormat format;
  Panorama4SamplingMode samplingMode;
  int32_t rotation;  // Degrees by which frames are turned on the canvas; anything but a quarter turn means unknown.
};

// kErrorUnsupported, with every slot null, for a format other than RGB888 to YUV444_YUV. kErrorArgument for an unknown
// sampling mode, which leaves the four kernels that depend on it null.
LibraryStatus kvr_swp_Panorama4ImageFunc_getFuncTable(kvr_swp_Panorama4ImageFunc* table, ImageFormat format,
                                                      Panorama4SamplingMode samplingMode, int32_t rotation);

// Each fills the slots of one family of formats. The last one reads the table's rotation.
using Panorama4ImageFuncBuilder = LibraryStatus(kvr_swp_Panorama4ImageFunc* table, Panorama4SamplingMode samplingMode);
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv444Interleaved_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncUint8888_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv422Interleaved_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv422Planar_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv422Semiplanar_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv420Planar_getFuncTable;
Panorama4ImageFuncBuilder kvr_swp_Panorama4ImageFuncYuv420Semiplanar_getFuncTable;

namespace canvas {

// Points the cell's planes and pitches into the image, the cell's pixel (0, 0) on (x, y).
LibraryStatus layCellOver(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4ImageFunc* table,
                          const kvr_swp_Image* image, int32_t x, int32_t y);

// The rectangle is empty or inside the image.
LibraryStatus fillRectBlack(const kvr_swp_Panorama4ImageFunc* table, kvr_swp_Image* image, const RectInt32& rect);

}  // namespace canvas
